// The digital zoom's 30 ms tick on the simulated video-processing group: at rest (positions only)
// and while a zoom runs (one crop of the group per tick), and one position-setting command.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "block_entries.h"
#include "camera_proc.h"
#include "mpi/mpi_vpss.h"
#include "vo/scaler.h"

namespace {

vi_result_s g_vi{0, 0, 1920, 1080, 25};
vout_result_s g_vout{};
sns_result_s g_sns{};
image_result_s g_image{};
scaler_result_s g_area{};
scaler_info_s g_info{&g_vi, &g_vout, &g_sns, &g_image};

bool setup()
{
    static bool ok = [] {
        const std::string root = qfb::run_folder("qf_bench_scaler");
        if (root.empty()) return false;
        std::filesystem::create_directories(root + "/qf/fac");
        setenv("QF_ROOT", root.c_str(), 1);
        mpi_vpss_grp_attr_s g{};
        g.u32MaxW = 1920;
        g.u32MaxH = 1080;
        g.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        if (HI_MPI_VPSS_CreateGrp(0, &g) != 0) return false;
        scaler_attr_s a{12, 0, 100};
        qf_vo_scaler_attr_set(&a);
        qf_vo_scaler_init(&g_info, nullptr, &g_area);
        return SetScalerBaseValueForVpss() == 0;
    }();
    return ok;
}

void command(const uint8_t (&cmd)[6]) { qf_vo_scaler_visca_ctrl(cmd, sizeof cmd, &g_area); }

void BM_ScalerTickAtRest(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("no group");
    const uint8_t stop[] = {0x81, 0x01, 0x04, 0x06, 0x00, 0xFF};
    command(stop);
    for (auto _ : state) qf_vo_scaler_run(&g_info, &g_area);
}
BENCHMARK(BM_ScalerTickAtRest);

// Tele and wide in turn at 2 lines a tick: every tick moves the window and crops the group.
void BM_ScalerTickZooming(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("no group");
    const uint8_t tele[] = {0x81, 0x01, 0x04, 0x06, 0x20, 0xFF};
    const uint8_t wide[] = {0x81, 0x01, 0x04, 0x06, 0x30, 0xFF};
    bool in = true;
    command(tele);
    uint32_t last = ~0u;
    for (auto _ : state) {
        qf_vo_scaler_run(&g_info, &g_area);
        if (g_area.combined_position == last) {  // at an end: turn round
            in = !in;
            command(in ? tele : wide);
        }
        last = g_area.combined_position;
    }
}
BENCHMARK(BM_ScalerTickZooming);

// A combined-mode zoom direct, as the engine's hand-over sends it, from one end to the other.
void BM_ScalerDirectCommand(benchmark::State &state)
{
    if (!setup()) return state.SkipWithError("no group");
    const uint8_t far[] = {0x81, 0x01, 0x04, 0x47, 0x07, 0x0A, 0x0C, 0x00, 0xFF};
    const uint8_t near[] = {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, 0xFF};
    bool out = false;
    for (auto _ : state) {
        out = !out;
        qf_vo_scaler_visca_ctrl(out ? far : near, 9, &g_area);
    }
}
BENCHMARK(BM_ScalerDirectCommand);

}  // namespace
BENCHMARK_MAIN();
