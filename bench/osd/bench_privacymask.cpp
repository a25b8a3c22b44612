// The privacy-mask tick: a still camera with still masks (one comparison), and a placement of
// eight masks (two non-interlocked, six PTZ projected from the head's angles) as each tick does
// while the head or the zoom moves. The masks are drawn into the simulated cover regions.
#include <benchmark/benchmark.h>

#include <string>

#include "camera_proc.h"
#include "osd/osd_draw.h"
#include "osd/pm/pm.h"
#include "sys_result.h"

namespace {

bool setup()
{
    static bool ok = [] {
        static osd_attr_s osd{};
        if (!qfb::in_process_root("qf_bench_privacymask") || !qfb::attr_record("qf_osd_attr_libget", osd)) return false;
        OSD_Display_Init();
        sys_result.vi = {0, 0, 1920, 1080, 30};
        reinterpret_cast<uint32_t *>(&sys_result.icr)[0] = 3;
        qf_privacymask_attr_set(&osd.privacymask);
        qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask);
        return true;
    }();
    return ok;
}

void send(std::initializer_list<uint8_t> b)
{
    const std::vector<uint8_t> v(b);
    qf_privacymask_visca_ctrl(v.data(), static_cast<uint32_t>(v.size()), &sys_result.privacymask);
}

privacymask_info_s info{&sys_result.icr, &sys_result.af, &sys_result.scaler, &sys_result.vi, &sys_result.vout, &sys_result.image};

// Eight masks in view: non-interlocked 0 and 1, PTZ 2 to 7 set at head pans around the centre.
void eight_masks()
{
    send({0x81, 0x01, 0x04, 0x6F, 0x00, 0x0F, 0x0B, 0x00, 0x05, 0x00, 0x03, 0x00, 0x02, 0xFF});
    send({0x81, 0x01, 0x04, 0x6F, 0x01, 0x01, 0x04, 0x0F, 0x0C, 0x00, 0x02, 0x00, 0x02, 0xFF});
    for (uint8_t m = 2; m < 8; ++m) {
        const uint8_t pan = static_cast<uint8_t>(m * 8);  // a few degrees apart
        send({0x81, 0x01, 0x04, 0x79, 0x00, static_cast<uint8_t>(pan >> 4), static_cast<uint8_t>(pan & 15), 0x00, 0x00, 0x00, 0xFF});
        send({0x81, 0x01, 0x04, 0x76, m, 0x00, 0x00, 0x03, 0x00, 0x02, 0xFF});
    }
    send({0x81, 0x01, 0x04, 0x77, 0x00, 0x00, 0x03, 0x3F, 0xFF});
    send({0x81, 0x01, 0x04, 0x79, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0xFF});
    for (int i = 0; i < 10; ++i) qf_privacymask_run(&info, &sys_result.privacymask);
}

void BM_TickStill(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("no root or sample library");
    eight_masks();
    for (auto _ : state) qf_privacymask_run(&info, &sys_result.privacymask);
    state.counters["shown"] = __builtin_popcount(sys_result.privacymask.shown_bits);
}
BENCHMARK(BM_TickStill);

// Each tick the head has moved (a 79), so all eight masks are projected, tested and drawn.
void BM_TickEightMasksMoving(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("no root or sample library");
    eight_masks();
    uint8_t pan = 0x20;
    for (auto _ : state) {
        pan = static_cast<uint8_t>(pan == 0x20 ? 0x21 : 0x20);
        send({0x81, 0x01, 0x04, 0x79, 0x00, static_cast<uint8_t>(pan >> 4), static_cast<uint8_t>(pan & 15), 0x00, 0x00, 0x00, 0xFF});
        qf_privacymask_run(&info, &sys_result.privacymask);
    }
    state.counters["shown"] = __builtin_popcount(sys_result.privacymask.shown_bits);
}
BENCHMARK(BM_TickEightMasksMoving);

}  // namespace

BENCHMARK_MAIN();
