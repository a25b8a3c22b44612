// The scene through the running camera: what the control socket sets shows in the channel's
// picture (the snapshot), and the statistics picture follows the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"
#include "venc_snapshot.h"

using namespace std::chrono_literals;

namespace {

struct Ppm : qft::PpmImage {
    const uint8_t *at(uint32_t x, uint32_t y) const { return reinterpret_cast<const uint8_t *>(rgb.data()) + (static_cast<size_t>(y) * w + x) * 3; }
};

Ppm snapshot(const qft::Root &root, const std::string &name)
{
    return Ppm{qft::venc_snapshot(root, "/sim/" + name + ".ppm")};
}

// Middle of the pixels of the green corner marker, looked for in a band of rows around its
// expected middle (the green bar lies elsewhere).
std::pair<double, double> green(const Ppm &p, uint32_t row)
{
    double sx = 0, sy = 0, n = 0;
    for (uint32_t y = row > 60 ? row - 60 : 0; y < std::min(p.h, row + 60); y += 2)
        for (uint32_t x = 0; x < p.w; x += 2) {
            const uint8_t *c = p.at(x, y);
            if (c[1] > 150 && c[0] < 80 && c[2] < 80) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

TEST(PictureE2e, SceneSettingsShowInThePicture)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(qft::frames_flowing(root)) << qft::sim_ctl(root, "frames") << cam->output();

    // The channel's orientation as the firmware set it.
    const std::string vpss = qft::sim_ctl(root, "vpss");
    const bool mirror = vpss.find("chn 0 enabled 1 mirror 1") != std::string::npos;
    const bool flip = vpss.find("chn 0 enabled 1 mirror " + std::string(mirror ? "1" : "0") + " flip 1") != std::string::npos;
    auto x_of = [mirror](double x) { return mirror ? 1920 - x : x; };
    // The green marker's middle lies at (1807, 153) of the sensor picture (its white square
    // pulls it off the square's middle).
    const uint32_t row = flip ? 1080 - 153 : 153;

    // Right after the start the exposure and the focus are still settling, and a soft marker
    // bleeds into its white square: measure once two pictures in a row put it in one place.
    Ppm home;
    std::pair<double, double> g0{-1, -1};
    EXPECT_TRUE(qft::wait_until([&] {
        const auto before = g0;
        home = snapshot(root, "home");
        g0 = green(home, row);
        return g0.first >= 0 && before.first >= 0 && std::abs(g0.first - before.first) < 1 &&
               std::abs(g0.second - before.second) < 1;
    }, 30000ms, 100ms)) << cam->output();
    ASSERT_EQ(home.w, 1920u);
    ASSERT_EQ(home.h, 1080u);
    EXPECT_NEAR(g0.first, x_of(1807), 6) << vpss;
    EXPECT_NEAR(g0.second, row, 6) << vpss;

    // The head turns right by atan(240 / f): the chart moves 240 pixels to the left on the sensor.
    const double deg = std::atan(240 / (960 / std::tan(M_PI / 6))) * 180 / M_PI;
    qft::sim_ctl(root, "scene pan " + std::to_string(deg));
    const auto g1 = green(snapshot(root, "pan"), row);
    EXPECT_NEAR(g1.first, x_of(1807 - 240), 6);
    EXPECT_NEAR(g1.second, row, 6);

    // A flat field: one grey all over (through a lens without vignetting).
    qft::sim_ctl(root, "scene layout flat pan 0");
    qft::sim_ctl(root, "vignette 0");
    const Ppm flat = snapshot(root, "flat");
    int lo = 255, hi = 0;
    for (uint32_t y = 0; y < flat.h; y += 7)
        for (uint32_t x = 0; x < flat.w; x += 7) {
            lo = std::min<int>(lo, flat.at(x, y)[1]);
            hi = std::max<int>(hi, flat.at(x, y)[1]);
        }
    EXPECT_LE(hi - lo, 2) << lo << ".." << hi;

    // The statistics picture of the latest frame: the flat grey at its light.
    const auto stats = qft::fields(qft::sim_ctl(root, "picture stats"));
    EXPECT_EQ(stats.at("size"), "256x144");
    std::istringstream mean(stats.at("mean"));
    double r = 0, g = 0, b = 0;
    mean >> r >> g >> b;
    EXPECT_GT(g, 0);
    EXPECT_NEAR(r / g, 1, 0.02);
    EXPECT_NEAR(b / g, 1, 0.02);
}

}  // namespace
