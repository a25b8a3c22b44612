// GAMMA: the zoom blend of the curve pair, the five curves, the colour space by ISO level and
// exposure histogram, DRC by ISO level and WD state, defog, contrast and hue commands, init,
// and what a failed platform read leaves alone.
#include <gtest/gtest.h>

#include <cmath>

#include "isp/isp_block.h"
#include "qf_test.h"
#include "sys_result.h"
#include "../tuning_support.h"
#include "vpss/gamma/gamma.h"

namespace {

using tunet::Bytes;
using tunet::len;

constexpr uint32_t kKnots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};

gamma_attr_s &attr()
{
    static gamma_attr_s a;
    return a;
}

class Gamma : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        tunet::stores_reset();
        gamma_attr_s &a = attr();
        std::memset(&a, 0, sizeof a);
        std::memcpy(a.iso_knots, kKnots, sizeof kKnots);
        for (int i = 0; i < 257; ++i) {
            a.gamma_curves[0][0][i] = static_cast<uint32_t>(i * 16);        // tele, WD off
            a.gamma_curves[0][1][i] = static_cast<uint32_t>(i * 8 + 1);     // wide, WD off
            a.gamma_curves[1][0][i] = static_cast<uint32_t>(4095 - i * 4);  // tele, WD on
            a.gamma_curves[1][1][i] = static_cast<uint32_t>(2000);          // wide, WD on
        }
        a.gamma_curves[0][0][256] = 9999;  // beyond the 12-bit range: clamped
        tunet::ramp(a.drc_strength, 100, 40);
        tunet::ramp(a.drc_strength_wd[0], 10, 10);
        tunet::ramp(a.drc_strength_wd[1], 20, 20);
        tunet::ramp(a.drc_strength_wd[2], 300, 300);  // beyond the platform's 255
        tunet::ramp(a.luma_offset[0], 0, 15);
        tunet::ramp(a.luma_offset[1], 60, 60);        // more than the brightness setting
        tunet::ramp(a.contrast_offset, 0, 30);
        a.defog_head[0] = 0;
        a.defog_head[1] = 0;
        a.defog_head[2] = 0x10100000;
        for (int i = 0; i < 8; ++i) a.demosaic_head[i] = 100 + i;
        ipc_gamma_reset();
        ASSERT_EQ(ipc_gamma_attr_set(&a), 0);
    }

    // One tick at an ISO, ISO level and zoom position; returns the area.
    static gamma_result_s tick(uint32_t iso = 100, uint8_t level = 1, uint32_t zoom = 0)
    {
        gamma_info_s info{iso, level, zoom};
        gamma_result_s area;
        std::memset(&area, 0xEE, sizeof area);
        EXPECT_EQ(ipc_gamma_run(&info, &area), 0);
        return area;
    }

    static int cmd(const Bytes &b) { return ipc_gamma_visca_ctrl(b.data(), len(b), nullptr); }

    // A frame with this exposure histogram passes the ISP block, which fetches its statistics.
    static void frame_with(const uint32_t (&bins)[256])
    {
        sim::ae_histogram_inject(bins);
        qf_isp_frame_once();
    }
};

TEST_F(Gamma, AttrSetRefusesNullAndLoadsTheWdOffPair)
{
    EXPECT_EQ(ipc_gamma_attr_set(nullptr), -1);
    gamma_state_s s = ipc_gamma_state();
    EXPECT_EQ(s.gamma_table[0][10], 160u);
    EXPECT_EQ(s.gamma_table[1][10], 81u);
}

TEST_F(Gamma, BlendFollowsTheZoomFromWideToTele)
{
    struct Case {
        uint32_t zoom;
        int node;
        uint16_t expect;
    };
    const Case cases[] = {
        {0, 10, 81},                // wide
        {16384, 10, 160},           // tele
        {8192, 10, 121},            // rounded mean of 81 and 160 (120.5)
        {4096, 100, 1001},          // a quarter of the way from 801 to 1600 (1000.75)
        {20000, 10, 160},           // past the tele end: held there
        {0x14000, 10, 160},         // only the low 16 bits count: 0x4000
        {16384, 256, 4095},         // a curve value past 12 bits is clamped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        tick(100, 1, c.zoom);
        EXPECT_EQ(sim::isp_gamma_store().value().au16Table[c.node], c.expect);
    }
}

