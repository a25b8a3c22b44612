// The VO block: the cost of one VO-thread tick (SCALER's run, as built into the program), of a
// routed power command through VOUT to the simulated output, and of a video-format change that
// re-initialises the output. Brought up on the simulated module without the encoder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "camera_proc.h"
#include "figures.h"
#include "sys_result.h"
#include "vo/vo_block.h"
#include "vo_model.h"

namespace {

bool setup()
{
    static bool ok = [] {
        static vo_attr_s attr{};
        if (!qfb::in_process_root("qf_bench_vo") || !qfb::attr_record("qf_vo_attr_libget", attr)) return false;
        vi_result_s vi{0, 0, 1920, 1080, 25};
        sys_result_publish(sys_result.vi, vi);
        sns_result_s sns{};
        sns.format_count = 2;
        sns.format_list[0] = 8;
        sns.format_list[1] = 6;
        sys_result_publish(sys_result.sns, sns);
        // SCALER and VOUT as built; the encoder stays out so its thread does not load the machine.
        qf_scaler_vo_register();
        qf_vout_vo_register();
        qf_vo_attr_set(&attr);
        return qf_vo_init() == 0 && sim::vo_view().showing;
    }();
    return ok;
}

void BM_VoTick(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VO did not come up");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) qf_vo_tick();
    qfb::frame_share(state, "VO thread tick", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_VoTick);

// Power off and on again: two commands through the block and VOUT to the simulated output.
void BM_VoPowerPair(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VO did not come up");
    const uint8_t off[] = {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF};
    const uint8_t on[] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
    for (auto _ : state) {
        qf_vo_visca_ctrl(off, 6);
        qf_vo_visca_ctrl(on, 6);
    }
}
BENCHMARK(BM_VoPowerPair);

// A video-format change: device, layer and channel taken down and set up with the new timing.
void BM_VoFormatChange(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("VO did not come up");
    bool thirty = false;
    for (auto _ : state) {
        thirty = !thirty;
        vi_result_s vi{0, 0, 1920, 1080, thirty ? 30u : 25u};
        sys_result_publish(sys_result.vi, vi);
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x00, uint8_t(thirty ? 0x06 : 0x08), 0xFF};
        qf_vo_visca_ctrl(cmd, sizeof cmd);
    }
    if (!sim::vo_view().showing) state.SkipWithError("the output did not come back");
}
BENCHMARK(BM_VoFormatChange);

}  // namespace

BENCHMARK_MAIN();
