// The factory command set in the running camera, over UDP as the production station speaks it:
// one table of request/reply pairs (the production-record dialogue with its file, configuration
// lines, the version report, the block commands' fixed replies), the centre calibration report,
// frames of every length, and a kill in the middle of record rewrites leaving the file whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;
using namespace std::string_literals;

constexpr uint16_t PORT = 3000;
const std::string SN = "SN0123456789";                       // 12 bytes
const std::string NAME = std::string("QF-CAM-10X") + std::string(10, '\0');  // 20 bytes

Bytes debug_on()
{
    Bytes f(16, 0);
    f[0] = f[15] = 0xFD;
    return f;
}

class Factory : public ::testing::Test {
public:
    void SetUp() override
    {
        cam = qft::start_camera(root);
        ASSERT_TRUE(cam && cam->running());
    }
    void TearDown() override
    {
        if (HasFailure() && cam) std::cerr << cam->output();
    }
    std::vector<std::string> ask(const std::string &hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); }
    std::string file(const std::string &abs) { return root.read(abs).value_or("<missing>"); }

    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    qft::Udp u;
};

struct Row {
    const char *name;
    std::string request;
    std::vector<std::string> replies;
    std::function<void(Factory &)> check;  // optional
};

TEST_F(Factory, RequestsAndReplies)
{
    EXPECT_EQ(ask("51 B0 00 80"), std::vector<std::string>{}) << "ignored while debug mode is off";
    EXPECT_FALSE(root.exists("/qf/fac/fac_opt.txt"));
    u.send(PORT, debug_on());

    const std::string sn = qft::text_hex(SN), name = qft::text_hex(NAME);
    auto record_is = [](std::string want) {
        return [want](Factory &t) { EXPECT_EQ(t.file("/qf/fac/fac_opt.txt"), want); };
    };
    auto rec = [](uint32_t op, uint32_t worker, uint32_t flag) {
        std::string r(12, '\0');
        const uint32_t w[3] = {op, worker, flag};
        std::memcpy(r.data(), w, 12);
        return r;
    };
    const std::string head = SN + NAME;
    const Row rows[] = {
        {"the record emptied", "51 B0", {"51 B0 F0 FF"}, record_is("")},
        {"serial number into the empty record", "51 B1 01" + sn, {"51 B1 01 FF"}, record_is(SN)},
        {"product name after it", "51 B1 02" + name, {"51 B1 01 FF"}, record_is(head)},
        {"operation 5 done by worker 0x01020304", "51 B1 03 05 01 02 03 04 01", {"51 B1 F0 FF"},
         record_is(head + rec(5, 0x01020304, 1))},
        {"serial number: operation 7 due", "51 B1 01" + sn, {"51 B1 07 FF"}, nullptr},
        {"product name: operation 7 due", "51 B1 02" + name, {"51 B1 07 FF"}, nullptr},
        {"operation 7 done", "51 B1 03 07 00 00 00 09 00", {"51 B1 F0 FF"},
         record_is(head + rec(5, 0x01020304, 1) + rec(7, 9, 0))},
        {"serial number: every operation done", "51 B1 01" + sn, {"51 B1 F0 FF"}, nullptr},
        {"an operation when every one is done", "51 B1 03 05 00 00 00 01 01", {"51 B1 F1 FF"}, nullptr},
        {"an operation out of the expected order", "51 B1 03 09 00 00 00 01 01", {"51 B1 F1 FF"},
         record_is(head + rec(5, 0x01020304, 1) + rec(7, 9, 0))},
        {"an operation before any serial number", "51 B1 03 05 00 00 00 01 01", {"51 B1 F1 FF"}, nullptr},
        {"another module's serial number", "51 B1 01" + qft::text_hex("SN9999999999"), {"51 B1 F1 FF"}, nullptr},
        {"a name before the serial number", "51 B1 02" + name, {"51 B1 F1 FF"}, nullptr},
        {"an unknown step", "51 B1 09", {"51 B1 F1 FF"}, nullptr},
        {"a serial number frame cut short reads zeros", "51 B1 01" + qft::text_hex("SN01"), {"51 B1 F1 FF"}, nullptr},
        {"first configuration line", "51 B1 04" + qft::text_hex("a=1\nb"), {"51 B1 04 FF"},
         [](Factory &t) { EXPECT_EQ(t.file("/qf/app/config"), "a=1\n"); }},
        {"further line", "51 B1 05" + qft::text_hex("speed=9600\n"), {"51 B1 04 FF"},
         [](Factory &t) { EXPECT_EQ(t.file("/qf/app/config"), "a=1\nspeed=9600\n"); }},
        {"a line with a control byte", "51 B1 05" + qft::text_hex("x\x01y\n"), {"51 B1 F1 FF"},
         [](Factory &t) { EXPECT_EQ(t.file("/qf/app/config"), "a=1\nspeed=9600\n"); }},
        {"an empty line", "51 B1 05", {"51 B1 F1 FF"}, nullptr},
        {"a first line without LF is cut at 20 bytes and starts the file anew", "51 B1 04" + qft::text_hex("0123456789abcdefghijKLMN"),
         {"51 B1 04 FF"}, [](Factory &t) { EXPECT_EQ(t.file("/qf/app/config"), "0123456789abcdefghij"); }},
        {"a further line without LF is cut at 40 bytes", "51 B1 05" + qft::text_hex(std::string(50, 'z')), {"51 B1 04 FF"},
         [](Factory &t) { EXPECT_EQ(t.file("/qf/app/config"), "0123456789abcdefghij" + std::string(40, 'z')); }},
        {"printing the record answers nothing", "51 AF", {}, [](Factory &t) {
             EXPECT_TRUE(t.cam->wait_output("sn read: SN0123456789"));
             EXPECT_TRUE(t.cam->wait_output("read: 1 index: 00000007, worker num: 00000009, opt_flag: 00000000"));
         }},
        {"shutter, gain and brightness inquiry", "51 B8 03 90", {}, nullptr},  // checked below
        {"lens inquiry 05", "51 B8 05 90", {"51 B8 05 90 00 00 01 FF"}, nullptr},
        {"lens inquiry 08", "51 B8 08 90", {"51 B8 08 90 00 00 00 FF"}, nullptr},
        {"defect-pixel count", "51 BA 03 90", {"51 BA 03 90 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 FF"}, nullptr},
        {"a block command answered with its result", "51 BE 01 80", {"51 BE 01 80 01 FF"}, nullptr},
        {"the centre cross shown", "51 B9 01 80", {"51 BB 01 80 01 FF"}, nullptr},
        {"the centre cross moved: no reply", "51 B9 13 80 0A", {}, nullptr},
        {"the centre saved: one reply", "51 B9 02 80", {"51 BB 02 80 01 FF"},
         [](Factory &t) { EXPECT_EQ(t.file("/qf/fac/privacymask.txt").size(), 80u); }},
        {"an unknown command", "51 C3 00 80", {}, nullptr},
        {"the VISCA factory hook", "51 AC 00 80", {}, nullptr},
        {"a calibration row with the wrong kind", "51 B4 01 90", {}, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<std::string> got = ask(r.request);
        if (r.request == "51 B8 03 90") {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].substr(0, 11), "51 B8 03 90");
            EXPECT_EQ(qft::hex_bytes(got[0]).size(), 9u);
            continue;
        }
        EXPECT_EQ(got, r.replies) << r.request;
        if (r.check) r.check(*this);
    }
}

