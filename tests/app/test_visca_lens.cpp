// The lens and digital-zoom command families through the real engine: for each, the good packet,
// wrong lengths and values, failing guards, the menu keys, the speed rewrite and the combined
// mode's split between the optical and the digital zoom, with the exact replies, the mirror words
// and the packets each top block receives.
#include <gtest/gtest.h>

#include "visca_cmd_harness.h"

extern uint8_t g_ucZoomLastCmdFlag;
extern uint8_t g_ucZoomCombineDirFlag;
extern uint8_t g_ucZoomDirectFlag, g_ucZoomDirectFlag13;
extern uint8_t g_ucZoomMovingPart;

namespace {

using namespace vct;

enum : unsigned {
    W_POWER = 9, W_ZOOM_SPEED = 20, W_ZOOM_TARGET = 23, W_FOCUS_MODE = 24, W_AF_MODE_SEL = 25, W_AF_INTERVAL_A = 27,
    W_AF_INTERVAL_B = 28, W_AF_SENSITIVITY = 29, W_FOCUS_TARGET = 32, W_NEAR_LIMIT = 33, W_DZOOM_MODE = 34,
    W_DZOOM_ONOFF = 35, W_DZOOM_SPEED = 36, W_DZOOM_POS = 37,
};
const std::vector<const char *> ACK_ONLY = {ACK};
const std::vector<const char *> NONE = {};

Prep af(size_t w, uint32_t v)
{
    return [=] { set_area_word(&snap().af, w, v); };
}
Prep af_mode(uint32_t m) { return af(0, m); }
Prep zoom_speed(uint32_t s) { return af(14, s); }
Prep power_off() { return word(W_POWER, 3); }
Prep menu_shown()
{
    return [] { snap().menu.menu_state = 1; };
}
Prep separate()
{
    return [] { snap().scaler.dzoom_mode = 1; };
}
Prep dzoom_mode(uint32_t m)
{
    return [=] { snap().scaler.dzoom_mode = m; };
}
Prep digital(uint32_t combined, uint32_t enable = 2)
{
    return [=] {
        snap().scaler.combined_position = combined;
        snap().scaler.dzoom_enable = enable;
    };
}
Prep dzoom_off()
{
    return [] { snap().scaler.dzoom_enable = 3; };
}
Prep icr(uint32_t s)
{
    return [=] { snap().icr.icr_state = s; };
}
Prep last_tele()
{
    return [] { g_ucZoomLastCmdFlag = 1; };
}
Prep combine_running()
{
    return [] { g_ucZoomCombineDirFlag = 2; };
}
Prep direct_waiting()
{
    return [] { g_ucZoomDirectFlag = 1; };
}

class LensCommand : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vct::reset();
        std::lock_guard lk(visca_engine_lock());
        g_ucZoomLastCmdFlag = g_ucZoomCombineDirFlag = g_ucZoomDirectFlag = g_ucZoomDirectFlag13 = g_ucZoomMovingPart = 0;
        snap().scaler.dzoom_enable = 2;
        snap().menu.menu_state = 2;
    }
};

