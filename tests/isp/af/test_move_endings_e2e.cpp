// How a lens move's end leaves the picture, in the running qf_camera driven over UDP: a
// continuous zoom left running into either end of its travel (the digital zoom separate, and the
// default combined mode), a zoom direct taking over a continuous zoom (in real time, the way a
// host does it), a preset recall with the lens in focus, and a stop sent right behind its move.
// Whether the picture is sharp is read from the simulated lens: the blur disc's radius in sensor
// pixels (within one pixel is within the depth of focus); at the ends of travel the encoder's
// picture shows it too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "camera_suite.h"
#include "ctl_fields.h"
#include "qf_test.h"
#include "venc_snapshot.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;
const std::vector<std::string> DONE = {"90 41 FF", "90 51 FF"};

double num(const std::string &s) { return s.empty() ? -1e9 : std::atof(s.c_str()); }

class MoveEndings : public qft::CameraSuite {
protected:
    void SetUp() override
    {
        ASSERT_NE(cam_, nullptr);
        ASSERT_TRUE(qft::camera_ready(*cam_)) << cam_->output();
        ctl("clock realtime");
        ctl("scene layout chart lux 400 distance 10 detail 1 motion 0");
    }
    void TearDown() override
    {
        ctl("clock realtime");
        qft::CameraSuite::TearDown();
    }

    static std::map<std::string, std::string> af() { return qft::fields(ctl("af")); }
    static double zoom() { return num(af()["zoom"]); }
    static double blur() { return num(af()["blur_px"]); }
    // Either motor still running a move ("zoom 812.0 busy 1 led 0 ...").
    static bool lens_busy()
    {
        const auto l = qft::fields(ctl("lens"));
        for (const char *axis : {"zoom", "focus"}) {
            const auto it = l.find(axis);
            if (it == l.end() || it->second.find("busy 0") == std::string::npos) return true;
        }
        return false;
    }

    // A command and its replies (the zoom direct's Completion comes once the lens stands at its
    // target), in real time.
    std::vector<std::string> command(const std::string &hex)
    {
        auto r = qft::visca_exchange(u_, PORT, qft::hex_bytes(hex));
        if (r.size() == 1)
            if (auto done = u_.recv(30000ms)) r.push_back(qft::to_hex(*done));
        return r;
    }

    // The focus motor has stood still for `ms` in real time: the autofocus has ended (monitoring
    // moves nothing).
    bool focus_rests(std::chrono::milliseconds ms = 1500ms, double *worst_blur = nullptr)
    {
        std::string last;
        auto since = std::chrono::steady_clock::now();
        return qft::wait_until(
            [&] {
                auto a = af();
                if (worst_blur) *worst_blur = std::max(*worst_blur, num(a["blur_px"]));
                if (a["focus"] != last) last = a["focus"], since = std::chrono::steady_clock::now();
                return std::chrono::steady_clock::now() - since >= ms;
            },
            60000ms, 5ms);
    }

    // On the held clock: frames one at a time until `pred` holds; the frames it took, or -1.
    template <typename Pred>
    int held_frames_until(Pred pred, int budget)
    {
        for (int n = 0; n <= budget; ++n) {
            if (pred()) return n;
            ctl("step 1");
        }
        return -1;
    }

    // On the held clock: a command whose handler may wait for the frame thread's lens lock, which
    // a step frees; its two replies.
    std::vector<std::string> held_command(const std::string &hex)
    {
        u_.send(PORT, qft::hex_bytes(hex));
        std::vector<std::string> r;
        held_frames_until(
            [&] {
                while (auto d = u_.recv(2ms)) r.push_back(qft::to_hex(*d));
                return r.size() >= 2;
            },
            100);
        return r;
    }

    // The detail of the picture the encoder takes now: the mean squared gradient of its grey over
    // the middle half, pixel by pixel, where a blur of a pixel or two already shows.
    static double picture_detail()
    {
        const qft::PpmImage p = qft::venc_snapshot(*root_, "/sim/move_endings.ppm");
        if (p.w < 16 || p.h < 16) {
            ADD_FAILURE() << "no snapshot";
            return 0;
        }
        const auto grey = [&](uint32_t x, uint32_t y) {
            const auto *px = reinterpret_cast<const uint8_t *>(&p.rgb[(size_t(y) * p.w + x) * 3]);
            return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
        };
        double s = 0;
        size_t n = 0;
        for (uint32_t y = p.h / 4; y < 3 * p.h / 4; ++y)
            for (uint32_t x = p.w / 4; x < 3 * p.w / 4; ++x) {
                const double dx = grey(x + 1, y) - grey(x, y), dy = grey(x, y + 1) - grey(x, y);
                s += dx * dx + dy * dy, ++n;
            }
        return s / double(n);
    }

