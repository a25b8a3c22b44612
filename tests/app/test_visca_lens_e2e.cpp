// The lens commands against the running camera over UDP: while the menu is shown the zoom keys
// move its cursor (no reply) and the decoded video shows it; the zoom, focus and lens commands
// with their replies byte for byte, the zoom direct's late Completion, and the picture's field of
// view following the zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <utility>

#include "lens_optics.h"
#include "osd_canvas.h"
#include "osd_text.h"
#include "qf_test.h"
#include "rtsp_client.h"

using namespace std::chrono_literals;

namespace {

constexpr int W = 1920, H = 1080;
constexpr uint16_t PORT = 3000;
const std::vector<std::string> DONE = {"90 41 FF", "90 51 FF"};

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
    ASSERT_TRUE(qft::wait_until([&] { return cursor.on_canvas(qft::osd_canvas(root, 0), 2); })) << "cursor on the first item";

    // Wide is the down key: no reply at all, the cursor one row lower, on the canvas and in the video.
    EXPECT_TRUE(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 03 FF")).empty());
    EXPECT_TRUE(qft::wait_until([&] {
        const auto c = qft::osd_canvas(root, 0);
        return cursor.on_canvas(c, 3) && !cursor.on_canvas(c, 2);
    })) << "the cursor moved down";
    EXPECT_TRUE(rtsptest::decoded_grey_until([&](const std::vector<uint8_t> &g) {
        const double now = cursor.lit_share(g, 3), before = cursor.lit_share(g, 2);
        std::printf("cursor in the video: row 3 %.2f, row 2 %.2f\n", now, before);
        return now > 0.8 && before < 0.3;
    }));

    // Tele is the up key; a bad zoom value is still refused while the menu is shown.
    EXPECT_TRUE(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 02 FF")).empty());
    EXPECT_TRUE(qft::wait_until([&] { return cursor.on_canvas(qft::osd_canvas(root, 0), 2); })) << "the cursor moved back up";
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 04 FF")), std::vector<std::string>{"90 60 02 FF"});

    // Hidden again: the zoom keys are zoom commands with their replies.
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 DF 02 FF")), DONE);
    EXPECT_TRUE(qft::wait_until([&] { return !cursor.on_canvas(qft::osd_canvas(root, 0), 2); }));
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 07 00 FF")), DONE);
    EXPECT_TRUE(cam->running());
}

// ---- the lens --------------------------------------------------------------------------------

// The simulated lens as the control socket reports it.
struct LensState {
    double zoom = -1, focus = -1;
    bool zoom_busy = true, focus_busy = true;
    bool still() const { return !zoom_busy && !focus_busy; }
};

LensState lens(const qft::Root &root)
{
    LensState l;
    std::istringstream in(qft::sim_ctl(root, "lens"));
    std::string axis, word;
    double pos;
    int busy;
    while (in >> axis) {
        if (axis != "zoom" && axis != "focus") {
            std::getline(in, word);
            continue;
        }
        if (!(in >> pos >> word >> busy)) break;
        (axis == "zoom" ? l.zoom : l.focus) = pos;
        (axis == "zoom" ? l.zoom_busy : l.focus_busy) = busy != 0;
        std::getline(in, word);
    }
    return l;
}

// The 4-nibble answer of an inquiry (8x 09 04 cc FF), or -1.
long inquire4(qft::Udp &u, uint8_t cc)
{
    const auto r = qft::visca_exchange(u, PORT, {0x81, 0x09, 0x04, cc, 0xFF});
    if (r.size() != 1) return -1;
    const qft::Bytes b = qft::hex_bytes(r[0]);
    if (b.size() != 7 || b[0] != 0x90 || b[1] != 0x50) return -1;
    return (long(b[2]) << 12) | (long(b[3]) << 8) | (long(b[4]) << 4) | b[5];
}

// The next datagram within `limit`, as hex (empty when none came).
std::string next_reply(qft::Udp &u, std::chrono::milliseconds limit)
{
    auto d = u.recv(limit);
    return d ? qft::to_hex(*d) : std::string();
}

// Zero-mean normalised correlation of two equally sized grey pictures.
double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= double(a.size()), mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A picture's window (centre cx, cy; size w x h in the picture) resampled to gw x gh cells.
std::vector<double> window(const std::vector<uint8_t> &g, double cx, double cy, double w, double h, int gw, int gh)
{
    std::vector<double> out(size_t(gw) * gh);
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            // The mean over the cell's area.
            const int x0 = int(cx - w / 2 + w * i / gw), x1 = std::max(x0 + 1, int(cx - w / 2 + w * (i + 1) / gw));
            const int y0 = int(cy - h / 2 + h * j / gh), y1 = std::max(y0 + 1, int(cy - h / 2 + h * (j + 1) / gh));
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += g[size_t(std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1)];
            out[size_t(j) * gw + i] = sum / double((x1 - x0) * (y1 - y0));
        }
    return out;
}

// How well the zoomed picture matches the wide picture's middle magnified `m` times, against how
// well it matches the wide picture as it is.
std::pair<double, double> magnified_match(const std::vector<uint8_t> &wide, const std::vector<uint8_t> &zoomed, double m)
{
    constexpr int GW = 96, GH = 54;
    const auto z = window(zoomed, W / 2.0, H / 2.0, W, H, GW, GH);
    return {correlation(z, window(wide, W / 2.0, H / 2.0, W / m, H / m, GW, GH)), correlation(z, window(wide, W / 2.0, H / 2.0, W, H, GW, GH))};
}

class LensCommandsE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = qft::start_camera(root);
        ASSERT_TRUE(cam && cam->running());
        ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam->output();
        // The lens has homed and stands at the wide start of its curves. Homing finds each
        // interrupter's edge to within its last 4-step approach, so the mechanism stands up to 4
        // steps from where the firmware counts it: that offset is taken here and kept.
        ASSERT_TRUE(qft::wait_until([&] {
            const LensState l = lens(root);
            return l.still() && std::abs(l.zoom - 100) <= 4.5;
        }, 30000ms)) << qft::sim_ctl(root, "lens");
        zoom_offset = lens(root).zoom - 100;
    }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output();
    }
    std::vector<std::string> send(const std::string &hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); }
    // The zoom stands at `zoom` as the firmware counts it (to within `tol` steps).
    bool lens_stands(double zoom, double tol = 0.5)
    {
        return qft::wait_until([&] {
            const LensState l = lens(root);
            return l.still() && std::abs(l.zoom - zoom_offset - zoom) <= tol;
        }, 30000ms);
    }
    // A zoom direct: its ACK, then its Completion once the lens stands at the target (at once
    // when it already does); true when both came.
    bool zoom_direct(const std::string &hex)
    {
        auto r = send(hex);
        if (r.size() == 1) {
            const std::string done = next_reply(u, 20000ms);
            if (!done.empty()) r.push_back(done);
        }
        EXPECT_EQ(r, (std::vector<std::string>{"90 41 FF", "90 51 FF"})) << hex;
        return r == std::vector<std::string>{"90 41 FF", "90 51 FF"};
    }
    // The firmware has ended the direct move: the lens block inquiry's direct-move byte is 0.
    bool direct_move_ended()
    {
        return qft::wait_until([&] {
            const auto r = send("81 09 7E 7E 00 FF");
            if (r.size() != 1) return false;
            const qft::Bytes b = qft::hex_bytes(r[0]);
            return b.size() == 16 && b[14] == 0;
        });
    }
    // Manual focus, once the AF area shows it (the guards read what the last frame published).
    void manual_focus()
    {
        EXPECT_EQ(send("81 01 04 38 03 FF"), DONE);
        EXPECT_TRUE(qft::wait_until([&] { return send("81 09 04 38 FF") == std::vector<std::string>{"90 50 03 FF"}; }));
    }
    // The focus stands still; its offset from `commanded`, as the firmware counts it.
    double focus_offset(double commanded)
    {
        double off = 99;
        qft::wait_until([&] {
            const LensState l = lens(root);
            off = l.focus - commanded;
            return l.still() && std::abs(off) <= 4.5;
        });
        return off;
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
    double zoom_offset = 0;
};

