// The tuning children in the picture of the running camera (the lossless snapshot of channel 0):
// gamma changes the grey steps of the chart, sharpness the contrast of its wedges, black and white
// drops the colour bars' colour, mirror and flip move the corner markers, freeze stops the moving
// disc and lets it go, the shading calibration flattens the vignette, and stabilisation holds a
// shaking picture still.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"
#include "venc_snapshot.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::vector<std::string> DONE{"90 41 FF", "90 51 FF"};
const std::string DEBUG_ON = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";

struct Ppm : qft::PpmImage {
    const uint8_t *at(uint32_t x, uint32_t y) const { return reinterpret_cast<const uint8_t *>(rgb.data()) + (static_cast<size_t>(y) * w + x) * 3; }
    // Mean of colour c (0 R, 1 G, 2 B) over a box.
    double mean(int c, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        double s = 0, n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x, ++n) s += at(x, y)[c];
        return n ? s / n : 0;
    }
    // Standard deviation of green over a box: how much detail shows.
    double spread(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        double s = 0, s2 = 0, n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x, ++n) {
                const double v = at(x, y)[1];
                s += v;
                s2 += v * v;
            }
        const double m = s / n;
        return std::sqrt(std::max(0.0, s2 / n - m * m));
    }
};

class TuningPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = qft::start_camera(root);
        ASSERT_TRUE(qft::frames_flowing(root)) << cam->output();
        // The VPSS thread has set its tuning.
        ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "picture").find("DRC, defog, gamma") != std::string::npos; }))
            << qft::sim_ctl(root, "picture");
    }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output();
    }
    std::vector<std::string> visca(const std::string &hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); }
    // Sends a command and waits for the VPSS thread's next ticks to apply it.
    void command(const std::string &hex)
    {
        ASSERT_EQ(visca(hex), DONE) << hex;
        wait_frames(4);
    }
    void wait_frames(uint64_t n)
    {
        ASSERT_TRUE(qft::frames_pass(root, static_cast<unsigned>(n)));
        // A tick or two of the VPSS thread on top.
        const std::string ticks = "isp.gamma";
        const auto sets = [&] {
            const std::string t = qft::sim_ctl(root, "attr " + ticks);
            return std::stoull(t.substr(t.find("sets ") + 5));
        };
        const uint64_t s0 = sets();
        ASSERT_TRUE(qft::wait_until([&] { return sets() >= s0 + 2; }));
    }
    Ppm snapshot() { return Ppm{qft::venc_snapshot(root, "/sim/snap" + std::to_string(++shots) + ".ppm")}; }
    // The focus motor's position while the chart stands in focus (the detail the tests measure
    // shows only then), or "" while it is out of focus.
    std::string in_focus()
    {
        std::istringstream in(qft::sim_ctl(root, "af"));
        std::string k, v, focus;
        double blur = 1e9;
        while (in >> k && std::getline(in, v))
            if (k == "focus")
                focus = v;
            else if (k == "blur_px")
                blur = std::atof(v.c_str());
        return blur <= 1.5 ? focus : "";
    }
    // Waits until the chart stands in focus and answers the focus position.
    std::string wait_in_focus()
    {
        std::string focus;
        if (qft::wait_until([&] { return !(focus = in_focus()).empty(); }, 60000ms)) return focus;
        std::printf("the chart out of focus: %s\n", qft::sim_ctl(root, "af").c_str());
        return "";
    }
    // The chart without the moving disc: each pixel the middle of three snapshots half a second
    // apart (the disc covers a place in one of them at most), taken while the lens stands in focus
    // (taken again when it moved meanwhile).
    Ppm still()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::string focus = wait_in_focus();
            if (focus.empty()) break;
            Ppm p[3];
            for (int i = 0; i < 3; ++i) {
                if (i) wait_frames(13);
                p[i] = snapshot();
                if (p[i].rgb.size() != p[0].rgb.size()) return Ppm{};
            }
            if (in_focus() != focus) continue;
            Ppm out = p[0];
            for (size_t i = 0; i < out.rgb.size(); ++i) {
                const uint8_t a = static_cast<uint8_t>(p[0].rgb[i]), b = static_cast<uint8_t>(p[1].rgb[i]), c = static_cast<uint8_t>(p[2].rgb[i]);
                out.rgb[i] = static_cast<char>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
            }
            return out;
        }
        ADD_FAILURE() << "the lens never stood in focus: " << qft::sim_ctl(root, "af");
        return Ppm{};
    }
    // Whether the channel shows the picture mirrored / flipped now.
    bool mirrored() { return qft::sim_ctl(root, "vpss").find("chn 0 enabled 1 mirror 1") != std::string::npos; }
    bool flipped() { return qft::sim_ctl(root, "vpss").find(" flip 1") != std::string::npos; }
    // Middle of the pixels of a saturated colour (c the colour that is high, the others low),
    // where `look` (in shares of the picture's width and height) says to look.
    std::pair<double, double> marker(const Ppm &p, int c, const std::function<bool(double, double)> &look)
    {
        double sx = 0, sy = 0, n = 0;
        for (uint32_t y = 0; y < p.h; y += 2)
            for (uint32_t x = 0; x < p.w; x += 2) {
                if (!look(static_cast<double>(x) / p.w, static_cast<double>(y) / p.h)) continue;
                const uint8_t *q = p.at(x, y);
                if (q[c] > 150 && q[(c + 1) % 3] < 80 && q[(c + 2) % 3] < 80) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        return n ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
    }

    // Freezes the picture and answers it once it stands: the freeze holds from the next picture
    // the group takes, pictures already on their way to the encoder still come out.
    Ppm freeze()
    {
        command("81 01 04 62 02 FF");
        Ppm held = snapshot();
        const bool stood = qft::wait_until([&] {
            wait_frames(2);
            Ppm s = snapshot();
            const bool same = s.rgb == held.rgb;
            held = std::move(s);
            return same;
        }, 60000ms);
        EXPECT_TRUE(stood) << "the frozen picture never stopped moving";
        return stood ? held : Ppm{};
    }
    // The group's crop window (the digital zoom): x, y, width, height.
    std::array<double, 4> crop()
    {
        const std::string t = qft::sim_ctl(root, "vpss");
        const size_t at = t.find("crop 1 ");
        int x = 0, y = 0;
        unsigned w = 1920, h = 1080;
        if (at == std::string::npos || std::sscanf(t.c_str() + at, "crop 1 %d,%d %ux%u", &x, &y, &w, &h) != 4) return {0, 0, 1920, 1080};
        return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h)};
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
    int shots = 0;
};

