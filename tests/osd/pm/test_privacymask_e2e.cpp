// Privacy masks and the centre cross in the running camera's pictures (the lossless snapshot of
// channel 0), on the module's stepped clock: a mask where it was set in its colour, moved by the
// head's pan and tilt as the scene moves, gone when the head turns away or the mask is hidden;
// masks set at wide still on the chart's features they hid at 0x2000 and at tele; the cross drawn,
// moved, held, saved and used by the masks after a restart; a save that cannot reach its file is
// not answered as done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "ctl_fields.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::vector<std::string> DONE{"90 41 FF", "90 51 FF"};
const double FX = 960 / std::tan(30 * M_PI / 180);  // the wide end's focal length in pixels

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
    double cx() const { return (x0 + x1) / 2.0; }
    double cy() const { return (y0 + y1) / 2.0; }
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

class MaskPicture : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output();
    }
    void start()
    {
        cam = qft::start_camera(root);
        ASSERT_TRUE(cam && cam->running());
        ASSERT_TRUE(qft::wait_until([&] { return qft::sim_ctl(root, "frames").find("flowing 1") != std::string::npos; }, 30000ms));
        qft::sim_ctl(root, "scene layout flat");
        qft::Bytes dbg(16, 0);
        dbg[0] = dbg[15] = 0xFD;
        u.send(PORT, dbg);
    }
    void restart()
    {
        cam.reset();
        start();
    }
    // Commands are exchanged on the running clock; then the module's clock is held and stepped a
    // few frames, in which the OSD ticks place the masks, and the pictures are looked at.
    void steps()
    {
        // The channel handles its datagrams in order: once an inquiry is answered, every frame
        // sent before it has been handled.
        running();
        qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 00 02 FF"));
        qft::sim_ctl(root, "clock step");
        qft::sim_ctl(root, "step 4");
    }
    void running() { qft::sim_ctl(root, "clock realtime"); }
    void visca(const std::string &hex)
    {
        running();
        ASSERT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes(hex)), DONE) << hex;
    }
    // The head turned, and the host telling the camera where it points.
    void head(double pan, double tilt)
    {
        std::istringstream in(qft::sim_ctl(root, "head " + std::to_string(pan) + " " + std::to_string(tilt)));
        std::string w;
        uint32_t p = 0, t = 0;
        while (in >> w)
            if (w == "codes") in >> p >> t;
        char s[64];
        std::snprintf(s, sizeof s, "81 01 04 79 %02X %02X %02X %02X %02X %02X FF", (p >> 8) & 15, (p >> 4) & 15, p & 15,
                      (t >> 8) & 15, (t >> 4) & 15, t & 15);
        visca(s);
    }
    void private_frame(uint8_t sub)
    {
        running();
        u.send(PORT, {0xFE, 0x41, sub, 0xFF});
    }
    // On the held clock: a zoom direct to `position`, frames run until its ACK and Completion
    // came, then a few more for the OSD to place the masks at the new zoom.
    void zoom_direct(uint32_t position)
    {
        running();
        qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 00 02 FF"));
        qft::sim_ctl(root, "clock step");
        u.send(PORT, {0x81, 0x01, 0x04, 0x47, uint8_t(position >> 12 & 15), uint8_t(position >> 8 & 15),
                      uint8_t(position >> 4 & 15), uint8_t(position & 15), 0xFF});
        std::vector<std::string> replies;
        for (int frame = 0; frame < 3000 && replies.size() < 2; ++frame) {
            qft::sim_ctl(root, "step 1");
            while (auto d = u.recv(1ms)) replies.push_back(qft::to_hex(*d));
        }
        EXPECT_EQ(replies, DONE) << "zoom direct " << position;
        qft::sim_ctl(root, "step 8");
    }
    // The picture's magnification over the wide end, as the simulated lens stands now.
    double magnification() { return std::stod(qft::fields(qft::sim_ctl(root, "scene"))["magnification"]); }
    // The box of the pixels of one saturated colour (c high, the other two low) in a snapshot,
    // looked for inside `within` only (the whole picture by default).
    Box find(int c, Box within = {0, 0, 1 << 20, 1 << 20})
    {
        const std::string name = "/sim/pm" + std::to_string(++shots) + ".ppm";
        qft::sim_ctl(root, "venc snapshot " + name);
        const auto file = root.read(name);
        Box b{1 << 20, 1 << 20, -1, -1};
        if (!file) return b;
        std::istringstream in(*file);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        const size_t at = static_cast<size_t>(in.tellg());
        EXPECT_EQ(file->size(), at + static_cast<size_t>(w) * h * 3);
        const auto *px = reinterpret_cast<const uint8_t *>(file->data() + at);
        for (int y = std::max(0, within.y0); y < std::min(h, within.y1 + 1); ++y)
            for (int x = std::max(0, within.x0); x < std::min(w, within.x1 + 1); ++x) {
                const uint8_t *p = px + (static_cast<size_t>(y) * w + x) * 3;
                if (p[c] > 180 && p[(c + 1) % 3] < 90 && p[(c + 2) % 3] < 90) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
            }
        return b;
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
    int shots = 0;
};

