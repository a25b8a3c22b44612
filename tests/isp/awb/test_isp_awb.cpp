// The white-balance sub-block over the simulated module on its stepped clock, with the sample
// tuning: the level/gain mapping, the saturation and ACM gains by ISO and zoom, the colour-gain
// levels, the automatic white balance settling on a colour-temperature step in the rendered
// picture, the frozen and indoor/outdoor modes, the gain commands, day/night, and bad input.
#include "../ae_rig.h"

#include "awb_model.h"
#include "isp/awb/awb.h"
#include "picture.h"

namespace {

using namespace ae_rig;

std::vector<uint8_t> cam(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
std::vector<uint8_t> wb(uint8_t p) { return cam({0x81, 0x01, 0x04, 0x35, p, 0xFF}); }
std::vector<uint8_t> colour_gain(uint8_t p) { return cam({0x81, 0x01, 0x04, 0x49, 0x00, 0x00, 0x00, p, 0xFF}); }
std::vector<uint8_t> icr(uint8_t p) { return cam({0x81, 0x01, 0x04, 0x01, p, 0xFF}); }

void scene_ct(double kelvin, sim::SceneLayout layout = sim::SceneLayout::flat)
{
    sim::SceneParams p = sim::scene_params();
    p.layout = layout;
    p.motion = 0;
    p.colour_temp_k = kelvin;
    p.cast_r = p.cast_b = 1;
    sim::scene_params_set(p);
}

// Mean chroma of the rendered picture (U and V less 128) over a centre window, and the largest
// |U-128| or |V-128| anywhere.
struct Chroma {
    double u = 0, v = 0, spread = 0;
};
Chroma chroma_now()
{
    sim::Picture pic;
    sim::picture_channel_now(pic);
    Chroma c;
    const uint32_t cw = pic.w / 2, ch = pic.h / 2;
    size_t n = 0;
    for (uint32_t y = ch / 4; y < ch * 3 / 4; ++y)
        for (uint32_t x = cw / 4; x < cw * 3 / 4; ++x) {
            const double u = pic.u[y * cw + x] - 128.0, v = pic.v[y * cw + x] - 128.0;
            c.u += u, c.v += v, ++n;
        }
    for (size_t i = 0; i < pic.u.size(); ++i) c.spread = std::max({c.spread, std::abs(pic.u[i] - 128.0), std::abs(pic.v[i] - 128.0)});
    c.u /= static_cast<double>(n), c.v /= static_cast<double>(n);
    return c;
}

class Awb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bring_up([](isp_attr_s &) {});
        // The test publishes the zoom position itself, in the AF run's place.
        qf_isp_af_unregister_callback();
    }

    void SetUp() override
    {
        sim::fault_clear();
        ASSERT_EQ(visca(icr(0x03)), 0);
        ASSERT_EQ(visca(wb(0x00)), 0);
        ASSERT_EQ(visca(colour_gain(7)), 0);
        scene_ct(sim::kNeutralKelvin);
        light_lux(100);
        run(120);
    }
    static void light_lux(double lux) { sim::scene_lux_ramp(lux, 0); }
};

TEST_F(Awb, LevelAndGainRoundTripForEveryLevel)
{
    for (int32_t level = 0; level <= 255; ++level)
        EXPECT_EQ(ipc_awb_gain_to_level(ipc_awb_level_to_gain(level)), level) << level;
    EXPECT_EQ(ipc_awb_level_to_gain(128), 2056);
    EXPECT_EQ(ipc_awb_level_to_gain(300), 4095);  // past the top acts as 255
}

TEST_F(Awb, SaturationFollowsIsoKnotsAndTheNightOffset)
{
    struct Case {
        uint32_t iso;
        int32_t level, saturation;
    } cases[] = {
        {50, 1, 128},       // below the first knot: the first knots, held at the first
        {100, 1, 128},      {200, 2, 128},  {1600, 5, 122},  {2400, 5, 118},  // halfway between -12 and -4
        {3276799, 15, 0},   // just below the last knot: 110 - (100 + 10 * almost 1) rounds to 0
        {3276800, 15, 0},   {0xFFFFFFFFu, 15, 0},                             // past the last knot
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ipc_awb_iso_level(c.iso), c.level) << c.iso;
        EXPECT_EQ(ipc_awb_saturation(c.iso), c.saturation) << c.iso;
    }
    ASSERT_EQ(visca(icr(0x02)), 0);  // night
    EXPECT_EQ(ipc_awb_icr_offset(), 512);
    EXPECT_EQ(ipc_awb_saturation(100), 0);
    ASSERT_EQ(visca(icr(0x03)), 0);
    EXPECT_EQ(ipc_awb_saturation(100), 128);
}

