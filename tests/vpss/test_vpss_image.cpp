// IMAGE on the simulated module with the ISP and VPSS blocks up as start-up brings them: the
// channel's orientation, colour by effect and day/night, freeze with its held frame and its
// failures, the stabilisation's set-up and switch, and the gyro path over the BMI160.
#include <gtest/gtest.h>

#include <algorithm>

#include "block_entries.h"
#include "camera_shake.h"
#include "chain_up.h"
#include "mmz.h"
#include "mpi/mpi_venc.h"
#include "mpi/mpi_vi_dis.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sys_result.h"
#include "tuning_support.h"
#include "vpss/image/image.h"
#include "vpss_model.h"

namespace {

using tunet::Bytes;
using tunet::len;
using namespace std::chrono_literals;

int vpss(const Bytes &b) { return qf_vpss_visca_ctrl(b.data(), len(b)); }

std::string ctl(const std::string &line) { return sim::ctl_exec(line); }

// A number after `key ` in a control-socket answer.
double field(const std::string &text, const std::string &key)
{
    auto p = text.find(key + " ");
    return p == std::string::npos ? -1 : std::stod(text.substr(p + key.size() + 1));
}

size_t calls(const char *name) { return sim::journal_entries(name).size(); }

uint32_t area_word(size_t w)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&sys_result.image) + 4 * w, 4);
    return v;
}

class Image : public ::testing::Test {
protected:
    static inline qft::SampleRecords rec;
    static inline std::string printed;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qft::chain_buses_open(rec));
        testing::internal::CaptureStdout();
        qft::isp_block_up(rec);
        qft::vpss_block_up(rec);
        // The encoder channel that a freeze restarts.
        mpi_venc_chn_attr_s v{};
        v.stVeAttr.enType = PT_H264;
        v.stVeAttr.stAttrH264e = {1944, 1096, 1920 * 1080 * 2, 0, HI_TRUE, 1920, 1080};
        v.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
        v.stRcAttr.stAttrH264Cbr = {25, 1, 25, 25, 4096, 1};
        HI_MPI_VENC_CreateChn(0, &v);
        HI_MPI_VENC_StartRecvPic(0);
        // The stabilisation's thread says its id as it starts, in its own time.
        qft::wait_until([] { return sim::ctl_exec("dis").find("running 1") != std::string::npos; });
        printed = testing::internal::GetCapturedStdout();
    }

    void SetUp() override
    {
        ASSERT_TRUE(qft::wait_until([] { return sim::frames_flowing() && area_word(3) == IMAGE_OFF; })) << printed;
        sim::fault_clear();
    }

    // Waits for n more VPSS ticks (GAMMA sets the colour space on every one).
    static void wait_ticks(int n)
    {
        const uint64_t from = sim::vi_csc_store().status().sets;
        ASSERT_TRUE(qft::wait_until([&] { return sim::vi_csc_store().status().sets >= from + n; }));
    }
};

