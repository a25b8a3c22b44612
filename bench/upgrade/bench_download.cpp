// Effective transfer rate of a firmware package over a pty: lrzsz's sb (YMODEM, 1 KiB blocks)
// and sx (XMODEM, 128-byte blocks) sending into qf_upgrade, and the same senders into lrzsz's own
// receivers rb and rx on the same kind of pty in the same run. qf_upgrade runs with its fixed
// pauses taken out (QF_UPGRADE_PACE 0, a 1 MiB package) and at the module's own pace (100; a
// 64 KiB package, as its pauses make it slow: the rate is set by them); lrzsz gets the same sizes.
// The time is from the sender's start to its exit. Runs in its own network and IPC namespace (as
// root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_download [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "figures.h"
#include "install_support.h"

namespace {

using clk = std::chrono::steady_clock;
namespace fs = std::filesystem;


double rate(benchmark::State &state, size_t bytes, double seconds)
{
    state.SetIterationTime(seconds);
    const double kib_s = static_cast<double>(bytes) / 1024.0 / seconds;
    state.counters["KiB_per_s"] = kib_s;
    state.counters["bytes"] = static_cast<double>(bytes);
    return kib_s;
}

// The table's rows: qf_upgrade at its own pace and with its fixed pauses taken out, each beside
// lrzsz's receiver.
std::string row(bool xmodem, size_t kib)
{
    return std::string(xmodem ? "XMODEM" : "YMODEM 1K") + " download of " +
           (kib >= 1024 ? std::to_string(kib / 1024) + " MiB, fixed pauses out" : std::to_string(kib) + " KiB at the module's pace") +
           " [KiB/s]";
}
// The package size for a pace.
size_t kib_for(unsigned pace) { return pace == 0 ? 1024 : 64; }

// sb or sx into the running qf_upgrade.
void into_qf_upgrade(benchmark::State &state, bool xmodem, unsigned pace)
{
    for (auto _ : state) {
        upg::UpgradeHost h(pace);
        auto p = h.make_package("bench.pkg", kib_for(pace) * 1024);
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
        qfb::figure(state, row(xmodem, kib_for(pace)), rate(state, bytes, s), qfb::better::higher);
    }
}

// The same sender into lrzsz's own receiver on a socat pty pair. The receiver runs on pipes behind
// socat, so its closing tcflush cannot swallow its last ACK.
void into_lrzsz(benchmark::State &state, bool xmodem, size_t kib)
{
    for (auto _ : state) {
        upg::UpgradeHost h(0);  // only for its root folder, key and package maker
        auto p = h.make_package("bench.pkg", kib * 1024);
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
        const double kib_s = rate(state, bytes, s);
        qfb::against(state, qfb::against_kind::real_peer, xmodem ? "lrzsz rx" : "lrzsz rb", row(xmodem, kib), kib_s);
    }
}

void BM_QfUpgrade_Ymodem1K(benchmark::State &s) { into_qf_upgrade(s, false, static_cast<unsigned>(s.range(0))); }
void BM_QfUpgrade_Xmodem(benchmark::State &s) { into_qf_upgrade(s, true, static_cast<unsigned>(s.range(0))); }
void BM_Lrzsz_rb_Ymodem1K(benchmark::State &s) { into_lrzsz(s, false, static_cast<size_t>(s.range(0))); }
void BM_Lrzsz_rx_Xmodem(benchmark::State &s) { into_lrzsz(s, true, static_cast<size_t>(s.range(0))); }

}  // namespace

BENCHMARK(BM_Lrzsz_rb_Ymodem1K)->ArgName("KiB")->Arg(1024)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QfUpgrade_Ymodem1K)->ArgName("pace")->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Lrzsz_rx_Xmodem)->ArgName("KiB")->Arg(1024)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QfUpgrade_Xmodem)->ArgName("pace")->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
