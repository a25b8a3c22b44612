// A Completion means the command's effect is in place, against the real qf_camera over UDP: an
// inquiry, the next command and the custom save that a host sends right behind a command (no
// wait, in one burst) read the new state, whichever block owns it and whatever its frame rhythm.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "app_attr.h"
#include "ctl_fields.h"
#include "isp_attr.h"
#include "qf_test.h"
#include "sample_library.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3001;
const std::vector<std::string> kDone = {"90 41 FF", "90 51 FF"};

std::string norm(const std::string &hex) { return qft::to_hex(qft::hex_bytes(hex)); }
std::vector<std::string> norm(std::vector<std::string> l)
{
    for (std::string &s : l) s = norm(s);
    return l;
}

// The packets back to back, then the ready poll: the datagrams they drew, in order.
std::vector<std::string> burst(qft::Udp &u, const std::vector<std::string> &packets)
{
    for (size_t i = 0; i + 1 < packets.size(); ++i) u.send(PORT, qft::hex_bytes(packets[i]));
    return qft::visca_exchange(u, PORT, qft::hex_bytes(packets.back()));
}

// The lines of a program's output that report a fault.
std::multiset<std::string> fault_lines(const std::string &out)
{
    std::multiset<std::string> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("****", 0) == 0 || line.rfind(">>>>", 0) == 0) r.insert(line);
    return r;
}

// A setting of one block, its inquiry, and two values that differ from each other, so one of
// them is always a change, whatever the camera held before.
struct Setting {
    const char *name;
    const char *inquiry;
    std::array<std::pair<const char *, const char *>, 2> values;  // command, the inquiry's answer
    bool saved;                                                   // the custom save keeps it
};

const Setting kSettings[] = {
    {"Hue (picture tuning)", "81 09 04 4F FF",
     {{{"81 01 04 4F 00 00 00 0A FF", "90 50 00 00 00 0A FF"}, {"81 01 04 4F 00 00 00 03 FF", "90 50 00 00 00 03 FF"}}}, true},
    {"Contrast (picture tuning)", "81 09 04 40 03 FF",
     {{{"81 01 04 40 03 0A FF", "90 50 0A FF"}, {"81 01 04 40 03 05 FF", "90 50 05 FF"}}}, true},
    {"Gamma (picture tuning)", "81 09 04 5B FF", {{{"81 01 04 5B 01 FF", "90 50 01 FF"}, {"81 01 04 5B 00 FF", "90 50 00 FF"}}}, true},
    {"Defog (picture tuning)", "81 09 04 37 FF",
     {{{"81 01 04 37 02 01 FF", "90 50 02 FF"}, {"81 01 04 37 03 00 FF", "90 50 03 FF"}}}, true},
    {"Mirror (image)", "81 09 04 61 FF", {{{"81 01 04 61 02 FF", "90 50 02 FF"}, {"81 01 04 61 03 FF", "90 50 03 FF"}}}, true},
    {"Flip (image)", "81 09 04 66 FF", {{{"81 01 04 66 02 FF", "90 50 02 FF"}, {"81 01 04 66 03 FF", "90 50 03 FF"}}}, true},
    {"Picture effect (image)", "81 09 04 63 FF", {{{"81 01 04 63 04 FF", "90 50 04 FF"}, {"81 01 04 63 00 FF", "90 50 00 FF"}}}, true},
    {"Stabiliser (image)", "81 09 04 34 FF", {{{"81 01 04 34 02 FF", "90 50 02 FF"}, {"81 01 04 34 03 FF", "90 50 03 FF"}}}, false},
    {"Noise reduction", "81 09 04 53 FF", {{{"81 01 04 53 03 FF", "90 50 03 FF"}, {"81 01 04 53 01 FF", "90 50 01 FF"}}}, true},
    {"Aperture (sharpening)", "81 09 04 42 FF",
     {{{"81 01 04 42 00 00 00 0C FF", "90 50 00 00 00 0C FF"}, {"81 01 04 42 00 00 00 05 FF", "90 50 00 00 00 05 FF"}}}, true},
    {"Day/night threshold", "81 09 04 21 FF",
     {{{"81 01 04 21 00 00 01 02 FF", "90 50 00 00 01 02 FF"}, {"81 01 04 21 00 00 00 04 FF", "90 50 00 00 00 04 FF"}}}, true},
    {"IR-cut gap", "81 09 04 40 25 FF", {{{"81 01 04 40 25 02 FF", "90 50 02 FF"}, {"81 01 04 40 25 03 FF", "90 50 03 FF"}}}, false},
    {"White balance mode", "81 09 04 35 FF", {{{"81 01 04 35 05 FF", "90 50 05 FF"}, {"81 01 04 35 00 FF", "90 50 00 FF"}}}, true},
    {"Colour gain (white balance)", "81 09 04 49 FF",
     {{{"81 01 04 49 00 00 00 0A FF", "90 50 00 00 00 0A FF"}, {"81 01 04 49 00 00 00 04 FF", "90 50 00 00 00 04 FF"}}}, true},
    {"Gain limit (exposure)", "81 09 04 2C FF", {{{"81 01 04 2C 0A FF", "90 50 0A FF"}, {"81 01 04 2C 0F FF", "90 50 0F FF"}}}, true},
    {"Focus mode (autofocus)", "81 09 04 38 FF", {{{"81 01 04 38 03 FF", "90 50 03 FF"}, {"81 01 04 38 02 FF", "90 50 02 FF"}}}, true},
    {"AF mode (autofocus)", "81 09 04 57 FF", {{{"81 01 04 57 02 FF", "90 50 02 FF"}, {"81 01 04 57 00 FF", "90 50 00 FF"}}}, true},
    {"AF speed (autofocus, beside a lens move)", "81 09 04 40 61 FF",
     {{{"81 01 04 40 61 05 FF", "90 50 05 FF"}, {"81 01 04 40 61 03 FF", "90 50 03 FF"}}}, false},
    {"Focus near limit (zoom tracking)", "81 09 04 28 FF",
     {{{"81 01 04 28 02 00 00 00 FF", "90 50 02 00 00 00 FF"}, {"81 01 04 28 01 00 00 00 FF", "90 50 01 00 00 00 FF"}}}, true},
    {"Zoom speed (zoom tracking)", "81 09 04 40 23 FF",
     {{{"81 01 04 40 23 05 FF", "90 50 05 FF"}, {"81 01 04 40 23 02 FF", "90 50 02 FF"}}}, true},
    {"Digital zoom mode (scaler)", "81 09 04 36 FF", {{{"81 01 04 36 01 FF", "90 50 01 FF"}, {"81 01 04 36 00 FF", "90 50 00 FF"}}}, true},
    {"Status display (title)", "81 09 04 15 FF", {{{"81 01 04 15 02 FF", "90 50 02 FF"}, {"81 01 04 15 03 FF", "90 50 03 FF"}}}, true},
    {"Privacy mask display", "81 09 04 77 FF",
     {{{"81 01 04 77 00 00 00 01 FF", "90 50 00 00 00 01 FF"}, {"81 01 04 77 00 00 00 00 FF", "90 50 00 00 00 00 FF"}}}, false},
};

