// The lens in the picture a viewer decodes over RTSP: zooming in narrows the field of view by the
// lens's magnification and shows real detail (not enlarged pixels), zoom tracking keeps the
// picture sharp in every frame of a zoom and when it ends, and a lens left off its focus when the
// object moves gives a soft picture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "ctl_fields.h"
#include "held_search.h"
#include "qf_test.h"
#include "rtsp_client.h"
#include "venc_snapshot.h"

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

// The detail of the picture the encoder takes now (frame by frame on the held clock, where no
// client could decode a stream): the mean squared gradient over the middle of its grey averaged
// over 4 x 4 pixel blocks. At that scale the pixel or two of blur that a lens a few steps off
// leaves barely shows; a lens tens of steps off leaves next to nothing.
double snapshot_detail(const qft::Root &root)
{
    const qft::PpmImage p = qft::venc_snapshot(root, "/sim/lens_picture.ppm");
    constexpr uint32_t B = 4;
    const uint32_t w = p.w / B, h = p.h / B;
    if (w < 8 || h < 8) {
        ADD_FAILURE() << "no snapshot";
        return 0;
    }
    std::vector<double> g(size_t(w) * h);
    for (uint32_t y = 0; y < h * B; ++y)
        for (uint32_t x = 0; x < w * B; ++x) {
            const auto *px = reinterpret_cast<const uint8_t *>(&p.rgb[(size_t(y) * p.w + x) * 3]);
            g[size_t(y / B) * w + x / B] += (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) / (B * B);
        }
    double s = 0;
    size_t n = 0;
    for (uint32_t y = h / 4; y < 3 * h / 4; ++y)
        for (uint32_t x = w / 4; x < 3 * w / 4; ++x) {
            const double dx = g[size_t(y) * w + x + 1] - g[size_t(y) * w + x];
            const double dy = g[size_t(y + 1) * w + x] - g[size_t(y) * w + x];
            s += dx * dx + dy * dy, ++n;
        }
    return s / double(n);
}

using qft::fields;
const std::vector<std::string> kDone{"90 41 FF", "90 51 FF"};
const qft::Bytes kManual{0x81, 0x01, 0x04, 0x38, 0x03, 0xFF};

class LensPicture : public ::testing::Test {
protected:
    void SetUp() override { cam_ = qft::start_camera(root_); }
    double af(const std::string &what) { return std::stod(fields(qft::sim_ctl(root_, "af"))[what]); }
    double zoom_step() { return std::stod(fields(qft::sim_ctl(root_, "lens"))["zoom"]); }
    // Both motors standing still, the zoom at `zoom`, for a second on end.
    bool stands_at(double zoom)
    {
        int on_end = 0;
        return qft::wait_until([&] {
            auto lens = fields(qft::sim_ctl(root_, "lens"));
            const bool ok = std::fabs(std::stod(lens["zoom"]) - zoom) < 8 && lens["zoom"].find("busy 0") != std::string::npos &&
                            lens["focus"].find("busy 0") != std::string::npos;
            on_end = ok ? on_end + 1 : 0;
            return on_end >= 10;
        }, 60000ms, 100ms);
    }
    // A command answered with its ACK and Completion.
    void command(const qft::Bytes &cmd) { EXPECT_EQ(qft::visca_exchange(udp_, 3001, cmd), kDone) << qft::to_hex(cmd); }
    // A zoom direct to the 4-nibble position `p`: its ACK, then its Completion once the lens
    // stands there.
    void zoom_direct(unsigned p)
    {
        const qft::Bytes cmd{0x81, 0x01, 0x04, 0x47, uint8_t(p >> 12 & 15), uint8_t(p >> 8 & 15), uint8_t(p >> 4 & 15), uint8_t(p & 15), 0xFF};
        auto r = qft::visca_exchange(udp_, 3001, cmd);
        if (r.size() == 1)
            if (auto done = udp_.recv(30000ms)) r.push_back(qft::to_hex(*done));
        EXPECT_EQ(r, kDone) << qft::to_hex(cmd);
    }
    // Auto focus searches once, watched on the held clock; manual focus then holds what it found
    // while pictures are taken in real time.
    void focus_by_autofocus()
    {
        command(kManual);
        const qft::HeldSearch s = qft::held_search(root_, udp_, 3001, "81 01 04 38 02 FF");
        EXPECT_EQ(s.replies, kDone) << "auto focus";
        EXPECT_TRUE(s.ended) << "the search did not end within " << s.frames << " frames\n" << qft::sim_ctl(root_, "af");
        command(kManual);
    }
    qft::Root root_;
    std::unique_ptr<qft::Process> cam_;
    qft::Udp udp_;
};

