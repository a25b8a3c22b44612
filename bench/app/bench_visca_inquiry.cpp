// VISCA inquiries against the running qf_camera over loopback UDP: the round trip of a camera,
// an extension and a block inquiry on each channel with the requests 2 ms apart (a channel rests
// 1 ms after each datagram), beside a plain UDP echo in the same run; and the boot restore: from
// the program's start to its first answered inquiry, with no saved file (the camera reset writes
// one) and with a saved file (the recall).
// Ports 3000 and 3001 are fixed, so it runs in a network namespace of its own (as root):
//     tests/support/netns build-bench/bin/bench_visca_inquiry
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "figures.h"
#include "udp_echo.h"

namespace {

using clk = std::chrono::steady_clock;

constexpr uint16_t kEchoPort = 3005;
constexpr auto kSpacing = std::chrono::milliseconds(2);
pid_t g_echo = -1, g_camera = -1;
std::string g_root;

struct inquiry_s {
    const char *name;
    std::vector<uint8_t> bytes;
    int answer_len;
};
const inquiry_s kInquiries[] = {
    {"zoom position 8x 09 04 47", {0x81, 0x09, 0x04, 0x47, 0xFF}, 7},
    {"exposure values 8x 09 04 40 42", {0x81, 0x09, 0x04, 0x40, 0x42, 0xFF}, 9},
    {"camera block 8x 09 7E 7E 01", {0x81, 0x09, 0x7E, 0x7E, 0x01, 0xFF}, 16},
};

// The camera the round trips share, started when it is not running: the boot restore's starts
// need the ports to themselves and stop it, and the runs come in any order.
bool shared_camera()
{
    if (g_camera > 0) return true;
    if (g_root.empty()) return false;
    g_camera = qfb::start_camera(g_root);
    if (g_camera > 0 && !qfb::camera_ready()) qfb::stop_child(g_camera);
    return g_camera > 0;
}

double us_since(clk::time_point t0) { return std::chrono::duration<double, std::micro>(clk::now() - t0).count(); }

std::string row(const inquiry_s &q, int64_t ch, const char *stat)
{
    return std::string("VISCA inquiry round trip, ") + q.name + ", channel " + std::to_string(ch) + ", 2 ms apart, " + stat +
           " [us]";
}

// Round trips of `bytes` to `port`, one request every 2 ms.
bool round_trips(benchmark::State &state, uint16_t port, const std::vector<uint8_t> &bytes, int answer_len,
                 std::vector<double> &rtt)
{
    qfb::udp_host h;
    h.drain();
    uint8_t buf[256];
    auto next = clk::now();
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        const auto t0 = clk::now();
        // 2 ms after this request, not after the time it was due: a late wake-up here must not
        // send the next one early, into the channel's rest.
        next = t0 + kSpacing;
        h.send(port, bytes.data(), bytes.size());
        if (h.recv(buf, sizeof buf, 2000) != answer_len) {
            state.SkipWithError("no answer of the expected length");
            return false;
        }
        rtt.push_back(us_since(t0));
    }
    return true;
}

void BM_InquiryRoundTrip(benchmark::State &state)
{
    if (!shared_camera()) return state.SkipWithError("qf_camera is not running");
    const inquiry_s &q = kInquiries[state.range(0)];
    const int64_t ch = state.range(1);
    std::vector<double> rtt;
    if (!round_trips(state, ch ? 3001 : 3000, q.bytes, q.answer_len, rtt)) return;
    state.SetLabel(q.name);
    state.counters["p50_us"] = qfb::percentile(rtt, 0.5);
    state.counters["p99_us"] = qfb::percentile(rtt, 0.99);
    qfb::figure(state, row(q, ch, "p50"), qfb::percentile(rtt, 0.5));
    qfb::figure(state, row(q, ch, "p99"), qfb::percentile(rtt, 0.99));
}
BENCHMARK(BM_InquiryRoundTrip)->ArgNames({"inquiry", "channel"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(2000)
    ->UseRealTime();

// The peer of every round trip: the same bytes echoed at once, 2 ms apart too.
void BM_UdpEchoRoundTrip(benchmark::State &state)
{
    if (g_echo <= 0) return state.SkipWithError("the UDP echo is not running");
    std::vector<double> rtt;
    const auto &bytes = kInquiries[0].bytes;
    if (!round_trips(state, kEchoPort, bytes, static_cast<int>(bytes.size()), rtt)) return;
    const double p50 = qfb::percentile(rtt, 0.5), p99 = qfb::percentile(rtt, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    for (const inquiry_s &q : kInquiries)
        for (int64_t ch : {0, 1}) {
            qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", row(q, ch, "p50"), p50);
            qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", row(q, ch, "p99"), p99);
        }
}
BENCHMARK(BM_UdpEchoRoundTrip)->Iterations(2000)->UseRealTime();

// From the start of the program to the first answer of 8x 09 04 00 FF: the start-up with the
// boot restore in it. Argument 0: no saved file; 1: the file the previous start wrote.
void BM_BootRestore(benchmark::State &state)
{
    const bool with_file = state.range(0) == 1;
    // Each start here has the ports to itself.
    if (g_camera > 0) qfb::stop_child(g_camera);
    std::vector<double> ms;
    for (auto _ : state) {
        const std::string root = qfb::make_root("qf_bench_visca_boot");
        if (root.empty()) return state.SkipWithError("no root folder");
        if (with_file) {
            pid_t first = qfb::start_camera(root);
            const bool up = qfb::camera_ready();
            qfb::stop_child(first);
            if (!up) return state.SkipWithError("the first start did not come up");
        }
        qfb::udp_host h;
        uint8_t buf[64];
        const auto t0 = clk::now();
        pid_t cam = qfb::start_camera(root);
        bool answered = false;
        while (!answered && us_since(t0) < 60e6) {
            h.send(3000, {0x81, 0x09, 0x04, 0x00, 0xFF});
            answered = h.recv(buf, sizeof buf, 5) == 4 && buf[1] == 0x50;
        }
        ms.push_back(us_since(t0) / 1000);
        qfb::stop_child(cam);
        std::filesystem::remove_all(root);
        if (!answered) return state.SkipWithError("no answer within a minute");
    }
    const std::string r = std::string("Boot restore, start to the first answered inquiry, ") +
                          (with_file ? "saved settings recalled" : "no saved file, camera reset") + " [ms]";
    state.counters["median_ms"] = qfb::percentile(ms, 0.5);
    qfb::figure(state, r, qfb::percentile(ms, 0.5));
    qfb::worst(state, qfb::figure_counter(r), qfb::worst_of(ms, qfb::better::lower));
}
BENCHMARK(BM_BootRestore)->ArgName("saved_file")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    g_root = qfb::make_root("qf_bench_visca_inquiry");
    shared_camera();
    g_echo = qfb::start_udp_echo(kEchoPort);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_camera > 0) qfb::stop_child(g_camera);
    if (g_echo > 0) {
        kill(g_echo, SIGKILL);
        waitpid(g_echo, nullptr, 0);
    }
    if (!g_root.empty()) std::filesystem::remove_all(g_root);
    return 0;
}
