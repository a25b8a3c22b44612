// The camera reset, the custom recall and the APP-tick tasks through the real engine, with
// recording block entries: what each block receives and in which order, the mirror and the file
// after each, the notices on the wire.
#include <gtest/gtest.h>

#include <algorithm>

#include "visca_cmd_harness.h"
#include "app/visca_preset.h"
#include "sample_library.h"

namespace {

using namespace vct;

const char FILE_PATH[] = "/qf/fac/visca.txt";

// The defaults the sample attribute library hands the camera.
visca_info_s library_defaults() { return qft::sample_visca_defaults(); }

std::vector<std::string> routed_as(const std::vector<Routed> &r)
{
    std::vector<std::string> v;
    for (const auto &x : r) v.push_back(x.block + " " + qft::to_hex(x.bytes));
    return v;
}

// Index of the first routed entry equal to `what` ("ISP 81 01 04 .."), or -1.
long find(const std::vector<std::string> &v, const std::string &what)
{
    auto it = std::find(v.begin(), v.end(), what);
    return it == v.end() ? -1 : it - v.begin();
}

long find_last(const std::vector<std::string> &v, const std::string &what)
{
    auto it = std::find(v.rbegin(), v.rend(), what);
    return it == v.rend() ? -1 : static_cast<long>(v.rend() - it) - 1;
}

std::string at(const char *block, const char *hex) { return std::string(block) + " " + norm(hex); }

class ViscaPreset : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        reset();
        qft::unit_root().remove(FILE_PATH);
        std::lock_guard lk(visca_engine_lock());
        visca_attr = library_defaults();
        visca_mirror_take(visca_attr);
        g_ucZoomDirectFlag = g_ucZoomDirectFlag13 = g_ucZoomCombineDirFlag = g_ucZoomMovingPart = 0;
        icr_statu = 3;
        sys_result = {};
        sys_result.vout.output_format = 8;
    }
    void TearDown() override
    {
        std::lock_guard lk(visca_engine_lock());
        sys_result = {};
    }
    static visca_info_s saved()
    {
        visca_info_s v{};
        auto f = qft::unit_root().read(FILE_PATH);
        if (f && f->size() == sizeof v) std::memcpy(&v, f->data(), sizeof v);
        return v;
    }
};

TEST_F(ViscaPreset, CameraResetSendsItsNoticeReappliesTheDefaultsAndWritesThem)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32WbMode = 5;
        visca_info.u32BaudSel = 0x0303;
        visca_info.u32InhibitA = 1;
        ViscaComIndex = 1;
    }
    uint32_t channel = 9;
    ASSERT_EQ(qf_visca_custom_reset(), 0);
    EXPECT_EQ(take_replies(&channel), std::vector<std::string>{norm("90 38 EE 00")});
    EXPECT_EQ(channel, 1u);
    const auto r = routed_as(take_routed());
    const visca_info_s d = library_defaults();

    // The first setting first; each setting to the block that acts on it.
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), at("ISP", "81 01 04 38 02 FF"));
    EXPECT_GE(find(r, at("ISP", "81 01 04 33 03 FF")), 0) << "backlight goes to the exposure control";
    EXPECT_EQ(find(r, at("VPSS", "81 01 04 33 03 FF")), -1);
    EXPECT_GE(find(r, at("VPSS", "81 01 04 4F 00 00 00 07 FF")), 0) << "hue goes to the colour stage";
    for (const char *b : {"ISP", "VPSS", "VO"}) EXPECT_GE(find(r, at(b, "81 01 04 3D 03 FF")), 0) << b;
    EXPECT_LT(find(r, at("VPSS", "81 01 04 01 03 FF")), find(r, at("ISP", "81 01 04 01 03 FF")));
    EXPECT_GE(find(r, at("ISP", "81 01 04 4E 00 00 00 07 FF")), 0) << "the exposure compensation level too";
    EXPECT_GE(find(r, at("VO", "81 01 04 40 1B 0C FF")), 0);
    EXPECT_EQ(r.back(), at("OSD", "81 01 04 40 65 00 FF"));
    for (const char *limits : {"81 01 04 40 05", "81 01 04 40 06", "81 01 04 40 07"})
        for (const auto &x : r) EXPECT_EQ(x.find(limits), std::string::npos) << "the exposure starts at the defaults' limits";

    const visca_info_s m = [] {
        std::lock_guard lk(visca_engine_lock());
        return visca_info;
    }();
    EXPECT_EQ(m.u32WbMode, d.u32WbMode);
    EXPECT_EQ(m.u32BaudSel, 0u);
    EXPECT_EQ(m.u32InhibitA, 0u);
    EXPECT_EQ(m.u32VideoFormat, 8u) << "the format running";
    EXPECT_EQ(m.u32DzoomSpeed, 4u);
    EXPECT_EQ(m.au32Reserved99[11], 48u);
    EXPECT_EQ(qft::unit_root().read(FILE_PATH), std::string(reinterpret_cast<const char *>(&m), sizeof m));
}