    qft::Udp u_;
};

// Separate digital zoom, a tele from the wide end with no stop: the lens stands at the tele end,
// then the chart comes from 10 m to 5 m. Default mode, a wide from the middle with no stop and the
// chart at 1 m (the tracking follows the curve of 10 m it started on). Either way the lens standing
// at its end has stopped: the autofocus takes over and the picture comes sharp. Before, the move
// never ended and the autofocus stayed off: 49 px of blur at tele, a depth of focus twice over at
// wide, for good.
struct RunIn {
    const char *name;
    const char *mode;      // digital zoom mode
    const char *start;     // zoom direct to where the run starts
    const char *zoom;      // the continuous zoom, never stopped
    double before, after;  // metres: the chart while the lens zooms, and once it stands at its end
    double end;            // zoom motor steps at the end of travel
    double sharper;        // the picture's detail once sharp, at least this many times that at the end
};

class RunsIntoItsEnd : public MoveEndings, public testing::WithParamInterface<RunIn> {};

TEST_P(RunsIntoItsEnd, TheAutofocusTakesOver)
{
    const RunIn &c = GetParam();
    ASSERT_EQ(command(c.mode), DONE);
    ASSERT_EQ(command(c.start), DONE) << c.name;
    ASSERT_TRUE(focus_rests()) << c.name;
    ctl("scene distance " + std::to_string(c.before));
    ctl("clock step");
    ASSERT_EQ(held_command(c.zoom), DONE) << c.name;
    ASSERT_GE(held_frames_until([&] { return std::fabs(zoom() - c.end) < 5 && !lens_busy(); }, 600), 0)
        << c.name << ": the zoom reaches its end";
    // The picture at the end, with the chart where it now stands (a frame shows it).
    if (c.after != c.before) ctl("scene distance " + std::to_string(c.after)), ctl("step 1");
    const double at_end = picture_detail();
    int sharp = 0;
    const int frames = held_frames_until([&] { return (sharp = blur() <= 1 ? sharp + 1 : 0) >= 60; }, 900);
    EXPECT_GE(frames, 0) << c.name << ": blur " << blur() << " px";
    const double now = picture_detail();
    std::printf("%s: sharp for good %d frames after the end; picture detail %.1f at the end, %.1f now\n", c.name,
                frames - 60, at_end, now);
    EXPECT_GT(now, c.sharper * at_end) << c.name << ": the picture comes sharp";
    ctl("clock realtime");
    command("81 01 04 36 00 FF");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunsIntoItsEnd,
    testing::Values(RunIn{"SeparateTeleThenTheChartNearer", "81 01 04 36 01 FF", "81 01 04 47 00 00 00 00 FF",
                          "81 01 04 07 27 FF", 10, 5, 2500, 2},
                    RunIn{"CombinedWideWithTheChartNear", "81 01 04 36 00 FF", "81 01 04 47 02 00 00 00 FF",
                          "81 01 04 07 37 FF", 1, 1, 100, 2}),
    [](const testing::TestParamInfo<RunIn> &i) { return std::string(i.param.name); });

// In real time, as a host does it: from the wide end, a zoom tele at the top speed, and once it
// has gone a little way a zoom direct to 0x1000 or 0x2000. Where the direct leaves the lens in
// focus, the focus stays within twice the depth of focus (no full search); wherever it leaves
// it, the picture ends sharp. Conditions are waited for, never a time.
TEST_F(MoveEndings, ADirectTakingOverAZoomEndsInFocus)
{
    ASSERT_EQ(command("81 01 04 36 01 FF"), DONE);
    for (int run = 0; run < 6; ++run) {
        const bool middle = run % 2;
        ASSERT_EQ(command("81 01 04 47 00 00 00 00 FF"), DONE);
        ASSERT_TRUE(focus_rests());
        ASSERT_EQ(command("81 01 04 07 27 FF"), DONE);
        const double past = 500 + 150 * (run / 2);
        ASSERT_TRUE(qft::wait_until([&] { return zoom() >= past; }, 30000ms, 2ms));
        ASSERT_EQ(command(middle ? "81 01 04 47 02 00 00 00 FF" : "81 01 04 47 01 00 00 00 FF"), DONE) << run;
        const double at_end = blur();
        double worst = at_end;
        ASSERT_TRUE(focus_rests(1500ms, &worst)) << run;
        std::printf("run %d: %s, blur at the end %.2f px, largest after %.2f px, in the end %.2f px\n", run,
                    middle ? "0x2000" : "0x1000", at_end, worst, blur());
        if (at_end <= 1) {
            EXPECT_LE(worst, 2) << "run " << run << ": the lens stood in focus";
        }
        EXPECT_LE(blur(), 1) << "run " << run;
    }
    command("81 01 04 36 00 FF");
}

