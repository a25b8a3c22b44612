// The extension commands 8x 01 04 40 ss and the register writes 8x 01 04 24 mm through the real
// engine: for each row the good packet, a wrong length, a value out of range and a failing guard,
// with the exact replies, the mirror words, the blocks that receive it and, for the registers,
// the saved-settings file after the write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/visca_register.h"
#include "visca_cmd_harness.h"

namespace {

using namespace vct;

struct Case {
    const char *in;
    std::vector<const char *> out;
    std::vector<std::string> routes;  // "VO" (the packet unchanged) or "VPSS 81 01 04 .." (other bytes)
    std::vector<Word> words;          // mirror words after the command
    Prep prep = {};
    bool in_file = false;             // the words are in the saved-settings file too
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.in; }

Prep wd_on()
{
    return [] { reinterpret_cast<uint8_t *>(&vct::snap().gamma)[4] = 2; };
}
Prep icr_words(uint32_t threshold, uint32_t low_factor, uint32_t alt)
{
    return [=] {
        vct::set_area_word(&vct::snap().icr, 2, threshold);
        vct::set_area_word(&vct::snap().icr, 10, low_factor);
        vct::set_area_word(&vct::snap().icr, 11, alt);
    };
}

visca_info_s file_image();
void file_write(const visca_info_s &img);
// A word of the saved-settings file (the live mirror keeps its own).
Prep file_word(unsigned i, uint32_t v)
{
    return [=] {
        visca_info_s img = file_image();
        visca_word_set(img, i, v);
        file_write(img);
    };
}

const std::vector<const char *> NONE = {};

visca_info_s file_image()
{
    visca_info_s img{};
    auto f = qft::unit_root().read("/qf/fac/visca.txt");
    if (f && f->size() == sizeof img) std::memcpy(&img, f->data(), sizeof img);
    return img;
}

void file_write(const visca_info_s &img)
{
    qft::unit_root().write("/qf/fac/visca.txt", std::string(reinterpret_cast<const char *>(&img), sizeof img));
}

// The engine after boot with the camera's four video formats listed.
void reset_with_formats()
{
    qft::unit_root();
    vct::reset();
    std::lock_guard lk(visca_engine_lock());
    const uint32_t formats[] = {8, 6, 20, 19};
    visca_info.u32FormatCount = 4;
    std::memcpy(visca_info.au32FormatList, formats, sizeof formats);
}

class Extension : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        reset_with_formats();
        std::lock_guard lk(visca_engine_lock());
        file_write(visca_info);
    }
};

