// Day and night of the running camera, as a host and a viewer see them: the host's night command
// over UDP takes the IR-cut filter out and turns the decoded RTSP picture grey, day puts the
// filter back and brings the colour back; with infrared in the room the night picture takes it.
// The same with the QT17R filter changer a library chooses instead of the coil.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "decoded_stream.h"
#include "ctl_fields.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3001;

using qft::fields;


// The viewer of a camera whose clock is held from before it connects (a HeldClock made first):
// every picture it decodes is one of the frames stepped here, so the camera can be kept from
// running ahead of it.
class HeldViewer {
public:
    explicit HeldViewer(const qft::Root &root) : root_(root) {}
    // One frame period on; then, with the clock standing, what the viewer has goes to `take`.
    // Once its first picture has come (the frames before it went before the viewer was playing,
    // or to the decoder's look at the stream), the camera runs no more than two pictures' groups
    // ahead of the pictures the viewer has taken (its decoder holds a few back), so it never has
    // to drop pictures the viewer could not take yet.
    void step()
    {
        qft::sim_ctl(root_, "step 1");
        ++frame_;
        const auto one = [&](const qft::FrameLook &l) {
            if (first_ < 0) first_ = frame_;
            ++pictures_;
            if (take) take(l);
        };
        while (const auto l = stream_.next(0ms)) one(*l);
        while (first_ >= 0 && frame_ - first_ > pictures_ + 50 && !lost_)
            if (const auto l = stream_.next(qft::kLastResort))
                one(*l);
            else
                lost_ = true;
    }
    int frame() const { return frame_; }
    bool lost() const { return lost_; }  // no picture came while the camera waited for the viewer
    std::string said() { return stream_.said(); }

    std::function<void(const qft::FrameLook &)> take;

private:
    const qft::Root &root_;
    qft::DecodedStream stream_;
    int frame_ = 0, pictures_ = 0, first_ = -1;  // first: the frame stepped when the first picture came
    bool lost_ = false;
};

class DayNightE2E : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start(const std::map<std::string, std::string> &env = {})
    {
        cam = qft::start_camera(root, env);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(qft::frames_flowing(root)) << cam->output();
    }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output() << ctl("ircut") << ctl("ircut pulses");
    }
    std::string ctl(const std::string &line) { return qft::sim_ctl(root, line); }
    // The day picture's colour once start-up has settled: the first coloured frames still carry
    // the white balance's start, whose cast adds colour the settled picture does not have.
    double settled_chroma(qft::DecodedStream &stream, qft::FrameLook &f)
    {
        double last = -100;
        int steady = 0;
        EXPECT_TRUE(stream.until(
            [&](const qft::FrameLook &l) {
                steady = std::fabs(l.chroma - last) < 1.5 ? steady + 1 : 0;
                last = l.chroma;
                return steady >= 10;
            },
            f))
            << "the colour never settled: " << f.chroma;
        return f.chroma;
    }
    void command(const std::string &hex)
    {
        const auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
        ASSERT_EQ(r, (std::vector<std::string>{"90 41 FF", "90 51 FF"})) << hex;
    }
    // On the held clock: sends `hex` and runs frames with `step` (false: it cannot go on) until
    // its two answers have come (its handler may wait for frames), at most `budget` frames.
    template <typename Step>
    std::vector<std::string> held_command(const std::string &hex, Step step, int budget = 1000)
    {
        u.send(PORT, qft::hex_bytes(hex));
        std::vector<std::string> answers;
        for (int n = 0; answers.size() < 2 && n < budget;)
            if (const auto d = u.recv(1000ms))
                answers.push_back(qft::to_hex(*d));
            else if (++n, !step())
                break;
        return answers;
    }
    std::vector<std::string> held_command(HeldViewer &v, const std::string &hex)
    {
        return held_command(hex, [&] {
            v.step();
            return !v.lost();
        });
    }
    size_t pulses(const std::string &line)
    {
        std::istringstream in(ctl("ircut pulses"));
        std::string l;
        size_t n = 0;
        while (std::getline(in, l))
            if (l.find(" " + line + " ") != std::string::npos && l.find("moved") != std::string::npos) ++n;
        return n;
    }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
};

