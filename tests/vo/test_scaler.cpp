// SCALER, the digital zoom, on the simulated video-processing group: the centre point and the
// base window from the calibration file, the margins of each ratio, the step table, positions on
// both VISCA scales, the commands' moves and jumps, and the crop the group receives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "block_entries.h"
#include "mpi/mpi_vpss.h"
#include "qf_test.h"
#include "sim.h"
#include "vo/scaler.h"
#include "vpss_crop.h"

namespace {

using vot::Crop;
using vot::crop;

// The centre-cross calibration file: four slots by frame rate (25, 30, 50, 60).
struct CentreFile {
    uint32_t x_offset[4], y_offset[4], x_side[4], y_side[4], mirror_flip[4];
};

class Scaler : public ::testing::Test {
protected:
    vi_result_s vi{0, 0, 1920, 1080, 25};
    vout_result_s vout{};
    sns_result_s sns{};
    image_result_s image{};
    scaler_result_s area{};
    scaler_info_s info{&vi, &vout, &sns, &image};

    static void SetUpTestSuite()
    {
        qft::unit_root();
        vot::make_full_hd_group();
    }

    void SetUp() override
    {
        qft::unit_root().remove("/qf/fac/privacymask.txt");
        sns.sensor_type = 0;
        sns.format_count = 4;
        const uint32_t formats[] = {8, 6, 19, 20};
        std::memcpy(sns.format_list, formats, sizeof formats);
        std::lock_guard lk(scaler_lock());
        Scalerpt = {};
        scaler_result = {};
        SclaerVorRatio = 1024;
    }

    // Init as the VO block does it, then the start-up restore's base window.
    void start(uint32_t max_ratio = 12, uint32_t base_zoom = 100)
    {
        scaler_attr_s a{max_ratio, 0, base_zoom};
        ASSERT_EQ(qf_vo_scaler_attr_set(&a), 0);
        ASSERT_EQ(qf_vo_scaler_init(&info, nullptr, &area), 0);
        ASSERT_EQ(SetScalerBaseValueForVpss(), 0);
    }

    int cmd(const char *hex)
    {
        qft::Bytes b = qft::hex_bytes(hex);
        return qf_vo_scaler_visca_ctrl(b.data(), static_cast<uint32_t>(b.size()), &area);
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) qf_vo_scaler_run(&info, &area);
    }

    // Ticks until the crop stands still for a few ticks; the number of ticks that moved it.
    int run_to_rest()
    {
        int moved = 0, still = 0;
        Crop last = crop();
        for (int i = 0; i < 2000 && still < 5; ++i) {
            tick();
            Crop c = crop();
            if (c == last) {
                ++still;
            } else {
                moved = i + 1;
                still = 0;
            }
            last = c;
        }
        return moved;
    }

    void centre_file(int slot, uint32_t x_side, uint32_t x_off, uint32_t y_side, uint32_t y_off)
    {
        CentreFile f{};
        f.x_side[slot] = x_side;
        f.x_offset[slot] = x_off;
        f.y_side[slot] = y_side;
        f.y_offset[slot] = y_off;
        qft::unit_root().write("/qf/fac/privacymask.txt", std::string(reinterpret_cast<const char *>(&f), sizeof f));
    }
};

// ---- centre point and base window -----------------------------------------------------------
struct WindowCase {
    const char *name;
    uint32_t fps, sensor;
    int slot;  // -1: no file
    uint32_t x_side, x_off, y_side, y_off;
    uint32_t orientation, orientation_2;
    Crop base, at_x12;
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class ScalerWindow : public Scaler, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ScalerWindow, BaseWindowFollowsTheCalibratedCentre)
{
    const WindowCase &c = GetParam();
    vi.frame_rate = c.fps;
    sns.sensor_type = c.sensor;
    uint32_t iw[8] = {0, 0, 0, 0, 0, 0, c.orientation, c.orientation_2};
    std::memcpy(&image, iw, sizeof image);
    if (c.slot >= 0) centre_file(c.slot, c.x_side, c.x_off, c.y_side, c.y_off);
    start();
    EXPECT_EQ(crop(), c.base) << "the start-up restore crops the group to the base window";
    cmd("81 01 04 36 01 FF");  // separate mode: the x1/maximum toggle
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), c.base) << "first press goes to the base";
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), c.at_x12);
    tick();
    EXPECT_EQ(area.separate_position, 0xEBu);
    EXPECT_EQ(area.combined_position, 15040u);
    EXPECT_EQ(area.ratio, 12u);
}

