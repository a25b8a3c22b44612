// Every camera command family through the real engine: for each, the good packet, a wrong
// length, a value out of range and a failing guard, with the exact replies, the mirror words
// and the top blocks (in order) that receive the packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/qf_sys.h"
#include "visca_cmd_harness.h"

namespace {

using namespace vct;

// ---- set-ups --------------------------------------------------------------------------------
Prep wb_mode(uint32_t m)
{
    return [=] { vct::set_area_word(&vct::snap().awb, 0, m); };
}
Prep output_format(uint32_t f)
{
    return [=] { vct::snap().vout.output_format = f; };
}
Prep reg5f(uint32_t v) { return word(252, v); }

// Word indexes of the mirror (its layout is fixed by the saved-settings file).
enum : unsigned {
    W_POWER = 9, W_PARAM22 = 19, W_GAIN_LIMIT = 40, W_EXPCOMP_ONOFF = 41, W_SPOT_AE = 42, W_MIN_SHUTTER = 44,
    W_MIN_SHUTTER_LIMIT = 45, W_SPOT_X = 46, W_SPOT_Y = 47, W_EXPCOMP = 48, W_GAIN = 49, W_SHUTTER = 50, W_IRIS = 51,
    W_BRIGHT = 52, W_WB_MODE = 53, W_RGAIN = 54, W_BGAIN = 55, W_BACKLIGHT = 56, W_WD = 57, W_DEFOG = 61, W_NR = 63,
    W_GAMMA = 64, W_LR = 66, W_FREEZE = 67, W_EFFECT = 68, W_FLIP = 69, W_DISPLAY = 71, W_APERTURE = 72, W_ICR = 73,
    W_AUTO_ICR = 74, W_ICR_ALARM = 75, W_ICR_THRESHOLD = 76, W_PARAM23A = 78, W_PARAM23B = 79, W_MASK_X = 85,
    W_MASK_Y = 86, W_MASK_W = 87, W_MASK_H = 88, W_MASK_DISPLAY = 90, W_MASK_COLOUR = 91, W_MASK_PAN = 94,
    W_MASK_TILT = 95, W_MASK_ZOOM = 98, W_COLOUR_GAIN = 118, W_HUE = 119, W_MENU = 130, W_AE_MODE = 38,
    W_SLOW_SHUTTER = 39,
};


class CameraCommand : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vct::reset();
    }
};

TEST_P(CameraCommand, RepliesRecordsAndRoutes)
{
    vct::expect_row(GetParam());
    if (HasFatalFailure()) return;
    // Every accepted command ends with its socket free again.
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.socket1_busy, 0u);
    EXPECT_EQ(visca_info.socket2_busy, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Power, CameraCommand, ::testing::Values(
    Case{"81 01 04 00 03 FF", OK, {"VO"}, {{W_POWER, 3}}},
    Case{"81 01 04 00 02 FF", OK, {"VO"}, {{W_POWER, 2}}, inhibit_b()},  // no guard
    Case{"81 01 04 00 03 00 FF", SYN, {}, {{W_POWER, 2}}},
    Case{"81 01 04 00 04 FF", SYN, {}, {{W_POWER, 2}}}));

INSTANTIATE_TEST_SUITE_P(Icr, CameraCommand, ::testing::Values(
    Case{"81 01 04 01 02 FF", OK, {"VPSS", "ISP"}, {{W_ICR, 2}}},
    Case{"81 01 04 01 05 FF", OK, {"VPSS", "ISP"}, {{W_ICR, 5}}},
    Case{"81 01 04 01 03 00 FF", SYN, {}, {}},
    Case{"81 01 04 01 06 FF", SYN, {}, {}},
    Case{"81 01 04 01 01 FF", SYN, {}, {}},
    Case{"81 01 04 01 03 FF", NE, {}, {{W_ICR, 0}}, inhibit_b()}));

INSTANTIATE_TEST_SUITE_P(Aperture, CameraCommand, ::testing::Values(
    Case{"81 01 04 02 00 FF", OK, {"VPSS"}, {{W_APERTURE, 10}}, word(W_APERTURE, 3)},
    Case{"81 01 04 02 02 FF", OK, {"VPSS"}, {{W_APERTURE, 4}}, word(W_APERTURE, 3)},
    Case{"81 01 04 02 02 FF", OK, {"VPSS"}, {{W_APERTURE, 15}}, word(W_APERTURE, 15)},
    Case{"81 01 04 02 03 FF", OK, {"VPSS"}, {{W_APERTURE, 0}}, word(W_APERTURE, 0)},
    Case{"81 01 04 02 01 FF", SYN, {}, {}},
    Case{"81 01 04 02 02 FF FF", SYN, {}, {}},
    Case{"81 01 04 02 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 42 00 00 00 0F FF", OK, {"VPSS"}, {{W_APERTURE, 15}}},
    Case{"81 01 04 42 00 00 01 00 FF", SYN, {}, {}},
    Case{"81 01 04 42 00 00 0F FF", SYN, {}, {}},
    Case{"81 01 04 42 00 00 00 05 FF", NE, {}, {}, inhibit_b()}));