// Grey step i (0 darkest .. 7 lightest) of the chart, green, in a picture seen unmirrored and
// unflipped (the steps run along the bottom: 0.10 + 0.1 i of the width, 0.70..0.76 of the height).
double grey_step(const Ppm &p, int i, bool mirror, bool flip)
{
    const double cx = (0.15 + 0.1 * i) * p.w, cy = 0.73 * p.h;
    const double x = mirror ? p.w - cx : cx, y = flip ? p.h - cy : cy;
    return p.mean(1, static_cast<uint32_t>(x - 40), static_cast<uint32_t>(y - 15), static_cast<uint32_t>(x + 40), static_cast<uint32_t>(y + 15));
}

TEST_F(TuningPicture, GammaAndSharpnessChangeTheChart)
{
    const bool m = mirrored(), f = flipped();
    // Gamma: the built-in curves 1 (1.35) and 4 (2.6) against the tuned one; the middle greys move,
    // black and white stay.
    command("81 01 04 5B 01 FF");
    const Ppm flat_curve = still();
    command("81 01 04 5B 04 FF");
    const Ppm steep_curve = still();
    command("81 01 04 5B 00 FF");
    const Ppm tuned = still();
    ASSERT_EQ(tuned.w, 1920u);
    for (int i = 2; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(grey_step(steep_curve, i, m, f), grey_step(flat_curve, i, m, f) + 15);
    }
    EXPECT_LT(grey_step(flat_curve, 3, m, f), grey_step(tuned, 3, m, f));
    EXPECT_GT(grey_step(steep_curve, 3, m, f), grey_step(tuned, 3, m, f));
    // The steps stay apart under every curve (the flattest one buries the darkest two in black).
    for (const Ppm *p : {&flat_curve, &steep_curve, &tuned})
        for (int i = 3; i < 8; ++i) EXPECT_GT(grey_step(*p, i, m, f), grey_step(*p, i - 1, m, f) + 10) << i;
    for (const Ppm *p : {&steep_curve, &tuned}) EXPECT_GT(grey_step(*p, 1, m, f), grey_step(*p, 0, m, f) + 10);

    // Sharpness: the wedge's stripes (period 8 units, the coarsest) show more contrast at
    // the highest aperture setting than at the lowest.
    auto wedges = [&](const Ppm &p) {
        const double x0 = 0.05 * p.w + 20, x1 = 0.22 * p.w - 20, y0 = (0.30 + 4 * 0.07) * p.h + 8, y1 = (0.30 + 4 * 0.07 + 0.055) * p.h - 8;
        const double a = m ? p.w - x1 : x0, b = m ? p.w - x0 : x1, c = f ? p.h - y1 : y0, d = f ? p.h - y0 : y1;
        return p.spread(static_cast<uint32_t>(a), static_cast<uint32_t>(c), static_cast<uint32_t>(b), static_cast<uint32_t>(d));
    };
    command("81 01 04 42 00 00 00 00 FF");
    const Ppm soft_chart = still();
    ASSERT_EQ(soft_chart.w, 1920u);
    command("81 01 04 42 00 00 00 0F FF");
    const Ppm sharp_chart = still();
    ASSERT_EQ(sharp_chart.w, 1920u);
    const double soft = wedges(soft_chart), sharp = wedges(sharp_chart);
    std::printf("wedge contrast: soft %.2f, sharp %.2f\n", soft, sharp);
    EXPECT_GT(sharp, soft * 1.15) << soft << " -> " << sharp;
}