TEST_P(Extension, RepliesRecordsAndRoutes)
{
    const Case &c = GetParam();
    const visca_info_s before = vct::prepare(c.prep);
    const visca_info_s file_before = file_image();
    vct::expect_replies_and_routes(qft::hex_bytes(c.in), c.out, c.routes);
    if (HasFatalFailure()) return;

    std::lock_guard lk(visca_engine_lock());
    const visca_info_s file = file_image();
    for (const Word &w : c.words) {
        EXPECT_EQ(visca_word_get(visca_info, w.index), w.value) << "word " << w.index;
        if (c.in_file) {
            EXPECT_EQ(visca_word_get(file, w.index), w.value) << "file word " << w.index;
        }
    }
    if (!c.in_file) {
        EXPECT_EQ(std::memcmp(&file, &file_before, sizeof file), 0) << "only registers write the file";
    }
    // Refused commands change no setting; no command changes more than its words.
    const bool accepted = !c.words.empty() || (!c.out.empty() && c.out[0] == std::string(ACK));
    for (unsigned i = 9; i < VISCA_INFO_WORDS; ++i) {
        bool listed = false;
        for (const Word &w : c.words) listed |= w.index == i;
        if (!listed || !accepted) {
            EXPECT_EQ(visca_word_get(visca_info, i), visca_word_get(before, i)) << "word " << i;
        }
    }
    EXPECT_EQ(visca_info.socket1_busy, 0u);
    EXPECT_EQ(visca_info.socket2_busy, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ExposureRows, Extension, ::testing::Values(
    Case{"81 01 04 40 01 02 FF", OK, {"VPSS"}, {{131, 2}}},
    Case{"81 01 04 40 01 03 FF", OK, {"VPSS"}, {{131, 3}}, all({ae_mode(0), inhibit_b()})},
    Case{"81 01 04 40 01 02 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 01 04 FF", SYN, {}, {}},
    Case{"81 01 04 40 01 02 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 40 01 02 FF", NE, {}, {}, ae_mode(3)},
    Case{"81 01 04 40 01 02 FF", NE, {}, {}, ae_mode(10)},
    Case{"81 01 04 40 01 02 FF", NE, {}, {}, ae_mode(11)},
    Case{"81 01 04 40 01 02 FF", NE, {}, {}, ae_mode(13)},
    Case{"81 01 04 40 02 03 FF", OK, {"ISP"}, {{132, 3}}, ae_mode(13)},
    Case{"81 01 04 40 02 01 FF", SYN, {}, {}},
    Case{"81 01 04 40 02 02 FF", NE, {}, {}, inhibit_a()},
    Case{"81 01 04 40 03 0F FF", OK, {"VPSS"}, {{133, 15}}},
    Case{"81 01 04 40 03 10 FF", SYN, {}, {}},
    Case{"81 01 04 40 03 0F 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 04 03 0A FF", OK, {"ISP"}, {{134, 0x3A}}},
    Case{"81 01 04 40 04 01 1F FF", OK, {"ISP"}, {{134, 0x1F}}},  // nibbles combined unmasked
    Case{"81 01 04 40 04 03 FF", SYN, {}, {}},
    Case{"81 01 04 40 05 01 02 03 04 FF", OK, {"ISP"}, {{135, 0x12}, {136, 0x34}}},
    Case{"81 01 04 40 05 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 40 06 01 02 03 04 05 06 FF", OK, {"ISP"}, {{137, 0x123}, {138, 0x456}}},
    Case{"81 01 04 40 06 01 02 03 04 05 FF", SYN, {}, {}},
    Case{"81 01 04 40 07 00 01 01 00 00 00 FF", OK, {"ISP"}, {{139, 0x011}, {140, 0}}},
    Case{"81 01 04 40 07 00 01 01 00 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 06 00 0F 0F 00 0F 0F FF", OK, {"ISP"}, {{137, 0x0FF}, {138, 0x0FF}}},
    Case{"81 01 04 40 06 10 02 03 04 05 06 FF", SYN, {}, {}},  // limits are nibbles
    Case{"81 01 04 40 07 00 01 01 00 00 F0 FF", SYN, {}, {}},
    Case{"81 01 04 40 08 06 01 02 03 04 05 06 07 FF", OK, {"ISP"},
         {{141, 6}, {184, 1}, {185, 2}, {186, 3}, {187, 4}, {188, 5}, {189, 6}, {190, 7}}},
    Case{"81 01 04 40 08 00 0A 0B 0C 0D 0E 0F 1F FF", OK, {"ISP"}, {{141, 0}, {142, 0x0A}, {143, 0x0B}, {144, 0x0C}, {145, 0x0D}, {146, 0x0E}, {147, 0x0F}, {148, 0x1F}}},
    Case{"81 01 04 40 08 07 01 02 03 04 05 06 07 FF", SYN, {}, {}},  // the table has rows 0 to 6
    Case{"81 01 04 40 08 10 01 02 03 04 05 06 07 FF", SYN, {}, {}},
    Case{"81 01 04 40 08 00 01 02 03 04 05 06 FF", SYN, {}, {}},
    Case{"81 01 04 40 0B 01 FF", OK, {"ISP"}, {{193, 1}}},
    Case{"81 01 04 40 0B 06 FF", OK, {"ISP"}, {{193, 6}}},
    Case{"81 01 04 40 0B 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 0B 07 FF", SYN, {}, {}},
    Case{"81 01 04 40 0C 03 FF", OK, {"ISP"}, {{194, 3}}},
    Case{"81 01 04 40 0C 04 FF", SYN, {}, {}},
    Case{"81 01 04 40 0D FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 0D 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 0E 02 FF", OK, {"ISP"}, {{195, 2}}},
    Case{"81 01 04 40 0E 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 0F 05 FF", OK, {"ISP"}, {{196, 5}}},
    Case{"81 01 04 40 0F 06 FF", SYN, {}, {}},
    Case{"81 01 04 40 1F 03 FF", OK, {"ISP"}, {{214, 3}}},
    Case{"81 01 04 40 1F 01 FF", SYN, {}, {}},
    Case{"81 01 04 40 20 01 02 03 04 05 06 07 08 FF", OK, {"ISP"}, {{215, 0x0102}, {216, 0x0304}, {217, 0x0506}, {218, 0x0708}}},
    Case{"81 01 04 40 20 01 02 03 04 05 06 07 FF", SYN, {}, {}},
    Case{"81 01 04 40 22 AB FF", OK, {"ISP"}, {{220, 0xAB}}},
    Case{"81 01 04 40 22 FF", SYN, {}, {}},
    Case{"81 01 04 40 4E 01 02 03 04 FF", OK, {"ISP"}, {{228, 0x1234}}},
    Case{"81 01 04 40 4E 01 02 03 00 FF", NE, {}, {}},
    Case{"81 01 04 40 4E 10 02 03 04 FF", NE, {}, {}},
    Case{"81 01 04 40 4E 01 02 03 04 05 FF", SYN, {}, {}},
    Case{"81 01 04 40 51 01 0F FF", OK, {"ISP"}, {{229, 31}}},
    Case{"81 01 04 40 51 02 00 FF", NE, {}, {}},
    Case{"81 01 04 40 51 01 0F 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 54 12 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 54 03 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 54 04 FF", NE, {}, {}},
    Case{"81 01 04 40 54 02 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 63 07 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 63 FF", SYN, {}, {}},
    Case{"81 01 04 40 64 01 02 03 04 05 06 07 08 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 64 01 02 03 04 05 06 07 FF", SYN, {}, {}},
    Case{"81 01 04 40 64 FE EF 0F F0 00 77 11 FE FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 64 FF 07 02 7F 00 07 FE FF FF", SYN, {}, {}}));  // FF is no weight pair

INSTANTIATE_TEST_SUITE_P(OtherRows, Extension, ::testing::Values(
    Case{"81 01 04 40 09 02 FF", OK, {}, {{191, 2}}},
    Case{"81 01 04 40 09 04 FF", SYN, {}, {}},
    Case{"81 01 04 40 0A 03 FF", OK, {}, {{192, 3}}},
    Case{"81 01 04 40 0A 04 FF", SYN, {}, {}},
    Case{"81 01 04 40 10 00 01 02 03 04 FF", OK, {"ISP"}, {{197, 0x1234}}},
    Case{"81 01 04 40 10 01 0A 0B 0C 0D FF", OK, {"ISP"}, {{198, 0xABCD}}},
    Case{"81 01 04 40 10 02 AB FF", OK, {"ISP"}, {{199, 0xAB}}},
    Case{"81 01 04 40 10 05 01 02 03 04 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 10 00 0A FF", SYN, {}, {}},  // four nibbles do not fit in 8 bytes
    Case{"81 01 04 40 10 02 0A 0B FF", SYN, {}, {}},
    Case{"81 01 04 40 12 00 01 02 03 FF", OK, {"VPSS"}, {{200, 0x123}}},
    Case{"81 01 04 40 12 01 04 05 06 FF", OK, {"VPSS"}, {{201, 0x456}}},
    Case{"81 01 04 40 12 00 01 02 FF", SYN, {}, {}},
    Case{"81 01 04 40 13 00 0A 0B FF", OK, {"VPSS"}, {{202, 0xAB}}},
    Case{"81 01 04 40 13 07 0C 0D FF", OK, {"VPSS"}, {{203, 0xCD}}},
    Case{"81 01 04 40 13 00 0A FF", SYN, {}, {}},
    Case{"81 01 04 40 14 01 02 FF", OK, {}, {{204, 0x12}}},
    Case{"81 01 04 40 14 01 FF", SYN, {}, {}},
    Case{"81 01 04 40 15 03 FF", OK, {}, {{205, 3}}},
    Case{"81 01 04 40 15 05 FF", SYN, {}, {}},
    Case{"81 01 04 40 16 05 01 02 03 04 FF", OK, {}, {{206, 5}, {207, 0x1234}}},
    Case{"81 01 04 40 16 05 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 40 17 01 02 03 04 FF", OK, {}, {{208, 0x1234}}},
    Case{"81 01 04 40 18 06 04 03 02 01 FF", OK, {}, {{209, 6}, {210, 0x4321}}},
    Case{"81 01 04 40 19 0F 0E 0D 0C FF", OK, {}, {{211, 0xFEDC}}},
    Case{"81 01 04 40 19 0F 0E 0D FF", SYN, {}, {}},
    Case{"81 01 04 40 1B 0C FF", OK, {"VO"}, {{219, 12}}},
    Case{"81 01 04 40 1B 02 FF", OK, {"VO"}, {{219, 2}}},
    Case{"81 01 04 40 1B 0D FF", NE, {}, {}},
    Case{"81 01 04 40 1B 01 FF", NE, {}, {}},
    Case{"81 01 04 40 1B 0C 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 1B 0D 00 FF", NE, {}, {}},  // the value is tested before the length
    Case{"81 01 04 40 1C 02 FF", OK, {}, {{212, 2}}},
    Case{"81 01 04 40 1C 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 1D 01 1F FF", OK, {}, {{213, 0x2F}}},  // this one adds its nibbles
    Case{"81 01 04 40 1E FF", OK, {}, {}},
    Case{"81 01 04 40 1E 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 23 17 FF", OK, {"ISP"}, {{20, 7}}},
    Case{"81 01 04 40 23 08 FF", SYN, {}, {}},
    Case{"81 01 04 40 25 04 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 25 15 FF", SYN, {}, {}},
    Case{"81 01 04 40 26 00 06 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 26 04 00 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 26 04 01 FF", SYN, {}, {}},
    Case{"81 01 04 40 26 00 05 FF", SYN, {}, {}},
    Case{"81 01 04 40 30 03 FF", OK, {"VO"}, {{225, 3}}},
    Case{"81 01 04 40 30 00 FF", SYN, {}, {}},
    Case{"81 01 04 40 40 01 1F FF", OK, {"VO"}, {{226, 0x2F}}},
    Case{"81 01 04 40 41 0A 0B FF", OK, {"VO"}, {{227, 0xAB}}},
    Case{"81 01 04 40 41 0A FF", SYN, {}, {}},
    Case{"81 01 04 40 53 1A 0D FF", OK, {"OSD"}, {}},
    Case{"81 01 04 40 53 2A 0D FF", NE, {}, {}},
    Case{"81 01 04 40 53 1B 00 FF", NE, {}, {}},
    Case{"81 01 04 40 53 1A 0E FF", NE, {}, {}},
    Case{"81 01 04 40 53 1A FF", SYN, {}, {}},
    Case{"81 01 04 40 59 01 02 03 04 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 5A 01 02 03 04 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 5B 01 02 03 04 FF", OK, {"VPSS"}, {}},
    Case{"81 01 04 40 5B 01 02 03 FF", SYN, {}, {}},
    Case{"81 01 04 40 61 05 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 62 05 FF", OK, {"ISP"}, {}},
    Case{"81 01 04 40 62 05 05 FF", SYN, {}, {}},
    Case{"81 01 04 40 65 02 FF", OK, {"OSD"}, {}},
    Case{"81 01 04 40 65 03 FF", SYN, {}, {}},
    Case{"81 01 04 40 68 02 FF", OK, {"VPSS"}, {}},  // ext_defog_filter: the day/night block moves it
    Case{"81 01 04 40 68 03 FF", OK, {"VPSS"}, {}, inhibit_b()},
    Case{"81 01 04 40 68 04 FF", SYN, {}, {}},
    Case{"81 01 04 40 68 02 00 FF", SYN, {}, {}}));

// Codes without a row, the serial front end's upgrade commands among them: no reply at all.
INSTANTIATE_TEST_SUITE_P(NoRow, Extension, ::testing::Values(
    Case{"81 01 04 40 00 01 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 00 A3 FF", NONE, {}, {}},
    Case{"81 01 04 40 11 00 FF", NONE, {}, {}},
    Case{"81 01 04 40 1A 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 21 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 24 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 2F 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 31 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 4D 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 52 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 5C 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 60 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 66 02 FF", NONE, {}, {}},
    Case{"81 01 04 40 FF", NONE, {}, {}},
    Case{"81 01 04 40", NONE, {}, {}}));

// Register writes: the file is read, changed and written back at once.
INSTANTIATE_TEST_SUITE_P(Registers, Extension, ::testing::Values(
    Case{"81 01 04 24 00 00 03 FF", NONE, {}, {{18, 0x0300}}, {}, true},  // channel 1: bits 8-15
    Case{"81 01 04 24 00 00 02 FF", NONE, {}, {{18, 0x0203}}, file_word(18, 0x0303), true},  // channel 0 kept
    Case{"81 01 04 24 00 00 05 FF", NONE, {}, {{18, 0}}, {}, true},  // the line stays at 9600
    Case{"81 01 04 24 00 01 03 FF", NONE, {}, {{18, 0}}, {}, true},
    Case{"81 01 04 24 52 0E 0B FF", OK, {"VO"}, {{84, 0xEB}, {219, 12}}, {}, true},  // the maximum too: x12
    Case{"81 01 04 24 52 08 00 FF", OK, {"VO"}, {{84, 0x80}, {219, 2}}, {}, true},
    Case{"81 01 04 24 52 01 04 FF", NE, {}, {}, wd_on()},
    Case{"81 01 04 24 52 0C 05 FF", OK, {"VO"}, {{84, 0xC5}, {219, 4}}, wd_on(), true},
    Case{"81 01 04 24 56 01 05 FF", OK, {"VO"}, {{82, 0x15}}, wd_on(), true},
    Case{"81 01 04 24 52 07 0F FF", NE, {}, {{84, 0}}},  // x1 would switch the digital zoom off
    Case{"81 01 04 24 52 00 00 FF", NE, {}, {{84, 0}}},
    Case{"81 01 04 24 52 10 00 FF", SYN, {}, {{84, 0}}},  // read back as two nibbles
    Case{"81 01 04 24 56 00 1F FF", SYN, {}, {{82, 0}}},
    Case{"81 01 04 24 56 01 02 FF", OK, {"VO"}, {{82, 0x12}}, {}, true},
    Case{"81 01 04 24 5F 00 08 FF", OK, {"VPSS 81 01 04 1F 21 00 00 01 02 FF", "VPSS 81 01 04 1F 21 01 00 01 0C FF"},
         {{252, 8}}, icr_words(14, 0x12, 28), true},
    Case{"81 01 04 24 5F 00 00 FF", OK, {"VPSS 81 01 04 21 00 00 00 0E FF"}, {{252, 0}}, all({icr_words(14, 0x12, 28), word(252, 8)}), true},
    Case{"81 01 04 24 5F 01 1F FF", OK, {"VPSS 81 01 04 1F 21 00 00 00 00 FF", "VPSS 81 01 04 1F 21 01 00 00 00 FF"}, {{252, 0x1F}}, {}, true},
    Case{"81 01 04 24 72 01 03 FF", NE, {}, {}, wd_on()},
    Case{"81 01 04 24 72 02 01 FF", NE, {}, {}},  // not in the format list
    Case{"81 01 04 24 72 00 13 FF", NE, {}, {}},  // 03 as the blocks read it, though 00|13 would be 60p
    Case{"81 01 04 24 60 00 00 FF", NE, {}, {}},
    Case{"81 01 04 24 7F 00 00 FF", NE, {}, {}},
    Case{"81 01 04 24 80 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 24 52 00 00 00 FF", SYN, {}, {}},
    Case{"81 01 04 24 00 00 03 00 FF", SYN, {}, {}}));
// clang-format on

// ---- the register writes and the file ------------------------------------------------------------

class Registers : public ::testing::Test {
protected:
    void SetUp() override { reset_with_formats(); }
};

TEST_F(Registers, WriteChangesOnlyItsWordsInTheFileAndKeepsUnsavedLiveSettings)
{
    visca_info_s file{};
    {
        std::lock_guard lk(visca_engine_lock());
        file = visca_info;
    }
    file.u32Contrast = 5;     // saved
    file.visca_address = 3;   // link words of the file stay in the file
    file_write(file);
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32Contrast = 9;  // changed live, not saved
    }
    vct::send(0, qft::hex_bytes("81 01 04 24 56 04 05 FF"));
    EXPECT_EQ(vct::take_replies(), (std::vector<std::string>{norm(ACK), norm(DONE)}));
    visca_info_s after = file_image();
    EXPECT_EQ(after.u32Reg56, 0x45u);
    EXPECT_EQ(after.u32Contrast, 5u);
    EXPECT_EQ(after.visca_address, 3u);
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.u32Reg56, 0x45u);
    EXPECT_EQ(visca_info.u32Contrast, 9u) << "the live mirror keeps what was not saved";
    EXPECT_EQ(visca_info.visca_address, 1u) << "the link stays as it is";
}

