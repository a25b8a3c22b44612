// The exposure of the running qf_camera, driven as a host does over UDP and watched through the
// simulated module's control socket: the exposure commands reach the sensor's registers; the
// picture follows a change of the room's light and comes back, each actuator (gain, iris,
// shutter) taking the change in the light where full auto puts the work on it; in every exposure
// mode the noise reduction and the colour follow the gain the sensor applies; a light step settles
// in a few frames without swinging past; back from manual, full auto gives the manual gain back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "camera_suite.h"
#include "ctl_fields.h"
#include "decoded_stream.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3000;

using qft::fields;

// The camera's RTSP stream decoded by ffmpeg, frame by frame, as small grey pictures.
class DecodedStream {
public:
    static constexpr int kW = 96, kH = 54;
    DecodedStream() : frames_("scale=96:54", "gray", static_cast<size_t>(kW) * kH) {}

    // The mean luma of the next decoded frame; nothing when none came within the limit.
    std::optional<double> next_mean(std::chrono::milliseconds limit = qft::kLastResort)
    {
        const auto got = frames_.next(limit);
        if (!got) return std::nullopt;
        const std::string &frame = *got;
        double sum = 0;
        for (unsigned char c : frame) sum += c;
        return sum / frame.size();
    }

private:
    qft::FfmpegFrames frames_;
};

class ExposureE2E : public qft::CameraSuite {
protected:
    void SetUp() override
    {
        ASSERT_NE(cam_, nullptr) << "camera did not come up";
        ctl("scene lux 100");
        command("81 01 04 39 00 FF");  // full auto
    }

    static std::map<std::string, std::string> exposure() { return fields(ctl("exposure")); }

    // A little-endian register pair of the sensor as last written.
    static uint32_t reg16(unsigned addr)
    {
        std::istringstream in(ctl("sensor-reg " + std::to_string(addr) + " 2"));
        std::string a, v;
        uint32_t lo = 0, hi = 0;
        in >> a >> v;
        lo = static_cast<uint32_t>(std::stoul(v, nullptr, 16));
        in >> a >> v;
        hi = static_cast<uint32_t>(std::stoul(v, nullptr, 16));
        return lo | hi << 8;
    }

    static void command(const std::string &hex)
    {
        qft::Udp u;
        auto r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
        ASSERT_EQ(r.size(), 2u) << hex;
        EXPECT_EQ(r[0], qft::to_hex(qft::hex_bytes("90 41 FF"))) << hex;
        EXPECT_EQ(r[1], qft::to_hex(qft::hex_bytes("90 51 FF"))) << hex;
    }

    // Commands are answered on the running clock; the exposure then runs on the held one.
    static void run(const std::vector<std::string> &commands)
    {
        ctl("clock realtime");
        for (const std::string &c : commands) command(c);
        ctl("clock step");
    }

    // Readings on the held clock, `frames` apart, until two in a row are `still`; the last one.
    template <class Read, class Still>
    static auto held_still(Read read, Still still, int frames, int limit = 1500)
    {
        auto last = read();
        for (int n = 0; n < limit; n += frames) {
            ctl("step " + std::to_string(frames));
            const auto now = read();
            if (still(last, now)) return now;
            last = now;
        }
        ADD_FAILURE() << "the exposure did not hold still: " << ctl("exposure");
        return last;
    }

    // Puts the room's light and full auto back for the next test.
    struct Restored {
        ~Restored()
        {
            ctl("clock realtime");
            ctl("scene lux 100");
            command("81 01 04 39 00 FF");
        }
    };

    // The picture's mean once it has held still for a while.
    static double settled_mean()
    {
        double last = -100;
        double m = 0;
        EXPECT_TRUE(qft::wait_until(
            [&] {
                m = std::stod(exposure()["mean"]);
                const bool still = std::fabs(m - last) < 2;
                last = m;
                return still;
            },
            20000ms, 300ms));
        return m;
    }
};

TEST_F(ExposureE2E, RegisteredAsTheIspsExposureLibrary)
{
    auto e = exposure();
    EXPECT_EQ(e["ae_lib"], "hisi_ae_lib");
    EXPECT_TRUE(qft::wait_until([] { return std::stoull(exposure()["runs"]) > 10; }, 20000ms));
}

