// The custom preset against the real qf_camera: settings saved, changed and recalled come back in
// the inquiries (snapshot and mirror) and in the blocks as the simulated module shows them; a
// restart restores them; the preset reset brings the defaults at the next start; a kill while
// saving leaves one whole file, and one as the Completion of a command that writes the file goes
// out leaves what the command said it did; the reset and the recall bring back the exposure
// limits in effect, as the sensor's exposure shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "app_attr.h"
#include "ctl_fields.h"
#include "killed_writer.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

constexpr uint16_t PORT = 3001;
const char FILE_PATH[] = "/qf/fac/visca.txt";

std::string norm(const std::string &hex) { return qft::to_hex(qft::hex_bytes(hex)); }

std::vector<std::string> exchange(qft::Udp &u, const std::string &hex)
{
    return qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
}

void command(qft::Udp &u, const std::string &hex)
{
    ASSERT_EQ(exchange(u, hex), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")})) << hex;
}

std::string inquire(qft::Udp &u, const std::string &hex)
{
    auto r = exchange(u, hex);
    return r.size() == 1 ? r[0] : "(" + std::to_string(r.size()) + " answers)";
}

// The settings the test moves, each with its inquiry and the answer of the saved state.
struct Setting {
    const char *saved_cmd;
    const char *other_cmd;
    const char *inquiry;
    const char *saved_answer;
};

const Setting kSettings[] = {
    {"81 01 04 61 02 FF", "81 01 04 61 03 FF", "81 09 04 61 FF", "90 50 02 FF"},                      // mirror image
    {"81 01 04 35 05 FF", "81 01 04 35 00 FF", "81 09 04 35 FF", "90 50 05 FF"},                      // white balance manual
    {"81 01 04 43 00 00 0C 08 FF", nullptr, "81 09 04 43 FF", "90 50 00 00 0C 08 FF"},                // its red gain
    {"81 01 04 44 00 00 07 0D FF", nullptr, "81 09 04 44 FF", "90 50 00 00 07 0D FF"},                // and blue gain
    {"81 01 04 4F 00 00 00 0B FF", "81 01 04 4F 00 00 00 03 FF", "81 09 04 4F FF", "90 50 00 00 00 0B FF"},  // hue
    {"81 01 04 53 04 FF", "81 01 04 53 01 FF", "81 09 04 53 FF", "90 50 04 FF"},                      // noise reduction
    {"81 01 04 33 02 FF", "81 01 04 33 03 FF", "81 09 04 33 FF", "90 50 02 FF"},                      // backlight (mirror word)
    {"81 01 04 42 00 00 00 0C FF", "81 01 04 42 00 00 00 05 FF", "81 09 04 42 FF", "90 50 00 00 00 0C FF"},  // aperture
};

// What the blocks applied, as the module shows it: the channel's mirror, the white balance's
// mode and gains, the colour-space attribute the hue lands in.
struct BlockState {
    std::string mirror, awb, csc;
    bool operator==(const BlockState &) const = default;
};

std::string line_with(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    std::string l, r;
    while (std::getline(in, l))
        if (l.rfind(start, 0) == 0) r += l + "\n";
    return r;
}

BlockState blocks(const qft::Root &root)
{
    const std::string awb = qft::sim_ctl(root, "awb");
    return {line_with(qft::sim_ctl(root, "vpss"), "chn 0"), line_with(awb, "mode") + line_with(awb, "manual"),
            line_with(qft::sim_ctl(root, "attr vi.csc"), "words")};
}

void PrintTo(const BlockState &b, std::ostream *os) { *os << b.mirror << b.awb << b.csc; }

// Waits until every inquiry answers its saved state (the blocks publish on their own ticks).
::testing::AssertionResult answers_saved(qft::Udp &u)
{
    std::string last;
    bool ok = qft::wait_until([&] {
        last.clear();
        for (const Setting &s : kSettings) {
            const std::string got = inquire(u, s.inquiry);
            if (got != norm(s.saved_answer)) last += std::string(s.inquiry) + " -> " + got + "; ";
        }
        return last.empty();
    }, 20000ms, 50ms);
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << last;
}

ino_t inode(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ViscaPresetE2E, SavedSettingsReturnOnRecallAndAfterARestart)
{
    qft::Root root;
    BlockState saved_blocks;
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        // One at a time: the red gain needs the manual white balance in effect first.
        for (const Setting &s : kSettings) {
            command(u, s.saved_cmd);
            ASSERT_TRUE(qft::wait_until([&] { return inquire(u, s.inquiry) == norm(s.saved_answer); })) << s.inquiry;
        }
        // The inquiries answer on the Completion; the devices take the settings at their blocks'
        // next frames: what they hold once it stays the same over a few frames.
        ASSERT_TRUE(qft::wait_until([&] {
            saved_blocks = blocks(root);
            return qft::frames_pass(root, 5) && blocks(root) == saved_blocks;
        }));
        ASSERT_NE(saved_blocks.mirror.find("mirror 1"), std::string::npos) << saved_blocks.mirror;
        ASSERT_NE(saved_blocks.awb.find("mode manual"), std::string::npos) << saved_blocks.awb;

        command(u, "81 01 04 3F 01 7F FF");  // save
        for (const Setting &s : kSettings)
            if (s.other_cmd) command(u, s.other_cmd);
        ASSERT_TRUE(qft::wait_until([&] { return inquire(u, "81 09 04 35 FF") == norm("90 50 00 FF"); }));
        EXPECT_NE(blocks(root), saved_blocks);
        EXPECT_EQ(inquire(u, "81 09 04 33 FF"), norm("90 50 03 FF"));

        command(u, "81 01 04 3F 02 7F FF");  // recall
        EXPECT_TRUE(answers_saved(u));
        EXPECT_TRUE(qft::wait_until([&] { return blocks(root) == saved_blocks; })) << ::testing::PrintToString(blocks(root)) << "\nsaved:\n" << ::testing::PrintToString(saved_blocks);
        cam->kill();
    }
    // A restart recalls the file and leaves it as it is.
    const auto file = root.read(FILE_PATH);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), sizeof(visca_info_s));
    const ino_t before = inode(root.path(FILE_PATH));
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        EXPECT_TRUE(answers_saved(u)) << cam->output();
        EXPECT_TRUE(qft::wait_until([&] { return blocks(root) == saved_blocks; })) << ::testing::PrintToString(blocks(root)) << "\nsaved:\n" << ::testing::PrintToString(saved_blocks);
        EXPECT_EQ(*root.read(FILE_PATH), *file) << "a file that is taken is not rewritten";
        EXPECT_EQ(inode(root.path(FILE_PATH)), before);

        // The preset reset puts the defaults in the file; the running blocks keep their state.
        command(u, "81 01 04 3F 00 7F FF");
        EXPECT_EQ(inquire(u, "81 09 04 61 FF"), norm("90 50 02 FF"));
        cam->kill();
    }
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        EXPECT_TRUE(qft::wait_until([&] {
            return inquire(u, "81 09 04 61 FF") == norm("90 50 03 FF") && inquire(u, "81 09 04 35 FF") == norm("90 50 00 FF") &&
                   inquire(u, "81 09 04 33 FF") == norm("90 50 03 FF");
        })) << cam->output();
        EXPECT_NE(blocks(root).mirror.find("mirror 0"), std::string::npos);
    }
}