INSTANTIATE_TEST_SUITE_P(WhiteBalance, CameraCommand, ::testing::Values(
    Case{"81 01 04 03 00 FF", OK, {"ISP"}, {{W_RGAIN, 128}}, wb_mode(5)},
    Case{"81 01 04 03 03 FF", OK, {"ISP"}, {{W_RGAIN, 0}}, wb_mode(5)},
    Case{"81 01 04 03 02 FF", OK, {"ISP"}, {{W_RGAIN, 255}}, all({wb_mode(5), word(W_RGAIN, 255)})},
    Case{"81 01 04 03 03 FF", NE, {}, {}, wb_mode(0)},
    Case{"81 01 04 03 03 FF", NE, {}, {}, all({wb_mode(5), inhibit_b()})},
    Case{"81 01 04 03 04 FF", SYN, {}, {}, wb_mode(5)},
    Case{"81 01 04 04 02 FF", OK, {"ISP"}, {{W_BGAIN, 101}}, all({wb_mode(5), word(W_BGAIN, 100)})},
    Case{"81 01 04 04 02 00 FF", SYN, {}, {}, wb_mode(5)},
    Case{"81 01 04 04 00 FF", NE, {}, {}, wb_mode(3)},
    Case{"81 01 04 10 05 FF", OK, {"ISP"}, {}, wb_mode(3)},
    Case{"81 01 04 10 05 FF", NE, {}, {}, wb_mode(0)},
    Case{"81 01 04 10 04 FF", SYN, {}, {}, wb_mode(3)},
    Case{"81 01 04 35 05 FF", OK, {"ISP"}, {{W_WB_MODE, 5}}},
    Case{"81 01 04 35 08 FF", OK, {"ISP"}, {{W_WB_MODE, 8}}},
    Case{"81 01 04 35 04 FF", SYN, {}, {}},
    Case{"81 01 04 35 09 FF", SYN, {}, {}},
    Case{"81 01 04 35 01 01 FF", SYN, {}, {}},
    Case{"81 01 04 35 01 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 43 00 00 0F 0F FF", OK, {"ISP"}, {{W_RGAIN, 255}}, wb_mode(5)},
    Case{"81 01 04 43 00 01 00 00 FF", SYN, {}, {}, wb_mode(5)},
    Case{"81 01 04 43 00 00 01 00 FF", NE, {}, {}, wb_mode(1)},
    Case{"81 01 04 44 00 00 08 00 FF", OK, {"ISP"}, {{W_BGAIN, 128}}, wb_mode(5)},
    Case{"81 01 04 44 00 00 08 FF", SYN, {}, {}, wb_mode(5)},
    Case{"81 01 04 49 00 00 00 0E FF", OK, {"ISP"}, {{W_COLOUR_GAIN, 14}}},
    Case{"81 01 04 49 00 00 00 0F FF", SYN, {}, {}},
    Case{"81 01 04 49 00 01 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 49 00 00 00 03 FF", OK, {"ISP"}, {{W_COLOUR_GAIN, 3}}, inhibit_b()}));

