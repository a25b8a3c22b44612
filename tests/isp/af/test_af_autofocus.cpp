// AUTOFOCUS around its search, against the simulated platform: the weighted sharpness of the
// focus zones, the light check and the statistics configuration it shares with white balance,
// the stability gate, the frame pacing of the run, the focus commands and the focus scan file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "af_search_rig.h"
#include "mpi/mpi_isp_awb.h"
#include "qf_test.h"
#include "sim.h"

namespace {

using namespace afrig;

std::array<mpi_isp_af_zone_s, AF_ZONES> zones_of(mpi_isp_af_zone_s z)
{
    std::array<mpi_isp_af_zone_s, AF_ZONES> a;
    a.fill(z);
    return a;
}

class Autofocus : public testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        sim::fault_clear();
        reset(1500);
    }
};

TEST_F(Autofocus, SharpnessIsTheWeightedSumOfTheZones)
{
    auto z = zones_of({1, 2, 3, 4, 5, 6});
    __GetDefinition(z.data());
    const sharpness_s &d = g_autofocus.nowDef;
    EXPECT_EQ(d.sum_v1, 345u);
    EXPECT_EQ(d.sum_h1, 2 * 345u);
    EXPECT_EQ(d.sum_v2, 3 * 345u);
    EXPECT_EQ(d.sum_h2, 4 * 345u);
    EXPECT_EQ(d.sum_luma, 5 * 345u);
    EXPECT_EQ(d.sum_highlight, 6 * 345u);
    EXPECT_EQ(d.mix1, ((8 * 345u + 7 * 690u) / 16) / 345);

    // One zone in the middle counts twice, one in the corner once.
    z = zones_of({});
    z[7 * AF_ZONE_COLS + 8].u16V1 = 1000;
    z[0].u16V1 = 100;
    __GetDefinition(z.data());
    EXPECT_EQ(g_autofocus.nowDef.sum_v1, 2100u);
    EXPECT_EQ(g_autofocus.lstDef.sum_v1, 345u) << "the previous frame's record is kept";

    // Full-scale zones everywhere do not wrap.
    z = zones_of({65535, 65535, 65535, 65535, 65535, 65535});
    __GetDefinition(z.data());
    EXPECT_EQ(g_autofocus.nowDef.sum_v1, 65535u * 345);
    EXPECT_EQ(g_autofocus.nowDef.mix2, ((8ull * 65535 * 345 + 7ull * 65535 * 345) / 16) / 345);
}

TEST_F(Autofocus, ZeroAndMissingStatisticsMeasureNothing)
{
    auto z = zones_of({});
    __GetDefinition(z.data());
    EXPECT_EQ(g_autofocus.nowDef.sum_v1, 0u);
    __GetDefinition(nullptr);
    EXPECT_EQ(g_autofocus.nowDef.mix1, 0u);
    // A search on all-zero statistics ends, back where it began, and then monitors quietly.
    const Curve zero = [](int) { return sharpness_s{}; };
    ASSERT_GT(run_until(zero, 800, 2000, 12), 0);
    EXPECT_EQ(lens.focus, 1500);
    for (int i = 0; i < 30; ++i) evaluate(zero, 800, 2000);
    EXPECT_EQ(lens.task, 12u);
}

uint16_t filter_field()
{
    mpi_isp_stats_cfg_s cfg{};
    EXPECT_EQ(HI_MPI_ISP_GetStatisticsConfig(0, &cfg), 0);
    return static_cast<uint16_t>(cfg.au32Af[AFW_FILTER] & 0xFFFF);
}

