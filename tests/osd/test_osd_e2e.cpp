// The OSD in the running camera: its regions attached to the channel, the blink cycle turning
// the blinking overlay on and off, the lossless canvas dump; and without a font the camera runs
// on, says so, and keeps its regions. Title lines and the menu in the pictures: lines switched on
// over the status display all shown, the menu's pages read back from the video by OCR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "osd_canvas.h"
#include "osd_text.h"
#include "qf_test.h"
#include "rtsp_client.h"
#include "venc_snapshot.h"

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
    qft::sim_ctl(root, "rgn canvas 0 /sim/steady.raw");
    const auto raw = root.read("/sim/steady.raw");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 1920u * 1080u * 2u);
    EXPECT_THROW(qft::sim_ctl(root, "rgn canvas 16 /sim/cover.raw"), std::exception) << "a cover has no canvas";
}

TEST(OsdE2e, WithoutAUsableFontTheCameraRunsOnAndDrawsNoText)
{
    for (const bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "a file that is no font" : "no font file");
        qft::Root root;
        if (garbage)
            root.write("/qf/app/courbd.ttf", std::string(4096, 'x'));
        else
            root.remove("/qf/app/courbd.ttf");
        auto cam = qft::start_camera(root);
        ASSERT_TRUE(cam && cam->running());
        EXPECT_TRUE(cam->wait_output("Couldn't load 40 pt font from /qf/app/courbd.ttf")) << cam->output();
        expect_regions(root);
        EXPECT_TRUE(qft::wait_until([&] { return has(region(root, 1), "shown 0"); }, 20000ms)) << region(root, 1);
        // A title line draws nothing and the camera answers on.
        qft::Udp u;
        EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 20 FF")),
                  (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
        EXPECT_TRUE(cam->running());
    }
}

// Luma of the channel's picture (the lossless snapshot, PPM) as a function of pixel position.
struct Shot : qft::PpmImage {
    int luma(uint32_t x, uint32_t y) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * w + x) * 3;
        return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
    }
};
Shot snapshot(const qft::Root &root) { return Shot{qft::venc_snapshot(root, "/sim/shot.ppm")}; }

// The glyphs' drawn pixels placed at (x, y) in the picture, and how many of them are bright there.
struct Lit {
    size_t lit = 0, bright = 0;
};
Lit glyphs_in_picture(const Shot &s, const osdt::Glyphs &g, uint32_t x, uint32_t y)
{
    Lit n;
    for (uint32_t r = 0; r < g.h; ++r)
        for (uint32_t c = 0; c < g.w; ++c)
            if (g.words[size_t(r) * g.w + c] & 0x8000) {
                ++n.lit;
                n.bright += s.luma(x + c, y + r) > 200;
            }
    return n;
}

// A running camera and a host on its loopback port, for the title-line tests.
class TitleE2e : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cam && cam->running()); }
    qft::Root root;
    std::unique_ptr<qft::Process> cam = qft::start_camera(root);
    qft::Udp u;
    const std::vector<std::string> done{"90 41 FF", "90 51 FF"};
};

TEST_F(TitleE2e, TitleLineInItsColourAtItsColumnIsInThePicture)
{
    // Line 1: column 3, yellow, steady, "QF CAM".
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 73 11 00 03 01 00 00 00 00 00 00 00 FF")), done);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 73 21 10 05 1B 02 00 0C 1B 1B 1B 1B FF")), done);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 21 FF")), done);
    const std::string row = "   QF CAM" + std::string(45, ' ');
    const auto g = osdt::render(root.path("/qf/app/courbd.ttf"), row, {255, 255, 0, 0});
    ASSERT_FALSE(g.words.empty());
    EXPECT_TRUE(qft::wait_until([&] { return osdt::mismatches(qft::osd_canvas(root, 0), g, 32, 32 + 47) == 0; }, 20000ms));

    // The picture shows it: yellow glyph pixels are bright, the rest of the row the scene.
    const Shot s = snapshot(root);
    ASSERT_EQ(s.w, 1920u);
    const Lit n = glyphs_in_picture(s, g, 32, 79);
    EXPECT_GT(n.lit, 500u);
    EXPECT_GT(n.bright, n.lit * 9 / 10);

    // Off: the row is empty again.
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 31 FF")), done);
    EXPECT_TRUE(qft::wait_until([&] {
        const auto c = qft::osd_canvas(root, 0);
        for (uint32_t y = 79; y < 126; ++y)
            for (uint32_t x = 0; x < 1920; ++x)
                if (c.empty() || c[size_t(y) * 1920 + x] != 0) return false;
        return true;
    }, 20000ms));
}