TEST_F(Gamma, BuiltInCurvesReplaceThePairAndIgnoreTheZoom)
{
    struct Ref {
        int curve, i;
        uint32_t v;
    };
    for (const Ref r : {Ref{1, 1, 67}, Ref{1, 64, 1466}, Ref{1, 128, 2451}, Ref{1, 255, 4084}, Ref{3, 1, 406}, Ref{3, 64, 2298},
                        Ref{3, 128, 3068}, Ref{3, 255, 4089}, Ref{4, 256, 4095}, Ref{2, 0, 0}})
        EXPECT_EQ(ipc_gamma_coefficient[r.curve][r.i], r.v) << "curve " << r.curve << " node " << r.i;

    cmd({0x81, 1, 4, 0x5B, 0x03, 0xFF});
    for (uint32_t zoom : {0u, 9000u, 16384u}) {
        tick(100, 1, zoom);
        EXPECT_EQ(sim::isp_gamma_store().value().au16Table[64], 2298) << zoom;
    }
    // Level 7 takes curve 4; the area shows the level as given.
    cmd({0x81, 1, 4, 0x5B, 0x07, 0xFF});
    gamma_result_s a = tick();
    EXPECT_EQ(a.gamma_level, 7);
    EXPECT_EQ(sim::isp_gamma_store().value().au16Table[64], ipc_gamma_coefficient[4][64]);
    // Level 0 goes back to the attribute pair.
    cmd({0x81, 1, 4, 0x5B, 0x00, 0xFF});
    tick(100, 1, 16384);
    EXPECT_EQ(sim::isp_gamma_store().value().au16Table[10], 160);
}

TEST_F(Gamma, ContrastAndHueCommandsMapToTheirLevels)
{
    struct Case {
        uint8_t p;
        int32_t contrast, limit;
        uint8_t level;
    };
    for (const Case c : {Case{0, 25, 10, 0}, Case{8, 65, 50, 8}, Case{15, 100, 50, 15}, Case{40, 100, 50, 15}, Case{2, 35, 20, 2}}) {
        SCOPED_TRACE(int(c.p));
        cmd({0x81, 1, 4, 0x40, 0x03, c.p, 0xFF});
        EXPECT_EQ(ipc_gamma_state().Contrast, c.contrast);
        EXPECT_EQ(ipc_gamma_state().contrast_limit, c.limit);
        EXPECT_EQ(tick().contrast_level, c.level);
    }
    struct Hue {
        uint8_t p;
        int32_t val;
        uint8_t level;
    };
    for (const Hue h : {Hue{7, 50, 7}, Hue{0, 0, 0}, Hue{14, 100, 14}, Hue{3, 21, 3}, Hue{20, 100, 14}}) {
        SCOPED_TRACE(int(h.p));
        cmd({0x81, 1, 4, 0x4F, 0, 0, 0, h.p, 0xFF});
        EXPECT_EQ(ipc_gamma_state().HueVal, h.val);
        gamma_result_s a = tick();
        EXPECT_EQ(a.hue_level, h.level);
        EXPECT_EQ(sim::vi_csc_store().value().u32HueVal, static_cast<uint32_t>(h.val));
    }
}