// Side 1 moves the window's centre right (x) or up (y); the 1080p sensors' capture window has
// already moved by 12 and 8 pixels. A window rounded up to a multiple of 4 past the picture's edge
// is rounded down instead (the calibrated origin stays).
INSTANTIATE_TEST_SUITE_P(
    Calibrations, ScalerWindow,
    ::testing::Values(
        WindowCase{"no file", 25, 0, -1, 0, 0, 0, 0, 0, 0, {0, 0, 1920, 1080}, {882, 496, 156, 88}},
        WindowCase{"x side 1 x 10, y side 0 y 6", 25, 0, 0, 1, 10, 0, 6, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"IMX385 loses its 12/8 pixels", 25, 1, 0, 1, 22, 0, 14, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"IMX385 small offsets floor at 0", 25, 1, 0, 1, 10, 0, 6, 0, 0, {0, 0, 1920, 1080}, {882, 496, 156, 88}},
        WindowCase{"IMX290 loses its 12/8 pixels", 25, 2, 0, 1, 22, 0, 14, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"IMX327 loses its 12/8 pixels", 25, 5, 0, 1, 22, 0, 14, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"a type without a driver keeps them", 25, 3, 0, 1, 10, 0, 6, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"x side 0 y side 1", 25, 0, 0, 0, 10, 1, 6, 0, 0, {2, 0, 1900, 1068}, {874, 490, 156, 88}},
        WindowCase{"30 fps reads its slot", 30, 0, 1, 1, 10, 0, 6, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"60 fps reads its own slot", 60, 0, 3, 1, 10, 0, 6, 0, 0, {22, 12, 1896, 1068}, {892, 502, 156, 88}},
        WindowCase{"another slot than the rate's", 25, 0, 1, 1, 10, 0, 6, 0, 0, {0, 0, 1920, 1080}, {882, 496, 156, 88}},
        WindowCase{"offset 129 is not a calibration", 25, 0, 0, 1, 129, 0, 6, 0, 0, {0, 0, 1920, 1080}, {882, 496, 156, 88}},
        WindowCase{"mounting flag inverts the y side", 25, 0, 0, 1, 10, 0, 6, 1, 0, {22, 0, 1896, 1068}, {892, 490, 156, 88}},
        WindowCase{"second flag inverts the x side", 25, 0, 0, 1, 10, 0, 6, 0, 1, {2, 12, 1900, 1068}, {874, 502, 156, 88}}),
    [](const auto &i) {
        std::string n = i.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Scaler, MountingFlagPublishedAfterTheInitIsTakenByTheRestore)
{
    centre_file(0, 1, 10, 0, 6);
    scaler_attr_s a{12, 0, 100};
    qf_vo_scaler_attr_set(&a);
    ASSERT_EQ(qf_vo_scaler_init(&info, nullptr, &area), 0);
    uint32_t iw[8] = {0, 0, 0, 0, 0, 0, 1, 0};  // the VPSS thread's first tick comes later
    std::memcpy(&image, iw, sizeof image);
    ASSERT_EQ(SetScalerBaseValueForVpss(), 0);
    EXPECT_EQ(crop(), (Crop{22, 0, 1896, 1068}));
}

TEST_F(Scaler, CentreFileOfAnotherSizeIsNotUsed)
{
    qft::unit_root().write("/qf/fac/privacymask.txt", std::string(40, '\x0a'));
    start();
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
}

TEST_F(Scaler, NoPictureSizeSetsNoWindowAndDividesByNothing)
{
    vi = {};
    testing::internal::CaptureStdout();
    start();
    cmd("81 01 04 06 27 FF");
    tick(60);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("base window not set"), std::string::npos) << out;
}