TEST_F(LensPicture, ZoomNarrowsTheFieldOfViewShowsDetailAndStaysSharpAllTheWay)
{
    ASSERT_TRUE(stands_at(100)) << qft::sim_ctl(root_, "lens");
    focus_by_autofocus();
    const Gray wide = decoded_picture();
    ASSERT_FALSE(wide.px.empty());
    const double wide_detail = snapshot_detail(root_);
    // Zoom direct to 0x1800 of 0x4000: zoom step 1000 of the 100..2500 the curves cover. From
    // the wide end, where every distance beyond a few metres is in focus, the curve the zoom
    // follows is not yet the chart's: autofocus finds it at the new zoom.
    zoom_direct(0x1800);
    ASSERT_TRUE(stands_at(1000)) << qft::sim_ctl(root_, "lens");
    focus_by_autofocus();
    const Gray tele = decoded_picture();
    ASSERT_FALSE(tele.px.empty());
    const double sharp_detail = snapshot_detail(root_);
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

    // Now the focus lies on the chart's curve. In manual focus only zoom tracking moves it: back
    // to the wide end along that curve, then the same zoom again, watched frame by frame on the
    // held clock. Every picture on the way and the one where the lens arrives keep the detail;
    // autofocus never gets the chance to mend anything.
    zoom_direct(0x0000);
    ASSERT_TRUE(stands_at(100)) << qft::sim_ctl(root_, "lens");
    struct Held {
        explicit Held(const qft::Root &r) : root(r) { qft::sim_ctl(root, "clock step"); }
        ~Held() { qft::sim_ctl(root, "clock realtime"); }
        const qft::Root &root;
    } held(root_);
    // Sent with the clock standing: its handler waits for the frame thread's lens lock, which a
    // step frees.
    udp_.send(3001, {0x81, 0x01, 0x04, 0x47, 0x01, 0x08, 0x00, 0x00, 0xFF});
    const double start = zoom_step();
    std::vector<std::string> replies;
    double least_on_the_way = 1e9, least_zoom = 0, arrived = -1;
    int frames = 0, on_the_way = 0;
    for (; frames < 300 && (arrived < 0 || replies.size() < 2); ++frames) {
        qft::sim_ctl(root_, "step 1");
        while (auto d = udp_.recv(1ms)) replies.push_back(qft::to_hex(*d));
        if (arrived >= 0) continue;
        auto lens = fields(qft::sim_ctl(root_, "lens"));
        const double z = std::stod(lens["zoom"]);
        if (std::fabs(z - 1000) < 8 && lens["zoom"].find("busy 0") != std::string::npos) {
            arrived = snapshot_detail(root_);
        } else if (z > start + 8) {
            const double d = snapshot_detail(root_);
            std::printf("zoom %.0f: detail %.1f, %s\n", z, d, fields(qft::sim_ctl(root_, "af"))["defocus"].c_str());
            ++on_the_way;
            if (d < least_on_the_way) least_on_the_way = d, least_zoom = z;
        }
    }
    std::printf("detail: wide %.1f, sharp at zoom 1000 %.1f; zooming in %d frames: least %.1f (at zoom %.0f), arrived %.1f\n",
                wide_detail, sharp_detail, on_the_way, least_on_the_way, least_zoom, arrived);
    EXPECT_EQ(replies, kDone) << "the zoom direct's ACK, then its Completion on arrival";
    ASSERT_GE(arrived, 0) << "the lens did not arrive within " << frames << " frames";
    // Measured: at least 1.3 times the wide picture's detail on the way, the sharp picture's on
    // arrival; with the focus taken from the curve at the zoom a frame behind, a thousandth and
    // three hundredths of them.
    EXPECT_GE(on_the_way, 3);
    EXPECT_GT(least_on_the_way, 0.5 * wide_detail) << "at zoom " << least_zoom;
    EXPECT_GT(arrived, 0.7 * sharp_detail);
}

TEST_F(LensPicture, LensOffItsFocusIsSoft)
{
    zoom_direct(0x2000);  // a longer lens, a thinner focus
    ASSERT_TRUE(stands_at(1300)) << qft::sim_ctl(root_, "lens");
    focus_by_autofocus();
    const Gray sharp = decoded_picture();
    ASSERT_FALSE(sharp.px.empty());
    // Manual focus holds the lens where it is; the chart comes close.
    qft::sim_ctl(root_, "scene distance 1.5");
    ASSERT_TRUE(qft::wait_until([&] { return af("blur_px") > 4; }, 20000ms)) << qft::sim_ctl(root_, "af");
    const Gray soft = decoded_picture();
    ASSERT_FALSE(soft.px.empty());
    EXPECT_LT(detail(soft), 0.5 * detail(sharp)) << detail(soft) << " vs " << detail(sharp);
    // Auto focus again: sharp once more. It ends within half its fine step (4 focus steps here),
    // where a pixel of blur already takes two thirds of this measure: measured 8 to 27 times the
    // soft picture's.
    focus_by_autofocus();
    const Gray again = decoded_picture();
    EXPECT_GT(detail(again), 4 * detail(soft)) << detail(again) << " vs soft " << detail(soft) << ", sharp " << detail(sharp);
}

}  // namespace
