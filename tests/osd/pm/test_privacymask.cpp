// PRIVACYMASK over the simulated cover regions: the mask commands and what they publish, the
// masks in the eight cover slots (where, how big, their colour, black at night, scaled with the
// zoom, moved by the head, gone out of range), bad mask commands, and the centre cross with its
// file.
#include <cstring>
#include <fstream>

#include "base/file_util.h"
#include "lens_optics.h"
#include "pm_fixture.h"
#include "qf_seam.h"

namespace {

using pmt::PrivacyMask;
using pmt::slot;

constexpr uint32_t GREEN = 0x00FF00, BLUE = 0x0000FF, BLACK = 0, RED = 0xFF0000;
const double FX = 960 / std::tan(30 * M_PI / 180);  // focal length in pixels at the wide end
const double FY = 540 / std::tan(std::atan(std::tan(30 * M_PI / 180) * 9 / 16));

// ---- commands and their results ---------------------------------------------------------------

TEST_F(PrivacyMask, CommandsPublishTheirCodes)
{
    ASSERT_EQ(visca(ni_mask(2, -5, 5, 0x14, 2)), 0);
    ASSERT_EQ(visca(ptz_size(9, 3, 4)), 0);
    ASSERT_EQ(visca("81 01 04 7B 0A 01 02 03 0F 0E 0D 01 02 03 04 FF"), 0);
    ASSERT_EQ(visca(head(0x123, 0xFED)), 0);
    ASSERT_EQ(visca("81 01 04 77 01 02 03 04 FF"), 0);
    ASSERT_EQ(visca("81 01 04 78 3F 00 00 01 0A 08 FF"), 0);
    tick();
    const privacymask_result_s &r = area();
    EXPECT_EQ(r.ni_x[2], 0xFFFFFFFBu) << "signed, widened with its sign";
    EXPECT_EQ(r.ni_y[2], 5u);
    EXPECT_EQ(r.ni_width[2], 0x14u);
    EXPECT_EQ(r.ni_height[2], 2u);
    EXPECT_EQ(r.mask_width[9], 3u);
    EXPECT_EQ(r.mask_height[9], 4u);
    EXPECT_EQ(r.ptz_pan[10], 0x123u);
    EXPECT_EQ(r.ptz_tilt[10], 0xFEDu);
    EXPECT_EQ(r.ptz_zoom[10], 0x1234u);
    EXPECT_EQ(r.mask_set_bits, (1u << 9) | (1u << 10));
    EXPECT_EQ(r.pan, 0x123u);
    EXPECT_EQ(r.tilt, 0xFEDu);
    EXPECT_EQ(r.display_bits, 0x01020304u);
    EXPECT_EQ(r.colour_select, 0x3F000001u);
    EXPECT_EQ(r.colour_a, 10u);
    EXPECT_EQ(r.colour_b, 8u);
    EXPECT_EQ(MaskInfo[0].colour, 8) << "byte 7 bit 0: mask 0";
    EXPECT_EQ(MaskInfo[1].colour, 10);
    EXPECT_EQ(MaskInfo[18].colour, 8) << "byte 4 carries masks 18 to 23";
    // 6F clears its mask's set bit again.
    ASSERT_EQ(visca(ni_mask(1, 0, 0, 1, 1)), 0);
    ASSERT_EQ(visca(ptz_size(1, 1, 1)), 0);
    ASSERT_EQ(visca(ni_mask(1, 0, 0, 1, 1)), 0);
    tick();
    EXPECT_EQ(area().mask_set_bits & 2u, 0u);
    // Field angles at the present zoom: 30 and about 18 degrees at the wide end.
    EXPECT_NEAR(area().h_field_angle / 4096.0, 30, 0.01);
    EXPECT_NEAR(area().v_field_angle / 4096.0, 18.0, 0.05);
}

TEST_F(PrivacyMask, SizesOfTheTwoKinds)
{
    struct Row {
        const char *name;
        std::string cmd;
        uint32_t mask;
        uint16_t width, height;
    } rows[] = {
        {"non-interlocked, code 0 makes both 0", ni_mask(0, 0, 0, 0, 5), 0, 0, 0},
        {"non-interlocked, code 3 by 1", ni_mask(1, 0, 0, 3, 1), 1, 96, 48},
        {"non-interlocked, code 20 held at 408", ni_mask(2, 0, 0, 20, 20), 2, 408, 408},
        {"PTZ, code 20 not held", ptz_size(3, 20, 20), 3, 504, 504},
        {"PTZ, code 0 makes both 0", ptz_size(4, 7, 0), 4, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(visca(r.cmd), 0);
        EXPECT_EQ(MaskInfo[r.mask].set_width, r.width);
        EXPECT_EQ(MaskInfo[r.mask].set_height, r.height);
        EXPECT_EQ(MaskInfo[r.mask].defined, 1);
    }
}

TEST_F(PrivacyMask, DisplayBitsSelectMasksSixToAByte)
{
    struct Row {
        const char *cmd;
        uint32_t first, last;  // masks shown
    } rows[] = {
        {"81 01 04 77 00 00 00 3F FF", 0, 5},
        {"81 01 04 77 3F 00 00 00 FF", 18, 23},
        {"81 01 04 77 00 3F 00 00 FF", 12, 17},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cmd);
        ASSERT_EQ(visca(r.cmd), 0);
        for (uint32_t i = 0; i < PM_MASKS; ++i) EXPECT_EQ(MaskInfo[i].shown, i >= r.first && i <= r.last ? 1 : 0) << i;
    }
}

TEST_F(PrivacyMask, TiltCodesTurnIntoAnglesOnTwoSides)
{
    struct Row {
        uint32_t code;
        int32_t tilt;
        uint8_t side;
    } rows[] = {{0, 0x5A000, 1}, {4095, 368280, 0}, {1024, 0, 1}, {2048, 2048, 0}, {3072, 0, 0}, {1025, 1025, 0}};
    for (const Row &r : rows) {
        int32_t t;
        uint8_t s;
        pm_tilt_of_code(r.code, &t, &s);
        EXPECT_EQ(t, r.tilt) << r.code;
        EXPECT_EQ(s, r.side) << r.code;
    }
}

TEST_F(PrivacyMask, BadMaskCommandsChangeNothing)
{
    ASSERT_EQ(visca(ni_mask(3, 1, 1, 2, 2)), 0);
    tick();
    mask_info_s before[PM_MASKS];
    std::memcpy(before, MaskInfo, sizeof before);
    const privacymask_result_s published = area();
    for (const char *bad : {
             "81 01 04 6F 08 00 00 00 00 00 01 00 01 FF",  // non-interlocked masks are 0..7
             "81 01 04 6F FF 00 00 00 00 00 01 00 01 FF",
             "81 01 04 76 18 00 00 01 00 01 FF",           // masks are 0..23
             "81 01 04 7B 18 00 00 00 00 00 00 00 00 00 00 FF",
             "81 01 04 7C 00 FF",                          // answered by the engine
             "81 01 04 76 01 FF",                          // too short
             "81 01 04 6F 01 00 00 FF",
             "81 01 04 7B 01 00 FF",
         }) {
        EXPECT_EQ(visca(bad), -1) << bad;
    }
    tick();
    EXPECT_EQ(std::memcmp(before, MaskInfo, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&published, &area(), sizeof published), 0);
}

// ---- masks in the cover slots ------------------------------------------------------------------

TEST_F(PrivacyMask, NonInterlockedMaskWhereItWasSetInItsColourAndGoneWhenHidden)
{
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 3, 1)), 0);
    ASSERT_EQ(visca(ni_mask(1, -40, 20, 1, 1)), 0);
    ASSERT_EQ(visca(colour(0b10, 10, 8)), 0);
    ASSERT_EQ(visca(display(0b11)), 0);
    tick();
    pmt::Slot a = slot(0), b = slot(1);
    EXPECT_TRUE(a.shown && b.shown);
    EXPECT_EQ(a.x, 960);
    EXPECT_EQ(a.y, 540);
    EXPECT_EQ(a.w, 96);
    EXPECT_EQ(a.h, 48);
    EXPECT_EQ(a.colour, BLUE);
    EXPECT_EQ(b.x, 1920 * 40 / 160);
    EXPECT_EQ(b.y, 1080 * 25 / 90);
    EXPECT_EQ(b.colour, RED);
    EXPECT_EQ(area().shown_bits, 0b11u);
    for (uint32_t s = 2; s < PM_SLOTS; ++s) EXPECT_FALSE(slot(s).shown) << s;

    ASSERT_EQ(visca(display(0b10)), 0);
    tick();
    EXPECT_TRUE(slot(0).shown) << "the shown mask takes the first slot";
    EXPECT_EQ(slot(0).colour, RED);
    EXPECT_FALSE(slot(1).shown);
    ASSERT_EQ(visca(display(0)), 0);
    tick();
    for (uint32_t s = 0; s < PM_SLOTS; ++s) EXPECT_FALSE(slot(s).shown) << s;
}

