// qf_upgrade on serial lines driven as a host's UART drives them: a byte a millisecond at 9600
// baud, with stray bytes, line noise, a host at the wrong speed, floods larger than the receive
// ring, and two hosts at once. The bridge runs on the module's stepped clock, so that what it does
// per main-loop pass, and when a line is quiet, is counted in module time, whatever the machine's
// speed. It stands alone before a UDP socket of the test on 127.0.0.1:3000, or, where an answer
// matters, before the real qf_camera, which runs in real time.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

#include "serial_rig.h"

using qft::Bytes;
using qft::hex_bytes;
using qft::to_hex;
using namespace std::chrono_literals;
using upg::FakeCamera;
using upg::UpgradeRig;

namespace {

const Bytes kVersionInquiry = hex_bytes("81 09 00 02 FF");
const Bytes kDebugOn = hex_bytes("FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD");
const Bytes kDebugOff = hex_bytes("FD 00 01 00 00 00 00 00 00 00 00 00 00 00 00 FE");
const Bytes kVersionReport = hex_bytes("51 B3 00 90 00 00 00 00 00 00 00 00 00");
const Bytes kZoomInquiry = hex_bytes("81 09 04 47 FF");

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bridge alone on the module's stepped clock: the line brings bytes at the pace the test
// sets, in module time.
struct SteppedBridge : ::testing::Test {
    FakeCamera camera;
    UpgradeRig rig{std::map<std::string, std::string>{{"QF_SIM_CLOCK", "step"}}};
    void SetUp() override { rig.start(); }
    void advance(unsigned ms) { qft::sim_ctl(rig.root, "advance " + std::to_string(ms)); }
    // `bytes` reach the program's end of line 0; `per_step` of them every `step_ms` of module time.
    void feed(const Bytes &bytes, size_t per_step, unsigned step_ms)
    {
        for (size_t at = 0; at < bytes.size(); at += per_step) {
            const size_t n = std::min(per_step, bytes.size() - at);
            arrive(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)));
            advance(step_ms);
            collect();
        }
    }
    // Writes `bytes` on line 0 and waits until they all wait at the program's end (its reader
    // runs only as the clock advances).
    void arrive(const Bytes &bytes)
    {
        const size_t before = upg::pending_input(rig.line0.program_end());
        rig.host0->write(bytes);
        ASSERT_TRUE(qft::wait_until(
            [&] { return upg::pending_input(rig.line0.program_end()) >= before + bytes.size(); }, 10000ms, 0ms))
            << "the line did not bring the bytes";
    }
    // Every datagram the camera has been sent since the last call that is not a ready poll (the
    // bridge sends before the clock's advance returns).
    std::vector<Bytes> forwarded()
    {
        collect();
        std::vector<Bytes> out;
        out.swap(got_);
        return out;
    }

private:
    void collect()
    {
        while (auto b = camera.recv(0ms))
            if (*b != FakeCamera::kPoll) got_.push_back(*b);
    }
    std::vector<Bytes> got_;
};

// qf_upgrade on the module's stepped clock before the real qf_camera, which runs in real time: the
// hosts' bytes reach the bridge a byte a millisecond of the bridge's time, however loaded the
// machine is (a line is quiet only where the test says so), and the camera answers as it does.
class CameraLines {
public:
    explicit CameraLines(bool camera_now = true)
    {
        rig.start();
        settle();
        if (camera_now) start_camera();
    }
    qft::Root camera_root;
    std::unique_ptr<qft::Process> camera;
    UpgradeRig rig{std::map<std::string, std::string>{{"QF_SIM_CLOCK", "step"}}};
    upg::HostPort &host(int port) { return rig.host(port); }

