// IMAGE on the simulated module with the ISP and VPSS blocks up as start-up brings them: the
// channel's orientation, colour by effect and day/night, freeze with its held frame and its
// failures, the stabilisation's set-up and switch, and the gyro path over the BMI160 (on the
// module's stepped clock, also with the stabilisation's thread running late).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "block_entries.h"
#include "camera_shake.h"
#include "chain_up.h"
#include "mmz.h"
#include "mpi/mpi_venc.h"
#include "mpi/mpi_vi_dis.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sys_result.h"
#include "../tuning_support.h"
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
        ASSERT_TRUE(qft::wait_until([] { return sim::frames_flowing() && area_word(3) == ONOFF_OFF; })) << printed;
        sim::fault_clear();
    }

    // The gyro tests run on the module's stepped clock. The stabilisation's thread runs beside
    // that clock, inside the platform's loop, not in step with it: each frame is stepped on its
    // own and its estimate waited for, so what the tests see depends on the clock alone, never on
    // when a loaded machine gets round to that thread.
    struct SteppedClock {
        SteppedClock() { sim::clock_set(sim::ClockMode::stepped); }
        ~SteppedClock() { sim::clock_set(sim::ClockMode::realtime); }
        SteppedClock(const SteppedClock &) = delete;
        SteppedClock &operator=(const SteppedClock &) = delete;
    };

    static constexpr double kShakePx = 30, kShakeHz = 2;
    static constexpr int kSettleFrames = 75;  // 3 s: the estimate's slow average has found the middle of the swing

    // Frames the stabilisation has not estimated yet.
    static double dis_waiting() { return field(ctl("dis"), "waiting"); }

    static uint64_t frame_period_ns() { return static_cast<uint64_t>(1e9 / sim::last_frame().fps + 0.5); }

    // n frames, each estimated before the next comes.
    static void frames_estimated(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(sim::frames_step(1), 1u);
            ASSERT_TRUE(qft::wait_until([] { return dis_waiting() == 0; }, 20000ms, 1ms)) << ctl("dis");
        }
    }

    // The camera shaking, and the clock at the start of a swing: the swing follows the module's
    // clock, so every run switches the stabilisation on at the same point of it.
    static void shaking_at_swing_start()
    {
        sim::shake_params_set({kShakePx, kShakeHz});
        const auto swing_ns = static_cast<uint64_t>(1e9 / kShakeHz);
        for (int n = 0;; ++n) {
            ASSERT_NO_FATAL_FAILURE(frames_estimated(1));
            // Done when the next frame is the first of a swing.
            const uint64_t period = frame_period_ns();
            if ((sim::last_frame().time_ns + period) % swing_ns < period) return;
            ASSERT_LT(n, 30) << "one swing";
        }
    }

    // Peak-to-peak swings (sensor pixels) of the picture and of what the stabilisation leaves of
    // it, each at the frame its estimate was made for.
    struct Swing {
        double smin = 1e9, smax = -1e9, rmin = 1e9, rmax = -1e9;
        void add()
        {
            const uint64_t t = sim::last_frame().time_ns;
            const sim::DisView v = sim::dis_view(t);
            EXPECT_EQ(v.t_ns, t) << "the estimate of the last frame";
            double sx, sy;
            sim::shake_offset(v.t_ns, sx, sy);
            smin = std::min(smin, sx), smax = std::max(smax, sx);
            rmin = std::min(rmin, sx - v.est_dx), rmax = std::max(rmax, sx - v.est_dx);
        }
        double shake_pp() const { return smax - smin; }
        double left_pp() const { return rmax - rmin; }
    };

    // n more frames into a swing.
    static void swing(int n, Swing &s)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_NO_FATAL_FAILURE(frames_estimated(1));
            s.add();
        }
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
    EXPECT_EQ(area_word(4), ONOFF_OFF) << "stabiliser";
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
    ASSERT_TRUE(qft::wait_until([] { return area_word(3) == ONOFF_ON; }));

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
    ASSERT_TRUE(qft::wait_until([] { return area_word(3) == ONOFF_OFF; }));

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
        EXPECT_EQ(area_word(3), ONOFF_OFF);
    }
    // After the failures a freeze still works.
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
    EXPECT_FALSE(sim::bound("16:0:0 -> 7:0:0"));

    // A release whose re-binding fails stays frozen, and the next release completes it.
    sim::fault_set("HI_MPI_SYS_Bind", 0, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("**** HI_MPI_SYS_Bind failed with"), std::string::npos);
    EXPECT_EQ(ipc_image_state().result.freeze, ONOFF_ON);

    // Once the re-binding succeeds, the release ends the freeze even when the clean-up fails.
    sim::fault_set("HI_MPI_VPSS_DisableBackupFrame", 0, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("**** HI_MPI_VPSS_DisableBackupFrame Faild"), std::string::npos) << out;
    EXPECT_EQ(ipc_image_state().result.freeze, ONOFF_OFF);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
    EXPECT_EQ(sim::mmz_stats().blocks, mmz0.blocks) << "the frame went back all the same";
    const size_t sends = calls("HI_MPI_VPSS_SendFrame");
    wait_ticks(3);
    EXPECT_EQ(calls("HI_MPI_VPSS_SendFrame"), sends) << "no stale frame sent into the live group";
    // And the next freeze works.
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x02, 0xFF}), 0);
    EXPECT_EQ(ipc_image_state().result.freeze, ONOFF_ON);
    ASSERT_EQ(vpss({0x81, 1, 4, 0x62, 0x03, 0xFF}), 0);
    EXPECT_EQ(ipc_image_state().result.freeze, ONOFF_OFF);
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
    SteppedClock stepped;
    ASSERT_NO_FATAL_FAILURE(shaking_at_swing_start());
    // The private tuning command sets the stabilisation up again in gyro mode 2.
    ASSERT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 2}.data()), 0);
    mpi_vi_dis_config_s cfg;
    ASSERT_EQ(HI_MPI_VI_GetDISConfig(0, &cfg), 0);
    const uint32_t expect_cfg[12] = {1, 0, 2, 5, 80, 8, 85, 25, 1, 1, 7, 10};
    EXPECT_EQ(std::memcmp(&cfg, expect_cfg, sizeof cfg), 0) << sim::store_words_text(&cfg, sizeof cfg);
    EXPECT_EQ(ipc_image_state().dis_callbacks, 1);
    EXPECT_NE(ctl("gyro").find("init 1 started 1"), std::string::npos) << ctl("gyro");
    EXPECT_NE(ctl("dis").find("callbacks 1"), std::string::npos);

    ASSERT_EQ(vpss({0x81, 1, 4, 0x34, 0x02, 0xFF}), 0);
    // Settled: the estimate's slow average has found the middle of the swing.
    ASSERT_NO_FATAL_FAILURE(frames_estimated(kSettleFrames));
    // Over 1.2 s the picture swings across most of its range; what the stabilisation leaves of it
    // moves far less.
    const double samples = field(ctl("dis"), "gyro_samples");
    Swing on;
    ASSERT_NO_FATAL_FAILURE(swing(30, on));
    EXPECT_GT(on.shake_pp(), 50);
    EXPECT_LT(on.left_pp(), 0.25 * on.shake_pp()) << ctl("dis");
    EXPECT_GE(field(ctl("dis"), "gyro_samples"), samples + 30 * 40) << "the rates of every millisecond";

    // Gyro data missing: every frame's request fails and is reported, the estimate stays where it
    // was and the swing comes back; nothing breaks.
    ctl("gyro missing on");
    const double failures = field(ctl("dis"), "gyro_failures");
    testing::internal::CaptureStdout();
    Swing missing;
    ASSERT_NO_FATAL_FAILURE(swing(30, missing));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("gyrodev get gyrodata failed"), std::string::npos);
    EXPECT_EQ(field(ctl("dis"), "gyro_failures"), failures + 30);
    EXPECT_GT(missing.left_pp(), 0.6 * missing.shake_pp()) << "without data the swing stays";
    ctl("gyro missing off");

    // A driver answering past its ring and its block is held to them.
    ctl("gyro bad on");
    const double calls = field(ctl("dis"), "gyro_calls");
    ASSERT_NO_FATAL_FAILURE(frames_estimated(4));
    EXPECT_EQ(field(ctl("dis"), "gyro_calls"), calls + 4);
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