TEST_F(PrivacyMask, EightSlotsNonInterlockedFirstThenByNumber)
{
    ASSERT_EQ(visca(head(0, 0)), 0);
    for (uint32_t m = 8; m <= 9; ++m) ASSERT_EQ(visca(ptz_size(m, 1, 1)), 0);
    for (uint32_t m = 0; m < 7; ++m) ASSERT_EQ(visca(ni_mask(m, -70 + 20 * int(m), 0, 1, 1)), 0);
    ASSERT_EQ(visca(display(0x37F)), 0);  // non-interlocked 0..6, PTZ 8 and 9
    tick();
    for (uint32_t s = 0; s < PM_SLOTS; ++s) EXPECT_TRUE(slot(s).shown) << s;
    for (uint32_t s = 0; s < 7; ++s) EXPECT_EQ(SaveMaskNum[s], s);
    EXPECT_EQ(SaveMaskNum[7], 8) << "the ninth visible mask (9) gets no slot";
    uint32_t bits = MaskDisplayNum(8);
    for (uint32_t m = 0; m < 7; ++m) bits |= MaskDisplayNum(m);
    EXPECT_EQ(area().shown_bits, bits);

    ASSERT_EQ(visca(display(0x1F)), 0);  // five masks
    tick();
    for (uint32_t s = 0; s < PM_SLOTS; ++s) EXPECT_EQ(slot(s).shown, s < 5) << s;
}