TEST_F(Image, InitConfiguresStabilisationAndTheUprightPicture)
{
    // A module without a lens-offset calibration says so and keeps the library's offsets.
    std::string rest = printed;
    if (auto p = rest.find("open file failed\n"); p != std::string::npos) rest.erase(p, 17);
    EXPECT_EQ(rest.find("failed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("dis_run thread id"), std::string::npos) << printed;
    mpi_vi_dis_config_s cfg;
    ASSERT_EQ(HI_MPI_VI_GetDISConfig(0, &cfg), 0);
    const uint32_t expect_cfg[12] = {1, 1, 0, 5, 60, 8, 90, 25, 1, 0, 7, 0};
    EXPECT_EQ(std::memcmp(&cfg, expect_cfg, sizeof cfg), 0) << sim::store_words_text(&cfg, sizeof cfg);
    // Set up enabled, then bypassed.
    auto sets = sim::journal_entries("HI_MPI_VI_SetDISAttr");
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[0].args, "1,2,2,9c40,2,1e0,0");
    EXPECT_EQ(sets[1].args, "0,2,2,9c40,2,1e0,0");
    EXPECT_NE(ctl("dis").find("running 1"), std::string::npos) << ctl("dis");
    auto ch = sim::vpss_channel(0, 0);
    EXPECT_FALSE(ch.mirror);
    EXPECT_FALSE(ch.flip);
    EXPECT_EQ(sim::vi_csc_store().value().u32SatuVal, 50u);
    EXPECT_EQ(area_word(4), IMAGE_OFF) << "stabiliser";
    EXPECT_EQ(area_word(6), 0u);
}

TEST_F(Image, OrientationFollowsMirrorFlipAndMounting)
{
    struct Step {
        uint32_t inverted;
        Bytes cmd;
        bool mirror, flip;
    };
    const Step steps[] = {
        {0, {0x81, 1, 4, 0x61, 0x02, 0xFF}, true, false},   // mirror on
        {0, {0x81, 1, 4, 0x66, 0x02, 0xFF}, false, true},   // flip on turns by 180: flipped, mirror cleared
        {0, {0x81, 1, 4, 0x61, 0x03, 0xFF}, true, true},    // mirror off under a flip
        {0, {0x81, 1, 4, 0x66, 0x03, 0xFF}, false, false},  // flip off with mirror off
        {0, {0x81, 1, 4, 0x61, 0x03, 0xFF}, false, false},
        {1, {0x81, 1, 4, 0x61, 0x03, 0xFF}, true, false},   // mounted upside down: both bits inverted
        {1, {0x81, 1, 4, 0x66, 0x03, 0xFF}, true, true},
        {1, {0x81, 1, 4, 0x61, 0x02, 0xFF}, false, true},
        {0, {0x81, 1, 4, 0x61, 0x03, 0xFF}, false, true},   // the flip bit stays until the next flip command
        {0, {0x81, 1, 4, 0x66, 0x03, 0xFF}, false, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "inverted " << s.inverted << " " << qft::to_hex(s.cmd));
        image_attr_s a = rec.vpss.image;
        a.orientation_inverted = s.inverted;
        {
            std::lock_guard lk(vpss_ctrl_lock);
            ipc_image_attr_set(&a);
        }
        ASSERT_EQ(vpss(s.cmd), 0);
        auto ch = sim::vpss_channel(0, 0);
        EXPECT_EQ(ch.mirror, s.mirror);
        EXPECT_EQ(ch.flip, s.flip);
    }
    wait_ticks(2);
    EXPECT_EQ(area_word(1), 3u) << "flip";
    EXPECT_EQ(area_word(2), 3u) << "mirror";
}

TEST_F(Image, ColourFollowsThePictureEffectAndDayNight)
{
    struct Step {
        Bytes cmd;
        uint32_t saturation;
    };
    const Step steps[] = {
        {{0x81, 1, 4, 0x63, 0x04, 0xFF}, 0},   // black and white
        {{0x81, 1, 4, 0x01, 0x03, 0xFF}, 0},   // day: the effect still takes the colour
        {{0x81, 1, 4, 0x63, 0x00, 0xFF}, 50},  // effect off by day
        {{0x81, 1, 4, 0x01, 0x02, 0xFF}, 0},   // night
        {{0x81, 1, 4, 0x63, 0x00, 0xFF}, 0},   // effect off at night: still none
        {{0x81, 1, 4, 0x01, 0x05, 0xFF}, 50},  // night keeping colour
        {{0x81, 1, 4, 0x63, 0x04, 0xFF}, 0},
        {{0x81, 1, 4, 0x63, 0x00, 0xFF}, 50},
        {{0x81, 1, 4, 0x01, 0x03, 0xFF}, 50},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(qft::to_hex(s.cmd));
        ASSERT_EQ(vpss(s.cmd), 0);
        EXPECT_EQ(sim::vi_csc_store().value().u32SatuVal, s.saturation);
    }
    wait_ticks(2);
    EXPECT_EQ(area_word(0), 0u) << "picture effect";
    EXPECT_EQ(sim::vi_csc_store().value().enCSCMatrix, 0xA5A5A5A5u) << "the rest of the colour space kept";
}

TEST_F(Image, FreezeHoldsOneFrameAndReleasesIt)
{
    const size_t got0 = calls("HI_MPI_VPSS_GetGrpFrame");
    const auto mmz0 = sim::mmz_stats();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);  // again: nothing more
    EXPECT_EQ(calls("HI_MPI_VPSS_GetGrpFrame"), got0 + 1);
    EXPECT_FALSE(sim::bound("16:0:0 -> 7:0:0"));
    ASSERT_TRUE(qft::wait_until([] { return area_word(3) == IMAGE_ON; }));

    // Every tick sends the held frame with a newer time stamp and its reference 128 further.
    ASSERT_TRUE(qft::wait_until([] { return field(ctl("vpss_frames"), "sends") >= 3; }));
    auto sends = sim::journal_entries("HI_MPI_VPSS_SendFrame");
    ASSERT_GE(sends.size(), 2u);
    auto time_ref = [](const std::string &args) { return std::stoul(args.substr(args.find("time_ref=") + 9)); };
    auto pts = [](const std::string &args) { return std::stoull(args.substr(args.find("pts=") + 4)); };
    const auto &a = sends[sends.size() - 2].args, &b = sends.back().args;
    EXPECT_EQ(time_ref(b) - time_ref(a), 128u) << a << " / " << b;
    EXPECT_GT(pts(b), pts(a));
    EXPECT_EQ(sends.back().result, 0);
    // The group passes on only the held frame.
    sim::FrameInfo shown, live = sim::last_frame();
    ASSERT_TRUE(sim::vpss_group_shown(0, live, shown));
    const uint64_t held = shown.frame;
    ASSERT_TRUE(qft::wait_until([&] { return sim::last_frame().frame > held + 5; }));
    ASSERT_TRUE(sim::vpss_group_shown(0, sim::last_frame(), shown));
    EXPECT_EQ(shown.frame, held);
    EXPECT_LT(held, sim::last_frame().frame);

    // Release: bound again, backup off, frame back, encoder restarted.
    const size_t resets = calls("HI_MPI_VENC_ResetChn");
    testing::internal::CaptureStdout();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("****"), std::string::npos) << out;
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
    EXPECT_EQ(calls("HI_MPI_VENC_ResetChn"), resets + 1);
    EXPECT_EQ(sim::journal_entries("HI_MPI_VENC_ResetChn").back().result, 0);
    EXPECT_NE(ctl("vpss_frames").find("backup 0 held 0"), std::string::npos) << ctl("vpss_frames");
    EXPECT_EQ(sim::mmz_stats().blocks, mmz0.blocks) << "no platform memory kept";
    EXPECT_EQ(ipc_image_state().frame.stVFrame.u32PhyAddr[0], 0u);
    ASSERT_TRUE(sim::vpss_group_shown(0, sim::last_frame(), shown));
    EXPECT_EQ(shown.frame, sim::last_frame().frame) << "live again";
    ASSERT_TRUE(qft::wait_until([] { return area_word(3) == IMAGE_OFF; }));

    // Release while live does nothing.
    const size_t binds = calls("HI_MPI_SYS_Bind");
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    EXPECT_EQ(calls("HI_MPI_SYS_Bind"), binds);
}

