// The running camera's stream: qf_camera on the simulated module, its encoder channel fed by
// the rendered scene through the video-processing crop, served on port 554 to real clients.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "camera_suite.h"
#include "qf_test.h"
#include "rtsp_play.h"

namespace rtsptest {
namespace {

const std::string kUrl = "rtsp://127.0.0.1/stream1";

// The encoder has put frames out (the camera is up and the picture flows).
bool encoding(const qft::Root &root)
{
    return qft::wait_until([&] {
        std::string st = qft::sim_ctl(root, "venc");
        size_t at = st.find(" encoded ");
        return at != std::string::npos && std::strtoul(st.c_str() + at + 9, nullptr, 10) > 0;
    }, 30000ms);
}

// A number in the simulated encoder's status: `word` ("settled", " encoded ") of channel 0's line
// or the line above it.
uint64_t venc_word(const qft::Root &root, const std::string &word)
{
    const std::string st = qft::sim_ctl(root, "venc");
    const size_t chn = st.find("chn 0 ");
    size_t at = st.find(" " + word + " ", word == "settled" ? 0 : chn);
    if (chn == std::string::npos || at == std::string::npos) return 0;
    return std::strtoull(st.c_str() + at + word.size() + 2, nullptr, 10);
}

// The encoder's last frame found no connection on the server, so the next player to connect is a
// consumer newly come to the stream and its first picture is an IDR one. One that came while
// another was still leaving would wait for the group's next IDR picture: on the held clock, the
// frames the test steps are all it gets, and it must not miss the first. Waited for on the
// running clock, before the clock is held.
bool unwatched(const qft::Root &root)
{
    return qft::wait_until([&] { return qft::sim_ctl(root, "venc").find(" consumer 0 ") != std::string::npos; }, 30000ms);
}

// Pictures counted on the held clock: one frame at a time, and after each the encoder has settled
// and every picture it put out has reached the player before the next frame starts. So the time
// stamps show the camera's own gaps, never a picture the simulated encoder had to skip because
// the machine was busy.
class HeldStream {
    const qft::Root &root_;
    uint64_t base_;  // the encoder's pictures before the first frame

public:
    Player &player;
    // Holds no clock itself: the player started playing once the clock was held and the encoder
    // had settled.
    HeldStream(const qft::Root &root, Player &p) : root_(root), base_(venc_word(root, "encoded")), player(p) {}
    uint64_t received = 0;  // pictures the player completed

