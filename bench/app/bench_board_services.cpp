// Board services: how closely the busy-wait delays keep their length, and the cost of a log post.
#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/ipc_log.h"
#include "camera_proc.h"
#include "base/qf_delay.h"
#include "qf_seam.h"

namespace {

// Reports the overshoot of each delay past its nominal length (counters: mean and worst, in µs).
void BM_SleepUs(benchmark::State &state)
{
    auto us = static_cast<uint32_t>(state.range(0));
    double worst = 0, total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        sleep_us(us);
        double over = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() - us;
        total += over;
        worst = std::max(worst, over);
    }
    state.counters["overshoot_mean_us"] = total / static_cast<double>(state.iterations());
    state.counters["overshoot_worst_us"] = worst;
}
BENCHMARK(BM_SleepUs)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

void BM_SleepMs(benchmark::State &state)
{
    auto ms = static_cast<uint32_t>(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        sleep_ms(ms);
        worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() - ms * 1000.0);
    }
    state.counters["overshoot_worst_us"] = worst;
}
BENCHMARK(BM_SleepMs)->Arg(1)->Arg(5)->Iterations(200);

// Posting with a reader draining the queue in the same loop, so the queue never fills.
void BM_LogPost(benchmark::State &state)
{
    static bool ready = [] {
        const std::string root = qfb::run_folder("qf_bench_log");
        if (root.empty()) return false;
        std::filesystem::create_directories(root + "/qf/app");
        setenv("QF_ROOT", root.c_str(), 1);
        return ipc_log_msg_client_init() == 0;
    }();
    if (!ready) {
        state.SkipWithError("no log queue");
        return;
    }
    log_msg_s m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ipc_log_msg_send(2, "isp/af/zoomtrack", "FZ_RunLineMain", 123, "zoom %d focus %d", 1000, 2000));
        state.PauseTiming();
        ipc_ipcs_msg_recv(g_stLogMan.s32MsgId, &m, sizeof m.mtext, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogPost);

}  // namespace

BENCHMARK_MAIN();