    // Starts the camera and waits for its ready notice on both lines (the bridge polls every
    // 100 ms of its time, and gives up after 201 polls).
    void start_camera()
    {
        camera = qft::start_camera(camera_root);
        const bool up = qft::wait_until(
            [&] {
                advance(100);
                return rig.host0->wait_for(hex_bytes("90 38 FF"), 100ms) && rig.host1->wait_for(hex_bytes("90 38 FF"), 100ms);
            },
            60000ms, 0ms);
        if (!up) throw std::runtime_error("no ready notice");
        rig.host0->drain(100ms);
        rig.host1->drain(100ms);
    }
    void advance(unsigned ms) { qft::sim_ctl(rig.root, "advance " + std::to_string(ms)); }
    // As the program starts, its readers take what the lines bring in real time until they first
    // wait on the clock; from then on a byte stays at the line's end until the clock advances. A
    // byte that starts no frame shows when that is, on each line.
    void settle()
    {
        for (int port : {0, 1}) {
            const std::string &end = (port ? rig.line1 : rig.line0).program_end();
            const bool waits = qft::wait_until(
                [&] {
                    const size_t before = upg::pending_input(end);
                    rig.host(port).write(Bytes{0x00});
                    return qft::wait_until([&] { return upg::pending_input(end) > before; }, 200ms, 0ms) &&
                           !qft::wait_until([&] { return upg::pending_input(end) <= before; }, 50ms, 0ms);
                },
                20000ms, 0ms);
            if (!waits) throw std::runtime_error("the program's readers never wait on the clock");
        }
        advance(1);
    }
    // The hosts type on both lines at once, a byte a millisecond of the bridge's time; the bridge
    // then runs long enough to forward what came.
    void type(const Bytes &on0, const Bytes &on1 = {})
    {
        for (size_t i = 0; i < std::max(on0.size(), on1.size()); ++i) {
            const size_t before0 = upg::pending_input(rig.line0.program_end());
            const size_t before1 = upg::pending_input(rig.line1.program_end());
            if (i < on0.size()) rig.host0->write(Bytes{on0[i]});
            if (i < on1.size()) rig.host1->write(Bytes{on1[i]});
            const bool came = qft::wait_until(
                [&] {
                    return upg::pending_input(rig.line0.program_end()) >= before0 + (i < on0.size()) &&
                           upg::pending_input(rig.line1.program_end()) >= before1 + (i < on1.size());
                },
                10000ms, 0ms);
            if (!came) throw std::runtime_error("the line did not bring the bytes");
            advance(1);
        }
        advance(20);
    }
};

struct WithCamera : ::testing::Test {
    CameraLines lines;
    upg::HostPort &host0 = lines.host(0);
    upg::HostPort &host1 = lines.host(1);
};

// Bytes that start no frame: not 8x, FD, FE or 51.
Bytes noise(size_t n)
{
    Bytes out;
    for (uint32_t x = 12345; out.size() < n;) {
        x = x * 1103515245u + 12345u;
        const auto b = static_cast<uint8_t>(x >> 16);
        if ((b & 0xF0) != 0x80 && b != 0xFD && b != 0xFE && b != 0x51) out.push_back(b);
    }
    return out;
}

}  // namespace

// Debug mode on, then the factory version report, each frame a byte a millisecond: the report
// comes back. Then debug off, whose last byte (its sum FE) starts no frame of its own, and right
// after it a VISCA inquiry, which is answered; the factory channel is then closed again (a report
// asked then gets no answer: the inquiry behind it is the next answer).
TEST_F(WithCamera, FactoryChannelAtAUartsPace)
{
    lines.type(kDebugOn + kVersionReport);
    ASSERT_TRUE(qft::wait_until([&] { return host0.seen().size() >= 96; }, 60000ms));
    const Bytes report = host0.drain(300ms);
    EXPECT_EQ(report.size(), 96u) << to_hex(report);
    EXPECT_TRUE(upg::contains(report, hex_bytes("51 B3 00 90"))) << to_hex(report);

    lines.type(kDebugOff + kVersionInquiry);
    ASSERT_TRUE(qft::wait_until([&] { return host0.seen().size() >= 10; }, 60000ms));
    EXPECT_EQ(host0.drain(300ms).size(), 10u);
    lines.type(kVersionReport + kVersionInquiry);
    ASSERT_TRUE(qft::wait_until([&] { return host0.seen().size() >= 10; }, 60000ms));
    EXPECT_EQ(to_hex(host0.drain(300ms)).substr(0, 5), "90 50") << "debug mode is still on";
    EXPECT_TRUE(host1.drain(100ms).empty());
}