// The two mechanisms a library can choose: the bistable coil of the sample library, and the QT17R
// filter changer whose carrier homes at start-up. What each shows of a move: the coil's pulses that
// moved the filter, the carrier's position in steps.
struct Fit {
    const char *name;
    const char *library;  // fixture library's user; empty: the sample library
    const char *sim;      // the simulated module's mechanism (QF_SIM_IRCUT)
    size_t night_sub_pulses, day_add_pulses;
    long night_carrier, day_carrier;  // 0: no carrier
};
const Fit kFits[] = {
    {"Coil", "", "coil", 1, 1, 0, 0},
    {"Qt17r", "IcrQt17r", "qt17r", 0, 0, 180, 2900},
};

class FitDayNightE2E : public DayNightE2E, public ::testing::WithParamInterface<Fit> {
protected:
    void SetUp() override
    {
        if (*GetParam().library) qft::use_fixture_library(root, GetParam().library);
        start({{"QF_SIM_IRCUT", GetParam().sim}});
    }
    long carrier() { return std::stol(fields(ctl("ircut"))["qt17r"]); }
};

// The host's night takes the filter out and the colour away, day puts both back (one pulse each
// way after start-up's, or the carrier between its slots); night keeping colour takes the filter
// out and leaves the colour.
TEST_P(FitDayNightE2E, NightTurnsThePictureGreyAndDayBringsTheColourBack)
{
    const Fit &fit = GetParam();
    EXPECT_EQ(fields(ctl("ircut"))["fit"], fit.sim);
    // Start-up puts the filter in.
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["path"] == "ircut"; }));
    EXPECT_EQ(cam->output().find("QT17R"), std::string::npos) << "homed without a complaint: " << cam->output();
    qft::DecodedStream stream;
    qft::FrameLook f;
    ASSERT_TRUE(stream.until([](const qft::FrameLook &l) { return l.chroma > 12; }, f)) << "the chart's colours: " << f.chroma << ", " << stream.said();
    const double day_chroma = settled_chroma(stream, f);

    command("81 01 04 01 02 FF");
    EXPECT_TRUE(stream.until([](const qft::FrameLook &l) { return l.chroma < 3; }, f)) << "night still coloured: " << f.chroma;
    auto ir = fields(ctl("ircut"));
    EXPECT_EQ(ir["path"], "clear");
    EXPECT_EQ(ir["ir"], "1");
    EXPECT_EQ(pulses("ircut.sub"), fit.night_sub_pulses);
    if (fit.night_carrier) {
        EXPECT_NEAR(carrier(), fit.night_carrier, 4);
    }

    command("81 01 04 01 03 FF");
    EXPECT_TRUE(stream.until([&](const qft::FrameLook &l) { return l.chroma > day_chroma * 0.8; }, f)) << f.chroma << " vs " << day_chroma;
    ir = fields(ctl("ircut"));
    EXPECT_EQ(ir["path"], "ircut");
    EXPECT_EQ(ir["ir"], "0");
    EXPECT_EQ(pulses("ircut.add"), fit.day_add_pulses);
    if (fit.day_carrier) {
        EXPECT_NEAR(carrier(), fit.day_carrier, 4);
    }

    command("81 01 04 01 05 FF");
    EXPECT_EQ(fields(ctl("ircut"))["path"], "clear");
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(stream.until([](const qft::FrameLook &) { return true; }, f));
        EXPECT_GT(f.chroma, 6);
    }
    command("81 01 04 01 03 FF");
    EXPECT_EQ(fields(ctl("ircut"))["path"], "ircut");
}

INSTANTIATE_TEST_SUITE_P(Fits, FitDayNightE2E, ::testing::ValuesIn(kFits), [](const auto &i) { return std::string(i.param.name); });