TEST_F(Gamma, ColourSpaceFollowsTheIsoLevel)
{
    // Brightness 50 less the luma offset; contrast 65 less the contrast offset, never under the limit.
    struct Case {
        uint32_t iso;
        uint8_t level;
        uint32_t luma, contrast;
    };
    const Case cases[] = {
        {100, 1, 50, 65},     // knots 0 and 1 are both 100: entry 0
        {50, 1, 50, 65},      // below knot 0: entry 0
        {120, 2, 49, 62},     // 20/41 of the way from knot 1 to 2: luma 1 -> 2 gives 1, contrast 2 -> 4 gives 3
        {12800, 15, 35, 35},  // top knot: entry 15 (15 and 30)
        {99999, 15, 35, 35},  // above every knot
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iso);
        tick(c.iso, c.level);
        mpi_vi_csc_attr_s csc = sim::vi_csc_store().value();
        EXPECT_EQ(csc.u32LumaVal, c.luma);
        EXPECT_EQ(csc.u32ContrVal, c.contrast);
        EXPECT_EQ(csc.enCSCMatrix, 0xA5A5A5A5u) << "matrix kept";
        EXPECT_EQ(csc.u32SatuVal, 50u) << "saturation belongs to IMAGE";
    }
    // A reduction past the contrast setting gives the limit; past the brightness, 0.
    cmd({0x81, 1, 4, 0x40, 0x03, 0x00, 0xFF});  // contrast 25, limit 10
    cmd({0x81, 1, 4, 0x3D, 0x02, 0xFF});        // WD on: luma offset 60
    tick(12800, 15);
    EXPECT_EQ(sim::vi_csc_store().value().u32ContrVal, 10u);
    EXPECT_EQ(sim::vi_csc_store().value().u32LumaVal, 0u);
}

TEST_F(Gamma, HistogramSpreadLowersTheContrast)
{
    attr().hist_sum_max = 1000000;
    attr().hist_floor = 10;
    attr().hist_divisor = 4;
    attr().hist_gain = 512;
    ipc_gamma_attr_set(&attr());
    uint32_t bins[256] = {};
    bins[80] = 100000;  // all at the centre: no spread
    frame_with(bins);
    EXPECT_EQ(ipc_csc_aehist_get(), 0);

    std::memset(bins, 0, sizeof bins);
    bins[0] = 4096;   // d = 80: (80 * (80 * 256)) >> 4 = 102400
    bins[200] = 160;  // d = 120: (120 * (120 * 10)) >> 4 = 9000
    frame_with(bins);
    // S = 111400 >> 12 = 27; H = ((27 - 10) / 4) * 512 >> 8 = 8
    EXPECT_EQ(ipc_csc_aehist_get(), 8);
    tick(100, 1);
    EXPECT_EQ(sim::vi_csc_store().value().u32ContrVal, 65u - 8);

    // A 3 MP frame in one bin far from the centre passes 32 bits on its way: no wrap.
    std::memset(bins, 0, sizeof bins);
    bins[255] = 3145728;
    frame_with(bins);
    const uint64_t s = (175ull * (175ull * (3145728 >> 4))) >> 4 >> 12;
    EXPECT_EQ(ipc_csc_aehist_get(), static_cast<int32_t>(((s - 10) / 4) * 512 >> 8));

    // The spread is capped, and a divisor of 0 turns the term off.
    attr().hist_sum_max = 30;
    ipc_gamma_attr_set(&attr());
    EXPECT_EQ(ipc_csc_aehist_get(), ((30 - 10) / 4) * 512 >> 8);
    attr().hist_divisor = 0;
    ipc_gamma_attr_set(&attr());
    EXPECT_EQ(ipc_csc_aehist_get(), 0);
    EXPECT_EQ(ipc_ae_hist_highration_get(), 100u);
}

