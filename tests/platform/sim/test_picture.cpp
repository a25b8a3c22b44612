// The picture chain: stage order, the default tone curve, the statistics picture, and the
// channel's picture through the crop, mirror and flip with its corner markers, frame counter and
// YUV stages; the snapshot over the control socket.
#include "picture_fixture.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

#include "sim.h"

namespace pictest {
namespace {

using namespace sim;

class Chain : public PictureTest {};

TEST_F(Chain, StagesRunInTheirPlacesAndStatisticsStopAtRaw)
{
    std::vector<std::string> ran;
    auto log = [&ran](const char *name) { return [&ran, name](const FrameInfo &, LinearPicture &) { ran.push_back(name); }; };
    stage(kStageIspDetail, "sharpen", log("sharpen"));
    stage(kStageSensor, "exposure", log("exposure"));
    stage(kStageOptics, "blur", log("blur"));
    stage(kStageIspRaw, "wb", log("wb"));
    stage(kStageSensor, "shading", log("shading"));  // same place: after the one added first
    stage(kStageRaw, "raw", log("raw"));
    stage(kStageScene, "ir lamp", log("ir lamp"));

    linear(32, 18, INT_MAX);
    EXPECT_EQ(ran, (std::vector<std::string>{"ir lamp", "blur", "exposure", "shading", "raw", "wb", "sharpen"}));
    ran.clear();
    LinearPicture stats;
    picture_statistics(frame(), 64, 36, stats);
    EXPECT_EQ(ran, (std::vector<std::string>{"ir lamp", "blur", "exposure", "shading"}));
    EXPECT_TRUE(stats.statistics);

    // The control socket lists them in order, with the default tone curve at its place.
    const std::string list = ctl_exec("picture");
    const size_t shading = list.find("300 shading"), tone = list.find("600 default tone"), sharpen = list.find("700 sharpen");
    EXPECT_NE(shading, std::string::npos) << list;
    EXPECT_LT(shading, tone) << list;
    EXPECT_LT(tone, sharpen) << list;
}

TEST_F(Chain, StageSeesTheSceneAndTheWindowItCovers)
{
    LinearPicture seen;
    stage(kStageOptics, "look", [&seen](const FrameInfo &, LinearPicture &p) { seen = p; });
    PictureWindow win{480, 270, 960, 540, 1920, 1080};
    linear(240, 135, kStageRaw, frame(), win);
    EXPECT_EQ(seen.w, 240u);
    EXPECT_EQ(seen.h, 135u);
    EXPECT_DOUBLE_EQ(seen.x0, 480);
    EXPECT_DOUBLE_EQ(seen.y0, 270);
    EXPECT_DOUBLE_EQ(seen.scale_x, 4);
    EXPECT_DOUBLE_EQ(seen.scale_y, 4);
    EXPECT_DOUBLE_EQ(seen.sensor_x(0), 482);
    EXPECT_DOUBLE_EQ(seen.scene.per_px, 1);
    // The scene's radiance is there: the star's white and black spokes at the centre.
    auto [lo, hi] = std::minmax_element(seen.g.begin(), seen.g.end());
    EXPECT_LT(*lo, 0.05);
    EXPECT_GT(*hi, 0.8);

    // A stage removed runs no more.
    int calls = 0;
    int id = stage(kStageSensor, "count", [&calls](const FrameInfo &, LinearPicture &) { ++calls; });
    linear(8, 8);
    picture_stage_remove(id);
    linear(8, 8);
    EXPECT_EQ(calls, 1);
}

TEST_F(Chain, DefaultToneCurveOnlyWhileNoToneStageIsAdded)
{
    EXPECT_NEAR(picture_default_tone(0.18f), 0.4614, 0.001);
    EXPECT_NEAR(picture_default_tone(1.0f), 1, 1e-6);
    EXPECT_NEAR(picture_default_tone(2.0f), 1, 1e-6);
    EXPECT_NEAR(picture_default_tone(-1.0f), 0, 1e-6);
    EXPECT_NEAR(picture_default_tone(std::nanf("")), 0, 1e-6);

    set([](SceneParams &p) { p.layout = SceneLayout::flat; });
    PictureView whole;
    EXPECT_NEAR(Y(render(whole), 960, 540), 16 + 219 * 0.4614, 1);
    // A tone stage of its own takes the place of the default curve (here: none at all).
    stage(kStageIspTone, "linear", [](const FrameInfo &, LinearPicture &) {});
    EXPECT_NEAR(Y(render(whole), 960, 540), 16 + 219 * 0.18, 1);
}

TEST_F(Chain, StatisticsPictureCoversTheWholeFrameOncePerFrame)
{
    auto a = picture_frame_statistics(frame(7));
    EXPECT_EQ(a->w, kStatsW);
    EXPECT_EQ(a->h, kStatsH);
    EXPECT_DOUBLE_EQ(a->x0, 0);
    EXPECT_DOUBLE_EQ(a->scale_x, 7.5);
    EXPECT_DOUBLE_EQ(a->scale_y, 7.5);
    EXPECT_TRUE(a->statistics);
    EXPECT_EQ(picture_frame_statistics(frame(7)), a) << "shared by every reader of the frame";
    EXPECT_NE(picture_frame_statistics(frame(8)), a);
    // Red top-left marker at (54..162, 94..202), blue bottom-left at (54..162, 918..1026).
    const size_t red = 19 * kStatsW + 14, blue = 129 * kStatsW + 14;
    EXPECT_GT(a->r[red], 5 * a->g[red]);
    EXPECT_GT(a->b[blue], 5 * a->r[blue]);

    struct Size {
        uint32_t sw, sh, w, h;
    } sizes[] = {{1280, 720, 256, 144}, {1440, 1080, 256, 192}, {2048, 1536, 256, 192}};
    for (const Size &s : sizes) {
        FrameInfo f = frame(100 + s.sw);
        f.width = s.sw;
        f.height = s.sh;
        auto p = picture_frame_statistics(f);
        EXPECT_EQ(p->w, s.w) << s.sw;
        EXPECT_EQ(p->h, s.h) << s.sw;
        EXPECT_EQ(p->sensor_w, s.sw);
        EXPECT_NEAR(p->scale_x * p->w, s.sw, 1e-9);
    }
}

enum class Mark { red, green, blue, yellow };
const char *mark_name(Mark m)
{
    static const char *names[] = {"red", "green", "blue", "yellow"};
    return names[static_cast<int>(m)];
}

// The corner marker colour nearest to the picture's chroma at (x, y).
Mark mark_at(const Picture &p, uint32_t x, uint32_t y)
{
    struct Ref {
        Mark m;
        double u, v;
    } refs[] = {{Mark::red, 95, 224}, {Mark::green, 64, 48}, {Mark::blue, 224, 112}, {Mark::yellow, 32, 144}};
    Mark best = Mark::red;
    double bd = 1e9;
    for (const Ref &r : refs) {
        const double d = std::hypot(U(p, x, y) - r.u, V(p, x, y) - r.v);
        if (d < bd) {
            bd = d;
            best = r.m;
        }
    }
    return best;
}

TEST_F(Chain, CornerMarkersShowMirrorAndFlip)
{
    struct Case {
        const char *name;
        bool mirror, flip;
        Mark tl, tr, bl, br;
    } cases[] = {
        {"as is", false, false, Mark::red, Mark::green, Mark::blue, Mark::yellow},
        {"mirror", true, false, Mark::green, Mark::red, Mark::yellow, Mark::blue},
        {"flip", false, true, Mark::blue, Mark::yellow, Mark::red, Mark::green},
        {"both", true, true, Mark::yellow, Mark::blue, Mark::green, Mark::red},
    };
    for (const Case &c : cases) {
        PictureView v;
        v.mirror = c.mirror;
        v.flip = c.flip;
        const Picture p = render(v);
        // Marker middles: 108 from the sides, 148 from the top (below the ruler) and 108 from
        // the bottom; flipped, the other way round.
        const uint32_t top = c.flip ? 108 : 148, bottom = c.flip ? 1080 - 148 : 1080 - 108;
        EXPECT_STREQ(mark_name(mark_at(p, 108, top)), mark_name(c.tl)) << c.name;
        EXPECT_STREQ(mark_name(mark_at(p, 1812, top)), mark_name(c.tr)) << c.name;
        EXPECT_STREQ(mark_name(mark_at(p, 108, bottom)), mark_name(c.bl)) << c.name;
        EXPECT_STREQ(mark_name(mark_at(p, 1812, bottom)), mark_name(c.br)) << c.name;
        // The marker's white square sits at the picture's outer corner, whatever the orientation.
        EXPECT_GT(Y(p, 73, top - 35), 200) << c.name;
        EXPECT_GT(Y(p, 1920 - 73, bottom + 35), 200) << c.name;
    }
}

TEST_F(Chain, CropWindowFillsTheChannel)
{
    // Top-left quarter of the sensor picture, scaled 2x: the red marker at twice its place, and
    // the output at a channel size of its own.
    PictureView v;
    v.w = 960;
    v.h = 540;
    const Picture p = render(v);
    EXPECT_STREQ(mark_name(mark_at(p, 216, 296)), "red");
    EXPECT_GT(Y(p, 216 - 80, 296 - 80), 200) << "its white square";
    const Picture small = render(v, frame(), 640, 360);
    EXPECT_STREQ(mark_name(mark_at(small, 72, 99)), "red");
    // Bottom-right quarter: the yellow marker.
    v.x = 960;
    v.y = 540;
    EXPECT_STREQ(mark_name(mark_at(render(v), 2 * (1812 - 960), 2 * (972 - 540))), "yellow");
    // A window beyond the picture is kept inside it.
    v.x = 5000;
    v.y = -20;
    EXPECT_STREQ(mark_name(mark_at(render(v), 2 * (1812 - 960), 2 * 148)), "green");
}

// Reads the six-digit frame counter of a whole-picture view (3x5 cells of 12.96 pixels).
std::string counter(const Picture &p)
{
    static const uint8_t glyphs[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                                          {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    const double cell = 12.96, x0 = 960 - (6 * 4 * cell + cell) / 2, y0 = 64.8;
    auto cell_y = [&](int i, int row, int col) {
        const double x = x0 + cell + i * 4 * cell + (col + 0.5) * cell, y = y0 + cell + (row + 0.5) * cell;
        return Y(p, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    };
    // Lit is brighter than halfway between the plate and the brightest cell.
    int lo = 255, hi = 0;
    for (int i = 0; i < 6; ++i)
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                lo = std::min<int>(lo, cell_y(i, row, col));
                hi = std::max<int>(hi, cell_y(i, row, col));
            }
    std::string out;
    for (int i = 0; i < 6; ++i) {
        uint8_t rows[5] = {};
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (cell_y(i, row, col) > (lo + hi) / 2) rows[row] |= static_cast<uint8_t>(4 >> col);
        char d = '?';
        for (int g = 0; g < 10; ++g)
            if (std::equal(rows, rows + 5, glyphs[g])) d = static_cast<char>('0' + g);
        out += d;
    }
    return out;
}

TEST_F(Chain, FrameCounterShowsTheFrame)
{
    PictureView whole;
    for (uint64_t n : {1ull, 123456ull, 987650ull, 1000042ull}) {
        char want[8];
        std::snprintf(want, sizeof want, "%06llu", static_cast<unsigned long long>(n % 1000000));
        EXPECT_EQ(counter(render(whole, frame(n))), want);
    }
    // At the default light the plate is black and the digits bright; in a dim room both darker.
    set([](SceneParams &p) { p.lux = 100; });
    const Picture dim = render(whole, frame(888888));
    EXPECT_EQ(counter(dim), "888888") << "still readable";
}

TEST_F(Chain, YuvStagesDrawOnTheChannelPictureInOrder)
{
    std::vector<int> order;
    yuv_stage(20, "second", [&order](const FrameInfo &, Picture &p) {
        order.push_back(2);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) p.y[y * p.w + x] = 100;
    });
    yuv_stage(10, "first", [&order](const FrameInfo &, Picture &p) {
        order.push_back(1);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) p.y[y * p.w + x] = 235;
    });
    PictureView v;
    v.mirror = true;
    v.flip = true;
    const Picture p = render(v);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Drawn after mirror and flip, at the channel's own coordinates.
    EXPECT_EQ(Y(p, 2, 2), 100);
    EXPECT_EQ(Y(p, 12, 12), 235);
}

TEST_F(Chain, SnapshotOverTheControlSocket)
{
    const auto &root = qft::unit_root();
    start();
    const std::string answer = qft::sim_ctl(root, "venc snapshot /sim/picture.ppm");
    EXPECT_EQ(answer, root.path("/sim/picture.ppm") + "\n");
    const auto file = root.read("/sim/picture.ppm");
    ASSERT_TRUE(file);
    const std::string header = "P6\n1920 1080\n255\n";
    ASSERT_EQ(file->size(), header.size() + 1920u * 1080 * 3);
    EXPECT_EQ(file->substr(0, header.size()), header);
    // The red marker's middle, in RGB.
    const size_t at = header.size() + (148u * 1920 + 108) * 3;
    EXPECT_GT(static_cast<uint8_t>((*file)[at]), 200);
    EXPECT_LT(static_cast<uint8_t>((*file)[at + 1]), 40);
    EXPECT_FALSE(root.exists("/sim/picture.ppm.tmp"));
    EXPECT_THROW(qft::sim_ctl(root, "venc snapshot /sim/no/such/folder/x.ppm"), std::runtime_error);
}

// A name given over the control socket never leads the snapshot out of the root's sim folder:
// not with "..", relative to the working folder or after the root, nor through a link inside
// that points out of it, nor into another folder of the root. Nothing is written outside; a name
// inside still works, absolute or relative to the folder.
TEST_F(Chain, SnapshotStaysInTheSimFolder)
{
    namespace fs = std::filesystem;
    const auto &root = qft::unit_root();
    start();
    const fs::path root_dir = fs::canonical(root.path("/"));
    const fs::path outside = root_dir.parent_path() / ("outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    fs::create_directories(root.path("/tmp"));
    fs::remove(root.path("/sim/away"));
    fs::create_directory_symlink(outside, root.path("/sim/away"));
    const std::string climb = fs::relative(outside, fs::current_path()).string();
    struct Case {
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"relative_climb", climb + "/a.ppm"},
        {"after_the_root", "/../" + outside.filename().string() + "/b.ppm"},
        {"from_the_folder", "/sim/../../" + outside.filename().string() + "/c.ppm"},
        {"through_a_link", "/sim/away/d.ppm"},
        {"the_root_itself", "/"},
        {"another_folder_of_the_root", "/tmp/e.ppm"},
    };
    for (const Case &c : cases) EXPECT_EQ(ctl_exec("venc snapshot " + c.path).rfind("error: ", 0), 0u) << c.name;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(root.exists("/tmp/e.ppm"));
    EXPECT_EQ(ctl_exec("venc snapshot /sim/inside.ppm"), root.path("/sim/inside.ppm") + "\nok\n");
    EXPECT_EQ(ctl_exec("venc snapshot inside2.ppm"), root.path("/sim/inside2.ppm") + "\nok\n");
    fs::remove(root.path("/sim/away"));
    fs::remove_all(outside);
}

TEST_F(Chain, WorkingSizeDivisor)
{
    LinearPicture seen;
    stage(kStageOptics, "look", [&seen](const FrameInfo &, LinearPicture &p) { seen = p; });
    struct Case {
        uint32_t divisor;
        uint32_t crop_w, crop_h;
        uint32_t w, h;
    } cases[] = {{2, 1920, 1080, 960, 540}, {1, 1920, 1080, 1920, 1080}, {4, 1920, 1080, 480, 270}, {2, 320, 180, 320, 180}};
    for (const Case &c : cases) {
        picture_divisor_set(c.divisor);
        PictureView v;
        v.w = c.crop_w;
        v.h = c.crop_h;
        render(v);
        EXPECT_EQ(seen.w, c.w) << c.divisor << " " << c.crop_w;
        EXPECT_EQ(seen.h, c.h) << c.divisor << " " << c.crop_w;
    }
    EXPECT_EQ(ctl_exec("picture divisor 3"), "ok\n");
    EXPECT_EQ(picture_divisor(), 3u);
    EXPECT_EQ(ctl_exec("picture divisor 0").rfind("error: ", 0), 0u);
    EXPECT_EQ(ctl_exec("picture divisor x").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace pictest
