// The camera command families against the real qf_camera over UDP: exact replies for good,
// wrong-length, out-of-range and guarded packets, and what the blocks they reach do on the
// simulated module (the video output's channel, the ISP's WDR re-initialisation of the video
// input).
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "camera_suite.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

constexpr uint16_t PORT = 3000;
const char *const ACK = "90 41 FF";
const char *const DONE = "90 51 FF";
const char *const SYNTAX = "90 60 02 FF";
const char *const NOT_EXEC = "90 61 41 FF";

struct Reply {
    std::string hex;
};

// A packet's answers (qft::visca_exchange).
std::vector<Reply> exchange(qft::Udp &u, const std::string &hex)
{
    std::vector<Reply> r;
    for (auto &h : qft::visca_exchange(u, PORT, qft::hex_bytes(hex))) r.push_back({h});
    return r;
}

std::vector<std::string> hexes(const std::vector<Reply> &r)
{
    std::vector<std::string> h;
    for (const auto &x : r) h.push_back(x.hex);
    return h;
}

std::vector<std::string> norm(std::initializer_list<const char *> l)
{
    std::vector<std::string> r;
    for (const char *s : l) r.push_back(qft::to_hex(qft::hex_bytes(s)));
    return r;
}

class CameraCommandsE2E : public qft::CameraSuite {};

struct Case {
    const char *in;
    std::vector<const char *> out;
};