TEST_F(Autofocus, LightCheckPicksTheConditionAndTheFilterAndKeepsWhiteBalanceWords)
{
    mpi_isp_stats_cfg_s cfg{};
    ASSERT_EQ(HI_MPI_ISP_GetStatisticsConfig(0, &cfg), 0);
    for (int i = 0; i < 10; ++i) cfg.au32Wb[i] = 0xA000 + i;
    cfg.au32Af[AFW_FILTER] = 0x12340000;
    ASSERT_EQ(HI_MPI_ISP_SetStatisticsConfig(0, &cfg), 0);

    // The exposure reports a low ISO here; the thresholds move around it.
    struct Row {
        uint32_t normal_iso, spot_iso, spot_highlight, highlight;
        uint8_t flag;
        uint16_t filter;
    } rows[] = {
        {100000, 0, 0, 0, AF_LIGHT_NORMAL, AF_FILTER_NORMAL},
        {0, 0, 500, 600, AF_LIGHT_SPOT, AF_FILTER_LOW_LIGHT},
        {0, 0, 500, 400, AF_LIGHT_LOW, AF_FILTER_LOW_LIGHT},
        {0, 100000, 500, 600, AF_LIGHT_LOW, AF_FILTER_LOW_LIGHT},
    };
    for (const Row &r : rows) {
        g_autofocus.autofocus.au32Word[AFW_NORMAL_ISO] = r.normal_iso;
        g_autofocus.autofocus.au32Word[AFW_SPOT_ISO] = r.spot_iso;
        g_autofocus.autofocus.au32Word[AFW_SPOT_HIGHLIGHT] = r.spot_highlight;
        g_autofocus.nowDef.sum_highlight = r.highlight;
        ConditionDetect();
        EXPECT_EQ(g_autofocus.DetectConditionFlag, r.flag) << r.highlight;
        EXPECT_EQ(filter_field(), r.filter);
    }
    ASSERT_EQ(HI_MPI_ISP_GetStatisticsConfig(0, &cfg), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cfg.au32Wb[i], 0xA000u + i);
    EXPECT_EQ(cfg.au32Af[AFW_FILTER] >> 16, 0x1234u) << "only the filter's half is rewritten";

    // Low light takes the low-light step tables.
    reset(1500);
    g_autofocus.autofocus.au32Word[AFW_NORMAL_ISO] = 0;
    evaluate(bell(1500), 800, 2000);
    EXPECT_EQ(g_autofocus.af_step_max[2], 8);
    EXPECT_EQ(g_autofocus.af_step_max[3], 8);
}

TEST_F(Autofocus, InitWritesTheTuningIntoTheStatisticsConfiguration)
{
    autofocus_attr_s a = tuning();
    for (int i = 0; i < AFW_STATS_CFG_WORDS; ++i) a.au32Word[i] = 0x5000 + i;
    ASSERT_EQ(qf_autofocus_attr_set(&a), 0);
    EXPECT_EQ(qf_autofocus_attr_set(nullptr), 0);
    af_lens_func_s t = lens_table();
    lens_init_info_s g = geometry();
    g_autofocus.stAutoFocusFunc = {};
    ASSERT_EQ(qf_autofocus_init(&g, &t, nullptr), 0);
    mpi_isp_stats_cfg_s cfg{};
    ASSERT_EQ(HI_MPI_ISP_GetStatisticsConfig(0, &cfg), 0);
    for (int i = 0; i < AFW_STATS_CFG_WORDS; ++i) EXPECT_EQ(cfg.au32Af[i], 0x5000u + i);
    EXPECT_EQ(g_autofocus.InitInfo.focus_max, 3200);

    // A platform that refuses the configuration fails the init, but autofocus keeps its lens.
    sim::fault_set("HI_MPI_ISP_GetStatisticsConfig", 0xA01C8006, 1);
    g_autofocus.stAutoFocusFunc = {};
    EXPECT_EQ(qf_autofocus_init(&g, &t, nullptr), -1);
    EXPECT_NE(g_autofocus.stAutoFocusFunc.pfn_fz_run, nullptr);
    sim::fault_set("HI_MPI_ISP_SetStatisticsConfig", 0xA01C8006, 1);
    EXPECT_EQ(qf_autofocus_init(&g, &t, nullptr), -1);
}

// The gate on a steady, then unsteady, then steady scene.
TEST_F(Autofocus, StabilityGateHoldsUnsteadyBrightnessAndRestartsWhenSettled)
{
    auto z = zones_of({100, 100, 100, 100, 1000, 0});
    __GetDefinition(z.data());
    __GetDefinition(z.data());
    lens.task = 2;
    g_autofocus.afruninfo.task_id = 2;
    auto gate = [&](int32_t bright_error) {
        g_autofocus.afruninfo.bright_error = static_cast<uint32_t>(bright_error);
        return AutoFocusCheckStableStatus();
    };
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(gate(0)) << "five steady evaluations first";
    EXPECT_FALSE(gate(0)) << "just settled: the search restarts";
    EXPECT_EQ(lens.task, 0u);
    lens.task = 2;
    EXPECT_TRUE(gate(0));
    EXPECT_TRUE(gate(6)) << "a change of 6 is steady";
    EXPECT_FALSE(gate(13)) << "a change of 7 is not";
    EXPECT_FALSE(gate(13));
    EXPECT_FALSE(gate(13)) << "steady again: counting starts";
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate(13));
    EXPECT_FALSE(gate(13));
    EXPECT_EQ(lens.task, 0u) << "five steady evaluations later the search starts again";

    // Monitoring is not restarted by a settling scene.
    g_autofocus.afruninfo.task_id = 12;
    lens.task = 12;
    EXPECT_FALSE(gate(40));
    for (int i = 0; i < 2; ++i) gate(40);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate(40));
    EXPECT_TRUE(gate(40));
    EXPECT_EQ(lens.task, 12u);

    // Many zones changing brightness hold the search; manual mode is never held.
    auto bright = zones_of({100, 100, 100, 100, 3000, 0});
    __GetDefinition(bright.data());
    EXPECT_FALSE(gate(40));
    g_autofocus.af_mode = AF_MODE_MANUAL;
    __GetDefinition(z.data());
    EXPECT_TRUE(gate(40));
}