TEST_F(TuningPicture, BlackAndWhiteMirrorAndFlip)
{
    // The red bar of the colour bars (sixth of eight, 0.78..0.92 of the height), and the red
    // corner marker's side.
    const bool m0 = mirrored(), f0 = flipped();
    auto red_bar = [&](const Ppm &p, bool m, bool f) {
        const double cx = 0.65 * p.w, cy = 0.85 * p.h;
        const double x = m ? p.w - cx : cx, y = f ? p.h - cy : cy;
        return p.mean(0, static_cast<uint32_t>(x - 40), static_cast<uint32_t>(y - 30), static_cast<uint32_t>(x + 40), static_cast<uint32_t>(y + 30)) -
               p.mean(1, static_cast<uint32_t>(x - 40), static_cast<uint32_t>(y - 30), static_cast<uint32_t>(x + 40), static_cast<uint32_t>(y + 30));
    };
    const Ppm colour = still();
    EXPECT_GT(red_bar(colour, m0, f0), 100);
    command("81 01 04 63 04 FF");  // black and white
    EXPECT_LT(std::fabs(red_bar(still(), m0, f0)), 6);
    command("81 01 04 63 00 FF");
    EXPECT_GT(red_bar(still(), m0, f0), 100);

    // The red marker (top left of the chart) goes to the other side with mirror, and upside down
    // with flip.
    // Only the corners are looked at: the bars and the moving disc hold red too.
    const auto corners = [](double x, double y) { return (x < 0.12 || x > 0.88) && (y < 0.25 || y > 0.75); };
    const auto r0 = marker(colour, 0, corners);
    ASSERT_GT(r0.first, 0);
    command(m0 ? "81 01 04 61 03 FF" : "81 01 04 61 02 FF");
    ASSERT_NE(mirrored(), m0);
    const auto r1 = marker(snapshot(), 0, corners);
    EXPECT_NEAR(r1.first, 1920 - r0.first, 40);
    EXPECT_NEAR(r1.second, r0.second, 40);
    command(f0 ? "81 01 04 66 03 FF" : "81 01 04 66 02 FF");
    ASSERT_NE(flipped(), f0);
    // Flip turns the picture upside down and undoes the mirror on the way (mirror on and flip on
    // show the picture turned half round); the markers follow what the channel does.
    const auto r2 = marker(snapshot(), 0, corners);
    EXPECT_NEAR(r2.first, mirrored() != m0 ? 1920 - r0.first : r0.first, 40);
    EXPECT_NEAR(r2.second, 1080 - r0.second, 40);
}