TEST_F(Registers, MissingFileIsWrittenWholeFromTheMirror)
{
    qft::unit_root().remove("/qf/fac/visca.txt");
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32Contrast = 11;
    }
    vct::send(0, qft::hex_bytes("81 01 04 24 52 08 00 FF"));
    auto f = qft::unit_root().read("/qf/fac/visca.txt");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 1024u);
    visca_info_s img = file_image();
    EXPECT_EQ(img.u32DzoomMaxReg, 0x80u);
    EXPECT_EQ(img.u32Contrast, 11u);
}

TEST_F(Registers, BaudSelectorOnChannelZeroAndItsReadyNotice)
{
    visca_info_s file{};
    file.u32BaudSel = 0x0200;
    file_write(file);
    vct::send(0, qft::hex_bytes("81 01 04 24 00 00 03 FF"));
    EXPECT_TRUE(vct::take_replies().empty());
    EXPECT_TRUE(vct::take_routed().empty());
    EXPECT_EQ(file_image().u32BaudSel, 0x0203u);
    vct::send(0, qft::hex_bytes("81 09 04 40 31 FF"));
    auto r = vct::take_replies();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], norm("90 38 FF 03"));
    vct::send(1, qft::hex_bytes("81 09 04 40 31 FF"));
    r = vct::take_replies();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], norm("90 38 FF 02"));
}