TEST_F(PrivacyMask, BlackAtNightTheirColoursByDay)
{
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 2, 2)), 0);
    ASSERT_EQ(visca(ni_mask(1, 30, 0, 2, 2)), 0);
    ASSERT_EQ(visca(colour(0b01, 9, 10)), 0);
    ASSERT_EQ(visca(display(0b11)), 0);
    tick();
    EXPECT_EQ(slot(0).colour, BLUE);
    EXPECT_EQ(slot(1).colour, GREEN);
    icr(ICR_NIGHT);
    tick();
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(slot(s).colour, BLACK) << s;
    // Placed again at night (a mask moved), they stay black.
    ASSERT_EQ(visca(ni_mask(1, 20, 0, 2, 2)), 0);
    tick();
    EXPECT_EQ(slot(1).colour, BLACK);
    icr(ICR_DAY);
    tick();
    EXPECT_EQ(slot(0).colour, BLUE);
    EXPECT_EQ(slot(1).colour, GREEN);
}

TEST_F(PrivacyMask, NonInterlockedMaskScalesWithTheZoomAndKeepsItsAngularPlace)
{
    ASSERT_EQ(visca(ni_mask(0, 4, 0, 3, 1)), 0);  // 48 pixels right of the centre, 96 x 48
    ASSERT_EQ(visca(display(1)), 0);
    tick(6);
    EXPECT_EQ(slot(0).x, 1008);
    EXPECT_EQ(slot(0).w, 96);
    zoom(0x4000);  // the lens's whole ratio: twenty times the focal length
    tick(8);
    const pmt::Slot t = slot(0);
    const double tele = sim::LensDesign::zoom_ratio;
    EXPECT_NEAR(t.w, 96 * tele, 4);
    EXPECT_NEAR(t.h, 48 * tele, 4);
    // The offset scales by the ratio of the field angles' cotangents, looked up between table points.
    EXPECT_NEAR(t.x, 960 + 48 * tele, 0.005 * 48 * tele + 2);
    EXPECT_EQ(ZoomAvr, 0x4000) << "placed until the zoom average caught up";
}