// ---- margins, steps and positions -------------------------------------------------------------
struct RatioCase {
    uint32_t n;
    Crop at_rest;
    uint32_t combined, separate, ratio;
};

TEST_F(Scaler, ZoomInReachesEachRatiosMarginAndStops)
{
    // Margin of ratio n: (n - 1) x 1080 / 2n rounded up to even; positions from the visible
    // fraction (1/1024) through the tables; the ratio is the table entry at or below.
    const RatioCase cases[] = {
        {2, {480, 270, 960, 540}, 8192, 128, 2},   {3, {640, 360, 640, 360}, 10880, 170, 3},
        {4, {722, 406, 476, 268}, 12317, 192, 4},  {5, {768, 432, 384, 216}, 13056, 204, 5},
        {6, {800, 450, 320, 180}, 13632, 213, 6},  {7, {822, 462, 280, 156}, 14000, 218, 6},
        {8, {840, 472, 244, 136}, 14336, 224, 8},  {9, {854, 480, 216, 120}, 14528, 227, 9},
        {10, {864, 486, 192, 108}, 14720, 230, 10}, {11, {872, 490, 180, 100}, 14833, 231, 10},
        {12, {882, 496, 156, 88}, 15040, 235, 12},
    };
    for (const RatioCase &c : cases) {
        SCOPED_TRACE(c.n);
        SetUp();
        start(c.n);
        cmd("81 01 04 06 02 FF");
        cmd("81 01 04 06 24 FF");
        run_to_rest();
        EXPECT_EQ(crop(), c.at_rest);
        EXPECT_EQ(area.combined_position, c.combined);
        EXPECT_EQ(area.separate_position, c.separate);
        EXPECT_EQ(area.ratio, c.ratio);
    }
}

TEST_F(Scaler, SpeedSetsTheLinesPerTick)
{
    const uint32_t lines[8] = {2, 4, 6, 8, 10, 10, 10, 10};
    for (uint32_t p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        SetUp();
        start();
        char tele[32];
        std::snprintf(tele, sizeof tele, "81 01 04 06 2%X FF", p);
        cmd(tele);
        tick();
        EXPECT_EQ(crop().y, static_cast<int32_t>(lines[p]));
        tick();
        EXPECT_EQ(crop().y, static_cast<int32_t>(2 * lines[p]));
        cmd("81 01 04 06 00 FF");
        Crop held = crop();
        tick(3);
        EXPECT_EQ(crop(), held) << "stop leaves the window where it is";
    }
}

TEST_F(Scaler, TeleAtSpeed7CrossesTheWholeRangeIn50Ticks)
{
    start();
    cmd("81 01 04 06 27 FF");
    EXPECT_EQ(run_to_rest(), 50);
    EXPECT_EQ(crop(), (Crop{882, 496, 156, 88}));
    cmd("81 01 04 06 37 FF");
    EXPECT_EQ(run_to_rest(), 50);
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    EXPECT_EQ(area.combined_position, 0u);
    EXPECT_EQ(area.ratio, 1u);
}

TEST_F(Scaler, MarginOf100)
{
    start();
    cmd("81 01 04 06 24 FF");
    tick(10);
    cmd("81 01 04 06 00 FF");
    tick();
    EXPECT_EQ(crop(), (Crop{178, 100, 1564, 880}));
    EXPECT_EQ(area.separate_position, 47u);
    EXPECT_EQ(area.combined_position, 3040u);
    EXPECT_EQ(area.ratio, 1u);
}

struct DirectCase {
    const char *cmd;
    Crop at_rest;
    uint32_t separate, combined;
};