// The program killed inside a save: it runs saves while the aperture changes between 3 and 9,
// and is killed as it enters the write of the first, second or third of them. The file is then,
// byte for byte, the one the last whole save wrote or the one being written, and the next start
// takes it.
TEST(ViscaPresetE2E, AKillWhileSavingLeavesTheOldOrTheNewFileWhole)
{
    qft::Root root;
    const char *aperture[2] = {"81 01 04 42 00 00 00 03 FF", "81 01 04 42 00 00 00 09 FF"};
    const char *save = "81 01 04 3F 01 7F FF";
    for (int whole = 0; whole < 3; ++whole) {
        SCOPED_TRACE(testing::Message() << whole << " whole saves before the kill");
        auto cam = qft::start_camera(root);
        qft::Udp u;
        command(u, save);
        const auto before = root.read(FILE_PATH);
        ASSERT_TRUE(before && before->size() == sizeof(visca_info_s));
        std::vector<std::string> written;  // what each save writes, the last one too
        const int passed = qft::kill_inside_write(
            cam->pid(), "visca.txt", whole,
            [&] {
                for (int n = 0; n < 3; ++n) {
                    u.send(PORT, qft::hex_bytes(aperture[n % 2]));
                    u.send(PORT, qft::hex_bytes(save));
                }
            },
            &written);
        ASSERT_EQ(passed, whole) << "not killed inside save " << whole + 1;
        ASSERT_TRUE(cam->wait_exit());
        ASSERT_EQ(written.size(), static_cast<size_t>(whole + 1));
        for (const std::string &w : written) ASSERT_EQ(w.size(), sizeof(visca_info_s)) << "a save writes its image at once";
        const std::string &old_file = whole ? written[whole - 1] : *before, &new_file = written[whole];
        const auto file = root.read(FILE_PATH);
        ASSERT_TRUE(file);
        EXPECT_TRUE(*file == old_file || *file == new_file) << file->size() << " bytes, neither whole file";
    }
    // And it is taken at the next start.
    auto cam = qft::start_camera(root);
    qft::Udp u;
    EXPECT_EQ(cam->output().find("visca.txt"), std::string::npos) << cam->output();
}