class CompletionE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new qft::Root();
        start();
        fresh_faults_ = new std::multiset<std::string>(fault_lines(cam_->output()));
    }
    static void TearDownTestSuite()
    {
        delete cam_;
        delete root_;
        delete fresh_faults_;
    }
    static void start() { cam_ = qft::start_camera(*root_).release(); }
    static void restart()
    {
        delete cam_;
        start();
    }
    void TearDown() override
    {
        if (HasFailure() && cam_) std::cerr << cam_->output();
    }

    static inline qft::Root *root_ = nullptr;
    static inline qft::Process *cam_ = nullptr;
    static inline std::multiset<std::string> *fresh_faults_ = nullptr;
    qft::Udp u_;
};

// Every block's setting, asked right behind the command: the answer is the new value.
TEST_F(CompletionE2E, InquiryBehindTheCommandAnswersTheNewValue)
{
    for (const Setting &s : kSettings) {
        for (const auto &[cmd, answer] : s.values) {
            EXPECT_EQ(burst(u_, {cmd, s.inquiry}), norm({"90 41 FF", "90 51 FF", answer})) << s.name << ": " << cmd;
        }
    }
}

// A command whose guard reads the mode the one before it set is taken right behind it.
TEST_F(CompletionE2E, CommandBehindTheModeItNeedsIsTaken)
{
    const struct {
        const char *name;
        const char *mode, *command, *back;
    } pairs[] = {
        {"red gain in manual white balance", "81 01 04 35 05 FF", "81 01 04 43 00 00 01 00 FF", "81 01 04 35 00 FF"},
        {"one-push trigger in one-push white balance", "81 01 04 35 03 FF", "81 01 04 10 05 FF", "81 01 04 35 00 FF"},
        {"gain in manual exposure", "81 01 04 39 03 FF", "81 01 04 4C 00 00 00 05 FF", "81 01 04 39 00 FF"},
        {"shutter in shutter priority", "81 01 04 39 0A FF", "81 01 04 4A 00 00 00 08 FF", "81 01 04 39 00 FF"},
        {"bright in bright mode", "81 01 04 39 0D FF", "81 01 04 4D 00 00 01 00 FF", "81 01 04 39 00 FF"},
        {"focus position in manual focus", "81 01 04 38 03 FF", "81 01 04 48 02 00 00 00 FF", "81 01 04 38 02 FF"},
        {"one-push focus in manual focus", "81 01 04 38 03 FF", "81 01 04 18 01 FF", "81 01 04 38 02 FF"},
    };
    // The lens block inquiry's last data byte: a direct move still running.
    const auto moving = [&] {
        const auto r = burst(u_, {"81 09 7E 7E 00 FF"});
        const qft::Bytes b = r.size() == 1 ? qft::hex_bytes(r[0]) : qft::Bytes{};
        return b.size() != 16 || b[14] != 0;
    };
    for (const auto &p : pairs) {
        EXPECT_EQ(burst(u_, {p.mode, p.command}), norm({"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF"})) << p.name;
        // A focus direct refuses the focus mode until the lens has arrived.
        EXPECT_TRUE(qft::wait_until([&] { return !moving(); })) << p.name;
        EXPECT_EQ(burst(u_, {p.back}), norm(kDone)) << p.name;
    }
}

