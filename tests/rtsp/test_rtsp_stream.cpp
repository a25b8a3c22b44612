// The running camera's stream: qf_camera on the simulated module, its encoder channel fed by
// the rendered scene through the video-processing crop, served on port 554 to real clients.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "qf_test.h"
#include "rtsp_client.h"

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

class CameraStream : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new qft::Root;
        cam_ = qft::start_camera(*root_).release();
        ASSERT_TRUE(qft::wait_until([] { return RtspConn().connected(); }, 30000ms)) << cam_->output();
        ASSERT_TRUE(encoding(*root_)) << cam_->output();
    }
    static void TearDownTestSuite()
    {
        delete cam_;
        delete root_;
    }
    static qft::Root *root_;
    static qft::Process *cam_;
};

qft::Root *CameraStream::root_ = nullptr;
qft::Process *CameraStream::cam_ = nullptr;

struct Played {
    RtspConn conn;
    std::optional<Response> describe, setup, play;
    std::string session;
};

void play(Played &p, RtpUdp *udp)
{
    p.describe = p.conn.request("DESCRIBE", kUrl, "Accept: application/sdp\r\n");
    ASSERT_TRUE(p.describe && p.describe->status == 200);
    std::string tr = udp ? "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp->port()) + "-" + std::to_string(udp->port() + 1) + "\r\n"
                         : "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    p.setup = p.conn.request("SETUP", kUrl + "/trackID=0", tr);
    ASSERT_TRUE(p.setup && p.setup->status == 200);
    p.session = p.setup->header("session").substr(0, p.setup->header("session").find(';'));
    p.play = p.conn.request("PLAY", kUrl + "/", "Session: " + p.session + "\r\n");
    ASSERT_TRUE(p.play && p.play->status == 200);
}

// No rule of the payload format broken, the first unit a sequence parameter set, and pictures
// whole frame intervals apart at 90 kHz: one interval, or several where the simulated encoder
// had no time for a picture (a loaded machine skips more; the rate itself is a benchmark's).
void expect_stream(const Depacketiser &d, size_t count, uint32_t fps)
{
    for (const auto &e : d.errors) ADD_FAILURE() << e;
    ASSERT_GE(d.pictures.size(), count);
    EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7);
    const uint32_t step = 90000 / fps;
    for (size_t i = 1; i < d.pictures.size(); ++i) {
        uint32_t dt = d.pictures[i].ts - d.pictures[i - 1].ts;
        uint32_t k = (dt + step / 2) / step;
        EXPECT_TRUE(k >= 1 && k <= 2 * fps && dt + 2 >= k * step && dt <= k * step + 2)
            << "picture " << i << " " << dt << " after the one before";
    }
}

TEST_F(CameraStream, UdpOnTheWire)
{
    RtpUdp udp;
    Played p;
    play(p, &udp);
    Depacketiser d = collect([&] { return udp.read(); }, 50);
    expect_stream(d, 50, 25);
}

TEST_F(CameraStream, InterleavedOnTheWire)
{
    Played p;
    play(p, nullptr);
    Depacketiser d = collect([&] { return p.conn.read_rtp(); }, 50);
    expect_stream(d, 50, 25);
}

// Rendering and encoding, the board's hardware work, run on threads of the simulated module
// named with its prefix, so a reader of the process (top -H, scripts/bench) tells them from the
// firmware's.
TEST_F(CameraStream, RenderingAndEncodingRunOnTheModulesOwnThreads)
{
    RtpUdp udp;
    Played p;
    play(p, &udp);
    Depacketiser d = collect([&] { return udp.read(); }, 5);
    ASSERT_GE(d.pictures.size(), 5u);
    const auto names = qft::thread_names(cam_->pid());
    EXPECT_EQ(names.count("sim_render"), 1u);
    EXPECT_EQ(names.count("sim_venc"), 1u);
}

struct ToolCase {
    const char *transport;
};

class CameraClients : public CameraStream, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(CameraClients, FfprobeReadsTheStream)
{
    RunResult r = run({"ffprobe", "-v", "error", "-rtsp_transport", GetParam().transport, "-show_entries",
                       "stream=codec_name,profile,width,height,r_frame_rate", "-of", "compact", kUrl});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stream|codec_name=h264|profile=Constrained Baseline|width=1920|height=1080|r_frame_rate=25/1\n") << r.err;
}

TEST_P(CameraClients, FfmpegDecodesWithoutError)
{
    RunResult r = run({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", GetParam().transport, "-i", kUrl, "-t", "3",
                       "-f", "framemd5", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    size_t frames = 0;
    for (size_t pos = 0; (pos = r.out.find("\n0,", pos)) != std::string::npos; ++pos) ++frames;
    EXPECT_GE(frames, 60u);
}

TEST_P(CameraClients, GStreamerDecodes)
{
    RunResult r = run({"/usr/bin/python3", qft::source_dir() + "/tests/rtsp/gst_client.py", kUrl, GetParam().transport, "50", "30"},
                      60000ms);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "frames 50 width 1920 height 1080\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Transports, CameraClients, ::testing::Values(ToolCase{"udp"}, ToolCase{"tcp"}),
                         [](const auto &info) { return std::string(info.param.transport); });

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

TEST(CameraFormat, StreamGoesOnAtTheNewRateAfterTheNextIdr)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(qft::wait_until([] { return RtspConn().connected(); }, 30000ms)) << cam->output();
    ASSERT_TRUE(encoding(root)) << cam->output();
    RtpUdp udp;
    Played p;
    play(p, &udp);
    Depacketiser before = collect([&] { return udp.read(); }, 10);
    expect_stream(before, 10, 25);

    // 1080p50 (format code 0x14).
    qft::Udp u;
    EXPECT_EQ(visca(u, "81 01 04 24 72 01 04 FF"), std::vector<std::string>{"90 41 FF"}) << "ACK, and no Completion";

    // Pictures go on; from an IDR picture on they come one 1/50 s apart.
    Depacketiser after = collect([&] { return udp.read(); }, 150);
    for (const auto &e : after.errors) ADD_FAILURE() << e;
    ASSERT_GE(after.pictures.size(), 150u);
    // The encoder restarts with an IDR picture; from there on the pictures come at the new rate.
    size_t idr = 0;
    while (idr < after.pictures.size() && (after.pictures[idr].nals[0][0] & 0x1F) != 7) ++idr;
    ASSERT_LT(idr, after.pictures.size()) << "no IDR picture after the change";
    size_t total = 0, one = 0;
    for (size_t i = idr + 1; i < after.pictures.size(); ++i, ++total) {
        // Whole intervals of the new rate: a picture the busy simulated encoder could not take
        // leaves a gap of several.
        uint32_t dt = after.pictures[i].ts - after.pictures[i - 1].ts;
        uint32_t k = (dt + 900) / 1800;
        EXPECT_TRUE(k >= 1 && k <= 100 && dt + 2 >= k * 1800 && dt <= k * 1800 + 2) << dt << " after picture " << i - 1;
        one += k == 1;
    }
    ASSERT_GT(total, 60u);
    // At the old rate no two pictures would ever be one interval of the new rate apart.
    EXPECT_GT(one, 0u);
    auto d = p.conn.request("DESCRIBE", kUrl);
    ASSERT_TRUE(d);
    EXPECT_NE(d->body.find("a=framerate:50 \r\n"), std::string::npos) << d->body;
}

}  // namespace
}  // namespace rtsptest
