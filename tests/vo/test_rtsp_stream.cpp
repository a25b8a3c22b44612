// The running camera's stream: qf_camera on the simulated module, its encoder channel fed by
// the rendered scene through the video-processing crop, served on port 554 to real clients.
#include <gtest/gtest.h>

#include <cstdlib>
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
    Player p(GetParam(), kUrl);
    Depacketiser d = p.collect(50);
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

// 8x 01 04 24 72 0p 0q FF with a ready poll after it: the packet's replies.
std::vector<std::string> visca(qft::Udp &u, const std::string &hex)
{
    u.send(3000, qft::hex_bytes(hex));
    u.send(3000, qft::hex_bytes("81 09 04 40 31 FF"));
    std::vector<std::string> r;
    while (auto d = u.recv(10000ms)) {
        if (d->size() == 4 && (*d)[0] == 0x90 && (*d)[1] == 0x38 && (*d)[2] == 0xFF) break;
        r.push_back(qft::to_hex(*d));
    }
    return r;
}

TEST(CameraFormat, StreamGoesOnWithAnIdrPictureAtTheNewRate)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(qft::wait_until([] { return RtspConn().connected(); }, 30000ms)) << cam->output();
    ASSERT_TRUE(encoding(root)) << cam->output();
    Player p(Transport::udp, kUrl);
    Depacketiser before = p.collect(10);
    for (const auto &e : before.errors) ADD_FAILURE() << e;
    expect_frame_spacing(before, 25);

    // 1080p50 (format code 0x14): taken.
    qft::Udp u;
    EXPECT_EQ(visca(u, "81 01 04 24 72 01 04 FF"), std::vector<std::string>{"90 41 FF"}) << "ACK, and no Completion";

    // Pictures go on; the encoder restarts with an IDR picture and the pictures settle on the
    // 1/50 s frame grid.
    Depacketiser after = p.collect(150);
    for (const auto &e : after.errors) ADD_FAILURE() << e;
    ASSERT_GE(after.pictures.size(), 150u);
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