// With the exposure held, the infrared in the room lifts the picture once the filter is out. On
// the held clock from the start: where the automatic exposure leaves the iris for the manual one
// does not depend on how fast the camera's threads run, and the viewer connects once the manual
// exposure is on the sensor, so every picture it decodes was taken with it.
TEST_F(DayNightE2E, InfraredLiftsTheNightPicture)
{
    qft::HeldClock held(root);
    const std::vector<std::string> done = {"90 41 FF", "90 51 FF"};
    const auto step = [&] { return ctl("step 1").rfind("1\n", 0) == 0; };  // one frame produced
    const auto exposure = [&] {
        auto e = fields(ctl("exposure"));
        return e["integration_ms"] + " ms, " + e["gain_db"] + " dB, iris " + e["iris"];
    };
    const auto iris_there = [&] {
        auto i = fields(ctl("iris"));
        return i["wanted"] == i["position"];
    };
    const auto wb = [&] { return fields(ctl("awb"))["gains"]; };
    // Runs frames until the exposure and the white balance hold over ten and the iris stands
    // where it was sent.
    std::string exposed;
    const auto settle = [&] {
        exposed = exposure();
        std::string balanced = wb();
        int holding = 0;
        for (int n = 0; n < 1000 && holding < 10 && step(); ++n) {
            const std::string e = exposure(), w = wb();
            holding = e == exposed && w == balanced && iris_there() ? holding + 1 : 0;
            exposed = e;
            balanced = w;
        }
        return holding >= 10;
    };
    // Dim enough that the manual exposure (the longest shutter, the iris where the automatic one
    // left it) leaves room above the day picture.
    ctl("scene lux 25");
    ctl("scene ir 0.5");
    ASSERT_TRUE(settle()) << "the automatic exposure never settled: " << exposed << "; " << ctl("iris");
    ASSERT_EQ(held_command("81 01 04 39 03 FF", step), done);           // manual exposure: what the light gives shows as it is
    ASSERT_EQ(held_command("81 01 04 4C 00 00 00 04 FF", step), done);  // a moderate gain
    ASSERT_TRUE(settle()) << "the manual exposure never held: " << exposed << "; " << ctl("iris");

    HeldViewer viewer(root);
    qft::FrameLook f;
    int pictures = 0;
    std::function<bool(const qft::FrameLook &)> until;
    bool seen = false;
    viewer.take = [&](const qft::FrameLook &l) {
        f = l;
        ++pictures;
        seen = seen || until(l);
    };
    // Steps until a decoded picture passes `pass`, at most `budget` frames.
    const auto picture = [&](std::function<bool(const qft::FrameLook &)> pass, int budget) {
        until = std::move(pass);
        seen = false;
        for (const int end = viewer.frame() + budget; !seen && viewer.frame() < end && !viewer.lost();) viewer.step();
        return seen;
    };
    // The day picture: the colour of the chart, the brightness holding over ten pictures.
    double day = -100;
    int steady = 0;
    ASSERT_TRUE(picture(
        [&](const qft::FrameLook &l) {
            steady = l.chroma > 6 && std::fabs(l.luma - day) < 1 ? steady + 1 : 0;
            day = l.luma;
            return steady >= 10;
        },
        600))
        << "the day picture: " << f.luma << " (chroma " << f.chroma << ") after " << pictures << " pictures, " << viewer.said();
    ASSERT_LT(day, 200) << "the day picture leaves room for the infrared";
    ASSERT_EQ(held_command(viewer, "81 01 04 01 02 FF"), done);  // night
    EXPECT_TRUE(picture([&](const qft::FrameLook &l) { return l.chroma < 3 && l.luma > day + 15; }, 300))
        << "day " << day << ", night " << f.luma << " (chroma " << f.chroma << ")";
    const double night = f.luma;
    ASSERT_EQ(held_command(viewer, "81 01 04 01 03 FF"), done);  // day
    EXPECT_TRUE(picture([&](const qft::FrameLook &l) { return l.chroma > 6 && std::fabs(l.luma - day) < 8; }, 300))
        << "day again " << f.luma << " vs " << day;
    EXPECT_EQ(exposure(), exposed) << "the manual exposure held throughout";
    std::printf("%s: day %.1f, night %.1f, day again %.1f (frame %d, picture %d)\n", exposed.c_str(), day, night, f.luma,
                viewer.frame(), pictures);
}

