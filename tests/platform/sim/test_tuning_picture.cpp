// The tuning's stages of the simulated picture, in-process: they join the chain when the tuning
// is first set, the gamma table is the tone curve, noise reduction smooths the noise the sensor
// adds by its strength, sharpening steepens edges, the colour space's saturation and contrast
// act on the display values, and the mesh correction undoes the lens's vignetting.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "mpi/mpi_vpss.h"
#include "picture.h"
#include "qf_test.h"
#include "shading_model.h"
#include "../../vpss/tuning_support.h"
#include "vpss_model.h"

namespace {

using sim::LinearPicture;

sim::FrameInfo frame()
{
    sim::FrameInfo f;
    f.frame = 1;
    f.time_ns = 1'000'000'000;
    f.width = 1920;
    f.height = 1080;
    return f;
}

LinearPicture linear(uint32_t w = 192, uint32_t h = 108)
{
    LinearPicture p;
    sim::picture_linear(frame(), sim::PictureWindow{}, w, h, INT_MAX, p);
    return p;
}

double mean(const std::vector<float> &v, uint32_t w, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    double s = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) s += v[static_cast<size_t>(y) * w + x];
    return s / ((x1 - x0) * (y1 - y0));
}

double spread(const std::vector<float> &v)
{
    double s = 0, s2 = 0;
    for (float x : v) {
        s += x;
        s2 += static_cast<double>(x) * x;
    }
    const double m = s / v.size();
    return std::sqrt(std::max(0.0, s2 / v.size() - m * m));
}

// A gamma table y = x^(1/g) over the 257 nodes (g = 1: the identity).
void gamma(double g)
{
    mpi_isp_gamma_attr_s a{};
    a.bEnable = 1;
    for (int i = 0; i < ISP_GAMMA_NODE_NUM; ++i)
        a.au16Table[i] = static_cast<uint16_t>(std::lround(std::min(1.0, std::pow(i / 256.0, 1 / g)) * 4095));
    a.enCurveType = 3;
    ASSERT_EQ(sim::isp_gamma_store().set("HI_MPI_ISP_SetGammaAttr", &a), 0);
}

class TuningPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        tunet::stores_reset();
        sim::scene_reset();
        sim::ctl_exec("vignette 0");
        sim::SceneParams p = sim::scene_params();
        p.layout = sim::SceneLayout::flat;
        sim::scene_params_set(p);
    }
    void TearDown() override
    {
        for (int id : stages_) sim::picture_stage_remove(id);
        if (sim::vpss_group(0).created) {
            HI_MPI_VPSS_StopGrp(0);
            HI_MPI_VPSS_DestroyGrp(0);
        }
        tunet::stores_reset();
        sim::scene_reset();
        sim::ctl_exec("vignette 1");
    }
    // Noise of the sensor: a fixed pattern of +-`level` around the signal.
    void noise(float level)
    {
        stages_.push_back(sim::picture_stage_add(sim::kStageSensor, "test noise", [level](const sim::FrameInfo &, LinearPicture &p) {
            uint32_t s = 12345;
            for (auto *plane : {&p.r, &p.g, &p.b})
                for (float &v : *plane) {
                    s = s * 1664525u + 1013904223u;
                    v += level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
                }
        }));
    }
    // Group 0 with noise reduction on and byte 20 of its record (the version word counted) at
    // `strength`.
    void group_nr(uint8_t strength)
    {
        if (!sim::vpss_group(0).created) {
            mpi_vpss_grp_attr_s g{};
            g.u32MaxW = 1920;
            g.u32MaxH = 1080;
            g.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
            g.bNrEn = 1;
            ASSERT_EQ(HI_MPI_VPSS_CreateGrp(0, &g), 0);
        }
        mpi_vpss_grp_nrs_param_s n{};
        n.u32Version = VPSS_NRS_PARAM_VERSION;
        ASSERT_EQ(HI_MPI_VPSS_GetGrpNRSParam(0, &n), 0);
        n.au8Param[20 - sizeof n.u32Version] = strength;
        ASSERT_EQ(HI_MPI_VPSS_SetGrpNRSParam(0, &n), 0);
    }
    std::vector<int> stages_;
};

TEST_F(TuningPicture, StagesJoinWhenTheTuningIsFirstSetAndTheGammaTableIsTheToneCurve)
{
    gamma(1);  // the first Set in this process, if no test before did one
    const std::string list = sim::ctl_exec("picture");
    EXPECT_NE(list.find("600 DRC, defog, gamma"), std::string::npos) << list;
    EXPECT_EQ(list.find("default tone"), std::string::npos) << list;
    EXPECT_LT(list.find("lens vignetting"), list.find("mesh shading correction")) << list;
    EXPECT_LT(list.find("noise reduction, sharpening"), list.find("video input colour space")) << list;

    // The flat field is 18 % grey.
    struct Case {
        double g, display;
    } cases[] = {{1, 0.18}, {2, std::sqrt(0.18)}, {2.6, std::pow(0.18, 1 / 2.6)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.g);
        gamma(c.g);
        const LinearPicture p = linear();
        EXPECT_NEAR(mean(p.g, p.w, 0, 0, p.w, p.h), c.display, 0.005);
    }
    // No gamma table set: the chain's default curve.
    sim::ctl_exec("attr isp.gamma reset");
    const LinearPicture p = linear();
    EXPECT_NEAR(mean(p.g, p.w, 0, 0, p.w, p.h), sim::picture_default_tone(0.18f), 0.005);
}