// Settings sent back to back and saved right behind the last: after a restart each reads back as
// set, and the start prints no fault the fresh root's start did not.
TEST_F(CompletionE2E, SaveBehindTheSettingsKeepsThemAcrossARestart)
{
    for (size_t pass = 0; pass < 2; ++pass) {
        std::vector<std::string> packets;
        std::vector<std::string> want;
        for (const Setting &s : kSettings) {
            if (!s.saved) continue;
            packets.push_back(s.values[pass].first);
            want.insert(want.end(), kDone.begin(), kDone.end());
        }
        packets.push_back("81 01 04 3F 01 7F FF");
        want.insert(want.end(), kDone.begin(), kDone.end());
        ASSERT_EQ(burst(u_, packets), norm(want)) << "pass " << pass;

        restart();
        for (const Setting &s : kSettings) {
            if (!s.saved) continue;
            EXPECT_EQ(burst(u_, {s.inquiry}), std::vector<std::string>{norm(s.values[pass].second)}) << s.name << ", pass " << pass;
        }
        EXPECT_EQ(fault_lines(cam_->output()), *fresh_faults_) << "pass " << pass;
    }
}

// One word of the saved-settings file, when the file holds a whole image.
std::optional<uint32_t> saved_word(const qft::Root &root, uint32_t visca_info_s::*field)
{
    const auto image = root.read("/qf/fac/visca.txt");
    if (!image || image->size() != sizeof(visca_info_s)) return std::nullopt;
    visca_info_s v;
    std::memcpy(&v, image->data(), sizeof v);
    return v.*field;
}

// A compensation level set while compensation is off: the camera keeps the neutral level (7) while
// off, and answers it from the Completion on, as it does frames later; the same for the level
// held when compensation goes off. Each level command a race with the frame loop: many of them.
TEST_F(CompletionE2E, CompensationLevelWhileOffAnswersOneValueFromTheCompletion)
{
    const char *kInquiry = "81 09 04 4E FF";
    const std::string kNeutral = norm("90 50 00 00 00 07 FF");
    ASSERT_EQ(burst(u_, {"81 01 04 3E 03 FF"}), norm(kDone));
    const char *levels[] = {"81 01 04 4E 00 00 00 0A FF", "81 01 04 4E 00 00 00 03 FF", "81 01 04 0E 02 FF",
                            "81 01 04 0E 03 FF", "81 01 04 4E 00 00 00 0E FF"};
    int wrong = 0;
    for (int i = 0; i < 40; ++i) {
        const char *cmd = levels[i % std::size(levels)];
        const auto r = burst(u_, {cmd, kInquiry});
        ASSERT_EQ(r.size(), 3u) << cmd;
        EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 2), norm(kDone)) << cmd;
        if (r[2] == kNeutral) continue;
        ++wrong;
        ADD_FAILURE() << cmd << " while off: " << r[2] << " on the Completion";
    }
    EXPECT_EQ(wrong, 0) << "of 40 levels set while off";
    ASSERT_TRUE(qft::frames_pass(*root_, 3));
    EXPECT_EQ(burst(u_, {kInquiry}), std::vector<std::string>{kNeutral}) << "frames later";

    // On, the level set is the level answered; switched off, the neutral one at once.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(burst(u_, {"81 01 04 3E 02 FF", "81 01 04 4E 00 00 00 0A FF", kInquiry}),
                  norm({"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF", "90 50 00 00 00 0A FF"}))
            << "on, pass " << i;
        EXPECT_EQ(burst(u_, {"81 01 04 3E 03 FF", kInquiry}), norm({"90 41 FF", "90 51 FF", "90 50 00 00 00 07 FF"}))
            << "switched off, pass " << i;
    }
}

