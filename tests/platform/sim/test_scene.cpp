// The scene in front of the simulated camera: light level and colour, infrared, layouts, detail,
// motion, the lens's field of view, the pan/tilt head, and the control-socket word "scene".
#include "picture_fixture.h"

#include "sim.h"

namespace pictest {
namespace {

using sim::kStageRaw;

class Scene : public PictureTest {};

TEST_F(Scene, LightLevelScalesTheRadiance)
{
    set([](sim::SceneParams &p) { p.layout = sim::SceneLayout::flat; });
    struct Case {
        double lux, level;
    } cases[] = {{400, 0.18}, {100, 0.045}, {1600, 0.72}, {0, 0}, {4, 0.0018}};
    for (const Case &c : cases) {
        set([&](sim::SceneParams &p) { p.lux = c.lux; });
        sim::LinearPicture pic = linear(64, 36);
        for (const auto *plane : {&pic.r, &pic.g, &pic.b}) {
            auto [lo, hi] = std::minmax_element(plane->begin(), plane->end());
            EXPECT_NEAR(*lo, c.level, 1e-6) << c.lux << " lux";
            EXPECT_NEAR(*hi, c.level, 1e-6) << c.lux << " lux";
        }
    }
}

TEST_F(Scene, LightColourFollowsItsTemperature)
{
    const sim::LightColour n = sim::light_colour(sim::kNeutralKelvin);
    EXPECT_NEAR(n.r, 1, 1e-9);
    EXPECT_NEAR(n.g, 1, 1e-9);
    EXPECT_NEAR(n.b, 1, 1e-9);
    // Warmer lights are redder, colder ones bluer; between 5000 and 6500 K nearly neutral; the
    // luminance stays that of the lux.
    struct Case {
        double k;
        double r_over_b_lo, r_over_b_hi;
    } cases[] = {{2000, 8, 1000}, {3000, 3.5, 6}, {4000, 1.6, 2.6}, {5000, 1.05, 1.35}, {6500, 0.7, 0.95}, {10000, 0.3, 0.7}};
    double last = 1e9;
    for (const Case &c : cases) {
        const sim::LightColour l = sim::light_colour(c.k);
        const double rb = l.r / l.b;
        EXPECT_GT(rb, c.r_over_b_lo) << c.k << " K";
        EXPECT_LT(rb, c.r_over_b_hi) << c.k << " K";
        EXPECT_LT(rb, last) << c.k << " K";
        last = rb;
        EXPECT_NEAR(0.2126 * l.r + 0.7152 * l.g + 0.0722 * l.b, 1, 1e-9) << c.k << " K";
    }

    // On the flat grey field: the picture takes the light's colour, and a cast on top.
    set([](sim::SceneParams &p) {
        p.layout = sim::SceneLayout::flat;
        p.colour_temp_k = 3000;
    });
    sim::LinearPicture warm = linear(32, 18);
    const sim::LightColour l = sim::light_colour(3000);
    EXPECT_NEAR(warm.r[0], 0.18 * l.r, 1e-6);
    EXPECT_NEAR(warm.g[0], 0.18 * l.g, 1e-6);
    EXPECT_NEAR(warm.b[0], 0.18 * l.b, 1e-6);
    set([](sim::SceneParams &p) {
        p.colour_temp_k = sim::kNeutralKelvin;
        p.cast_r = 1.5;
        p.cast_b = 0.5;
    });
    sim::LinearPicture cast = linear(32, 18);
    EXPECT_NEAR(cast.r[0], 0.27, 1e-6);
    EXPECT_NEAR(cast.g[0], 0.18, 1e-6);
    EXPECT_NEAR(cast.b[0], 0.09, 1e-6);
}

TEST_F(Scene, InfraredRidesBesideTheVisibleLight)
{
    struct Case {
        double share, ir;
    } cases[] = {{0, 0}, {0.5, 0.18}, {0.75, 0.54}, {0.9, 1.62}};
    set([](sim::SceneParams &p) { p.layout = sim::SceneLayout::flat; });
    for (const Case &c : cases) {
        set([&](sim::SceneParams &p) { p.ir_share = c.share; });
        // The scene's light, before an IR-cut filter in front of the sensor takes the infrared.
        sim::LinearPicture pic = linear(32, 18, sim::kStageOptics);
        EXPECT_NEAR(pic.ir[100], c.ir, 1e-5) << c.share;
        EXPECT_NEAR(pic.g[100], 0.18, 1e-6) << "the visible light stays at its lux";
    }
}

TEST_F(Scene, LuxRampsOnTheModulesClock)
{
    const uint64_t now = sim::scene_clock_ns();
    sim::scene_lux_ramp(100, 2);
    EXPECT_NEAR(sim::scene_lux_at(now), 400, 1e-9);
    const double mid = sim::scene_lux_at(now + 1'000'000'000);
    EXPECT_GT(mid, 245);
    EXPECT_LT(mid, 256);
    EXPECT_NEAR(sim::scene_lux_at(now + 3'000'000'000ull), 100, 1e-9);
    EXPECT_EQ(sim::scene_params().lux, 100);
    // A step ends the ramp.
    sim::scene_lux_ramp(50, 0);
    EXPECT_NEAR(sim::scene_lux_at(now), 50, 1e-9);
    // The picture of a frame takes the light at the frame's time.
    set([](sim::SceneParams &p) { p.layout = sim::SceneLayout::flat; });
    const uint64_t t0 = sim::scene_clock_ns();
    sim::scene_lux_ramp(450, 4);
    sim::LinearPicture later = linear(8, 8, kStageRaw, frame(1, t0 + 2'000'000'000));
    EXPECT_NEAR(later.g[0], 0.18 * sim::scene_lux_at(t0 + 2'000'000'000) / 400, 1e-6);
    EXPECT_GT(later.g[0], 0.18 * 240 / 400);
    EXPECT_LT(later.g[0], 0.18 * 252 / 400);
}

TEST_F(Scene, FlatFieldAndNoDetailAreUniform)
{
    struct Case {
        const char *name;
        sim::SceneLayout layout;
        double detail;
    } cases[] = {{"flat", sim::SceneLayout::flat, 1}, {"chart without detail", sim::SceneLayout::chart, 0}};
    for (const Case &c : cases) {
        set([&](sim::SceneParams &p) {
            p.layout = c.layout;
            p.detail = c.detail;
        });
        sim::LinearPicture pic = linear(256, 144);
        auto [lo, hi] = std::minmax_element(pic.g.begin(), pic.g.end());
        EXPECT_NEAR(*lo, 0.18, 1e-5) << c.name;
        EXPECT_NEAR(*hi, 0.18, 1e-5) << c.name;
    }
    // Half the detail: half the contrast about the mean.
    set([](sim::SceneParams &p) {
        p.layout = sim::SceneLayout::chart;
        p.detail = 1;
    });
    sim::LinearPicture full = linear(256, 144);
    set([](sim::SceneParams &p) { p.detail = 0.5; });
    sim::LinearPicture half = linear(256, 144);
    for (size_t i : {size_t{0}, size_t{2000}, size_t{144 * 128 + 14}, size_t{256 * 72 + 128}})
        EXPECT_NEAR(half.g[i] - 0.18, (full.g[i] - 0.18) / 2, 1e-5) << i;
}

TEST_F(Scene, BacklitWindowOutshinesTheCentre)
{
    set([](sim::SceneParams &p) {
        p.layout = sim::SceneLayout::backlit;
        p.backlight_ratio = 8;
    });
    sim::LinearPicture pic = linear(192, 108);  // 10 sensor pixels each
    // Left of the centre, away from the window bars: the window itself.
    EXPECT_NEAR(pic.g[54 * 192 + 6], 0.18 * 8, 1e-5);
    const double window = mean(pic.g, 192, 0, 0, 192, 20);
    const double centre = mean(pic.g, 192, 58, 32, 134, 76);
    EXPECT_GT(window, 4 * centre) << window << " against " << centre;
    EXPECT_GT(centre, 0.05);
}

TEST_F(Scene, DiscMovesOnlyWithMotion)
{
    auto at = [](double seconds) { return linear(256, 144, kStageRaw, frame(1, static_cast<uint64_t>(seconds * 1e9))).g; };
    EXPECT_NE(at(1), at(2));
    set([](sim::SceneParams &p) { p.motion = 0; });
    EXPECT_EQ(at(1), at(2));
    // Stopping keeps the disc where it was at the module's time of the change.
    const uint64_t now = sim::scene_clock_ns();
    const double phase = sim::scene_disc_phase(now);
    EXPECT_NEAR(sim::scene_disc_phase(now + 5'000'000'000ull), phase, 1e-9);
}

// Centre of the pixels that show the red (top-left) or green (top-right) corner marker, in
// statistics pixels; looked for in the top quarter, above the colour bars.
std::pair<double, double> marker(const sim::LinearPicture &p, bool green)
{
    double sx = 0, sy = 0, n = 0;
    for (uint32_t y = 0; y < p.h / 4; ++y)
        for (uint32_t x = 0; x < p.w; ++x) {
            const size_t i = static_cast<size_t>(y) * p.w + x;
            const float main = green ? p.g[i] : p.r[i], other = green ? p.r[i] : p.g[i];
            if (main > 0.5 && other < 0.1 && p.b[i] < 0.1) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

TEST_F(Scene, PanAndTiltTurnTheView)
{
    // The wide end sees 60 degrees across 1920 pixels: a turn by atan(d / f), f = 960 / tan(30
    // degrees), moves the scene by d pixels the other way.
    const double f = 960 / std::tan(M_PI / 6);
    auto deg = [f](double d) { return std::atan(d / f) * 180 / M_PI; };
    // The markers' middles are (1807, 153) and (113, 153): their white squares pull them off the
    // squares' middles.
    const auto green = marker(linear(256, 144), true), red = marker(linear(256, 144), false);
    ASSERT_NEAR(green.first, 1807 / 7.5 - 0.5, 0.5);
    ASSERT_NEAR(green.second, 153 / 7.5 - 0.5, 0.5);
    ASSERT_NEAR(red.first, 113 / 7.5 - 0.5, 0.5);
    struct Case {
        const char *name;
        double pan, tilt;
        bool green;
        double dx, dy;  // sensor pixels
    } cases[] = {{"pan right", deg(240), 0, true, -240, 0},
                 {"pan left", deg(-300), 0, false, 300, 0},
                 {"tilt down", 0, deg(-50), true, 0, -50},
                 {"tilt up", 0, deg(60), false, 0, 60}};
    for (const Case &c : cases) {
        set([&](sim::SceneParams &p) {
            p.pan_deg = c.pan;
            p.tilt_deg = c.tilt;
        });
        const auto home = c.green ? green : red;
        const auto at = marker(linear(256, 144), c.green);
        EXPECT_NEAR(at.first - home.first, c.dx / 7.5, 0.5) << c.name;
        EXPECT_NEAR(at.second - home.second, c.dy / 7.5, 0.5) << c.name;
    }
    // Far enough off the chart the wall shows: its coarse checker, no chart grey.
    set([](sim::SceneParams &p) {
        p.pan_deg = 60;
        p.tilt_deg = 0;
    });
    sim::LinearPicture wall = linear(256, 144);
    auto [lo, hi] = std::minmax_element(wall.g.begin(), wall.g.end());
    EXPECT_GT(*lo, 0.09);
    EXPECT_LT(*hi, 0.16);
}

TEST_F(Scene, MagnificationShowsTheCentreAtItsOwnResolution)
{
    // The lens at 4x over the whole sensor sees what the centre quarter of the wide end sees,
    // sampled four times as finely: the same scene points give the same values.
    sim::PictureWindow quarter{720, 405, 480, 270, 1920, 1080};
    sim::LinearPicture wide = linear(480, 270, kStageRaw, frame(), quarter);
    magnification(4);
    sim::LinearPicture tele = linear(480, 270);
    double worst = 0;
    for (size_t i = 0; i < wide.g.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(wide.g[i] - tele.g[i])));
    EXPECT_LT(worst, 1e-4);

    // Through the whole chain: optical 4x shows fine detail at the centre that the digital 4x
    // (the centre quarter of the sensor scaled up) cannot.
    sim::PictureView whole;
    sim::Picture optical = render(whole);
    magnification(1);
    sim::PictureView crop;
    crop.x = 720;
    crop.y = 405;
    crop.w = 480;
    crop.h = 270;
    sim::Picture digital = render(crop);
    const double fine_optical = y_spread(optical, 928, 508, 992, 572), fine_digital = y_spread(digital, 928, 508, 992, 572);
    EXPECT_GT(fine_optical, 1.5 * fine_digital) << fine_optical << " against " << fine_digital;
    // Yet both frame the same part of the scene: block by block they agree.
    double diff = 0;
    int blocks = 0;
    for (uint32_t by = 0; by < 1080; by += 120)
        for (uint32_t bx = 0; bx < 1920; bx += 120, ++blocks) {
            double a = 0, b = 0;
            for (uint32_t y = by; y < by + 120; y += 2)
                for (uint32_t x = bx; x < bx + 120; x += 2) {
                    a += Y(optical, x, y);
                    b += Y(digital, x, y);
                }
            diff += std::fabs(a - b) / (60 * 60);
        }
    EXPECT_LT(diff / blocks, 4) << "mean block difference";
}

TEST_F(Scene, ControlWordSetsEverySetting)
{
    struct Case {
        const char *line;
        std::function<bool(const sim::SceneParams &)> holds;
    } cases[] = {
        {"scene lux 100", [](const sim::SceneParams &p) { return p.lux == 100; }},
        {"scene layout backlit", [](const sim::SceneParams &p) { return p.layout == sim::SceneLayout::backlit; }},
        {"scene layout flat", [](const sim::SceneParams &p) { return p.layout == sim::SceneLayout::flat; }},
        {"scene ct 3000", [](const sim::SceneParams &p) { return p.colour_temp_k == 3000; }},
        {"scene cast 1.2 0.8", [](const sim::SceneParams &p) { return p.cast_r == 1.2 && p.cast_b == 0.8; }},
        {"scene ir 0.5", [](const sim::SceneParams &p) { return p.ir_share == 0.5; }},
        {"scene distance 2.5", [](const sim::SceneParams &p) { return p.object_distance_m == 2.5; }},
        {"scene detail 0.25", [](const sim::SceneParams &p) { return p.detail == 0.25; }},
        {"scene backlight 20", [](const sim::SceneParams &p) { return p.backlight_ratio == 20; }},
        {"scene pan 10", [](const sim::SceneParams &p) { return p.pan_deg == 10; }},
        {"scene tilt -5", [](const sim::SceneParams &p) { return p.tilt_deg == -5; }},
        {"scene motion 0", [](const sim::SceneParams &p) { return p.motion == 0; }},
        {"scene lux 20 ct 4000 pan -3", [](const sim::SceneParams &p) { return p.lux == 20 && p.colour_temp_k == 4000 && p.pan_deg == -3; }},
        {"scene ramp 50 2", [](const sim::SceneParams &p) { return p.lux == 50; }},
    };
    for (const Case &c : cases) {
        sim::scene_reset();
        EXPECT_EQ(sim::ctl_exec(c.line), "ok\n") << c.line;
        EXPECT_TRUE(c.holds(sim::scene_params())) << c.line;
    }
    sim::scene_reset();
    sim::ctl_exec("scene ramp 50 1000");
    const std::string state = sim::ctl_exec("scene");
    EXPECT_NE(state.find("\nlux 50\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\nlux_now 4"), std::string::npos) << state;  // still near 400 at the start of the ramp
    EXPECT_NE(state.find("layout chart\n"), std::string::npos) << state;
    EXPECT_NE(sim::ctl_exec("help").find("scene ["), std::string::npos);
}

TEST_F(Scene, ControlWordRefusesBadSettingsWhole)
{
    const char *bad[] = {"scene lux -1", "scene lux abc", "scene lux", "scene lux 1e9", "scene lux nan", "scene layout round",
                         "scene bogus 1", "scene cast 1", "scene ct 100", "scene ir 1", "scene ramp 50", "scene pan 100",
                         "scene lux 20 ct 0"};
    for (const char *line : bad) {
        sim::scene_reset();
        const std::string r = sim::ctl_exec(line);
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << line << ": " << r;
        EXPECT_EQ(sim::scene_params().lux, sim::kReferenceLux) << line << " changed nothing";
        EXPECT_EQ(sim::scene_params().colour_temp_k, sim::kNeutralKelvin) << line;
    }
}

}  // namespace
}  // namespace pictest