TEST_F(ViscaPreset, CameraResetKeepsTheWideDynamicRangeOffTheOutputAt1080p60)
{
    sys_result.vout.output_format = 19;
    qf_visca_custom_reset();
    const auto r = routed_as(take_routed());
    for (const auto &x : r) EXPECT_EQ(x.find("81 01 04 3D"), std::string::npos) << x;
}

TEST_F(ViscaPreset, RecallTakesTheFileChecksEachValueAndDoesNotWrite)
{
    visca_info_s file = library_defaults();
    file.u32LrReverse = 2;
    file.u32NrLevel = 4;
    file.u32DzoomMax = 0;      // would divide by zero in the digital zoom
    file.u32ZoomSpeed = 0x17;  // would turn a tele into a wide
    file.u32Defog = 2;         // the switch alone, as the defog command stores it
    file.u32WbMode = 5;
    file.u32RGain = 0xC8;
    file.u32GainMax = 0xC8;  // a host's gain limits
    file.visca_address = 5;  // link words never come from a file
    ASSERT_EQ(qf_visca_para_rw(1, &file), 0);
    const auto before = qft::unit_root().read(FILE_PATH);

    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_visca_custom_recall(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("out of range"), std::string::npos) << out;
    const auto r = routed_as(take_routed());
    EXPECT_GE(find(r, at("VPSS", "81 01 04 61 02 FF")), 0);
    EXPECT_GE(find(r, at("VO", "81 01 04 61 02 FF")), 0);
    EXPECT_GE(find(r, at("VPSS", "81 01 04 53 04 FF")), 0);
    EXPECT_GE(find(r, at("VO", "81 01 04 40 1B 0C FF")), 0) << "the default maximum, not 0";
    char speed[32];
    std::snprintf(speed, sizeof speed, "81 01 04 40 23 %02X FF", library_defaults().u32ZoomSpeed);
    EXPECT_GE(find(r, at("ISP", speed)), 0) << "the default zoom speed";
    EXPECT_GE(find(r, at("VPSS", "81 01 04 37 02 00 FF")), 0) << "defog on, level 0";
    EXPECT_GE(find(r, at("ISP", "81 01 04 24 72 00 08 FF")), 0) << "the saved video format";
    EXPECT_GE(find(r, at("ISP", "81 01 04 40 05 0C 08 00 00 FF")), 0) << "gain limits as a host sends them";
    for (const auto &x : r) EXPECT_EQ(x.find("81 01 04 40 07"), std::string::npos) << "the defaults' iris limits stay unsent";
    // The manual gains come last, after the day/night switch that re-takes the picture's gains.
    EXPECT_GT(find_last(r, at("ISP", "81 01 04 43 00 00 0C 08 FF")), find(r, at("ISP", "81 01 04 01 03 FF")));
    EXPECT_TRUE(take_replies().empty()) << "a recall sends nothing on the wire";
    EXPECT_EQ(qft::unit_root().read(FILE_PATH), before);
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.visca_address, 1u);
    EXPECT_EQ(visca_info.u32DzoomMax, library_defaults().u32DzoomMax);
}

TEST_F(ViscaPreset, RecallWithoutAFileChangesNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_visca_custom_recall(), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(take_routed().empty());
    EXPECT_FALSE(qft::unit_root().exists(FILE_PATH));
}

