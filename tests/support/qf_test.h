// Test support: root folders, the built programs run as child processes, and clients of the
// channels they serve (UDP, the simulated module's control socket).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qft {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

std::string source_dir();
std::string build_dir();
std::string bin(const std::string &program);  // build/bin/<program>

// The bound of a wait for what the system under test is sure to do (come up, send the next
// packet): only a last resort against hanging, far past what the busiest machine takes, and short
// of ctest's time-out so that the failure still says what was awaited.
constexpr std::chrono::milliseconds kLastResort = 240s;

// Waits until pred() holds, polling; false when `limit` passes first. Bounds are generous: tests
// never depend on the machine being fast.
bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds limit = 20000ms,
                std::chrono::milliseconds poll = 5ms);

// A fresh root folder laid out by scripts/mkroot; removed at destruction unless QF_KEEP_ROOT is set.
// A watcher process made with it removes it too once the test program is gone, however that
// ends (a crash, a sanitizer's abort, ctest's kill at its timeout, a root never destroyed).
class Root {
public:
    Root();
    ~Root();
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &abs) const { return dir_ + abs; }  // "/qf/fac/visca.txt"
    void write(const std::string &abs, const std::string &content) const;
    std::optional<std::string> read(const std::string &abs) const;
    bool exists(const std::string &abs) const;
    void remove(const std::string &abs) const;

private:
    std::string dir_;
    int watch_fd_ = -1;   // the watcher's stdin: it removes the folder when this closes
    int watcher_ = -1;
};

// The root's camera takes the attribute-library fixture built for `user` (build/lib's
// libattr_T9Q4470_B15F_<user>.so): the library copied in and sys.config naming that user.
void use_fixture_library(const Root &root, const std::string &user);

// For unit tests: one root folder for the whole test program, made on first use and exported as
// QF_ROOT before the code under test maps any path. Call it first in every test.
const Root &unit_root();

// A program started in its root folder (working directory DIR/qf/app), its stdout and stderr
// captured to a file.
class Process {
public:
    Process(const Root &root, const std::string &program, const std::vector<std::string> &args = {},
            const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");
    ~Process();  // kills it when still running
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    int pid() const { return pid_; }
    std::string output() const;                      // all it printed so far
    bool wait_output(const std::string &text, std::chrono::milliseconds limit = 20000ms) const;
    // Waits for the exit; its status (exit code, or 128 + signal), nullopt on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 20000ms);
    bool running();
    void kill(int sig = 9);

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::string out_path_;
};

// Waits until a started qf_camera answers the serial bridge's ready poll on UDP 3000 (its
// start-up is then complete); false when it ends or the bound passes first.
bool camera_ready(Process &camera, std::chrono::milliseconds limit = kLastResort);

// Starts qf_camera in the root and waits until both command channels are open (a debug-mode
// datagram is not needed: the channels are probed with the ready poll).
std::unique_ptr<Process> start_camera(const Root &root, const std::map<std::string, std::string> &env = {});

// A UDP client bound to an ephemeral loopback port.
class Udp {
public:
    explicit Udp(const std::string &bind_addr = "127.0.0.1");
    ~Udp();
    Udp(const Udp &) = delete;
    Udp &operator=(const Udp &) = delete;
    void send(uint16_t port, const Bytes &b, const std::string &addr = "127.0.0.1");
    // One datagram, or nullopt when none arrives within `limit`.
    std::optional<Bytes> recv(std::chrono::milliseconds limit = 3000ms);
    // Everything that arrives within `quiet` of the last datagram (for "nothing more came").
    std::vector<Bytes> drain(std::chrono::milliseconds quiet = 200ms);
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Sends a VISCA packet, then a ready poll (81 09 04 40 31 FF) to the same port: the datagrams
// before the poll's notice are the packet's answers, in hex (a channel handles its datagrams in
// order). A missing notice is a test failure.
std::vector<std::string> visca_exchange(Udp &u, uint16_t port, const Bytes &packet);
// While the camera's address is not 1 the ready poll also draws a Syntax Error after its notice:
// checks that it came and takes it.
void visca_poll_error_take(Udp &u);

// Sends one command line to the simulated module's control socket and returns its answer
// (without the closing "ok"); throws on "error: ...".
std::string sim_ctl(const Root &root, const std::string &line);

// The names of a process's threads (as `top -H` shows them), one entry per thread.
std::multiset<std::string> thread_names(int pid);

Bytes hex_bytes(const std::string &hex);  // "81 01 04 00 02 FF"
std::string to_hex(const Bytes &b);

}  // namespace qft