TEST_F(TuningPicture, NoiseReductionSmoothsTheSensorsNoiseByItsStrength)
{
    gamma(1);
    noise(0.05f);
    double last = 1;
    for (int strength : {0, 128, 255}) {
        SCOPED_TRACE(strength);
        group_nr(static_cast<uint8_t>(strength));
        const double s = spread(linear().g);
        if (strength == 0) {
            EXPECT_NEAR(s, 0.05 / std::sqrt(3.0), 0.004);  // untouched
        }
        EXPECT_LT(s, last * (strength ? 0.8 : 1.01));
        last = s;
    }
    // Off in the group's attribute: untouched at any strength.
    mpi_vpss_grp_attr_s g{};
    ASSERT_EQ(HI_MPI_VPSS_GetGrpAttr(0, &g), 0);
    g.bNrEn = 0;
    ASSERT_EQ(HI_MPI_VPSS_SetGrpAttr(0, &g), 0);
    EXPECT_NEAR(spread(linear().g), 0.05 / std::sqrt(3.0), 0.004);
}

TEST_F(TuningPicture, SharpeningSteepensTheChartsEdges)
{
    gamma(1);
    sim::scene_reset();  // the chart
    auto edges = [] {
        const LinearPicture p = linear(480, 270);
        return spread(p.g);
    };
    mpi_isp_bayer_sharpen_attr_s b{};
    b.bEnable = 1;
    b.bManual = 1;
    double last = 0;
    for (int d : {32, 100, 200}) {
        SCOPED_TRACE(d);
        b.u8SharpenD = static_cast<uint8_t>(d);
        ASSERT_EQ(sim::isp_bayer_sharpen_store().set("HI_MPI_ISP_SetBayerSharpenAttr", &b), 0);
        const double s = edges();
        if (d > 32) {
            EXPECT_GT(s, last * 1.02);
        }
        last = s;
    }
}

TEST_F(TuningPicture, ColourSpaceSaturationAndContrast)
{
    gamma(1);
    sim::scene_reset();  // the chart, with its colour bars
    mpi_vi_csc_attr_s c{0, 50, 50, 50, 50};
    auto colour = [] {
        // The red bar (sixth of eight along the bottom): red against green.
        const LinearPicture p = linear();
        const uint32_t x0 = p.w * 61 / 100, x1 = p.w * 69 / 100, y0 = p.h * 80 / 100, y1 = p.h * 90 / 100;
        return mean(p.r, p.w, x0, y0, x1, y1) - mean(p.g, p.w, x0, y0, x1, y1);
    };
    ASSERT_EQ(sim::vi_csc_store().set("HI_MPI_VI_SetCSCAttr", &c), 0);
    const double neutral = colour();
    EXPECT_GT(neutral, 0.5);
    c.u32SatuVal = 0;
    ASSERT_EQ(sim::vi_csc_store().set("HI_MPI_VI_SetCSCAttr", &c), 0);
    EXPECT_NEAR(colour(), 0, 0.01) << "black and white";

    // Contrast about mid-grey: 0 is flat grey, 100 spreads the picture (in luma: the colour
    // stays).
    auto luma_spread = [] {
        const LinearPicture p = linear();
        std::vector<float> y(p.g.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = 0.299f * p.r[i] + 0.587f * p.g[i] + 0.114f * p.b[i];
        return spread(y);
    };
    c.u32SatuVal = 50;
    struct Case {
        uint32_t contrast;
        double lo, hi;  // the picture's spread against neutral
    } cases[] = {{0, 0, 0.05}, {25, 0.45, 0.55}, {100, 1.2, 1.7}};  // 0: what is left is colour clipped at the display range
    c.u32ContrVal = 50;
    ASSERT_EQ(sim::vi_csc_store().set("HI_MPI_VI_SetCSCAttr", &c), 0);
    const double base = luma_spread();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.contrast);
        c.u32ContrVal = k.contrast;
        ASSERT_EQ(sim::vi_csc_store().set("HI_MPI_VI_SetCSCAttr", &c), 0);
        const double s = luma_spread() / base;
        EXPECT_GE(s, k.lo);
        EXPECT_LE(s, k.hi);
    }
}

TEST_F(TuningPicture, MeshCorrectionUndoesTheVignette)
{
    gamma(1);
    sim::ctl_exec("vignette 1");
    auto corner_to_centre = [] {
        const LinearPicture p = linear();
        return mean(p.g, p.w, 0, 0, 8, 8) / mean(p.g, p.w, p.w / 2 - 4, p.h / 2 - 4, p.w / 2 + 4, p.h / 2 + 4);
    };
    const double vignetted = corner_to_centre();
    EXPECT_LT(vignetted, 0.7);

    // Gains that are the inverse of the fall-off at each node.
    mpi_isp_mesh_shading_attr_s m{};
    m.bEnable = 1;
    m.u16MeshStrength = 1024;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < static_cast<int>(ISP_MLSC_NODES); ++i) {
            const double x = (i % 32) * 1919.0 / 31, y = (i / 32) * 1079.0 / 31;
            m.au32MeshTable[c][i] = static_cast<uint32_t>(std::lround(1024 / sim::lens_falloff(x, y, 1920, 1080, c)));
        }
    ASSERT_EQ(sim::isp_mesh_shading_store().set("HI_MPI_ISP_SetMeshShadingAttr", &m), 0);
    EXPECT_NEAR(corner_to_centre(), 1, 0.03);
    m.bEnable = 0;  // switched off: the vignette is back
    ASSERT_EQ(sim::isp_mesh_shading_store().set("HI_MPI_ISP_SetMeshShadingAttr", &m), 0);
    EXPECT_NEAR(corner_to_centre(), vignetted, 0.01);
}

}  // namespace