TEST_F(ExposureE2E, ManualCommandsReachTheSensorRegisters)
{
    command("81 01 04 39 03 FF");                 // manual
    command("81 01 04 4C 00 00 00 0A FF");        // gain level 10: 320 x 0.1 dB
    command("81 01 04 4A 00 00 00 0A FF");        // shutter level 10 at 25 fps: 1/150 s
    EXPECT_TRUE(qft::wait_until([] { return reg16(0x0214) == 320; }, 20000ms)) << reg16(0x0214);
    EXPECT_TRUE(qft::wait_until([] { return reg16(0x0220) == 938; }, 20000ms)) << reg16(0x0220);
    // Level 15 crosses the conversion-gain step: 480 is written as 396 with the select bit.
    command("81 01 04 4C 00 00 00 0F FF");
    EXPECT_TRUE(qft::wait_until([] { return reg16(0x0214) == 396 && (reg16(0x0209) & 0x10); }, 20000ms));
    EXPECT_TRUE(qft::wait_until([] { return fields(ctl("sensor"))["hcg"] == "1"; }, 20000ms));
    // A slow shutter level lengthens the frame: the stream slows down.
    command("81 01 04 4A 00 00 00 04 FF");
    EXPECT_TRUE(qft::wait_until([] { return reg16(0x0218) == 2250; }, 20000ms)) << reg16(0x0218);
    EXPECT_TRUE(qft::wait_until([] { return fields(ctl("frames"))["fps"] == "12.500"; }, 20000ms)) << ctl("frames");
    command("81 01 04 4A 00 00 00 0A FF");
    EXPECT_TRUE(qft::wait_until([] { return fields(ctl("frames"))["fps"] == "25.000"; }, 20000ms)) << ctl("frames");
    command("81 01 04 39 00 FF");
}

// What a frame was exposed with, as the module saw it: each actuator as the factor by which it
// lets light through to the picture.
struct Exposed {
    double shutter = 0;  // integration, ms
    double gain = 0;     // linear
    double iris = 0;     // transmission
    double closing = 0;  // the iris's, as its drive stands (transmission shows too few digits near its end)
    double mean = 0;     // the picture's statistics mean
    double factor(int actuator) const { return actuator == 0 ? shutter : actuator == 1 ? iris : gain; }
};
const char *const kActuators[] = {"shutter", "iris", "gain"};

// One change of the room's light and the actuator full auto moves for it: the gain in a dim
// room (the iris stands open, the exposure at the whole frame), the iris in an ordinary one
// (the gain at its least), the shutter in glaring light (the iris at its last closing).
struct LightChange {
    const char *name;
    double lux_from, lux_to;
    int actuator;  // index into kActuators
};

const LightChange kLightChanges[] = {
    {"DimRoomDarkerOnTheGain", 25, 6, 2},
    {"RoomDarkerOnTheIris", 400, 100, 1},
    {"GlareBrighterOnTheShutter", 50000, 200000, 0},
};

class ExposureActuators : public ExposureE2E, public ::testing::WithParamInterface<LightChange> {
protected:
    static Exposed exposed()
    {
        auto e = exposure();
        auto iris = fields(ctl("iris"));
        return {std::stod(e["integration_ms"]), std::pow(10.0, std::stod(e["gain_db"]) / 20), std::stod(iris["transmission"]),
                std::stod(iris["position"]), std::stod(e["mean"])};
    }
    // Frames on the held clock until the picture's mean has held within 1 over 20 frames.
    static Exposed settled()
    {
        return held_still(exposed, [](const Exposed &a, const Exposed &b) { return std::fabs(b.mean - a.mean) < 1; }, 20, 1000);
    }
};

// Measured: the moving actuator takes 0.98 to 1.04 of the light's change (in its logarithm), the
// others stay as they are, the mean comes back within 2.
TEST_P(ExposureActuators, OneActuatorTakesTheChangeAndThePictureComesBack)
{
    const LightChange &c = GetParam();
    struct Held {
        Held() { ctl("clock step"); }
        ~Held() { ctl("clock realtime"); }
    } held;
    const auto lux = [](double l) { return "scene lux " + (std::ostringstream() << l).str(); };
    ctl(lux(c.lux_from));
    const Exposed before = settled();
    ctl(lux(c.lux_to));
    // The picture first shows the change ...
    ctl("step 2");
    const double first = exposed().mean;
    EXPECT_GT(std::fabs(first - before.mean), 20) << "the mean " << before.mean << " -> " << first;
    EXPECT_EQ(first > before.mean, c.lux_to > c.lux_from);
    // ... then the camera brings it back, and the one actuator made up for the light.
    const Exposed after = settled();
    EXPECT_NEAR(after.mean, before.mean, 16);
    std::printf("mean %.1f, %.1f two frames after the change, back at %.1f\n", before.mean, first, after.mean);
    const double light = std::log(c.lux_from / c.lux_to);
    for (int a = 0; a < 3; ++a) {
        const double moved = std::log(after.factor(a) / before.factor(a));
        std::printf("%s %.4g -> %.4g: %.2f of the light's change\n", kActuators[a], before.factor(a), after.factor(a), moved / light);
        if (a == c.actuator)
            EXPECT_GT(moved / light, 0.8) << kActuators[a] << " " << before.factor(a) << " -> " << after.factor(a);
        else if (a == 1)
            EXPECT_NEAR(after.closing, before.closing, 2) << "the iris's closing";
        else
            EXPECT_LT(std::fabs(moved), 0.03) << kActuators[a] << " " << before.factor(a) << " -> " << after.factor(a);
    }
}

