// VO bring-up with its real children on the simulated module: a child that fails is reported and
// the ones after it still come up, the block answers the encoder's result (the last child's), and
// the block's thread moves the digital zoom on the module's stepped clock.
#include <gtest/gtest.h>

#include "block_entries.h"
#include "clock.h"
#include "mpi/mpi_vpss.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"
#include "vo/vo_block.h"
#include "vo_model.h"
#include "vpss_crop.h"
#include "vpss_model.h"

namespace {

TEST(VoRun, AFailedChildIsReportedTheOthersComeUpAndTheThreadZooms)
{
    qft::unit_root();
    sim::clock_set(sim::ClockMode::stepped);
    ASSERT_EQ(vot::make_full_hd_group(), 0);
    vi_result_s vi{0, 0, 1920, 1080, 25};
    sys_result_publish(sys_result.vi, vi);
    sns_result_s sns{};
    sns.format_count = 4;
    const uint32_t formats[4] = {8, 6, 19, 20};
    std::copy(std::begin(formats), std::end(formats), sns.format_list);
    sys_result_publish(sys_result.sns, sns);

    ASSERT_EQ(qf_vo_register(), 0);
    static vo_attr_s attr;
    attr = {};
    attr.scaler = {12, 0, 100};
    qf_vo_attr_set(&attr);

    // The output refuses its device attributes; the encoder's channel cannot be bound to the group.
    sim::fault_set("HI_MPI_VO_SetPubAttr", 0, 1);
    sim::fault_set("HI_MPI_SYS_Bind", 0xA0008004, 1);
    testing::internal::CaptureStdout();
    const int r = qf_vo_init();
    const std::string out = testing::internal::GetCapturedStdout();
    sim::fault_clear();

    EXPECT_NE(out.find(">>>> vo vout block init failed!"), std::string::npos) << out;
    EXPECT_FALSE(sim::vo_view().dev_enabled);
    // The encoder was tried after it, and its failure is the block's answer.
    EXPECT_NE(out.find(">>>> vo venc block init failed!"), std::string::npos) << out;
    EXPECT_NE(out.find("failed with 0xa0008004!"), std::string::npos) << out;
    EXPECT_NE(r, 0);

    // The digital zoom came up between the two, and the block's thread runs it every 30 ms of
    // the module's clock.
    ASSERT_EQ(SetScalerBaseValueForVpss(), 0);
    sim::time_advance(0);
    const int32_t y0 = sim::vpss_group(0).crop_enabled ? sim::vpss_group(0).crop_y : 0;
    qft::Bytes tele = qft::hex_bytes("81 01 04 06 27 FF");  // 10 lines a period
    qf_vo_visca_ctrl(tele.data(), static_cast<uint32_t>(tele.size()));
    sim::time_advance_ms(29);
    EXPECT_EQ(sim::vpss_group(0).crop_enabled ? sim::vpss_group(0).crop_y : 0, y0) << "not before its period";
    sim::time_advance_ms(1);
    EXPECT_EQ(sim::vpss_group(0).crop_y, y0 + 10);
    sim::time_advance_ms(60);
    EXPECT_EQ(sim::vpss_group(0).crop_y, y0 + 30);
    EXPECT_TRUE(sim::clock_stalled().empty());
}

}  // namespace