// The automatic switch as the blocks see it: when the gain passes the night threshold the filter
// comes out, the white balance goes over to black and white and the focus shifts for infrared,
// each once, and nothing repeats while it stays night; back in the light, once the other way.
TEST_F(DayNightE2E, AutomaticSwitchShiftsFocusAndWhiteBalanceOncePerChange)
{
    const auto focus = [&] { return std::stod(fields(ctl("lens"))["focus"]); };
    const auto lens_idle = [&] { return fields(ctl("lens"))["focus"].find("busy 0") != std::string::npos; };
    const auto wb_sets = [&] {
        std::istringstream in(ctl("journal HI_MPI_ISP_SetWBAttr"));
        std::string l;
        size_t n = 0;
        while (std::getline(in, l)) n += !l.empty();
        return n;
    };
    const auto frames = [&] { return std::stoull(fields(ctl("frames"))["frames"]); };
    // Lets the camera run on for `n` frames (its automatic tasks run every 10 ms meanwhile).
    const auto run_on = [&](uint64_t n) {
        const uint64_t until = frames() + n;
        return qft::wait_until([&] { return frames() >= until; }, 30000ms);
    };
    command("81 01 04 38 03 FF");  // manual focus: only the infrared shift moves the focus
    command("81 01 04 39 03 FF");  // manual exposure: the gain is what the host sets
    command("81 01 04 4C 00 00 00 00 FF");
    ASSERT_TRUE(qft::wait_until(lens_idle));
    ASSERT_TRUE(run_on(10));
    const double day_focus = focus();
    ctl("journal-clear");

    command("81 01 04 51 02 FF");           // automatic day and night
    command("81 01 04 4C 00 00 00 0F FF");  // the highest gain: past the night threshold
    ASSERT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["ircut"] == "out"; }, 30000ms)) << ctl("ircut");
    // The focus shift has been made, not only asked for: the lens stands still between the moves
    // that make it, so the shift is made once the focus holds over ten frames.
    double night_focus = day_focus;
    ASSERT_TRUE(qft::wait_until(
        [&] {
            const double before = focus();
            if (!lens_idle() || before == day_focus || !run_on(10)) return false;
            night_focus = focus();
            return lens_idle() && night_focus == before;
        },
        60000ms))
        << ctl("lens");
    EXPECT_GT(night_focus, day_focus) << "infrared comes to focus farther back";
    EXPECT_EQ(wb_sets(), 1u);
    ASSERT_TRUE(run_on(50));
    EXPECT_EQ(focus(), night_focus) << "staying at night shifts nothing more";
    EXPECT_EQ(wb_sets(), 1u);
    EXPECT_EQ(pulses("ircut.sub"), 1u);

    command("81 01 04 4C 00 00 00 00 FF");  // light again: day after the delay
    ASSERT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["ircut"] == "in"; }, 60000ms)) << ctl("ircut");
    // The filter goes in before the focus is told: wait for the shift back.
    ASSERT_TRUE(qft::wait_until([&] { return lens_idle() && focus() != night_focus; })) << ctl("lens");
    ASSERT_TRUE(run_on(50));
    EXPECT_EQ(focus(), day_focus);
    EXPECT_EQ(wb_sets(), 2u);
    EXPECT_EQ(pulses("ircut.add"), 1u) << "one move back (start-up's found the filter in)";
}

// The light flickering between bright and dark (a lamp, headlights): with the alarm notice on,
// no notice and no switch while no dark spell outlasts the delay; a lasting dark spell sends the
// notice once, and flickering on at night sends nothing more.
TEST_F(DayNightE2E, FlickeringLightSendsTheAlarmNoticeOncePerChange)
{
    const auto frames = [&] { return std::stoull(fields(ctl("frames"))["frames"]); };
    const auto run_on = [&](uint64_t n) {
        const uint64_t until = frames() + n;
        return qft::wait_until([&] { return frames() >= until; }, 30000ms);
    };
    // Light and dark for about a second each, `times` over.
    const auto flicker = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ctl("scene lux 0.01");
            if (!run_on(25)) return false;
            ctl("scene lux 400");
            if (!run_on(25)) return false;
        }
        return true;
    };
    command("81 01 04 31 02 FF");  // alarm notice on, on this socket
    command("81 01 04 51 02 FF");  // automatic day and night (the delay: the library's 6 s)
    u.drain();

    ASSERT_TRUE(flicker(8));
    EXPECT_TRUE(u.drain().empty()) << "no notice while no dark spell lasts";
    EXPECT_EQ(fields(ctl("ircut"))["ircut"], "in");

    ctl("scene lux 0.01");
    ASSERT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["ircut"] == "out"; }, 60000ms)) << ctl("exposure");
    const auto notice = u.recv(5000ms);
    ASSERT_TRUE(notice);
    EXPECT_EQ(qft::to_hex(*notice), "90 07 04 31 02 FF");

    // At night the flicker's bright spells are shorter than the delay: it stays night.
    ASSERT_TRUE(flicker(4));
    ctl("scene lux 0.01");
    ASSERT_TRUE(run_on(10));
    EXPECT_TRUE(u.drain().empty()) << "staying at night sends nothing more";
    EXPECT_EQ(fields(ctl("ircut"))["ircut"], "out");
    EXPECT_EQ(pulses("ircut.sub"), 1u);
}