TEST_F(Factory, VersionReport)
{
    u.send(PORT, debug_on());
    const auto got = ask("51 B3 00 90");
    ASSERT_EQ(got.size(), 1u);
    const Bytes b = qft::hex_bytes(got[0]);
    ASSERT_EQ(b.size(), 96u);
    const std::string s(b.begin(), b.end());
    EXPECT_EQ(s.substr(0, 4), "\x51\xB3\x00\x90"s);
    EXPECT_EQ(s.substr(4, 6), "K1020 ");
    for (size_t at : {29u, 51u, 73u, 94u}) EXPECT_EQ(s.substr(at, 2), "\r\n") << at;
    // The build date "yyyy.mm.dd hh:mm:ss", twice (the program's and the library's).
    for (size_t at : {10u, 75u}) {
        const std::string d = s.substr(at, 19);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(d[0])) && d[4] == '.' && d[7] == '.' && d[10] == ' ' && d[13] == ':' &&
                    d[16] == ':')
            << d;
        const int month = std::stoi(d.substr(5, 2));
        EXPECT_GE(month, 1);
        EXPECT_LE(month, 12);
    }
    EXPECT_EQ(s.substr(31, 20), std::string("T9Q4470_B15F") + std::string(8, '\0'));
    EXPECT_EQ(s.substr(53, 20), std::string("Quillfern") + std::string(11, '\0'));
}