TEST_F(Image, FreezeFailuresGiveEverythingBack)
{
    struct Case {
        const char *call;
        const char *message;
    };
    const Case cases[] = {
        {"HI_MPI_VPSS_EnableBackupFrame", "**** HI_MPI_VPSS_EnableBackupFrame Faild:a00080f1"},
        {"HI_MPI_VPSS_GetGrpFrame", "**** HI_MPI_VPSS_GetGrpFrame Faild:a00080f1"},
        {"HI_MPI_SYS_UnBind", "**** HI_MPI_SYS_UnBind failed with 0xa00080f1!"},
    };
    const auto mmz0 = sim::mmz_stats();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        sim::fault_set(c.call, 0, 1);
        testing::internal::CaptureStdout();
        ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0")) << "still live";
        EXPECT_NE(ctl("vpss_frames").find("backup 0 held 0"), std::string::npos) << ctl("vpss_frames");
        EXPECT_EQ(sim::mmz_stats().blocks, mmz0.blocks);
        wait_ticks(2);
        EXPECT_EQ(area_word(3), IMAGE_OFF);
    }
    // After the failures a freeze still works.
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
    EXPECT_FALSE(sim::bound("16:0:0 -> 7:0:0"));

    // A release whose re-binding fails stays frozen, and the next release completes it.
    sim::fault_set("HI_MPI_SYS_Bind", 0, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("**** HI_MPI_SYS_Bind failed with"), std::string::npos);
    EXPECT_EQ(ipc_image_state().result.freeze, IMAGE_ON);

    // Once bound, a failing clean-up no longer keeps the picture frozen.
    sim::fault_set("HI_MPI_VPSS_DisableBackupFrame", 0, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("**** HI_MPI_VPSS_DisableBackupFrame Faild"), std::string::npos) << out;
    EXPECT_EQ(ipc_image_state().result.freeze, IMAGE_OFF);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
    EXPECT_EQ(sim::mmz_stats().blocks, mmz0.blocks) << "the frame went back all the same";
    const size_t sends = calls("HI_MPI_VPSS_SendFrame");
    wait_ticks(3);
    EXPECT_EQ(calls("HI_MPI_VPSS_SendFrame"), sends) << "no stale frame sent into the live group";
    // And the next freeze works.
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
    EXPECT_EQ(ipc_image_state().result.freeze, IMAGE_ON);
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    EXPECT_EQ(ipc_image_state().result.freeze, IMAGE_OFF);
}