TEST_F(Registers, BaudSelectorIsStoredEvenWithBothSocketsBusy)
{
    file_write(visca_info_s{});
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.socket1_busy = visca_info.socket2_busy = 1;
    }
    vct::send(0, qft::hex_bytes("81 01 04 24 00 00 01 FF"));
    EXPECT_TRUE(vct::take_replies().empty()) << "the serial front end answers it; the line runs at the new speed";
    EXPECT_EQ(file_image().u32BaudSel, 0x01u);
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.socket1_busy, 1u);
}

TEST_F(Registers, VideoFormatIsAcknowledgedAndKeepsItsSocket)
{
    static uint32_t fps_after = 0;
    {
        std::lock_guard lk(visca_engine_lock());
        visca_attr.u32ShutterMax = 30;
        visca_attr.u32ShutterMin = 10000;
        // The ISP re-programs the sensor before the limits are taken from it.
        visca_ctrl_func.pfn_isp_visca_ctrl = [](const uint8_t *b, uint32_t len) {
            std::lock_guard l(sys_result_lock());
            sys_result.sns.frame_rate_now = fps_after;
            sys_result.sns.shutter_max = 1100;
            sys_result.sns.shutter_min = 2;
            return vct::block_entry<0>(b, len);
        };
    }
    struct {
        const char *in;
        uint32_t fps;
        uint32_t format, shutter_max, shutter_min;
        const char *ack;
    } cases[] = {
        {"81 01 04 24 72 00 08 FF", 25, 8, 1100 - 25 * 1100 / 30, 1100 - 25 * 1100 / 10000, "90 41 FF"},
        {"81 01 04 24 72 01 04 FF", 50, 20, 1100, 1100 - 50 * 1100 / 10000, "90 42 FF"},  // 1/30 s is longer than a frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        fps_after = c.fps;
        vct::send(0, qft::hex_bytes(c.in));
        EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm(c.ack)}) << "ACK and no Completion";
        auto routed = vct::take_routed();
        ASSERT_EQ(routed.size(), 2u);
        EXPECT_EQ(routed[0].block, "ISP");
        EXPECT_EQ(routed[1].block, "VO");
        visca_info_s img = file_image();
        EXPECT_EQ(img.u32VideoFormat, c.format);
        EXPECT_EQ(img.u32ShutterMax, c.shutter_max);
        EXPECT_EQ(img.u32ShutterMin, c.shutter_min);
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(visca_info.u32VideoFormat, c.format);
        EXPECT_EQ(visca_info.u32ShutterMax, c.shutter_max);
    }
    // Both sockets are now held: the next command gets Command Buffer Full until an IF_Clear.
    vct::send(0, qft::hex_bytes("81 01 04 24 72 00 06 FF"));
    EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm("90 60 03 FF")});
    vct::send(0, qft::hex_bytes("81 01 00 01 FF"));
    EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm("90 50 FF")});
    vct::send(0, qft::hex_bytes("81 01 04 24 72 00 06 FF"));
    EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm("90 41 FF")});
    std::lock_guard lk(sys_result_lock());
    std::memset(&sys_result.sns, 0, sizeof sys_result.sns);
}