// Each command whose effect is the saved-settings file, with the module switched off as its
// Completion leaves (killed as it sends it): the next start runs on what the command said it
// saved. Each row: the commands before it, the command, the inquiry and its answer after the
// start.
struct DoneRow {
    const char *name;
    std::vector<const char *> before;
    const char *command;
    const char *inquiry;
    const char *answer;
};

const DoneRow kDoneRows[] = {
    {"CustomSave", {"81 01 04 4F 00 00 00 0B FF"}, "81 01 04 3F 01 7F FF", "81 09 04 4F FF", "90 50 00 00 00 0B FF"},
    {"PresetReset", {"81 01 04 4F 00 00 00 0B FF", "81 01 04 3F 01 7F FF"}, "81 01 04 3F 00 7F FF", "81 09 04 4F FF",
     "90 50 00 00 00 07 FF"},
    {"CameraReset", {"81 01 04 4F 00 00 00 0B FF", "81 01 04 3F 01 7F FF"}, "81 01 04 19 03 FF", "81 09 04 4F FF",
     "90 50 00 00 00 07 FF"},
    {"DigitalZoomMaximumRegister", {}, "81 01 04 24 52 0A 0B FF", "81 09 04 24 52 FF", "90 50 0A 0B FF"},
    {"Register56", {}, "81 01 04 24 56 01 02 FF", "81 09 04 24 56 FF", "90 50 01 02 FF"},
    {"ThresholdScaleRegister", {}, "81 01 04 24 5F 00 08 FF", "81 09 04 24 5F FF", "90 50 00 08 FF"},
};

class ViscaDoneE2E : public ::testing::TestWithParam<DoneRow> {};

TEST_P(ViscaDoneE2E, ARestartOnTheCompletionKeepsWhatWasDone)
{
    const DoneRow &row = GetParam();
    qft::Root root;
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        for (const char *c : row.before) command(u, c);
        const Bytes completion = qft::hex_bytes("90 51 FF");
        ASSERT_EQ(qft::kill_as_it_sends(cam->pid(), std::string(completion.begin(), completion.end()),
                                        [&] { u.send(PORT, qft::hex_bytes(row.command)); }),
                  0)
            << "no Completion\n" << cam->output();
        ASSERT_TRUE(cam->wait_exit());
    }
    auto cam = qft::start_camera(root);
    qft::Udp u;
    EXPECT_TRUE(qft::wait_until([&] { return inquire(u, row.inquiry) == norm(row.answer); }, 10000ms))
        << row.inquiry << " answers " << inquire(u, row.inquiry) << ", not " << row.answer << "\n" << cam->output();
}