TEST_F(TitleE2e, TitleLinesSwitchedOnOverTheStatusDisplayAreAllInThePicture)
{
    // Lines 0 and 2, white, "QF" and "CAM".
    for (const char *cmd : {"81 01 04 73 10 00 00 00 00 00 00 00 00 00 00 FF", "81 01 04 73 20 10 05 1B 1B 1B 1B 1B 1B 1B 1B FF",
                            "81 01 04 73 12 00 00 00 00 00 00 00 00 00 00 FF", "81 01 04 73 22 02 00 0C 1B 1B 1B 1B 1B 1B 1B FF",
                            "81 01 04 15 02 FF"})
        EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes(cmd)), done) << cmd;
    ASSERT_TRUE(qft::wait_until([&] {
        return qft::visca_exchange(u, 3000, qft::hex_bytes("81 09 04 15 FF")) == std::vector<std::string>{"90 50 02 FF"};
    })) << "the status display is on";
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 20 FF")), done);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 22 FF")), done);
    const std::string font = root.path("/qf/app/courbd.ttf");
    const auto glyphs = [&](const char *text) {
        return osdt::render(font, text + std::string(54 - std::strlen(text), ' '), {255, 255, 255, 0});
    };
    const std::pair<uint32_t, const char *> lines[] = {{0u, "QF"}, {2u, "CAM"}};
    // The OSD thread draws after the reply: both lines on the canvas before the picture is taken.
    for (const auto &[row, text] : lines)
        EXPECT_TRUE(qft::wait_until([&] {
            return osdt::mismatches(qft::osd_canvas(root, 0), glyphs(text), 32, 32 + 47 * row) == 0;
        }, 20000ms)) << "line " << row << " on the canvas";
    qft::sim_ctl(root, "clock step");
    qft::sim_ctl(root, "step 4");
    const Shot s = snapshot(root);
    ASSERT_EQ(s.w, 1920u);
    for (const auto &[row, text] : lines) {
        const auto g = glyphs(text);
        const Lit n = glyphs_in_picture(s, g, 32, 32 + 47 * row);
        EXPECT_GT(n.lit, 300u);
        EXPECT_GT(n.bright, n.lit * 9 / 10) << "line " << row << ": " << n.bright << " of " << n.lit << " bright";
    }
}

// ---- the menu in the video ----------------------------------------------------------------
constexpr int W = 1920, H = 1080;

double mean(const std::vector<uint8_t> &g, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += g[size_t(y) * W + x];
    return sum / double((x1 - x0) * (y1 - y0));
}

// The picture inside the menu's box where no text is drawn (its left and right margins).
double box_margins(const std::vector<uint8_t> &g) { return (mean(g, 105, 90, 130, 720) + mean(g, 860, 90, 895, 720)) / 2; }