TEST_F(Image, StabiliserSwitchesOnlyFor02)
{
    struct Step {
        uint8_t p;
        uint32_t enable;
    };
    for (const Step s : {Step{0x02, 1}, Step{0x03, 0}, Step{0x02, 1}, Step{0x00, 0}}) {
        ASSERT_EQ(vpss({0x81, 1, 4, 0x34, s.p, 0xFF}), 0);
        mpi_vi_dis_attr_s a;
        ASSERT_EQ(HI_MPI_VI_GetDISAttr(0, &a), 0);
        EXPECT_EQ(a.bEnable, s.enable) << int(s.p);
        EXPECT_EQ(a.u32TimeLag, 40000u) << "the rest kept";
        EXPECT_EQ(ipc_image_state().dis_enable, s.enable);
    }
    wait_ticks(2);
    EXPECT_EQ(area_word(4), 0u) << "the last code";
    sim::fault_set("HI_MPI_VI_GetDISAttr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ipc_dis_bypass(2), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_VI_GetDISAttr failed with:A00080F1!"), std::string::npos);
}

TEST_F(Image, GyroModeTakesTheMotionFromTheBmi160)
{
    // The private tuning command sets the stabilisation up again in gyro mode 2.
    ASSERT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 2}.data()), 0);
    mpi_vi_dis_config_s cfg;
    ASSERT_EQ(HI_MPI_VI_GetDISConfig(0, &cfg), 0);
    const uint32_t expect_cfg[12] = {1, 0, 2, 5, 80, 8, 85, 25, 1, 1, 7, 10};
    EXPECT_EQ(std::memcmp(&cfg, expect_cfg, sizeof cfg), 0) << sim::store_words_text(&cfg, sizeof cfg);
    EXPECT_EQ(ipc_image_state().dis_callbacks, 1);
    EXPECT_NE(ctl("gyro").find("init 1 started 1"), std::string::npos) << ctl("gyro");
    EXPECT_NE(ctl("dis").find("callbacks 1"), std::string::npos);

    sim::shake_params_set({30, 2});
    ASSERT_EQ(vpss({0x81, 1, 4, 0x34, 0x02, 0xFF}), 0);
    // Settled: the estimate's slow average has found the middle of the swing.
    ASSERT_TRUE(qft::wait_until([] { return field(ctl("gyro"), "served") > 2000; })) << ctl("gyro");
    // Over a second the picture swings across most of its range; what the stabilisation leaves
    // of it moves far less.
    auto swing = [](double &shake_pp, double &left_pp) {
        double smin = 1e9, smax = -1e9, rmin = 1e9, rmax = -1e9;
        const uint64_t end = qf_clock_ns() + 1'200'000'000u;
        while (qf_clock_ns() < end) {
            const uint64_t t = qf_clock_ns();
            sim::DisView v = sim::dis_view(t);
            double sx, sy;
            sim::shake_offset(v.t_ns, sx, sy);  // the frame the estimate was made for
            smin = std::min(smin, sx), smax = std::max(smax, sx);
            rmin = std::min(rmin, sx - v.est_dx), rmax = std::max(rmax, sx - v.est_dx);
            qf_sleep_ms(10);
        }
        shake_pp = smax - smin;
        left_pp = rmax - rmin;
    };
    double shake_pp, left_pp;
    swing(shake_pp, left_pp);
    EXPECT_GT(shake_pp, 50);
    EXPECT_LT(left_pp, 0.25 * shake_pp) << ctl("dis");
    EXPECT_GT(field(ctl("dis"), "gyro_samples"), 300);

    // Gyro data missing: the driver's failure is reported, the estimate stays, nothing breaks.
    ctl("gyro missing on");
    testing::internal::CaptureStdout();
    const double failures = field(ctl("dis"), "gyro_failures");
    ASSERT_TRUE(qft::wait_until([&] { return field(ctl("dis"), "gyro_failures") > failures + 3; }));
    swing(shake_pp, left_pp);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("gyrodev get gyrodata failed"), std::string::npos);
    EXPECT_GT(left_pp, 0.6 * shake_pp) << "without data the swing stays";
    ctl("gyro missing off");

    // A driver answering past its ring and its block is held to them.
    ctl("gyro bad on");
    const double runs = field(ctl("dis"), "gyro_calls");
    ASSERT_TRUE(qft::wait_until([&] { return field(ctl("dis"), "gyro_calls") > runs + 3; }));
    ctl("gyro bad off");

    // Back to mode 0: the gyro is closed, the stabilisation keeps its on/off state.
    ASSERT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 0}.data()), 0);
    EXPECT_NE(ctl("gyro").find("init 0 started 0"), std::string::npos) << ctl("gyro");
    EXPECT_EQ(ipc_image_state().dis_callbacks, 0);
    mpi_vi_dis_attr_s a;
    ASSERT_EQ(HI_MPI_VI_GetDISAttr(0, &a), 0);
    EXPECT_EQ(a.bEnable, 1u);
    EXPECT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 4}.data()), -1) << "no mode 4";
    ASSERT_EQ(vpss({0x81, 1, 4, 0x34, 0x03, 0xFF}), 0);
    sim::shake_params_set({0, 2});
}

TEST_F(Image, GyroSamplesLoseTheirBias)
{
    // The bias follows the signal by 0.1 per sample: a steady count of 40 is worn down to 0.
    float bias = 1.0f;
    struct Step {
        int32_t in, out;
    };
    const Step first[] = {{40, 39}, {40, 39}, {-40, -41}, {100000, 32767}, {-100000, -32768}};
    for (const Step s : first) EXPECT_EQ(ipc_dis_algorclear(s.in, bias), s.out) << s.in;
    float b = 1.0f;
    int32_t last = 0;
    for (int i = 0; i < 600; ++i) last = ipc_dis_algorclear(40, b);
    EXPECT_LE(std::abs(last), 1);
    EXPECT_NEAR(b, 40.0f, 1.0f);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ipc_gyro_getdata(1, 2, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("pstDISGyroData is NULL!"), std::string::npos);
}

}  // namespace
