// DENOISE: the group's 3D parameters by ISO level, shifted by the noise-reduction level and
// saturated to their fields; the WD tables; init of the 2D attribute, noise profile and group;
// commands and the run flag.
#include <gtest/gtest.h>

#include "mpi/mpi_isp_detail.h"
#include "qf_test.h"
#include "../tuning_support.h"
#include "vpss_result.h"
#include "vpss/denoise/denoise.h"
#include "vpss_model.h"

namespace {

using tunet::Bytes;
using tunet::len;

constexpr uint32_t kKnots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};

denoise_attr_s &attr()
{
    static denoise_attr_s a;
    return a;
}

mpi_vpss_grp_nrs_param_s nrs()
{
    mpi_vpss_grp_nrs_param_s r{};
    r.u32Version = VPSS_NRS_PARAM_VERSION;
    EXPECT_EQ(HI_MPI_VPSS_GetGrpNRSParam(0, &r), 0);
    return r;
}

uint8_t byte(const mpi_vpss_grp_nrs_param_s &r, size_t n) { return reinterpret_cast<const uint8_t *>(&r)[n]; }
uint16_t half(const mpi_vpss_grp_nrs_param_s &r, size_t n) { return static_cast<uint16_t>(byte(r, n) | byte(r, n + 1) << 8); }

class Denoise : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        if (!sim::vpss_group(0).created) {
            mpi_vpss_grp_attr_s g{};
            g.u32MaxW = 1920;
            g.u32MaxH = 1080;
            g.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
            g.enDieMode = VPSS_DIE_MODE_DIE;
            g.au32NrWord[3] = 1;
            ASSERT_EQ(HI_MPI_VPSS_CreateGrp(0, &g), 0);
            ASSERT_EQ(HI_MPI_VPSS_StartGrp(0), 0);
        }
    }

    void SetUp() override
    {
        tunet::stores_reset();
        denoise_attr_s &a = attr();
        std::memset(&a, 0, sizeof a);
        std::memcpy(a.iso_knots, kKnots, sizeof kKnots);
        tunet::ramp(a.nrs_b4, 10, 40);
        tunet::ramp(a.nrs_b8, 300, 300);  // past a byte: saturates
        tunet::ramp(a.nrs_b9, 9, 9);
        tunet::ramp(a.nrs_b10, 0x10, 0x10);
        tunet::ramp(a.nrs_b11, 0x11, 0x11);
        tunet::ramp(a.nrs_h12[0], 20, 500);
        tunet::ramp(a.nrs_h12[1], 1000, 1000);
        tunet::ramp(a.nrs_h16[0], 65530, 65530);
        tunet::ramp(a.nrs_h16[1], 2000, 2000);
        tunet::ramp(a.nrs_b18, 18, 18);
        tunet::ramp(a.nrs_b19, 19, 19);
        tunet::ramp(a.nrs_b20[0], 64, 200);
        tunet::ramp(a.nrs_b20[1], 120, 120);
        tunet::ramp(a.nrs_n23, 0, 15);
        tunet::ramp(a.nrs_n24, 7, 7);
        for (int i = 0; i < 7; ++i) a.nr2d_head[i] = 70 + i;
        ipc_denoise_reset();
        ASSERT_EQ(ipc_denoise_attr_set(&a), 0);
        // The group's record starts from the sentinel pattern.
        mpi_vpss_grp_nrs_param_s r;
        r.u32Version = VPSS_NRS_PARAM_VERSION;
        for (size_t i = 0; i < sizeof r.au8Param; ++i) r.au8Param[i] = static_cast<uint8_t>(0xA0 + i);
        ASSERT_EQ(HI_MPI_VPSS_SetGrpNRSParam(0, &r), 0);
    }

    static denoise_result_s tick(uint32_t iso, uint8_t level)
    {
        denoise_info_s info{iso, level};
        denoise_result_s area;
        std::memset(&area, 0xEE, sizeof area);
        EXPECT_EQ(ipc_denoise_run(&info, &area), 0);
        return area;
    }
    static void cmd(const Bytes &b) { EXPECT_EQ(ipc_denoise_visca_ctrl(b.data(), len(b), nullptr), 0); }
};