TEST_F(PrivacyMask, PtzMaskFollowsTheHeadAndHidesPastItsRange)
{
    // Head at the horizon (tilt code 0), pan 0; the mask is set there at the picture's centre.
    ASSERT_EQ(visca(head(0, 0)), 0);
    ASSERT_EQ(visca(ptz_size(5, 3, 3)), 0);
    ASSERT_EQ(visca(colour(1u << 5, 0, 10)), 0);
    ASSERT_EQ(visca(display(1u << 5)), 0);
    tick();
    ASSERT_TRUE(slot(0).shown);
    EXPECT_NEAR(slot(0).x, 960, 1);
    EXPECT_NEAR(slot(0).y, 540, 1);
    EXPECT_EQ(slot(0).w, 96);
    EXPECT_EQ(slot(0).colour, BLUE);

    struct Row {
        const char *name;
        uint32_t pan, tilt;   // head codes
        double dx, dy;        // expected move on screen (pixels)
    } rows[] = {
        {"pan right 5 degrees", 57, 0, -FX * std::tan(57 * 360.0 / 4096 * M_PI / 180), 0},
        {"pan left 5 degrees", 4096 - 57, 0, FX * std::tan(57 * 360.0 / 4096 * M_PI / 180), 0},
        {"pan right 20 degrees", 228, 0, -FX * std::tan(228 * 360.0 / 4096 * M_PI / 180), 0},
        {"tilt down 5 degrees", 0, 4096 - 57, 0, -FY * std::tan(57 * 360.0 / 4096 * M_PI / 180)},
        {"tilt up 5 degrees", 0, 57, 0, FY * std::tan(57 * 360.0 / 4096 * M_PI / 180)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(visca(head(r.pan, r.tilt)), 0);
        tick();
        ASSERT_TRUE(slot(0).shown);
        // Tangents are kept in 1/256: up to 6.5 pixels at the wide end's focal length.
        EXPECT_NEAR(slot(0).x, 960 + r.dx, 7);
        EXPECT_NEAR(slot(0).y, 540 + r.dy, 7);
    }
    // Turned away: past the pan window, and behind the camera.
    for (uint32_t pan : {512u, 2048u}) {
        ASSERT_EQ(visca(head(pan, 0)), 0);
        tick();
        EXPECT_FALSE(slot(0).shown) << pan;
        EXPECT_EQ(area().shown_bits, 0u);
    }
    ASSERT_EQ(visca(head(0, 0)), 0);
    tick();
    EXPECT_TRUE(slot(0).shown) << "back in view";
}

TEST_F(PrivacyMask, PtzMaskScalesWithTheZoom)
{
    ASSERT_EQ(visca(head(0, 0)), 0);
    ASSERT_EQ(visca(ptz_size(0, 3, 1)), 0);
    ASSERT_EQ(visca(display(1)), 0);
    tick(6);
    EXPECT_EQ(slot(0).w, 96);
    zoom(0x2000);  // half way along the zoom: the focal length times the square root of the ratio
    tick(8);
    const double half_way = std::sqrt(sim::LensDesign::zoom_ratio);
    EXPECT_NEAR(slot(0).w, 96 * half_way, 3);
    EXPECT_NEAR(slot(0).h, 48 * half_way, 3);
}

TEST_F(PrivacyMask, PanWindowFollowsTheTiltTable)
{
    // At the horizon the sample lens allows 40 degrees.
    u_AnglePMax = std::min<int32_t>(AngleChange(PM_D90, 12), PM_D90);
    PTZ_TiltAng = PM_D90;
    PTZ_TiltSign = 1;
    mask_info_s m{};
    m.tilt = PM_D90;
    m.tilt_side = 1;
    struct Row {
        int32_t head_pan;
        uint32_t mask_pan;
        uint8_t in;
    } rows[] = {
        {39 * PM_DEG, 0, 1}, {41 * PM_DEG, 0, 0}, {PM_D360 - 39 * PM_DEG, 0, 1}, {5 * PM_DEG, 350 * PM_DEG, 1}, {0, 200 * PM_DEG, 0},
    };
    for (const Row &r : rows) {
        PTZ_PanAng = r.head_pan;
        m.pan = r.mask_pan;
        PM_AngleUseLimit(m);
        EXPECT_EQ(m.in_range, r.in) << r.head_pan / 4096.0 << " against " << r.mask_pan / 4096.0;
    }
    // The tilt window: 38 degrees, across the sides through the horizon.
    PTZ_PanAng = 0;
    m.pan = 0;
    for (auto [tilt, side, in] : {std::tuple{PM_D90 - 37 * PM_DEG, 1, 1}, {PM_D90 - 39 * PM_DEG, 1, 0}, {PM_D90 - 37 * PM_DEG, 0, 1},
                                  {PM_D90 - 39 * PM_DEG, 0, 0}}) {
        m.tilt = static_cast<uint32_t>(tilt);
        m.tilt_side = static_cast<uint8_t>(side);
        PM_AngleUseLimit(m);
        EXPECT_EQ(m.in_range, in) << tilt << " side " << side;
    }
}

TEST_F(PrivacyMask, ChangeCounterWrapsAndStillPlaces)
{
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 1, 1)), 0);
    tick();
    PM_Set_Flag_Now = PM_Set_Flag_Last = 255;
    EXPECT_FALSE(slot(0).shown);
    ASSERT_EQ(visca(display(1)), 0);
    EXPECT_EQ(PM_Set_Flag_Now, 0);
    tick();
    EXPECT_TRUE(slot(0).shown);
}

