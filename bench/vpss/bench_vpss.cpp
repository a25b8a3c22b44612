// The VPSS block: the cost of one run-thread tick (the lock, the ISO level and every child's run
// as built into the program) and of one routed VISCA command. The block is brought up on the
// simulated module with the sample attribute library, as start-up does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "camera_proc.h"
#include "figures.h"
#include "base/qf_gpio.h"
#include "sys_result.h"
#include "vpss/vpss_block.h"

namespace {

bool setup()
{
    static bool ok = [] {
        static vpss_attr_s attr{};
        if (!qfb::in_process_root("qf_bench_vpss") || !qfb::attr_record("qf_vpss_attr_libget", attr)) return false;
        if (qf_gpio_init() != 0) return false;
        vi_result_s vi{0, 0, 1920, 1080, 25};
        sys_result_publish(sys_result.vi, vi);
        qf_vpss_block_register();
        qf_vpss_attr_set(&attr);
        return qf_vpss_init() >= 0;  // the run thread ticks beside the benchmark
    }();
    return ok;
}

void BM_VpssTick(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VPSS did not come up");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) qf_vpss_tick();
    qfb::frame_share(state, "VPSS run thread tick", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_VpssTick);

void BM_VpssIsoLevel(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VPSS did not come up");
    uint32_t iso = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qf_vpss_iso_level(iso, vpss_attr.gamma.iso_knots));
        iso = (iso + 977) % 20000;
    }
}
BENCHMARK(BM_VpssIsoLevel);

// A command the block routes to one child (noise reduction), and one it does not route.
void BM_VpssViscaRoute(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VPSS did not come up");
    const uint8_t nr[] = {0x81, 0x01, 0x04, 0x53, 0x02, 0xFF};
    const uint8_t other[] = {0x81, 0x01, 0x04, 0x39, 0x00, 0xFF};
    const uint8_t *cmd = state.range(0) ? nr : other;
    for (auto _ : state) benchmark::DoNotOptimize(qf_vpss_visca_ctrl(cmd, 6));
}
BENCHMARK(BM_VpssViscaRoute)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
