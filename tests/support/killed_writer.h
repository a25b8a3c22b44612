// A writer killed in the middle of its rewrites, for the tests that a file is never left half
// written: a forked writer killed between two of its rewrites' reports, or a running program
// killed as it enters a write into the file; and a running program killed as it sends a reply,
// for the tests that what a reply says is done is done.
#pragma once

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qft {

// Forks a writer that runs `rewrite(n)` for n = 0, 1, 2, ... and tells of each rewrite it
// finishes; kills it once it has told of `wanted` of them, wherever it then is in the next one.
// Returns how many it told of: fewer than `wanted` when it stopped telling, -1 when it could
// not be started.
inline int kill_during_rewrites(const std::function<void(unsigned)> &rewrite, int wanted)
{
    int done[2];
    if (pipe(done) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(done[0]);
        close(done[1]);
        return -1;
    }
    if (pid == 0) {
        close(done[0]);
        const char one = 1;
        for (unsigned n = 0;; ++n) {
            rewrite(n);
            if (write(done[1], &one, 1) != 1) _exit(1);
        }
    }
    close(done[1]);
    int told = 0;
    for (char one = 0; told < wanted; ++told) {
        pollfd pf{done[0], POLLIN, 0};
        if (poll(&pf, 1, 120000) != 1 || read(done[0], &one, 1) != 1) break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(done[0]);
    return told;
}

// Traces every thread of the running program `pid` (a child of the test) at each system call:
// `start` makes it act; at the entry of each call `stop` is asked, and when it answers true the
// program is killed there, before the call runs. Returns 0 when it was killed so, or -1 when it
// could not be traced or `limit` passed first; the program is killed either way.
inline int kill_at_call(pid_t pid, const std::function<void()> &start,
                        const std::function<bool(pid_t tid, const __ptrace_syscall_info &call)> &stop,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<pid_t> threads;
    // Killed; its traced threads are reaped here (the leader's end is its parent's to see).
    const auto kill_it = [&](int result) {
        ::kill(pid, SIGKILL);
        for (const pid_t tid : threads) {
            int st = 0;
            while (tid != pid && waitpid(tid, &st, __WALL) == tid && !WIFEXITED(st) && !WIFSIGNALED(st)) {
            }
        }
        return result;
    };
    // Every thread, and any started meanwhile; a new thread of a traced one is traced from its start.
    for (bool more = true; more;) {
        more = false;
        std::error_code ec;
        for (const auto &task : std::filesystem::directory_iterator(proc + "/task", ec)) {
            const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
            if (threads.count(tid)) continue;
            if (ptrace(PTRACE_SEIZE, tid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE) != 0 ||
                ptrace(PTRACE_INTERRUPT, tid, 0, 0) != 0) {
                if (errno == ESRCH) continue;  // ended meanwhile
                return kill_it(-1);
            }
            threads.insert(tid);
            more = true;
        }
        if (ec || threads.empty()) return kill_it(-1);
    }
    start();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!threads.empty() && std::chrono::steady_clock::now() < end) {
        bool stopped = false;
        for (const pid_t tid : std::vector<pid_t>(threads.begin(), threads.end())) {
            int st = 0;
            const pid_t r = waitpid(tid, &st, __WALL | WNOHANG);
            if (r == 0) continue;
            stopped = true;
            if (r < 0 || !WIFSTOPPED(st)) {
                threads.erase(tid);
                continue;
            }
            const int event = st >> 16;
            int deliver = 0;
            if (WSTOPSIG(st) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info call{};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof call, &call) > 0 && call.op == PTRACE_SYSCALL_INFO_ENTRY &&
                    stop(tid, call))
                    return kill_it(0);
            } else if (event == PTRACE_EVENT_CLONE) {
                unsigned long child = 0;
                if (ptrace(PTRACE_GETEVENTMSG, tid, 0, &child) == 0) threads.insert(static_cast<pid_t>(child));
            } else if (event == 0) {
                deliver = WSTOPSIG(st);  // a signal for the thread, passed on
            }
            ptrace(PTRACE_SYSCALL, tid, 0, deliver);
        }
        if (!stopped) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return kill_it(-1);
}

// The bytes a call with one buffer (write, pwrite64, sendto: descriptor, buffer, length) is about
// to put, read from the stopped thread.
inline std::string call_bytes(pid_t tid, const __ptrace_syscall_info &call)
{
    std::string b;
    if (call.entry.nr != SYS_write && call.entry.nr != SYS_pwrite64 && call.entry.nr != SYS_sendto) return b;
    b.resize(std::min<size_t>(call.entry.args[2], 1 << 20));
    iovec local{b.data(), b.size()}, remote{reinterpret_cast<void *>(call.entry.args[1]), b.size()};
    const ssize_t n = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
}

// Kills the running program `pid` (a child of the test) inside a rewrite of a file: `start` makes
// it write; once `let_through` writes into files whose path holds `name` have gone by, it is
// killed as it enters the next one, before a byte of it lands (a file rewritten in place is then
// cut short). The bytes of each of those writes, the last one too, go to `written`. Returns how
// many such writes went by, or -1 when the program could not be traced or `limit` passed first;
// the program is killed either way.
inline int kill_inside_write(pid_t pid, const std::string &name, int let_through, const std::function<void()> &start,
                             std::vector<std::string> *written = nullptr,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto is_write = [](unsigned long long nr) {
        return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
    };
    int passed = 0;
    const int r = kill_at_call(
        pid, start,
        [&](pid_t tid, const __ptrace_syscall_info &call) {
            if (!is_write(call.entry.nr)) return false;
            char target[PATH_MAX];
            const ssize_t n = readlink((proc + "/fd/" + std::to_string(call.entry.args[0])).c_str(), target, sizeof target);
            if (n <= 0 || std::string(target, static_cast<size_t>(n)).find(name) == std::string::npos) return false;
            if (written) written->push_back(call_bytes(tid, call));
            return passed++ == let_through;
        },
        limit);
    return r == 0 ? let_through : -1;
}

// Kills the running program `pid` (a child of the test) as it sends `datagram` (sendto), before
// it leaves: what the program has done by then is all a host that acted on that datagram at
// once could find. `start` makes it act. 0 when killed so, -1 as kill_at_call.
inline int kill_as_it_sends(pid_t pid, const std::string &datagram, const std::function<void()> &start,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
{
    return kill_at_call(
        pid, start,
        [&](pid_t tid, const __ptrace_syscall_info &call) {
            return call.entry.nr == SYS_sendto && call.entry.args[2] == datagram.size() && call_bytes(tid, call) == datagram;
        },
        limit);
}

}  // namespace qft