// One stray 51, FD or FE byte right before a command, a byte a millisecond: the command goes to
// the camera whole, and nothing else does.
TEST_F(SteppedBridge, StrayByteBeforeACommandDoesNotSwallowIt)
{
    for (uint8_t stray : {0x51, 0xFD, 0xFE}) {
        SCOPED_TRACE(static_cast<int>(stray));
        feed(Bytes{stray} + kVersionInquiry, 1, 1);
        advance(600);
        const auto got = forwarded();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(to_hex(got[0]), to_hex(kVersionInquiry));
    }
    // A stray byte with a quiet line after it goes alone, as a short frame; the command after it
    // is untouched.
    feed(hex_bytes("FE"), 1, 1);
    advance(200);
    auto got = forwarded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(to_hex(got[0]), "FE");
    feed(kVersionInquiry, 1, 1);
    advance(50);
    got = forwarded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(to_hex(got[0]), to_hex(kVersionInquiry));
}

// 1500 bytes of line noise and a packet behind them reach the bridge at once: the packet is
// forwarded in the next few passes of the main loop, not one pass per byte of noise.
TEST_F(SteppedBridge, NoiseIsDroppedAsFastAsItComes)
{
    arrive(noise(1500) + kVersionInquiry);
    advance(50);
    const auto got = forwarded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(to_hex(got[0]), to_hex(kVersionInquiry));
}

// A host at another speed fills the line with what the port makes of its bytes, about a
// thousand a second, for three seconds (the ring would hold two); then it sends at the right
// speed, and is heard at once: the noise never filled the receive ring.
TEST_F(SteppedBridge, HostAtTheWrongSpeedNeverFillsTheRing)
{
    for (unsigned host_baud : {2400u, 38400u, 115200u}) {
        SCOPED_TRACE(host_baud);
        Bytes sent;
        while (sent.size() < 3 * host_baud / 10)  // three seconds of it
            sent.insert(sent.end(), kVersionInquiry.begin(), kVersionInquiry.end());
        Bytes heard = upg::heard_at(9600, host_baud, sent);
        heard.resize(std::min<size_t>(heard.size(), 3000));
        feed(heard, 20, 20);
        for (const Bytes &b : forwarded()) EXPECT_NE(to_hex(b), to_hex(kVersionInquiry));
        advance(600);  // the host changes its speed: the line is quiet a while
        arrive(kVersionInquiry);
        advance(50);
        const auto got = forwarded();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(to_hex(got.back()), to_hex(kVersionInquiry));
    }
}

// A host sends 1200 distinct zoom-direct packets three times as fast as the bridge forwards them:
// the receive ring fills and drops what does not fit. Every packet forwarded is one the host
// sent, in the order sent; the packets cut by a drop are lost whole. The line then carries a
// command as before.
TEST_F(SteppedBridge, FloodLargerThanTheRingDropsWholePackets)
{
    std::vector<Bytes> sent;
    Bytes flood;
    for (uint32_t i = 0; i < 1200; ++i) {
        const uint32_t p = (i * 40503u) & 0xFFFF;  // distinct positions, spread over the range
        sent.push_back(hex_bytes("81 01 04 47 00 00 00 00 FF"));
        for (int k = 0; k < 4; ++k) sent.back()[4 + k] = static_cast<uint8_t>((p >> (12 - 4 * k)) & 0xF);
        flood.insert(flood.end(), sent.back().begin(), sent.back().end());
    }
    feed(flood, 30, 10);
    std::vector<Bytes> got = forwarded();
    for (int i = 0; i < 8; ++i) {  // the ring drains a packet a pass
        advance(500);
        for (Bytes &b : forwarded()) got.push_back(std::move(b));
    }
    size_t next = 0;
    for (const Bytes &b : got) {
        const auto it = std::find(sent.begin() + static_cast<long>(next), sent.end(), b);
        ASSERT_NE(it, sent.end()) << "forwarded a packet nobody sent (or out of order): " << to_hex(b);
        next = static_cast<size_t>(it - sent.begin()) + 1;
    }
    EXPECT_GT(got.size(), 200u);
    EXPECT_LT(got.size(), 1200u) << "the ring never overflowed";

    arrive(kVersionInquiry);
    advance(50);
    const auto after = forwarded();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(to_hex(after[0]), to_hex(kVersionInquiry));
}