TEST_F(Awb, AcmGainsFollowIsoAndZoom)
{
    struct Case {
        uint32_t iso, zoom, luma, hue, sat;
    } cases[] = {
        {100, 0, 128, 128, 128},     {100, 16384, 128, 128, 104}, {100, 8192, 128, 128, 116},
        {100, 0x7FFF, 128, 128, 104}, // past tele: held at tele
        {2400, 0, 122, 128, 116},    {3276800, 16384, 96, 128, 40},
    };
    for (const Case &c : cases) {
        uint32_t g[3];
        ipc_awb_acm_gains(c.iso, c.zoom, g);
        EXPECT_EQ(g[0], c.luma) << c.iso << " " << c.zoom;
        EXPECT_EQ(g[1], c.hue) << c.iso << " " << c.zoom;
        EXPECT_EQ(g[2], c.sat) << c.iso << " " << c.zoom;
    }
    run(2);
    EXPECT_EQ(sim::ctl_exec("awb").find("acm 128 128 128") != std::string::npos, true) << sim::ctl_exec("awb");
}

// Mean |U - 128| + |V - 128| over the whole picture: how much colour it shows.
double colourfulness()
{
    sim::Picture pic;
    sim::picture_channel_now(pic);
    double sum = 0;
    for (size_t i = 0; i < pic.u.size(); ++i) sum += std::abs(pic.u[i] - 128.0) + std::abs(pic.v[i] - 128.0);
    return pic.u.empty() ? 0 : sum / static_cast<double>(pic.u.size());
}

void zoom_set(uint32_t position)
{
    __atomic_store_n(reinterpret_cast<uint32_t *>(&sys_result.af) + AF_WORD_ZOOM_POSITION, position, __ATOMIC_RELAXED);
}

TEST_F(Awb, TeleTakesSomeColourOutOfThePicture)
{
    scene_ct(sim::kNeutralKelvin, sim::SceneLayout::chart);
    zoom_set(0);
    run(60);
    const double wide = colourfulness();
    EXPECT_GT(wide, 4) << "the chart has colour";
    zoom_set(0x4000);
    run(2);
    ASSERT_EQ(sys_result_word(sys_result.af, AF_WORD_ZOOM_POSITION), 0x4000u);
    EXPECT_NE(sim::ctl_exec("awb").find("acm 128 128 104"), std::string::npos) << sim::ctl_exec("awb");
    const double tele = colourfulness();
    // A fifth less colour before the tone curve; its steep foot makes that more after it.
    EXPECT_LT(tele, wide * 0.9) << "the ACM's saturation gain, reduced at tele";
    EXPECT_GT(tele, wide * 0.5);
    zoom_set(0);
    run(2);
    EXPECT_NEAR(colourfulness(), wide, wide * 0.02);
}

TEST_F(Awb, ColourGainLevelsSpanTheRangeAndArePublished)
{
    struct Case {
        uint8_t level;
        int32_t base;
    } cases[] = {{0, -18}, {7, 110}, {14, 238}, {15, 238}};
    for (const Case &c : cases) {
        ASSERT_EQ(visca(colour_gain(c.level)), 0);
        EXPECT_EQ(ipc_awb_color_gain_base(), c.base);
        run(1);
        EXPECT_EQ(sys_result.awb.colour_level, std::min<uint32_t>(c.level, 14));
    }
    // A re-init keeps what the levels mean.
    ASSERT_EQ(qf_isp_private_ctrl(cam({0x00, 49, 3, 0, 0, 0}).data()), 0);
    ASSERT_EQ(visca(colour_gain(7)), 0);
    EXPECT_EQ(ipc_awb_color_gain_base(), 110);
}

TEST_F(Awb, SaturationZeroIsGrey)
{
    scene_ct(sim::kNeutralKelvin, sim::SceneLayout::chart);
    run(60);
    EXPECT_GT(chroma_now().spread, 20) << "the chart has colour";
    ASSERT_EQ(visca(colour_gain(0)), 0);
    run(2);
    EXPECT_EQ(sim::wb_state().saturation, 0u);
    EXPECT_LE(chroma_now().spread, 2);
}

