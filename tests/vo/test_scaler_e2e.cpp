// The digital zoom in the running qf_camera: the start-up restore crops the group to the base
// window of the centre calibration, and a zoom in magnifies the chart around that centre in the
// pictures a real RTSP client decodes; the video format brings the window back to the base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "qf_test.h"
#include "rtsp_client.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::string kUrl = "rtsp://127.0.0.1/stream1";
constexpr int W = 1920, H = 1080;

struct Gray {
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * W + x]; }
};

// One picture as an RTSP client decodes it, in grey levels.
Gray decoded_picture() { return {rtsptest::decoded_grey_picture(kUrl)}; }

// Mean absolute difference between `b` and the window (x0, y0, w, h) of `a` scaled up to the
// whole picture, over the inner part (the frame counter and the edges left out).
double difference(const Gray &a, double x0, double y0, double w, double h, const Gray &b)
{
    double sum = 0;
    size_t n = 0;
    for (int y = H / 8; y < H - H / 8; y += 2)
        for (int x = W / 8; x < W - W / 8; x += 2) {
            int ax = static_cast<int>(x0 + (x + 0.5) * w / W), ay = static_cast<int>(y0 + (y + 0.5) * h / H);
            sum += std::abs(int(a.at(ax, ay)) - int(b.at(x, y)));
            ++n;
        }
    return sum / static_cast<double>(n);
}

// A picture that stands: pictures encoded before the last window change may still be on their way
// to a client on a busy machine, so pictures are decoded until two in a row agree.
Gray settled_picture()
{
    Gray last = decoded_picture();
    for (int i = 0; i < 20 && !last.px.empty(); ++i) {
        Gray next = decoded_picture();
        if (next.px.empty()) break;
        const double d = difference(last, 0, 0, W, H, next);
        std::printf("picture %d: %.2f from the one before\n", i + 2, d);
        if (d < 4.0) return next;
        last = std::move(next);
    }
    ADD_FAILURE() << "the picture did not settle";
    return {};
}

// The crop record last applied to group 0.
std::string crop(const qft::Root &root)
{
    std::string a = qft::sim_ctl(root, "object vpss.grp0.crop");
    size_t at = a.find("= ");
    if (at == std::string::npos) return a;
    a = a.substr(at + 2);
    while (!a.empty() && (a.back() == '\n' || a.back() == ' ')) a.pop_back();
    return a;
}

// The centre calibration of the 25 frames-per-second slot: x side 1 offset 22, y side 0 offset 14
// (the sensor's capture window takes 12 and 8 of them).
std::string centre_file()
{
    uint32_t words[20] = {};
    words[0] = 22;   // x offset, 25 fps
    words[4] = 14;   // y offset
    words[8] = 1;    // x side
    words[12] = 0;   // y side
    return std::string(reinterpret_cast<const char *>(words), sizeof words);
}

// A number from a control-socket answer's "key value" lines (NaN when missing).
double ctl_number(const qft::Root &root, const std::string &what, const std::string &key)
{
    std::istringstream in(qft::sim_ctl(root, what));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) return std::stod(line.substr(key.size() + 1));
    return std::nan("");
}

// The picture stands still: the lens sharp on the chart (autofocus has ended its search after the
// start-up's homing) and the exposure's mean within 1 of the last, for a second on end.
bool picture_settles(const qft::Root &root)
{
    double last = -100;
    int still = 0;
    return qft::wait_until([&] {
        const double mean = ctl_number(root, "exposure", "mean");
        const bool sharp = std::fabs(ctl_number(root, "af", "blur_px")) < 1;
        still = sharp && std::fabs(mean - last) < 1 ? still + 1 : 0;
        last = mean;
        return still >= 10;
    }, 60000ms, 100ms);
}

qft::Bytes debug_on()
{
    qft::Bytes f(16, 0);
    f[0] = 0xFD;
    f[15] = 0xFD;  // checksum of the first fifteen bytes
    return f;
}

TEST(ScalerE2E, ZoomMagnifiesTheChartAroundTheCalibratedCentre)
{
    qft::Root root;
    root.write("/qf/fac/privacymask.txt", centre_file());
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam->output();
    // The chart's moving disc stands still: the two pictures compared are taken seconds apart.
    qft::sim_ctl(root, "scene motion 0");
    // The start-up restore has run (the engine answers once it has; its video format restarts the
    // sensor, and the exposure starts again).
    qft::Udp u;
    ASSERT_TRUE(qft::wait_until([&] { return !qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 00 02 FF")).empty(); }, 30000ms));

    // The base window: shortened by twice the residual offsets (10, 6) on one side each, so its
    // centre sits (10, 6) right of and below the picture's.
    EXPECT_TRUE(qft::wait_until([&] { return crop(root) == "enable=1 coor=1 x=22 y=12 w=1896 h=1068"; })) << crop(root);
    // Focus and exposure held once they have settled (manual focus and manual exposure keep what
    // is in effect), so that the two pictures differ by the digital zoom alone: taken seconds
    // apart, they were told apart by a search after the start-up's homing and by the exposure
    // finding its way after the restore's sensor restart.
    ASSERT_TRUE(picture_settles(root)) << qft::sim_ctl(root, "af") << qft::sim_ctl(root, "exposure");
    for (const char *manual : {"81 01 04 38 03 FF", "81 01 04 39 03 FF"})
        EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes(manual)), (std::vector<std::string>{"90 41 FF", "90 51 FF"})) << manual;
    Gray base = settled_picture();
    ASSERT_FALSE(base.px.empty());

    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 40 1B 02 FF")),
              (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    u.send(PORT, debug_on());
    u.send(PORT, qft::hex_bytes("FE 40 00 02 04"));  // the digital zoom's own zoom-in, 10 lines a tick
    // x2 of the base window, centred where the base window is centred (970, 546).
    ASSERT_TRUE(qft::wait_until([&] { return crop(root) == "enable=1 coor=1 x=498 y=280 w=944 h=532"; })) << crop(root);
    Gray zoomed = settled_picture();
    ASSERT_FALSE(zoomed.px.empty());

    // The zoomed picture is the middle of the base picture made twice as large: the base window's
    // (476, 268, 944, 532) in the base picture's scale.
    const double sx = double(W) / 1896, sy = double(H) / 1068;
    const double magnified = difference(base, 476 * sx, 268 * sy, 944 * sx, 532 * sy, zoomed);
    const double unmoved = difference(base, 0, 0, W, H, zoomed);
    const double off_centre = difference(base, 0, 0, 944 * sx, 532 * sy, zoomed);
    std::printf("difference: magnified %.2f, unmoved %.2f, off centre %.2f\n", magnified, unmoved, off_centre);
    // Measured 7.2 or 9.3, on a busy machine alike (the zoomed picture rendered with more of the
    // chart's detail than the base picture has to enlarge, the more so the nearer autofocus ended
    // to the sharpest focus); a picture that was not magnified, or not around the centre, is 44 or
    // more off.
    EXPECT_LT(magnified, 10.0);
    EXPECT_GT(unmoved, 3 * magnified) << magnified;
    EXPECT_GT(off_centre, 3 * magnified) << magnified;

    // A video format brings the window back to the base at once.
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 24 72 00 06 FF")), (std::vector<std::string>{"90 41 FF"}));
    EXPECT_TRUE(qft::wait_until([&] { return crop(root) == "enable=1 coor=1 x=0 y=0 w=1920 h=1080"; })) << crop(root)
        << " (the 30 fps slot holds no calibration)";
}

}  // namespace
