// The README's command reference, row by row, against the running qf_camera over UDP port 3001:
// the bytes an integrator types, the reply, the inquiry's answer, the guards and the edges of the
// ranges the rows state. A row that changes in the code fails here until the README says the same.
// The rows run in order: a guard row follows the mode change that arms it, and the mode's inquiry
// in between waits until the engine's snapshot, which the guards read, has taken the change.
#include <gtest/gtest.h>

#include "camera_suite.h"
#include "qf_test.h"

namespace {

constexpr uint16_t PORT = 3001;
constexpr const char *DONE = "90 41 FF|90 51 FF";
constexpr const char *SYNTAX = "90 60 02 FF";
constexpr const char *NOT_EXEC = "90 61 41 FF";
constexpr const char *NOTHING = "";

struct row {
    const char *send;
    const char *want;  // the replies joined by '|'; an inquiry's answer reads the engine's next tick
};

// clang-format off
constexpr row kRows[] = {
    // Link, system and inquiries of the whole camera.
    {"88 30 01 FF", "88 30 02 FF"},
    {"88 30 08 FF", NOTHING},
    {"81 01 00 01 FF", "90 50 FF"},
    {"88 01 00 01 FF", "88 01 00 01 FF"},
    {"81 21 FF", "90 61 05 FF"},
    {"81 09 00 02 FF", "90 50 00 51 04 70 10 20 02 FF"},
    {"81 01 06 01 05 05 03 01 FF", SYNTAX},
    {"81 01 04 FE 01 FF", NOTHING},
    {"81 01 04 39 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF", "90 60 01 FF"},
    {"81 01 04 19 03 FF", "90 41 FF|90 38 EE 00|90 51 FF"},
    {"81 09 04 39 FF", "90 50 00 FF"},
    // Exposure: the guards of each AE mode and the ranges.
    {"81 01 04 0A 02 FF", NOT_EXEC},
    {"81 01 04 33 02 FF", DONE},
    {"81 09 04 33 FF", "90 50 02 FF"},
    {"81 01 04 33 03 FF", DONE},
    {"81 01 04 37 02 05 FF", DONE},
    {"81 09 04 37 FF", "90 50 02 FF"},
    {"81 01 04 37 02 10 FF", SYNTAX},
    {"81 01 04 37 03 00 FF", DONE},
    {"81 01 04 39 03 FF", DONE},
    {"81 09 04 39 FF", "90 50 03 FF"},
    {"81 01 04 37 02 05 FF", NOT_EXEC},
    {"81 01 04 40 01 02 FF", NOT_EXEC},
    {"81 01 04 33 02 FF", NOT_EXEC},
    {"81 01 04 4A 00 00 01 05 FF", DONE},
    {"81 09 04 4A FF", "90 50 00 00 01 05 FF"},
    {"81 01 04 4A 00 00 01 06 FF", SYNTAX},
    {"81 01 04 4B 00 00 01 02 FF", SYNTAX},
    {"81 01 04 4C 00 00 00 0F FF", DONE},
    {"81 01 04 4D 00 00 00 05 FF", NOT_EXEC},
    {"81 01 04 39 0A FF", DONE},
    {"81 09 04 39 FF", "90 50 0A FF"},
    {"81 01 04 0B 02 FF", NOT_EXEC},
    {"81 01 04 39 0B FF", DONE},
    {"81 09 04 39 FF", "90 50 0B FF"},
    {"81 01 04 0A 03 FF", NOT_EXEC},
    {"81 01 04 39 0D FF", DONE},
    {"81 09 04 39 FF", "90 50 0D FF"},
    {"81 01 04 4D 00 00 00 03 FF", NOT_EXEC},
    {"81 01 04 4D 00 00 01 0F FF", DONE},
    {"81 09 04 4D FF", "90 50 00 00 01 0F FF"},
    {"81 01 04 39 00 FF", DONE},
    {"81 09 04 39 FF", "90 50 00 FF"},
    {"81 01 04 29 01 01 00 0F FF", DONE},
    {"81 09 04 29 FF", "90 50 01 00 00 0E FF"},
    {"81 01 04 2C 03 FF", SYNTAX},
    {"81 01 04 2D 00 00 00 02 00 00 00 00 FF", DONE},
    {"81 01 04 2D 00 00 00 03 00 00 00 00 FF", SYNTAX},
    {"81 01 04 13 00 00 00 05 FF", NOT_EXEC},
    {"81 01 04 13 00 00 01 06 FF", DONE},
    {"81 09 04 13 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 40 0B 07 FF", SYNTAX},
    {"81 01 04 40 0C 03 FF", DONE},
    {"81 09 04 40 0C FF", "90 50 03 FF"},
    {"81 01 04 40 4E 01 02 03 04 FF", DONE},
    {"81 09 04 40 4E FF", "90 50 01 02 03 04 FF"},
    {"81 01 04 40 4E 00 02 03 04 FF", NOT_EXEC},
    {"81 01 04 40 51 02 00 FF", NOT_EXEC},
    {"81 01 04 40 64 11 11 11 FF 11 11 11 11 FF", SYNTAX},
    // White balance, colour and picture.
    {"81 01 04 43 00 00 01 00 FF", NOT_EXEC},
    {"81 01 04 35 04 FF", SYNTAX},
    {"81 01 04 35 05 FF", DONE},
    {"81 09 04 35 FF", "90 50 05 FF"},
    {"81 01 04 43 00 00 0F 0F FF", DONE},
    {"81 09 04 43 FF", "90 50 00 00 0F 0F FF"},
    {"81 01 04 35 00 FF", DONE},
    {"81 09 04 35 FF", "90 50 00 FF"},
    {"81 01 04 49 00 00 00 0F FF", SYNTAX},
    {"81 01 04 4F 00 00 00 0E FF", DONE},
    {"81 09 04 4F FF", "90 50 00 00 00 0E FF"},
    {"81 01 04 53 06 FF", SYNTAX},
    {"81 01 04 40 03 10 FF", SYNTAX},
    {"81 01 04 63 02 FF", SYNTAX},
    // Day and night.
    {"81 01 04 11 01 FF", NOT_EXEC},
    {"81 01 04 21 00 00 01 0D FF", SYNTAX},
    {"81 01 04 1F 21 01 00 01 00 FF", NOT_EXEC},
    {"81 01 04 24 5F 00 08 FF", DONE},
    {"81 09 04 24 5F FF", "90 50 00 08 FF"},
    {"81 01 04 21 00 00 01 00 FF", NOT_EXEC},
    {"81 01 04 1F 21 01 00 01 0C FF", DONE},
    {"81 09 04 1F 21 01 FF", "90 50 00 00 01 0C FF"},
    {"81 01 04 24 5F 00 00 FF", DONE},
    {"81 09 04 24 5F FF", "90 50 00 00 FF"},
    {"81 01 04 40 25 04 FF", DONE},
    {"81 01 04 40 25 05 FF", SYNTAX},
    {"81 01 04 40 26 04 01 FF", SYNTAX},
    // Zoom, focus and digital zoom.
    {"81 01 04 48 01 00 00 00 FF", NOT_EXEC},
    {"81 01 04 18 01 FF", NOT_EXEC},
    {"81 01 04 47 00 00 00 00 01 00 00 00 FF", NOT_EXEC},
    {"81 01 04 47 01 00 10 00 FF", SYNTAX},
    {"81 01 04 07 38 FF", SYNTAX},
    {"81 01 04 28 00 00 00 00 FF", SYNTAX},
    {"81 01 04 46 00 00 01 00 FF", NOT_EXEC},
    {"81 01 04 40 1B 0D FF", NOT_EXEC},
    {"81 01 04 57 03 FF", SYNTAX},
    // On-screen display and privacy masks.
    {"81 01 04 73 1B 00 00 00 00 00 00 00 00 00 00 FF", SYNTAX},
    {"81 01 04 73 30 54 4A 4B 4C 4D 4E 4F 50 51 52 FF", SYNTAX},
    {"81 01 04 74 40 FF", SYNTAX},
    {"81 01 04 40 53 00 05 FF", NOT_EXEC},
    {"81 01 04 40 53 1A 0D FF", DONE},
    {"81 01 04 40 53 10 0E FF", NOT_EXEC},
    {"81 01 04 DF 01 FF", DONE},
    {"81 09 04 DF FF", "90 50 01 FF"},
    {"81 01 04 07 02 FF", NOTHING},
    {"81 01 04 DF 02 FF", DONE},
    {"81 09 04 DF FF", "90 50 02 FF"},
    {"81 01 04 76 17 01 01 00 02 00 FF", DONE},
    {"81 01 04 76 18 00 01 00 02 00 FF", SYNTAX},
    {"81 01 04 6F 07 01 00 01 00 02 00 02 00 FF", DONE},
    {"81 01 04 6F 08 01 00 01 00 02 00 02 00 FF", SYNTAX},
    {"81 09 04 40 44 07 FF", "90 50 07 01 00 01 00 02 00 02 00 FF"},
    {"81 01 04 78 00 00 00 01 00 0E FF", SYNTAX},
    // Custom preset, registers and stored values.
    {"81 01 04 3F 02 0F FF", NOT_EXEC},
    {"81 01 04 24 52 07 0F FF", NOT_EXEC},
    {"81 01 04 24 52 00 80 FF", SYNTAX},
    {"81 01 04 24 52 0F 0F FF", DONE},
    {"81 09 04 40 1B FF", "90 50 0C FF"},
    {"81 01 04 24 56 10 02 FF", SYNTAX},
    {"81 01 04 24 10 00 00 FF", NOT_EXEC},
    {"81 01 04 24 80 00 00 FF", SYNTAX},
    {"81 01 04 40 11 02 FF", NOTHING},
    {"81 01 04 40 1C 02 FF", DONE},
    {"81 09 04 40 1C FF", "90 50 02 FF"},
    {"81 09 04 40 09 FF", NOTHING},
    {"81 09 04 40 12 FF", "90 50 00 00 00 FF"},
    {"81 01 04 68 02 FF", NOT_EXEC},
    {"81 01 04 7C 05 FF", SYNTAX},
};
// clang-format on

class CommandReferenceE2E : public qft::CameraSuite {
protected:
    qft::Udp u;
};

std::vector<std::string> replies(const char *want)
{
    std::vector<std::string> r;
    std::string w = want;
    for (size_t at = 0; !w.empty();) {
        const size_t bar = w.find('|', at);
        r.push_back(qft::to_hex(qft::hex_bytes(w.substr(at, bar - at))));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return r;
}

TEST_F(CommandReferenceE2E, EveryRowAnswersAsTheReferenceSays)
{
    for (const row &r : kRows) {
        SCOPED_TRACE(r.send);
        const qft::Bytes packet = qft::hex_bytes(r.send);
        const std::vector<std::string> want = replies(r.want);
        std::vector<std::string> got = qft::visca_exchange(u, PORT, packet);
        if (got != want && packet[1] == 0x09) {
            EXPECT_TRUE(qft::wait_until([&] { return (got = qft::visca_exchange(u, PORT, packet)) == want; }))
                << (got.empty() ? "nothing" : got[0]);
        } else {
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