TEST_F(Gamma, DrcStrengthFollowsIsoLevelAndWdLevel)
{
    struct Case {
        Bytes before;
        uint32_t iso;
        uint8_t level;
        uint32_t strength;
    };
    const Case cases[] = {
        {{}, 100, 1, 100},                                                   // WD off, level 1 at knot 0: entry 0
        {{}, 12800, 15, 40},
        {{0x81, 1, 4, 0x3D, 0x02, 0xFF}, 100, 1, 20},                       // WD on at level 1 (the start level)
        {{0x81, 1, 4, 0x2D, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 100, 1, 10},     // WD level 0
        {{0x81, 1, 4, 0x2D, 0, 0, 0, 9, 0, 0, 0, 0, 0xFF}, 100, 1, 255},    // level 9 held at 2; 300 saturates
        {{0x81, 1, 4, 0x3D, 0x03, 0xFF}, 1131, 8, 68},                      // WD off again, entry 8: 100 - 60 * 8 / 15
    };
    for (const auto &c : cases) {
        if (!c.before.empty()) cmd(c.before);
        tick(c.iso, c.level);
        mpi_isp_drc_attr_s drc = sim::isp_drc_store().value();
        EXPECT_EQ(drc.u32ManualStrength, c.strength) << c.iso;
        EXPECT_EQ(drc.u32AutoStrength, c.strength);
        EXPECT_TRUE(tunet::bytes_are_sentinel(drc, 8, 324)) << "the other words are kept";
    }
    // The area shows WD and its level.
    cmd({0x81, 1, 4, 0x3D, 0x02, 0xFF});
    gamma_result_s a = tick();
    EXPECT_EQ(a.wd, 2);
    EXPECT_EQ(a.wd_level, 2);
    // Not an on/off code: the WD state stays.
    cmd({0x81, 1, 4, 0x3D, 0x00, 0xFF});
    EXPECT_EQ(ipc_gamma_state().WDR_enable, 1);
}

TEST_F(Gamma, DefogOnOffAndFixed)
{
    struct Case {
        Bytes cmd;
        uint32_t enable, op;
        uint8_t strength;
        uint8_t area;
    };
    const Case cases[] = {
        {{0x81, 1, 4, 0x37, 0x02, 0x03, 0xFF}, 1, 1, 210, 0x23},
        {{0x81, 1, 4, 0x37, 0x02, 0x01, 0xFF}, 1, 1, 48, 0x21},
        {{0x81, 1, 4, 0x37, 0x02, 0x00, 0xFF}, 1, 1, 48, 0x20},  // level held at 1
        {{0x81, 1, 4, 0x37, 0x02, 0x09, 0xFF}, 1, 1, 210, 0x29},
        {{0x81, 1, 4, 0x37, 0x03, 0x00, 0xFF}, 0, 0, 0, 0x30},   // off: the head of the library's record
        {{0x81, 1, 4, 0x40, 0x01, 0x02, 0xFF}, 1, 1, 129, 0x22}, // fixed: level 2
        {{0x81, 1, 4, 0x40, 0x01, 0x03, 0xFF}, 0, 0, 0, 0x32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qft::to_hex(c.cmd));
        EXPECT_EQ(cmd(c.cmd), 0);
        mpi_isp_defog_attr_s d = sim::isp_defog_store().value();
        EXPECT_EQ(d.bEnable, c.enable);
        EXPECT_EQ(d.enOpType, c.op);
        EXPECT_EQ(d.u8ManualStrength, c.strength);
        EXPECT_EQ(d.u8AutoStrength, c.strength);
        EXPECT_TRUE(tunet::bytes_are_sentinel(d, 12, sizeof d));
        EXPECT_EQ(tick().defog, c.area);
    }
}

TEST_F(Gamma, InitLoadsTheLibraryImagesAndKeepsTheRest)
{
    for (int i = 0; i < 131; ++i) attr().gamma_image[i] = 0;
    attr().gamma_image[0] = 1;
    attr().drc_image[0][0] = 1;
    attr().drc_image[0][82] = 77;
    attr().drc_image[1][82] = 99;
    ipc_gamma_attr_set(&attr());
    EXPECT_EQ(ipc_gamma_init(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sim::isp_gamma_store().value().bEnable, 1u);
    EXPECT_EQ(sim::isp_drc_store().value().u32AutoStrength, 77u);
    mpi_isp_defog_attr_s defog = sim::isp_defog_store().value();
    EXPECT_EQ(defog.u8VerticalBlock, 0x10);
    EXPECT_TRUE(tunet::bytes_are_sentinel(defog, 12, sizeof defog));
    mpi_isp_demosaic_attr_s dem = sim::isp_demosaic_store().value();
    EXPECT_EQ(dem.bEnable, 100u);
    EXPECT_EQ(dem.au32Param[6], 107u);
    EXPECT_TRUE(tunet::bytes_are_sentinel(dem, 32, sizeof dem));
    EXPECT_EQ(sim::vi_csc_store().value().u32ContrVal, 65u);
    mpi_vi_dci_param_s dci;
    ASSERT_EQ(HI_MPI_VI_GetDCIParam(0, &dci), 0);
    EXPECT_EQ(dci.u32ContrastGain, 48u);
    EXPECT_EQ(dci.u32Strength, 1u);

    // WD on: the init loads the WD DRC image.
    cmd({0x81, 1, 4, 0x3D, 0x02, 0xFF});
    ipc_gamma_init(nullptr, nullptr, nullptr);
    EXPECT_EQ(sim::isp_drc_store().value().u32AutoStrength, 99u);

    // A record that cannot be read is reported and not written; the next step still runs.
    tunet::stores_reset();
    sim::fault_set("HI_MPI_ISP_GetDRCAttr", 0, 1);
    sim::fault_set("HI_MPI_ISP_SetDeFogAttr", 0, 1);
    testing::internal::CaptureStdout();
    ipc_gamma_init(nullptr, nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> DRC PARA GET failed!"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> Defog PARA SET failed!"), std::string::npos) << out;
    EXPECT_EQ(sim::isp_drc_store().status().sets, 0u);
    EXPECT_EQ(sim::isp_demosaic_store().status().sets, 1u);
}

TEST_F(Gamma, StoppedRunLeavesThePlatformButRefreshesTheArea)
{
    testing::internal::CaptureStdout();
    ipc_gamma_private_ctrl(Bytes{0xFE, 59, 2, 0}.data(), 4);
    ipc_gamma_private_ctrl(Bytes{0xFE, 59, 1}.data(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("gamma stop"), std::string::npos);
    EXPECT_NE(out.find("contrast:65"), std::string::npos);
    cmd({0x81, 1, 4, 0x5B, 0x02, 0xFF});
    gamma_result_s a = tick();
    EXPECT_EQ(a.gamma_level, 2);
    EXPECT_EQ(a.contrast_level, 8);
    EXPECT_EQ(a.hue_level, 7);
    EXPECT_EQ(a.defog, 0x30);
    EXPECT_EQ(a.wd, 3);
    EXPECT_EQ(a.wd_level, 1);
    for (uint8_t r : a.reserved) EXPECT_EQ(r, 0);
    EXPECT_EQ(sim::isp_gamma_store().status().sets, 0u);
    EXPECT_EQ(sim::vi_csc_store().status().sets, 0u);
    EXPECT_EQ(sim::isp_drc_store().status().sets, 0u);

    testing::internal::CaptureStdout();
    ipc_gamma_private_ctrl(Bytes{0xFE, 59, 2, 1}.data(), 4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("gamma run"), std::string::npos);
    tick();
    EXPECT_EQ(sim::isp_gamma_store().status().sets, 1u);
}

TEST_F(Gamma, FailedReadSkipsThatWriteOnly)
{
    for (const char *call : {"HI_MPI_ISP_GetGammaAttr", "HI_MPI_VI_GetCSCAttr", "HI_MPI_ISP_GetDRCAttr"}) {
        SCOPED_TRACE(call);
        tunet::stores_reset();
        sim::fault_set(call, 0, 1);
        tick();
        EXPECT_EQ(sim::isp_gamma_store().status().sets, std::string(call) == "HI_MPI_ISP_GetGammaAttr" ? 0u : 1u);
        EXPECT_EQ(sim::vi_csc_store().status().sets, std::string(call) == "HI_MPI_VI_GetCSCAttr" ? 0u : 1u);
        EXPECT_EQ(sim::isp_drc_store().status().sets, std::string(call) == "HI_MPI_ISP_GetDRCAttr" ? 0u : 1u);
    }
}

TEST_F(Gamma, ShortPacketsReadZeroBeyondTheirEnd)
{
    // CAM_ColorHue cut after its command byte: the missing value reads 0.
    const Bytes b{0x81, 1, 4, 0x4F};
    EXPECT_EQ(ipc_gamma_visca_ctrl(b.data(), len(b), nullptr), 0);
    EXPECT_EQ(ipc_gamma_state().HueVal, 0);
    EXPECT_EQ(ipc_gamma_visca_ctrl(nullptr, 0, nullptr), 0);
}

}  // namespace
