// The lens in the picture a viewer decodes over RTSP: zooming in narrows the field of view by the
// lens's magnification and shows real detail (not enlarged pixels), and a lens left off its focus
// when the object moves gives a soft picture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"
#include "rtsp_client.h"

using namespace std::chrono_literals;

namespace {

constexpr int W = 960, H = 540;

struct Gray {
    std::vector<float> px;
    float at(double x, double y) const  // bilinear, clamped
    {
        x = std::clamp(x, 0.0, W - 1.001), y = std::clamp(y, 0.0, H - 1.001);
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const double fx = x - x0, fy = y - y0;
        const float *p = &px[size_t(y0) * W + x0];
        return static_cast<float>((p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[W] * (1 - fx) + p[W + 1] * fx) * fy);
    }
};

// The picture as an RTSP client decodes it now, in grey levels at W x H: the last of a few, since
// the encoder's rate control takes a moment to give a new client the picture's detail.
Gray decoded_picture()
{
    constexpr int kFrames = 50;
    const rtsptest::RunResult r =
        rtsptest::run({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1/stream1",
                       "-frames:v", std::to_string(kFrames), "-vf", "scale=960:540", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                      60000ms);
    Gray g;
    const size_t size = size_t(W) * H;
    if (r.status != 0 || r.out.size() != size * kFrames) {
        ADD_FAILURE() << "ffmpeg " << r.status << ": " << r.err;
        return g;
    }
    g.px.assign(r.out.end() - static_cast<long>(size), r.out.end());
    for (auto &v : g.px) v = static_cast<float>(static_cast<uint8_t>(v));
    return g;
}

// Mean squared gradient over the middle of the picture: how much fine detail it holds.
double detail(const Gray &g)
{
    double s = 0;
    size_t n = 0;
    for (int y = H / 4; y < 3 * H / 4; ++y)
        for (int x = W / 4; x < 3 * W / 4; ++x) {
            const double dx = g.px[size_t(y) * W + x + 1] - g.px[size_t(y) * W + x];
            const double dy = g.px[size_t(y + 1) * W + x] - g.px[size_t(y) * W + x];
            s += dx * dx + dy * dy, ++n;
        }
    return s / double(n);
}

// Correlation of the tele picture with the wide picture's middle enlarged `m` times, over a
// coarse grid (what a magnification of m would show, blur aside).
double match(const Gray &wide, const Gray &tele, double m)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int y = 8; y < H - 8; y += 4)
        for (int x = 8; x < W - 8; x += 4) {
            const double a = tele.px[size_t(y) * W + x];
            const double b = wide.at(W / 2.0 + (x - W / 2.0) / m, H / 2.0 + (y - H / 2.0) / m);
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, ++n;
        }
    const double cov = sab / n - sa / n * sb / n, va = saa / n - sa / n * sa / n, vb = sbb / n - sb / n * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

using qft::fields;

class LensPicture : public ::testing::Test {
protected:
    void SetUp() override { cam_ = qft::start_camera(root_); }
    double af(const std::string &what) { return std::stod(fields(qft::sim_ctl(root_, "af"))[what]); }
    double zoom_step() { return std::stod(fields(qft::sim_ctl(root_, "lens"))["zoom"]); }
    // The lens standing at a zoom step and sharp on the scene for a second on end (autofocus has
    // found the focus and stays there, rather than passing it in its search).
    bool settles_at(double zoom)
    {
        int on_end = 0;
        return qft::wait_until([&] {
            auto lens = fields(qft::sim_ctl(root_, "lens"));
            const bool ok = (zoom < 0 || std::fabs(std::stod(lens["zoom"]) - zoom) < 8) &&
                            lens["zoom"].find("busy 0") != std::string::npos && std::fabs(af("blur_px")) < 2.0;
            on_end = ok ? on_end + 1 : 0;
            return on_end >= 10;
        }, 60000ms, 100ms);
    }
    void visca(const qft::Bytes &cmd)
    {
        udp_.send(3001, cmd);
        udp_.drain(300ms);
    }
    qft::Root root_;
    std::unique_ptr<qft::Process> cam_;
    qft::Udp udp_;
};

TEST_F(LensPicture, ZoomNarrowsTheFieldOfViewAndShowsDetail)
{
    ASSERT_TRUE(settles_at(100)) << qft::sim_ctl(root_, "lens") << qft::sim_ctl(root_, "af");
    const Gray wide = decoded_picture();
    ASSERT_FALSE(wide.px.empty());
    // Zoom direct to 0x1800 of 0x4000: zoom step 1000 of the 100..2500 the curves cover.
    visca({0x81, 0x01, 0x04, 0x47, 0x01, 0x08, 0x00, 0x00, 0xFF});
    ASSERT_TRUE(settles_at(1000)) << qft::sim_ctl(root_, "lens") << qft::sim_ctl(root_, "af");
    const Gray tele = decoded_picture();
    ASSERT_FALSE(tele.px.empty());
    // The magnification that explains the tele picture best, from the wide one.
    double best_m = 1, best = -1;
    for (double m = 1; m <= 8; m *= 1.06) {
        const double c = match(wide, tele, m);
        if (c > best) best = c, best_m = m;
    }
    EXPECT_GT(best_m, 2.4) << "correlation " << best;
    EXPECT_LT(best_m, 4.0) << "correlation " << best;
    EXPECT_GT(best, 0.5);
    EXPECT_LT(match(wide, tele, 1), best - 0.2) << "the picture did change";
    // A wide picture enlarged that much would have lost most of its fine detail; the tele
    // picture is rendered from the scene and keeps it.
    EXPECT_GT(detail(tele), 0.4 * detail(wide)) << detail(tele) << " vs " << detail(wide);
}

TEST_F(LensPicture, LensOffItsFocusIsSoft)
{
    visca({0x81, 0x01, 0x04, 0x47, 0x02, 0x00, 0x00, 0x00, 0xFF});  // 0x2000: a longer lens, a thinner focus
    ASSERT_TRUE(settles_at(1300)) << qft::sim_ctl(root_, "lens") << qft::sim_ctl(root_, "af");
    const Gray sharp = decoded_picture();
    ASSERT_FALSE(sharp.px.empty());
    // Manual focus holds the lens where it is; the chart comes close.
    visca({0x81, 0x01, 0x04, 0x38, 0x03, 0xFF});
    qft::sim_ctl(root_, "scene distance 1.5");
    ASSERT_TRUE(qft::wait_until([&] { return af("blur_px") > 4; }, 20000ms)) << qft::sim_ctl(root_, "af");
    const Gray soft = decoded_picture();
    ASSERT_FALSE(soft.px.empty());
    EXPECT_LT(detail(soft), 0.5 * detail(sharp)) << detail(soft) << " vs " << detail(sharp);
    // Auto focus again: sharp once more.
    visca({0x81, 0x01, 0x04, 0x38, 0x02, 0xFF});
    ASSERT_TRUE(settles_at(-1)) << qft::sim_ctl(root_, "af");
    const Gray again = decoded_picture();
    EXPECT_GT(detail(again), 0.7 * detail(sharp)) << detail(again) << " vs " << detail(sharp) << ", soft " << detail(soft);
}

}  // namespace