INSTANTIATE_TEST_SUITE_P(FullAuto, ExposureActuators, ::testing::ValuesIn(kLightChanges),
                         [](const auto &info) { return std::string(info.param.name); });

// A step of the room's light x4 or /4 where the gain does the work and where the iris does: the
// picture shows the step, comes back to where the exposure held it before, and is within 5 % of
// where it settles in a few frames, without swinging past.
struct QuickStep {
    const char *name;
    double lux_from, lux_to;
};

const QuickStep kQuickSteps[] = {
    {"GainRangeBrighter", 2, 8},
    {"GainRangeDarker", 8, 2},
    {"IrisRangeBrighter", 400, 1600},
    {"IrisRangeDarker", 1600, 400},
};

class ExposureSpeed : public ExposureE2E, public ::testing::WithParamInterface<QuickStep> {};

// Measured with the sample tuning on the held clock: 6 to 12 frames from the change, under 1 %
// past. Without the iris's Kd the iris range takes 19 to 20 frames and swings 6 to 10 % past.
// The exposure holds the picture anywhere in its dead band, a few percent either side of its
// target, so where it held before and where it settles after may differ by that much.
TEST_P(ExposureSpeed, LightStepSettlesQuicklyWithoutSwingingPast)
{
    const QuickStep &c = GetParam();
    struct Held {
        Held() { ctl("clock step"); }
        ~Held()
        {
            ctl("scene lux 100");
            ctl("clock realtime");
        }
    } held;
    const auto lux = [](double l) { return "scene lux " + (std::ostringstream() << l).str(); };
    ctl(lux(c.lux_from));
    ctl("step 250");
    const double before = std::stod(exposure()["mean"]);
    ASSERT_GT(before, 50) << "the exposure holds no picture: " << ctl("exposure");
    ctl(lux(c.lux_to));
    std::vector<double> mean;
    for (int i = 0; i < 150; ++i) {
        ctl("step 1");
        mean.push_back(std::stod(exposure()["mean"]));
    }
    std::string trace;
    for (size_t i = 0; i < 30; ++i) trace += " " + std::to_string(std::lround(mean[i]));
    // The light alone moves the picture by more than a third; the exposure brings it back.
    const bool brighter = c.lux_to > c.lux_from;
    EXPECT_GT(brighter ? mean[1] - before : before - mean[1], before / 3) << "held at " << before << ":" << trace;
    const double settled = mean.back();
    EXPECT_NEAR(settled, before, 0.1 * before) << "held at " << before << ", now at " << settled << ":" << trace;
    size_t inside = mean.size();
    while (inside > 0 && std::fabs(mean[inside - 1] - settled) <= 0.05 * settled) --inside;
    double past = 0;
    for (double m : mean) past = std::max(past, brighter ? settled - m : m - settled);
    std::printf("%s: held at %.1f, settles at %.1f, within 5 %% from frame %zu, %.1f %% past\n", c.name, before, settled,
                inside + 1, 100 * past / settled);
    EXPECT_LE(inside + 1, 15u) << "frames until the picture stays within 5 %:" << trace;
    EXPECT_LE(100 * past / settled, 3) << "swung past where it settles (%):" << trace;
}

INSTANTIATE_TEST_SUITE_P(FullAuto, ExposureSpeed, ::testing::ValuesIn(kQuickSteps),
                         [](const auto &info) { return std::string(info.param.name); });

// An exposure mode brought to a high gain: the noise reduction and the colour, which read the
// ISO, treat the picture by the gain the sensor really applies, whatever the exposure time.
struct GainedUp {
    const char *name;
    std::vector<std::string> commands;  // after the mode's own
    double lux;
};