// Two hosts at once, a byte a millisecond each: one asks the version on line 0 while the other
// asks the zoom position on line 1. Each line gets its own answer, and only that.
TEST_F(WithCamera, TwoHostsEachGetTheirOwnAnswers)
{
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        lines.type(kVersionInquiry, kZoomInquiry);
        // The version answer has 10 bytes, the zoom position's 7.
        ASSERT_TRUE(qft::wait_until([&] { return host0.seen().size() + host1.seen().size() >= 17; }, 60000ms));
        const Bytes a = host0.drain(100ms), b = host1.drain(100ms);
        EXPECT_TRUE(a.size() == 10 && a[0] == 0x90 && a[1] == 0x50) << "line 0: " << to_hex(a);
        EXPECT_TRUE(b.size() == 7 && b[0] == 0x90 && b[1] == 0x50) << "line 1: " << to_hex(b);
    }
}

// Two hosts drive the zoom: each ACK and each Completion reaches the line of its command. The
// second zoom direct completes the first at once (the lens takes the new target): that
// Completion goes to line 0; the second's comes once the lens arrives, to line 1. An inquiry on
// line 0 meanwhile is answered there.
TEST_F(WithCamera, CompletionsReachTheLineOfTheirCommand)
{
    auto &a = host0, &b = host1;
    lines.type(hex_bytes("81 01 04 47 04 00 00 00 FF"));
    ASSERT_TRUE(a.wait_for(hex_bytes("90 41 FF")));
    lines.type({}, hex_bytes("81 01 04 47 01 00 00 00 FF"));
    ASSERT_TRUE(b.wait_for(hex_bytes("90 42 FF")));
    ASSERT_TRUE(a.wait_for(hex_bytes("90 41 FF 90 51 FF")));
    lines.type(kZoomInquiry);
    ASSERT_TRUE(qft::wait_until([&] { return a.seen().size() >= 13; }));
    ASSERT_TRUE(b.wait_for(hex_bytes("90 42 FF 90 52 FF"), 30000ms));
    EXPECT_EQ(to_hex(b.drain(300ms)), "90 42 FF 90 52 FF");
    const Bytes at0 = a.drain(300ms);
    ASSERT_EQ(at0.size(), 13u) << to_hex(at0);
    EXPECT_EQ(to_hex(Bytes(at0.begin(), at0.begin() + 6)), "90 41 FF 90 51 FF");
    EXPECT_EQ(to_hex(Bytes(at0.begin() + 6, at0.begin() + 8)), "90 50");
}

namespace {

// The camera's answers: the version (ending 10 20 02 FF) and the zoom position (90 50 0p 0q 0r 0s FF).
size_t version_answers(const Bytes &b) { return upg::count_of(b, hex_bytes("10 20 02 FF")); }
size_t zoom_answers(const Bytes &b)
{
    size_t n = 0;
    for (size_t i = 0; i + 7 <= b.size(); ++i)
        n += b[i] == 0x90 && b[i + 1] == 0x50 && b[i + 2] < 0x10 && b[i + 3] < 0x10 && b[i + 4] < 0x10 && b[i + 5] < 0x10 &&
             b[i + 6] == 0xFF;
    return n;
}

}  // namespace

