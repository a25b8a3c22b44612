// The VPSS tuning children: the cost of each child's run and of one whole tick with all of them
// (gamma blend and colour space, DRC, 3D noise reduction, sharpening, image and shading), the
// time of one lens-shading calibration of a 1080p 12-bit raw frame, and the cost of the tuning
// in the rendered picture. ISP and VPSS are brought up on the simulated module with the sample
// attribute library, as start-up does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "camera_proc.h"
#include "block_entries.h"
#include "isp_tuning.h"
#include "picture.h"
#include "base/qf_gpio.h"
#include "sys_result.h"
#include "vpss/denoise/denoise.h"
#include "vpss/gamma/gamma.h"
#include "vpss/image/image.h"
#include "vpss/sharp/sharp.h"
#include "vpss/shading/shading.h"
#include "vpss/vpss_block.h"

namespace {

bool setup()
{
    static bool ok = [] {
        static isp_attr_s isp{};
        static vpss_attr_s vpss{};
        if (!qfb::in_process_root("qf_bench_vpss_tuning") || !qfb::attr_record("qf_isp_attr_libget", isp) ||
            !qfb::attr_record("qf_vpss_attr_libget", vpss))
            return false;
        if (qf_gpio_init() != 0 || qf_an41908_spi_init() != 0) return false;
        qf_isp_block_register();
        qf_isp_attr_set(&isp);
        qf_isp_init();
        qf_vpss_block_register();
        qf_vpss_attr_set(&vpss);
        return qf_vpss_init() >= 0;  // the run thread ticks beside the benchmark
    }();
    return ok;
}

void BM_TuningTickAllChildren(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("ISP and VPSS did not come up");
    for (auto _ : state) qf_vpss_tick();
}
BENCHMARK(BM_TuningTickAllChildren)->Unit(benchmark::kMicrosecond);

// One child's run under the block's lock, at a mid ISO level and half zoom.
template <int (*Run)(void *, void *)>
void child_run(benchmark::State &state, void *info, void *area)
{
    if (!setup()) return state.SkipWithError("ISP and VPSS did not come up");
    for (auto _ : state) {
        std::lock_guard lk(vpss_ctrl_lock);
        Run(info, area);
    }
}

void BM_GammaRun(benchmark::State &state)
{
    static gamma_info_s info{1600, 9, 8192};
    child_run<ipc_gamma_run>(state, &info, &sys_result.gamma);
}
BENCHMARK(BM_GammaRun)->Unit(benchmark::kMicrosecond);

void BM_DenoiseRun(benchmark::State &state)
{
    static denoise_info_s info{1600, 9};
    child_run<ipc_denoise_run>(state, &info, &sys_result.denoise);
}
BENCHMARK(BM_DenoiseRun)->Unit(benchmark::kMicrosecond);

void BM_SharpRun(benchmark::State &state)
{
    static sharp_info_s info{1600, 9};
    child_run<ipc_sharp_run>(state, &info, &sys_result.sharp);
}
BENCHMARK(BM_SharpRun)->Unit(benchmark::kMicrosecond);

void BM_ImageRun(benchmark::State &state) { child_run<ipc_image_run>(state, nullptr, &sys_result.image); }
BENCHMARK(BM_ImageRun)->Unit(benchmark::kMicrosecond);

// Capture, unpack, calibrate, apply and save: what the factory channel waits for.
void BM_ShadingCalibration(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("ISP and VPSS did not come up");
    for (auto _ : state)
        if (qf_shading_correction() != 0) return state.SkipWithError("calibration failed");
}
BENCHMARK(BM_ShadingCalibration)->Unit(benchmark::kMillisecond)->Iterations(5);

// The picture of channel 0 at 1080p through the chain with the tuning's stages in it (as the
// firmware set them up: tone table, noise reduction, sharpening, colour space), against the same
// picture with each of the optional stages' work on: shading correction, and a shaking camera
// with the stabiliser's window (the scene drawn again where it moved).
void BM_RenderWithTuning(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("ISP and VPSS did not come up");
    qf_vpss_tick();
    const bool extras = state.range(0) != 0;
    if (extras) {
        mpi_isp_mesh_shading_attr_s m = sim::isp_mesh_shading_store().value();
        m.bEnable = 1;
        sim::isp_mesh_shading_store().put(m);
    }
    sim::ctl_exec(extras ? "shake 20 2" : "shake 0");
    sim::FrameInfo f;
    f.frame = 1;
    f.width = 1920;
    f.height = 1080;
    sim::Picture pic;
    pic.resize(1920, 1080);
    for (auto _ : state) {
        f.time_ns += 40'000'000;
        ++f.frame;
        sim::picture_render(f, sim::PictureView{}, pic);
        benchmark::DoNotOptimize(pic.y.data());
    }
    sim::ctl_exec("shake 0");
}
BENCHMARK(BM_RenderWithTuning)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