INSTANTIATE_TEST_SUITE_P(FileCommands, ViscaDoneE2E, ::testing::ValuesIn(kDoneRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Values the restore's command carries in fewer bits than the host's: a gamma byte above 15
// (the tone curve takes every level from 4 up alike) comes back as 15, the same curve, never as
// its low nibble (0x80 would be level 0, another curve); a defog level comes back with its switch.
TEST(ViscaPresetE2E, SettingsComeBackAsTheBlocksTookThem)
{
    qft::Root root;
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        command(u, "81 01 04 5B 80 FF");
        command(u, "81 01 04 37 02 01 FF");
        command(u, "81 01 04 3F 01 7F FF");
    }
    auto cam = qft::start_camera(root);
    qft::Udp u;
    EXPECT_TRUE(qft::wait_until([&] { return inquire(u, "81 09 04 5B FF") == norm("90 50 0F FF"); }, 10000ms))
        << inquire(u, "81 09 04 5B FF");
    EXPECT_TRUE(qft::wait_until([&] { return inquire(u, "81 09 04 37 FF") == norm("90 50 02 FF"); }, 10000ms));
    command(u, "81 01 04 3F 01 7F FF");
    const auto file = root.read(FILE_PATH);
    ASSERT_TRUE(file && file->size() == sizeof(visca_info_s));
    visca_info_s img;
    std::memcpy(&img, file->data(), sizeof img);
    EXPECT_EQ(img.u32Defog, 0x21u) << "the defog level as saved";
}

// The camera reset from a host: ACK, the reset notice, then Completion once the defaults are
// back in the blocks and the file.
TEST(ViscaPresetE2E, CameraResetReturnsTheDefaults)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    for (const Setting &s : kSettings) {
        command(u, s.saved_cmd);
        ASSERT_TRUE(qft::wait_until([&] { return inquire(u, s.inquiry) == norm(s.saved_answer); })) << s.inquiry;
    }
    EXPECT_EQ(exchange(u, "81 01 04 19 03 FF"),
              (std::vector<std::string>{norm("90 41 FF"), norm("90 38 EE 00"), norm("90 51 FF")}));
    EXPECT_TRUE(qft::wait_until([&] {
        return inquire(u, "81 09 04 61 FF") == norm("90 50 03 FF") && inquire(u, "81 09 04 35 FF") == norm("90 50 00 FF") &&
               inquire(u, "81 09 04 33 FF") == norm("90 50 03 FF") && inquire(u, "81 09 04 53 FF") == norm("90 50 02 FF") &&
               inquire(u, "81 09 04 42 FF") == norm("90 50 00 00 00 0A FF");
    })) << cam->output();
    EXPECT_NE(blocks(root).mirror.find("mirror 0"), std::string::npos);
    EXPECT_NE(blocks(root).awb.find("mode auto"), std::string::npos);
    const auto file = root.read(FILE_PATH);
    ASSERT_TRUE(file && file->size() == sizeof(visca_info_s));
    visca_info_s img;
    std::memcpy(&img, file->data(), sizeof img);
    EXPECT_EQ(img.u32LrReverse, 3u);
    EXPECT_EQ(img.u32WbMode, 0u);
}

// ---- What the reset and the recall leave in effect ----------------------------------------------

// The exposure once the loop has settled on the held clock: `field` of the sensor's exposure,
// read every 10 frames until three readings in a row (and the picture's mean) agree.
double settled(const qft::Root &root, const std::string &field)
{
    struct Held {
        const qft::Root &root;
        explicit Held(const qft::Root &r) : root(r) { qft::sim_ctl(root, "clock step"); }
        ~Held() { qft::sim_ctl(root, "clock realtime"); }
    } held(root);
    double last = -1e9, last_mean = -1e9, now = 0;
    int still = 0;
    for (int n = 0; n < 2000 && still < 3; n += 10) {
        qft::sim_ctl(root, "step 10");
        auto e = qft::fields(qft::sim_ctl(root, "exposure"));
        now = std::stod(e[field]);
        const double mean = std::stod(e["mean"]);
        still = std::fabs(now - last) <= 0.02 * std::fabs(now) + 0.05 && std::fabs(mean - last_mean) < 1 ? still + 1 : 0;
        last = now, last_mean = mean;
    }
    EXPECT_GE(still, 3) << "the exposure did not settle: " << qft::sim_ctl(root, "exposure");
    return now;
}

// Host limits that hold the exposure back, in a light where that shows.
struct LimitsRow {
    const char *name;
    const char *limits;   // the host's command
    const char *inquiry;  // its inquiry
    const char *after;    // its answer after the reset or recall; nullptr: the start's
    const char *lux;
    const char *field;    // what the sensor runs, from the module's "exposure"
};

const LimitsRow kLimitsRows[] = {
    // Shutter limits at the whole frame: in bright light the exposure cannot shorten.
    {"ShutterLimits", "81 01 04 40 06 00 00 00 00 00 00 FF", "81 09 04 40 06 FF", nullptr, "100000", "integration_ms"},
    // Gain limits near none: in a dim room the gain cannot rise. The defaults' limits, given
    // again, read as the whole range.
    {"GainLimits", "81 01 04 40 05 00 04 00 00 FF", "81 09 04 40 05 FF", "90 50 0F 0F 00 00 FF", "5", "gain_db"},
};

class ViscaPresetLimitsE2E : public ::testing::TestWithParam<LimitsRow> {};

