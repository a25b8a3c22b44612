// The command channels and the VISCA link over loopback UDP: the time from a command to its ACK
// and Completion, inquiry round trips (median and 99th percentile), and the rate of commands one
// channel takes without loss. The peer of the round trips is a UDP echo (udp_echo_peer) on the
// same loopback: a round trip with nothing done.
//
// The engine and both channels run in this process, with one bench-only command family standing
// in for a camera command: 81 01 04 D1 FF is answered ACK, then Completion. Ports 3000 and 3001
// are fixed, so it runs in a network namespace of its own (as root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_visca_link
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_block.h"
#include "app/app_channels.h"
#include "camera_proc.h"
#include "figures.h"
#include "udp_echo.h"
#include "app/visca_engine.h"

namespace {

using clk = std::chrono::steady_clock;

int bench_done(const uint8_t *f, uint32_t)
{
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}
constexpr visca_family_s bench_families[] = {{VISCA_FAMILY_COMMAND, 0xD1, "bench done", bench_done}};
QF_VISCA_FAMILIES(bench_families);

const uint8_t CMD[] = {0x81, 0x01, 0x04, 0xD1, 0xFF};
const uint8_t INQ[] = {0x81, 0x09, 0x00, 0x02, 0xFF};

double us_since(clk::time_point t0) { return std::chrono::duration<double, std::micro>(clk::now() - t0).count(); }

uint16_t port_of(int64_t ch) { return ch ? QF_APP_PORT_CH1 : QF_APP_PORT_CH0; }

constexpr uint16_t kEchoPort = 3005;
pid_t g_echo = -1;

// The table's rows, one per channel.
std::string row_ack(int64_t ch) { return "VISCA link in process, command to ACK, channel " + std::to_string(ch) + ", median [us]"; }
std::string row_done(int64_t ch)
{
    return "VISCA link in process, command to Completion, channel " + std::to_string(ch) + ", median [us]";
}
std::string row_inquiry(int64_t ch)
{
    return "VISCA link in process, inquiry round trip (version), channel " + std::to_string(ch) + ", median [us]";
}

void BM_CommandAckCompletion(benchmark::State &state)
{
    qfb::udp_host h;
    const uint16_t port = port_of(state.range(0));
    std::vector<double> ack, done;
    uint8_t buf[256];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(port, CMD, sizeof CMD);
        if (h.recv(buf, sizeof buf, 2000) != 3 || (buf[1] & 0xF0) != 0x40) {
            state.SkipWithError("no ACK");
            break;
        }
        ack.push_back(us_since(t0));
        if (h.recv(buf, sizeof buf, 2000) != 3 || (buf[1] & 0xF0) != 0x50) {
            state.SkipWithError("no Completion");
            break;
        }
        done.push_back(us_since(t0));
    }
    state.counters["ack_median_us"] = qfb::percentile(ack, 0.5);
    state.counters["ack_p99_us"] = qfb::percentile(ack, 0.99);
    state.counters["completion_median_us"] = qfb::percentile(done, 0.5);
    state.counters["completion_p99_us"] = qfb::percentile(done, 0.99);
    qfb::figure(state, row_ack(state.range(0)), qfb::percentile(ack, 0.5));
    qfb::figure(state, row_done(state.range(0)), qfb::percentile(done, 0.5));
}
BENCHMARK(BM_CommandAckCompletion)->ArgName("channel")->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

void BM_InquiryRoundTrip(benchmark::State &state)
{
    qfb::udp_host h;
    const uint16_t port = port_of(state.range(0));
    std::vector<double> rtt;
    uint8_t buf[256];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(port, INQ, sizeof INQ);
        if (h.recv(buf, sizeof buf, 2000) != 10) {
            state.SkipWithError("no answer");
            break;
        }
        rtt.push_back(us_since(t0));
    }
    state.counters["rtt_median_us"] = qfb::percentile(rtt, 0.5);
    state.counters["rtt_p99_us"] = qfb::percentile(rtt, 0.99);
    qfb::figure(state, row_inquiry(state.range(0)), qfb::percentile(rtt, 0.5));
}
BENCHMARK(BM_InquiryRoundTrip)->ArgName("channel")->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

