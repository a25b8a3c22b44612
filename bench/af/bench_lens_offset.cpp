// The factory lens-offset correction's total time, in-process on the simulated lens: from the
// factory command to its end (homing with zero offsets, then autofocus at the curves' wide and
// tele points until the offsets settle), for a lens whose groups sit 50 focus and 25 zoom steps
// off the design. Reported as the time on the module's clock (what the production station waits
// on a real module; the correction paces itself by frames and 2 s polls) and as the wall time the
// simulation took for it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "../isp/isp_bench_rig.h"
#include "figures.h"
#include "isp/af/af.h"
#include "lens/an41908_chip.h"
#include "qf_seam.h"
#include "receive_thread.h"
#include "scene.h"

namespace {

constexpr double kZoomOff = -25, kFocusOff = 50;
constexpr int kFramesMax = 200000;  // a correction that never ends: far beyond its own bounds

bool block_up()
{
    static isp_attr_s attr;
    static const bool ok = [] {
        if (!qfb::isp_bench_block_up("lensoffset", attr)) return false;
        sim::SceneParams p = sim::scene_params();
        p.motion = 0;
        sim::scene_params_set(p);
        return true;
    }();
    return ok;
}

// The factory command on a receive thread while the module's clock goes on; its result. The
// thread is the seam's, so each frame waits for it: the frame count depends on the clock alone.
int correction(int *frames)
{
    const qft::Received r = qft::on_receive_thread([] {
        const uint8_t frame[16] = {0x51, 0xB8, 0x01, 0x80};
        return qf_isp_fac_ctrl(0, frame);
    }, kFramesMax);
    *frames = r.frames < 0 ? kFramesMax : r.frames;
    return r.result;
}

void BM_LensOffsetCorrection(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    sim::lens::optical_offset_set(sim::lens::Axis::zoom, kZoomOff);
    sim::lens::optical_offset_set(sim::lens::Axis::focus, kFocusOff);
    sim::frames_step(60);  // exposure and focus settle on the chart
    double module_ms = 0, wall_ms = 0, frames_sum = 0;
    int runs = 0;
    motor_attr_s m{};
    for (auto _ : state) {
        std::remove(qf_path("/qf/fac/lensoffset").c_str());
        const uint64_t t0 = qf_clock_ns();
        const auto w0 = std::chrono::steady_clock::now();
        int frames = 0;
        const int r = correction(&frames);
        wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
        module_ms += static_cast<double>(qf_clock_ns() - t0) / 1e6;
        if (r != 0) {
            state.SkipWithError("the correction failed");
            return;
        }
        frames_sum += frames, ++runs;
    }
    qf_motor_attr_get(&m);
    const char *row = "Lens-offset correction, lens 50 focus and 25 zoom steps off";
    qfb::figure(state, std::string(row) + ", on the module's clock [ms]", module_ms / runs);
    qfb::figure(state, std::string(row) + ", wall time of the simulation [ms]", wall_ms / runs);
    state.counters["frames"] = frames_sum / runs;
    state.counters["focus_offset"] = static_cast<int32_t>(m.au32Word[MOTOR_ATTR_FOCUS_OFFSET]);
    state.counters["zoom_offset"] = static_cast<int32_t>(m.au32Word[MOTOR_ATTR_ZOOM_OFFSET]);
}
BENCHMARK(BM_LensOffsetCorrection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