TEST_P(LensCommand, RepliesRecordsAndRoutes) { vct::expect_row(GetParam()); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zoom, LensCommand, ::testing::Values(
    // The standard tele and wide take the stored speed; a variable speed from this user is kept.
    Case{"81 01 04 07 02 FF", OK, {"ISP 81 01 04 07 20 FF"}, {{W_ZOOM_SPEED, 0}}},
    Case{"81 01 04 07 02 FF", OK, {"ISP 81 01 04 07 25 FF"}, {{W_ZOOM_SPEED, 0}}, zoom_speed(5)},
    Case{"81 01 04 07 03 FF", OK, {"ISP 81 01 04 07 33 FF"}, {}, zoom_speed(3)},
    Case{"81 01 04 07 27 FF", OK, {"ISP"}, {{W_ZOOM_SPEED, 7}}, zoom_speed(5)},
    Case{"81 01 04 07 31 FF", OK, {"ISP"}, {{W_ZOOM_SPEED, 1}}},
    Case{"81 01 04 07 00 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 07 35 FF", OK, {"ISP"}, {{W_ZOOM_SPEED, 5}}, separate()},
    // Combined mode with the digital zoom in use: the digital zoom moves on, or stops.
    Case{"81 01 04 07 24 FF", OK, {"VO 81 01 04 06 24 FF"}, {}, digital(0x1000)},
    Case{"81 01 04 07 34 FF", OK, {"VO 81 01 04 06 34 FF"}, {}, digital(0x1000)},
    Case{"81 01 04 07 24 FF", OK, {}, {}, digital(0x1000, 3)},
    Case{"81 01 04 07 00 FF", OK, {"VO 81 01 04 06 00 FF"}, {}, digital(0x1000)},
    // Bad input and guards.
    Case{"81 01 04 07 04 FF", SYN, {}, {}},
    Case{"81 01 04 07 28 FF", SYN, {}, {}},
    Case{"81 01 04 07 40 FF", SYN, {}, {}},
    Case{"81 01 04 07 02 00 FF", SYN, {}, {}},
    Case{"81 01 04 07 02 FF", SYN, {}, {}, dzoom_mode(2)},
    Case{"81 01 04 07 02 FF", NE, {}, {}, power_off()},
    Case{"81 01 04 07 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 07 02 FF", NE, {}, {}, zoom_direct_running()},
    // The menu's keys: to the OSD unchanged, no reply, no guard; a bad value is still refused.
    Case{"81 01 04 07 02 FF", NONE, {"OSD"}, {}, menu_shown()},
    Case{"81 01 04 07 03 FF", NONE, {"OSD"}, {}, all({menu_shown(), power_off()})},
    Case{"81 01 04 07 04 FF", SYN, {}, {}, menu_shown()}));

INSTANTIATE_TEST_SUITE_P(Focus, LensCommand, ::testing::Values(
    Case{"81 01 04 08 02 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 08 37 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 08 00 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 08 38 FF", SYN, {}, {}},
    Case{"81 01 04 08 02 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 08 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 08 03 FF", NONE, {"OSD"}, {}, menu_shown()},
    Case{"81 01 04 18 01 FF", OK, {"ISP"}, {}, af_mode(3)},
    Case{"81 01 04 18 01 FF", NE, {}, {}, af_mode(2)},
    Case{"81 01 04 18 02 FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 38 02 FF", OK, {"ISP"}, {{W_FOCUS_MODE, 2}}},
    Case{"81 01 04 38 10 FF", OK, {"ISP"}, {{W_FOCUS_MODE, 3}}, word(W_FOCUS_MODE, 2)},
    Case{"81 01 04 38 10 FF", OK, {"ISP"}, {{W_FOCUS_MODE, 2}}, word(W_FOCUS_MODE, 3)},
    Case{"81 01 04 38 04 FF", SYN, {}, {}},
    Case{"81 01 04 38 03 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 48 05 06 07 08 FF", OK, {"ISP"}, {{W_FOCUS_TARGET, 0x5678}}, af_mode(3)},
    Case{"81 01 04 48 05 06 07 08 FF", NE, {}, {}, af_mode(2)},
    Case{"81 01 04 48 05 06 07 08 FF", NE, {}, {}, all({af_mode(3), zoom_direct_running()})},
    Case{"81 01 04 48 05 06 07 FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 28 01 00 00 00 FF", OK, {"ISP"}, {{W_NEAR_LIMIT, 0x1000}}},
    Case{"81 01 04 28 0F 00 00 00 FF", OK, {"ISP"}, {{W_NEAR_LIMIT, 0xF000}}},
    Case{"81 01 04 28 0F 00 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 28 00 0F 0F 0F FF", SYN, {}, {}},
    Case{"81 01 04 28 08 00 00 00 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 57 02 FF", OK, {"ISP"}, {{W_AF_MODE_SEL, 2}}},
    Case{"81 01 04 57 03 FF", SYN, {}, {}},
    Case{"81 01 04 58 03 FF", OK, {"ISP"}, {{W_AF_SENSITIVITY, 3}}},
    Case{"81 01 04 58 01 FF", SYN, {}, {}},
    Case{"81 01 04 27 01 02 03 04 FF", OK, {"ISP"}, {{W_AF_INTERVAL_A, 0x23}, {W_AF_INTERVAL_B, 0xFF}}},
    Case{"81 01 04 27 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 27 01 02 03 04 FF", NE, {}, {}, inhibit_b()}));