TEST_F(Awb, AColourTemperatureStepIsOrangeThenSettlesNeutral)
{
    const Chroma before = chroma_now();
    EXPECT_LT(std::abs(before.u), 2.0);
    EXPECT_LT(std::abs(before.v), 2.0);
    scene_ct(3000);
    run(1);
    const Chroma orange = chroma_now();
    EXPECT_GT(orange.v, 8) << "warm light shows red";
    EXPECT_LT(orange.u, -8) << "and little blue";
    int settled = -1;
    for (int i = 1; i <= 120 && settled < 0; ++i) {
        run(1);
        const sim::WbState w = sim::wb_state();
        if (std::abs(w.ct - 3000) < 150 && std::abs(chroma_now().v) < 2) settled = i;
    }
    ASSERT_GE(settled, 0) << sim::ctl_exec("awb");
    run(20);
    const Chroma after = chroma_now();
    EXPECT_LT(std::abs(after.u), 2.0);
    EXPECT_LT(std::abs(after.v), 2.0);
    EXPECT_GT(sys_result.awb.b_gain_level, sys_result.awb.r_gain_level) << "warm light needs blue";
}

TEST_F(Awb, FrozenWhiteBalanceKeepsItsGainsThroughAStep)
{
    const sim::WbState at_neutral = sim::wb_state();
    ASSERT_EQ(visca(wb(0x05)), 0);
    EXPECT_EQ(sys_result.awb.wb_mode, 5u) << "published as the command is taken";
    scene_ct(3000);
    run(80);
    const sim::WbState w = sim::wb_state();
    EXPECT_EQ(w.r, at_neutral.r);
    EXPECT_EQ(w.b, at_neutral.b);
    EXPECT_EQ(sys_result.awb.wb_mode, 5u);
    EXPECT_GT(chroma_now().v, 8) << "the picture stays orange";
    // Back to automatic, it settles.
    ASSERT_EQ(visca(wb(0x00)), 0);
    run(80);
    EXPECT_LT(std::abs(chroma_now().v), 2.0);
}

TEST_F(Awb, IndoorAndOutdoorLimitTheRange)
{
    struct Case {
        uint8_t mode;
        double scene_k;
        double lo, hi;  // where the estimate must stay
    } cases[] = {
        {0x02, 3000, 4500, 10000},  // outdoor: a warm scene is taken as 4500 K at the warmest
        {0x01, 8000, 2500, 4500},   // indoor: a cold scene as 4500 K at the coldest
        {0x01, 3000, 2900, 3100},   // indoor light indoors is found
        {0x00, 8000, 7600, 8400},   // and automatic takes the whole range again
    };
    for (const Case &c : cases) {
        ASSERT_EQ(visca(wb(c.mode)), 0);
        scene_ct(c.scene_k);
        run(100);
        const sim::WbState w = sim::wb_state();
        EXPECT_GE(w.ct, c.lo) << int(c.mode) << " at " << c.scene_k;
        EXPECT_LE(w.ct, c.hi) << int(c.mode) << " at " << c.scene_k;
    }
}

TEST_F(Awb, GainCommandsStepFromTheLevelInEffect)
{
    ASSERT_EQ(visca(wb(0x05)), 0);
    run(1);
    const uint32_t r = sys_result.awb.r_gain_level;
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x03, 0x02, 0xFF})), 0);  // up
    run(1);
    EXPECT_EQ(sys_result.awb.r_gain_level, r + 1);
    EXPECT_EQ(sim::wb_state().r, static_cast<uint32_t>(ipc_awb_level_to_gain(static_cast<int32_t>(r + 1))));

    struct Case {
        std::vector<uint8_t> cmd;
        uint32_t r_level, b_level;
    } cases[] = {
        {cam({0x81, 0x01, 0x04, 0x43, 0x00, 0x00, 0x0F, 0x0F, 0xFF}), 255, ~0u},
        {cam({0x81, 0x01, 0x04, 0x03, 0x02, 0xFF}), 255, ~0u},  // stays at the top
        {cam({0x81, 0x01, 0x04, 0x44, 0x00, 0x00, 0x00, 0x00, 0xFF}), ~0u, 0},
        {cam({0x81, 0x01, 0x04, 0x04, 0x03, 0xFF}), ~0u, 0},    // stays at the bottom
        {cam({0x81, 0x01, 0x04, 0x03, 0x00, 0xFF}), 128, ~0u},  // reset
        {cam({0x81, 0x01, 0x04, 0x44, 0x00, 0x00, 0x01, 0x00, 0xFF}), ~0u, 16},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(visca(c.cmd), 0);
        run(1);
        if (c.r_level != ~0u) {
            EXPECT_EQ(sys_result.awb.r_gain_level, c.r_level);
        }
        if (c.b_level != ~0u) {
            EXPECT_EQ(sys_result.awb.b_gain_level, c.b_level);
        }
    }
    EXPECT_EQ(sim::wb_state().r, 2056u);
    EXPECT_EQ(sim::wb_state().b, 257u);
}