TEST_F(TuningPicture, FreezeHoldsTheMovingDiscAndReleasesIt)
{
    // The disc turns once in 4 s; the frame counter counts.
    const Ppm a = snapshot();
    wait_frames(10);
    EXPECT_FALSE(snapshot().rgb == a.rgb) << "the live picture moves";

    const Ppm held = freeze();
    ASSERT_FALSE(held.rgb.empty());
    wait_frames(10);
    EXPECT_TRUE(snapshot().rgb == held.rgb) << "a frozen picture stays";
    wait_frames(10);
    EXPECT_TRUE(snapshot().rgb == held.rgb);

    command("81 01 04 62 03 FF");
    wait_frames(10);
    const Ppm live = snapshot();
    EXPECT_FALSE(live.rgb == held.rgb) << "released, it moves again";
    wait_frames(10);
    EXPECT_FALSE(snapshot().rgb == live.rgb);
}

// A zoom tele while frozen runs on into the digital zoom: the group crops the frame it holds, so
// the frozen picture is seen closer, still and whole, never the live scene behind it.
TEST_F(TuningPicture, FrozenPictureIsZoomedDigitallyAndStaysFrozen)
{
    command("81 01 04 06 02 FF");  // digital zoom on: tele goes on past the optical end
    const Ppm held = freeze();
    ASSERT_FALSE(held.rgb.empty());
    const bool m = mirrored(), f = flipped();

    ASSERT_EQ(visca("81 01 04 07 27 FF"), DONE);
    const bool zoomed = qft::wait_until([&] { return crop()[2] < 1500; }, 120000ms);
    ASSERT_EQ(visca("81 01 04 07 00 FF"), DONE);
    ASSERT_TRUE(zoomed) << qft::sim_ctl(root, "vpss");
    // The crop stands once it has not changed over a few frames.
    std::array<double, 4> c = crop();
    ASSERT_TRUE(qft::wait_until([&] {
        wait_frames(3);
        const auto now = crop();
        const bool same = now == c;
        c = now;
        return same;
    }, 60000ms));
    ASSERT_LT(c[2], 1500);
    const Ppm zoom = snapshot();
    wait_frames(10);
    EXPECT_TRUE(snapshot().rgb == zoom.rgb) << "the zoomed frozen picture stays";

    // Each box of the zoomed picture against the place of the held picture it shows: the window
    // (x, y, w, h) of the input, as the unzoomed picture (mirrored and flipped as the channel is)
    // showed it.
    const double x0 = m ? 1920 - c[0] - c[2] : c[0], y0 = f ? 1080 - c[1] - c[3] : c[1];
    const double kx = c[2] / 1920, ky = c[3] / 1080;
    std::vector<double> a, b;
    for (int gy = 0; gy < 9; ++gy)
        for (int gx = 0; gx < 16; ++gx) {
            const double zx = 60 + gx * 120.0, zy = 60 + gy * 120.0;
            a.push_back(zoom.mean(1, static_cast<uint32_t>(zx - 30), static_cast<uint32_t>(zy - 30), static_cast<uint32_t>(zx + 30),
                                  static_cast<uint32_t>(zy + 30)));
            const double hx = x0 + zx * kx, hy = y0 + zy * ky, rx = std::max(1.0, 30 * kx), ry = std::max(1.0, 30 * ky);
            b.push_back(held.mean(1, static_cast<uint32_t>(hx - rx), static_cast<uint32_t>(hy - ry), static_cast<uint32_t>(hx + rx),
                                  static_cast<uint32_t>(hy + ry)));
        }
    double ma = 0, mb = 0, diff = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i] / a.size(), mb += b[i] / b.size(), diff += std::fabs(a[i] - b[i]) / a.size();
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    const double corr = sab / std::sqrt(std::max(1e-9, saa * sbb));
    std::printf("frozen and zoomed to %.0fx%.0f: correlation %.3f, mean difference %.1f, spread %.1f\n", c[2], c[3], corr, diff,
                std::sqrt(saa / a.size()));
    EXPECT_GT(std::sqrt(saa / a.size()), 15) << "the zoomed picture shows the chart's detail, not a grey field";
    EXPECT_GT(corr, 0.9) << "crop " << c[0] << "," << c[1] << " " << c[2] << "x" << c[3] << ": mean difference " << diff;
    EXPECT_LT(diff, 12) << "correlation " << corr;

    command("81 01 04 62 03 FF");
    wait_frames(10);
    EXPECT_FALSE(snapshot().rgb == zoom.rgb) << "released, the live picture at the new zoom";
}

