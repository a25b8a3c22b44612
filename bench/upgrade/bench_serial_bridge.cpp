// Round trip of a VISCA packet over a serial line through qf_upgrade and qf_camera: the host writes
// the version inquiry 81 09 00 02 FF on a pty and waits for the whole answer on the same pty
// (median and 99th percentile). Two references split the time:
//   - the same inquiry sent by UDP straight to qf_camera (channel 1): the camera's share;
//   - the serial path with a UDP echo in place of the camera: the bridge's share, which is mostly
//     the main loop's pacing (a 10 ms sleep after each framing pass, then a wait for a reader's
//     1 ms signal).
// Runs the built programs in a network and IPC namespace of its own (as root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_serial_bridge
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "figures.h"
#include "serial_rig.h"

namespace {

using clk = std::chrono::steady_clock;
using qft::Bytes;

const Bytes kInquiry = qft::hex_bytes("81 09 00 02 FF");

// Reads the host end until a reply that ends in FF is complete.
bool await_reply(upg::HostPort &h)
{
    return qft::wait_until(
        [&] {
            const Bytes &b = h.seen();
            return b.size() >= 3 && b[0] == 0x90 && b.back() == 0xFF;
        },
        std::chrono::milliseconds(5000), std::chrono::milliseconds(0));
}

void report(benchmark::State &state, std::vector<double> ms, const std::string &prefix = "")
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "median_ms"] = ms[ms.size() / 2];
    state.counters[prefix + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    if (prefix.empty()) {
        state.counters["min_ms"] = ms.front();
        state.counters["max_ms"] = ms.back();
    }
}

// Host write time of the packet in flight, for the echo's forward-leg measure.
std::atomic<int64_t> g_sent_ns{0};
int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(clk::now().time_since_epoch()).count(); }

double since(clk::time_point t0) { return std::chrono::duration<double, std::milli>(clk::now() - t0).count(); }

// The table's rows: the inquiry over the serial line through qf_upgrade, beside the same inquiry
// sent to qf_camera over UDP (what the bridge adds), and the bridge alone beside a UDP echo.
const std::string kRowCamera = "VISCA inquiry over a serial line through qf_upgrade, median [ms]";
const std::string kRowBridge = "VISCA inquiry over a serial line through qf_upgrade to a UDP echo, median [ms]";

std::vector<double> serial_round_trips(benchmark::State &state, upg::HostPort &host)
{
    std::vector<double> ms;
    for (auto _ : state) {
        host.take();
        auto t0 = clk::now();
        g_sent_ns = now_ns();
        host.write(kInquiry);
        if (!await_reply(host)) {
            state.SkipWithError("no answer on the serial line");
            return ms;
        }
        ms.push_back(since(t0));
        state.SetIterationTime(ms.back() / 1000.0);
        // Host think time, so the packet lands at a different point of the bridge's cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(100 + (ms.size() * 997) % 9000));
    }
    report(state, ms);
    return ms;
}

void BM_SerialRoundTripThroughCamera(benchmark::State &state)
{
    qft::Root camera_root;
    auto camera = qft::start_camera(camera_root);
    upg::UpgradeRig rig;
    rig.start();
    if (!rig.host0->wait_for(qft::hex_bytes("90 38 FF"))) {
        state.SkipWithError("no ready notice");
        return;
    }
    rig.host0->drain(std::chrono::milliseconds(50));
    qfb::figure(state, kRowCamera, qfb::median(serial_round_trips(state, *rig.host0)));
}

void BM_UdpRoundTripCameraAlone(benchmark::State &state)
{
    qft::Root camera_root;
    auto camera = qft::start_camera(camera_root);
    qft::Udp host;
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = clk::now();
        host.send(3001, kInquiry);
        if (!host.recv(std::chrono::milliseconds(5000))) {
            state.SkipWithError("no answer from the camera");
            return;
        }
        ms.push_back(since(t0));
        state.SetIterationTime(ms.back() / 1000.0);
    }
    report(state, ms);
    qfb::against(state, qfb::against_kind::baseline, "the same inquiry to qf_camera over UDP", kRowCamera, qfb::median(ms));
}

void BM_SerialRoundTripBridgeAlone(benchmark::State &state)
{
    // A UDP echo on port 3000 answers every packet at once with 90 50 FF.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3000);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        state.SkipWithError("port 3000 is taken");
        close(fd);
        return;
    }
    std::atomic<bool> stop{false}, direct{false};
    std::vector<double> forward_ms;
    std::thread echo([&] {
        uint8_t buf[256];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0) continue;
            if (n == 5 && !direct) forward_ms.push_back(static_cast<double>(now_ns() - g_sent_ns.load()) / 1e6);
            static const uint8_t ready[] = {0x90, 0x38, 0xFF, 0x00}, done[] = {0x90, 0x50, 0xFF};
            bool poll_pkt = n == 6 && buf[3] == 0x40 && buf[4] == 0x31;
            sendto(fd, poll_pkt ? ready : done, poll_pkt ? sizeof ready : sizeof done, 0,
                   reinterpret_cast<sockaddr *>(&from), len);
        }
    });
    {
        upg::UpgradeRig rig;
        rig.start();
        if (rig.host0->wait_for(qft::hex_bytes("90 38 FF"))) {
            rig.host0->drain(std::chrono::milliseconds(50));
            qfb::figure(state, kRowBridge, qfb::median(serial_round_trips(state, *rig.host0)));
        } else {
            state.SkipWithError("no ready notice");
        }
    }
    // The same echo asked straight over UDP: the peer of the bridge's round trip.
    std::vector<double> echo_ms;
    direct = true;
    {
        qft::Udp host;
        for (int i = 0; i < 500; ++i) {
            auto t0 = clk::now();
            host.send(3000, kInquiry);
            if (!host.recv(std::chrono::milliseconds(2000))) break;
            echo_ms.push_back(since(t0));
        }
    }
    stop = true;
    echo.join();
    close(fd);
    // The serial-to-UDP leg: where the main loop's pacing sits.
    report(state, forward_ms, "forward_");
    if (echo_ms.empty()) return;
    qfb::against(state, qfb::against_kind::baseline, "the same UDP echo asked straight over UDP", kRowBridge, qfb::median(echo_ms));
}

}  // namespace

BENCHMARK(BM_UdpRoundTripCameraAlone)->Iterations(500)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SerialRoundTripBridgeAlone)->Iterations(500)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SerialRoundTripThroughCamera)->Iterations(500)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