af_run_info_s run_info(const mpi_isp_af_zone_s *zones, uint32_t id)
{
    af_run_info_s r{};
    r.af_statistics = const_cast<mpi_isp_af_zone_s *>(zones);
    r.task_id = id;
    r.focus_min = 800;
    r.focus_max = 2000;
    return r;
}

TEST_F(Autofocus, RunEvaluatesEveryFrameDelayPlusOneFramesAndPublishes)
{
    auto z = zones_of({100, 100, 100, 100, 1000, 0});
    autofocus_result_s out{};
    AF_Speed(5);
    g_autofocus.delay_count_init = 2;
    int published = 0;
    for (int f = 0; f < 9; ++f) {
        af_run_info_s r = run_info(z.data(), 255);
        out.af_speed_index = 0;
        qf_autofocus_run(&r, &out);
        published += out.af_speed_index == 5;
    }
    EXPECT_EQ(published, 3);
    EXPECT_EQ(out.af_sensitivity_index, 4u);
    EXPECT_EQ(g_autofocus.frame_count, 9u);
}

struct CommandCase {
    const char *name;
    std::vector<uint8_t> cmd;
    uint32_t mode_before, id_before;
    uint32_t mode, id, manual_flag, manual_step, trigger;
};

class Commands : public Autofocus, public testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, ChangeModeIdAndManualMove)
{
    const CommandCase &c = GetParam();
    g_autofocus.af_mode = c.mode_before;
    g_autofocus.afruninfo.task_id = c.id_before;
    task_set(c.id_before);
    EXPECT_EQ(qf_autofocus_visca_ctrl(c.cmd.data(), static_cast<uint32_t>(c.cmd.size()), nullptr), 0);
    EXPECT_EQ(g_autofocus.af_mode, c.mode);
    EXPECT_EQ(lens.task, c.id);
    EXPECT_EQ(g_autofocus.manule_flag, c.manual_flag);
    EXPECT_EQ(g_autofocus.manule_focus_step, c.manual_step);
    EXPECT_EQ(g_autofocus.zoom_trigger_flag, c.trigger);
}

INSTANTIATE_TEST_SUITE_P(
    Visca, Commands,
    testing::Values(
        CommandCase{"FarAtFullSpeed", {0x81, 1, 4, 0x08, 0x27, 0xFF}, 2, 12, 2, 14, 2, 32, 0},
        CommandCase{"NearSlow", {0x81, 1, 4, 0x08, 0x30, 0xFF}, 2, 12, 2, 14, 1, 4, 0},
        CommandCase{"FarStandard", {0x81, 1, 4, 0x08, 0x02, 0xFF}, 2, 12, 2, 14, 2, 32, 0},
        CommandCase{"Stop", {0x81, 1, 4, 0x08, 0x00, 0xFF}, 2, 14, 2, 14, 0, 32, 0},
        CommandCase{"OtherFocusValueSetsOnlyTheStep", {0x81, 1, 4, 0x08, 0x45, 0xFF}, 2, 12, 2, 12, 0, 24, 0},
        CommandCase{"OnePush", {0x81, 1, 4, 0x18, 0x01, 0xFF}, 3, 14, 3, 0, 0, 4, 0},
        CommandCase{"Auto", {0x81, 1, 4, 0x38, 0x02, 0xFF}, 3, 14, 2, 0, 0, 4, 0},
        CommandCase{"Manual", {0x81, 1, 4, 0x38, 0x03, 0xFF}, 2, 12, 3, 14, 0, 4, 0},
        CommandCase{"Toggle", {0x81, 1, 4, 0x38, 0x10, 0xFF}, 2, 12, 3, 12, 0, 4, 0},
        CommandCase{"ZoomTrigger", {0x81, 1, 4, 0x57, 0x02, 0xFF}, 3, 12, 2, 12, 0, 4, 2},
        CommandCase{"NormalAf", {0x81, 1, 4, 0x57, 0x00, 0xFF}, 3, 12, 2, 0, 0, 4, 0},
        CommandCase{"IrCutRestartsInAuto", {0x81, 1, 4, 0x01, 0x03, 0xFF}, 2, 12, 2, 0, 0, 4, 0},
        CommandCase{"IrCutLeavesAZoomMove", {0x81, 1, 4, 0x01, 0x02, 0xFF}, 2, 32, 2, 32, 0, 4, 0},
        CommandCase{"IrCutLeavesManual", {0x81, 1, 4, 0x01, 0x02, 0xFF}, 3, 14, 3, 14, 0, 4, 0},
        // A lens move runs: the command takes its effect at the move's end, the move goes on.
        CommandCase{"AutoLeavesAZoomMove", {0x81, 1, 4, 0x38, 0x02, 0xFF}, 3, 32, 2, 32, 0, 4, 0},
        CommandCase{"ManualLeavesAZoomMove", {0x81, 1, 4, 0x38, 0x03, 0xFF}, 2, 32, 3, 32, 0, 4, 0},
        CommandCase{"NormalAfLeavesADirectMove", {0x81, 1, 4, 0x57, 0x00, 0xFF}, 2, 34, 2, 34, 0, 4, 0},
        CommandCase{"OnePushLeavesAZoomMove", {0x81, 1, 4, 0x18, 0x01, 0xFF}, 3, 33, 3, 33, 0, 4, 0},
        CommandCase{"FarLeavesAZoomMove", {0x81, 1, 4, 0x08, 0x27, 0xFF}, 3, 32, 3, 32, 2, 32, 0},
        CommandCase{"IntervalIsAccepted", {0x81, 1, 4, 0x27, 0x01, 0xFF}, 2, 12, 2, 12, 0, 4, 0},
        CommandCase{"TooShort", {0x81, 1, 4, 0x38}, 2, 12, 2, 12, 0, 4, 0}),
    [](const testing::TestParamInfo<CommandCase> &i) { return std::string(i.param.name); });

