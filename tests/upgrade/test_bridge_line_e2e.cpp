// qf_upgrade on serial lines driven as a host's UART drives them: a byte a millisecond at 9600
// baud, with stray bytes, line noise, a host at the wrong speed, floods larger than the receive
// ring, and two hosts at once. The bridge alone stands before a UDP socket of the test on
// 127.0.0.1:3000, in real time or on the module's stepped clock (so that what the bridge does per
// main-loop pass is counted in module time, whatever the machine's speed); where an answer
// matters, the real qf_camera stands there.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "serial_rig.h"

using qft::Bytes;
using qft::hex_bytes;
using qft::to_hex;
using namespace std::chrono_literals;
using upg::Bridged;
using upg::FakeCamera;
using upg::UpgradeRig;

namespace {

const Bytes kVersionInquiry = hex_bytes("81 09 00 02 FF");
const Bytes kDebugOn = hex_bytes("FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD");
const Bytes kDebugOff = hex_bytes("FD 00 01 00 00 00 00 00 00 00 00 00 00 00 00 FE");
const Bytes kVersionReport = hex_bytes("51 B3 00 90 00 00 00 00 00 00 00 00 00");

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

struct WithCamera : ::testing::Test {
    qft::Root camera_root;
    std::unique_ptr<qft::Process> camera = qft::start_camera(camera_root);
    UpgradeRig rig;
    void SetUp() override
    {
        rig.start();
        ASSERT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF")));
        ASSERT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF")));
        rig.host0->drain(100ms);
        rig.host1->drain(100ms);
    }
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
// after it a VISCA inquiry, which is answered; the factory channel is then closed again.
TEST_F(WithCamera, FactoryChannelAtAUartsPace)
{
    auto &h = *rig.host0;
    h.write_paced(kDebugOn + kVersionReport);
    ASSERT_TRUE(h.wait_for(hex_bytes("51 B3 00 90")));
    ASSERT_TRUE(qft::wait_until([&] { return h.seen().size() >= 96; }));
    const Bytes report = h.drain(300ms);
    EXPECT_EQ(report.size(), 96u) << to_hex(report);

    h.write_paced(kDebugOff + kVersionInquiry);
    ASSERT_TRUE(h.wait_for(hex_bytes("90 50")));
    EXPECT_EQ(h.drain(300ms).size(), 10u);
    h.write_paced(kVersionReport);
    EXPECT_TRUE(h.drain(1000ms).empty()) << "debug mode is still on";
    EXPECT_TRUE(rig.host1->drain(100ms).empty());
}

// One stray 51, FD or FE byte right before a command, a byte a millisecond: the command goes to
// the camera whole, and nothing else does.
TEST_F(Bridged, StrayByteBeforeACommandDoesNotSwallowIt)
{
    for (uint8_t stray : {0x51, 0xFD, 0xFE}) {
        SCOPED_TRACE(static_cast<int>(stray));
        rig.host0->write_paced(Bytes{stray} + kVersionInquiry);
        auto got = camera.recv_packet();
        ASSERT_TRUE(got);
        EXPECT_EQ(to_hex(*got), to_hex(kVersionInquiry));
        EXPECT_FALSE(camera.recv_packet(300ms));
    }
    // A stray byte with a quiet line after it goes alone, as a short frame; the command after it
    // is untouched.
    rig.host0->write(hex_bytes("FE"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "FE");
    rig.host0->write_paced(kVersionInquiry);
    got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), to_hex(kVersionInquiry));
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
    const Bytes zoom_inquiry = hex_bytes("81 09 04 47 FF");
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        std::thread other([&] { rig.host1->write_paced(zoom_inquiry); });
        rig.host0->write_paced(kVersionInquiry);
        other.join();
        // The version answer has 10 bytes, the zoom position's 7.
        ASSERT_TRUE(qft::wait_until([&] { return rig.host0->seen().size() + rig.host1->seen().size() >= 17; }));
        const Bytes a = rig.host0->drain(100ms), b = rig.host1->drain(100ms);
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
    auto &a = *rig.host0, &b = *rig.host1;
    a.write_paced(hex_bytes("81 01 04 47 04 00 00 00 FF"));
    ASSERT_TRUE(a.wait_for(hex_bytes("90 41 FF")));
    b.write_paced(hex_bytes("81 01 04 47 01 00 00 00 FF"));
    ASSERT_TRUE(b.wait_for(hex_bytes("90 42 FF")));
    ASSERT_TRUE(a.wait_for(hex_bytes("90 41 FF 90 51 FF")));
    a.write_paced(hex_bytes("81 09 04 47 FF"));
    ASSERT_TRUE(qft::wait_until([&] { return a.seen().size() >= 13; }));
    ASSERT_TRUE(b.wait_for(hex_bytes("90 42 FF 90 52 FF"), 30000ms));
    EXPECT_EQ(to_hex(b.drain(300ms)), "90 42 FF 90 52 FF");
    const Bytes at0 = a.drain(300ms);
    ASSERT_EQ(at0.size(), 13u) << to_hex(at0);
    EXPECT_EQ(to_hex(Bytes(at0.begin(), at0.begin() + 6)), "90 41 FF 90 51 FF");
    EXPECT_EQ(to_hex(Bytes(at0.begin() + 6, at0.begin() + 8)), "90 50");
}
