// Autofocus on the simulated lens with the sample tuning, in-process on the stepped clock: the
// time to focus from a far defocus at wide and at tele, in frames and in seconds at 25 frames per
// second (the search is paced by frames: the seconds at 60 are only computed, outside the table),
// with the direction reversals on the way (a user of a block camera expects about 1 s at wide and
// 2 s at tele: expected_s); and the cost per frame of the AUTOFOCUS run that evaluates and of the
// AF block's whole run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "../isp/isp_bench_rig.h"
#include "af_loop_rig.h"
#include "figures.h"
#include "isp/af/af.h"
#include "isp/af/autofocus.h"

namespace {

using namespace af_loop;

// The ISP block with the sample library's record on the stepped clock, brought up once.
bool block_up()
{
    static isp_attr_s attr;
    static const bool ok = [] {
        if (!qfb::isp_bench_block_up("autofocus", attr)) return false;
        sim::SceneParams p = sim::scene_params();
        p.motion = 0;
        sim::scene_params_set(p);
        return true;
    }();
    return ok;
}

// From a far defocus (farther focus: the search's first round starts the other way) to the
// focused state, in frames; the search is paced by frames, and takes as many at 60 fps as at 25.
void BM_TimeToFocus(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const bool tele = state.range(0) == 1;
    const double far = tele ? 400 : 80;
    if (!zoom_to(tele ? 2450 : 100)) {
        state.SkipWithError("the zoom did not get there");
        return;
    }
    double frames_sum = 0, reversals_sum = 0, frames_most = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!defocus_by_hand(-far)) {
            state.SkipWithError("the lens did not defocus");
            return;
        }
        const Search r = search(2000);
        if (r.frames < 0) {
            state.SkipWithError("did not focus");
            return;
        }
        frames_sum += r.frames, reversals_sum += r.reversals, ++runs;
        frames_most = std::max(frames_most, double(r.frames));
    }
    const double frames = frames_sum / runs;
    const std::string at = tele ? "tele, 400" : "wide, 80";
    const std::string row = "Autofocus time to focus at " + at + " steps of far defocus, 25 fps [s]";
    qfb::figure(state, row, frames / 25);
    qfb::worst(state, qfb::figure_counter(row), frames_most / 25);
    // At 60 fps only computed from the frame count, not run: kept out of the table.
    state.counters["computed_s_at_60_fps"] = frames / 60;
    state.counters["frames"] = frames;
    state.counters["reversals"] = reversals_sum / runs;
    state.counters["expected_s"] = tele ? 2 : 1;  // what a user of a block camera expects
}
BENCHMARK(BM_TimeToFocus)->Arg(0)->Arg(1)->ArgName("tele")->Iterations(3)->Unit(benchmark::kMillisecond);

// One AUTOFOCUS run that evaluates: measurement, gate and a monitoring evaluation of the search.
void BM_AutofocusRun(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    static mpi_isp_statistics_s stats;
    HI_MPI_ISP_GetStatistics(0, &stats);
    af_run_info_s info{};
    info.af_statistics = &stats.stAfZone[0][0];
    info.focus_min = 0, info.focus_max = 0;
    info.task_id = LENS_TASK_AF_FOCUSED;  // monitoring: measured and compared every run
    autofocus_result_s out{};
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g_autofocus.delay_count_now = 0;
        qf_autofocus_run(&info, &out);
        benchmark::DoNotOptimize(out.af_speed_index);
    }
    qfb::frame_share(state, "AUTOFOCUS run, evaluating", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_AutofocusRun);

// The AF block's run as the frame thread calls it once a frame while the lens is focused: the
// frame's statistics handed in, zoom tracking and autofocus under the lens lock, the AF area
// published; monitoring evaluates every third frame.
void BM_AfBlockRun(benchmark::State &state)
{
    if (!block_up() || frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, 3000) < 0) {
        state.SkipWithError("the lens did not focus");
        return;
    }
    static mpi_isp_statistics_s stats;
    HI_MPI_ISP_GetStatistics(0, &stats);
    af_run_info_s info{};
    info.af_statistics = &stats.stAfZone[0][0];
    af_result_s area{};
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        qf_af_run(&info, &area);
        benchmark::DoNotOptimize(area);
    }
    qfb::frame_share(state, "AF block run, focused", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_AfBlockRun);

}  // namespace

BENCHMARK_MAIN();
