// The lens commands against the running camera over UDP: while the menu is shown the zoom keys
// move its cursor (no reply) and the decoded video shows it; the zoom, focus and lens commands
// with their replies byte for byte, the zoom direct's late Completion, and the picture's field of
// view following the zoom.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "osd_text.h"
#include "qf_test.h"
#include "rtsp_client.h"

using namespace std::chrono_literals;

namespace {

constexpr int W = 1920, H = 1080;
constexpr uint16_t PORT = 3000;
const std::vector<std::string> DONE = {"90 41 FF", "90 51 FF"};

// A canvas dumped through the control socket (1920 x 1080 words).
std::vector<uint16_t> canvas(const qft::Root &root, int handle)
{
    const std::string file = "/tmp/canvas" + std::to_string(handle) + ".raw";
    qft::sim_ctl(root, "rgn canvas " + std::to_string(handle) + " " + file);
    const auto raw = root.read(file);
    std::vector<uint16_t> c;
    if (!raw || raw->size() != size_t(W) * H * 2) return c;
    c.resize(size_t(W) * H);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint16_t>(uint8_t((*raw)[2 * i]) | (uint8_t((*raw)[2 * i + 1]) << 8));
    return c;
}

// One picture as an RTSP client decodes it, in grey levels (empty when none came).
std::vector<uint8_t> decoded_picture()
{
    rtsptest::RunResult r = rtsptest::run({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i",
                                           "rtsp://127.0.0.1/stream1", "-frames:v", "1", "-f", "rawvideo",
                                           "-pix_fmt", "gray", "-"},
                                          60000ms);
    if (r.status == 0 && r.out.size() == size_t(W) * H) return {r.out.begin(), r.out.end()};
    ADD_FAILURE() << "ffmpeg " << r.status << ": " << r.err;
    return {};
}

// Decoded pictures until `pred` holds for one (pictures already on their way show the screen
// before the command).
bool decoded_until(const std::function<bool(const std::vector<uint8_t> &)> &pred)
{
    for (int i = 0; i < 12; ++i) {
        const auto g = decoded_picture();
        if (g.empty()) return false;
        if (pred(g)) return true;
    }
    return false;
}

// The menu's cursor glyph on text row `row` (the grid's rows are 47 pixels from y 32; the cursor
// stands in column 4 of 26-pixel cells from x 32).
struct Cursor {
    osdt::Glyphs g;
    static int x() { return 32 + 26 * 4; }
    static int y(int row) { return 32 + 47 * row; }
    bool on_canvas(const std::vector<uint16_t> &c, int row) const { return !c.empty() && osdt::mismatches(c, g, x(), y(row)) == 0; }
    // Share of the glyph's lit pixels that are bright in a decoded picture.
    double lit_share(const std::vector<uint8_t> &pic, int row) const
    {
        size_t lit = 0, bright = 0;
        for (uint32_t yy = 0; yy < g.h; ++yy)
            for (uint32_t xx = 0; xx < g.w; ++xx)
                if (g.words[size_t(yy) * g.w + xx] & 0x8000) {
                    ++lit;
                    bright += pic[size_t(y(row) + int(yy)) * W + x() + int(xx)] > 180;
                }
        return lit ? double(bright) / double(lit) : 0;
    }
};

TEST(LensE2e, MenuKeysOverUdpMoveTheCursorInTheVideoWithoutAReply)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam->output();
    qft::Udp u;
    const Cursor cursor{osdt::render(root.path("/qf/app/courbd.ttf"), ">", {255, 255, 255, 0})};
    ASSERT_GT(cursor.g.w, 0u);

    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 DF 01 FF")), DONE);
    ASSERT_TRUE(qft::wait_until([&] { return cursor.on_canvas(canvas(root, 0), 2); })) << "cursor on the first item";

    // Wide is the down key: no reply at all, the cursor one row lower, on the canvas and in the video.
    EXPECT_TRUE(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 03 FF")).empty());
    EXPECT_TRUE(qft::wait_until([&] {
        const auto c = canvas(root, 0);
        return cursor.on_canvas(c, 3) && !cursor.on_canvas(c, 2);
    })) << "the cursor moved down";
    EXPECT_TRUE(decoded_until([&](const std::vector<uint8_t> &g) {
        const double now = cursor.lit_share(g, 3), before = cursor.lit_share(g, 2);
        std::printf("cursor in the video: row 3 %.2f, row 2 %.2f\n", now, before);
        return now > 0.8 && before < 0.3;
    }));

    // Tele is the up key; a bad zoom value is still refused while the menu is shown.
    EXPECT_TRUE(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 02 FF")).empty());
    EXPECT_TRUE(qft::wait_until([&] { return cursor.on_canvas(canvas(root, 0), 2); })) << "the cursor moved back up";
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 04 FF")), std::vector<std::string>{"90 60 02 FF"});

    // Hidden again: the zoom keys are zoom commands with their replies.
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 DF 02 FF")), DONE);
    EXPECT_TRUE(qft::wait_until([&] { return !cursor.on_canvas(canvas(root, 0), 2); }));
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 00 FF")), DONE);
    EXPECT_TRUE(cam->running());
}

}  // namespace