// Saved right behind a level set while compensation is off: the file holds the level the camera
// answers (neutral), and a restart brings back what was answered before it.
TEST_F(CompletionE2E, SaveBehindACompensationLevelWhileOffStoresTheLevelInForce)
{
    // A hue of its own marks the image this save writes.
    const uint32_t hue = saved_word(*root_, &visca_info_s::u32Hue) == 0x0D ? 0x0C : 0x0D;
    char hue_cmd[64];
    std::snprintf(hue_cmd, sizeof hue_cmd, "81 01 04 4F 00 00 00 %02X FF", hue);
    const std::vector<std::string> packets = {"81 01 04 3E 03 FF", hue_cmd, "81 01 04 4E 00 00 00 0A FF", "81 01 04 3F 01 7F FF"};
    ASSERT_EQ(burst(u_, packets), norm({"90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF", "90 41 FF", "90 51 FF"}));
    const std::vector<std::string> answered = burst(u_, {"81 09 04 4E FF"});
    ASSERT_TRUE(qft::wait_until([&] { return saved_word(*root_, &visca_info_s::u32Hue) == hue; })) << "the save wrote no file";
    EXPECT_EQ(saved_word(*root_, &visca_info_s::u32ExpCompOnOff), 3u);
    EXPECT_EQ(saved_word(*root_, &visca_info_s::u32ExpCompLevel), 7u) << "answered " << answered.at(0);

    restart();
    EXPECT_EQ(burst(u_, {"81 09 04 3E FF", "81 09 04 4E FF"}), norm(std::vector<std::string>{"90 50 03 FF", "90 50 00 00 00 07 FF"}));
    EXPECT_EQ(burst(u_, {"81 09 04 4E FF"}), answered) << "before the restart";
}

// Masks shown, asked right behind the command that changes them: the masks the command put on
// screen, not the last tick's. Four non-interlocked masks across the picture, shown in turn.
TEST_F(CompletionE2E, MasksShownAnswerTheCommandOnItsCompletion)
{
    const char *define[] = {
        "81 01 04 6F 00 0D 08 00 00 00 02 00 02 FF",  // x -40
        "81 01 04 6F 01 0F 06 00 00 00 02 00 02 FF",  // x -10
        "81 01 04 6F 02 01 04 00 00 00 02 00 02 FF",  // x 20
        "81 01 04 6F 03 03 02 00 00 00 02 00 02 FF",  // x 50
    };
    for (const char *d : define) ASSERT_EQ(burst(u_, {d}), norm(kDone)) << d;
    const char *kShown = "81 09 04 6F FF";
    const uint8_t sets[] = {0x03, 0x0C, 0x0F, 0x00, 0x05, 0x0A};
    int wrong = 0;
    for (int i = 0; i < 36; ++i) {
        const uint8_t bits = sets[i % std::size(sets)];
        char show[64], want[64];
        std::snprintf(show, sizeof show, "81 01 04 77 00 00 00 %02X FF", bits);
        std::snprintf(want, sizeof want, "90 50 00 00 00 %02X FF", bits);
        const auto r = burst(u_, {show, kShown});
        ASSERT_EQ(r.size(), 3u) << show;
        if (r[2] == norm(want)) continue;
        ++wrong;
        ADD_FAILURE() << show << ": " << r[2] << " on the Completion";
    }
    EXPECT_EQ(wrong, 0) << "of 36 display commands";

    // The other commands that move masks on or off the screen, each answered by its own
    // Completion: a mask defined while its display bit is set; a PTZ mask (number 8) set at the
    // head's position, then left behind as the head turns away, and found again.
    const struct {
        const char *command, *shown;
    } others[] = {
        {"81 01 04 77 00 00 00 1F FF", "90 50 00 00 00 0F FF"},
        {"81 01 04 6F 04 00 00 01 00 00 02 00 02 FF", "90 50 00 00 00 1F FF"},
        {"81 01 04 77 00 00 04 00 FF", "90 50 00 00 00 00 FF"},
        {"81 01 04 79 00 00 00 00 00 00 FF", "90 50 00 00 00 00 FF"},
        {"81 01 04 76 08 00 00 01 00 01 FF", "90 50 00 00 04 00 FF"},
        {"81 01 04 79 08 00 00 00 00 00 FF", "90 50 00 00 00 00 FF"},
        {"81 01 04 79 00 00 00 00 00 00 FF", "90 50 00 00 04 00 FF"},
        {"81 01 04 77 00 00 00 00 FF", "90 50 00 00 00 00 FF"},
    };
    for (const auto &o : others) EXPECT_EQ(burst(u_, {o.command, kShown}), norm({"90 41 FF", "90 51 FF", o.shown})) << o.command;
}