INSTANTIATE_TEST_SUITE_P(Exposure, CameraCommand, ::testing::Values(
    Case{"81 01 04 0A 00 FF", OK, {"ISP"}, {{W_SHUTTER, 5}}, ae_mode(3)},
    Case{"81 01 04 0A 02 FF", OK, {"ISP"}, {{W_SHUTTER, 21}}, all({ae_mode(10), word(W_SHUTTER, 21)})},
    Case{"81 01 04 0A 02 FF", NE, {}, {}, ae_mode(0)},
    Case{"81 01 04 0A 02 FF", NE, {}, {}, ae_mode(11)},
    Case{"81 01 04 0A 02 FF", NE, {}, {}, ae_mode(13)},
    Case{"81 01 04 0A 05 FF", SYN, {}, {}, ae_mode(3)},
    Case{"81 01 04 0B 00 FF", OK, {"ISP"}, {{W_IRIS, 17}}, ae_mode(11)},
    Case{"81 01 04 0B 03 FF", OK, {"ISP"}, {{W_IRIS, 16}}, all({ae_mode(3), word(W_IRIS, 17)})},
    Case{"81 01 04 0B 02 FF", NE, {}, {}, ae_mode(10)},
    Case{"81 01 04 0B 02 FF FF", SYN, {}, {}, ae_mode(3)},
    Case{"81 01 04 0C 00 FF", OK, {"ISP"}, {{W_GAIN, 0}}, all({ae_mode(3), word(W_GAIN, 9)})},
    Case{"81 01 04 0C 02 FF", OK, {"ISP"}, {{W_GAIN, 15}}, all({ae_mode(3), word(W_GAIN, 15)})},
    Case{"81 01 04 0C 02 FF", NE, {}, {}, ae_mode(11)},
    Case{"81 01 04 0C 02 FF", NE, {}, {}, all({ae_mode(3), inhibit_b()})},
    Case{"81 01 04 0D 02 FF", OK, {"ISP"}, {{W_BRIGHT, 5}}, all({ae_mode(13), word(W_BRIGHT, 0)})},
    Case{"81 01 04 0D 03 FF", OK, {"ISP"}, {{W_BRIGHT, 0}}, all({ae_mode(13), word(W_BRIGHT, 5)})},
    Case{"81 01 04 0D 00 FF", OK, {"ISP"}, {{W_BRIGHT, 14}}, ae_mode(13)},
    Case{"81 01 04 0D 02 FF", OK, {"ISP"}, {{W_BRIGHT, 31}}, all({ae_mode(13), word(W_BRIGHT, 31)})},
    Case{"81 01 04 0D 02 FF", NE, {}, {}, ae_mode(3)},
    Case{"81 01 04 0D 06 FF", SYN, {}, {}, ae_mode(13)},
    Case{"81 01 04 0E 00 FF", OK, {"ISP"}, {{W_EXPCOMP, 7}}},
    Case{"81 01 04 0E 02 FF", OK, {"ISP"}, {{W_EXPCOMP, 14}}, word(W_EXPCOMP, 14)},
    Case{"81 01 04 0E 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 0E 01 FF", SYN, {}, {}},
    Case{"81 01 04 12 02 FF", OK, {"ISP"}, {{W_MIN_SHUTTER, 2}}},
    Case{"81 01 04 12 04 FF", SYN, {}, {}},
    Case{"81 01 04 12 03 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 13 00 00 01 00 FF", NE, {}, {}},  // 16
    Case{"81 01 04 13 00 00 00 05 FF", NE, {}, {}},
    Case{"81 01 04 13 00 00 00 04 FF", OK, {"ISP"}, {{W_MIN_SHUTTER_LIMIT, 4}}},
    Case{"81 01 04 13 00 00 01 06 FF", OK, {"ISP"}, {{W_MIN_SHUTTER_LIMIT, 22}}, inhibit_b()},
    Case{"81 01 04 13 00 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 29 01 02 00 0F FF", OK, {"ISP"}, {{W_SPOT_X, 16}, {W_SPOT_Y, 14}}},
    Case{"81 01 04 29 00 03 00 04 FF", OK, {"ISP"}, {{W_SPOT_X, 3}, {W_SPOT_Y, 4}}},
    Case{"81 01 04 29 00 03 00 04 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 29 00 03 00 FF", SYN, {}, {}},
    Case{"81 01 04 2C 04 FF", OK, {"ISP"}, {{W_GAIN_LIMIT, 4}}},
    Case{"81 01 04 2C 20 FF", OK, {"ISP"}, {{W_GAIN_LIMIT, 0x20}}, inhibit_b()},
    Case{"81 01 04 2C 03 FF", SYN, {}, {}},
    Case{"81 01 04 33 02 FF", OK, {"ISP"}, {{W_BACKLIGHT, 2}}, ae_mode(0)},
    Case{"81 01 04 33 03 FF", NE, {}, {}, ae_mode(3)},
    Case{"81 01 04 33 03 FF", NE, {}, {}, ae_mode(13)},
    Case{"81 01 04 33 01 FF", SYN, {}, {}},
    Case{"81 01 04 39 03 FF", OK, {"ISP"}, {{W_AE_MODE, 3}}},
    Case{"81 01 04 39 0D FF", OK, {"ISP", "ISP 81 01 04 4D 00 00 01 0C FF"}, {{W_AE_MODE, 13}}, word(W_BRIGHT, 0x1C)},
    Case{"81 01 04 39 01 FF", SYN, {}, {}},
    Case{"81 01 04 39 0A FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 3E 02 FF", OK, {"ISP"}, {{W_EXPCOMP_ONOFF, 2}}},
    Case{"81 01 04 3E 00 FF", SYN, {}, {}},
    Case{"81 01 04 4A 00 00 01 05 FF", OK, {"ISP"}, {{W_SHUTTER, 21}}, ae_mode(3)},
    Case{"81 01 04 4A 00 00 01 06 FF", SYN, {}, {}, ae_mode(3)},
    Case{"81 01 04 4A 00 00 01 00 FF", NE, {}, {}, ae_mode(0)},
    Case{"81 01 04 4B 00 00 01 01 FF", OK, {"ISP"}, {{W_IRIS, 17}}, ae_mode(11)},
    Case{"81 01 04 4B 00 00 01 02 FF", SYN, {}, {}, ae_mode(11)},
    Case{"81 01 04 4B 00 00 00 02 FF", NE, {}, {}, ae_mode(10)},
    Case{"81 01 04 4C 00 00 00 0F FF", OK, {"ISP"}, {{W_GAIN, 15}}, ae_mode(3)},
    Case{"81 01 04 4C 00 00 01 00 FF", SYN, {}, {}, ae_mode(3)},
    Case{"81 01 04 4C 00 00 00 02 FF", NE, {}, {}, ae_mode(10)},
    Case{"81 01 04 4D 00 00 00 03 FF", NE, {}, {}, ae_mode(13)},
    Case{"81 01 04 4D 00 00 02 00 FF", SYN, {}, {}, ae_mode(13)},
    Case{"81 01 04 4D 00 00 01 0F FF", OK, {"ISP"}, {{W_BRIGHT, 31}}, ae_mode(13)},
    Case{"81 01 04 4D 00 00 00 00 FF", OK, {"ISP"}, {{W_BRIGHT, 0}}, all({ae_mode(13), word(W_BRIGHT, 9)})},
    Case{"81 01 04 4D 00 00 00 09 FF", NE, {}, {}, ae_mode(3)},
    Case{"81 01 04 4E 00 00 00 0E FF", OK, {"ISP"}, {{W_EXPCOMP, 14}}},
    Case{"81 01 04 4E 00 00 00 0F FF", SYN, {}, {}},
    Case{"81 01 04 4E 00 00 00 01 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 59 02 FF", OK, {"ISP"}, {{W_SPOT_AE, 2}}},
    Case{"81 01 04 59 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 5A 03 FF", OK, {"ISP"}, {{W_SLOW_SHUTTER, 3}}},
    Case{"81 01 04 5A 00 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(DayNight, CameraCommand, ::testing::Values(
    Case{"81 01 04 1F 21 01 00 01 0C FF", OK, {"VPSS"}, {{W_ICR_THRESHOLD, 0}}, reg5f(8)},
    Case{"81 01 04 1F 21 00 07 0F 0F FF", OK, {"VPSS"}, {}, reg5f(8)},   // scale 00 takes any value
    Case{"81 01 04 1F 21 01 00 01 0D FF", SYN, {}, {}, reg5f(8)},        // 29
    Case{"81 01 04 1F 22 01 00 01 00 FF", NE, {}, {}, reg5f(8)},
    Case{"81 01 04 1F 21 02 00 01 00 FF", NE, {}, {}, reg5f(8)},
    Case{"81 01 04 1F 21 01 00 01 00 FF FF", NE, {}, {}, reg5f(8)},
    Case{"81 01 04 1F 21 01 00 01 00 FF", NE, {}, {}, reg5f(0)},
    Case{"81 01 04 21 00 00 01 0C FF", OK, {"VPSS"}, {{W_ICR_THRESHOLD, 28}}},
    Case{"81 01 04 21 00 00 01 0C FF", NE, {}, {}, reg5f(8)},
    Case{"81 01 04 21 00 00 01 0D FF", SYN, {}, {}},
    Case{"81 01 04 21 00 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 21 00 00 01 00 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 21 00 00 01 00 FF", OK, {"VPSS"}, {{W_ICR_THRESHOLD, 16}}, inhibit_b()},
    Case{"81 01 04 31 02 FF", OK, {"VPSS"}, {{W_ICR_ALARM, 2}}},
    Case{"81 01 04 31 04 FF", SYN, {}, {}},
    Case{"81 01 04 51 04 FF", OK, {"VPSS"}, {{W_AUTO_ICR, 4}}},
    Case{"81 01 04 51 05 FF", SYN, {}, {}},
    Case{"81 01 04 51 02 FF", NE, {}, {}, inhibit_b()}));

INSTANTIATE_TEST_SUITE_P(Picture, CameraCommand, ::testing::Values(
    Case{"81 01 04 34 00 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 34 02 FF", OK, {"VPSS"}, {}, inhibit_b()},
    Case{"81 01 04 34 01 FF", SYN, {}, {}},
    Case{"81 01 04 37 02 03 FF", OK, {"VPSS"}, {{W_DEFOG, 2}}},
    Case{"81 01 04 37 03 0F FF", OK, {"VPSS"}, {{W_DEFOG, 3}}, inhibit_b()},
    Case{"81 01 04 37 04 00 FF", SYN, {}, {}},
    Case{"81 01 04 37 02 FF", SYN, {}, {}},
    Case{"81 01 04 37 02 10 FF", SYN, {}, {}},  // the level is a nibble: it shares a byte with the switch
    Case{"81 01 04 37 02 01 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 37 02 01 FF", NE, {}, {}, ae_mode(11)},
    Case{"81 01 04 3D 02 FF", OK, {"ISP", "VPSS", "VO"}, {{W_WD, 2}}, output_format(6)},
    Case{"81 01 04 3D 03 FF", NE, {}, {}, output_format(19)},
    Case{"81 01 04 3D 03 FF", NE, {}, {}, output_format(20)},
    Case{"81 01 04 3D 04 FF", SYN, {}, {}, output_format(8)},
    Case{"81 01 04 3D 02 FF", OK, {"VO"}, {{W_WD, 2}}, [] { visca_ctrl_func.pfn_vpss_visca_ctrl = nullptr; }},
    Case{"81 01 04 4F 00 00 00 07 FF", OK, {"VPSS"}, {{W_HUE, 7}}},
    Case{"81 01 04 4F 00 00 00 0F FF", SYN, {}, {}},
    Case{"81 01 04 4F 01 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 53 05 FF", OK, {"VPSS"}, {{W_NR, 5}}},
    Case{"81 01 04 53 06 FF", SYN, {}, {}},
    Case{"81 01 04 5B 7F FF", OK, {"VPSS"}, {{W_GAMMA, 0x7F}}},
    Case{"81 01 04 5B 01 00 FF", SYN, {}, {}},
    Case{"81 01 04 61 02 FF", OK, {"VPSS"}, {{W_LR, 2}}},
    Case{"81 01 04 61 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 61 01 FF", SYN, {}, {}},
    Case{"81 01 04 62 03 FF", OK, {"VPSS"}, {{W_FREEZE, 3}}},
    Case{"81 01 04 62 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 63 04 FF", OK, {"VPSS"}, {{W_EFFECT, 4}}},
    Case{"81 01 04 63 02 FF", SYN, {}, {}},
    Case{"81 01 04 66 02 FF", OK, {"VPSS"}, {{W_FLIP, 2}}, inhibit_b()},
    Case{"81 01 04 66 04 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(Display, CameraCommand, ::testing::Values(
    Case{"81 01 04 15 02 FF", OK, {"OSD"}, {{W_DISPLAY, 2}}},
    Case{"81 01 04 15 10 FF", OK, {"OSD"}, {{W_DISPLAY, 3}}, word(W_DISPLAY, 2)},
    Case{"81 01 04 15 10 FF", OK, {"OSD"}, {{W_DISPLAY, 2}}, word(W_DISPLAY, 3)},
    Case{"81 01 04 15 10 FF", OK, {"OSD"}, {{W_DISPLAY, 2}}, word(W_DISPLAY, 0)},
    Case{"81 01 04 15 03 FF", OK, {"OSD"}, {{W_DISPLAY, 3}}, inhibit_b()},
    Case{"81 01 04 15 03 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 15 04 FF", SYN, {}, {}},
    Case{"81 01 04 73 1A 00 36 06 01 00 00 00 00 00 00 FF", OK, {"OSD"}, {}},
    Case{"81 01 04 73 2A 00 01 02 03 10 20 30 40 50 53 FF", OK, {"OSD"}, {}},
    Case{"81 01 04 73 30 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B FF", OK, {"OSD"}, {}},
    Case{"81 01 04 73 1B 00 00 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},  // line 11
    Case{"81 01 04 73 10 00 37 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 73 10 00 00 07 00 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 73 10 00 00 00 02 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 73 10 01 00 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 73 10 00 00 00 00 00 00 00 00 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 73 2B 00 00 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},  // line 11
    Case{"81 01 04 73 21 00 00 00 00 54 00 00 00 00 00 FF", SYN, {}, {}},  // no such title code
    Case{"81 01 04 73 41 00 00 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 73 10 00 00 00 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 74 1F FF", OK, {"OSD"}, {}},
    Case{"81 01 04 74 25 FF", OK, {"OSD"}, {}, inhibit_b()},
    Case{"81 01 04 74 40 FF", SYN, {}, {}},
    Case{"81 01 04 74 05 FF", SYN, {}, {}},
    Case{"81 01 04 74 31 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 DF 01 FF", OK, {"OSD"}, {{W_MENU, 1}}},
    Case{"81 01 04 DF 02 FF", NE, {}, {}, zoom_direct_running()},
    Case{"81 01 04 DF 02 FF", NE, {}, {}, inhibit_b()},
    Case{"81 01 04 DF 03 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(PrivacyMask, CameraCommand, ::testing::Values(
    Case{"81 01 04 6F 07 00 05 0F 0B 00 02 00 03 FF", OK, {"OSD"},
         {{W_MASK_X, 0x05}, {W_MASK_Y, 0xFB}, {W_MASK_W, 2}, {W_MASK_H, 3}}},
    Case{"81 01 04 6F 08 00 05 0F 0B 00 02 00 03 FF", SYN, {}, {}},  // eight non-interlocked masks
    Case{"81 01 04 6F 00 00 05 0F 0B 00 02 00 FF", SYN, {}, {}},
    Case{"81 01 04 76 17 01 00 01 00 02 FF", OK, {"OSD"}, {{W_MASK_W, 1}, {W_MASK_H, 2}}},
    Case{"81 01 04 76 18 00 00 01 00 01 FF", SYN, {}, {}},  // mask 24
    Case{"81 01 04 76 00 02 00 01 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 76 00 00 00 01 00 FF", SYN, {}, {}},
    Case{"81 01 04 77 3F 00 01 02 FF", OK, {"OSD"}, {{W_MASK_DISPLAY, 0x3F000102}}},
    Case{"81 01 04 77 3F 00 01 FF", SYN, {}, {}},
    Case{"81 01 04 78 00 00 00 01 02 00 FF", OK, {"OSD"}, {{W_MASK_COLOUR, 1}}},
    Case{"81 01 04 78 01 02 03 04 0D 00 FF", OK, {"OSD"}, {{W_MASK_COLOUR, 0x1234}}},
    Case{"81 01 04 78 00 00 00 01 0E 00 FF", SYN, {}, {}},  // no such mask colour
    Case{"81 01 04 78 00 00 00 01 02 FF", SYN, {}, {}},
    Case{"81 01 04 79 01 02 03 04 05 06 FF", OK, {"OSD"}, {{W_MASK_PAN, 0x123}, {W_MASK_TILT, 0x456}}},
    Case{"81 01 04 79 01 02 03 04 05 FF", SYN, {}, {}},
    Case{"81 01 04 7B 17 01 02 03 04 05 06 01 02 03 04 FF", OK, {"OSD"},
         {{W_MASK_PAN, 0x123}, {W_MASK_TILT, 0x456}, {W_MASK_ZOOM, 0x1234}}},
    Case{"81 01 04 7B 18 01 02 03 04 05 06 01 02 03 04 FF", SYN, {}, {}},
    Case{"81 01 04 7B 30 01 02 03 04 05 06 01 02 03 04 FF", SYN, {}, {}},
    Case{"81 01 04 7B 00 01 02 03 04 05 06 01 02 03 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(Stored, CameraCommand, ::testing::Values(
    Case{"81 01 04 22 01 02 03 04 FF", OK, {}, {{W_PARAM22, 0x1234}}, inhibit_b()},
    Case{"81 01 04 22 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 23 07 01 02 03 04 FF", OK, {}, {{W_PARAM23A, 7}, {W_PARAM23B, 0x1234}}},
    Case{"81 01 04 23 08 01 02 03 04 FF", SYN, {}, {}},
    Case{"81 01 04 23 07 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 3F 01 7F FF", OK, {}, {}},
    Case{"81 01 04 3F 00 7F FF", OK, {}, {}},
    Case{"81 01 04 3F 01 05 FF", NE, {}, {}},
    Case{"81 01 04 3F 03 7F FF", SYN, {}, {}},
    Case{"81 01 04 3F 02 20 FF", SYN, {}, {}},
    Case{"81 01 04 3F 02 7F 00 FF", SYN, {}, {}}));

// The WD level reaches the tone curve's block; a level above 2 or a non-zero padding byte is refused.
INSTANTIATE_TEST_SUITE_P(WdLevel, CameraCommand, ::testing::Values(
    Case{"81 01 04 2D 00 01 02 02 00 00 00 00 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 2D 00 00 00 00 00 00 00 00 FF", OK, {"VPSS"}, {}, inhibit_b()},
    Case{"81 01 04 2D 00 01 02 03 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 2D 00 01 02 03 01 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 2D 01 00 00 01 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 2D 00 00 00 01 00 00 00 FF", SYN, {}, {}}));

INSTANTIATE_TEST_SUITE_P(Refused, CameraCommand, ::testing::Values(
    Case{"81 01 04 14 03 0F FF", NE, {}, {}},
    Case{"81 01 04 14 04 00 FF", SYN, {}, {}},
    Case{"81 01 04 14 00 10 FF", SYN, {}, {}},
    Case{"81 01 04 16 02 FF", NE, {}, {}},
    Case{"81 01 04 16 04 FF", SYN, {}, {}},
    Case{"81 01 04 1B 03 FF", NE, {}, {}},
    Case{"81 01 04 50 02 FF", NE, {}, {}},
    Case{"81 01 04 52 02 FF", NE, {}, {}},
    Case{"81 01 04 5E 03 FF", NE, {}, {}},
    Case{"81 01 04 69 02 FF", NE, {}, {}},
    Case{"81 01 04 69 00 FF", SYN, {}, {}},
    Case{"81 01 04 1A 00 00 00 00 FF", NE, {}, {}},
    Case{"81 01 04 1A 00 FF", SYN, {}, {}},
    Case{"81 01 04 6A 01 02 03 04 FF", NE, {}, {}},
    Case{"81 01 04 1C 00 00 00 00 00 00 FF", NE, {}, {}},
    Case{"81 01 04 1C 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 1D 00 00 00 00 00 FF", NE, {}, {}},
    Case{"81 01 04 1D 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 1E 00 00 00 00 05 00 FF", SYN, {}, {}},  // 0x50
    Case{"81 01 04 1E 00 00 00 00 03 00 FF", NE, {}, {}},   // 0x30
    Case{"81 01 04 1E 00 00 00 01 01 00 FF", NE, {}, {}},   // 0x10
    Case{"81 01 04 1E 00 00 00 01 01 01 FF", SYN, {}, {}},  // 0x11
    Case{"81 01 04 1E 00 00 00 02 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 20 00 00 00 00 00 00 00 00 FF", NE, {}, {}},
    Case{"81 01 04 20 00 01 00 00 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 5D 01 FF", NE, {}, {}},
    Case{"81 01 04 5D 30 FF", NE, {}, {}},
    Case{"81 01 04 5D 31 FF", SYN, {}, {}},
    Case{"81 01 04 5D 00 FF", SYN, {}, {}},
    Case{"81 01 04 5F 03 FF", NE, {}, {}},
    Case{"81 01 04 5F 04 FF", SYN, {}, {}},
    Case{"81 01 04 68 00 FF", NE, {}, {}},
    Case{"81 01 04 68 FF", NE, {}, {}},
    Case{"81 01 04 75 10 FF", NE, {}, {}},
    Case{"81 01 04 75 04 FF", SYN, {}, {}},
    Case{"81 01 04 7C 04 FF", NE, {}, {}},
    Case{"81 01 04 7C 05 FF", SYN, {}, {}}));
// clang-format on

// ---- the common frame ---------------------------------------------------------------------------

class CommonFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vct::reset();
    }
};

TEST_F(CommonFrame, BufferFullComesFirstWhenBothSocketsAreBusy)
{
    for (const char *in : {"81 01 04 00 02 FF", "81 01 04 00 09 FF", "81 01 04 05 00 FF", "81 01 04 68 00 FF",
                           "81 01 04 3F 01 7F FF"}) {
        SCOPED_TRACE(in);
        {
            std::lock_guard lk(visca_engine_lock());
            visca_info.socket1_busy = visca_info.socket2_busy = 1;
            visca_info.socket1_cmd = 0x47;
            visca_info.socket2_cmd = 0x48;
            visca_info.u32Power = 3;
        }
        vct::send(0, qft::hex_bytes(in));
        EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm("90 60 03 FF")});
        EXPECT_TRUE(vct::take_routed().empty());
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(visca_info.u32Power, 3u);
        EXPECT_EQ(visca_info.socket1_busy, 0u);  // the reply frees socket 1
    }
}

TEST_F(CommonFrame, NoRowNoReply)
{
    // Families of other command sets (zoom, focus, register, extension) are not built here;
    // 05 and E0 have no row at all.
    for (const char *in : {"81 01 04 05 00 FF", "81 01 04 E0 00 FF", "81 01 04 FF FF"}) {
        vct::send(0, qft::hex_bytes(in));
        EXPECT_TRUE(vct::take_replies().empty()) << in;
    }
}

TEST_F(CommonFrame, AcceptedCommandCompletesAfterTheBlockHasRun)
{
    static std::vector<std::string> order;
    static int vpss_result;
    order.clear();
    {
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func.pfn_socket_return = [](uint32_t, const uint8_t *b, uint32_t len) {
            order.push_back(qft::to_hex(qft::Bytes(b, b + len)));
            return static_cast<int>(len);
        };
        visca_ctrl_func.pfn_vpss_visca_ctrl = [](const uint8_t *, uint32_t) {
            order.push_back("VPSS");
            return vpss_result;
        };
        visca_ctrl_func.pfn_isp_visca_ctrl = [](const uint8_t *, uint32_t) {
            order.push_back("ISP");
            return 0;
        };
    }
    vpss_result = -1;  // a block's failure still gets Completion
    vct::send(0, qft::hex_bytes("81 01 04 02 02 FF"));
    EXPECT_EQ(order, (std::vector<std::string>{norm(ACK), "VPSS", norm(DONE)}));

    // Day and night: the filter moved, then white balance and focus follow.
    order.clear();
    vpss_result = 0;
    vct::send(0, qft::hex_bytes("81 01 04 01 02 FF"));
    EXPECT_EQ(order, (std::vector<std::string>{norm(ACK), "VPSS", "ISP", norm(DONE)}));
    EXPECT_EQ(visca_info.u32Icr, 2u);
    // A filter that did not move: the camera stays as it is and says so after the ACK.
    order.clear();
    vpss_result = -1;
    vct::send(0, qft::hex_bytes("81 01 04 01 03 FF"));
    EXPECT_EQ(order, (std::vector<std::string>{norm(ACK), "VPSS", norm(NOT_EXEC)}));
    EXPECT_EQ(visca_info.u32Icr, 2u) << "the saved state is the filter's";
    EXPECT_EQ(visca_info.socket1_busy, 0u) << "the command's socket is free again";
}

TEST_F(CommonFrame, AlarmReplyChannelIsTheCommandsChannel)
{
    vct::send(1, qft::hex_bytes("81 01 04 31 02 FF"));
    EXPECT_EQ(ViscaAutoIcrAlarmreplayComIndex, 1);
    vct::send(0, qft::hex_bytes("81 01 04 00 02 FF"));  // later commands on another channel leave it
    EXPECT_EQ(ViscaAutoIcrAlarmreplayComIndex, 1);
    vct::send(0, qft::hex_bytes("81 01 04 31 03 FF"));
    EXPECT_EQ(ViscaAutoIcrAlarmreplayComIndex, 0);
}

TEST_F(CommonFrame, RestrictedUserCannotPickSomeMaskColours)
{
    static const char *user = "Corvanthelix";
    attr_text_fn saved = _user_name_get;
    _user_name_get = [](char *buf) { std::strcpy(buf, user); };
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"81 01 04 78 00 00 00 01 02 00 FF", SYNTAX}, {"81 01 04 78 00 00 00 01 05 06 FF", SYNTAX},
        {"81 01 04 78 00 00 00 01 05 00 FF", ACK},    {"81 01 04 78 00 00 00 01 0D 07 FF", ACK},
    };
    for (const auto &c : cases) {
        vct::send(0, qft::hex_bytes(c.in));
        auto r = vct::take_replies();
        ASSERT_FALSE(r.empty()) << c.in;
        EXPECT_EQ(r[0], norm(c.out)) << c.in;
    }
    user = "Quillfern";
    vct::send(0, qft::hex_bytes("81 01 04 78 00 00 00 01 02 00 FF"));
    EXPECT_EQ(vct::take_replies().front(), norm(ACK));
    _user_name_get = saved;
}