TEST_F(LensCommandsE2e, ZoomDirectCompletesOnArrivalAndThePictureMagnifies)
{
    const auto wide = rtsptest::decoded_grey_picture();
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(inquire4(u, 0x47), 0);

    // The ACK now, the Completion once the lens stands at 0x2000 (motor step 1300).
    EXPECT_EQ(send("81 01 04 47 02 00 00 00 FF"), std::vector<std::string>{"90 41 FF"});
    EXPECT_EQ(next_reply(u, 20000ms), "90 51 FF");
    EXPECT_TRUE(lens_stands(1300)) << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0x2000);

    // In the video: the chart's middle magnified by the lens's 20^0.5.
    const double m = std::sqrt(20.0);
    EXPECT_TRUE(rtsptest::decoded_grey_until([&](const std::vector<uint8_t> &g) {
        const auto [magnified, same] = magnified_match(wide, g, m);
        std::printf("zoom 0x2000: match with the magnified middle %.2f, with the wide picture %.2f\n", magnified, same);
        return magnified > 0.6 && magnified > same + 0.2;
    }));
}

TEST_F(LensCommandsE2e, SecondZoomDirectCompletesTheFirstAndTakesItsOwnSocket)
{
    EXPECT_EQ(send("81 01 04 47 04 00 00 00 FF"), std::vector<std::string>{"90 41 FF"});
    // While the first still moves: its Completion at once, the second ACKed on socket 2.
    EXPECT_EQ(send("81 01 04 47 01 00 00 00 FF"), (std::vector<std::string>{"90 42 FF", "90 51 FF"}));
    EXPECT_EQ(next_reply(u, 20000ms), "90 52 FF");
    EXPECT_TRUE(lens_stands(100 + 2400 / 4.0)) << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0x1000);
}