// The answer to the gain-limit inquiry for the limits in force from the start, in the form the
// gain-limit command takes them (its maximum and minimum, a byte each, as nibbles). The sample
// library's exposure slice gives the sensor's whole gain range as its default maximum (word 27)
// and the gain floor (word 28); the boot restore's gain-limit level then caps the gain at its
// share of that range. On a sensor whose gains pass a byte, a gain is told in 255ths of the range.
std::string gain_limits_in_force()
{
    static auto isp = std::make_unique<isp_attr_s>();
    std::string why;
    if (!qft::sample_record("qf_isp_attr_libget", *isp, why)) {
        ADD_FAILURE() << why;
        return "";
    }
    const uint64_t range = isp->ae.au32Word[27], floor = isp->ae.au32Word[28];
    const uint64_t level = std::clamp<uint32_t>(qft::sample_visca_defaults().u32GainLimit, 4, 15);
    const uint64_t cap = range * level / 15;
    const auto form = [&](uint64_t g) { return range < 256 ? g : std::min<uint64_t>((g * 255 + range / 2) / range, 255); };
    const uint64_t a = form(cap), b = form(std::min(floor, cap));
    char hex[64];
    std::snprintf(hex, sizeof hex, "90 50 %02X %02X %02X %02X FF", unsigned(a >> 4), unsigned(a & 15), unsigned(b >> 4),
                  unsigned(b & 15));
    return norm(hex);
}

// Before any host gave gain limits, their inquiry answers the limits the exposure runs with, from
// the start and as the exposure climbs: a host that writes back what it read leaves a dim room's
// picture as bright as it was.
TEST(CompletionLimitsE2E, GainLimitsAnswerTheLimitsInForceFromTheStart)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const std::string in_force = gain_limits_in_force();
    ASSERT_FALSE(in_force.empty());
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 40 05 FF")), std::vector<std::string>{in_force}) << "at the start";
    qft::sim_ctl(root, "scene lux 5");
    // Before the first frame the module has no exposure to tell: -1.
    const auto gain_db = [&] {
        const std::string g = qft::fields(qft::sim_ctl(root, "exposure"))["gain_db"];
        return g.empty() ? -1.0 : std::stod(g);
    };
    // The exposure has climbed the gain and holds it.
    double before = 0;
    ASSERT_TRUE(qft::wait_until(
        [&] {
            const double g = gain_db();
            const bool still = g > 10 && std::fabs(g - before) < 0.1;
            before = g;
            return still;
        },
        60000ms, 200ms))
        << qft::sim_ctl(root, "exposure");

    const auto answer = qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 40 05 FF"));
    ASSERT_EQ(answer.size(), 1u);
    const qft::Bytes a = qft::hex_bytes(answer[0]);
    ASSERT_EQ(a.size(), 7u) << answer[0];
    EXPECT_EQ(answer[0], in_force) << "the gain runs up to " << before << " dB";

    char back[64];
    std::snprintf(back, sizeof back, "81 01 04 40 05 %02X %02X %02X %02X FF", a[2], a[3], a[4], a[5]);
    ASSERT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes(back)), norm(kDone));
    EXPECT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 09 04 40 05 FF")), answer) << "read back as written";
    // Long enough for the exposure to have pulled the gain down, had the limits dropped.
    double after = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(cam->running());
        ASSERT_TRUE(qft::frames_pass(root, 5));
        after = gain_db();
        EXPECT_GT(after, before - 1) << "written back, the limits took the gain from " << before << " dB";
    }
}

}  // namespace