// The menu is shown, and the host on line 1 moves through it: its keys get no answer. Meanwhile
// line 0's host asks the version every 300 ms: it gets every answer, and line 1 none of them.
TEST_F(WithCamera, MenuKeysOnOneLineWhileTheOtherAsks)
{
    auto &a = host0, &b = host1;
    lines.type({}, hex_bytes("81 01 04 DF 01 FF"));
    ASSERT_TRUE(b.wait_for(hex_bytes("90 41 FF 90 51 FF"), 60000ms));
    b.drain(200ms);
    size_t asked = 0;
    for (int k = 0; k < 30; ++k) {
        const Bytes key = hex_bytes(k % 2 ? "81 01 04 07 03 FF" : "81 01 04 07 02 FF");
        if (k % 3 == 0) {
            lines.type(kVersionInquiry, key);
            ++asked;
        } else {
            lines.type({}, key);
        }
        lines.advance(80);
    }
    qft::wait_until([&] { return version_answers(a.seen()) >= asked; }, 60000ms);
    const Bytes at0 = a.drain(300ms), at1 = b.drain(300ms);
    EXPECT_EQ(version_answers(at0), asked) << to_hex(at0) << " | line 1: " << to_hex(at1);
    EXPECT_EQ(at0.size(), 10u * asked) << to_hex(at0);
    EXPECT_EQ(to_hex(at1), "") << "the menu keys are answered nothing";
    lines.type({}, hex_bytes("81 01 04 DF 02 FF"));
    EXPECT_TRUE(b.wait_for(hex_bytes("90 41 FF 90 51 FF"), 60000ms));
}

// What the camera never answers on line 1: the front end's own commands, a stored value and an
// inquiry it does not keep. Each is followed by the baud inquiry, while line 0 asks the version
// before, beside and after them: each line gets its own answers, and only those.
TEST_F(WithCamera, UnansweredPacketsOnOneLineWhileTheOtherAsks)
{
    struct Case {
        const char *packet;
        const char *front_end_reply;  // what the front end answers itself
    };
    const Case cases[] = {
        {"81 01 04 24 00 00 00 FF", "90 40 FF 90 50 FF"},
        {"81 01 04 40 00 71 FF", "90 10 FF"},
        {"81 01 04 40 11 02 FF", ""},
        {"81 09 04 40 09 FF", ""},
        {"81 09 04 E5 FF", ""},
    };
    auto &a = host0, &b = host1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packet);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const Bytes packet = hex_bytes(c.packet);
            if (round == 0) {
                lines.type(kVersionInquiry, packet);
            } else if (round == 1) {
                lines.type(kVersionInquiry);
                lines.type({}, packet);
            } else {
                lines.type({}, packet);
                lines.type(kVersionInquiry);
            }
            // A host that changes the line's speed waits for the change to be done.
            if (*c.front_end_reply) {
                ASSERT_TRUE(b.wait_for(hex_bytes(c.front_end_reply), 60000ms));
            }
            lines.type(kVersionInquiry, hex_bytes("81 09 04 24 00 FF"));
            lines.advance(300);
            lines.type(kVersionInquiry);
            qft::wait_until([&] { return version_answers(a.seen()) >= 3; }, 60000ms);
            b.wait_for(hex_bytes("90 50 00 00 FF"), 60000ms);
            const Bytes at0 = a.drain(300ms), at1 = b.drain(300ms);
            EXPECT_EQ(version_answers(at0), 3u) << to_hex(at0) << " | line 1: " << to_hex(at1);
            EXPECT_EQ(at0.size(), 30u);
            const std::string own = std::string(c.front_end_reply) + (*c.front_end_reply ? " " : "") + "90 50 00 00 FF";
            EXPECT_EQ(to_hex(at1), own);
        }
    }
}

// The camera stalls for 1.5 s: line 1 asks the zoom position, then line 0 the version twenty
// times. Once the camera goes on, every answer reaches the line that asked it.
TEST_F(WithCamera, DeepWaitingListWhileTheCameraStalls)
{
    auto &a = host0, &b = host1;
    ASSERT_EQ(::kill(lines.camera->pid(), SIGSTOP), 0);
    const auto stalled = std::chrono::steady_clock::now();
    lines.type({}, kZoomInquiry);
    for (int i = 0; i < 20; ++i) lines.type(kVersionInquiry);
    std::this_thread::sleep_until(stalled + 1500ms);
    ASSERT_EQ(::kill(lines.camera->pid(), SIGCONT), 0);
    ASSERT_TRUE(qft::wait_until([&] { return a.seen().size() + b.seen().size() >= 207; }, 60000ms));
    const Bytes at0 = a.drain(300ms), at1 = b.drain(300ms);
    EXPECT_EQ(version_answers(at0), 20u);
    EXPECT_EQ(at0.size(), 200u);
    EXPECT_EQ(zoom_answers(at1), 1u);
    EXPECT_EQ(at1.size(), 7u) << to_hex(at1);
}