TEST_F(Scaler, SeparateDirectPositionsBothWays)
{
    // Each table position maps linearly onto the margins and reports back exactly.
    const DirectCase cases[] = {
        {"81 01 04 46 00 00 08 00 FF", {480, 270, 960, 540}, 128, 8192},
        {"81 01 04 46 00 00 0A 0A FF", {636, 358, 648, 364}, 170, 10817},
        {"81 01 04 46 00 00 0D 05 FF", {800, 450, 320, 180}, 213, 13632},
        {"81 01 04 46 00 00 0E 0B FF", {882, 496, 156, 88}, 235, 15040},
        {"81 01 04 46 00 00 0F 0F FF", {882, 496, 156, 88}, 235, 15040},  // past x12 counts as x12
        {"81 01 04 46 00 00 02 0F FF", {178, 100, 1564, 880}, 47, 3040},
        {"81 01 04 46 00 00 00 00 FF", {0, 0, 1920, 1080}, 0, 0},
    };
    start();
    cmd("81 01 04 36 01 FF");
    for (const DirectCase &c : cases) {
        SCOPED_TRACE(c.cmd);
        cmd(c.cmd);
        run_to_rest();
        EXPECT_EQ(crop(), c.at_rest);
        EXPECT_EQ(area.separate_position, c.separate);
        EXPECT_EQ(area.combined_position, c.combined);
    }
}

TEST_F(Scaler, CombinedDirectTakesTheDigitalPartOfTheTarget)
{
    const DirectCase cases[] = {
        {"81 01 04 47 05 00 00 00 FF", {242, 136, 1436, 808}, 64, 4096},
        {"81 01 04 47 07 0F 0F 0F FF", {882, 496, 156, 88}, 235, 15040},  // beyond 0x7AC0
        {"81 01 04 47 06 00 00 00 FF", {480, 270, 960, 540}, 128, 8192},
        {"81 01 04 47 03 00 00 00 FF", {0, 0, 1920, 1080}, 0, 0},  // below the optical end
    };
    start();
    for (const DirectCase &c : cases) {
        SCOPED_TRACE(c.cmd);
        cmd(c.cmd);
        run_to_rest();
        EXPECT_EQ(crop(), c.at_rest);
        EXPECT_EQ(area.combined_position, c.combined) << "the zoom-direct completion compares this";
    }
    cmd("81 01 04 46 00 00 08 00 FF");
    run_to_rest();
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080})) << "a separate direct does nothing in the combined mode";
}

// What the engine's combined-mode hand-over relies on: from the optical tele end it starts the
// digital tele at the stored zoom speed, and going wide it waits for the digital part to come
// back to exactly 0 before it stops the digital zoom and starts the optical wide.
TEST_F(Scaler, CombinedHandOverRunsFromAndBackToTheOpticalEnd)
{
    start();
    cmd("81 01 04 06 02 FF");
    tick();
    ASSERT_EQ(area.combined_position, 0u) << "the digital part stands at its start";
    cmd("81 01 04 06 24 FF");  // digital tele at zoom speed 4
    uint32_t last = 0;
    for (int i = 0; i < 30; ++i) {
        tick();
        EXPECT_GT(area.combined_position, last) << "tick " << i;
        last = area.combined_position;
    }
    EXPECT_EQ(area.ratio, 2u) << "margin 300 lies between x2 and x3";
    cmd("81 01 04 06 34 FF");  // back wide
    int ticks = 0;
    while (area.combined_position != 0 && ticks < 100) {
        tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 30) << "the same 10 lines a tick back down";
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    cmd("81 01 04 06 00 FF");
    tick(3);
    EXPECT_EQ(area.combined_position, 0u);
    EXPECT_EQ(area.ratio, 1u);
}

// ---- commands ---------------------------------------------------------------------------------
TEST_F(Scaler, OffInCombinedModeReportsNoDigitalPart)
{
    start();
    cmd("81 01 04 06 27 FF");
    tick(20);
    ASSERT_GT(area.combined_position, 0u);
    cmd("81 01 04 06 03 FF");
    EXPECT_EQ(area.dzoom_enable, 3u);
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080})) << "switching off jumps to the base";
    for (int i = 0; i < 3; ++i) {
        area.combined_position = area.separate_position = 99;
        tick();
        EXPECT_EQ(area.combined_position, 0u);
        EXPECT_EQ(area.separate_position, 0u);
    }
    cmd("81 01 04 36 01 FF");  // separate mode: the positions are computed again
    tick();
    EXPECT_EQ(area.dzoom_mode, 1u);
    EXPECT_EQ(area.ratio, 1u);
}

