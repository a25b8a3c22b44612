// The full command path with every block that is built: a host on loopback sends a camera
// command to the real qf_camera and waits for its ACK and Completion. The time covers the
// channel, the engine's checks, the mirror, the top block and its children, and both replies.
// The peer is a UDP echo (udp_echo_peer) on the same loopback: the round trip with nothing done.
//
// qf_camera runs as a child in a fresh root folder; ports 3000 and 3001 are fixed, so the program
// runs in a network and IPC namespace of its own (as root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_command_path
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "figures.h"
#include "udp_echo.h"

namespace {

using clk = std::chrono::steady_clock;

struct host_s {
    int fd = -1;
    host_s()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~host_s() { close(fd); }
    void send(const uint8_t *b, size_t n, uint16_t port = 3000) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, b, n, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    int recv(uint8_t *buf, size_t cap, int ms) const
    {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return static_cast<int>(::recv(fd, buf, cap, 0));
    }
};

pid_t g_camera = -1, g_echo = -1;
constexpr uint16_t kEchoPort = 3005;

bool start_camera()
{
    std::string root = std::filesystem::temp_directory_path() / "qf_bench_command_path";
    std::filesystem::remove_all(root);
    std::string cmd = std::string(QF_SOURCE_DIR) + "/scripts/mkroot " + root + " " + QF_BUILD_DIR + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    g_camera = fork();
    if (g_camera == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QF_ROOT", root.c_str(), 1);
        if (chdir((root + "/qf/app").c_str()) != 0) _exit(127);
        std::string bin = std::string(QF_BUILD_DIR) + "/bin/qf_camera";
        execl(bin.c_str(), bin.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Up when the ready poll is answered.
    host_s h;
    const uint8_t poll[] = {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};
    uint8_t b[64];
    for (int i = 0; i < 300; ++i) {
        h.send(poll, sizeof poll);
        int n = h.recv(b, sizeof b, 100);
        if (n >= 2 && b[0] == 0x90 && b[1] == 0x38) return true;
    }
    return false;
}

struct command_s {
    const char *name;
    std::vector<uint8_t> bytes;
};

const command_s COMMANDS[] = {
    {"vpss_nr", {0x81, 0x01, 0x04, 0x53, 0x02, 0xFF}},
    {"vpss_hue", {0x81, 0x01, 0x04, 0x4F, 0x00, 0x00, 0x00, 0x07, 0xFF}},
    {"vo_power_on", {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}},
    {"isp_expcomp", {0x81, 0x01, 0x04, 0x0E, 0x00, 0xFF}},
    {"osd_display", {0x81, 0x01, 0x04, 0x15, 0x03, 0xFF}},
    {"engine_syntax_error", {0x81, 0x01, 0x04, 0x53, 0x09, 0xFF}},
};

// Round trip of one command: until its Completion (or its one error reply).
void BM_CommandRoundTrip(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    const command_s &c = COMMANDS[state.range(0)];
    state.SetLabel(c.name);
    host_s h;
    std::vector<double> us;
    uint8_t b[64];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(c.bytes.data(), c.bytes.size());
        bool done = false;
        while (!done) {
            int n = h.recv(b, sizeof b, 2000);
            if (n <= 0) return state.SkipWithError("no reply");
            done = n == 3 ? (b[1] & 0xF0) == 0x50 : true;  // Completion, or an error reply
        }
        double t = std::chrono::duration<double, std::micro>(clk::now() - t0).count();
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    qfb::figure(state, std::string("VISCA command to its last reply, ") + c.name + ", median [us]", qfb::median(us));
}
BENCHMARK(BM_CommandRoundTrip)->DenseRange(0, 5)->UseManualTime()->Iterations(300);

const uint8_t VERSION_INQUIRY[] = {0x81, 0x09, 0x00, 0x02, 0xFF};

// Round trips of one datagram: an inquiry to qf_camera, or the same bytes to the echo.
std::vector<double> round_trips(benchmark::State &state, uint16_t port)
{
    host_s h;
    std::vector<double> us;
    uint8_t b[64];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(VERSION_INQUIRY, sizeof VERSION_INQUIRY, port);
        if (h.recv(b, sizeof b, 2000) <= 0) {
            state.SkipWithError("no reply");
            break;
        }
        double t = std::chrono::duration<double, std::micro>(clk::now() - t0).count();
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    return us;
}

void BM_InquiryRoundTrip(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    std::vector<double> us = round_trips(state, 3000);
    qfb::figure(state, "VISCA inquiry round trip (version), median [us]", qfb::median(us));
    qfb::figure(state, "VISCA inquiry round trip (version), 99th percentile [us]", qfb::percentile(us, 0.99));
}
BENCHMARK(BM_InquiryRoundTrip)->UseManualTime()->Iterations(2000);

// The peer of every round trip here: a datagram echoed at once.
void BM_UdpEchoRoundTrip(benchmark::State &state)
{
    if (g_echo <= 0) return state.SkipWithError("the UDP echo is not running");
    std::vector<double> us = round_trips(state, kEchoPort);
    const double med = qfb::median(us);
    qfb::peer(state, "udp echo", "VISCA inquiry round trip (version), median [us]", med);
    qfb::peer(state, "udp echo", "VISCA inquiry round trip (version), 99th percentile [us]", qfb::percentile(us, 0.99));
    for (const command_s &c : COMMANDS)
        qfb::peer(state, "udp echo", std::string("VISCA command to its last reply, ") + c.name + ", median [us]", med);
}
BENCHMARK(BM_UdpEchoRoundTrip)->UseManualTime()->Iterations(2000);

// The IR-cut command holds the VPSS lock across its 100 ms step: a few rounds only.
void BM_IrCutRoundTrip(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    host_s h;
    uint8_t b[64];
    bool night = false;
    for (auto _ : state) {
        night = !night;
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x01, uint8_t(night ? 0x02 : 0x03), 0xFF};
        auto t0 = clk::now();
        h.send(cmd, sizeof cmd);
        for (int got = 0; got < 2;) {
            if (h.recv(b, sizeof b, 2000) <= 0) return state.SkipWithError("no reply");
            ++got;
        }
        state.SetIterationTime(std::chrono::duration<double>(clk::now() - t0).count());
    }
}
BENCHMARK(BM_IrCutRoundTrip)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!start_camera()) std::fprintf(stderr, "qf_camera did not come up\n");
    g_echo = qfb::start_udp_echo(kEchoPort);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (pid_t p : {g_camera, g_echo})
        if (p > 0) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    return 0;
}