TEST_F(TuningPicture, ShadingCalibrationFlattensTheVignette)
{
    qft::sim_ctl(root, "scene layout flat");
    auto corner_to_centre = [](const Ppm &p) {
        return p.mean(1, 10, 10, 60, 60) / p.mean(1, p.w / 2 - 25, p.h / 2 - 25, p.w / 2 + 25, p.h / 2 + 25);
    };
    wait_frames(2);
    const double before = corner_to_centre(snapshot());
    EXPECT_LT(before, 0.85) << "the lens darkens the corners";

    EXPECT_TRUE(visca(DEBUG_ON).empty());
    EXPECT_TRUE(visca("FE 17 01").empty());  // calibrate
    ASSERT_TRUE(qft::wait_until([&] { return root.exists("/qf/fac/shading"); }));
    ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "attr isp.mesh_shading").find("words 1,") != std::string::npos; }));
    const double after = corner_to_centre(snapshot());
    EXPECT_NEAR(after, 1.0, 0.05) << before << " -> " << after;

    EXPECT_TRUE(visca("FE 17 02 00").empty());  // correction off: the vignette is back
    ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "attr isp.mesh_shading").find("words 0,") != std::string::npos; }));
    EXPECT_NEAR(corner_to_centre(snapshot()), before, 0.03);
}

TEST_F(TuningPicture, StabilisationHoldsAShakingPictureStill)
{
    // How far the green colour bar wanders over snapshots taken at different times (standard
    // deviation of its middle, pixels; the green corner marker lies where stabilisation crops).
    // The module's clock is held meanwhile and stepped three frames between snapshots: the swing
    // (2.5 Hz, ten frames at 25 fps) is then seen at each of its ten phases once, however slowly
    // the snapshots come.
    const auto middle = [](double x, double) { return x > 0.2 && x < 0.8; };
    auto wander = [&] {
        double s = 0, s2 = 0;
        constexpr int n = 10;
        qft::sim_ctl(root, "clock step");
        // Two seconds first: the stabiliser's slow average of the motion, which it lets through,
        // has left the switch behind.
        qft::sim_ctl(root, "step 50");
        for (int i = 0; i < n; ++i) {
            qft::sim_ctl(root, "step 3");
            const auto g = marker(snapshot(), 1, middle);
            EXPECT_GT(g.first, 0);
            s += g.first;
            s2 += g.first * g.first;
        }
        qft::sim_ctl(root, "clock realtime");
        return std::sqrt(std::max(0.0, s2 / n - (s / n) * (s / n)));
    };
    qft::sim_ctl(root, "shake 40 2.5");
    const double shaking = wander();
    EXPECT_GT(shaking, 12) << "the picture shakes";
    command("81 01 04 34 02 FF");  // stabiliser on
    const double held = wander();
    // What is left is mostly the slow motion the stabiliser lets through (about 2 px), now and
    // then up to 5: a quarter of the shake at most.
    EXPECT_LT(held, shaking / 4) << shaking << " -> " << held;
    command("81 01 04 34 03 FF");
    EXPECT_GT(wander(), 12);
}

}  // namespace