TEST(OsdE2e, MenuShowsInTheDecodedVideoAndHidesAgainGivingTheTitleBack)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam->output();
    qft::Udp u;
    const auto done = std::vector<std::string>{"90 41 FF", "90 51 FF"};
    // A title line on row 12 (below the menu's rows), white, "QF".
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 73 1A 00 00 00 00 00 00 00 00 00 00 FF")), done);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 73 2A 10 05 1B 1B 1B 1B 1B 1B 1B 1B FF")), done);
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 74 2A FF")), done);
    const auto title = osdt::render(root.path("/qf/app/courbd.ttf"), "QF" + std::string(52, ' '), {255, 255, 255, 0});
    ASSERT_TRUE(qft::wait_until([&] { return osdt::mismatches(qft::osd_canvas(root, 0), title, 32, 32 + 47 * 10) == 0; }));

    // The margins' brightness without the menu, once the exposure has settled (the iris and
    // gain still move for a while after start-up).
    double plain = 0;
    ASSERT_TRUE(qft::wait_until([&] {
        const auto p = rtsptest::decoded_grey_picture();
        if (p.empty()) return false;
        const double m = box_margins(p);
        const bool steady = plain > 0 && std::abs(m - plain) < plain * 0.03;
        plain = m;
        return steady;
    }, 90000ms)) << "the picture never settled";
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 DF 01 FF")), done);
    // Exact: the heading and the first row where the grid places them, the cursor on LANGUAGE.
    const std::string font = root.path("/qf/app/courbd.ttf");
    const auto c = qft::osd_canvas(root, 0);
    EXPECT_EQ(osdt::mismatches(c, osdt::render(font, "MENU", {255, 255, 255, 0}), 32 + 26 * 15, 32 + 47), 0);
    EXPECT_EQ(osdt::mismatches(c, osdt::render(font, "LANGUAGE", {255, 255, 255, 0}), 32 + 26 * 5, 32 + 47 * 2), 0);
    EXPECT_EQ(osdt::mismatches(c, osdt::render(font, ">", {255, 255, 255, 0}), 32 + 26 * 4, 32 + 47 * 2), 0);
    EXPECT_NE(osdt::mismatches(c, title, 32, 32 + 47 * 10), 0) << "the title line is off while the menu is up";
    EXPECT_TRUE(has(region(root, 2), "shown 1")) << region(root, 2);

    // In the video: the box darkens the picture behind it, and the heading is white.
    const auto heading = osdt::render(font, "MENU", {255, 255, 255, 0});
    EXPECT_TRUE(rtsptest::decoded_grey_until([&](const std::vector<uint8_t> &g) {
        size_t lit = 0, bright = 0;
        for (uint32_t y = 0; y < heading.h; ++y)
            for (uint32_t x = 0; x < heading.w; ++x)
                if (heading.words[size_t(y) * heading.w + x] & 0x8000) {
                    ++lit;
                    bright += g[size_t(79 + y) * W + 32 + 26 * 15 + x] > 180;
                }
        const double box = box_margins(g);
        std::printf("menu shown: box %.1f against %.1f, heading %zu of %zu bright\n", box, plain, bright, lit);
        return box < plain * 0.75 && bright > lit * 8 / 10;
    }));

    // Hidden: the box is gone from the video and the title line is back, exactly.
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 DF 02 FF")), done);
    EXPECT_TRUE(has(region(root, 2), "shown 0")) << region(root, 2);
    EXPECT_EQ(osdt::mismatches(qft::osd_canvas(root, 0), title, 32, 32 + 47 * 10), 0);
    EXPECT_TRUE(rtsptest::decoded_grey_until([&](const std::vector<uint8_t> &g) {
        const double box = box_margins(g);
        std::printf("menu hidden: box %.1f against %.1f\n", box, plain);
        return box > plain * 0.9;
    }));
}

