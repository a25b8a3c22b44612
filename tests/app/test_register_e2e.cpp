// The register writes against the running qf_camera over UDP: the video format is acknowledged and
// keeps its socket until an IF_Clear, the sensor, the output and the RTSP stream come up at the
// new rate and back, the saved-settings file follows; a format the camera does not list is Not
// Executable and changes nothing; the extension rows answer as they do in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "app_attr.h"
#include "camera_suite.h"
#include "ctl_fields.h"
#include "qf_test.h"
#include "rtsp_client.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::string kUrl = "rtsp://127.0.0.1/stream1";

std::vector<std::string> norm(std::initializer_list<const char *> l)
{
    std::vector<std::string> r;
    for (const char *s : l) r.push_back(qft::to_hex(qft::hex_bytes(s)));
    return r;
}

double sensor_fps(const qft::Root &root)
{
    std::istringstream in(qft::sim_ctl(root, "sensor"));
    std::string w;
    while (in >> w)
        if (w == "fps") {
            double f = 0;
            in >> f;
            return f;
        }
    return 0;
}

uint32_t file_word(const qft::Root &root, unsigned index)
{
    auto f = root.read("/qf/fac/visca.txt");
    if (!f || f->size() != sizeof(visca_info_s)) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, f->data() + 4 * index, 4);
    return v;
}

std::string probe(const char *transport)
{
    rtsptest::RunResult r = rtsptest::run({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_entries",
                                           "stream=codec_name,width,height,r_frame_rate", "-of", "compact", kUrl},
                                          60000ms);
    return r.status == 0 ? r.out : "ffprobe failed: " + r.err;
}

class RegisterE2E : public qft::CameraSuite {
protected:
    static void SetUpTestSuite()
    {
        CameraSuite::SetUpTestSuite();
        ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam_->output();
    }
    std::vector<std::string> send(const char *hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); }

    qft::Udp u;
};

// The boot restore sends the saved format, here the one the sensor came up in: the sensor keeps
// streaming from its bring-up (one start). A host's repeat of the running format does not
// restart it either; another format does.
TEST_F(RegisterE2E, TheRunningFormatAgainLeavesTheSensorStreaming)
{
    auto starts = [&] { return qft::fields(qft::sim_ctl(*root_, "sensor"))["starts"]; };
    EXPECT_EQ(starts(), "1") << qft::sim_ctl(*root_, "sensor");
    EXPECT_EQ(file_word(*root_, 81), 8u);

    EXPECT_EQ(send("81 01 04 24 72 00 08 FF"), norm({"90 41 FF"}));
    EXPECT_EQ(send("81 01 00 01 FF"), norm({"90 50 FF"}));
    EXPECT_EQ(starts(), "1");
    EXPECT_NEAR(sensor_fps(*root_), 25.0, 0.1);

    EXPECT_EQ(send("81 01 04 24 72 01 04 FF"), norm({"90 41 FF"}));
    EXPECT_EQ(send("81 01 00 01 FF"), norm({"90 50 FF"}));
    EXPECT_EQ(starts(), "2");
    EXPECT_TRUE(qft::wait_until([&] { return sensor_fps(*root_) > 49.9 && sensor_fps(*root_) < 50.1; })) << sensor_fps(*root_);
    EXPECT_EQ(send("81 01 04 24 72 00 08 FF"), norm({"90 41 FF"}));
    EXPECT_EQ(send("81 01 00 01 FF"), norm({"90 50 FF"}));
    EXPECT_EQ(starts(), "3");
    EXPECT_TRUE(qft::wait_until([&] { return sensor_fps(*root_) > 24.9 && sensor_fps(*root_) < 25.1; })) << sensor_fps(*root_);
}