TEST_F(Awb, NightFreezesTheGainsAndDayGivesTheModeBack)
{
    ASSERT_EQ(visca(icr(0x02)), 0);
    EXPECT_NE(sim::ctl_exec("awb").find("mode manual"), std::string::npos);
    EXPECT_NE(sim::ctl_exec("awb").find("ccm manual"), std::string::npos);
    run(2);
    EXPECT_EQ(sim::wb_state().saturation, 0u);
    ASSERT_EQ(visca(icr(0x03)), 0);
    EXPECT_NE(sim::ctl_exec("awb").find("mode auto"), std::string::npos);
    EXPECT_NE(sim::ctl_exec("awb").find("ccm auto"), std::string::npos);
    // With the white balance frozen, day keeps it frozen; and a re-init keeps it too.
    ASSERT_EQ(visca(wb(0x05)), 0);
    ASSERT_EQ(visca(icr(0x02)), 0);
    ASSERT_EQ(visca(icr(0x03)), 0);
    EXPECT_NE(sim::ctl_exec("awb").find("mode manual"), std::string::npos);
    ASSERT_EQ(qf_isp_private_ctrl(cam({0x00, 49, 3, 0, 0, 0}).data()), 0);
    EXPECT_NE(sim::ctl_exec("awb").find("mode manual"), std::string::npos);
}

TEST_F(Awb, RunStopFreezesTheTuningButStillPublishes)
{
    ASSERT_EQ(qf_isp_private_ctrl(cam({0x00, 49, 2, 0, 0, 0}).data()), 0);
    ASSERT_EQ(visca(colour_gain(0)), 0);
    run(2);
    EXPECT_EQ(sim::wb_state().saturation, 128u);
    EXPECT_EQ(sys_result.awb.colour_level, 0u);
    ASSERT_EQ(qf_isp_private_ctrl(cam({0x00, 49, 2, 1, 0, 0}).data()), 0);
    run(2);
    EXPECT_EQ(sim::wb_state().saturation, 0u);
}

TEST_F(Awb, BadInput)
{
    // Short packets and unknown command bytes.
    EXPECT_EQ(ipc_awb_visca_ctrl(cam({0x81, 0x01, 0x04, 0x35}).data(), 4, nullptr), -1);
    EXPECT_EQ(ipc_awb_visca_ctrl(cam({0x81, 0x01, 0x04, 0x43, 0x00, 0x00}).data(), 6, nullptr), -1);
    EXPECT_EQ(ipc_awb_visca_ctrl(cam({0x81, 0x01, 0x04, 0x77, 0x00, 0xFF}).data(), 6, nullptr), -1);
    EXPECT_EQ(ipc_awb_visca_ctrl(cam({0x81, 0x01, 0x04, 0x10, 0x00, 0xFF}).data(), 6, nullptr), 0);
    EXPECT_EQ(ipc_awb_visca_ctrl(nullptr, 6, nullptr), -1);

    // A failing white-balance query keeps the last levels.
    ASSERT_EQ(visca(wb(0x05)), 0);
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x43, 0x00, 0x00, 0x04, 0x00, 0xFF})), 0);
    run(1);
    ASSERT_EQ(sys_result.awb.r_gain_level, 64u);
    sim::fault_set("HI_MPI_ISP_QueryWBInfo", 0xA01C8006u);
    run(3);
    EXPECT_EQ(sys_result.awb.r_gain_level, 64u);
    sim::fault_clear();

    // A statistics configuration that cannot be read fails the init; a white-balance attribute
    // that cannot be read is not written back.
    sim::fault_set("HI_MPI_ISP_GetStatisticsConfig", 0xA01C8006u, 1);
    EXPECT_EQ(ipc_awb_init(nullptr, nullptr, nullptr), -1);
    ASSERT_EQ(visca(wb(0x05)), 0);
    const sim::WbState before = sim::wb_state();
    sim::fault_set("HI_MPI_ISP_GetWBAttr", 0xA01C8006u, 1);
    ASSERT_EQ(visca(wb(0x00)), 0);
    EXPECT_EQ(sim::wb_state().r, before.r);
    EXPECT_NE(sim::ctl_exec("awb").find("mode manual"), std::string::npos);

    // Gains past the top act as the top.
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x43, 0x00, 0x0F, 0x0F, 0x0F, 0xFF})), 0);
    EXPECT_EQ(sim::wb_state().r, 4095u);
}

}  // namespace