TEST_F(Scaler, ModeChangeJumpsToTheBase)
{
    start();
    cmd("81 01 04 06 27 FF");
    tick(10);
    ASSERT_NE(crop(), (Crop{0, 0, 1920, 1080}));
    cmd("81 01 04 36 00 FF");  // the same mode: nothing
    EXPECT_NE(crop(), (Crop{0, 0, 1920, 1080}));
    cmd("81 01 04 36 01 FF");
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    EXPECT_EQ(area.dzoom_mode, 1u);
}

TEST_F(Scaler, ToggleWorksOnlyInSeparateMode)
{
    start();
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080})) << "combined mode ignores the toggle";
    cmd("81 01 04 36 01 FF");
    cmd("81 01 04 06 10 FF");
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), (Crop{882, 496, 156, 88}));
    cmd("81 01 04 06 10 FF");
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
}

TEST_F(Scaler, LowerMaximumZoomsOutToItAndReportsTheRatioThere)
{
    start();
    cmd("81 01 04 06 27 FF");
    run_to_rest();
    cmd("81 01 04 40 1B 02 FF");
    EXPECT_EQ(area.max_zoom, 2u);
    run_to_rest();
    EXPECT_EQ(crop(), (Crop{480, 270, 960, 540}));
    EXPECT_EQ(area.combined_position, 8192u) << "a window resting at x2 reports x2";
    EXPECT_EQ(area.ratio, 2u);
    cmd("81 01 04 06 27 FF");
    run_to_rest();
    EXPECT_EQ(crop(), (Crop{480, 270, 960, 540})) << "tele stops at the new maximum";
}

TEST_F(Scaler, MaximumOutsideTwoToTwelveChangesNothing)
{
    start();
    for (const char *c : {"81 01 04 40 1B 00 FF", "81 01 04 40 1B 01 FF", "81 01 04 40 1B 0D FF"}) {
        SCOPED_TRACE(c);
        cmd(c);
        cmd("81 01 04 06 27 FF");
        run_to_rest();
        EXPECT_EQ(crop(), (Crop{882, 496, 156, 88}));
        EXPECT_EQ(area.max_zoom, 0u);
        cmd("81 01 04 06 37 FF");
        run_to_rest();
    }
}

TEST_F(Scaler, RegisterMaximumByDivisor)
{
    struct {
        const char *cmd;
        Crop at_max;
        uint32_t max_zoom;
    } cases[] = {
        {"81 01 04 24 52 08 00 FF", {480, 270, 960, 540}, 2},    // 256 / 128: x2
        {"81 01 04 24 52 0A 0B FF", {640, 360, 640, 360}, 3},    // 256 / 85: x3
        {"81 01 04 24 52 0E 0B FF", {882, 496, 156, 88}, 12},    // 256 / 21: x12
        {"81 01 04 24 52 08 00 FF", {480, 270, 960, 540}, 2},
        {"81 01 04 24 52 0F 0F FF", {882, 496, 156, 88}, 12},    // 256 / 1 is held at x12
        // 256 / 256 would be x1, the digital zoom off: no maximum, the last one stays.
        {"81 01 04 24 52 00 00 FF", {882, 496, 156, 88}, 12},
        {"81 01 04 24 52 07 0F FF", {882, 496, 156, 88}, 12},
    };
    start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(cmd(c.cmd), 0);
        cmd("81 01 04 06 27 FF");
        run_to_rest();
        EXPECT_EQ(crop(), c.at_max);
        EXPECT_EQ(area.max_zoom, c.max_zoom) << "the extension's inquiry reports the register's maximum";
    }
}

TEST_F(Scaler, VideoFormatOutsideTheSensorListIsRefused)
{
    start();
    cmd("81 01 04 06 27 FF");
    tick(10);
    scaler_result_s before = area;
    Crop c = crop();
    EXPECT_EQ(cmd("81 01 04 24 72 02 01 FF"), -1);
    EXPECT_EQ(std::memcmp(&area, &before, sizeof area), 0);
    tick();
    EXPECT_NE(crop(), c) << "the move goes on";
}

