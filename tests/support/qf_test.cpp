#include "qf_test.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qft {

std::string source_dir() { return QF_SOURCE_DIR; }
std::string build_dir() { return QF_BUILD_DIR; }
std::string bin(const std::string &program) { return build_dir() + "/bin/" + program; }

bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(poll);
    }
}

namespace {

// Starts `sh` waiting on a pipe for the end of this program (the last copy of the pipe's write
// end closing), then removing `dir`. In a session of its own, so a kill of the test's process
// group spares it. Returns the write end, or -1.
int start_root_watcher(const std::string &dir, int *pid)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
    const char *argv[] = {"sh", "-c", "cat >/dev/null; exec rm -rf -- \"$0\"", dir.c_str(), nullptr};
    pid_t child = -1;
    const int rc = posix_spawn(&child, "/bin/sh", &fa, &at, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    ::close(p[0]);
    if (rc != 0) {
        ::close(p[1]);
        return -1;
    }
    *pid = child;
    return p[1];
}

}  // namespace

Root::Root()
{
    std::string tmpl = (fs::temp_directory_path() / "qfroot.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    if (!std::getenv("QF_KEEP_ROOT")) watch_fd_ = start_root_watcher(dir_, &watcher_);
    std::string cmd = source_dir() + "/scripts/mkroot " + dir_ + " " + build_dir() + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mkroot failed: " + cmd);
}

Root::~Root()
{
    if (std::getenv("QF_KEEP_ROOT")) {
        std::fprintf(stderr, "kept root %s\n", dir_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (watch_fd_ >= 0) {
        ::close(watch_fd_);
        ::waitpid(watcher_, nullptr, 0);
    }
}

void Root::write(const std::string &abs, const std::string &content) const
{
    fs::create_directories(fs::path(path(abs)).parent_path());
    std::ofstream f(path(abs), std::ios::binary | std::ios::trunc);
    f << content;
}

std::optional<std::string> Root::read(const std::string &abs) const
{
    std::ifstream f(path(abs), std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Root::exists(const std::string &abs) const { return fs::exists(path(abs)); }

void Root::remove(const std::string &abs) const
{
    std::error_code ec;
    fs::remove(path(abs), ec);
}

void use_fixture_library(const Root &root, const std::string &user)
{
    const std::string lib = "libattr_T9Q4470_B15F_" + user + ".so";
    std::filesystem::copy_file(build_dir() + "/lib/" + lib, root.path("/qf/lib/" + lib),
                               std::filesystem::copy_options::overwrite_existing);
    root.write("/qf/app/sys.config", "{\"username\":\"" + user + "\",\"productname\":\"T9Q4470_B15F\"}");
}

const Root &unit_root()
{
    static Root *root = [] {
        auto *r = new Root();
        setenv("QF_ROOT", r->dir().c_str(), 1);
        return r;
    }();
    return *root;
}

Process::Process(const Root &root, const std::string &program, const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &env, const std::string &cwd)
{
    static int counter = 0;
    out_path_ = root.dir() + "/sim/" + fs::path(program).filename().string() + "." + std::to_string(++counter) + ".out";
    fs::create_directories(root.dir() + "/sim");
    std::string wd = cwd.empty() ? root.dir() + "/qf/app" : cwd;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Ends with the test program however that ends (a crash, ctest's kill at its timeout),
        // instead of running on in a root folder that is gone.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);
        int fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int nul = ::open("/dev/null", O_RDONLY);
        if (nul >= 0) dup2(nul, 0);
        setpgid(0, 0);
        if (chdir(wd.c_str()) != 0) _exit(126);
        setenv("QF_ROOT", root.dir().c_str(), 1);
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

Process::~Process()
{
    if (running()) kill(SIGKILL);
    wait_exit(10000ms);
}

std::string Process::output() const
{
    std::ifstream f(out_path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Process::wait_output(const std::string &text, std::chrono::milliseconds limit) const
{
    return wait_until([&] { return output().find(text) != std::string::npos; }, limit, 10ms);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds limit)
{
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    wait_until(
        [&] {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_.has_value();
        },
        limit, 5ms);
    return status_;
}

bool Process::running()
{
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

void Process::kill(int sig)
{
    if (pid_ > 0 && !status_) ::kill(-pid_, sig), ::kill(pid_, sig);
}

bool camera_ready(Process &p, std::chrono::milliseconds limit)
{
    Udp u;
    bool up = wait_until(
        [&] {
            if (!p.running()) return true;
            u.send(3000, hex_bytes("81 09 04 40 31 FF"));
            auto r = u.recv(100ms);
            return r && r->size() >= 3 && (*r)[0] == 0x90 && (*r)[1] == 0x38;
        },
        limit, 1ms);
    return up && p.running();
}

std::unique_ptr<Process> start_camera(const Root &root, const std::map<std::string, std::string> &env)
{
    auto p = std::make_unique<Process>(root, bin("qf_camera"), std::vector<std::string>{}, env);
    if (!camera_ready(*p)) throw std::runtime_error("qf_camera did not come up:\n" + p->output());
    return p;
}

Udp::Udp(const std::string &bind_addr)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, bind_addr.c_str(), &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("udp bind failed");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
}

Udp::~Udp()
{
    if (fd_ >= 0) ::close(fd_);
}

void Udp::send(uint16_t port, const Bytes &b, const std::string &addr)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

std::optional<Bytes> Udp::recv(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Bytes b(65536);
    ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    return b;
}

std::vector<Bytes> Udp::drain(std::chrono::milliseconds quiet)
{
    std::vector<Bytes> out;
    while (auto b = recv(quiet)) out.push_back(*b);
    return out;
}

std::string sim_ctl(const Root &root, const std::string &line)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/sim/ctl", root.dir().c_str());
    bool ok = wait_until([&] { return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0; }, 10000ms, 10ms);
    if (!ok) {
        ::close(fd);
        throw std::runtime_error("no control socket in " + root.dir());
    }
    std::string req = line + "\n";
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        throw std::runtime_error("control socket write failed");
    }
    std::string out;
    char buf[4096];
    // The answer comes when the command has run, which for a long step on a loaded machine can be
    // many seconds: a caller that went on without it would race the command still running. So
    // the whole answer is waited for, and one that never comes is an error, never a short answer.
    constexpr int kAnswerLimitMs = 120000;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    for (;;) {
        auto done = [&] {
            return out == "ok\n" || (out.size() >= 4 && out.compare(out.size() - 4, 4, "\nok\n") == 0) ||
                   out.rfind("error: ", 0) == 0 || out.find("\nerror: ") != std::string::npos;
        };
        if (done() && !out.empty() && out.back() == '\n') break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int r = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            ::close(fd);
            throw std::runtime_error("no answer from the control socket to \"" + line + "\" within " +
                                     std::to_string(kAnswerLimitMs / 1000) + " s");
        }
        if (r < 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (auto e = out.find("error: "); e != std::string::npos) throw std::runtime_error(out.substr(e));
    if (out.size() >= 3) out.resize(out.size() - 3);  // "ok\n"
    return out;
}

std::vector<std::string> visca_exchange(Udp &u, uint16_t port, const Bytes &packet)
{
    u.send(port, packet);
    u.send(port, hex_bytes("81 09 04 40 31 FF"));
    std::vector<std::string> r;
    for (;;) {
        auto d = u.recv(10000ms);
        if (!d) {
            ADD_FAILURE() << "no ready notice after " << to_hex(packet);
            return r;
        }
        if (d->size() == 4 && (*d)[0] == 0x90 && (*d)[1] == 0x38 && (*d)[2] == 0xFF) break;
        r.push_back(to_hex(*d));
    }
    return r;
}

void visca_poll_error_take(Udp &u)
{
    auto d = u.recv(10000ms);
    EXPECT_TRUE(d && d->size() == 4 && (*d)[2] == 0x02) << "the poll's Syntax Error";
}

Bytes hex_bytes(const std::string &hex)
{
    Bytes b;
    std::stringstream ss(hex);
    std::string t;
    while (ss >> t) b.push_back(static_cast<uint8_t>(std::stoul(t, nullptr, 16)));
    return b;
}

std::string to_hex(const Bytes &b)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        if (i) s += ' ';
        s += t;
    }
    return s;
}

std::string text_hex(const std::string &text)
{
    std::string out;
    char b[4];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, " %02X", c);
        out += b;
    }
    return out;
}

std::multiset<std::string> thread_names(int pid)
{
    std::multiset<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/comm");
        std::string n;
        if (std::getline(f, n)) names.insert(n);
    }
    closedir(d);
    return names;
}

}  // namespace qft
