// qf_upgrade end to end: the running program with both serial ports on socat pty pairs. A host
// types on the host ends; on the other side of the link stands either a UDP socket of the test on
// 127.0.0.1:3000 (to see exactly what is forwarded) or the real qf_camera.
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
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

// Datagrams this network namespace has received for a port nobody listens on.
uint64_t udp_no_port_count()
{
    std::ifstream f("/proc/net/snmp");
    std::string line, names;
    while (std::getline(f, line)) {
        if (line.rfind("Udp: ", 0) != 0) continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream n(names), v(line);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "NoPorts") return std::stoull(value);
    }
    return 0;
}

}  // namespace

TEST_F(Bridged, EveryThreadHasItsOwnName)
{
    const std::multiset<std::string> names = qft::thread_names(rig.proc->pid());
    for (const char *n : {"uart_read0", "uart_read1", "upg_visca_snd", "upg_visca_recv"}) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(names.count("qf_upgrade"), 1u) << "only the main thread carries the program's name";
}

TEST_F(Bridged, ForwardsEachPacketAndWritesRepliesToTheLastPacketsPort)
{
    rig.host0->write(hex_bytes("81 09 04 47 FF"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 09 04 47 FF");
    camera.reply(hex_bytes("90 50 01 02 03 04 FF"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 50 01 02 03 04 FF")));

    rig.host1->write(hex_bytes("FE 07 00 00 02"));  // a short private frame goes as it is
    got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "FE 07 00 00 02");
    camera.reply(hex_bytes("90 41 FF"));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 41 FF")));

    EXPECT_FALSE(upg::contains(rig.host0->drain(), hex_bytes("90 41 FF")));
    EXPECT_FALSE(upg::contains(rig.host1->seen(), hex_bytes("90 50 01 02 03 04 FF")));
}

TEST_F(Bridged, ReplyBeforeAnyPacketGoesToPort0AndTheReadyNoticeToBoth)
{
    camera.reply(hex_bytes("90 38 EE 00"));  // a reset notice is an ordinary reply
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 38 EE 00")));
    camera.reply(hex_bytes("90 38 FF 03"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF 03")));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF 03")));
    EXPECT_TRUE(rig.proc->wait_output(">>>> Upgrade visca init over!"));
    EXPECT_FALSE(upg::contains(rig.host1->seen(), hex_bytes("90 38 EE 00")));
}

TEST_F(Bridged, BaudRateCommandSwitchesTheLineBetweenItsTwoReplies)
{
    rig.host0->write(hex_bytes("81 01 04 24 00 00 03 FF"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 01 04 24 00 00 03 FF");
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 40 FF 90 50 FF")));
    EXPECT_EQ(upg::line_speed(rig.line0.program_end()), 115200u);
    EXPECT_EQ(upg::line_speed(rig.line1.program_end()), 9600u);

    rig.host1->write(hex_bytes("81 01 04 24 00 00 02 FF"));
    got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 01 04 24 00 00 02 FF");
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 40 FF 90 50 FF")));
    EXPECT_EQ(upg::line_speed(rig.line1.program_end()), 38400u);

    // The line still carries commands at its new speed.
    rig.host0->write(hex_bytes("81 09 00 02 FF"));
    got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 09 00 02 FF");
}

TEST_F(Bridged, ArmingAndStartRequests)
{
    auto step = [&](upg::HostPort &h, uint8_t pq) {
        Bytes pkt = hex_bytes("81 01 04 40 00 00 FF");
        pkt[5] = pq;
        h.take();
        h.write(pkt);
        auto fwd = camera.recv_packet();  // the camera sees every upgrade command too
        EXPECT_TRUE(fwd && *fwd == pkt);
        EXPECT_TRUE(h.wait_for(hex_bytes("90")));
        EXPECT_TRUE(qft::wait_until([&] { return h.seen().size() >= 3; }));
        return to_hex(h.take());
    };
    auto &h = *rig.host1;
    EXPECT_EQ(step(h, 0x21), "90 20 FF");  // start request before arming
    EXPECT_EQ(step(h, 0x72), "90 20 FF");  // out of order
    EXPECT_EQ(step(h, 0x71), "90 10 FF");
    EXPECT_EQ(step(h, 0x73), "90 20 FF");  // a step skipped
    EXPECT_EQ(step(h, 0x72), "90 10 FF");
    EXPECT_EQ(step(h, 0x71), "90 10 FF");  // step 0 starts again
    EXPECT_EQ(step(h, 0x72), "90 10 FF");
    EXPECT_EQ(step(h, 0x73), "90 10 FF");  // armed
    EXPECT_EQ(step(h, 0x74), "90 10 FF");
    EXPECT_EQ(step(h, 0x35), "90 20 FF");  // not a well-formed start request
    EXPECT_EQ(step(h, 0x71), "90 10 FF");  // restart: no longer armed
    EXPECT_EQ(step(h, 0x11), "90 20 FF");
    EXPECT_TRUE(rig.proc->running());
    EXPECT_TRUE(rig.host0->drain(100ms).empty());
}

// Writes the pieces with a pause between them, as a host's UART delivers a packet over several
// reads of the bridge.
static void write_in_pieces(upg::HostPort &h, const std::vector<std::string> &pieces, std::chrono::milliseconds gap)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        h.write(hex_bytes(pieces[i]));
    }
}

// The bridge's own commands in pieces act as whole ones, and the camera sees each once.
TEST_F(Bridged, LocalCommandsInPiecesActAsWholeOnes)
{
    write_in_pieces(*rig.host0, {"81 01 04 24 00", "00 03", "FF"}, 40ms);
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 01 04 24 00 00 03 FF");
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 40 FF 90 50 FF")));
    EXPECT_EQ(upg::line_speed(rig.line0.program_end()), 115200u);

    for (const char *pq : {"71", "72", "73"}) {
        rig.host1->take();
        write_in_pieces(*rig.host1, {"81", "01", "04", "40", "00", pq, "FF"}, 15ms);
        got = camera.recv_packet();
        ASSERT_TRUE(got);
        EXPECT_EQ(to_hex(*got), std::string("81 01 04 40 00 ") + pq + " FF");
        EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 10 FF"))) << pq;
    }
    EXPECT_EQ(to_hex(rig.host1->drain(200ms)), "90 10 FF");  // one answer for the last step
    EXPECT_FALSE(camera.recv_packet(200ms));                   // each step forwarded once
}

// A packet whose FF was lost does not swallow what the host sends after a quiet spell.
TEST_F(Bridged, PacketWithoutItsEndIsDroppedAfterAQuietSpell)
{
    rig.host0->write(hex_bytes("81 01 04"));
    std::this_thread::sleep_for(1000ms);  // well past the half second the bridge waits
    rig.host0->write(hex_bytes("07 02 FF"));
    std::this_thread::sleep_for(50ms);
    rig.host0->write(hex_bytes("81 09 04 00 FF"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 09 04 00 FF");
}

TEST_F(Bridged, GarbageAtAnotherBaudRateIsDroppedAndTheLineRecovers)
{
    // A host at the wrong speed: the port sees bytes that are no frames (and some that start one).
    std::mt19937 rng(1234);
    Bytes garbage;
    const uint8_t typical[] = {0x00, 0x80, 0xF8, 0xFE, 0xE0, 0xFF, 0x78, 0x86};
    for (int i = 0; i < 400; ++i)
        garbage.push_back(i % 3 ? typical[rng() % sizeof typical] : static_cast<uint8_t>(rng()));
    rig.host0->write(garbage);
    // The host repeats its command until the camera hears it, as a host without an ACK does.
    const Bytes cmd = hex_bytes("81 09 04 00 FF");
    bool heard = qft::wait_until(
        [&] {
            rig.host0->write(cmd);
            while (auto b = camera.recv(200ms))
                if (*b == cmd) return true;
            return false;
        },
        30000ms, 0ms);
    EXPECT_TRUE(heard);
    camera.reply(hex_bytes("90 50 02 FF"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 50 02 FF")));
    EXPECT_TRUE(rig.proc->running());
}

TEST_F(Bridged, FloodLargerThanTheRingLeavesTheOtherPortServing)
{
    rig.host0->write(Bytes(16384, 0x00));
    rig.host1->write(hex_bytes("81 09 04 00 FF"));
    auto got = camera.recv_packet(10000ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 09 04 00 FF");
    camera.reply(hex_bytes("90 50 02 FF"));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 50 02 FF")));
    EXPECT_TRUE(rig.proc->running());
}

TEST_F(Bridged, PortThatDisappearsLeavesTheOtherPortServing)
{
    rig.host1->write(hex_bytes("81 09 04 00 FF"));
    ASSERT_TRUE(camera.recv_packet());
    rig.host1.reset();
    rig.line1.cut();
    camera.reply(hex_bytes("90 50 02 FF"));  // its port is gone: reported, nothing more
    EXPECT_TRUE(rig.proc->wait_output("**** write() error!"));

    rig.host0->write(hex_bytes("81 09 04 00 FF"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(to_hex(*got), "81 09 04 00 FF");
    camera.reply(hex_bytes("90 50 03 FF"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 50 03 FF")));
    camera.reply(hex_bytes("90 38 FF 00"));  // the ready notice still reaches the port that is left
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF 00")));
    EXPECT_TRUE(rig.proc->running());
}

// On the module's stepped clock: a poll every 100 ms until the ready notice is handled, none
// after it however long the clock runs.
TEST(SerialBridgePoll, StopsOnceTheReadyNoticeIsHandled)
{
    FakeCamera camera;
    UpgradeRig rig(std::map<std::string, std::string>{{"QF_SIM_CLOCK", "step"}});
    rig.start();
    auto polls_over = [&](const char *advance) {
        while (camera.recv(0ms)) {
        }
        qft::sim_ctl(rig.root, advance);
        int n = 0;
        while (auto b = camera.recv(300ms)) n += *b == FakeCamera::kPoll;
        return n;
    };
    EXPECT_EQ(polls_over("advance 1000"), 10);
    camera.reply(hex_bytes("90 38 FF 03"));
    ASSERT_TRUE(rig.proc->wait_output(">>>> Upgrade visca init over!"));
    EXPECT_EQ(polls_over("advance 3000"), 0) << "polls go on after the ready notice";
    EXPECT_TRUE(rig.proc->running());
    EXPECT_EQ(rig.proc->output().find("sim clock:"), std::string::npos) << "no thread kept the clock waiting";
}

// Only the camera application may speak on the link: datagrams from any other sender, faked
// replies and CAN bytes among them, never reach a serial line.
TEST_F(Bridged, DatagramsFromOtherSendersNeverReachTheSerialLines)
{
    rig.host0->write(hex_bytes("81 09 04 00 FF"));
    ASSERT_TRUE(camera.recv_packet());
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &camera.bridge().sin_addr, addr, sizeof addr);
    const uint16_t port = ntohs(camera.bridge().sin_port);
    const Bytes fakes[] = {hex_bytes("90 38 FF 55"), hex_bytes("90 50 02 FF"), hex_bytes("18 18 18 18")};
    for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
        qft::Udp other(from);
        for (const Bytes &f : fakes) other.send(port, f, addr);
    }
    // The camera's own reply after them still arrives, and nothing else did.
    camera.reply(hex_bytes("90 50 02 FF"));
    ASSERT_TRUE(rig.host0->wait_for(hex_bytes("90 50 02 FF")));
    const Bytes line0 = rig.host0->drain(300ms), line1 = rig.host1->drain(300ms);
    for (const Bytes *seen : {&line0, &line1}) {
        EXPECT_FALSE(upg::contains(*seen, hex_bytes("90 38 FF 55")));
        EXPECT_FALSE(upg::contains(*seen, hex_bytes("18 18")));
    }
    EXPECT_EQ(upg::count_of(line0, hex_bytes("90 50 02 FF")), 1u);
    EXPECT_EQ(upg::count_of(line1, hex_bytes("90 50 02 FF")), 0u);
    EXPECT_TRUE(rig.proc->running());
}

// The camera application starts after the bridge: the polls refused meanwhile do not end it.
TEST(SerialBridgePoll, CameraThatComesUpLaterIsReached)
{
    const uint64_t refused_before = udp_no_port_count();
    UpgradeRig rig;
    rig.start();
    // A few polls have found the port closed.
    ASSERT_TRUE(qft::wait_until([&] { return udp_no_port_count() >= refused_before + 3; }));
    ASSERT_TRUE(rig.proc->running()) << rig.proc->output();
    FakeCamera camera;
    camera.wait_first_poll();
    camera.reply(hex_bytes("90 38 FF 00"));
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF 00")));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF 00")));
    EXPECT_TRUE(rig.proc->running());
}

TEST(SerialBridgePoll, GivesUpAfter201Polls)
{
    FakeCamera camera;  // never answers
    UpgradeRig rig;
    rig.start();
    int polls = 0;
    while (auto b = camera.recv(1000ms)) {
        if (*b == FakeCamera::kPoll) ++polls;
        if (polls > 201) break;
    }
    EXPECT_EQ(polls, 201);
    EXPECT_TRUE(rig.proc->running());
}

TEST(SerialBridgeUnopened, Port1MissingEndsTheProgram)
{
    qft::Root root;
    upg::PtyPair line0(root.path("/dev/ttyAMA1"), root.path("/sim/host0"));
    qft::Process proc(root, qft::bin("qf_upgrade"));
    auto st = proc.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_NE(*st, 0);
    EXPECT_NE(proc.output().find("**** /dev/ttyAMA2 open failed!"), std::string::npos);
    EXPECT_NE(proc.output().find("**** Uart init failed!"), std::string::npos);
}

TEST(SerialBridgeUnopened, Port0MissingIsTolerated)
{
    FakeCamera camera;
    qft::Root root;
    upg::PtyPair line1(root.path("/dev/ttyAMA2"), root.path("/sim/host1"));
    upg::HostPort host1(line1.host_end());
    qft::Process proc(root, qft::bin("qf_upgrade"));
    camera.wait_first_poll();
    host1.write(hex_bytes("81 09 04 00 FF"));
    auto got = camera.recv_packet();
    ASSERT_TRUE(got);
    camera.reply(hex_bytes("90 38 FF 00"));
    EXPECT_TRUE(host1.wait_for(hex_bytes("90 38 FF 00")));
    EXPECT_TRUE(proc.running());
    EXPECT_NE(proc.output().find("**** /dev/ttyAMA1 open failed!"), std::string::npos);
}

// With the real camera application on the other side of the link.
struct WithCamera : ::testing::Test {
    qft::Root camera_root;
    std::unique_ptr<qft::Process> camera = qft::start_camera(camera_root);
    UpgradeRig rig;
};

TEST_F(WithCamera, ReadyNoticeReachesBothPorts)
{
    rig.start();
    EXPECT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF")));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF")));
    EXPECT_TRUE(rig.proc->wait_output(">>>> Upgrade visca init over!"));
}

TEST_F(WithCamera, IfClearIsAnsweredOnItsOwnPort)
{
    rig.start();
    ASSERT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF")));
    rig.host0->drain(50ms);
    rig.host1->take();
    rig.host1->write(hex_bytes("81 01 00 01 FF"));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 50 FF")));
    EXPECT_FALSE(upg::contains(rig.host0->drain(300ms), hex_bytes("90 50 FF")));
}

// A host's UART delivers a packet over several reads of the bridge (a byte a millisecond at 9600
// baud): however it is cut, the camera answers it exactly once.
TEST_F(WithCamera, InquiryInPiecesIsAnsweredOnce)
{
    rig.start();
    auto &h = *rig.host0;
    ASSERT_TRUE(h.wait_for(hex_bytes("90 38 FF")));
    rig.host1->drain(50ms);
    h.drain(50ms);
    h.take();
    h.write(hex_bytes("81 09 00 02 FF"));  // version inquiry, whole
    ASSERT_TRUE(h.wait_for(hex_bytes("90 50")));
    const Bytes answer = h.drain(300ms);
    ASSERT_TRUE(answer.size() > 2 && answer.back() == 0xFF) << to_hex(answer);

    struct Split {
        const char *name;
        std::vector<std::string> pieces;
        std::chrono::milliseconds gap;
        size_t answers;
    };
    const Split splits[] = {
        {"one byte at a time", {"81", "09", "00", "02", "FF"}, 20ms, 1},
        {"two pieces", {"81 09", "00 02 FF"}, 50ms, 1},
        {"the FF alone", {"81 09 00 02", "FF"}, 50ms, 1},
        {"the FF alone, soon after", {"81 09 00 02", "FF"}, 5ms, 1},
        {"a packet and at once the start of the next", {"81 09 00 02 FF 81 09", "00 02 FF"}, 50ms, 2},
    };
    for (const Split &s : splits) {
        write_in_pieces(h, s.pieces, s.gap);
        EXPECT_TRUE(h.wait_for(answer)) << s.name;
        if (s.answers > 1) {
            EXPECT_TRUE(qft::wait_until([&] { return upg::count_of(h.seen(), answer) >= s.answers; })) << s.name;
        }
        EXPECT_EQ(upg::count_of(h.drain(300ms), answer), s.answers) << s.name;
    }
    EXPECT_FALSE(upg::contains(rig.host1->drain(100ms), answer));
}

TEST_F(WithCamera, CommandTypedOnAPtyGetsAckAndCompletionOnThatPty)
{
    rig.start();
    ASSERT_TRUE(rig.host0->wait_for(hex_bytes("90 38 FF")));
    ASSERT_TRUE(rig.host1->wait_for(hex_bytes("90 38 FF")));
    rig.host0->drain(50ms);
    rig.host1->take();
    rig.host1->write(hex_bytes("81 01 04 00 02 FF"));  // power on
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 41 FF")));
    EXPECT_TRUE(rig.host1->wait_for(hex_bytes("90 51 FF")));
    Bytes other = rig.host0->drain(300ms);
    EXPECT_FALSE(upg::contains(other, hex_bytes("90 41 FF")));
    EXPECT_FALSE(upg::contains(other, hex_bytes("90 51 FF")));
}