TEST_F(Scaler, VideoFormatResetsTheWindowToTheNewBase)
{
    centre_file(2, 1, 10, 0, 6);  // the 50 fps slot
    start();
    cmd("81 01 04 36 01 FF");
    cmd("81 01 04 46 00 00 08 00 FF");
    run_to_rest();
    ASSERT_EQ(area.separate_position, 128u);
    vi.frame_rate = 50;  // the video input has taken the new format first
    EXPECT_EQ(cmd("81 01 04 24 72 01 04 FF"), 0);
    EXPECT_EQ(crop(), (Crop{22, 12, 1896, 1068})) << "crop and state agree at once";
    tick();
    EXPECT_EQ(area.separate_position, 0u);
    EXPECT_EQ(area.ratio, 1u);
    cmd("81 01 04 06 27 FF");
    run_to_rest();
    EXPECT_EQ(crop(), (Crop{892, 502, 156, 88}));
}

TEST_F(Scaler, BaseZoomStartsTheWindowIn)
{
    start(12, 150);  // m = 50 x 1080 / 300 = 180
    EXPECT_EQ(crop(), (Crop{320, 180, 1280, 720}));
    tick();
    EXPECT_EQ(area.combined_position, 0u) << "the base zoom is x1 of the scales";
    cmd("81 01 04 06 37 FF");
    run_to_rest();
    EXPECT_EQ(crop(), (Crop{320, 180, 1280, 720})) << "wide stops at the base";
}

TEST_F(Scaler, PrivateCommandsMoveAndPrint)
{
    start();
    uint8_t frame[128] = {0xFE, 0x40, 0x00, 0x02, 0x04};
    EXPECT_EQ(qf_vo_scaler_private_ctrl(frame, sizeof frame), 0);
    tick(5);
    EXPECT_EQ(crop().y, 50);
    frame[3] = 0x01;
    testing::internal::CaptureStdout();
    qf_vo_scaler_private_ctrl(frame, sizeof frame);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "SrcNum :50, BaseNum:0, ScalerMaxNum:496, DzoomSonyPos:496 \nStep :10, ScalerState:2, scaler_enable:2 \n");
    frame[3] = 0x03;
    frame[4] = 0x00;
    qf_vo_scaler_private_ctrl(frame, sizeof frame);
    tick();
    EXPECT_EQ(crop().y, 48);
}

TEST_F(Scaler, FailedCropIsPrintedAndTheMoveGoesOn)
{
    start();
    sim::fault_set("HI_MPI_VPSS_SetGrpCrop", 0xA0078003, 1);
    cmd("81 01 04 06 27 FF");
    testing::internal::CaptureStdout();
    tick();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_VPSS_SetGrpCrop failed with 0xa0078003!"), std::string::npos) << out;
    tick();
    EXPECT_EQ(crop().y, 20);
}

TEST_F(Scaler, CommandsAndTicksFromTwoThreadsKeepTheCropValid)
{
    start();
    cmd("81 01 04 36 01 FF");
    std::atomic<bool> stop{false};
    const size_t before = sim::journal_entries("HI_MPI_VPSS_SetGrpCrop").size();
    std::thread ticker([&] {
        while (!stop) tick();
    });
    const char *cmds[] = {"81 01 04 06 27 FF", "81 01 04 06 10 FF", "81 01 04 46 00 00 0A 0A FF",
                          "81 01 04 06 33 FF", "81 01 04 40 1B 05 FF", "81 01 04 40 1B 0C FF"};
    for (int i = 0; i < 600; ++i) cmd(cmds[i % 6]);
    stop = true;
    ticker.join();
    auto crops = sim::journal_entries("HI_MPI_VPSS_SetGrpCrop");
    ASSERT_GT(crops.size(), before);
    for (size_t i = before; i < crops.size(); ++i) EXPECT_EQ(crops[i].result, 0) << crops[i].args;
}

}  // namespace
