// White balance and defect-pixel correction: the firmware's per-frame cost of each (the AWB's
// saturation and ACM updates and its published levels; the DPC's strength update), and how many
// frames the automatic white balance takes to settle after the room's light turns from 5500 K to
// 3000 K (and back) on the simulated module with the sample tuning. A user expects the colour to
// come right within about a second (reported as expected_frames = 25 beside each figure).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "isp_bench_rig.h"
#include "awb_model.h"
#include "block_entries.h"
#include "isp/awb/awb.h"
#include "isp/dpc/dpc.h"
#include "isp/isp_block.h"
#include "base/qf_gpio.h"
#include "scene.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

// The ISP block with the sample library's record on the stepped clock, brought up once.
bool block_up()
{
    static bool ok = [] {
        static isp_attr_s attr;
        return qfb::isp_bench_block_up("qfbench_awb", attr);
    }();
    return ok;
}

void scene_ct(double k)
{
    sim::SceneParams p = sim::scene_params();
    p.layout = sim::SceneLayout::chart;
    p.motion = 0;
    p.colour_temp_k = k;
    sim::scene_params_set(p);
}

void BM_AwbRun(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    uint32_t zoom = 0;
    awb_result_s area{};
    for (auto _ : state) {
        ipc_awb_run(&zoom, &area);
        zoom = (zoom + 97) & 0x3FFF;
        benchmark::DoNotOptimize(area.r_gain_level);
    }
}
BENCHMARK(BM_AwbRun);

void BM_DpcRun(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    ae_result_s ae = sys_result.ae;
    ae_result_s *info = &ae;
    dpc_result_s area{};
    for (auto _ : state) {
        ae.gain = (ae.gain + 7) % 480;
        qf_dpc_run(&info, &area);
        benchmark::DoNotOptimize(area.bad_pixel_count);
    }
}
BENCHMARK(BM_DpcRun);

// Frames from a colour-temperature step until the estimate is within 150 K of the light and the
// gains have stopped moving (less than 1 % in a frame).
void BM_AwbSettling(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const double to = static_cast<double>(state.range(0));
    double frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene_ct(to == 3000 ? 5500 : 3000);
        sim::frames_step(150);
        state.ResumeTiming();
        scene_ct(to);
        int n = 0;
        sim::WbState last = sim::wb_state();
        for (; n < 500; ++n) {
            sim::frames_step(1);
            const sim::WbState w = sim::wb_state();
            const bool still = std::abs(double(w.r) - last.r) < 0.01 * last.r && std::abs(double(w.b) - last.b) < 0.01 * last.b;
            last = w;
            if (still && std::abs(w.ct - to) < 150) break;
        }
        frames += n + 1;
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    state.counters["expected_frames"] = 25;
}
BENCHMARK(BM_AwbSettling)->Arg(3000)->Arg(5500)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