TEST_F(Autofocus, ModeWordsAreWrittenOnlyByTheirCommands)
{
    const uint8_t toggle[] = {0x81, 1, 4, 0x38, 0x10, 0xFF};
    EXPECT_EQ(g_autofocus.autofocus_result.af_mode, 0u) << "0 until the first focus-mode command";
    lens.task = 12;
    qf_autofocus_visca_ctrl(toggle, sizeof toggle, nullptr);
    EXPECT_EQ(g_autofocus.autofocus_result.af_mode, 3u);
    qf_autofocus_visca_ctrl(toggle, sizeof toggle, nullptr);
    EXPECT_EQ(g_autofocus.autofocus_result.af_mode, 2u);
    EXPECT_EQ(lens.task, 12u) << "toggling twice returns without a search";
    const uint8_t trigger[] = {0x81, 1, 4, 0x57, 0x02, 0xFF};
    qf_autofocus_visca_ctrl(trigger, sizeof trigger, nullptr);
    EXPECT_EQ(g_autofocus.autofocus_result.zoom_trigger_flag, 2u);
}

TEST_F(Autofocus, SpeedAndSensitivityAreHeldToOneToSeven)
{
    struct Row {
        uint8_t value;
        uint32_t stored;
    } rows[] = {{0, 1}, {1, 1}, {4, 4}, {7, 7}, {9, 7}, {0xFF, 7}};
    for (const Row &r : rows) {
        const uint8_t speed[] = {0x81, 1, 4, 0x40, 0x61, r.value, 0xFF};
        const uint8_t sens[] = {0x81, 1, 4, 0x40, 0x62, r.value, 0xFF};
        qf_autofocus_visca_ctrl(speed, sizeof speed, nullptr);
        qf_autofocus_visca_ctrl(sens, sizeof sens, nullptr);
        EXPECT_EQ(AF_Speed_Index.load(), r.stored) << int(r.value);
        EXPECT_EQ(AF_Sensitivity_Index.load(), r.stored) << int(r.value);
    }
}