TEST_F(RegisterE2E, VideoFormatRunsTheCameraAtTheNewRateAndBack)
{
    ASSERT_EQ(probe("tcp"), "stream|codec_name=h264|width=1920|height=1080|r_frame_rate=25/1\n");

    // 1080p50: ACK only; the command keeps socket 1.
    EXPECT_EQ(send("81 01 04 24 72 01 04 FF"), norm({"90 41 FF"}));
    EXPECT_TRUE(qft::wait_until([&] { return sensor_fps(*root_) > 49.9 && sensor_fps(*root_) < 50.1; })) << sensor_fps(*root_);
    EXPECT_EQ(file_word(*root_, 81), 20u);
    EXPECT_NE(qft::sim_ctl(*root_, "vo").find("fps 50"), std::string::npos) << qft::sim_ctl(*root_, "vo");
    EXPECT_EQ(probe("tcp"), "stream|codec_name=h264|width=1920|height=1080|r_frame_rate=50/1\n");
    EXPECT_EQ(probe("udp"), "stream|codec_name=h264|width=1920|height=1080|r_frame_rate=50/1\n");

    // A second format change takes socket 2; with both held the next command is refused.
    EXPECT_EQ(send("81 01 04 24 72 00 08 FF"), norm({"90 42 FF"}));
    EXPECT_EQ(send("81 01 04 40 03 07 FF"), norm({"90 60 03 FF"}));
    EXPECT_EQ(send("81 01 00 01 FF"), norm({"90 50 FF"}));
    EXPECT_EQ(send("81 01 04 40 03 07 FF"), norm({"90 41 FF", "90 51 FF"}));
    EXPECT_TRUE(qft::wait_until([&] { return sensor_fps(*root_) > 24.9 && sensor_fps(*root_) < 25.1; }));
    EXPECT_EQ(file_word(*root_, 81), 8u);
    EXPECT_EQ(probe("tcp"), "stream|codec_name=h264|width=1920|height=1080|r_frame_rate=25/1\n");
}

TEST_F(RegisterE2E, FormatOutsideTheListIsNotExecutableAndChangesNothing)
{
    const uint32_t before = file_word(*root_, 81);
    const std::string sensor_before = qft::sim_ctl(*root_, "object vpss.grp0.crop");
    const double fps = sensor_fps(*root_);
    EXPECT_EQ(send("81 01 04 24 72 02 01 FF"), norm({"90 61 41 FF"}));
    EXPECT_EQ(send("81 01 04 24 72 00 06 00 FF"), norm({"90 60 02 FF"}));
    EXPECT_EQ(file_word(*root_, 81), before);
    EXPECT_EQ(sensor_fps(*root_), fps);
    EXPECT_EQ(qft::sim_ctl(*root_, "object vpss.grp0.crop"), sensor_before);
    // The channel is free: the next command takes socket 1.
    EXPECT_EQ(send("81 01 04 40 09 02 FF"), norm({"90 41 FF", "90 51 FF"}));
}

TEST_F(RegisterE2E, RegistersAndExtensionRowsAnswerOverTheWire)
{
    struct {
        const char *in;
        std::vector<std::string> out;
    } cases[] = {
        {"81 01 04 24 56 01 02 FF", norm({"90 41 FF", "90 51 FF"})},
        {"81 01 04 24 60 00 00 FF", norm({"90 61 41 FF"})},
        {"81 01 04 24 80 00 00 FF", norm({"90 60 02 FF"})},
        {"81 01 04 40 1B 0D FF", norm({"90 61 41 FF"})},
        {"81 01 04 40 1B 0C 00 FF", norm({"90 60 02 FF"})},
        {"81 01 04 40 4E 01 02 03 00 FF", norm({"90 61 41 FF"})},
        {"81 01 04 40 4E 01 02 03 04 FF", norm({"90 41 FF", "90 51 FF"})},
        {"81 01 04 40 51 02 00 FF", norm({"90 61 41 FF"})},
        {"81 01 04 40 51 01 0F FF", norm({"90 41 FF", "90 51 FF"})},
        {"81 01 04 40 08 07 01 02 03 04 05 06 07 FF", norm({"90 60 02 FF"})},
        {"81 01 04 40 66 02 FF", {}},
        {"81 01 04 24 00 00 02 FF", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(send(c.in), c.out) << c.in;
    EXPECT_EQ(file_word(*root_, 82), 0x12u);
    EXPECT_EQ(file_word(*root_, 18) & 0xFF, 2u) << "the baud selector of channel 0";
    u.send(PORT, qft::hex_bytes("81 09 04 40 31 FF"));
    auto got = u.recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(qft::to_hex(*got), qft::to_hex(qft::hex_bytes("90 38 FF 02")));
    u.drain();
    EXPECT_EQ(send("81 01 04 24 00 00 00 FF"), std::vector<std::string>{});
}

}  // namespace