TEST_F(Image, GyroEstimateTakesEveryFrameWhenItsThreadIsLate)
{
    // A loaded host runs the stabilisation's thread late. The frames it missed wait in the video
    // input's buffers and are estimated in turn, so it comes back to the estimate it would have
    // made on time. Released at the far end of the swing, where a thread that went straight to
    // the newest frame would move its slow average furthest at once, it leaves the swing as small
    // as ever.
    SteppedClock stepped;
    ASSERT_NO_FATAL_FAILURE(shaking_at_swing_start());
    ASSERT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 2}.data()), 0);
    ASSERT_EQ(vpss({0x81, 1, 4, 0x34, 0x02, 0xFF}), 0);
    ASSERT_NO_FATAL_FAILURE(frames_estimated(kSettleFrames));
    Swing s;
    ASSERT_NO_FATAL_FAILURE(swing(5, s));
    constexpr int kHeld = 20;  // 0.8 s: within the buffers
    const uint64_t period = frame_period_ns();
    for (int n = 0;; ++n) {
        double sx, sy;
        sim::shake_offset(sim::last_frame().time_ns + kHeld * period, sx, sy);
        if (std::abs(sx) > 0.9 * kShakePx) break;
        ASSERT_LT(n, 13) << "one swing";
        ASSERT_NO_FATAL_FAILURE(swing(1, s));
    }
    const double calls = field(ctl("dis"), "gyro_calls"), lost = field(ctl("dis"), "lost");
    ctl("dis hold on");
    EXPECT_EQ(sim::frames_step(kHeld), static_cast<uint64_t>(kHeld));
    EXPECT_EQ(dis_waiting(), kHeld) << "none estimated while held";
    ctl("dis hold off");
    ASSERT_TRUE(qft::wait_until([] { return dis_waiting() == 0; })) << ctl("dis");
    EXPECT_EQ(field(ctl("dis"), "gyro_calls"), calls + kHeld) << "each frame asked for the rates of its own period";
    EXPECT_EQ(field(ctl("dis"), "lost"), lost);
    s.add();
    ASSERT_NO_FATAL_FAILURE(swing(25, s));
    EXPECT_GT(s.shake_pp(), 50);
    EXPECT_LT(s.left_pp(), 0.25 * s.shake_pp()) << ctl("dis");

    ASSERT_EQ(qf_vpss_private_ctrl(Bytes{0xFE, 60, 1, 0}.data()), 0);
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