TEST_F(ViscaPreset, SaveTakesTheSettingsInEffectAndPresetResetTheDefaults)
{
    snap().image.mirror = 2;
    snap().gamma.defog = 0x23;
    snap().awb.wb_mode = 5;
    snap().awb.r_gain_level = 0x90;
    send(1, qft::hex_bytes("81 01 04 3F 01 7F FF"));
    EXPECT_EQ(take_replies(), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")}));
    visca_info_s f = saved();
    EXPECT_EQ(f.u32LrReverse, 2u);
    EXPECT_EQ(f.u32Defog, 0x23u) << "with its level";
    EXPECT_EQ(f.u32DefogFixed, 2u) << "the switch alone";
    EXPECT_EQ(f.u32WbMode, 5u);
    EXPECT_EQ(f.u32RGain, 0x90u);
    EXPECT_TRUE(take_routed().empty()) << "a save sends nothing to the blocks";

    snap().vout.output_format = 6;
    send(1, qft::hex_bytes("81 01 04 3F 00 7F FF"));
    take_replies();
    f = saved();
    EXPECT_EQ(f.u32LrReverse, library_defaults().u32LrReverse);
    EXPECT_EQ(f.u32VideoFormat, 6u);
    EXPECT_TRUE(take_routed().empty());
}

// ---- the APP-tick tasks --------------------------------------------------------------------
void af_live(size_t w, uint32_t v) { set_area_word(&sys_result.af, w, v); }

TEST_F(ViscaPreset, AlarmNoticeGoesOnceOnTheChannelThatAskedForIt)
{
    {
        std::lock_guard lk(visca_engine_lock());
        ViscaAutoIcrAlarmreplayComIndex = 1;
    }
    sys_result.icr.alarm_reply = 2;
    sys_result.icr.icr_state = 3;
    qf_visca_run();
    EXPECT_TRUE(take_replies().empty());
    sys_result.icr.icr_state = 2;
    uint32_t channel = 9;
    qf_visca_run();
    EXPECT_EQ(take_replies(&channel), std::vector<std::string>{norm("90 07 04 31 02 FF")});
    EXPECT_EQ(channel, 1u);
    qf_visca_run();
    EXPECT_TRUE(take_replies().empty()) << "staying at night sends nothing more";
}

// The VPSS block makes the automatic switch (filter and colour) and its area shows the state only
// once the filter has followed: white balance and focus follow that state, once per change, and
// the VPSS block is sent nothing. A switch the filter could not make never shows, so nothing goes.
TEST_F(ViscaPreset, AutomaticDayNightIsFollowedByWhiteBalanceAndFocusOnce)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32Icr = 3;
    }
    sys_result.icr.icr_auto_mode = 2;
    sys_result.icr.icr_state = 3;
    qf_visca_run();
    EXPECT_TRUE(take_routed().empty()) << "the day in force";
    sys_result.icr.icr_state = 2;
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), std::vector<std::string>{at("ISP", "81 01 04 01 02 FF")});
    qf_visca_run();
    EXPECT_TRUE(take_routed().empty());
    sys_result.icr.icr_state = 3;
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), std::vector<std::string>{at("ISP", "81 01 04 01 03 FF")});
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.u32Icr, 3u);
}

TEST_F(ViscaPreset, ZoomDirectPastTheOpticalEndCompletesWhenBothStagesStandThere)
{
    {
        std::lock_guard lk(visca_engine_lock());
        ViscaComIndex = 1;
        visca_info.u32ZoomTarget = 0x5000;
        qf_visca_reply(0x47, VISCA_REPLY_ACK);
        qf_visca_zoom_direct_wait(9);
        ViscaComIndex = 0;  // a later packet came on the other channel
    }
    take_replies();
    sys_result.scaler.dzoom_enable = 2;
    af_live(AF_WORD_ZOOM_POSITION, 0x3000);
    af_live(AF_WORD_ZOOM_DIRECT_RUNNING, 1);
    qf_visca_run();
    EXPECT_TRUE(take_routed().empty());
    af_live(AF_WORD_ZOOM_POSITION, 0x4000);
    af_live(AF_WORD_ZOOM_DIRECT_RUNNING, 0);
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), std::vector<std::string>{at("VO", "81 01 04 47 05 00 00 00 FF")});
    qf_visca_run();
    EXPECT_TRUE(take_routed().empty()) << "the stage goes once";
    EXPECT_TRUE(take_replies().empty());
    sys_result.scaler.combined_position = 0x1000;
    uint32_t channel = 9;
    qf_visca_run();
    EXPECT_EQ(take_replies(&channel), std::vector<std::string>{norm("90 51 FF")});
    EXPECT_EQ(channel, 1u) << "on the channel of the command";
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(g_ucZoomDirectFlag, 0);
    EXPECT_EQ(visca_info.socket1_busy, 0u);
}

TEST_F(ViscaPreset, TeleInTheCombinedModeHandsOverToTheDigitalZoomAtTheOpticalEnd)
{
    {
        std::lock_guard lk(visca_engine_lock());
        g_ucZoomCombineDirFlag = 2;
        visca_info.u32ZoomSpeed = 5;
    }
    sys_result.scaler.dzoom_enable = 2;
    af_live(AF_WORD_ZOOM_POSITION, 0x4000);
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("ISP", "81 01 04 07 00 FF"), at("VO", "81 01 04 06 25 FF")}));
    {
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(g_ucZoomCombineDirFlag, 0);
        g_ucZoomCombineDirFlag = 3;
    }
    sys_result.scaler.combined_position = 0;
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("VO", "81 01 04 06 00 FF"), at("ISP", "81 01 04 07 35 FF")}));
}