// Saved at a fresh start, then held back by the host's limits: the recall of that save and the
// camera reset each bring back the fresh start's limits, in the inquiry and in the exposure.
TEST_P(ViscaPresetLimitsE2E, ResetAndRecallBringBackTheStartLimits)
{
    const LimitsRow &row = GetParam();
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    qft::sim_ctl(root, std::string("scene lux ") + row.lux);
    const std::string start_answer = inquire(u, row.inquiry);
    const double start = settled(root, row.field);
    command(u, "81 01 04 3F 01 7F FF");  // save

    struct Path {
        const char *cmd;
        std::vector<std::string> replies;
    };
    const Path paths[] = {{"81 01 04 3F 02 7F FF", {norm("90 41 FF"), norm("90 51 FF")}},
                          {"81 01 04 19 03 FF", {norm("90 41 FF"), norm("90 38 EE 00"), norm("90 51 FF")}}};
    for (const Path &p : paths) {
        SCOPED_TRACE(p.cmd);
        command(u, row.limits);
        const std::string held_answer = norm(row.limits).replace(0, 14, "90 50");
        ASSERT_TRUE(qft::wait_until([&] { return inquire(u, row.inquiry) == held_answer; })) << inquire(u, row.inquiry);
        const double held = settled(root, row.field);
        ASSERT_GT(std::fabs(held - start), 0.5 * std::fabs(start) + 1) << row.field << " at the start " << start << ", held " << held;

        ASSERT_EQ(exchange(u, p.cmd), p.replies);
        const std::string after = row.after ? norm(row.after) : start_answer;
        EXPECT_TRUE(qft::wait_until([&] { return inquire(u, row.inquiry) == after; }, 5000ms))
            << "answers " << inquire(u, row.inquiry) << ", not " << after;
        const double back = settled(root, row.field);
        EXPECT_LT(std::fabs(back - start), 0.25 * std::fabs(held - start))
            << row.field << " at the start " << start << ", held " << held << ", after " << back;
        std::printf("%s %s: %s %.3f at the start, %.3f held, %.3f after\n", row.name, p.cmd, row.field, start, held, back);
    }
}

INSTANTIATE_TEST_SUITE_P(Exposure, ViscaPresetLimitsE2E, ::testing::ValuesIn(kLimitsRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The preset reset puts the defaults in the file for the next start only: the backlight a host
// switched on stays on, in the inquiry, in the exposure control (block inquiry 01's flags, bit 2)
// and so in the next save; the file holds the defaults'.
TEST(ViscaPresetE2E, PresetResetLeavesTheSettingsInEffect)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const auto block_backlight = [&] {
        const auto got = exchange(u, "81 09 7E 7E 01 FF");
        return got.size() == 1 ? (qft::hex_bytes(got[0]).at(9) & 0x04) != 0 : false;
    };
    command(u, "81 01 04 33 02 FF");
    ASSERT_TRUE(qft::wait_until(block_backlight));
    command(u, "81 01 04 3F 00 7F FF");
    EXPECT_EQ(inquire(u, "81 09 04 33 FF"), norm("90 50 02 FF"));
    EXPECT_TRUE(block_backlight());
    const auto file = root.read(FILE_PATH);
    ASSERT_TRUE(file && file->size() == sizeof(visca_info_s));
    visca_info_s img;
    std::memcpy(&img, file->data(), sizeof img);
    EXPECT_EQ(img.u32BackLight, 3u);
}

// A value no block keeps (extension 40 22) reads back as the host set it, and a save keeps it
// for the recall. Each row: the host's commands, the inquiry, its answer.
struct InEffectRow {
    const char *name;
    std::vector<const char *> commands;
    const char *inquiry;
    const char *answer;
};

const InEffectRow kInEffectRows[] = {
    {"Set", {"81 01 04 40 22 02 FF"}, "81 09 04 40 22 FF", "90 50 02 FF"},
    {"SavedChangedRecalled",
     {"81 01 04 40 22 01 FF", "81 01 04 3F 01 7F FF", "81 01 04 40 22 00 FF", "81 01 04 3F 02 7F FF"},
     "81 09 04 40 22 FF", "90 50 01 FF"},
};

TEST(ViscaPresetE2E, AValueNoBlockKeepsReadsBackAndIsSaved)
{
    qft::Root root;
    auto cam = qft::start_camera(root);
    qft::Udp u;
    for (const InEffectRow &row : kInEffectRows) {
        SCOPED_TRACE(row.name);
        for (const char *c : row.commands) command(u, c);
        EXPECT_TRUE(qft::wait_until([&] { return inquire(u, row.inquiry) == norm(row.answer); }, 5000ms))
            << row.inquiry << " -> " << inquire(u, row.inquiry);
    }
}

}  // namespace
