// The exposure control: its step's cost per frame (metering, control, slow shutter and the
// sensor's exposure registers over the simulated bus), and its answer on the simulated module
// with the sample tuning, the sensor's two-frame latch and the DC iris's lag to a step of the
// room's light of x4, /4 and x200 where the gain does the work and where the iris does: frames
// until the picture stays within 5 % of where it settles, counted after the latch delay, and how
// far it swings past. A user of a camera of this class expects about ten frames (vendors quote
// convergence to within 10 % in about ten frames; libcamera's AGC takes 10 to 19).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"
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

// The ISP block with the sample library's record on the stepped clock, brought up once.
bool block_up()
{
    static bool ok = [] {
        static isp_attr_s attr;
        if (!qfb::isp_bench_block_up("qfbench_ae", attr)) return false;
        // The stable band stays as the sample settings give it (0: a settled exposure follows
        // every error beyond the dead band).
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
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        info.pu32Histogram = (n++ / 8) % 2 ? b.data() : a.data();
        hi_ae_run(0, &info, &result, 0);
        benchmark::DoNotOptimize(result.u32Iso);
    }
    qfb::frame_share(state, "AE step (metering, control, the sensor's exposure registers)", qfb::seconds_per_pass(state, t0), 25);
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
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sim::exposure_histogram(f, weights, hist);
        benchmark::DoNotOptimize(hist[100]);
    }
    qfb::frame_share(state, "Simulated module: the exposure statistics of a frame", qfb::seconds_per_pass(state, t0), 25);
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
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sim::picture_linear(f, win, 960, 540, until, pic);
        benchmark::DoNotOptimize(pic.g[1000]);
    }
    const std::string to = state.range(0) ? "the exposure stage's place, at 30 dB" : "the sensor's place";
    qfb::frame_share(state, "Simulated module: the picture chain to " + to + ", 960x540", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_SimExposureStage)->ArgName("exposed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A step of the room's light and the picture's answer, frame by frame: how many frames until the
// picture's mean stays within 5 % of where it settles, counted after the sensor's latch delay
// (the frames no exposure control can shorten), and how far it swings past on the other side.
struct LightStep {
    const char *range;  // the actuator full auto moves there
    double from, to;    // lux
};

// On the chart the gain range (iris open, the whole frame exposed) lies below about 200 lux and
// spans the gain's 48 dB; the iris range spans its nine stops above that.
constexpr LightStep kLightSteps[] = {
    {"gain", 2, 8},      {"gain", 8, 2},      {"gain", 1, 200},     {"gain", 200, 1},
    {"iris", 400, 1600}, {"iris", 1600, 400}, {"iris", 400, 80000}, {"iris", 80000, 400},
};

void BM_LightStep(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const LightStep &c = kLightSteps[state.range(0)];
    char step[64];
    std::snprintf(step, sizeof step, "%s%ld (%g to %g lux)", c.to > c.from ? "x" : "/",
                  std::lround(std::max(c.to / c.from, c.from / c.to)), c.from, c.to);
    state.SetLabel(std::string(c.range) + " range, " + step);
    format(8);
    const int latch = sim::sensor_latency(sim::LatchGroup::gain);
    double frames = 0, overshoot = 0;
    for (auto _ : state) {
        sim::scene_lux_ramp(c.from, 0);
        sim::frames_step(250);
        sim::scene_lux_ramp(c.to, 0);
        std::vector<Sample> v;
        for (int i = 0; i < 250; ++i) {
            sim::frames_step(1);
            v.push_back(sample());
        }
        const double final_mean = std::max(v.back().mean, 1.0);
        size_t inside = v.size();
        while (inside > 0 && std::fabs(v[inside - 1].mean - final_mean) <= 0.05 * final_mean) --inside;
        frames = static_cast<double>(inside + 1);
        double o = 0;
        for (const Sample &s : v) o = std::max(o, c.to > c.from ? final_mean - s.mean : s.mean - final_mean);
        overshoot = 100 * o / final_mean;
    }
    state.counters["frames_to_5pct"] = frames;
    const std::string row = std::string("Exposure, light step ") + step + ", " + c.range + " range";
    qfb::figure(state, row + ", frames to within 5 % after the sensor's latch [frames]", frames - latch);
    qfb::figure(state, row + ", swing past where it settles [%]", overshoot);
}
BENCHMARK(BM_LightStep)->ArgName("step")->DenseRange(0, std::size(kLightSteps) - 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