TEST_F(Denoise, LevelShiftsFourFieldsAndSaturates)
{
    struct Case {
        uint8_t nr;          // noise-reduction level
        uint32_t iso;
        uint8_t iso_level;
        uint16_t h12, h16;   // 16-bit at 12 and 16
        uint8_t b20, n23;    // byte 20, high nibble of 23
    };
    const Case cases[] = {
        {3, 50, 1, 20, 65530, 64, 0},       // level 3: the tables as they are (entry 0 below knot 0)
        {3, 12800, 15, 500, 65530, 200, 15},
        {0, 50, 1, 0, 65500, 0, 0},          // 20 - 30 and 64 - 96 saturate at 0, not round to the top
        {5, 50, 1, 40, 65535, 128, 4},       // 65530 + 20 saturates
        {5, 12800, 15, 520, 65535, 255, 15}, // 200 + 64 and 15 + 4 saturate
        {1, 1131, 8, 276 - 20, 65510, 136 - 64, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "nr " << int(c.nr) << " iso " << c.iso);
        cmd({0x81, 1, 4, 0x53, c.nr, 0xFF});
        denoise_result_s area = tick(c.iso, c.iso_level);
        EXPECT_EQ(area.nr_level, c.nr);
        mpi_vpss_grp_nrs_param_s r = nrs();
        EXPECT_EQ(half(r, 12), c.h12);
        EXPECT_EQ(half(r, 16), c.h16);
        EXPECT_EQ(byte(r, 20), c.b20);
        EXPECT_EQ(byte(r, 23) >> 4, c.n23);
        EXPECT_EQ(byte(r, 23) & 0x0F, (0xA0 + 19) & 0x0F) << "low nibble kept";
        EXPECT_EQ(byte(r, 24) & 0x0F, (0xA0 + 20) & 0x0F);
        EXPECT_EQ(byte(r, 8), 255) << "table past a byte saturates";
        EXPECT_EQ(byte(r, 9), 9);
        EXPECT_EQ(byte(r, 10), 0x10);
        EXPECT_EQ(byte(r, 14), 0x10);
        EXPECT_EQ(byte(r, 11), 0x11);
        EXPECT_EQ(byte(r, 15), 0x11);
        EXPECT_EQ(byte(r, 18), 18);
        EXPECT_EQ(byte(r, 19), 19);
        // Bytes no field names keep what the platform had.
        for (size_t n : {5, 6, 7, 21, 22, 25, 30, 47}) EXPECT_EQ(byte(r, n), 0xA0 + n - 4) << "byte " << n;
    }
}

// The strength the simulated picture applies is the one the block tuned: it follows the
// noise-reduction level and the ISO, in the model's state and in its report.
TEST_F(Denoise, PictureAppliesTheStrengthTheLevelAndTheIsoGive)
{
    struct Case {
        uint8_t nr;  // noise-reduction level
        uint32_t iso;
        uint8_t iso_level;
        uint8_t wd;        // 2 WD on, 3 off
        uint8_t strength;  // 0..255
    };
    const Case cases[] = {
        {3, 50, 1, 3, 64},         {3, 1131, 8, 3, 136},   {3, 12800, 15, 3, 200}, {0, 50, 1, 3, 0},
        {1, 1131, 8, 3, 136 - 64}, {4, 1131, 8, 3, 168},   {5, 50, 1, 3, 128},     {5, 12800, 15, 3, 255},
        {2, 12800, 15, 3, 168},    {3, 100, 1, 2, 120},    {0, 100, 1, 2, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "nr " << int(c.nr) << " iso " << c.iso << " wd " << int(c.wd));
        cmd({0x81, 1, 4, 0x3D, c.wd, 0xFF});
        cmd({0x81, 1, 4, 0x53, c.nr, 0xFF});
        tick(c.iso, c.iso_level);
        const sim::VpssGroupView g = sim::vpss_group(0);
        EXPECT_TRUE(g.nr_enabled);
        EXPECT_EQ(unsigned(g.nr_strength), unsigned(c.strength));
        const std::string report = sim::ctl_exec("vpss");
        EXPECT_NE(report.find("nr 1 strength " + std::to_string(c.strength) + "\n"), std::string::npos) << report;
    }
}

TEST_F(Denoise, WdSelectsTheSecondTablesAndTheAreaShowsOnlyTheLevel)
{
    cmd({0x81, 1, 4, 0x3D, 0x02, 0xFF});
    denoise_result_s area = tick(100, 1);
    mpi_vpss_grp_nrs_param_s r = nrs();
    EXPECT_EQ(half(r, 12), 1000);
    EXPECT_EQ(half(r, 16), 2000);
    EXPECT_EQ(byte(r, 20), 120);
    EXPECT_EQ(area.nr_level, 0) << "0 until the first noise-reduction command";
    for (uint8_t b : area.reserved) EXPECT_EQ(b, 0);
    cmd({0x81, 1, 4, 0x3D, 0x03, 0xFF});
    tick(100, 1);
    EXPECT_EQ(half(nrs(), 12), 20);
    // 0x2D reaches it too; a code that is not on/off leaves the state.
    cmd({0x81, 1, 4, 0x2D, 0x02, 0xFF});
    EXPECT_EQ(ipc_denoise_state().WDR_enable, 1);
    cmd({0x81, 1, 4, 0x3D, 0x09, 0xFF});
    EXPECT_EQ(ipc_denoise_state().WDR_enable, 1);
    // CAM_NR 09 stores 5.
    cmd({0x81, 1, 4, 0x53, 0x09, 0xFF});
    EXPECT_EQ(ipc_denoise_state().level, 5);
    EXPECT_EQ(tick(100, 1).nr_level, 5);
}

