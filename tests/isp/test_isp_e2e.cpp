// qf_camera started with the ISP block on the simulated module: the sensor streams and frames
// reach the video input at the format's rate, seen through the module's control socket.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

using qft::fields;

struct Case {
    const char *name;
    const char *user;   // attribute-library fixture, or nullptr for the sample library
    const char *board;  // the sensor on the simulated board
    const char *size;
    const char *fps;
};

class CameraFrames : public ::testing::TestWithParam<Case> {};

TEST_P(CameraFrames, FlowAtTheFormatsRate)
{
    const Case &c = GetParam();
    qft::Root root;
    if (c.user) qft::use_fixture_library(root, c.user);
    auto cam = qft::start_camera(root, {{"QF_SIM_SENSOR", c.board}});
    ASSERT_TRUE(cam) << "camera did not come up";

    auto frames = [&] { return fields(qft::sim_ctl(root, "frames")); };
    ASSERT_TRUE(qft::frames_flowing(root)) << qft::sim_ctl(root, "frames") << cam->output();
    ASSERT_TRUE(qft::frames_pass(root, 10)) << qft::sim_ctl(root, "frames");

    auto f = frames();
    EXPECT_EQ(f["fps"], c.fps);
    EXPECT_EQ(f["size"], c.size);
    auto s = fields(qft::sim_ctl(root, "sensor"));
    EXPECT_EQ(s["kind"], c.board);
    EXPECT_EQ(s["streaming"], "1");
    EXPECT_EQ(s["valid"], "1");
    auto v = fields(qft::sim_ctl(root, "vi"));
    EXPECT_EQ(v["dev_enabled"], "1");
    EXPECT_EQ(v["chn_enabled"], "1");
    EXPECT_NE(qft::sim_ctl(root, "binds").find("16:0:0 -> 7:0:0"), std::string::npos);
    EXPECT_NE(cam->output().find("Initial OK!"), std::string::npos) << cam->output();
}

const Case kCases[] = {
    {"sample_library_imx385", nullptr, "imx385", "1920x1080", "25.000"},
    {"imx327_on_i2c", "IspSensor5", "imx327", "1920x1080", "25.000"},
    {"imx265_3mp", "IspSensor0", "imx265", "2048x1536", "25.000"},
};
INSTANTIATE_TEST_SUITE_P(Isp, CameraFrames, ::testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

// An attribute library naming another sensor than the one on the board: the driver it names
// programs a sensor that is not there, so no picture comes, and the camera says so instead of
// reporting the sensor initialised: the driver when the sensor did not take its table (nothing
// on the named bus), the frame loop when no vertical sync comes. The camera stays up and its
// command channels answer, also to commands that program the sensor again.
struct Foreign {
    Case c;
    bool driver_sees_it;  // the named bus has no sensor: the table's rows are not taken
};

class ForeignSensor : public ::testing::TestWithParam<Foreign> {};

TEST_P(ForeignSensor, NoPictureButTheCameraAnswers)
{
    const Case &c = GetParam().c;
    qft::Root root;
    if (c.user) qft::use_fixture_library(root, c.user);
    auto cam = qft::start_camera(root, {{"QF_SIM_SENSOR", c.board}});
    ASSERT_TRUE(cam) << "camera did not come up";
    qft::Udp u;
    for (uint16_t port : {3000, 3001}) {
        auto r = qft::visca_exchange(u, port, qft::hex_bytes("81 09 00 02 FF"));
        ASSERT_EQ(r.size(), 1u) << port << cam->output();
        EXPECT_EQ(r[0].substr(0, 5), "90 50") << port;
    }
    auto s = fields(qft::sim_ctl(root, "sensor"));
    EXPECT_EQ(s["kind"], c.board);
    EXPECT_NE(s["streaming"] == "1" && s["valid"] == "1", true) << qft::sim_ctl(root, "sensor");
    auto f = fields(qft::sim_ctl(root, "frames"));
    EXPECT_EQ(f["flowing"], "0") << qft::sim_ctl(root, "frames");
    const auto count = f["frames"];
    // Commands still reach the blocks, and the camera survives them without a picture.
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 24 72 00 08 FF")).size() >= 1, true);
    EXPECT_EQ(qft::visca_exchange(u, 3001, qft::hex_bytes("81 01 04 3D 02 FF")).size() >= 1, true);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 09 00 02 FF")).size(), 1u);
    EXPECT_EQ(fields(qft::sim_ctl(root, "frames"))["frames"], count) << "still no picture";
    EXPECT_TRUE(cam->running()) << cam->output();
    EXPECT_EQ(cam->output().find("Sanitizer"), std::string::npos) << cam->output();
    EXPECT_EQ(cam->output().find("runtime error"), std::string::npos) << cam->output();

    // Told, not reported as success.
    EXPECT_TRUE(cam->wait_output("**** Isp no picture: no vertical sync from the sensor", 60000ms)) << cam->output();
    const std::string out = cam->output();
    if (GetParam().driver_sees_it) {
        EXPECT_NE(out.find("sensor init error! \r"), std::string::npos) << out;
        EXPECT_NE(out.find(">>>> ISP sensor block init failed!"), std::string::npos) << out;
        EXPECT_EQ(out.find("Initial OK!"), std::string::npos) << out;
    }
}

const Foreign kForeign[] = {
    // The sample library's IMX385 on a board with an IMX290: a line length the IMX290 cannot run.
    {{"imx385_library_on_imx290", nullptr, "imx290", "", ""}, false},
    // An I2C sensor named, an SPI sensor fitted: nothing reaches it, it stays in standby.
    {{"imx327_library_on_imx385", "IspSensor5", "imx385", "", ""}, true},
    // An SPI sensor named, an I2C sensor fitted: nothing answers on SPI.
    {{"imx385_library_on_imx327", nullptr, "imx327", "", ""}, true},
    // The 3 MP sensor's table on a 1080p sensor.
    {{"imx265_library_on_imx385", "IspSensor0", "imx385", "", ""}, false},
};
INSTANTIATE_TEST_SUITE_P(Isp, ForeignSensor, ::testing::ValuesIn(kForeign), [](const auto &info) { return std::string(info.param.c.name); });

}  // namespace