// ---- the centre cross ----------------------------------------------------------------------

int factory(uint8_t sub, uint8_t step = 0)
{
    const uint8_t f[128] = {0x51, 0xB9, sub, 0x80, step, 0xFF};
    return qf_pm_fac_ctrl(f, sizeof f, 1, &sys_result.privacymask);
}
int privately(uint8_t sub)
{
    const uint8_t f[128] = {0xFE, 0x41, sub, 0xFF};
    return qf_privacymask_private_ctrl(f, sizeof f);
}

pm_centre_data_s centre_file()
{
    pm_centre_data_s c{};
    EXPECT_EQ(qf_file_read_exact(qf_path("/qf/fac/privacymask.txt"), &c, sizeof c), 80);
    return c;
}

TEST_F(PrivacyMask, CrossIsDrawnMovedHeldAndHidden)
{
    ASSERT_EQ(privately(0x01), 0);
    pmt::Slot v = slot(0), h = slot(1);
    EXPECT_TRUE(v.shown && h.shown);
    EXPECT_EQ(v.colour, GREEN);
    // A bar two pixels wide stands on even corners: its middle is within a pixel of the point.
    EXPECT_NEAR(v.x, 960, 1);
    EXPECT_NEAR(v.y, 540, 1);
    EXPECT_EQ(std::pair(v.w, v.h), std::pair(2, 120));
    EXPECT_EQ(std::pair(h.w, h.h), std::pair(120, 2));

    struct Row {
        int (*send)(uint8_t);
        uint8_t sub;
        int x, y;
    } rows[] = {
        {[](uint8_t s) { return privately(s); }, 0x14, 962, 540},
        {[](uint8_t s) { return privately(s); }, 0x11, 962, 538},
        {[](uint8_t s) { return factory(s, 200); }, 0x13, 832, 538},   // 200 to the left, held at 128
        {[](uint8_t s) { return factory(s, 255); }, 0x12, 832, 668},
        {[](uint8_t s) { return factory(s, 7); }, 0x11, 832, 661},
        {[](uint8_t s) { return factory(s, 255); }, 0x14, 1087, 661},
    };
    for (const Row &r : rows) {
        ASSERT_EQ(r.send(r.sub), 0);
        EXPECT_EQ(std::pair(centre_x, centre_y), std::pair(uint16_t(r.x), uint16_t(r.y))) << int(r.sub);
        for (uint32_t s : {0u, 1u}) {
            EXPECT_NEAR(slot(s).x, r.x, 1) << int(r.sub);
            EXPECT_NEAR(slot(s).y, r.y, 1) << int(r.sub);
        }
    }
    EXPECT_EQ(factory(0x03), -1);
    EXPECT_EQ(privately(0x30), -1);
    // Masks wait while the cross is shown.
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 1, 1)), 0);
    ASSERT_EQ(visca(display(1)), 0);
    tick();
    EXPECT_EQ(slot(0).colour, GREEN);
    ASSERT_EQ(factory(0x21), 0);  // hidden again
    tick();
    EXPECT_TRUE(slot(0).shown) << "the mask has its slot back";
    EXPECT_EQ(slot(0).w, 48);
    EXPECT_FALSE(slot(1).shown);
    ASSERT_EQ(privately(0x13), 0);
    EXPECT_EQ(slot(0).w, 48) << "a hidden cross is not moved over the masks";
}