// The focus scan through its private command, on the bench lens.
TEST_F(Autofocus, FocusScanWritesOneRecordPerStepFromTheRangeBottom)
{
    const auto &root = qft::unit_root();
    ::mkdir(root.path("/home").c_str(), 0755);
    root.remove(AF_SCAN_FILE);
    g_autofocus.afruninfo.focus_min = 1000;
    g_autofocus.afruninfo.focus_max = 1040;
    lens.zoom = 0x1234;
    const uint8_t scan[] = {0xFE, 50, 8};
    qf_autofocus_private_ctrl(scan, sizeof scan);
    EXPECT_EQ(lens.focus, 1000);
    EXPECT_EQ(lens.task, 23u);
    int n = 0;
    while (lens.task == 23 && n < 100) {
        evaluate(bell(1020), 1000, 1040);
        ++n;
    }
    EXPECT_EQ(lens.task, 255u);
    EXPECT_EQ(lens.focus, 1040);
    auto file = root.read(AF_SCAN_FILE);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 2u + 10 * 24);
    EXPECT_EQ(static_cast<uint8_t>((*file)[0]), 0x12);
    EXPECT_EQ(static_cast<uint8_t>((*file)[1]), 0x34);
    auto be32 = [&](size_t off) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>((*file)[off + i]);
        return v;
    };
    for (int k = 0; k < 10; ++k) {
        const sharpness_s s = bell(1020)(1000 + 4 * k);
        EXPECT_EQ(be32(2 + 24 * k), s.sum_v1) << k;
        EXPECT_EQ(be32(2 + 24 * k + 4), s.sum_v2) << k;
        EXPECT_EQ(be32(2 + 24 * k + 12), s.sum_h2) << k;
    }
    struct stat st{};
    ASSERT_EQ(::stat(root.path(AF_SCAN_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A shorter scan leaves no records of the longer one behind; a scan that another command
    // ends keeps what it had.
    g_autofocus.afruninfo.focus_max = 1008;
    qf_autofocus_private_ctrl(scan, sizeof scan);
    evaluate(bell(1020), 1000, 1008);
    lens.task = 0;  // a one-push takes over
    af_run_info_s r = run_info(nullptr, 0);
    qf_autofocus_run(&r, nullptr);
    file = root.read(AF_SCAN_FILE);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 2u + 24);
    root.remove(AF_SCAN_FILE);
}

TEST_F(Autofocus, FocusScanOfALensThatWillNotMoveEnds)
{
    const auto &root = qft::unit_root();
    ::mkdir(root.path("/home").c_str(), 0755);
    lens.stuck = true;
    g_autofocus.afruninfo.focus_min = 1000;
    g_autofocus.afruninfo.focus_max = 1400;
    const uint8_t scan[] = {0xFE, 50, 8};
    qf_autofocus_private_ctrl(scan, sizeof scan);
    int n = 0;
    while (lens.task == 23 && n < 1000) {
        evaluate(bell(1020), 1000, 1400);
        ++n;
    }
    EXPECT_EQ(lens.task, 255u);
    EXPECT_LT(n, 200);
    auto file = root.read(AF_SCAN_FILE);
    ASSERT_TRUE(file);
    EXPECT_LE(file->size(), 2u + 24 * 200);
    root.remove(AF_SCAN_FILE);
}

TEST_F(Autofocus, FocusScanWithoutItsFolderRunsWithoutAFile)
{
    const auto &root = qft::unit_root();
    root.remove(AF_SCAN_FILE);
    ::rmdir(root.path("/home").c_str());
    testing::internal::CaptureStdout();
    g_autofocus.afruninfo.focus_min = 1000;
    g_autofocus.afruninfo.focus_max = 1020;
    const uint8_t scan[] = {0xFE, 50, 8};
    qf_autofocus_private_ctrl(scan, sizeof scan);
    while (lens.task == 23) evaluate(bell(1020), 1000, 1020);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("creat file wrong!"), std::string::npos);
    EXPECT_FALSE(root.exists(AF_SCAN_FILE));
    EXPECT_EQ(lens.focus, 1020) << "the scan itself still runs";
}

TEST_F(Autofocus, PrivateCommandsPrintAndArmTheReadFlag)
{
    g_autofocus.afruninfo.focus_min = 700;
    g_autofocus.afruninfo.focus_max = 1900;
    testing::internal::CaptureStdout();
    const uint8_t range[] = {0xFE, 50, 0}, box[] = {0xFE, 50, 9}, read[] = {0xFE, 50, 10}, other[] = {0xFE, 50, 77};
    qf_autofocus_private_ctrl(range, sizeof range);
    qf_autofocus_private_ctrl(box, sizeof box);
    qf_autofocus_private_ctrl(other, sizeof other);
    qf_autofocus_private_ctrl(read, sizeof read);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("focusmin:700 focusmax:1900\n"), std::string::npos);
    EXPECT_NE(out.find("[700 1900 1900 700]\n"), std::string::npos);
    EXPECT_EQ(g_autofocus.read_flag, 1u);
    auto z = zones_of({});
    __GetDefinition(z.data());
    EXPECT_EQ(g_autofocus.read_flag, 0u) << "the next measurement is logged once";
    EXPECT_EQ(qf_autofocus_private_ctrl(range, 2), 0);
}

}  // namespace