// The peer of every round trip here: the inquiry's bytes echoed at once.
void BM_UdpEchoRoundTrip(benchmark::State &state)
{
    if (g_echo <= 0) return state.SkipWithError("the UDP echo is not running");
    qfb::udp_host h;
    std::vector<double> rtt;
    uint8_t buf[256];
    for (auto _ : state) {
        auto t0 = clk::now();
        h.send(kEchoPort, INQ, sizeof INQ);
        if (h.recv(buf, sizeof buf, 2000) != sizeof INQ) {
            state.SkipWithError("no echo");
            return;
        }
        rtt.push_back(us_since(t0));
    }
    const double med = qfb::percentile(rtt, 0.5);
    for (int64_t ch : {0, 1})
        for (const std::string &row : {row_ack(ch), row_done(ch), row_inquiry(ch)}) qfb::against(state, qfb::against_kind::baseline, "UDP echo answering the same datagrams", row, med);
}
BENCHMARK(BM_UdpEchoRoundTrip)->Iterations(2000)->UseRealTime();

// Commands sent at a fixed rate for one second on channel 0; every command must come back with
// its Completion. Counters: the rate achieved and the commands lost.
void BM_SustainedRate(benchmark::State &state)
{
    const int rate = static_cast<int>(state.range(0));
    qfb::udp_host h;
    uint8_t buf[256];
    int64_t lost_total = 0, sent_total = 0, rounds = 0;
    for (auto _ : state) {
        h.drain();
        const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
        auto t0 = clk::now();
        int sent = 0, completed = 0;
        for (auto next = t0; next < t0 + std::chrono::seconds(1); next += period) {
            std::this_thread::sleep_until(next);
            h.send(QF_APP_PORT_CH0, CMD, sizeof CMD);
            ++sent;
            while (::recv(h.fd, buf, sizeof buf, MSG_DONTWAIT) == 3)
                if ((buf[1] & 0xF0) == 0x50) ++completed;
        }
        // The rest arrive once the channel has worked through its queue.
        while (completed < sent && h.recv(buf, sizeof buf, 500) > 0)
            if ((buf[1] & 0xF0) == 0x50) ++completed;
        ++rounds;
        sent_total += sent;
        lost_total += sent - completed;
    }
    // Per second of sending.
    state.counters["commands_per_s"] = rounds ? static_cast<double>(sent_total - lost_total) / static_cast<double>(rounds) : 0;
    state.counters["lost"] = static_cast<double>(lost_total);
    state.counters["lost_pct"] = sent_total ? 100.0 * static_cast<double>(lost_total) / static_cast<double>(sent_total) : 0;
}
BENCHMARK(BM_SustainedRate)->ArgName("per_s")->Arg(100)->Arg(250)->Arg(500)->Arg(800)->Arg(1000)->Arg(2000)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Commands kept `window` in flight on channel 0 as fast as the channel answers.
void BM_ClosedLoopRate(benchmark::State &state)
{
    const int window = static_cast<int>(state.range(0));
    qfb::udp_host h;
    uint8_t buf[256];
    int64_t done = 0;
    for (auto _ : state) {
        h.drain();
        int in_flight = 0;
        for (int i = 0; i < window; ++i, ++in_flight) h.send(QF_APP_PORT_CH0, CMD, sizeof CMD);
        for (int n = 0; n < 1000;) {
            if (h.recv(buf, sizeof buf, 2000) != 3) {
                state.SkipWithError("reply lost");
                return;
            }
            if ((buf[1] & 0xF0) != 0x50) continue;
            ++n, ++done, --in_flight;
            if (n + in_flight < 1000) h.send(QF_APP_PORT_CH0, CMD, sizeof CMD), ++in_flight;
        }
    }
    state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClosedLoopRate)->ArgName("window")->Arg(1)->Arg(4)->Arg(16)->Iterations(2)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

bool start_engine(void)
{
    const std::string root = qfb::run_folder("qf_bench_visca_link");
    if (root.empty()) return false;
    std::filesystem::create_directories(root + "/qf/fac");
    setenv("QF_ROOT", root.c_str(), 1);

    visca_info_s defaults{};
    defaults.u32VendorId = 0x0051;
    defaults.u32ModelId = 0x0470;
    defaults.u32MaxSocket = 2;
    defaults.u32FormatWord = 0x51460001;
    qf_visca_attr_set(&defaults);
    const visca_ctrl_func_s ctrl{nullptr, nullptr, nullptr, nullptr, qf_app_socket_return};
    if (qf_visca_app_register() != 0 || qf_visca_init(&ctrl) != 0) return false;
    return qf_app_channels_start() == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!start_engine()) {
        std::fprintf(stderr, "the command channels did not start\n");
        return 1;
    }
    g_echo = qfb::start_udp_echo(kEchoPort);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_echo > 0) {
        kill(g_echo, SIGKILL);
        waitpid(g_echo, nullptr, 0);
    }
    return 0;
}
