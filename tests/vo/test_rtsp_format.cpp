// A video-format change while a client plays: ISP, VPSS and VO (with the encoder and the RTSP
// server) brought up in-process on the simulated module with the sample attribute library, then
// the format command handed to the blocks as the VISCA engine hands it. The stream goes on and,
// from the next IDR picture, comes at the new rate. Runs in its own network namespace (port 554).
//
// The module's clock is held while the pictures are counted: frames run only as the test steps
// them, and each frame's picture is encoded and sent before the next frame starts. So the time
// stamps show the camera's own gaps (frames it does not produce during a change), never a picture
// the simulated encoder had to skip because the machine was busy.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "block_entries.h"
#include "chain_up.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "rtsp_play.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"
#include "venc_model.h"
#include "vo/rtsp.h"
#include "vo/vo_block.h"

namespace rtsptest {
namespace {

const std::string kUrl = "rtsp://127.0.0.1/stream1";

using Records = qft::SampleRecords;

// The module's clock held for as long as this lives.
struct HeldClock {
    HeldClock() { sim::clock_set(sim::ClockMode::stepped); }
    ~HeldClock() { sim::clock_set(sim::ClockMode::realtime); }
    HeldClock(const HeldClock &) = delete;
    HeldClock &operator=(const HeldClock &) = delete;
};

// Nothing waits in the server: no unit in its queue, no packet in a client's output.
bool server_idle()
{
    std::lock_guard lk(rtsp_server_lock);
    if (!list_empty(&RTPbuf_head)) return false;
    for (const rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (!c->dead && (c->out.partial || !c->out.rtp.empty())) return false;
    return true;
}

// On the held clock: one frame period, then until its picture (if the frame gave one) has been
// encoded and written to the clients.
::testing::AssertionResult held_frame()
{
    sim::frames_step(1);
    if (qft::wait_until([] { return sim::venc_settled() && server_idle(); }, 60000ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the encoder or the server never settled after a frame";
}

// Frames on the held clock, one at a time, until `count` pictures came through `read` (or
// `budget` frames ran out).
template <typename ReadFn>
Depacketiser held_collect(ReadFn read, size_t count, int budget = 1000)
{
    Depacketiser d;
    for (int n = 0; d.pictures.size() < count && n < budget; ++n) {
        const ::testing::AssertionResult settled = held_frame();
        if (!settled) {
            ADD_FAILURE() << settled.message();
            break;
        }
        while (std::optional<RtpPacket> p = read(20ms)) d.add(*p);
    }
    return d;
}

class FormatChange : public ::testing::Test {
protected:
    static inline Records rec;
    static inline int vo_init = -99;
    static inline std::string printed;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qft::chain_buses_open(rec));
        testing::internal::CaptureStdout();
        qft::isp_block_up(rec);
        qft::vpss_block_up(rec);
        qf_vo_register();
        qf_vo_attr_set(&rec.vo);
        vo_init = qf_vo_init();
        printed = testing::internal::GetCapturedStdout();
    }

    static void format(uint32_t code)
    {
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF};
        qf_isp_visca_ctrl(cmd, sizeof cmd);
        qf_vpss_visca_ctrl(cmd, sizeof cmd);
        qf_vo_visca_ctrl(cmd, sizeof cmd);
    }
};

TEST_F(FormatChange, StreamGoesOnWithAnIdrPictureAtTheNewRate)
{
    ASSERT_EQ(vo_init, 0) << printed;
    ASSERT_TRUE(qft::wait_until([] { return sim::venc_stats(0).encoded > 0; }, 30000ms)) << printed;
    Player p(Transport::udp, kUrl);
    const HeldClock held;
    auto read = [&](std::chrono::milliseconds limit) { return p.read(limit); };

    Depacketiser before = held_collect(read, 20);
    ASSERT_TRUE(before.errors.empty()) << before.errors.front();
    ASSERT_GE(before.pictures.size(), 20u);
    expect_frame_spacing(before, 25);

    format(20);  // 1080p50
    EXPECT_EQ(sys_result.vi.frame_rate, 50u);
    EXPECT_EQ(sys_result.vout.output_format, 20u);

    // The encoder restarts with an IDR picture (SPS, PPS, slice) and the pictures settle on the
    // 1/50 s frame grid. (Between the encoder's restart and the sensor's change a few pictures
    // may still come at the old rate, as on the board.)
    Depacketiser after = held_collect(read, 150);
    for (const auto &e : after.errors) ADD_FAILURE() << e;
    ASSERT_GE(after.pictures.size(), 150u);
    // The stream goes on across the change: no gap past the bound between the last picture
    // before it and the first after.
    const uint32_t across = after.pictures.front().ts - before.pictures.back().ts;
    EXPECT_LE(across, kMaxGapSeconds * 90000) << "the pictures stop for " << across / 90 << " ms at the change";
    const size_t idr = first_idr(after);
    ASSERT_LT(idr, after.pictures.size());
    expect_idr_picture(after.pictures[idr]);
    expect_new_rate(after, 25, 50, 100);

    // The description announces the new rate, the channel runs at it.
    auto d = p.conn.request("DESCRIBE", kUrl);
    ASSERT_TRUE(d);
    EXPECT_NE(d->body.find("a=framerate:50 \r\n"), std::string::npos) << d->body;
    EXPECT_NE(sim::object_get("venc.chn0").find("gop=50 stat=1 src=50 dst=50"), std::string::npos);

    // Back to 1080p25 for whoever comes next.
    format(8);
    Depacketiser back = held_collect(read, 60);
    EXPECT_GE(back.pictures.size(), 60u);
}

TEST_F(FormatChange, StreamGoesOnThroughAWdrChange)
{
    ASSERT_EQ(vo_init, 0) << printed;
    ASSERT_TRUE(qft::wait_until([] { return sim::venc_stats(0).encoded > 0; }, 30000ms));
    RtspConn c;
    auto st = c.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_TRUE(st && st->status == 200);
    auto pl = c.request("PLAY", kUrl + "/");
    ASSERT_TRUE(pl && pl->status == 200);
    const HeldClock held;
    auto read = [&](std::chrono::milliseconds limit) { return c.read_rtp(limit); };
    ASSERT_GE(held_collect(read, 10).pictures.size(), 10u);

    for (const char *onoff : {"02", "03"}) {
        SCOPED_TRACE(onoff);
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x3D, uint8_t(std::stoul(onoff, nullptr, 16)), 0xFF};
        const uint64_t idr_before = sim::venc_stats(0).idr;
        qf_isp_visca_ctrl(cmd, sizeof cmd);
        qf_vpss_visca_ctrl(cmd, sizeof cmd);
        qf_vo_visca_ctrl(cmd, sizeof cmd);
        // The channel was re-applied (its intake restarted with an IDR picture) and the
        // pictures keep coming, whole, frame periods apart.
        Depacketiser d = held_collect(read, 40);
        for (const auto &e : d.errors) ADD_FAILURE() << e;
        EXPECT_GE(d.pictures.size(), 40u);
        expect_frame_spacing(d, 25);
        EXPECT_GT(sim::venc_stats(0).idr, idr_before);
    }
}

}  // namespace
}  // namespace rtsptest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