const GainedUp kGainedUp[] = {
    {"FullAutoInADimRoom", {"81 01 04 39 00 FF"}, 1},
    {"ManualAt25dBWithAShortShutter", {"81 01 04 39 03 FF", "81 01 04 4C 00 00 00 08 FF", "81 01 04 4A 00 00 01 01 FF"}, 100},
    {"ShutterPriorityInADimRoom", {"81 01 04 39 0A FF", "81 01 04 4A 00 00 01 01 FF"}, 40},
    {"IrisPriorityInADimRoom", {"81 01 04 39 0B FF", "81 01 04 4B 00 00 00 08 FF"}, 20},
    {"BrightModeHighLevel", {"81 01 04 39 0D FF", "81 01 04 4D 00 00 01 0A FF"}, 100},
};

class ExposureIso : public ExposureE2E, public ::testing::WithParamInterface<GainedUp> {
protected:
    struct Seen {
        double gain_db = 0, iso = 0, nr = 0, saturation = 0;
    };
    static Seen seen()
    {
        auto e = exposure();
        std::istringstream vpss(ctl("vpss"));
        std::string line, word;
        double nr = -1;
        while (std::getline(vpss, line))
            if (line.rfind("nr ", 0) == 0) nr = std::stod(line.substr(line.find("strength ") + 9));
        std::istringstream awb(fields(ctl("awb"))["saturation"]);
        double sat = -1;
        awb >> word >> sat;
        return {std::stod(e["gain_db"]), std::stod(e["iso"]), nr, sat};
    }
    // Frames on the held clock until the gain and the tuning that follows it hold still.
    static Seen tuning_still()
    {
        return held_still(
            seen,
            [](const Seen &a, const Seen &b) {
                return std::fabs(b.gain_db - a.gain_db) < 0.05 && b.nr == a.nr && b.saturation == a.saturation;
            },
            25);
    }
};

TEST_P(ExposureIso, NoiseReductionAndColourFollowTheRealGain)
{
    const GainedUp &row = GetParam();
    const Restored restored;
    // The clean picture to compare with: no gain at all.
    run({"81 01 04 39 03 FF", "81 01 04 4C 00 00 00 00 FF"});
    const Seen bright = tuning_still();
    ASSERT_LT(bright.gain_db, 0.1);
    ASSERT_GE(bright.nr, 0) << ctl("vpss");
    ASSERT_GE(bright.saturation, 0) << ctl("awb");

    ctl("scene lux " + std::to_string(row.lux));
    run(row.commands);
    const Seen s = tuning_still();
    std::printf("%s: gain %.1f dB, ISO %.0f, noise reduction %.0f (bright %.0f), saturation %.0f (bright %.0f)\n", row.name,
                s.gain_db, s.iso, s.nr, bright.nr, s.saturation, bright.saturation);
    ASSERT_GT(s.gain_db, 15) << "the row gains the picture up";
    EXPECT_NEAR(s.iso, 100 * std::pow(10.0, s.gain_db / 20), 0.03 * s.iso) << "the ISO is the sensor's gain";
    EXPECT_GT(s.nr, bright.nr + 20) << "the noise reduction works as on a noisy picture";
    EXPECT_LT(s.saturation, bright.saturation) << "the colour is cut as on a noisy picture";
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ExposureIso, ::testing::ValuesIn(kGainedUp),
                         [](const auto &info) { return std::string(info.param.name); });

// Back in full auto after a manual session at a high gain and a short exposure: full auto starts
// from its own positions, not from the manual trade of gain for exposure time (on target, the
// loop would never give that back). The mode commands come between two frames, as a host that
// repeats itself or a preset replay sends them; within a bounded number of frames the sensor's
// gain is what full auto alone reaches in that light and the picture is as bright.
struct BackToAuto {
    const char *name;
    std::vector<std::string> modes;  // the mode commands sent between two frames
};

const BackToAuto kBackToAuto[] = {
    {"Once", {"81 01 04 39 00 FF"}},
    {"Twice", {"81 01 04 39 00 FF", "81 01 04 39 00 FF"}},
    {"ThroughManualAgain", {"81 01 04 39 00 FF", "81 01 04 39 03 FF", "81 01 04 39 00 FF"}},
};

class ExposureBackToAuto : public ExposureE2E, public ::testing::WithParamInterface<BackToAuto> {
protected:
    struct Shot {
        double gain_db, integration_ms, mean;
    };
    static Shot shot()
    {
        auto e = exposure();
        return Shot{std::stod(e["gain_db"]), std::stod(e["integration_ms"]), std::stod(e["mean"])};
    }
    // Frames on the held clock until the gain and the picture hold still.
    static Shot shot_still()
    {
        return held_still(
            shot, [](const Shot &a, const Shot &b) { return std::fabs(b.gain_db - a.gain_db) < 0.05 && std::fabs(b.mean - a.mean) < 1; },
            20, 1000);
    }
};