TEST_F(PrivacyMask, SaveWritesTheFrameRatesSlotAndRestartUsesIt)
{
    qft::unit_root().remove("/qf/fac/privacymask.txt");
    ASSERT_EQ(privately(0x01), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(privately(0x13), 0);  // 10 left
    for (int i = 0; i < 3; ++i) ASSERT_EQ(privately(0x11), 0);  // 6 up
    ASSERT_EQ(factory(0x02), 0);
    pm_centre_data_s c = centre_file();
    EXPECT_EQ(c.x_offset[1], 10u);
    EXPECT_EQ(c.x_side[1], 0u);
    EXPECT_EQ(c.y_offset[1], 6u);
    EXPECT_EQ(c.y_side[1], 1u);
    EXPECT_EQ(c.x_offset[0], 0u) << "only the 30 frames a second slot";
    EXPECT_EQ(area().centre_x_offset[1], 10u) << "published before the save is answered";
    tick();
    EXPECT_EQ(area().centre_x_offset[1], 10u);
    EXPECT_EQ(area().centre_y_sign[1], 1u);
    EXPECT_EQ(centre_enable_flag, 0);
    EXPECT_FALSE(slot(1).shown) << "the cross is gone after the save";

    // A restart: the masks are placed about the saved centre.
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    tick();
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 1, 1)), 0);
    ASSERT_EQ(visca(display(1)), 0);
    tick();
    EXPECT_EQ(std::pair(slot(0).x, slot(0).y), std::pair(950, 534));

    // At 60 frames a second: a cross saved 10 left, used after a restart, then cleared; the
    // masks use no offset from then on, and the other rates' slots stay.
    sys_result.vi.frame_rate = 60;
    tick();
    ASSERT_EQ(privately(0x01), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(privately(0x13), 0);
    ASSERT_EQ(factory(0x02), 0);
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    tick();
    ASSERT_EQ(visca(ni_mask(0, 0, 0, 1, 1)), 0);
    ASSERT_EQ(visca(display(1)), 0);
    tick();
    EXPECT_EQ(std::pair(slot(0).x, slot(0).y), std::pair(950, 540));
    ASSERT_EQ(factory(0x20), 0);
    tick();
    EXPECT_EQ(std::pair(slot(0).x, slot(0).y), std::pair(960, 540));
    c = centre_file();
    EXPECT_EQ(c.x_offset[1], 10u);
    EXPECT_EQ(c.y_offset[1], 6u);
    EXPECT_EQ(c.x_offset[3], 0u);
    EXPECT_EQ(c.x_side[3], 0u);
    qft::unit_root().remove("/qf/fac/privacymask.txt");
}

// The factory's calibration survives a save with no cross on the screen: none placed since the
// start (the cross's point was never set), and a second save after the cross went away.
TEST_F(PrivacyMask, SaveWithoutTheCrossKeepsTheCalibration)
{
    pm_centre_data_s cal{};
    cal.x_offset[1] = 10, cal.x_side[1] = 0, cal.y_offset[1] = 6, cal.y_side[1] = 1, cal.mirror_flip[1] = 1;
    const std::string bytes(reinterpret_cast<const char *>(&cal), sizeof cal);
    qft::unit_root().write("/qf/fac/privacymask.txt", bytes);
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    tick();
    ASSERT_EQ(centre_enable_flag, 0);
    ASSERT_EQ(factory(0x02), 0);
    EXPECT_EQ(qft::unit_root().read("/qf/fac/privacymask.txt"), bytes) << "a save before any cross";
    tick();
    EXPECT_EQ(area().centre_x_offset[1], 10u);
    EXPECT_EQ(area().centre_y_offset[1], 6u);

    // Placed 4 right, saved, then saved once more with the cross gone: the placement stays.
    ASSERT_EQ(privately(0x01), 0);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(privately(0x14), 0);
    ASSERT_EQ(factory(0x02), 0);
    ASSERT_EQ(factory(0x02), 0);
    const pm_centre_data_s c = centre_file();
    EXPECT_EQ(std::pair(c.x_offset[1], c.x_side[1]), std::pair(4u, 1u));
    EXPECT_EQ(std::pair(c.y_offset[1], c.y_side[1]), std::pair(0u, 0u));

    // The next start takes what was saved: nothing in the file is out of range.
    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    tick();
    EXPECT_EQ(out.find("out of range"), std::string::npos) << out;
    EXPECT_EQ(u_WidthMove, 4);
    qft::unit_root().remove("/qf/fac/privacymask.txt");
}