constexpr int RED = 0, GREEN = 1, BLUE = 2;

TEST_F(MaskPicture, PtzMaskFollowsTheHeadAndHides)
{
    head(0, 0);
    visca("81 01 04 76 00 00 00 07 00 03 FF");        // mask 0: 192 x 96
    visca("81 01 04 78 00 00 00 01 08 0A FF");        // mask 0 blue, the others red
    visca("81 01 04 77 00 00 00 01 FF");              // mask 0 shown
    steps();
    Box b = find(BLUE);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.cx(), 959.5, 2);
    EXPECT_NEAR(b.cy(), 539.5, 2);
    EXPECT_NEAR(b.w(), 192, 3);
    EXPECT_NEAR(b.h(), 96, 3);
    EXPECT_TRUE(find(RED).empty());

    // The head pans 10 degrees right: the scene, and the mask with it, moves left.
    head(10, 0);
    steps();
    b = find(BLUE);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.cx(), 959.5 - FX * std::tan(114 * 360.0 / 4096 * M_PI / 180), 8) << "10 degrees are 114 codes";
    EXPECT_NEAR(b.cy(), 539.5, 3);
    // Tilted down 6 degrees: the mask goes up.
    head(0, -6);
    steps();
    b = find(BLUE);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.cx(), 959.5, 3);
    EXPECT_LT(b.cy(), 539.5 - 150);
    // Turned far away: gone; back: there again.
    head(70, 0);
    steps();
    EXPECT_TRUE(find(BLUE).empty());
    head(0, 0);
    steps();
    EXPECT_FALSE(find(BLUE).empty());
    // Hidden by the display command.
    visca("81 01 04 77 00 00 00 00 FF");
    steps();
    EXPECT_TRUE(find(BLUE).empty());
}

// Non-interlocked masks set at wide over parts of the chart: the middle of the Siemens star and a
// piece of its spokes off the centre. Zoomed in, the picture grows about its centre by the lens's
// magnification; each mask must grow and move with it and still cover what it covered at wide,
// edge for edge, within a few pixels.
TEST_F(MaskPicture, MasksStayOnTheirChartFeaturesThroughTheZoom)
{
    qft::sim_ctl(root, "scene layout chart");
    struct Mask {
        const char *what;
        int x, y;       // 6F position codes: 12 pixels a step from the centre, y upwards
        uint32_t size;  // 6F size code: (code + 1) x 24 pixels
        int cx() const { return 12 * (x + 80); }
        int cy() const { return 12 * (45 - y); }
        int half() const { return int(size + 1) * 12; }
    } masks[] = {
        {"the star's middle", 0, 0, 2},
        {"spokes right of and below the middle", 3, -2, 1},
    };
    visca("81 01 04 78 00 00 00 03 0A 0A FF");  // masks 0 and 1 blue
    for (uint32_t m = 0; m < 2; ++m) {
        char s[80];
        const Mask &k = masks[m];
        std::snprintf(s, sizeof s, "81 01 04 6F %02X %02X %02X %02X %02X %02X %02X %02X %02X FF", m, uint8_t(k.x) >> 4,
                      k.x & 15, uint8_t(k.y) >> 4, k.y & 15, k.size >> 4, k.size & 15, k.size >> 4, k.size & 15);
        visca(s);
    }
    // One mask shown at a time (at tele they overlap).
    const auto show = [&](uint32_t m) { visca(m == 0 ? "81 01 04 77 00 00 00 01 FF" : "81 01 04 77 00 00 00 02 FF"); };
    for (const uint32_t zoom : {0u, 0x2000u, 0x4000u}) {
        if (zoom) zoom_direct(zoom);
        const double mag = magnification();
        for (uint32_t m = 0; m < 2; ++m) {
            const Mask &k = masks[m];
            SCOPED_TRACE(std::string(k.what) + " at zoom " + std::to_string(zoom) + ", magnification " + std::to_string(mag));
            show(m);
            steps();
            // Where the part of the chart the mask hid at wide is now: its edges moved away from
            // the picture's centre by the magnification, as far as the picture reaches.
            const auto at = [&](double wide, double centre) { return centre + (wide - centre) * mag; };
            const double left = at(k.cx() - k.half(), 960), right = at(k.cx() + k.half(), 960);
            const double top = at(k.cy() - k.half(), 540), bottom = at(k.cy() + k.half(), 540);
            const Box b = find(BLUE, {int(left) - 80, int(top) - 80, int(right) + 80, int(bottom) + 80});
            ASSERT_FALSE(b.empty());
            const double tol = 3 + 0.004 * (right - left);
            EXPECT_NEAR(b.x0, std::max(left, 0.0), tol);
            EXPECT_NEAR(b.x1 + 1, std::min(right, 1920.0), tol);
            EXPECT_NEAR(b.y0, std::max(top, 0.0), tol);
            EXPECT_NEAR(b.y1 + 1, std::min(bottom, 1080.0), tol);
        }
    }
}

