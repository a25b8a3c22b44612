// Effective transfer rate of a 1 MiB firmware package over a pty: lrzsz's sb (YMODEM, 1 KiB
// blocks) and sx (XMODEM, 128-byte blocks) sending into qf_upgrade, and the same senders into
// lrzsz's own receivers rb and rx on the same kind of pty in the same run. qf_upgrade runs at the
// written pace (QF_UPGRADE_PACE 100) and, for comparison, with its fixed pauses taken out (0).
// The time is from the sender's start to its exit. Runs in its own network namespace (as root):
//     build-x/bin/bench_download [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../own_network.h"
#include "install_support.h"

namespace {

using clk = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t kPayload = 1024 * 1024;

void rate(benchmark::State &state, size_t bytes, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["KiB_per_s"] = static_cast<double>(bytes) / 1024.0 / seconds;
    state.counters["bytes"] = static_cast<double>(bytes);
}

// sb or sx into the running qf_upgrade.
void into_qf_upgrade(benchmark::State &state, bool xmodem, unsigned pace)
{
    for (auto _ : state) {
        upg::UpgradeHost h(pace);
        auto p = h.make_package("bench.pkg", kPayload);
        size_t bytes = fs::file_size(p.signed_);
        h.arm(0);
        h.start_request(0, xmodem ? 0x11 : 0x21);
        auto t0 = clk::now();
        auto relay = xmodem ? h.send(0, true, {"sx", "-q", p.signed_}) : h.send(0, false, {"sb", "-q", "-k", p.signed_});
        auto st = relay->wait_sender(std::chrono::minutes(20));
        double s = std::chrono::duration<double>(clk::now() - t0).count();
        if (!st || *st != 0) {
            state.SkipWithError("the sender did not finish");
            return;
        }
        bool done = relay->wait_from_module(qft::hex_bytes("90 10 FF"), std::chrono::minutes(2));
        state.counters["until_90_10_FF_s"] = std::chrono::duration<double>(clk::now() - t0).count();
        if (!done) state.SkipWithError("no 90 10 FF");
        rate(state, bytes, s);
    }
}

// The same sender into lrzsz's own receiver on a socat pty pair. The receiver runs on pipes behind
// socat, so its closing tcflush cannot swallow its last ACK.
void into_lrzsz(benchmark::State &state, bool xmodem)
{
    for (auto _ : state) {
        upg::UpgradeHost h(0);  // only for its root folder, key and package maker
        auto p = h.make_package("bench.pkg", kPayload);
        size_t bytes = fs::file_size(p.signed_);
        std::string dir = h.rig->root.path("/sim/lrzsz");
        fs::create_directories(dir);
        upg::PtyPair line(h.rig->root.path("/sim/lrzsz-prog"), h.rig->root.path("/sim/lrzsz-host"));
        pid_t rcv = fork();
        if (rcv == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::string a = line.program_end() + ",raw,echo=0";
            std::string e = std::string("EXEC:") + (xmodem ? "rx -q out.bin" : "rb -q");
            execlp("socat", "socat", a.c_str(), e.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        upg::HostPort host(line.host_end());
        auto t0 = clk::now();
        upg::XyRelay relay(host.fd(), xmodem);
        relay.start(xmodem ? std::vector<std::string>{"sx", "-q", p.signed_}
                           : std::vector<std::string>{"sb", "-q", "-k", p.signed_});
        auto st = relay.wait_sender(std::chrono::minutes(20));
        double s = std::chrono::duration<double>(clk::now() - t0).count();
        kill(rcv, SIGTERM);
        waitpid(rcv, nullptr, 0);
        if (!st || *st != 0) {
            state.SkipWithError("the sender did not finish");
            return;
        }
        std::string out = dir + (xmodem ? "/out.bin" : "/bench.pkg");
        if (!fs::exists(out) || fs::file_size(out) < bytes) state.SkipWithError("the receiver lost the file");
        rate(state, bytes, s);
    }
}

void BM_QfUpgrade_Ymodem1K(benchmark::State &s) { into_qf_upgrade(s, false, static_cast<unsigned>(s.range(0))); }
void BM_QfUpgrade_Xmodem(benchmark::State &s) { into_qf_upgrade(s, true, static_cast<unsigned>(s.range(0))); }
void BM_Lrzsz_rb_Ymodem1K(benchmark::State &s) { into_lrzsz(s, false); }
void BM_Lrzsz_rx_Xmodem(benchmark::State &s) { into_lrzsz(s, true); }

}  // namespace

BENCHMARK(BM_Lrzsz_rb_Ymodem1K)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QfUpgrade_Ymodem1K)->ArgName("pace")->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Lrzsz_rx_Xmodem)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QfUpgrade_Xmodem)->ArgName("pace")->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    own_network(CLONE_NEWIPC);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
