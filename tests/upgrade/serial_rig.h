// Serial lines for the tests of qf_upgrade: socat pty pairs whose program end is linked into a
// root folder ("dev/ttyAMA1") and whose host end the test opens, and a running qf_upgrade.
#pragma once

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

#include "qf_test.h"

namespace upg {

using qft::Bytes;
using namespace std::chrono_literals;

// A host end of a serial line, opened raw and non-blocking.
class HostPort {
public:
    explicit HostPort(const std::string &path);
    ~HostPort();
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;
    void write(const Bytes &b);
    // Writes a byte every `per_byte`, as a host's UART sends (about a byte a millisecond at
    // 9600 baud); late bytes catch up at once, so the pace never drifts.
    void write_paced(const Bytes &b, std::chrono::microseconds per_byte = 1000us);
    // Everything that arrived so far (kept; `take` forgets it).
    const Bytes &seen();
    Bytes take();
    // Waits until `pattern` has arrived (anywhere in what was seen and not taken).
    bool wait_for(const Bytes &pattern, std::chrono::milliseconds limit = 10000ms);
    // Reads whatever arrives within `quiet` of the last byte.
    Bytes drain(std::chrono::milliseconds quiet = 200ms);
    int fd() const { return fd_; }

private:
    void pump(int timeout_ms);
    int fd_ = -1;
    Bytes buf_;
};

// A socat pty pair: `program_end` is the link the program opens, `host_end` the link the test uses.
class PtyPair {
public:
    PtyPair(const std::string &program_end, const std::string &host_end);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    const std::string &program_end() const { return program_end_; }
    const std::string &host_end() const { return host_end_; }
    // Ends socat: both ptys go away (a serial line that disappears).
    void cut();

private:
    pid_t pid_ = -1;
    std::string program_end_, host_end_;
};

// The line speed of a tty (cfgetospeed of its settings), in baud; 0 when it cannot be read.
unsigned line_speed(const std::string &tty_path);

// Bytes that have reached a tty and wait there to be read (the program's end of a line).
size_t pending_input(const std::string &tty_path);

// What a UART at `port_baud` hears when a host sends `sent` at `host_baud` (8N1, back to back):
// it starts at a low line, samples each bit in its middle, and hands on a frame whose stop bit
// reads low (a framing error) as 00, as the line discipline does.
Bytes heard_at(unsigned port_baud, unsigned host_baud, const Bytes &sent);

bool contains(const Bytes &hay, const Bytes &needle);
size_t count_of(const Bytes &hay, const Bytes &needle);

// Where qf_camera listens (127.0.0.1:3000): the test receives the bridge's datagrams and answers
// their sender.
class FakeCamera {
public:
    FakeCamera();
    ~FakeCamera();
    FakeCamera(const FakeCamera &) = delete;
    FakeCamera &operator=(const FakeCamera &) = delete;
    std::optional<Bytes> recv(std::chrono::milliseconds limit = 5000ms);
    // The next datagram that is not a ready poll.
    std::optional<Bytes> recv_packet(std::chrono::milliseconds limit = 5000ms);
    void reply(const Bytes &b);
    // Waits for the bridge's first poll, so its address is known.
    void wait_first_poll();
    // The bridge's address and port, as its last datagram showed them.
    const sockaddr_in &bridge() const { return peer_; }
    static inline const Bytes kPoll{0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};

private:
    int fd_ = -1;
    sockaddr_in peer_{};
};

// qf_upgrade in its own root folder with both serial ports on socat pty pairs.
struct UpgradeRig {
    explicit UpgradeRig(const std::map<std::string, std::string> &env = {});
    qft::Root root;
    PtyPair line0, line1;
    std::unique_ptr<HostPort> host0, host1;
    std::unique_ptr<qft::Process> proc;
    void start();
    HostPort &host(int port) { return port == 0 ? *host0 : *host1; }
    std::map<std::string, std::string> env;
};

// qf_upgrade in real time with a fake camera on 127.0.0.1:3000 that has seen its first poll.
struct Bridged : ::testing::Test {
    FakeCamera camera;
    UpgradeRig rig;
    void SetUp() override
    {
        rig.start();
        camera.wait_first_poll();
    }
};

}  // namespace upg