// Combined mode with the digital zoom on: beyond 0x4000 the optical zoom goes to its end first and
// the digital zoom takes the rest; back inside, the digital zoom returns first and the optical
// zoom then goes to the target. Each Completion comes once both stand where the target says.
TEST_F(LensCommandsE2e, CombinedZoomDirectHandsOverToTheDigitalZoomAndBack)
{
    EXPECT_EQ(send("81 01 04 06 02 FF"), DONE);
    EXPECT_TRUE(zoom_direct("81 01 04 47 05 00 00 00 FF"));
    EXPECT_TRUE(lens_stands(2500)) << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0x5000);
    EXPECT_TRUE(zoom_direct("81 01 04 47 02 00 00 00 FF"));
    EXPECT_TRUE(lens_stands(1300)) << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0x2000);
}

TEST_F(LensCommandsE2e, ContinuousZoomTeleWideAndStop)
{
    // The optical zoom alone: with the digital zoom on, tele would go on digitally at 0x4000.
    EXPECT_EQ(send("81 01 04 06 03 FF"), DONE);
    EXPECT_EQ(send("81 01 04 07 27 FF"), DONE);
    ASSERT_TRUE(qft::wait_until([&] { return lens(root).zoom > 900; }, 20000ms));
    EXPECT_EQ(send("81 01 04 07 00 FF"), DONE);
    ASSERT_TRUE(qft::wait_until([&] { return lens(root).still(); }, 20000ms));
    const double stopped = lens(root).zoom;
    EXPECT_GT(stopped, 900);
    EXPECT_LT(stopped, 2500);
    const long reported = inquire4(u, 0x47);
    EXPECT_GT(reported, 0);
    EXPECT_LT(reported, 0x4000);
    // It stays stopped.
    EXPECT_FALSE(qft::wait_until([&] { return std::abs(lens(root).zoom - stopped) > 0.5; }, 500ms));

    // Tele to the end of the curves and no further; then the standard wide to the wide end.
    EXPECT_EQ(send("81 01 04 07 02 FF"), DONE);
    EXPECT_TRUE(lens_stands(2500)) << qft::sim_ctl(root, "lens");
    EXPECT_TRUE(qft::wait_until([&] { return inquire4(u, 0x47) == 0x4000; }));
    EXPECT_EQ(send("81 01 04 07 03 FF"), DONE);
    EXPECT_TRUE(lens_stands(100)) << qft::sim_ctl(root, "lens");
    EXPECT_TRUE(qft::wait_until([&] { return inquire4(u, 0x47) == 0; }));
}

// A stop ends the tele it follows whichever channel each came on. On the held clock the tele's
// channel is still in its 1 ms rest after an inquiry just before, so the tele waits in the camera
// while the stop, sent after it, arrives on a channel that could take it at once: the channels
// hand their datagrams on in the order they came, and the lens never starts the move.
struct StopRow {
    const char *name;
    uint16_t tele_port, stop_port;
};
void PrintTo(const StopRow &r, std::ostream *os) { *os << r.name; }