    // Frames until `count` pictures came (or `budget` frames ran out); `each`, when given, is
    // called after every frame.
    Depacketiser collect(size_t count, const std::function<void()> &each = nullptr, int budget = 1000)
    {
        Depacketiser d;
        for (int n = 0; d.pictures.size() < count && n < budget; ++n) {
            qft::sim_ctl(root_, "step 1");
            uint64_t put_out = 0;
            const bool settled = qft::wait_until([&] {
                if (venc_word(root_, "settled") != 1) return false;
                put_out = venc_word(root_, "encoded") - base_;
                return true;
            }, qft::kLastResort);
            if (!settled) {
                ADD_FAILURE() << "the encoder never settled after a frame";
                break;
            }
            while (received < put_out) {
                std::optional<RtpPacket> p = player.read();
                if (!p) {
                    ADD_FAILURE() << "picture " << received + 1 << " of the held clock never came";
                    return d;
                }
                const size_t had = d.pictures.size();
                d.add(*p);
                received += d.pictures.size() - had;
            }
            if (each) each();
        }
        return d;
    }
};

class CameraStream : public qft::CameraSuite {
protected:
    static void SetUpTestSuite()
    {
        CameraSuite::SetUpTestSuite();
        ASSERT_TRUE(qft::wait_until([] { return RtspConn().connected(); }, 30000ms)) << cam_->output();
        ASSERT_TRUE(encoding(*root_)) << cam_->output();
    }
};

// On the wire, over either transport: no rule of the payload format broken, the first unit a
// sequence parameter set, pictures whole frame periods apart.
class StreamOnTheWire : public CameraStream, public ::testing::WithParamInterface<Transport> {};

TEST_P(StreamOnTheWire, PicturesAreWholeAndFrameSpaced)
{
    ASSERT_TRUE(unwatched(*root_)) << qft::sim_ctl(*root_, "venc");
    const qft::HeldClock held(*root_);
    ASSERT_TRUE(qft::wait_until([&] { return venc_word(*root_, "settled") == 1; }, qft::kLastResort));
    Player p(GetParam(), kUrl);
    HeldStream stream(*root_, p);
    Depacketiser d = stream.collect(50);
    for (const auto &e : d.errors) ADD_FAILURE() << e;
    ASSERT_GE(d.pictures.size(), 50u);
    EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7);
    expect_frame_spacing(d, 25);
}

QF_RTSP_TRANSPORTS(StreamOnTheWire);

// Rendering and encoding, the board's hardware work, run on threads of the simulated module
// named with its prefix, so a reader of the process (top -H, scripts/bench) tells them from the
// firmware's.
TEST_F(CameraStream, RenderingAndEncodingRunOnTheModulesOwnThreads)
{
    Player p(Transport::udp, kUrl);
    Depacketiser d = p.collect(5);
    ASSERT_GE(d.pictures.size(), 5u);
    const auto names = qft::thread_names(cam_->pid());
    EXPECT_EQ(names.count("sim_render"), 1u);
    EXPECT_EQ(names.count("sim_venc"), 1u);
}

// Real clients over either transport.
class CameraClients : public CameraStream, public ::testing::WithParamInterface<Transport> {};

TEST_P(CameraClients, FfprobeReadsTheStream)
{
    expect_ffprobe(kUrl, GetParam(), "codec_name,profile,width,height,r_frame_rate",
                   "stream|codec_name=h264|profile=Constrained Baseline|width=1920|height=1080|r_frame_rate=25/1\n");
}

// The stream says which colours it carries, so players do not guess (ffmpeg takes BT.601 for an
// unmarked stream, GStreamer and browsers BT.709 for HD): limited range, the BT.601 matrix the
// chain's converter uses, BT.709 primaries and transfer.
TEST_P(CameraClients, FfprobeReadsTheColourDescription)
{
    expect_ffprobe(kUrl, GetParam(), "color_range,color_space,color_transfer,color_primaries",
                   "stream|color_range=tv|color_space=smpte170m|color_transfer=bt709|color_primaries=bt709\n");
}

// The encoder skips pictures when the machine is busy: a few frames of three seconds prove the
// decoding, the rate is not this test's.
TEST_P(CameraClients, FfmpegDecodesWithoutError) { expect_ffmpeg_decodes(kUrl, GetParam(), 3, 10); }

// GStreamer reads the same colour description (range 16-235, BT.601 matrix, BT.709 transfer and
// primaries), where it would take BT.709 for an unmarked HD stream.
TEST_P(CameraClients, GStreamerDecodes) { expect_gstreamer_decodes(kUrl, GetParam(), 50, "2:4:5:1"); }

QF_RTSP_TRANSPORTS(CameraClients);

TEST(CameraFormat, StreamGoesOnWithAnIdrPictureAtTheNewRate)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(qft::wait_until([] { return RtspConn().connected(); }, 30000ms)) << cam->output();
    ASSERT_TRUE(encoding(root)) << cam->output();
    ASSERT_TRUE(unwatched(root)) << qft::sim_ctl(root, "venc");
    const qft::HeldClock held(root);
    ASSERT_TRUE(qft::wait_until([&] { return venc_word(root, "settled") == 1; }, qft::kLastResort)) << cam->output();
    Player p(Transport::udp, kUrl);
    HeldStream stream(root, p);
    Depacketiser before = stream.collect(20);
    for (const auto &e : before.errors) ADD_FAILURE() << e;
    ASSERT_GE(before.pictures.size(), 20u);
    expect_frame_spacing(before, 25);

    // 1080p50 (format code 0x14): taken. The command is carried out as frames run: its replies
    // are read after each, up to the ready poll's, while the pictures are counted.
    qft::Udp u;
    u.send(3000, qft::hex_bytes("81 01 04 24 72 01 04 FF"));
    u.send(3000, qft::hex_bytes("81 09 04 40 31 FF"));
    std::vector<std::string> replies;
    bool ready = false;
    auto read_replies = [&] {
        while (auto r = u.recv(0ms)) {
            if (r->size() == 4 && (*r)[0] == 0x90 && (*r)[1] == 0x38 && (*r)[2] == 0xFF) ready = true;
            else replies.push_back(qft::to_hex(*r));
        }
    };

    // Pictures go on; the encoder restarts with an IDR picture and the pictures settle on the
    // 1/50 s frame grid.
    Depacketiser after = stream.collect(150, read_replies);
    for (int n = 0; !ready && n < 1000; ++n) {
        Depacketiser more = stream.collect(1, read_replies, 1);
        for (Picture &pic : more.pictures) after.pictures.push_back(std::move(pic));
        for (std::string &e : more.errors) after.errors.push_back(std::move(e));
    }
    EXPECT_TRUE(ready) << "no answer to the ready poll";
    EXPECT_EQ(replies, std::vector<std::string>{"90 41 FF"}) << "ACK, and no Completion";
    for (const auto &e : after.errors) ADD_FAILURE() << e;
    ASSERT_GE(after.pictures.size(), 150u);
    // The stream goes on across the change: no gap past the bound between the last picture
    // before it and the first after.
    const uint32_t across = after.pictures.front().ts - before.pictures.back().ts;
    EXPECT_LE(across, kMaxGapSeconds * 90000) << "the pictures stop for " << across / 90 << " ms at the change";
    const size_t idr = first_idr(after);
    ASSERT_LT(idr, after.pictures.size()) << "no IDR picture after the change";
    expect_idr_picture(after.pictures[idr]);
    expect_new_rate(after, 25, 50, 100);
    auto d = p.conn.request("DESCRIBE", kUrl);
    ASSERT_TRUE(d);
    EXPECT_NE(d->body.find("a=framerate:50 \r\n"), std::string::npos) << d->body;
}

}  // namespace
}  // namespace rtsptest