INSTANTIATE_TEST_SUITE_P(IrCorrectionAndInit, LensCommand, ::testing::Values(
    Case{"81 01 04 11 00 FF", OK, {"ISP"}, {}, icr(3)},
    Case{"81 01 04 11 01 FF", OK, {"ISP"}, {}, icr(2)},
    Case{"81 01 04 11 01 FF", NE, {}, {}, icr(3)},
    Case{"81 01 04 11 02 FF", SYN, {}, {}},
    // Lens init: the packet, then the lens settings as they stood, through the templates.
    Case{"81 01 04 19 01 FF", OK,
         {"ISP", "ISP 81 01 04 38 03 FF", "ISP 81 01 04 58 00 FF", "ISP 81 01 04 57 02 FF",
          "ISP 81 01 04 27 00 00 00 00 FF", "ISP 81 01 04 28 0C 00 00 00 FF"}, {},
         all({af_mode(3), af(2, 2), af(17, 0xC000)})},
    Case{"81 01 04 19 02 FF", SYN, {}, {}},
    Case{"81 01 04 19 01 FF", NE, {}, {}, zoom_direct_running()}));

INSTANTIATE_TEST_SUITE_P(ZoomDirect, LensCommand, ::testing::Values(
    // The Completion waits for the lens: only the ACK now.
    Case{"81 01 04 47 02 00 00 00 FF", ACK_ONLY, {"ISP"}, {{W_ZOOM_TARGET, 0x2000}}},
    Case{"81 01 04 47 02 00 00 00 FF", ACK_ONLY, {"ISP"}, {{W_ZOOM_TARGET, 0x2000}}, zoom_direct_running()},
    Case{"81 01 04 47 05 00 00 00 FF", ACK_ONLY, {"ISP"}, {{W_ZOOM_TARGET, 0x4000}}, separate()},
    Case{"81 01 04 47 06 00 00 00 FF", ACK_ONLY, {"ISP"}, {{W_ZOOM_TARGET, 0x4000}}, dzoom_off()},
    // Beyond the optical end in the combined mode: the optical zoom to its end first.
    Case{"81 01 04 47 07 0A 0C 00 FF", ACK_ONLY, {"ISP 81 01 04 47 04 00 00 00 FF"}, {{W_ZOOM_TARGET, 0x7AC0}}},
    Case{"81 01 04 47 07 0F 0F 0F FF", ACK_ONLY, {"ISP 81 01 04 47 04 00 00 00 FF"}, {{W_ZOOM_TARGET, 0x7AC0}}},
    Case{"81 01 04 47 05 00 00 00 FF", ACK_ONLY, {"VO"}, {{W_ZOOM_TARGET, 0x5000}}, digital(0x800)},
    // Back inside the optical range while the digital zoom is in use: the digital zoom returns first.
    Case{"81 01 04 47 01 00 00 00 FF", ACK_ONLY, {"VO 81 01 04 47 04 00 00 00 FF"}, {{W_ZOOM_TARGET, 0x1000}}, digital(0x800)},
    Case{"81 01 04 47 02 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 47 10 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 47 02 00 1F 00 FF", SYN, {}, {}},
    Case{"81 01 04 47 02 00 00 00 FF", NE, {}, {}, power_off()},
    Case{"81 01 04 47 02 00 00 00 FF", NE, {}, {}, inhibit_b()},
    // Zoom and focus direct: manual focus only; the focus target is held to 1000..F000.
    Case{"81 01 04 47 01 00 00 00 08 00 00 00 FF", ACK_ONLY, {"ISP"}, {{W_ZOOM_TARGET, 0x1000}, {W_FOCUS_TARGET, 0x8000}}, af_mode(3)},
    Case{"81 01 04 47 01 00 00 00 00 08 00 00 FF", ACK_ONLY, {"ISP"}, {{W_FOCUS_TARGET, 0x1000}}, af_mode(3)},
    Case{"81 01 04 47 06 00 00 00 08 00 00 00 FF", ACK_ONLY, {"ISP 81 01 04 47 04 00 00 00 08 00 00 00 FF"}, {{W_ZOOM_TARGET, 0x6000}}, af_mode(3)},
    Case{"81 01 04 47 06 00 00 00 08 00 00 00 FF", ACK_ONLY, {"VO 81 01 04 47 06 00 00 00 FF", "ISP"}, {{W_ZOOM_TARGET, 0x6000}}, all({af_mode(3), digital(0x800)})},
    Case{"81 01 04 47 01 00 00 00 08 00 00 00 FF", NE, {}, {}, af_mode(2)},
    Case{"81 01 04 47 01 00 00 00 08 00 10 00 FF", SYN, {}, {}, af_mode(3)}));

