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

#include "camera_proc.h"
#include "figures.h"
#include "udp_echo.h"

namespace {

using clk = std::chrono::steady_clock;

pid_t g_camera = -1, g_echo = -1;
constexpr uint16_t kEchoPort = 3005;

bool start_camera()
{
    const std::string root = qfb::make_root("qf_bench_command_path");
    if (root.empty()) return false;
    g_camera = qfb::start_camera(root);
    return g_camera > 0 && qfb::camera_ready();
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
    qfb::udp_host h;
    std::vector<double> us;
    uint8_t b[64];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(3000, c.bytes.data(), c.bytes.size());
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
    qfb::udp_host h;
    std::vector<double> us;
    uint8_t b[64];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(port, VERSION_INQUIRY, sizeof VERSION_INQUIRY);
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
    qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", "VISCA inquiry round trip (version), median [us]", med);
    qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", "VISCA inquiry round trip (version), 99th percentile [us]", qfb::percentile(us, 0.99));
    for (const command_s &c : COMMANDS)
        qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", std::string("VISCA command to its last reply, ") + c.name + ", median [us]", med);
}
BENCHMARK(BM_UdpEchoRoundTrip)->UseManualTime()->Iterations(2000);

// The IR-cut command holds the VPSS lock across its 100 ms step: a few rounds only.
void BM_IrCutRoundTrip(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    qfb::udp_host h;
    uint8_t b[64];
    bool night = false;
    for (auto _ : state) {
        night = !night;
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x01, uint8_t(night ? 0x02 : 0x03), 0xFF};
        auto t0 = clk::now();
        h.send(3000, cmd, sizeof cmd);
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
    qfb::stop_child(g_camera);
    qfb::stop_child(g_echo);
    return 0;
}
