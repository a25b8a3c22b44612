// The ISP frame thread's own cost per frame, a sensor register write over the simulated bus, and
// the simulated module's cost per frame (sensor latch, chain check, frame hooks), with and
// without the ISP block's threads in lock-step.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_entries.h"
#include "isp_bench_rig.h"
#include "figures.h"
#include "isp/isp_block.h"
#include "isp/sensor_bus.h"
#include "isp/sns.h"
#include "base/qf_gpio.h"
#include "sensor_model.h"

namespace {

// A root folder with the devices the ISP block opens, made before the first platform call.
void make_root()
{
    static bool done = [] {
        if (!qfb::isp_bench_root("qfbench_isp")) std::abort();
        return true;
    }();
    (void)done;
}

isp_attr_s &attr()
{
    static isp_attr_s a = [] {
        isp_attr_s r{};
        for (auto *m : {&r.mipi.linear_dev_attr, &r.mipi.wdr_dev_attr}) {
            m->input_mode = INPUT_MODE_MIPI;
            m->raw_data_type = RAW_DATA_12BIT;
            m->img_width = 1920;
            m->img_height = 1080;
        }
        r.mipi.wdr_dev_attr.wdr_mode = MIPI_WDR_MODE_DOL_2F;
        r.mipi.wdr_switch = 3;
        r.sns = {25, SNS_RESOLUTION_1080P, 1, SNS_BUS_SPI, 0, 3, 1};
        const uint32_t rates[VI_SET_COUNT] = {25, 30, 50, 60, 25, 30};
        for (uint32_t i = 0; i < VI_SET_COUNT; ++i) r.vi.vi_set[i] = {rates[i], 0, 0, 1920, 1080, {0, 0}, 1920, 1080};
        return r;
    }();
    return a;
}

// The sensor streaming 1080p25, the ISP block not yet started.
void sensor_only()
{
    static bool done = [] {
        make_root();
        sim::sensor_select(sim::SensorKind::imx385);
        sns_attr = attr().sns;
        return qf_sns_init(nullptr, nullptr, nullptr) == 0;
    }();
    if (!done) std::abort();
}

bool g_block_up = false;

// The whole block with its two threads. Once started it runs until the end of the program.
void block_started()
{
    static bool done = [] {
        g_block_up = true;
        make_root();
        sim::sensor_select(sim::SensorKind::imx385);
        return qf_isp_block_register() == 0 && qf_isp_attr_set(&attr()) == 0 && qf_isp_init() == 0;
    }();
    if (!done) std::abort();
}

void BM_SensorRegisterWrite(benchmark::State &state)
{
    sensor_only();
    uint32_t v = 0;
    for (auto _ : state) qf_sensor_write(0x0214, v++ & 0xFF);
}
BENCHMARK(BM_SensorRegisterWrite);

// One sensor frame period on the module alone: latch, chain check (not passing: no ISP yet).
void BM_SimSensorPeriod(benchmark::State &state)
{
    if (g_block_up) return state.SkipWithError("the ISP block runs: the module alone is measured before it starts");
    sensor_only();
    for (auto _ : state) benchmark::DoNotOptimize(sim::frames_step(1));
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimSensorPeriod)->UseRealTime();

// The frame thread's pass with the block running (its loop and the frame thread started).
void BM_FrameThreadPass(benchmark::State &state)
{
    block_started();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qf_isp_vd_timeout_ms());
        qf_isp_frame_once();
    }
    qfb::frame_share(state, "ISP frame thread", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_FrameThreadPass);

// One frame to its end with the ISP loop and the frame thread running: the platform loop
// produces it, the frame thread runs its pass and waits again.
void BM_SimFrameLockStep(benchmark::State &state)
{
    block_started();
    std::string why;
    if (!sim::frames_flowing(&why)) {
        state.SkipWithError(("frames do not flow: " + why).c_str());
        return;
    }
    uint64_t produced = 0;
    for (auto _ : state) produced += sim::frames_step(1);
    if (produced != static_cast<uint64_t>(state.iterations())) state.SkipWithError("a step produced no frame");
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimFrameLockStep)->UseRealTime();

}  // namespace

// The module alone is measured first (its rows registered first), then the block: once started
// the block cannot be stopped, so the runs keep their order instead of being interleaved.
int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) != 0) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