// A preset recall sends the focus mode and AF mode in force again: with the lens standing in
// focus at tele the autofocus stays. Before, the full search ran from the sharp picture: 11 px of
// blur on the way.
TEST_F(MoveEndings, APresetRecallKeepsTheFocus)
{
    ASSERT_EQ(command("81 01 04 47 04 00 00 00 FF"), DONE);
    ASSERT_TRUE(focus_rests());
    ASSERT_LE(blur(), 1);
    ASSERT_EQ(command("81 01 04 3F 01 7F FF"), DONE) << "the save";
    ctl("clock step");
    ASSERT_EQ(held_command("81 01 04 3F 02 7F FF"), DONE) << "the recall";
    double worst = blur();
    for (int i = 0; i < 200; ++i) {
        ctl("step 1");
        worst = std::max(worst, blur());
    }
    std::printf("recall at tele: largest blur %.2f px, in the end %.2f px\n", worst, blur());
    EXPECT_LE(worst, 2);
    EXPECT_LE(blur(), 1);
}

// A zoom tele and its stop sent back to back while a search runs, the frames held back: both are
// answered before the lens has moved, and the late frames find the stop. The lens takes its
// commands in the order they came: the move never runs on after the stop's Completion.
TEST_F(MoveEndings, AStopHeldBehindALateFrameEndsItsMove)
{
    ASSERT_EQ(command("81 01 04 47 00 08 00 00 FF"), DONE);
    ASSERT_TRUE(focus_rests());
    ctl("clock step");
    ASSERT_EQ(held_command("81 01 04 38 03 FF"), DONE);
    ASSERT_EQ(held_command("81 01 04 38 02 FF"), DONE) << "auto focus searches";
    for (int i = 0; i < 6; ++i) ctl("step 1");
    const double before = zoom();
    u_.send(PORT, qft::hex_bytes("81 01 04 07 27 FF"));
    u_.send(PORT, qft::hex_bytes("81 01 04 07 00 FF"));
    std::vector<std::string> r;
    ASSERT_GE(held_frames_until(
                  [&] {
                      while (auto d = u_.recv(20ms)) r.push_back(qft::to_hex(*d));
                      return r.size() >= 4;
                  },
                  20),
              0)
        << r.size() << " replies";
    EXPECT_EQ(r, (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF"}));
    const double at_stop = zoom();
    for (int i = 0; i < 60; ++i) ctl("step 1");
    std::printf("held stop: zoom %.0f before, %.0f at the stop's Completion, %.0f 60 frames on\n", before, at_stop, zoom());
    EXPECT_LE(zoom(), at_stop + 200) << "the move ran on after its stop";
    EXPECT_LT(zoom(), 1500);
    ctl("clock realtime");
}

// The same in real time, as a host sends them: ten times a tele and its stop back to back while
// the search after a change to auto focus runs. However late the frame that would start the move,
// the lens stops within a frame's step of where it stood at the stop's Completion.
TEST_F(MoveEndings, AStopRightBehindItsMoveEndsIt)
{
    for (int run = 0; run < 10; ++run) {
        ASSERT_EQ(command("81 01 04 47 00 08 00 00 FF"), DONE);
        ASSERT_TRUE(focus_rests());
        ASSERT_EQ(command("81 01 04 38 03 FF"), DONE);
        const std::string f = af()["focus"];
        ASSERT_EQ(command("81 01 04 38 02 FF"), DONE);
        ASSERT_TRUE(qft::wait_until([&] { return af()["focus"] != f; }, 30000ms, 1ms)) << "the search moves the focus";
        u_.send(PORT, qft::hex_bytes("81 01 04 07 2" + std::to_string(run % 8) + " FF"));
        u_.send(PORT, qft::hex_bytes("81 01 04 07 00 FF"));
        std::vector<std::string> r;
        while (r.size() < 4)
            if (auto d = u_.recv(30000ms)) r.push_back(qft::to_hex(*d));
            else break;
        const double at_stop = zoom();
        ASSERT_EQ(r, (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF"})) << run;
        ASSERT_TRUE(qft::wait_until([&] { return !lens_busy(); }, 30000ms, 5ms));
        ASSERT_TRUE(focus_rests(1000ms));
        std::printf("run %d: zoom %.0f at the stop's Completion, %.0f in the end\n", run, at_stop, zoom());
        EXPECT_LE(zoom(), at_stop + 200) << "run " << run << ": the move ran on after its stop";
        EXPECT_LT(zoom(), 1500) << "run " << run;
    }
}

// Default combined mode, the lens at the optical tele end: a tele goes to the lens, and the tick
// after it hands the move over to the digital zoom, whose first step comes with the scaler's next
// run (every 30 ms). A stop taken in between, with the published position still at the optical
// end, ends the digital move all the same. Before, it went to the lens alone: answered before the
// digital zoom began, which then ran on to its end (0x4000 -> 0x7AC0). Tried at several phases of
// the scaler's run, on the held clock; at least one lands before its first step.
TEST_F(MoveEndings, AStopBeforeTheHandedOverMovesFirstStepEndsIt)
{
    // Module milliseconds one at a time until `n` replies came (the channel rests 1 ms between
    // datagrams on the module's clock).
    const auto exchange = [&](const std::string &hex, size_t n) {
        std::vector<std::string> r;
        u_.send(PORT, qft::hex_bytes(hex));
        for (int ms = 0; ms < 200 && r.size() < n; ++ms) {
            while (auto d = u_.recv(20ms)) r.push_back(qft::to_hex(*d));
            if (r.size() < n) ctl("advance 1");
        }
        return r;
    };
    const std::vector<std::string> optical_end = {"90 50 04 00 00 00 FF"};
    int before_first_step = 0;
    for (int phase : {0, 8, 16, 24}) {
        ctl("clock realtime");
        ASSERT_EQ(command("81 01 04 47 04 00 00 00 FF"), DONE);
        ASSERT_TRUE(focus_rests(500ms));
        ctl("clock step");
        if (phase) ctl("advance " + std::to_string(phase));
        ASSERT_EQ(exchange("81 01 04 07 27 FF", 2), DONE) << phase;
        ctl("advance 11");  // a tick: the hand-over
        ASSERT_EQ(exchange("81 01 04 07 00 FF", 2), DONE) << phase;
        const auto at_stop = exchange("81 09 04 47 FF", 1);
        ctl("step 100");
        const auto later = exchange("81 09 04 47 FF", 1);
        std::printf("phase %d ms: zoom %s at the stop's Completion, %s 100 frames on\n", phase,
                    at_stop.empty() ? "-" : at_stop[0].c_str(), later.empty() ? "-" : later[0].c_str());
        ASSERT_EQ(at_stop.size(), 1u) << phase;
        EXPECT_EQ(later, at_stop) << "phase " << phase << " ms: the zoom ran on after its stop";
        before_first_step += at_stop == optical_end;
    }
    EXPECT_GE(before_first_step, 1) << "no stop came before the digital zoom's first step";
    ctl("clock realtime");
}

// A camera of its own, fresh from power-up: its first zoom, from wide to the tele end at the top
// speed in real time, ends in focus, and the autofocus the end starts keeps it there (no full
// search swinging out, no settling off the top).
class FreshCamera : public MoveEndings {};

TEST_F(FreshCamera, FirstZoomWideToTeleEndsAndStaysSharp)
{
    ASSERT_TRUE(focus_rests()) << "the start-up search ends";
    ASSERT_LE(zoom(), 110);
    ASSERT_EQ(command("81 01 04 07 27 FF"), DONE);
    ASSERT_TRUE(qft::wait_until([&] { return zoom() >= 2495 && !lens_busy(); }, 60000ms, 2ms));
    const double at_end = blur();
    double worst = at_end;
    ASSERT_TRUE(focus_rests(3000ms, &worst));
    std::printf("first zoom: blur at the end %.2f px, largest after %.2f px, in the end %.2f px\n", at_end, worst, blur());
    EXPECT_LE(at_end, 1);
    EXPECT_LE(worst, 2);
    EXPECT_LE(blur(), 1);
    ASSERT_EQ(command("81 01 04 07 00 FF"), DONE);
}

}  // namespace