class StopAfterTele : public LensCommandsE2e, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopAfterTele, EndsTheMoveWhicheverChannelEachCameOn)
{
    const StopRow &row = GetParam();
    EXPECT_EQ(send("81 01 04 06 03 FF"), DONE);  // the optical zoom alone: tele ends at the curves' end
    const bool one_channel = row.stop_port == row.tele_port;
    qft::Udp other;
    qft::Udp &tele = u, &stop = one_channel ? u : other;
    const qft::Bytes inquiry = qft::hex_bytes("81 09 04 47 FF");
    {
        const qft::HeldClock held(root);
        // The rest after the set-up's last command passes first, so the inquiry is taken at once
        // and only its own rest, which the held clock keeps from passing, stands before the tele.
        qft::sim_ctl(root, "advance 2");
        tele.send(row.tele_port, inquiry);
        ASSERT_TRUE(tele.recv(qft::kLastResort)) << "the zoom inquiry";
        tele.send(row.tele_port, qft::hex_bytes("81 01 04 07 27 FF"));
        stop.send(row.stop_port, qft::hex_bytes("81 01 04 07 00 FF"));
        for (int frame = 0; frame < 40; ++frame) qft::sim_ctl(root, "step 1");
        // Each command's ACK and Completion, on the socket it was sent from.
        const auto gather = [](qft::Udp &from, size_t count) {
            std::vector<std::string> got;
            for (std::string r; got.size() < count && !(r = next_reply(from, qft::kLastResort)).empty();) got.push_back(r);
            return got;
        };
        if (one_channel) {
            EXPECT_EQ(gather(tele, 4), (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF"}));
        } else {
            EXPECT_EQ(gather(tele, 2), DONE) << "the tele";
            EXPECT_EQ(gather(stop, 2), DONE) << "the stop";
        }
    }
    // The zoom never left the wide end, and stays there on the running clock.
    EXPECT_TRUE(lens_stands(100)) << qft::sim_ctl(root, "lens");
    EXPECT_FALSE(qft::wait_until([&] { return std::abs(lens(root).zoom - zoom_offset - 100) > 0.5; }, 1000ms))
        << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, StopAfterTele,
                         ::testing::Values(StopRow{"tele_3000_stop_3001", 3000, 3001}, StopRow{"tele_3001_stop_3000", 3001, 3000},
                                           StopRow{"both_on_3000", 3000, 3000}, StopRow{"both_on_3001", 3001, 3001}),
                         [](const ::testing::TestParamInfo<StopRow> &i) { return std::string(i.param.name); });

TEST_F(LensCommandsE2e, FocusDirectInManualNearLimitAndLensInit)
{
    // Manual focus, then the focus to 0x8000 (motor step 10 + 0x7000 * 3580 / 0xB000).
    manual_focus();
    EXPECT_EQ(send("81 01 04 48 08 00 00 00 FF"), DONE);
    EXPECT_LE(std::abs(focus_offset(2288)), 4.5) << qft::sim_ctl(root, "lens");
    EXPECT_TRUE(qft::wait_until([&] { return inquire4(u, 0x48) == 0x8000; }));
    // In auto focus the focus direct is not executable.
    EXPECT_EQ(send("81 01 04 38 02 FF"), DONE);
    EXPECT_TRUE(qft::wait_until([&] { return send("81 09 04 38 FF") == std::vector<std::string>{"90 50 02 FF"}; }));
    EXPECT_EQ(send("81 01 04 48 08 00 00 00 FF"), std::vector<std::string>{"90 61 41 FF"});

    EXPECT_EQ(send("81 01 04 28 0C 00 00 00 FF"), DONE);
    EXPECT_TRUE(qft::wait_until([&] { return inquire4(u, 0x28) == 0xC000; }));
    EXPECT_EQ(send("81 01 04 28 00 0F 0F 0F FF"), std::vector<std::string>{"90 60 02 FF"});

    // Lens init: homes again and comes back to the wide start; the near limit stays.
    EXPECT_EQ(send("81 01 04 47 03 00 00 00 FF"), std::vector<std::string>{"90 41 FF"});
    EXPECT_EQ(next_reply(u, 20000ms), "90 51 FF");
    EXPECT_EQ(send("81 01 04 19 01 FF"), DONE);
    EXPECT_TRUE(lens_stands(100)) << qft::sim_ctl(root, "lens");
    EXPECT_TRUE(qft::wait_until([&] { return inquire4(u, 0x47) == 0; }));
    EXPECT_EQ(inquire4(u, 0x28), 0xC000);
}

TEST_F(LensCommandsE2e, PositionsPastTheEndsStopAtTheEndsAndTheLensStandsStill)
{
    manual_focus();
    EXPECT_EQ(send("81 01 04 06 03 FF"), DONE);
    // Zoom and focus past their ends (combined mode, digital zoom off): the lens ends at its ends.
    EXPECT_EQ(send("81 01 04 47 07 0F 0F 0F 0F 0F 0F 0F FF"), std::vector<std::string>{"90 41 FF"});
    EXPECT_EQ(next_reply(u, 20000ms), "90 51 FF");
    EXPECT_TRUE(lens_stands(2500)) << qft::sim_ctl(root, "lens");
    EXPECT_LE(std::abs(focus_offset(3590)), 4.5) << qft::sim_ctl(root, "lens");
    EXPECT_EQ(inquire4(u, 0x47), 0x4000);
    EXPECT_EQ(inquire4(u, 0x48), 0xC000);
    // Bytes that are not nibbles: refused, nothing moves.
    EXPECT_EQ(send("81 01 04 47 10 00 00 00 FF"), std::vector<std::string>{"90 60 02 FF"});
    EXPECT_EQ(send("81 01 04 48 00 00 00 FF"), std::vector<std::string>{"90 60 02 FF"});
    // The focus direct refuses them as the zoom direct does (manual focus: only the bytes decide).
    EXPECT_EQ(send("81 01 04 48 7F 7F 7F 7F FF"), std::vector<std::string>{"90 60 02 FF"});
    EXPECT_EQ(send("81 01 04 47 7F 7F 7F 7F FF"), std::vector<std::string>{"90 60 02 FF"});
    EXPECT_FALSE(qft::wait_until([&] { return !lens(root).still(); }, 500ms));
    EXPECT_EQ(inquire4(u, 0x48), 0xC000);
    EXPECT_TRUE(cam->running());
}

// ---- zoom direct Completions on the stepped clock -------------------------------------------------

// One step of a host's sequence. Send: the packet, exactly the replies it draws at once, then `ms`
// of the stepped clock in which no reply may come. Done: the clock runs until the pending zoom
// direct's Completion comes, which must be `replies[0]`, with the lens standing at `target` (the
// simulated mechanism still and there, the zoom inquiry reading it). Quiet: `ms` with no reply at
// all, after which the lens stands at `target` (a cancel frees the socket, the move goes on).
struct ZoomStep {
    enum Kind { Send, Done, Quiet } kind;
    const char *packet;
    std::vector<std::string> replies;
    int ms = 0;
    uint32_t target = 0;
};
ZoomStep send_then(const char *packet, std::vector<std::string> at_once, int ms = 0)
{
    return {ZoomStep::Send, packet, std::move(at_once), ms};
}
ZoomStep done(const char *completion, uint32_t target) { return {ZoomStep::Done, nullptr, {completion}, 0, target}; }
ZoomStep quiet(int ms, uint32_t target) { return {ZoomStep::Quiet, nullptr, {}, ms, target}; }

struct ZoomSequence {
    const char *name;
    std::vector<ZoomStep> steps;
};

// The lens's zoom motor step of a VISCA zoom value (wide start 100, tele end 2500).
double zoom_steps(uint32_t v) { return 100 + double(v) * 2400 / 0x4000; }

class ZoomDirectCompletionE2e : public LensCommandsE2e {
protected:
    void TearDown() override
    {
        qft::sim_ctl(root, "clock realtime");
        LensCommandsE2e::TearDown();
    }
    // The receive thread takes one datagram per millisecond of the module's clock: with the clock
    // standing, each packet is followed by a millisecond of it. Every datagram that came.
    std::vector<std::string> deliver(const qft::Bytes &packet, size_t expected)
    {
        u.send(PORT, packet);
        std::vector<std::string> got;
        for (int ms = 0; got.size() < expected && ms < 10; ++ms) {
            qft::sim_ctl(root, "advance 1");
            ++clock_ms;
            while (auto d = u.recv(200ms)) got.push_back(qft::to_hex(*d));
        }
        return got;
    }
    // The 4-nibble answer of an inquiry (8x 09 04 cc FF) on the standing clock, or -1.
    long inquire(uint8_t cc)
    {
        const auto r = deliver({0x81, 0x09, 0x04, cc, 0xFF}, 1);
        const qft::Bytes b = r.size() == 1 ? qft::hex_bytes(r[0]) : qft::Bytes{};
        if (b.size() != 7 || b[0] != 0x90 || b[1] != 0x50) return -1;
        return (long(b[2]) << 12) | (long(b[3]) << 8) | (long(b[4]) << 4) | b[5];
    }
    // The lens as the control socket and the firmware report it, for failure messages.
    std::string lens_seen() { return qft::sim_ctl(root, "lens") + "zoom inquiry " + std::to_string(inquire(0x47)); }
    bool lens_at(uint32_t target)
    {
        const LensState l = lens(root);
        return l.still() && std::abs(l.zoom - zoom_offset - zoom_steps(target)) <= 1.0 && inquire(0x47) == long(target);
    }
    // `ms` of the stepped clock in slices of 10 ms; every datagram that comes meanwhile.
    std::vector<std::string> advance(int ms)
    {
        std::vector<std::string> got;
        for (int t = 0; t < ms; t += 10) {
            qft::sim_ctl(root, "advance " + std::to_string(std::min(10, ms - t)));
            while (auto d = u.recv(5ms)) got.push_back(qft::to_hex(*d));
        }
        clock_ms += std::max(ms, 0);
        return got;
    }
    // Whether the lens has moved between two packets depends on a frame coming between them: each
    // row starts 10 ms before a frame, so its packets meet the frames at the same times each run.
    void align_to_frame()
    {
        std::istringstream in(qft::sim_ctl(root, "frames"));
        std::string key;
        double fps = 0;
        while (in >> key)
            if (key == "fps") in >> fps;
        ASSERT_GT(fps, 0);
        qft::sim_ctl(root, "step 1");
        advance(int(std::lround(1000 / fps)) - 10);
    }
    void run(const ZoomSequence &seq)
    {
        SCOPED_TRACE(seq.name);
        align_to_frame();
        // What came with a packet after its prompt replies: the next step's Completion.
        std::vector<std::string> early;
        for (size_t i = 0; i < seq.steps.size(); ++i) {
            const ZoomStep &s = seq.steps[i];
            SCOPED_TRACE(testing::Message() << "at " << clock_ms << " ms" << (s.packet ? std::string(", ") + s.packet : ""));
            switch (s.kind) {
            case ZoomStep::Send: {
                const int sent = clock_ms;
                std::vector<std::string> got = deliver(qft::hex_bytes(s.packet), s.replies.size());
                // The receive thread is outside the module's clock, so the 10 ms tick may run
                // before or after the handler in the packet's millisecond: a move that needs no
                // motion is completed with the ACK or on the next tick, both sound.
                const auto extra = got.begin() + std::ptrdiff_t(std::min(got.size(), s.replies.size()));
                early.assign(extra, got.end());
                got.erase(extra, got.end());
                EXPECT_EQ(got, s.replies);
                const bool done_next = i + 1 < seq.steps.size() && seq.steps[i + 1].kind == ZoomStep::Done;
                EXPECT_TRUE(early.empty() || done_next) << "came with the packet: " << testing::PrintToString(early);
                const auto late = advance(sent + s.ms - clock_ms);
                EXPECT_TRUE(late.empty()) << "came while the lens moved: " << testing::PrintToString(late) << "\n" << lens_seen();
                break;
            }
            case ZoomStep::Done: {
                const int from = clock_ms;
                std::vector<std::string> got = std::exchange(early, {});
                while (got.empty() && clock_ms - from < 8000) got = advance(10);
                ASSERT_EQ(got, s.replies) << lens_seen();
                EXPECT_TRUE(lens_at(s.target)) << "the Completion came before the lens stood at the target\n" << lens_seen();
                std::printf("%s: Completion %s %d ms after the last packet\n", seq.name, got[0].c_str(), clock_ms - from);
                break;
            }
            case ZoomStep::Quiet: {
                const auto late = advance(s.ms);
                EXPECT_TRUE(late.empty()) << testing::PrintToString(late);
                EXPECT_TRUE(lens_at(s.target)) << lens_seen();
                break;
            }
            }
        }
    }
    int clock_ms = 0;  // the stepped clock since the sequences began
};

// A host streaming zoom targets (a joystick) is told a move has ended only when the lens stands at
// that move's target, and on the socket that move's command took; a zoom direct that a newer one
// supersedes is completed at once on its own socket. The rows follow one another on one camera,
// each starting where the lens of the row before stands, 10 ms before a frame (25 a second).
TEST_F(ZoomDirectCompletionE2e, CompletionOnlyForTheMoveThatEndedOnItsOwnSocket)
{
    const ZoomSequence rows[] = {
        {"three targets 20 ms apart from the wide end",
         {send_then("81 01 04 47 04 00 00 00 FF", {"90 41 FF"}, 20),
          send_then("81 01 04 47 00 00 00 00 FF", {"90 42 FF", "90 51 FF"}, 20),
          send_then("81 01 04 47 03 00 00 00 FF", {"90 41 FF", "90 52 FF"}), done("90 51 FF", 0x3000)}},
        {"a joystick's stream, the sockets taking turns",
         {send_then("81 01 04 47 02 08 00 00 FF", {"90 41 FF"}, 20),
          send_then("81 01 04 47 03 08 00 00 FF", {"90 42 FF", "90 51 FF"}, 20),
          send_then("81 01 04 47 02 00 00 00 FF", {"90 41 FF", "90 52 FF"}, 40),
          send_then("81 01 04 47 03 00 00 00 FF", {"90 42 FF", "90 51 FF"}, 30),
          send_then("81 01 04 47 01 08 00 00 FF", {"90 41 FF", "90 52 FF"}, 60),
          send_then("81 01 04 47 01 08 00 00 FF", {"90 42 FF", "90 51 FF"}), done("90 52 FF", 0x1800)}},
        {"the target the lens stands at", {send_then("81 01 04 47 01 08 00 00 FF", {"90 41 FF"}), done("90 51 FF", 0x1800)}},
        // Withdrawn before a frame moved the lens: the lens never leaves its place.
        {"a target withdrawn before the lens moved",
         {send_then("81 01 04 47 00 08 00 00 FF", {"90 41 FF"}, 5),
          send_then("81 01 04 47 01 08 00 00 FF", {"90 42 FF", "90 51 FF"}), done("90 52 FF", 0x1800)}},
        {"a move that ended, then the next",
         {send_then("81 01 04 47 00 08 00 00 FF", {"90 41 FF"}), done("90 51 FF", 0x0800),
          send_then("81 01 04 47 02 00 00 00 FF", {"90 41 FF"}), done("90 51 FF", 0x2000)}},
        {"IF_Clear, then a zoom direct on the freed socket",
         {send_then("81 01 04 47 00 08 00 00 FF", {"90 41 FF"}, 20), send_then("81 01 00 01 FF", {"90 50 FF"}, 20),
          send_then("81 01 04 47 01 00 00 00 FF", {"90 41 FF"}), done("90 51 FF", 0x1000)}},
        {"a cancelled zoom direct is never completed",
         {send_then("81 01 04 47 02 00 00 00 FF", {"90 41 FF"}, 20), send_then("81 21 FF", {"90 61 04 FF"}),
          quiet(3000, 0x2000), send_then("81 01 04 47 02 00 00 00 FF", {"90 41 FF"}), done("90 51 FF", 0x2000)}},
    };
    // The focus holds still unless a zoom move carries it: on a loaded machine the set-up may
    // find the lens still between the homing and the autofocus's first search.
    manual_focus();
    qft::sim_ctl(root, "clock step");
    std::vector<std::string> stray;
    for (int ms = 0; ms < 5000 && !lens_at(0); ms += 10)
        for (auto &d : advance(10)) stray.push_back(d);
    EXPECT_TRUE(lens_at(0)) << lens_seen();
    EXPECT_TRUE(stray.empty()) << testing::PrintToString(stray);
    for (const ZoomSequence &row : rows) {
        run(row);
        if (HasFatalFailure()) return;
    }
}

// ---- tracking on the stepped clock --------------------------------------------------------------

// The VISCA focus value of a focus motor position (the lens's focus range 10..3590).
uint32_t visca_focus(double steps) { return uint32_t(std::lround((steps - 10) * 0xB000 / 3580.0)) + 0x1000; }

TEST_F(LensCommandsE2e, ZoomingTeleKeepsEveryFrameOnTheCurveOfTheObjectDistance)
{
    constexpr double kDistance = 10;  // the chart's distance
    qft::sim_ctl(root, "scene distance 10");
    manual_focus();
    // The optical zoom alone (no hand-over stages to the digital zoom at the tele end).
    EXPECT_EQ(send("81 01 04 36 01 FF"), DONE);
    for (int speed : {7, 4, 1}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        qft::sim_ctl(root, "clock realtime");
        // The focus on the chart at the tele end, where the curves lie far apart and the
        // firmware finds the chart's curve from the focus exactly; then back to the wide end
        // along that curve (zooming wide keeps the curve as it is).
        const double tele_focus = sim::lens_in_focus_step(2500, kDistance);
        const uint32_t v = visca_focus(tele_focus + 0.5);
        char direct[80];
        std::snprintf(direct, sizeof direct, "81 01 04 47 04 00 00 00 %02X %02X %02X %02X FF", v >> 12 & 15, v >> 8 & 15,
                      v >> 4 & 15, v & 15);
        EXPECT_TRUE(zoom_direct(direct));
        const double commanded = std::floor(10 + (double(v) - 0x1000) * 3580 / 0xB000);
        const double foff = focus_offset(commanded);
        ASSERT_LE(std::abs(foff), 4.5) << qft::sim_ctl(root, "lens");
        // The firmware has seen the move end: the focus reported at its target (from the frame
        // that moved it there), then no direct move running.
        ASSERT_TRUE(qft::wait_until([&] { return inquire4(u, 0x48) == long(v); }));
        ASSERT_TRUE(direct_move_ended());
        EXPECT_EQ(send("81 01 04 07 37 FF"), DONE);
        ASSERT_TRUE(lens_stands(100)) << qft::sim_ctl(root, "lens");
        EXPECT_EQ(send("81 01 04 07 00 FF"), DONE);
        ASSERT_TRUE(qft::wait_until([&] { return inquire4(u, 0x47) == 0; }));

        // Frame by frame from wide to tele. The command is sent with the clock standing: its
        // handler waits for the frame thread's lens lock, which the next step frees.
        qft::sim_ctl(root, "clock step");
        u.send(PORT, {0x81, 0x01, 0x04, 0x07, uint8_t(0x20 + speed), 0xFF});
        double worst = 0, worst_zoom = 0;
        int frames = 0;
        LensState l = lens(root);
        while (l.zoom - zoom_offset < 2499.5 && frames < 400) {
            qft::sim_ctl(root, "step 1");
            l = lens(root);
            ++frames;
            // The mechanism's positions as the firmware counts them, against the optics.
            const double zoom = l.zoom - zoom_offset, focus_pos = l.focus - foff;
            const double err = std::abs(focus_pos - sim::lens_in_focus_step(zoom, kDistance));
            if (err > worst) worst = err, worst_zoom = zoom;
        }
        std::printf("speed %d: %d frames wide to tele, focus at most %.1f steps off the curve (at zoom %.0f)\n", speed,
                    frames, worst, worst_zoom);
        EXPECT_GE(l.zoom - zoom_offset, 2499.5) << "reached the tele end";
        // A band of a few focus steps (the curves' fit to the optics and the homing's last
        // approach): the blur it leaves is a pixel or two.
        EXPECT_LE(worst, 6.0);
        EXPECT_LE(sim::lens_blur_radius_px_at(worst_zoom, worst), 2.0);
        EXPECT_EQ(next_reply(u, 5000ms), "90 41 FF");
        EXPECT_EQ(next_reply(u, 5000ms), "90 51 FF");
        qft::sim_ctl(root, "clock realtime");
        EXPECT_EQ(send("81 01 04 07 00 FF"), DONE);
    }
    qft::sim_ctl(root, "clock realtime");
}

}  // namespace