TEST_F(Factory, CentreCalibrationReport)
{
    u.send(PORT, debug_on());
    ASSERT_EQ(ask("51 B9 01 80"), std::vector<std::string>{"51 BB 01 80 01 FF"});
    EXPECT_EQ(ask("51 B9 13 80 0A"), std::vector<std::string>{});  // 10 left
    EXPECT_EQ(ask("51 B9 11 80 04"), std::vector<std::string>{});  // 4 up
    ASSERT_EQ(ask("51 B9 02 80"), std::vector<std::string>{"51 BB 02 80 01 FF"});
    // The 25 frames-per-second slot (the picture's rate): 10 left (x sign word 0: bit 15 set)
    // and 4 up (y sign word 1: no bit 15); the 30 slot is empty (sign words 0: bit 15 set).
    const std::string want = "51 B9 30 80 01 80 0A 00 04 80 00 80 00 00 00 00 00 FF";
    std::vector<std::string> got;
    EXPECT_TRUE(qft::wait_until([&] {
        got = ask("51 B9 30 80");
        return got == std::vector<std::string>{want};
    })) << (got.empty() ? "" : got[0]);
}

TEST_F(Factory, FramesOfEveryLengthAreSafe)
{
    u.send(PORT, debug_on());
    for (int cmd = 0xAC; cmd <= 0xBE; ++cmd) {
        if (cmd == 0xB4 || cmd == 0xB8 || cmd == 0xBA) continue;  // calibrations: long-running, not bad input
        for (size_t len = 1; len <= 40; len += 3) {
            Bytes f(len, 0xEE);
            f[0] = 0x51;
            if (len > 1) f[1] = static_cast<uint8_t>(cmd);
            if (len > 2) f[2] = 0x01;
            if (len > 3) f[3] = 0x80;
            u.send(PORT, f);
        }
        ASSERT_TRUE(cam->running()) << std::hex << cmd;
    }
    // The channel handles its datagrams in order: the first exchange takes every answer to the
    // frames before it; the second shows the camera still answering as before.
    ask("81 09 00 02 FF");
    EXPECT_EQ(ask("81 09 00 02 FF").size(), 1u) << "the version inquiry";
    EXPECT_TRUE(cam->running());
    const auto config = root.read("/qf/app/config");
    if (config) {
        for (unsigned char c : *config) EXPECT_TRUE(c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F)) << int(c);
    }
}

TEST_F(Factory, KillDuringRecordRewritesLeavesTheFileWhole)
{
    u.send(PORT, debug_on());
    const std::string sn = qft::text_hex(SN), name = qft::text_hex(NAME);
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            cam = qft::start_camera(root);
            ASSERT_TRUE(cam && cam->running());
            u.send(PORT, debug_on());
        }
        ASSERT_EQ(ask("51 B0"), std::vector<std::string>{"51 B0 F0 FF"});
        ASSERT_EQ(ask("51 B1 01" + sn), std::vector<std::string>{"51 B1 01 FF"});
        ASSERT_EQ(ask("51 B1 02" + name), std::vector<std::string>{"51 B1 01 FF"});
        // A stream of rewrites (emptied, serial number, name, first operation, again and again),
        // killed in the middle of it.
        for (int i = 0; i < 200; ++i)
            for (const std::string &f : {"51 B0"s, "51 B1 01" + sn, "51 B1 02" + name, "51 B1 03 05 00 00 00 07 01"s})
                u.send(PORT, qft::hex_bytes(f));
        int seen = 0;
        while (seen < 40 + 150 * round && u.recv(5000ms)) ++seen;
        cam->kill(SIGKILL);
        cam->wait_exit();
        // Whole: one of the states the rewrites leave, never a torn one.
        std::string rec(12, '\0');
        const uint32_t w[3] = {5, 7, 1};
        std::memcpy(rec.data(), w, 12);
        const std::string full = SN + NAME + rec;
        const std::string f = root.read("/qf/fac/fac_opt.txt").value_or("<missing>");
        EXPECT_TRUE(f.size() == 0 || f.size() == 12 || f.size() == 32 || f.size() == 44) << "round " << round << ": " << f.size();
        EXPECT_EQ(f, full.substr(0, f.size())) << "round " << round;
        u.drain();
    }
}

}  // namespace