TEST_F(PrivacyMask, CrossWaitsForAKnownFrameRate)
{
    sys_result.vi.frame_rate = 24;
    tick();
    ASSERT_EQ(privately(0x01), 0);
    EXPECT_EQ(centre_enable_flag, 0);
    EXPECT_FALSE(slot(0).shown);
}

TEST_F(PrivacyMask, FileOfAnotherSizeIsNotUsed)
{
    pm_centre_data_s c{};
    c.x_offset[1] = 20;
    c.x_side[1] = 1;
    for (size_t n : {sizeof c - 4, sizeof c + 4, size_t(0)}) {
        std::string bytes(reinterpret_cast<const char *>(&c), sizeof c);
        bytes.resize(n, '\0');
        qft::unit_root().write("/qf/fac/privacymask.txt", bytes);
        ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
        tick();
        EXPECT_EQ(area().centre_x_offset[1], 0u) << n;
        EXPECT_EQ(u_WidthMove, 0) << n;
    }
    qft::unit_root().write("/qf/fac/privacymask.txt", std::string(reinterpret_cast<const char *>(&c), sizeof c));
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    tick();
    EXPECT_EQ(area().centre_x_offset[1], 20u);
    EXPECT_EQ(u_WidthMove, 20);
    qft::unit_root().remove("/qf/fac/privacymask.txt");
}

TEST_F(PrivacyMask, CalibrationWordsOutOfRangeTakeTheLibrarysValue)
{
    // Words a save could not have made; the library's calibration is 0 but in slot 2.
    pm_centre_data_s lib{};
    lib.x_offset[2] = 40;
    lib.y_side[2] = 1;
    pm_centre_data_s c{};
    c.x_offset[0] = 255, c.y_offset[0] = 128, c.x_side[0] = 2, c.y_side[0] = 1;  // 128: the cross's reach
    c.x_offset[1] = 0x1FF, c.mirror_flip[1] = 4;
    c.x_offset[2] = 300, c.y_side[2] = 0xFF;
    qft::unit_root().write("/qf/fac/privacymask.txt", std::string(reinterpret_cast<const char *>(&c), sizeof c));
    privacymask_attr.centre = lib;
    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    tick();
    const privacymask_result_s r = area();
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.centre_x_offset), std::end(r.centre_x_offset)), (std::vector<uint32_t>{0, 0, 40, 0}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.centre_y_offset), std::end(r.centre_y_offset)), (std::vector<uint32_t>{128, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.centre_x_sign), std::end(r.centre_x_sign)), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.centre_y_sign), std::end(r.centre_y_sign)), (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.mirror_flip_at_save), std::end(r.mirror_flip_at_save)), (std::vector<uint32_t>{0, 0, 0, 0}));
    for (const char *m : {"x_offset[0] 255 out of range: 0 taken", "x_side[0] 2 out of range: 0 taken", "x_offset[1] 511 out of range: 0 taken",
                          "mirror_flip[1] 4 out of range: 0 taken", "x_offset[2] 300 out of range: 40 taken", "y_side[2] 255 out of range: 1 taken"})
        EXPECT_NE(out.find(std::string("privacymask.txt: ") + m), std::string::npos) << m << "\n" << out;
    EXPECT_EQ(out.find("y_offset[0]"), std::string::npos) << "128 is within reach";
    qft::unit_root().remove("/qf/fac/privacymask.txt");
    privacymask_attr.centre = {};
}

}  // namespace