TEST(OsdE2e, StatusDisplayShowsTheFormatAndTakesItOffAfterItsTime)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    qft::Udp u;
    const auto format_cells_lit = [&] {
        const auto c = qft::osd_canvas(root, 0);
        size_t n = 0;
        for (uint32_t y = 32; y < 79 && !c.empty(); ++y)
            for (uint32_t x = 32; x < 32 + 26 * 11; ++x) n += c[size_t(y) * W + x] != 0;
        return n;
    };
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 15 02 FF")),
              (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_TRUE(qft::wait_until([&] { return format_cells_lit() > 200; })) << "the format text is shown";
    EXPECT_TRUE(qft::wait_until([&] { return format_cells_lit() == 0; }, 30000ms)) << "and taken off after its time";
    EXPECT_EQ(qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 15 03 FF")),
              (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
}

// ---- the menu read back from the video -------------------------------------------------------

// What tesseract reads in the picture's box [x0, x1) x [y0, y1): one list of words per line of
// text in capitals, blank lines left out. Only text that stands out bright is kept, turned dark
// on light.
using Reading = std::vector<std::vector<std::string>>;
Reading ocr(const qft::Root &root, const std::vector<uint8_t> &g, int x0, int y0, int x1, int y1)
{
    const std::string file = root.path("/tmp/ocr.pgm");
    {
        std::ofstream out(file, std::ios::binary);
        out << "P5\n" << x1 - x0 << ' ' << y1 - y0 << "\n255\n";
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.put(static_cast<char>(g[size_t(y) * W + x] >= 160 ? 0 : 255));
    }
    // One thread: tesseract's spinning worker threads crawl on a busy machine.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const auto r = rtsptest::run({"tesseract", file, "stdout", "--psm", "6"}, 120000ms);
    EXPECT_EQ(r.status, 0) << "tesseract (Debian package tesseract-ocr): " << r.err;
    Reading lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            // The menu has capitals only; a small letter is the reader's mistake of size.
            for (char &c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            w.push_back(word);
        }
        if (!w.empty()) lines.push_back(w);
    }
    return lines;
}

std::string text_of(const Reading &lines)
{
    std::string s;
    for (const auto &l : lines) {
        for (const auto &w : l) s += w + ' ';
        s += '\n';
    }
    return s;
}

// The menu's box read from decoded pictures until `pred` holds for a reading (pictures on their
// way to the client may still show the screen before the last key).
bool menu_reads(const qft::Root &root, const std::function<bool(const Reading &)> &pred)
{
    Reading lines;
    for (int i = 0; i < 8; ++i) {
        const auto g = rtsptest::decoded_grey_picture();
        if (g.empty()) return false;
        lines = ocr(root, g, 100, 80, 900, 730);
        if (pred(lines)) return true;
    }
    ADD_FAILURE() << "the menu read:\n" << text_of(lines);
    return false;
}

bool is_value(const std::string &w) { return !w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos; }

TEST(OsdE2e, MenuPagesReadBackFromTheVideo)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    ASSERT_TRUE(cam && cam->running());
    ASSERT_TRUE(qft::wait_until([] { return rtsptest::RtspConn().connected(); }, 30000ms)) << cam->output();
    ASSERT_TRUE(qft::wait_until([&] { return has(qft::sim_ctl(root, "frames"), "flowing 1"); }, 30000ms));
    qft::Udp u;
    // A camera still busy starting up may take a while to open it.
    u.send(3000, qft::hex_bytes("81 01 04 DF 01 FF"));
    ASSERT_TRUE(qft::wait_until([&] { return has(region(root, 2), "shown 1"); }, 60000ms)) << region(root, 2);

    // The main page: each row that leads to a page carries the page marker, never an ampersand.
    EXPECT_TRUE(menu_reads(root, [](const Reading &lines) {
        size_t links = 0;
        for (const auto &l : lines) {
            for (const auto &w : l)
                if (w.find('&') != std::string::npos) return false;
            for (const char *page : {"FOCUS", "ZOOM", "WB", "AE", "IMAGE", "VIDEO", "SET", "FAC"})
                links += l == std::vector<std::string>{page, "\u00bb"};
        }
        return links == 8;
    }));

    // The IMAGE page with its first row edited: every row read, label and value, the edited one
    // in the edit colour too. Menu keys get no reply; the exchange only keeps them in order.
    for (int i = 0; i < 5; ++i) qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 07 03 FF"));  // down to IMAGE
    qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 08 03 FF"));                              // its page
    qft::visca_exchange(u, 3000, qft::hex_bytes("81 01 04 08 03 FF"));                              // SATURATION edited
    const std::vector<std::vector<std::string>> rows = {{"IMAGE"},   {"*", "SATURATION"}, {"SHARP"},  {"CONTRAST"}, {"DENOISE"},
                                                        {"WDR"},     {"DEFOG"},           {"B&C"},    {"MIRROR"},   {"FLIP"},
                                                        {"FREEZE"},  {"GAMMA"},           {"EIS"},    {"BACK"}};
    EXPECT_TRUE(menu_reads(root, [&](const Reading &lines) {
        if (lines.size() != rows.size()) return false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool valued = i != 0 && i + 1 != rows.size();
            if (lines[i].size() != rows[i].size() + (valued ? 1 : 0)) return false;
            if (!std::equal(rows[i].begin(), rows[i].end(), lines[i].begin())) return false;
            if (valued && !is_value(lines[i].back())) return false;
        }
        return true;
    }));
}

}  // namespace