// Position bytes that are not nibbles: every lens position command refuses them alike, before
// any guard, and nothing reaches the lens; nibbles past the lens's ends are limited by the lens.
INSTANTIATE_TEST_SUITE_P(LensPositionBytes, LensCommand, ::testing::Values(
    Case{"81 01 04 48 7F 7F 7F 7F FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 48 7F 7F 7F 7F FF", SYN, {}, {}, af_mode(2)},
    Case{"81 01 04 48 10 00 00 00 FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 48 05 06 07 1F FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 48 0F 0F 0F 0F FF", OK, {"ISP"}, {{W_FOCUS_TARGET, 0xFFFF}}, af_mode(3)},
    Case{"81 01 04 47 7F 7F 7F 7F FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 47 01 00 00 00 7F 7F 7F 7F FF", SYN, {}, {}, af_mode(3)},
    Case{"81 01 04 28 01 7F 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 28 0F 00 00 80 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(DigitalZoom, LensCommand, ::testing::Values(
    Case{"81 01 04 06 00 FF", NE, {}, {}},
    Case{"81 01 04 06 00 FF", OK, {"VO"}, {}, separate()},
    Case{"81 01 04 06 02 FF", OK, {"VO"}, {{W_DZOOM_ONOFF, 2}}},
    // A tele under way goes on digitally at the recorded speed.
    Case{"81 01 04 06 02 FF", OK, {"VO", "VO 81 01 04 06 26 FF"}, {{W_DZOOM_ONOFF, 2}}, all({last_tele(), word(W_ZOOM_SPEED, 6)})},
    Case{"81 01 04 06 03 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 06 25 FF", OK, {"VO"}, {{W_DZOOM_SPEED, 5}}, separate()},
    Case{"81 01 04 06 10 FF", OK, {"VO"}, {}, separate()},
    Case{"81 01 04 06 25 FF", NE, {}, {}},
    Case{"81 01 04 06 38 FF", SYN, {}, {}, separate()},
    Case{"81 01 04 06 02 FF", NE, {}, {}, power_off()},
    Case{"81 01 04 36 01 FF", OK, {"VO"}, {{W_DZOOM_MODE, 1}}},
    Case{"81 01 04 36 02 FF", SYN, {}, {}},
    Case{"81 01 04 36 01 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 36 01 FF", NE, {}, {}, direct_waiting()},
    Case{"81 01 04 36 01 FF", NE, {}, {}, combine_running()},
    Case{"81 01 04 46 00 00 01 02 FF", OK, {"VO"}, {{W_DZOOM_POS, 0x12}}, separate()},
    Case{"81 01 04 46 00 00 01 02 FF", NE, {}, {}},
    Case{"81 01 04 46 00 00 01 FF", SYN, {}, {}, separate()}));
// clang-format on

TEST(LensZoomFlags, CombinedTeleAndWideMarkTheirDirectionAndStopClearsIt)
{
    qft::unit_root();
    vct::reset();
    vct::send(0, qft::hex_bytes("81 01 04 07 23 FF"));
    {
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(g_ucZoomCombineDirFlag, 2);
        EXPECT_EQ(g_ucZoomLastCmdFlag, 1);
    }
    vct::send(0, qft::hex_bytes("81 01 04 07 33 FF"));
    {
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(g_ucZoomCombineDirFlag, 3);
        EXPECT_EQ(g_ucZoomLastCmdFlag, 0);
    }
    vct::send(0, qft::hex_bytes("81 01 04 07 00 FF"));
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(g_ucZoomCombineDirFlag, 0);
    vct::take_replies();
    vct::take_routed();
}

}  // namespace
