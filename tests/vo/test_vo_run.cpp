// VO bring-up: the children initialised in their order with their pointers into sys_result, and
// the 30 ms thread running SCALER.
#include <gtest/gtest.h>

#include "qf_test.h"
#include "vo_children.h"

namespace {

using vot::log;

TEST(VoRun, InitPointsTheChildrenIntoSysResultAndTicksEvery30ms)
{
    qft::unit_root();
    vot::register_all();
    log().result[1] = -1;  // VOUT fails: printed, the others still initialised
    log().result[2] = 5;   // the block answers VENC's result
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_init(), 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> vo vout block init failed!"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> vo venc block init failed!"), std::string::npos) << out;

    auto ev = log().copy();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0].what, "VOUT.init");
    EXPECT_EQ(ev[0].info, &vo_info.vout_info);
    EXPECT_EQ(ev[0].area, &sys_result.vout);
    EXPECT_EQ(ev[1].what, "SCALER.init");
    EXPECT_EQ(ev[1].info, &vo_info.scaler_info);
    EXPECT_EQ(ev[1].area, &sys_result.scaler);
    EXPECT_EQ(ev[2].what, "VENC.init");
    EXPECT_EQ(ev[2].info, &vo_info.venc_info);
    EXPECT_EQ(ev[2].area, nullptr);

    const scaler_info_s &s = vo_info.scaler_info;
    EXPECT_EQ(s.vi, &sys_result.vi);
    EXPECT_EQ(s.vout, &sys_result.vout);
    EXPECT_EQ(s.sns, &sys_result.sns);
    EXPECT_EQ(s.image, &sys_result.image);
    EXPECT_EQ(vo_info.vout_info.vi, &sys_result.vi);
    EXPECT_EQ(vo_info.vout_info.sns, &sys_result.sns);
    EXPECT_EQ(vo_info.venc_info.vi, &sys_result.vi);
    EXPECT_EQ(vo_info.venc_info.sns, &sys_result.sns);

    ASSERT_TRUE(qft::wait_until([] {
        int runs = 0;
        for (const auto &e : log().copy()) runs += e.what == "SCALER.run";
        return runs >= 4;
    }));
    std::vector<std::chrono::steady_clock::time_point> ticks;
    for (const auto &e : log().copy())
        if (e.what == "SCALER.run") {
            EXPECT_EQ(e.info, &vo_info.scaler_info);
            EXPECT_EQ(e.area, &sys_result.scaler);
            ticks.push_back(e.t);
        }
    for (size_t k = 1; k < ticks.size(); ++k) EXPECT_GE(ticks[k] - ticks[k - 1], std::chrono::milliseconds(30));
}

}  // namespace