// A stop right behind a hand-over on the tick, before the part it set moving has published a step,
// ends that part: the digital zoom the tele handed over to while the position still shows none,
// and the lens the wide handed back to while the stop's copy of the record still shows the digital
// part. Before, each went to the part the position showed, and the other ran on to its end.
TEST_F(ViscaPreset, AStopRightBehindAHandOverEndsThePartItSetMoving)
{
    {
        std::lock_guard lk(visca_engine_lock());
        g_ucZoomCombineDirFlag = DIR_TELE;
        visca_info.u32ZoomSpeed = 5;
    }
    sys_result.scaler.dzoom_enable = 2;
    af_live(AF_WORD_ZOOM_POSITION, 0x4000);
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("ISP", "81 01 04 07 00 FF"), at("VO", "81 01 04 06 25 FF")}));
    send(1, qft::hex_bytes("81 01 04 07 00 FF"));
    EXPECT_EQ(take_replies(), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")}));
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("ISP", "81 01 04 07 00 FF"), at("VO", "81 01 04 06 00 FF")}))
        << "the digital zoom has not stepped yet";

    {
        std::lock_guard lk(visca_engine_lock());
        g_ucZoomCombineDirFlag = DIR_WIDE;
    }
    af_live(AF_WORD_ZOOM_POSITION, 0x4000);
    sys_result.scaler.combined_position = 0;
    qf_visca_run();
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("VO", "81 01 04 06 00 FF"), at("ISP", "81 01 04 07 35 FF")}));
    snap().scaler.combined_position = 0x10;  // the stop's copy of the record, taken before the tick's
    send(1, qft::hex_bytes("81 01 04 07 00 FF"));
    EXPECT_EQ(take_replies(), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")}));
    EXPECT_EQ(routed_as(take_routed()), (std::vector<std::string>{at("ISP", "81 01 04 07 00 FF"), at("VO", "81 01 04 06 00 FF")}))
        << "the lens has not stepped yet";
}

TEST_F(ViscaPreset, ASecondZoomDirectCompletesTheFirstOnItsOwnSocket)
{
    // The first takes socket 2 (socket 1 is held by another command), the second socket 1.
    std::lock_guard lk(visca_engine_lock());
    visca_info.socket1_busy = 1, visca_info.socket1_cmd = 0x07;
    qf_visca_reply(0x47, VISCA_REPLY_ACK);
    qf_visca_zoom_direct_wait(9);
    visca_info.socket1_busy = 0, visca_info.socket1_cmd = 0xFF;
    qf_visca_reply(0x47, VISCA_REPLY_ACK);
    qf_visca_zoom_direct_wait(13);
    EXPECT_EQ(take_replies(), (std::vector<std::string>{norm("90 42 FF"), norm("90 41 FF"), norm("90 52 FF")}));
    EXPECT_EQ(visca_info.socket2_busy, 0u);
    EXPECT_EQ(visca_info.socket1_cmd, 0x47u) << "the second still waits";
    EXPECT_EQ(g_ucZoomDirectFlag, 0);
    EXPECT_EQ(g_ucZoomDirectFlag13, 1);
}

// A zoom direct to the position the lens stands at, through the dispatcher: the tick after the
// packet completes it on its own socket once the direct-move word reads clear, and only once.
struct StandingCase {
    const char *name;
    std::vector<uint32_t> running;  // the word each tick sees
    size_t completing_tick;
};

class ZoomDirectWhereTheLensStands : public ViscaPreset, public ::testing::WithParamInterface<StandingCase> {};

TEST_P(ZoomDirectWhereTheLensStands, CompletesOnTheFirstTickTheMoveIsNotRunning)
{
    const StandingCase &c = GetParam();
    for (sys_result_s *r : {&sys_result, &snap()}) set_area_word(&r->af, AF_WORD_ZOOM_POSITION, 0x1800);
    qf_visca_run();  // a tick before the packet, with nothing pending
    send(0, qft::hex_bytes("81 01 04 47 01 08 00 00 FF"));
    EXPECT_EQ(take_replies(), std::vector<std::string>{norm("90 41 FF")});
    for (size_t i = 0; i < c.running.size() + 2; ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i);
        af_live(AF_WORD_ZOOM_DIRECT_RUNNING, i < c.running.size() ? c.running[i] : 0);
        qf_visca_run();
        const auto want = i == c.completing_tick ? std::vector<std::string>{norm("90 51 FF")} : std::vector<std::string>{};
        EXPECT_EQ(take_replies(), want);
    }
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.socket1_busy, 0u);
    EXPECT_EQ(g_ucZoomDirectFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoomDirectWhereTheLensStands,
                         ::testing::Values(StandingCase{"NotRunningAtTheTickAfterThePacket", {0}, 0},
                                           StandingCase{"MarkedRunningByAFrameThenCleared", {1, 1, 0}, 2}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