// A host asks while the camera is still starting: that packet is lost. Once the camera is up, the
// hosts on both lines ask, and each gets its own answer.
TEST(SerialLinesAtStartUp, HostAskingDuringStartUpTakesNoOtherAnswer)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CameraLines lines(false);
        lines.type({}, kVersionInquiry);
        lines.start_camera();
        if (round == 0) {
            lines.type(kZoomInquiry, kVersionInquiry);
        } else {
            lines.type(kZoomInquiry);
            lines.type({}, kVersionInquiry);
        }
        auto &a = lines.host(0), &b = lines.host(1);
        ASSERT_TRUE(qft::wait_until([&] { return a.seen().size() + b.seen().size() >= 17; }, 60000ms));
        const Bytes at0 = a.drain(300ms), at1 = b.drain(300ms);
        EXPECT_EQ(zoom_answers(at0), 1u) << to_hex(at0);
        EXPECT_EQ(at0.size(), 7u) << to_hex(at0);
        EXPECT_EQ(version_answers(at1), 1u) << to_hex(at1);
        EXPECT_EQ(at1.size(), 10u) << to_hex(at1);
    }
}

// A factory frame ends where its command says: the version report 51 B3 00 90 is four bytes, and
// a VISCA packet written right behind it, a byte a millisecond, 0 to 95 ms later, is forwarded on
// its own.
TEST_F(SteppedBridge, PacketAfterAShortFactoryFrame)
{
    for (unsigned gap = 0; gap < 100; gap += 5) {
        SCOPED_TRACE(gap);
        feed(hex_bytes("51 B3 00 90"), 1, 1);
        if (gap) advance(gap);
        feed(kVersionInquiry, 1, 1);
        advance(200);
        const auto got = forwarded();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(to_hex(got[0]), "51 B3 00 90");
        EXPECT_EQ(to_hex(got[1]), to_hex(kVersionInquiry));
    }
}

// Two and three stray bytes, and line noise, before a packet or a frame, a byte a millisecond: a
// frame that turns out to be none of its kind was begun by a stray byte, and the frame behind it
// is forwarded whole.
TEST_F(SteppedBridge, StrayBytesNeverSwallowTheFrameBehindThem)
{
    const Bytes report = hex_bytes("51 B3 00 90");
    struct Case {
        Bytes line;
        std::vector<Bytes> frames;  // the last ones forwarded
    };
    std::vector<Case> cases;
    for (const char *stray : {"51 00", "FD 12", "FE 3A", "51 B3", "FD 00 00", "FE 00 81"})
        cases.push_back({hex_bytes(stray) + kVersionInquiry, {kVersionInquiry}});
    for (const char *stray : {"81", "88"}) {
        cases.push_back({hex_bytes(stray) + kDebugOn + report, {kDebugOn, report}});
        cases.push_back({hex_bytes(stray) + report, {report}});
    }
    for (const char *stray : {"81 01", "FD 01"}) cases.push_back({hex_bytes(stray) + kDebugOn + report, {kDebugOn, report}});
    for (size_t n : {30u, 300u}) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            Bytes noise;
            for (uint32_t x = seed * 7919u + static_cast<uint32_t>(n); noise.size() < n;) {
                x = x * 1103515245u + 12345u;
                noise.push_back(static_cast<uint8_t>(x >> 16));
            }
            cases.push_back({noise + kDebugOn + report, {kDebugOn, report}});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(to_hex(c.line));
        feed(c.line, 1, 1);
        advance(600);  // quiet: whatever the noise began is over
        const auto got = forwarded();
        ASSERT_GE(got.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(to_hex(got[got.size() - c.frames.size() + i]), to_hex(c.frames[i]));
    }
}