TEST_F(CameraCommandsE2E, EveryFamilyAnswersWithItsOwnReplies)
{
    qft::Udp u;
    // Put the exposure and white balance in their automatic modes so the guards below know them.
    ASSERT_EQ(hexes(exchange(u, "81 01 04 39 00 FF")), norm({ACK, DONE}));
    ASSERT_EQ(hexes(exchange(u, "81 01 04 35 00 FF")), norm({ACK, DONE}));
    const Case cases[] = {
        // power (VO)
        {"81 01 04 00 02 FF", {ACK, DONE}}, {"81 01 04 00 02 00 FF", {SYNTAX}}, {"81 01 04 00 01 FF", {SYNTAX}},
        // IR cut (VPSS, ISP)
        {"81 01 04 01 03 FF", {ACK, DONE}}, {"81 01 04 01 07 FF", {SYNTAX}}, {"81 01 04 01 03 FF FF", {SYNTAX}},
        // aperture (VPSS)
        {"81 01 04 02 02 FF", {ACK, DONE}}, {"81 01 04 02 04 FF", {SYNTAX}},
        {"81 01 04 42 00 00 00 08 FF", {ACK, DONE}}, {"81 01 04 42 00 00 01 00 FF", {SYNTAX}},
        // white balance (ISP): the gains need the manual mode
        {"81 01 04 03 00 FF", {NOT_EXEC}}, {"81 01 04 04 02 FF", {NOT_EXEC}}, {"81 01 04 03 07 FF", {SYNTAX}},
        {"81 01 04 43 00 00 01 00 FF", {NOT_EXEC}}, {"81 01 04 44 00 01 00 00 FF", {SYNTAX}},
        {"81 01 04 10 05 FF", {NOT_EXEC}}, {"81 01 04 10 04 FF", {SYNTAX}},
        {"81 01 04 35 04 FF", {SYNTAX}}, {"81 01 04 49 00 00 00 07 FF", {ACK, DONE}},
        {"81 01 04 49 00 00 00 0F FF", {SYNTAX}},
        // exposure (ISP): levels are not executable in the automatic mode
        {"81 01 04 0A 02 FF", {NOT_EXEC}}, {"81 01 04 0B 02 FF", {NOT_EXEC}}, {"81 01 04 0C 02 FF", {NOT_EXEC}},
        {"81 01 04 0D 02 FF", {NOT_EXEC}}, {"81 01 04 0A 04 FF", {SYNTAX}}, {"81 01 04 0E 00 FF", {ACK, DONE}},
        {"81 01 04 0E 00 00 FF", {SYNTAX}}, {"81 01 04 4A 00 00 00 05 FF", {NOT_EXEC}},
        {"81 01 04 4A 00 00 01 06 FF", {SYNTAX}}, {"81 01 04 4D 00 00 02 00 FF", {SYNTAX}},
        {"81 01 04 4E 00 00 00 07 FF", {ACK, DONE}}, {"81 01 04 12 03 FF", {ACK, DONE}},
        {"81 01 04 13 00 00 01 00 FF", {NOT_EXEC}}, {"81 01 04 13 00 00 00 04 FF", {ACK, DONE}},
        {"81 01 04 29 00 08 00 07 FF", {ACK, DONE}}, {"81 01 04 2C 04 FF", {ACK, DONE}}, {"81 01 04 2C 03 FF", {SYNTAX}},
        {"81 01 04 33 03 FF", {ACK, DONE}}, {"81 01 04 3E 03 FF", {ACK, DONE}}, {"81 01 04 59 03 FF", {ACK, DONE}},
        {"81 01 04 5A 02 FF", {ACK, DONE}}, {"81 01 04 5A 05 FF", {SYNTAX}},
        // day/night settings (VPSS)
        {"81 01 04 21 00 00 01 00 FF", {ACK, DONE}}, {"81 01 04 21 00 00 01 0D FF", {SYNTAX}},
        {"81 01 04 1F 21 01 00 01 00 FF", {NOT_EXEC}},  // the second scale is not selected
        {"81 01 04 31 03 FF", {ACK, DONE}}, {"81 01 04 51 03 FF", {ACK, DONE}}, {"81 01 04 51 05 FF", {SYNTAX}},
        // picture (VPSS)
        {"81 01 04 34 03 FF", {ACK, DONE}}, {"81 01 04 37 03 00 FF", {ACK, DONE}}, {"81 01 04 37 03 FF", {SYNTAX}},
        {"81 01 04 4F 00 00 00 07 FF", {ACK, DONE}}, {"81 01 04 4F 00 00 00 0F FF", {SYNTAX}},
        {"81 01 04 53 02 FF", {ACK, DONE}}, {"81 01 04 53 06 FF", {SYNTAX}}, {"81 01 04 5B 01 FF", {ACK, DONE}},
        {"81 01 04 61 03 FF", {ACK, DONE}}, {"81 01 04 62 03 FF", {ACK, DONE}}, {"81 01 04 63 00 FF", {ACK, DONE}},
        {"81 01 04 63 01 FF", {SYNTAX}}, {"81 01 04 66 03 FF", {ACK, DONE}}, {"81 01 04 66 03 03 FF", {SYNTAX}},
        // display, titles, masks, menu (OSD)
        {"81 01 04 15 03 FF", {ACK, DONE}}, {"81 01 04 15 05 FF", {SYNTAX}},
        {"81 01 04 73 10 00 00 00 00 00 00 00 00 00 00 FF", {ACK, DONE}},
        {"81 01 04 73 1B 00 00 00 00 00 00 00 00 00 00 FF", {SYNTAX}},
        {"81 01 04 74 30 FF", {ACK, DONE}}, {"81 01 04 74 40 FF", {SYNTAX}},
        {"81 01 04 6F 00 00 00 00 00 00 01 00 01 FF", {ACK, DONE}},
        {"81 01 04 6F 08 00 00 00 00 00 01 00 01 FF", {SYNTAX}},
        {"81 01 04 76 00 00 00 01 00 01 FF", {ACK, DONE}}, {"81 01 04 76 18 00 00 01 00 01 FF", {SYNTAX}},
        {"81 01 04 77 00 00 00 00 FF", {ACK, DONE}}, {"81 01 04 78 00 00 00 01 05 00 FF", {ACK, DONE}},
        {"81 01 04 79 00 00 00 00 00 00 FF", {ACK, DONE}},
        {"81 01 04 7B 00 00 00 00 00 00 00 00 00 00 00 FF", {ACK, DONE}},
        {"81 01 04 7B 18 00 00 00 00 00 00 00 00 00 00 FF", {SYNTAX}},
        {"81 01 04 DF 02 FF", {ACK, DONE}}, {"81 01 04 DF 00 FF", {SYNTAX}},
        // stored parameters, custom preset
        {"81 01 04 22 00 00 01 02 FF", {ACK, DONE}}, {"81 01 04 23 01 00 00 00 01 FF", {ACK, DONE}},
        {"81 01 04 23 08 00 00 00 01 FF", {SYNTAX}}, {"81 01 04 3F 01 05 FF", {NOT_EXEC}},
        {"81 01 04 3F 03 7F FF", {SYNTAX}},
        // refused families
        {"81 01 04 14 00 00 FF", {NOT_EXEC}}, {"81 01 04 16 02 FF", {NOT_EXEC}}, {"81 01 04 1A 00 00 00 00 FF", {NOT_EXEC}},
        {"81 01 04 1E 00 00 00 00 05 00 FF", {SYNTAX}}, {"81 01 04 1E 00 00 00 00 03 00 FF", {NOT_EXEC}},
        {"81 01 04 5D 31 FF", {SYNTAX}}, {"81 01 04 68 02 FF", {NOT_EXEC}}, {"81 01 04 7C 04 FF", {NOT_EXEC}},
        {"81 01 04 7C 05 FF", {SYNTAX}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> want;
        for (const char *o : c.out) want.push_back(qft::to_hex(qft::hex_bytes(o)));
        EXPECT_EQ(hexes(exchange(u, c.in)), want) << c.in;
    }
}

TEST_F(CameraCommandsE2E, PowerSwitchesTheVideoOutputChannel)
{
    qft::Udp u;
    auto vo = [] { return qft::sim_ctl(*root_, "vo"); };
    ASSERT_NE(vo().find("chn 1 bound 1 showing 1"), std::string::npos) << vo();
    EXPECT_EQ(hexes(exchange(u, "81 01 04 00 03 FF")), norm({ACK, DONE}));
    EXPECT_NE(vo().find("chn 0 bound 1 showing 0"), std::string::npos) << vo();
    EXPECT_NE(vo().find("dev 1"), std::string::npos);  // the device keeps sending its background
    // A refused power packet reaches no block.
    EXPECT_EQ(hexes(exchange(u, "81 01 04 00 02 02 FF")), norm({SYNTAX}));
    EXPECT_NE(vo().find("chn 0"), std::string::npos) << vo();
    EXPECT_EQ(hexes(exchange(u, "81 01 04 00 02 FF")), norm({ACK, DONE}));
    EXPECT_NE(vo().find("chn 1 bound 1 showing 1"), std::string::npos) << vo();
}

TEST_F(CameraCommandsE2E, IrCutAnswersItsStatesOnly)
{
    qft::Udp u;
    EXPECT_EQ(hexes(exchange(u, "81 01 04 01 02 FF")), norm({ACK, DONE}));
    EXPECT_EQ(hexes(exchange(u, "81 01 04 01 03 FF")), norm({ACK, DONE}));
    EXPECT_EQ(hexes(exchange(u, "81 01 04 01 01 FF")), norm({SYNTAX}));
}

// On the module's stepped clock: the IR-cut command's sequence runs inside the command, one
// millisecond of the module's clock at a time. Night takes the colour away first and moves the
// filter out 100 ms later; day moves the filter in first and brings the colour back 100 ms later;
// the Completion comes only after both. After each advance every firmware thread has settled, so
// what is seen then is all there is.
TEST(CameraCommandsStepped, IrCutRunsItsSequenceBeforeCompletion)
{
    qft::Root root;
    qft::Process cam(root, qft::bin("qf_camera"), {}, {{"QF_SIM_CLOCK", "step"}});
    // Start-up waits on the module's clock: it is up once the ready poll is answered.
    qft::Udp u;
    ASSERT_TRUE(qft::wait_until([&] {
        qft::sim_ctl(root, "advance 100");
        u.send(PORT, qft::hex_bytes("81 09 04 40 31 FF"));
        auto d = u.recv(100ms);
        return d && d->size() == 4 && (*d)[1] == 0x38;
    }, 60000ms, 1ms)) << cam.output();
    while (u.recv(300ms)) {
    }
    // The two things the sequence moves: the filter in the light path, and the colour (the video
    // input's saturation, 0 without colour).
    auto filter_in = [&] { return qft::sim_ctl(root, "ircut").find("\npath ircut\n") != std::string::npos; };
    auto colour = [&] {
        // "words MATRIX,LUMA,CONTRAST,HUE,SATURATION"
        const std::string a = qft::sim_ctl(root, "attr vi.csc");
        const size_t w = a.find("words "), end = a.find('\n', w);
        const std::string words = w == std::string::npos ? "" : a.substr(w, end - w);
        return words.substr(words.rfind(',') + 1) != "0";
    };
    struct Step {
        const char *state;
        bool filter_in, colour;  // after the command
        bool colour_first;
    };
    for (const Step &st : {Step{"02", false, false, true}, Step{"03", true, true, false}}) {
        SCOPED_TRACE(st.state);
        ASSERT_NE(filter_in(), st.filter_in) << "the filter is already where the command puts it";
        ASSERT_NE(colour(), st.colour) << qft::sim_ctl(root, "attr vi.csc");
        u.send(PORT, qft::hex_bytes(std::string("81 01 04 01 ") + st.state + " FF"));
        // The module's millisecond at which each change was first seen, and at which the
        // Completion came; -1 for what has not happened within a second.
        int filter_ms = -1, colour_ms = -1, done_ms = -1;
        std::vector<std::string> replies;
        for (int ms = 0; ms <= 1000 && done_ms < 0; ++ms) {
            if (filter_ms < 0 && filter_in() == st.filter_in) filter_ms = ms;
            if (colour_ms < 0 && colour() == st.colour) colour_ms = ms;
            while (auto d = u.recv(0ms)) {
                replies.push_back(qft::to_hex(*d));
                if (replies.back() == qft::to_hex(qft::hex_bytes(DONE))) done_ms = ms;
            }
            if (done_ms < 0) qft::sim_ctl(root, "advance 1");
        }
        ASSERT_GE(replies.size(), 2u) << "no Completion within a second of the module's time";
        EXPECT_EQ(replies[0], qft::to_hex(qft::hex_bytes(ACK)));
        EXPECT_EQ(replies.back(), qft::to_hex(qft::hex_bytes(DONE)));
        ASSERT_GE(filter_ms, 0) << "the filter never moved";
        ASSERT_GE(colour_ms, 0) << "the colour never changed: " << qft::sim_ctl(root, "attr vi.csc");
        const int first = st.colour_first ? colour_ms : filter_ms, second = st.colour_first ? filter_ms : colour_ms;
        EXPECT_GE(second - first, 99) << "the second stage came before the first's 100 ms had passed";
        EXPECT_LE(second, done_ms) << "Completion before the sequence had run";
    }
    EXPECT_EQ(cam.output().find("sim clock:"), std::string::npos) << "no thread kept the clock waiting";
}

TEST_F(CameraCommandsE2E, WideDynamicRangeReachesTheIspWhileTheOutputAllowsIt)
{
    qft::Udp u;
    ASSERT_NE(qft::sim_ctl(*root_, "vo").find("sync 3"), std::string::npos);  // 1080p25: allowed
    qft::sim_ctl(*root_, "journal-clear");
    EXPECT_EQ(hexes(exchange(u, "81 01 04 3D 02 FF")), norm({ACK, DONE}));
    // (The VPSS thread sets the video input's colour space on every tick: the re-initialisation
    // is told by the device's attribute.)
    EXPECT_NE(qft::sim_ctl(*root_, "journal HI_MPI_VI_SetDevAttr").find("HI_MPI_VI_"), std::string::npos)
        << "the ISP re-initialised the video input";
    qft::sim_ctl(*root_, "journal-clear");
    EXPECT_EQ(hexes(exchange(u, "81 01 04 3D 05 FF")), norm({SYNTAX}));
    EXPECT_EQ(qft::sim_ctl(*root_, "journal HI_MPI_VI_SetDevAttr"), "");
    EXPECT_EQ(hexes(exchange(u, "81 01 04 3D 03 FF")), norm({ACK, DONE}));
}

TEST_F(CameraCommandsE2E, RepliesGoToTheChannelOfThePacket)
{
    qft::Udp a, b;
    // a is the last sender on port 3000, b on port 3001.
    EXPECT_EQ(hexes(exchange(a, "81 01 04 53 02 FF")), norm({ACK, DONE}));
    b.send(3001, qft::hex_bytes("81 01 04 53 01 FF"));
    auto r1 = b.recv(10000ms), r2 = b.recv(10000ms);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(qft::to_hex(*r1), qft::to_hex(qft::hex_bytes(ACK)));
    EXPECT_EQ(qft::to_hex(*r2), qft::to_hex(qft::hex_bytes(DONE)));
    // Nothing of b's command reached a: its next packet is answered by its own replies alone.
    EXPECT_EQ(hexes(exchange(a, "81 01 04 53 02 FF")), norm({ACK, DONE}));
}

}  // namespace