// ---- bad input: every value outside a family's set is Syntax Error and reaches no block -----------

struct ValueSet {
    uint8_t cc;
    std::vector<uint8_t> allowed;  // p of the 6-byte form
};

TEST_F(CommonFrame, EveryOutOfRangeByteIsSyntaxErrorAndReachesNoBlock)
{
    const ValueSet sets[] = {
        {0x00, {2, 3}},       {0x01, {2, 3, 4, 5}},      {0x02, {0, 2, 3}}, {0x03, {0, 2, 3}}, {0x04, {0, 2, 3}},
        {0x0A, {0, 2, 3}},    {0x0B, {0, 2, 3}},         {0x0C, {0, 2, 3}}, {0x0D, {0, 2, 3}}, {0x0E, {0, 2, 3}},
        {0x10, {5}},          {0x12, {2, 3}},            {0x15, {2, 3, 0x10}}, {0x31, {2, 3}}, {0x33, {2, 3}},
        {0x34, {0, 2, 3}},    {0x35, {0, 1, 2, 3, 5, 6, 7, 8}}, {0x39, {0, 3, 0x0A, 0x0B, 0x0D}}, {0x3D, {2, 3}},
        {0x3E, {2, 3}},       {0x51, {2, 3, 4}},         {0x53, {0, 1, 2, 3, 4, 5}}, {0x59, {2, 3}}, {0x5A, {2, 3}},
        {0x61, {2, 3}},       {0x62, {2, 3}},            {0x63, {0, 4}},    {0x66, {2, 3}},    {0xDF, {1, 2}},
    };
    for (const auto &s : sets) {
        for (int p = 0; p < 256; ++p) {
            bool allowed = std::find(s.allowed.begin(), s.allowed.end(), p) != s.allowed.end();
            if (allowed) continue;
            vct::reset();
            visca_info_s before;
            {
                std::lock_guard lk(visca_engine_lock());
                before = visca_info;
            }
            qft::Bytes in = {0x81, 0x01, 0x04, s.cc, static_cast<uint8_t>(p), 0xFF};
            vct::send(0, in);
            ASSERT_EQ(vct::take_replies(), std::vector<std::string>{norm(SYNTAX)}) << qft::to_hex(in);
            ASSERT_TRUE(vct::take_routed().empty()) << qft::to_hex(in);
            std::lock_guard lk(visca_engine_lock());
            ASSERT_EQ(std::memcmp(&before, &visca_info, sizeof before), 0) << qft::to_hex(in);
        }
    }
    // Direct values one past their largest.
    const std::pair<uint8_t, uint32_t> direct[] = {{0x42, 15}, {0x43, 255}, {0x44, 255}, {0x4A, 21}, {0x4B, 17},
                                                   {0x4C, 15}, {0x4D, 31},  {0x4E, 14},  {0x21, 28}};
    for (const auto &[cc, max] : direct) {
        vct::reset();
        uint32_t v = max + 1;
        qft::Bytes in = {0x81, 0x01, 0x04, cc, uint8_t(v >> 12), uint8_t((v >> 8) & 15), uint8_t((v >> 4) & 15), uint8_t(v & 15), 0xFF};
        vct::send(0, in);
        EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm(SYNTAX)}) << qft::to_hex(in);
        EXPECT_TRUE(vct::take_routed().empty());
    }
}

}  // namespace