TEST_F(Registers, ShutterLimitsFromTheDefaults)
{
    struct {
        uint32_t fps, d_max, d_min, smax, smin;
        uint32_t want_max, want_min;
    } cases[] = {
        {25, 30, 10000, 1125, 3, 1125 - 25 * 1125 / 30, 1125 - 25 * 1125 / 10000},
        {30, 30, 10000, 1125, 3, 0, 1125 - 30 * 1125 / 10000},
        {60, 30, 10000, 1125, 3, 1125, 1125 - 60 * 1125 / 10000},   // a frame rate above the time
        {25, 0, 20000, 1125, 3, 1125, 3},                           // 0 and beyond 10000 keep the sensor's
        {0, 30, 10000, 1125, 3, 1125, 1125},
    };
    for (const auto &c : cases) {
        sns_result_s s{};
        s.frame_rate_now = c.fps;
        s.shutter_max = c.smax;
        s.shutter_min = c.smin;
        {
            std::lock_guard lk(visca_engine_lock());
            visca_attr.u32ShutterMax = c.d_max;
            visca_attr.u32ShutterMin = c.d_min;
        }
        uint32_t mx = 0, mn = 0;
        visca_shutter_limits_from_defaults(s, mx, mn);
        EXPECT_EQ(mx, c.want_max) << c.fps << " " << c.d_max;
        EXPECT_EQ(mn, c.want_min) << c.fps << " " << c.d_min;
    }
}

TEST_F(Registers, ThresholdScaleSwitchesWhichThresholdCommandIsTaken)
{
    vct::send(0, qft::hex_bytes("81 01 04 24 5F 00 08 FF"));
    vct::take_replies();
    vct::send(0, qft::hex_bytes("81 01 04 21 00 00 01 0C FF"));
    EXPECT_EQ(vct::take_replies(), std::vector<std::string>{norm(NOT_EXEC)});
    vct::send(0, qft::hex_bytes("81 01 04 1F 21 01 00 01 0C FF"));
    EXPECT_EQ(vct::take_replies(), (std::vector<std::string>{norm(ACK), norm(DONE)}));
}

}  // namespace
