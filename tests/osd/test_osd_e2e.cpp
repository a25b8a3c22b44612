// The OSD in the running camera: its regions attached to the channel, the blink cycle turning
// the blinking overlay on and off, the lossless canvas dump; and without a font the camera runs
// on, says so, and keeps its regions.
#include <gtest/gtest.h>

#include <sstream>

#include "qf_test.h"

using namespace std::chrono_literals;

namespace {

// The "rgn H ..." line of a region, or empty.
std::string region(const qft::Root &root, int handle)
{
    std::istringstream in(qft::sim_ctl(root, "rgn"));
    std::string line;
    const std::string head = "rgn " + std::to_string(handle) + " ";
    while (std::getline(in, line))
        if (line.rfind(head, 0) == 0) return line;
    return "";
}

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

void expect_regions(const qft::Root &root)
{
    for (int h : {0, 1})
        EXPECT_TRUE(has(region(root, h), "type 3 attached 1") && has(region(root, h), "size 1920x1080 at 0,0 fg 255 bg 0 layer 1"))
            << region(root, h);
    EXPECT_TRUE(has(region(root, 2), "type 3 attached 1 shown 0 size 800x650 at 100,80 fg 255 bg 130 layer 0")) << region(root, 2);
    for (int h = 16; h < 24; ++h)
        EXPECT_TRUE(has(region(root, h), "type 2 attached 1 shown 0 corners 0,0 64,0 64,64 0,64 colour 0xff00"))
            << region(root, h);
}

TEST(OsdE2e, RegionsAttachAndTheBlinkRegionBlinks)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    expect_regions(root);
    EXPECT_FALSE(has(cam->output(), "Couldn't load")) << cam->output();
    // The blink overlay goes off and on again (a 2.01 s cycle).
    EXPECT_TRUE(qft::wait_until([&] { return has(region(root, 1), "shown 0"); }, 20000ms)) << region(root, 1);
    EXPECT_TRUE(qft::wait_until([&] { return has(region(root, 1), "shown 1"); }, 20000ms)) << region(root, 1);
    EXPECT_TRUE(qft::wait_until([&] { return has(region(root, 1), "shown 0"); }, 20000ms)) << region(root, 1);
    EXPECT_TRUE(has(region(root, 0), "shown 1")) << "the steady overlay never blinks";

    // The canvas as the pictures show it, lossless: 1920 x 1080 16-bit words.
    qft::sim_ctl(root, "rgn canvas 0 /tmp/steady.raw");
    const auto raw = root.read("/tmp/steady.raw");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 1920u * 1080u * 2u);
    EXPECT_THROW(qft::sim_ctl(root, "rgn canvas 16 /tmp/cover.raw"), std::exception) << "a cover has no canvas";
}

TEST(OsdE2e, WithoutTheFontTheCameraRunsOnAndDrawsNoText)
{
    qft::Root root;
    root.remove("/qf/app/courbd.ttf");
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    EXPECT_TRUE(cam->wait_output("Couldn't load 40 pt font from /qf/app/courbd.ttf")) << cam->output();
    expect_regions(root);
    EXPECT_TRUE(qft::wait_until([&] { return has(region(root, 1), "shown 0"); }, 20000ms)) << region(root, 1);
}

}  // namespace
