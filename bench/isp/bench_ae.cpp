// The exposure control: its step's cost per frame (metering, control, slow shutter and the
// sensor's exposure registers over the simulated bus), and its step response on the simulated
// module with the sample tuning and the sensor's two-frame latch: frames and milliseconds to
// settle after the room's light changes x4 or x1/4, at 25 and 60 frames per second, and how far
// the picture overshoots. A careful user of a camera of this class expects a few hundred
// milliseconds (reported as expected_ms = 400 beside each figure; vendors quote convergence to
// within 10 % in about ten frames).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "isp_bench_rig.h"
#include "block_entries.h"
#include "exposure_model.h"
#include "picture.h"
#include "scene.h"
#include "isp/ae/ae.h"
#include "isp/isp_block.h"
#include "base/qf_gpio.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

constexpr double kExpectedMs = 400;

// The ISP block with the sample library's record on the stepped clock, brought up once.
bool block_up()
{
    static bool ok = [] {
        static isp_attr_s attr;
        if (!qfb::isp_bench_block_up("qfbench_ae", attr)) return false;
        // The product's stable band, as the settings restore gives it.
        const uint8_t tolerance[] = {0x81, 0x01, 0x04, 0x40, 0x51, 0x00, 0x0A, 0xFF};
        qf_isp_visca_ctrl(tolerance, sizeof tolerance);
        return sim::frames_flowing();
    }();
    return ok;
}

struct Sample {
    uint32_t gain, shutter, iris;
    double mean;
};

Sample sample()
{
    Sample s{sys_result.ae.gain, sys_result.ae.shutter, sys_result.ae.iris, 0};
    auto t = sim::ae_trace(1);
    if (!t.empty()) s.mean = t.back().mean;
    return s;
}

void format(uint8_t code)
{
    const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF};
    qf_isp_visca_ctrl(cmd, sizeof cmd);
    sim::frames_step(3);
}

// One frame of the exposure control on a histogram of the chart, the sensor's setters included.
void BM_AeStep(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    std::array<uint32_t, 1024> a{}, b{};
    for (int i = 0; i < 256; ++i) {
        a[i] = static_cast<uint32_t>(400 + 300 * std::sin(i / 20.0));  // a textured scene
        b[std::min(255, i + 60)] += a[i];                              // the same, brighter
    }
    mpi_isp_ae_info_s info{};
    info.u32HistEntries = 1024;
    mpi_isp_ae_result_s result{};
    uint64_t n = 0;
    for (auto _ : state) {
        info.pu32Histogram = (n++ / 8) % 2 ? b.data() : a.data();
        hi_ae_run(0, &info, &result, 0);
        benchmark::DoNotOptimize(result.u32Iso);
    }
    state.counters["budget_us_at_60fps"] = 1000;  // the step must stay far below a millisecond
}
BENCHMARK(BM_AeStep);

// The simulated ISP's exposure statistics of one frame (the module's cost, not the firmware's).
void BM_SimExposureStatistics(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const sim::FrameInfo f = sim::last_frame();
    uint8_t weights[sim::kAeZoneRows][sim::kAeZoneColumns];
    std::memset(weights, 1, sizeof weights);
    static uint32_t hist[sim::kAeHistEntries];
    for (auto _ : state) {
        sim::exposure_histogram(f, weights, hist);
        benchmark::DoNotOptimize(hist[100]);
    }
}
BENCHMARK(BM_SimExposureStatistics);

// The picture chain up to the statistics' place for a rendered picture at the working size of a
// 1080p channel, with the exposure stage (arg 1: at 30 dB, noise drawn) and without it (arg 0:
// the chain up to the sensor's place): the difference is the exposure stage's cost per picture.
void BM_SimExposureStage(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    sim::FrameInfo f;  // 1080p25, 20 ms of integration
    f.frame = 1;
    f.time_ns = sim::last_frame().time_ns;
    f.width = 1920, f.height = 1080;
    f.fps = 25, f.vmax = 1125, f.hmax = 2200, f.lines_long = 1125 / 2;
    f.gain_db = 30;
    const int until = state.range(0) ? sim::kStageRaw : sim::kStageSensor;
    sim::PictureWindow win;
    sim::LinearPicture pic;
    for (auto _ : state) {
        sim::picture_linear(f, win, 960, 540, until, pic);
        benchmark::DoNotOptimize(pic.g[1000]);
    }
}
BENCHMARK(BM_SimExposureStage)->ArgName("exposed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The light steps from args[1] to args[2] lux at args[0] frames per second once the exposure has
// settled; the response is counted until the last actuator move.
void BM_StepResponse(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const auto fps = static_cast<double>(state.range(0));
    const auto from = static_cast<double>(state.range(1)), to = static_cast<double>(state.range(2));
    format(state.range(0) == 60 ? 19 : 8);
    double settle = 0, overshoot = 0, shift = 0;
    for (auto _ : state) {
        sim::scene_lux_ramp(from, 0);
        sim::frames_step(200);
        const Sample before = sample();
        sim::scene_lux_ramp(to, 0);
        std::vector<Sample> v;
        for (int i = 0; i < 250; ++i) {
            sim::frames_step(1);
            v.push_back(sample());
        }
        size_t last = 0;
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i].gain != v[i - 1].gain || v[i].shutter != v[i - 1].shutter || v[i].iris != v[i - 1].iris) last = i;
        settle = static_cast<double>(last + 1);
        const double final_mean = v.back().mean;
        // Beyond the final picture on the far side from where the step threw it.
        double o = 0;
        for (const Sample &s : v) o = std::max(o, to > from ? final_mean - s.mean : s.mean - final_mean);
        overshoot = 100 * o / std::max(final_mean, 1.0);
        shift = final_mean - before.mean;
    }
    state.counters["settle_frames"] = settle;
    state.counters["settle_ms"] = settle * 1000 / fps;
    state.counters["expected_ms"] = kExpectedMs;
    state.counters["overshoot_pct"] = overshoot;
    state.counters["final_mean_shift"] = shift;
    format(8);
}
// x4 and x1/4 where the shutter answers, then where the gain does; x30 from a dim room.
BENCHMARK(BM_StepResponse)
    ->ArgNames({"fps", "from_lux", "to_lux"})
    ->Args({25, 100, 400})
    ->Args({25, 400, 100})
    ->Args({25, 8, 2})
    ->Args({25, 2, 8})
    ->Args({60, 100, 400})
    ->Args({60, 400, 1600})
    ->Args({60, 1600, 400})
    ->Args({60, 20, 5})
    ->Args({60, 5, 20})
    ->Args({25, 10, 300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