TEST_F(Denoise, EveryTickTurnsTheGroupsNoiseReductionOn)
{
    mpi_vpss_grp_attr_s g;
    ASSERT_EQ(HI_MPI_VPSS_GetGrpAttr(0, &g), 0);
    g.bNrEn = 0;
    ASSERT_EQ(HI_MPI_VPSS_SetGrpAttr(0, &g), 0);
    tick(100, 1);
    ASSERT_EQ(HI_MPI_VPSS_GetGrpAttr(0, &g), 0);
    EXPECT_EQ(g.bNrEn, 1u);

    // Stopped: the parameters stay, the area still shows the level.
    testing::internal::CaptureStdout();
    ipc_denoise_private_ctrl(Bytes{0xFE, 57, 2, 0}.data(), 4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("denoise_run:0"), std::string::npos);
    const size_t sets = sim::journal_entries("HI_MPI_VPSS_SetGrpNRSParam").size();
    cmd({0x81, 1, 4, 0x53, 0x01, 0xFF});
    EXPECT_EQ(tick(12800, 15).nr_level, 1);
    EXPECT_EQ(sim::journal_entries("HI_MPI_VPSS_SetGrpNRSParam").size(), sets);

    // A record that cannot be read is not written back.
    ipc_denoise_private_ctrl(Bytes{0xFE, 57, 2, 1}.data(), 4);
    sim::fault_set("HI_MPI_VPSS_GetGrpNRSParam", 0, 1);
    tick(100, 1);
    EXPECT_EQ(sim::journal_entries("HI_MPI_VPSS_SetGrpNRSParam").size(), sets);
    tick(100, 1);
    EXPECT_EQ(sim::journal_entries("HI_MPI_VPSS_SetGrpNRSParam").size(), sets + 1);
}

TEST_F(Denoise, InitSetsTheIspAndTheGroup)
{
    ASSERT_EQ(ipc_denoise_init(nullptr, nullptr, nullptr), 0);
    mpi_isp_nr_attr_s nr = sim::isp_nr_store().value();
    EXPECT_EQ(nr.bEnable, 70u);
    EXPECT_EQ(nr.au32Param[3], 76u);
    EXPECT_TRUE(tunet::bytes_are_sentinel(nr, 28, sizeof nr));
    mpi_isp_np_table_s np = sim::isp_np_table_store().value();
    EXPECT_EQ(std::memcmp(np.au8NPTable, ipc_nptable_attr, 128), 0);
    EXPECT_EQ(np.au8NPTable[7], 0x08);
    EXPECT_EQ(np.au8NPTable[127], 0x3b);
    EXPECT_TRUE(tunet::bytes_are_sentinel(np, 128, sizeof np));
    mpi_vpss_grp_attr_s g;
    ASSERT_EQ(HI_MPI_VPSS_GetGrpAttr(0, &g), 0);
    EXPECT_EQ(g.bNrEn, 1u);
    EXPECT_EQ(g.bHistEn, 0u);
    EXPECT_EQ(g.enDieMode, 2u);
    EXPECT_EQ(g.au32NrWord[0], 0u);
    EXPECT_EQ(g.au32NrWord[1], 0u);
    EXPECT_EQ(g.au32NrWord[3], 1u) << "the words after are kept";
    mpi_vpss_grp_nrs_param_s r = nrs();
    EXPECT_EQ(std::memcmp(&r, &ipc_3d_v3_para, sizeof r), 0);
    EXPECT_EQ(byte(r, 4), 0x20);
    EXPECT_EQ(byte(r, 28), 0x10);
    EXPECT_EQ(byte(r, 29), 0x00);

    sim::fault_set("HI_MPI_ISP_GetNRAttr", 0, 1);
    sim::fault_set("HI_MPI_VPSS_SetGrpNRSParam", 0xA0008003, 1);
    testing::internal::CaptureStdout();
    ipc_denoise_init(nullptr, nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> DENOISE PARA GET failed!"), std::string::npos) << out;
    EXPECT_NE(out.find("HI_MPI_VPSS_SetGrpNRSParam errvalue:a0008003"), std::string::npos) << out;
    EXPECT_EQ(sim::isp_np_table_store().status().sets, 2u) << "the next step still runs";
}

}  // namespace