// A board with the QT17R filter changer and a library that chooses its driver: the carrier homes at
// start-up and the host's night and day move it between the clear and the IR-cut slot.
class Qt17rDayNightE2E : public DayNightE2E {
protected:
    void SetUp() override
    {
        qft::use_fixture_library(root, "IcrQt17r");
        start({{"QF_SIM_IRCUT", "qt17r"}});
    }
    long carrier() { return std::stol(fields(ctl("ircut"))["qt17r"]); }
};

// A busy line that sticks while the carrier moves: the night command is refused after its ACK, the
// camera says the mechanism did not follow, and it stays in the day the filter still makes: the
// inquiry says so and the picture keeps its colour. Once the line has cleared, the next command
// homes the carrier again and moves it.
TEST_F(Qt17rDayNightE2E, StuckBusyLineKeepsTheDayTheFilterMakesAndTheNextChangeHomesAgain)
{
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["path"] == "ircut"; }));
    qft::DecodedStream stream;
    qft::FrameLook f;
    ASSERT_TRUE(stream.until([](const qft::FrameLook &l) { return l.chroma > 12; }, f)) << "the chart's colours: " << f.chroma << ", " << stream.said();
    const double day_chroma = settled_chroma(stream, f);

    ctl("ircut busy-stuck 1");
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 01 02 FF")), (std::vector<std::string>{"90 41 FF", "90 61 41 FF"}));
    EXPECT_TRUE(qft::wait_until([&] { return cam->output().find("busy line stuck") != std::string::npos; })) << cam->output();
    EXPECT_EQ(fields(ctl("ircut"))["path"], "ircut") << "one run taken, still within the day slot";
    // The day it still is, as the host asks it and as the viewer sees it.
    ASSERT_TRUE(qft::wait_until([&] { return qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 01 FF")) == std::vector<std::string>{"90 50 03 FF"}; }))
        << "inquiry: " << ::testing::PrintToString(qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 01 FF")));
    // The colour taken away while the carrier was tried comes back, and stays. The decoded stream
    // runs behind the camera: the grey of the attempt shows first, then the colour again.
    EXPECT_TRUE(stream.until([&](const qft::FrameLook &l) { return l.chroma < day_chroma * 0.5; }, f)) << f.chroma;
    EXPECT_TRUE(stream.until([&](const qft::FrameLook &l) { return l.chroma > day_chroma * 0.8; }, f)) << f.chroma;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(stream.until([](const qft::FrameLook &) { return true; }, f));
        EXPECT_GT(f.chroma, day_chroma * 0.8) << "frame " << i << ": the colour stays while the filter is in";
    }

    ctl("ircut busy-stuck 0");
    command("81 01 04 01 02 FF");
    EXPECT_EQ(fields(ctl("ircut"))["path"], "clear");
    EXPECT_NEAR(carrier(), 180, 4) << "homed again on the way";
    EXPECT_TRUE(qft::wait_until([&] { return qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 01 FF")) == std::vector<std::string>{"90 50 02 FF"}; }));
    EXPECT_TRUE(stream.until([](const qft::FrameLook &l) { return l.chroma < 3; }, f)) << "night still coloured: " << f.chroma;
    command("81 01 04 01 03 FF");
    EXPECT_NEAR(carrier(), 2900, 4);
}

// The automatic switch with a busy line that sticks, frame by frame on the held clock. The first
// night the switch decides on tries the carrier (nothing tells the camera before that the line is
// stuck): the colour goes for that try and comes back when the carrier does not follow. Through it
// and after it the camera is in the day its filter makes: the day/night inquiry, sent at every
// frame with the clock standing, is answered and says day; the later attempts, one a delay, find
// the carrier still lost before they touch the picture, which keeps its colour. Once the line has
// cleared, the next attempt homes the carrier and the night comes.
TEST_F(Qt17rDayNightE2E, AutomaticNightWithAStuckBusyLineKeepsTheDayTheFilterMakes)
{
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["path"] == "ircut"; }));
    command("81 01 04 39 03 FF");           // manual exposure: the gain is what the host sets
    command("81 01 04 4C 00 00 00 0F FF");  // the highest gain: past the night threshold
    ctl("scene lux 1.6");                   // and a dim room, so the picture is not blown out
    ASSERT_TRUE(qft::wait_until([&] { return std::stod(fields(ctl("exposure"))["gain_db"]) > 40; })) << ctl("exposure");
    // From here on the clock is held, from before the viewer connects: every picture it decodes
    // is one of the frames the test steps, so the camera can be kept from running ahead of it.
    qft::HeldClock held(root);
    HeldViewer viewer(root);
    // The day picture's colour once it has settled.
    qft::FrameLook f;
    bool coloured = false;
    double day_chroma = -100;
    int steady = 0;
    viewer.take = [&](const qft::FrameLook &l) {
        f = l;
        if (!coloured) {
            coloured = l.chroma > 12;
            return;
        }
        steady = std::fabs(l.chroma - day_chroma) < 1.5 ? steady + 1 : 0;
        day_chroma = l.chroma;
    };
    while (viewer.frame() < 1000 && steady < 10 && !viewer.lost()) viewer.step();
    ASSERT_GE(steady, 10) << "the chart's colours: " << f.chroma << ", " << viewer.said();
    const auto grey = [&](const qft::FrameLook &l) { return l.chroma < day_chroma * 0.5; };

    // The decoded pictures in their order: colour, the first attempt's grey, the 300 pictures
    // after it (two delays), and the later ones.
    constexpr int kAfter = 300;
    struct Pictures {
        int attempt = 0, after = 0, grey_after = 0, grey_later = 0;
    } pic;
    viewer.take = [&](const qft::FrameLook &l) {
        if (pic.after == 0 && grey(l))
            ++pic.attempt;
        else if (pic.attempt > 0)
            (++pic.after <= kAfter ? pic.grey_after : pic.grey_later) += grey(l);
    };
    // One datagram a frame: the channel rests a millisecond of the camera's clock after each.
    const auto inquiry = [&] {
        u.send(PORT, qft::hex_bytes("81 09 04 01 FF"));
        const auto d = u.recv(10000ms);
        return d ? qft::to_hex(*d) : std::string("none");
    };
    const std::string day = "90 50 03 FF", night = "90 50 02 FF";
    const auto count = [&](const std::string &what) {
        const std::string out = cam->output();
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
        return n;
    };

    ctl("ircut busy-stuck 1");
    // Automatic day and night: its answers come as the clock moves.
    ASSERT_EQ(held_command(viewer, "81 01 04 51 02 FF"), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    // The first attempt, then two delays (the library's 6 s) with a later one, as the viewer sees them.
    int failed = -1;
    while (viewer.frame() < 1500 && pic.after < kAfter) {
        viewer.step();
        ASSERT_FALSE(viewer.lost()) << "frame " << viewer.frame() << ": the viewer's stream: " << viewer.said();
        ASSERT_EQ(inquiry(), day) << "frame " << viewer.frame() << ": answered while the clock stands, and day while the filter is in";
        ASSERT_EQ(fields(ctl("ircut"))["path"], "ircut") << "frame " << viewer.frame();
        if (failed < 0 && cam->output().find("the filter did not move") != std::string::npos) failed = viewer.frame();
    }
    ASSERT_GE(failed, 0) << cam->output();
    EXPECT_GE(pic.after, kAfter) << "the viewer's stream: " << viewer.said();
    EXPECT_EQ(pic.grey_after, 0) << "of " << kAfter << " pictures after the first attempt";
    EXPECT_GT(pic.attempt, 0) << "the first attempt takes the colour away while it waits out the line";
    EXPECT_GE(count("QT17R not homed"), 1u) << "a later attempt tried the carrier: " << cam->output();
    EXPECT_EQ(count("the filter did not move"), 1u) << "and refused it before the picture changed";
    std::printf("first attempt at frame %d: %d pictures grey; %d grey of the %d after it\n", failed, pic.attempt,
                pic.grey_after, kAfter);

    // The line clears: the next attempt homes the carrier and takes it to night.
    ctl("ircut busy-stuck 0");
    std::string answer;
    for (const int until = viewer.frame() + 600; viewer.frame() < until && answer != night;) {
        viewer.step();
        ASSERT_FALSE(viewer.lost()) << "frame " << viewer.frame() << ": the viewer's stream: " << viewer.said();
        const std::string path = fields(ctl("ircut"))["path"];
        answer = inquiry();
        if (answer == night) {
            EXPECT_EQ(path, "clear") << "frame " << viewer.frame() << ": night only with the filter out";
        }
    }
    ASSERT_EQ(answer, night) << cam->output();
    EXPECT_NEAR(carrier(), 180, 4);
    const int grey_before = pic.grey_later;
    for (const int until = viewer.frame() + 100; viewer.frame() < until && pic.grey_later == grey_before;) viewer.step();
    EXPECT_GT(pic.grey_later, grey_before) << "the night picture is grey; the viewer's stream: " << viewer.said();
}

// A custom preset saved at night, recalled while the carrier cannot move: the filter stays in, so
// white balance and focus stay in the day too (no black-and-white picture through the IR-cut
// filter), and the stored setting follows the filter.
TEST_F(Qt17rDayNightE2E, RecallOfANightPresetTheCarrierCannotFollowStaysDay)
{
    EXPECT_TRUE(qft::wait_until([&] { return fields(ctl("ircut"))["path"] == "ircut"; }));
    command("81 01 04 01 02 FF");  // night
    ASSERT_EQ(fields(ctl("ircut"))["path"], "clear");
    command("81 01 04 3F 01 7F FF");  // saved at night
    command("81 01 04 01 03 FF");     // day again
    ASSERT_EQ(fields(ctl("ircut"))["path"], "ircut");
    qft::DecodedStream stream;
    qft::FrameLook f;
    ASSERT_TRUE(stream.until([](const qft::FrameLook &l) { return l.chroma > 12; }, f)) << "the chart's colours: " << f.chroma << ", " << stream.said();
    const double day_chroma = settled_chroma(stream, f);
    ASSERT_EQ(fields(ctl("awb"))["mode"], "auto");

    ctl("ircut busy-stuck 1");
    command("81 01 04 3F 02 7F FF");  // recall
    EXPECT_TRUE(qft::wait_until([&] { return cam->output().find("the filter did not move") != std::string::npos; }, 30000ms))
        << cam->output();
    EXPECT_EQ(fields(ctl("ircut"))["path"], "ircut");
    const auto inquiry = [&] { return qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 01 FF")); };
    EXPECT_TRUE(qft::wait_until([&] { return inquiry() == std::vector<std::string>{"90 50 03 FF"}; }))
        << "inquiry: " << ::testing::PrintToString(inquiry());
    EXPECT_EQ(fields(ctl("awb"))["mode"], "auto") << "white balance left in the day";
    // The decoded stream runs behind the camera: the grey of the attempt first, then the colour for good.
    EXPECT_TRUE(stream.until([&](const qft::FrameLook &l) { return l.chroma < day_chroma * 0.5; }, f)) << f.chroma;
    EXPECT_TRUE(stream.until([&](const qft::FrameLook &l) { return l.chroma > day_chroma * 0.8; }, f)) << f.chroma;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(stream.until([](const qft::FrameLook &) { return true; }, f));
        EXPECT_GT(f.chroma, day_chroma * 0.8) << "frame " << i << ": the colour stays while the filter is in";
    }
}

}  // namespace