// Measured (full auto alone at 400 lux: 0.0 dB, 40 ms): once, 0.0 dB again within 20 frames;
// twice or through manual again, 0.0 dB within 10 frames. An exposure that kept the gain it came
// with would sit on target at 23 to 24 dB and 2.5 to 3 ms for good, which the picture's mean alone
// would not show: hence the gain is compared as well as the mean.
TEST_P(ExposureBackToAuto, GainReturnsToWhatFullAutoReaches)
{
    const BackToAuto &row = GetParam();
    const Restored restored;
    ctl("scene lux 400");
    run({});
    const Shot automatic = shot_still();

    // Manual: 25.6 dB and 1/3500 s (the shortest but two at 25 frames a second).
    run({"81 01 04 39 03 FF", "81 01 04 4C 00 00 00 08 FF", "81 01 04 4A 00 00 01 03 FF"});
    ctl("step 10");
    const Shot manual = shot();
    ASSERT_NEAR(manual.gain_db, 25.6, 0.2) << ctl("exposure");
    ASSERT_LT(manual.integration_ms, 0.35) << ctl("exposure");

    // Just past a frame the next is a whole period away: the commands are handled before it.
    ctl("step 1");
    qft::Udp u;
    for (const std::string &c : row.modes) u.send(PORT, qft::hex_bytes(c));
    std::vector<std::string> replies;
    uint64_t frames_between = 0;
    for (int ms = 0; replies.size() < 2 * row.modes.size() && ms < 30; ++ms) {
        frames_between += std::stoull(ctl("advance 1"));
        for (const auto &d : u.drain(100ms)) replies.push_back(qft::to_hex(d));
    }
    ASSERT_EQ(replies.size(), 2 * row.modes.size()) << "each command acknowledged and completed";
    ASSERT_EQ(frames_between, 0u) << "the commands handled before the next frame";

    Shot back_in_auto = shot();
    int frames = 0;
    for (; frames < 300; frames += 10) {
        back_in_auto = shot();
        if (std::fabs(back_in_auto.gain_db - automatic.gain_db) < 0.5 && std::fabs(back_in_auto.mean - automatic.mean) < 8) break;
        ctl("step 10");
    }
    std::printf("%s: full auto %.1f dB %.2f ms mean %.1f; manual %.1f dB %.3f ms; back in auto after %d frames: %.1f dB %.2f ms "
                "mean %.1f\n",
                row.name, automatic.gain_db, automatic.integration_ms, automatic.mean, manual.gain_db, manual.integration_ms,
                frames, back_in_auto.gain_db, back_in_auto.integration_ms, back_in_auto.mean);
    EXPECT_NEAR(back_in_auto.gain_db, automatic.gain_db, 0.5) << "the gain full auto reaches in this light";
    EXPECT_NEAR(back_in_auto.mean, automatic.mean, 8) << "the picture on target";
    // And there it stays.
    const Shot later = shot_still();
    EXPECT_NEAR(later.gain_db, automatic.gain_db, 0.5);
    EXPECT_NEAR(later.mean, automatic.mean, 8);
}

INSTANTIATE_TEST_SUITE_P(FromManual, ExposureBackToAuto, ::testing::ValuesIn(kBackToAuto),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExposureE2E, DecodedStreamDarkensWithTheRoomAndRecovers)
{
    settled_mean();
    DecodedStream stream;
    // The picture as it stands: the mean of a few decoded frames.
    double m0 = 0;
    for (int i = 0; i < 10; ++i) {
        auto m = stream.next_mean();
        ASSERT_TRUE(m) << "no decoded frame";
        m0 += *m / 10;
    }
    EXPECT_GT(m0, 60);
    EXPECT_LT(m0, 190);
    ctl("scene lux 25");
    // Darker first, then back: ten frames in a row near where it was.
    double darkest = 255;
    int near = 0, frames = 0;
    while (near < 10 && frames < 1500) {
        auto m = stream.next_mean();
        ASSERT_TRUE(m) << "the stream stopped after " << frames << " frames";
        ++frames;
        darkest = std::min(darkest, *m);
        near = darkest < m0 - 20 && std::fabs(*m - m0) < 12 ? near + 1 : 0;
    }
    EXPECT_LT(darkest, m0 - 20) << "the darker room darkened the picture";
    EXPECT_EQ(near, 10) << "the picture came back near " << m0 << " within " << frames << " frames";
    ctl("scene lux 100");
}

}  // namespace
