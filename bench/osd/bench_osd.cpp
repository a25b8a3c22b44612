// The OSD block in-process on the simulated regions, brought up as start-up does (sample
// attribute library, font in the root folder): the cost of one OSD thread tick with nothing
// shown, with the status display on and with the menu up, and of the drawing a menu key makes
// (a cursor move; a page drawn whole). Edits are not measured: their cost is the command's.
#include <benchmark/benchmark.h>

#include <string>

#include "camera_proc.h"
#include "figures.h"
#include "osd/osd_block.h"
#include "sys_result.h"

namespace {

int no_command(const uint8_t *, uint32_t) { return 0; }

bool setup()
{
    static bool ok = [] {
        static osd_attr_s attr{};
        if (!qfb::in_process_root("qf_bench_osd") || !qfb::attr_record("qf_osd_attr_libget", attr)) return false;
        vout_result_s vout{1920, 1080, 8};
        sys_result_publish(sys_result.vout, vout);
        qf_osd_block_register();
        qf_osd_attr_set(&attr);
        if (qf_osd_init() < 0) return false;  // the OSD thread ticks beside the benchmark
        menu_ctrl_func_s none{no_command};
        return pst_osd_menu.pfn_init(&none, nullptr, nullptr) == 0;
    }();
    return ok;
}

void command(std::initializer_list<uint8_t> b) { qf_osd_visca_ctrl(b.begin(), static_cast<uint32_t>(b.size())); }

void BM_OsdTick(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("OSD did not come up");
    const int what = static_cast<int>(state.range(0));
    command({0x81, 0x01, 0x04, 0xDF, 0x02, 0xFF});
    command({0x81, 0x01, 0x04, 0x15, uint8_t(what == 1 ? 0x02 : 0x03), 0xFF});
    if (what == 2) command({0x81, 0x01, 0x04, 0xDF, 0x01, 0xFF});
    for (int i = 0; i < 5; ++i) qf_osd_tick();  // the status display's first paint is not a tick's cost
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) qf_osd_tick();
    const char *names[] = {"OSD thread tick, nothing shown [us]", "OSD thread tick, status display on [us]",
                           "OSD thread tick, menu up [us]"};
    qfb::figure(state, names[what], qfb::seconds_per_pass(state, t0) * 1e6);
    qfb::against(state, qfb::against_kind::budget, "the OSD thread's 10 ms tick", names[what], 10000);
    command({0x81, 0x01, 0x04, 0xDF, 0x02, 0xFF});
    command({0x81, 0x01, 0x04, 0x15, 0x03, 0xFF});
}
BENCHMARK(BM_OsdTick)->DenseRange(0, 2);

// A key's drawing: down (the cursor moves) or enter and back (two pages drawn whole).
void BM_MenuKey(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("OSD did not come up");
    const bool page = state.range(0) == 1;
    command({0x81, 0x01, 0x04, 0xDF, 0x01, 0xFF});
    command({0x81, 0x01, 0x04, 0x07, 0x03, 0xFF});  // on FOCUS
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (page) {
            command({0x81, 0x01, 0x04, 0x08, 0x03, 0xFF});  // FOCUS page
            command({0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});  // up to BACK
            command({0x81, 0x01, 0x04, 0x08, 0x03, 0xFF});  // main page
        } else {
            command({0x81, 0x01, 0x04, 0x07, 0x03, 0xFF});
        }
    }
    const double us = qfb::seconds_per_pass(state, t0) * 1e6;
    if (page)  // two pages and one cursor move per pass
        qfb::figure(state, "Menu key drawing a page whole [us]", us / 2);
    else
        qfb::figure(state, "Menu key moving the cursor [us]", us);
    command({0x81, 0x01, 0x04, 0xDF, 0x02, 0xFF});
}
BENCHMARK(BM_MenuKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