TEST_F(MaskPicture, CrossIsMovedSavedAndCentresTheMasksAfterARestart)
{
    private_frame(0x01);
    steps();
    Box c = find(GREEN);
    ASSERT_FALSE(c.empty());
    EXPECT_NEAR(c.cx(), 960, 2);
    EXPECT_NEAR(c.cy(), 540, 2);
    EXPECT_NEAR(c.w(), 120, 3);
    EXPECT_NEAR(c.h(), 120, 3);
    for (int i = 0; i < 80; ++i) private_frame(0x13);  // 160 to the left, held at 128
    for (int i = 0; i < 5; ++i) private_frame(0x12);   // 10 down
    private_frame(0x02);
    const auto reply = u.recv(5000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(qft::to_hex(*reply), "51 BB 02 80 01 FF");
    EXPECT_TRUE(u.drain().empty()) << "one answer";
    steps();
    EXPECT_TRUE(find(GREEN).empty()) << "the cross goes with the save";

    const auto file = root.read("/qf/fac/privacymask.txt");
    ASSERT_TRUE(file && file->size() == 80u);
    uint32_t w[20];
    std::memcpy(w, file->data(), 80);
    const std::string fps = [&] {
        std::istringstream in(qft::sim_ctl(root, "frames"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("fps ", 0) == 0) return line.substr(4);
        return std::string();
    }();
    int s = fps.rfind("25", 0) == 0 ? 0 : fps.rfind("30", 0) == 0 ? 1 : fps.rfind("50", 0) == 0 ? 2 : 3;
    EXPECT_EQ(w[0 + s], 128u);   // x offset
    EXPECT_EQ(w[4 + s], 10u);    // y offset
    EXPECT_EQ(w[8 + s], 0u);     // left of the centre
    EXPECT_EQ(w[12 + s], 0u);    // below it

    restart();
    visca("81 01 04 6F 00 00 00 00 00 00 03 00 03 FF");  // non-interlocked mask 0 at the middle, 96 x 96
    visca("81 01 04 78 00 00 00 01 00 0A FF");
    visca("81 01 04 77 00 00 00 01 FF");
    steps();
    const Box b = find(BLUE);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.cx(), 959.5 - 128, 2) << "the masks' middle is the saved centre";
    EXPECT_NEAR(b.cy(), 539.5 + 10, 2);
}

TEST_F(MaskPicture, SaveThatCannotReachTheFileIsNotAnsweredAsDone)
{
    root.write("/qf/fac/privacymask.txt/blocker", "");  // a folder where the file should be
    private_frame(0x01);
    private_frame(0x14);
    private_frame(0x02);
    const auto reply = u.recv(5000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(qft::to_hex(*reply), "51 BB 02 80 00 FF");
}

}  // namespace
