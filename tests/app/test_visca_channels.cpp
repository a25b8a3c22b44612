// The command channels in-process over real UDP sockets (run in a network namespace of its own):
// the reply sequences through the receive threads, the last sender of each channel, the ready
// poll, first-byte dispatch, debug mode, private and factory routing, and garbage datagrams.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>

#include "app/app_block.h"
#include "app/app_channels.h"
#include "qf_test.h"
#include "visca_cases.h"
#include "app/visca_engine.h"

namespace {

using namespace std::chrono_literals;
using qft::Bytes;

QF_VISCA_FAMILIES(visca_test::test_families);

struct call_s {
    char who;  // 'i' ISP, 'v' VPSS, 'o' OSD, 'V' VO, 'f' factory
    uint32_t channel;
    Bytes frame;
};
std::mutex g_lock;
std::vector<call_s> g_calls;
std::atomic<int> g_private_result{0};

void record(char who, uint32_t ch, const uint8_t *b, uint32_t len)
{
    std::lock_guard lk(g_lock);
    g_calls.push_back({who, ch, Bytes(b, b + len)});
}
int isp_private(const uint8_t *b) { return record('i', 0, b, 16), g_private_result.load(); }
int vpss_private(const uint8_t *b) { return record('v', 0, b, 16), g_private_result.load(); }
int osd_private(const uint8_t *b) { return record('o', 0, b, 16), g_private_result.load(); }
int vo_private(const uint8_t *b) { return record('V', 0, b, 16), g_private_result.load(); }
int fac_cmd(uint32_t ch, const uint8_t *b, uint32_t len) { return record('f', ch, b, len), 0; }

std::vector<call_s> take_calls()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_calls, {});
}

const Bytes DEBUG_ON = qft::hex_bytes("FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD");
const Bytes DEBUG_OFF = qft::hex_bytes("FD 00 01 00 00 00 00 00 00 00 00 00 00 00 00 FE");

uint16_t port_of(uint32_t ch) { return ch ? QF_APP_PORT_CH1 : QF_APP_PORT_CH0; }

class Channels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        ASSERT_EQ(qf_com_app_register(), 0);
        ASSERT_EQ(qf_visca_app_register(), 0);
        static const app_fac_exp_s fac{nullptr, fac_cmd, nullptr, nullptr};
        ASSERT_EQ(qf_app_fac_register_callback(&fac), 0);
        static const com_ctrl_func_s com{isp_private, vpss_private, osd_private, vo_private};
        ASSERT_EQ(qf_com_init(&com), 0);
        {
            std::lock_guard lk(visca_engine_lock());
            visca_ctrl_func = {nullptr, nullptr, nullptr, nullptr, qf_app_socket_return};
        }
        ASSERT_EQ(qf_app_channels_start(), 0);
        // Before anything has reached either port: a reply has no sender to go to.
        const uint8_t reply[] = {0x90, 0x50, 0xFF};
        reply_before_any[0] = qf_app_socket_return(0, reply, sizeof reply);
        reply_before_any[1] = qf_app_socket_return(1, reply, sizeof reply);
    }

    static inline int reply_before_any[2] = {0, 0};

    void SetUp() override
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info = {};
        visca_info.visca_address = 1;
        visca_info.visca_socket_now = 1;
        visca_info.socket1_cmd = 0xFF;
        visca_info.socket2_cmd = 0xFF;
        u8Debug = 0;
        g_private_result = 0;
        take_calls();
    }

    static uint32_t address()
    {
        std::lock_guard lk(visca_engine_lock());
        return visca_info.visca_address;
    }

    // Sends, then a ready poll on the same channel: everything before the poll's notice is the
    // packet's answer (the channel handles datagrams in order). At another address than 1 the
    // poll also draws a Syntax Error after its notice.
    static std::vector<std::string> exchange(qft::Udp &u, uint32_t ch, const Bytes &b)
    {
        const Bytes poll = qft::hex_bytes("81 09 04 40 31 FF");
        if (b == poll) {
            // The poll itself: its notice, and at another address its Syntax Error.
            std::vector<std::string> r;
            u.send(port_of(ch), b);
            for (int n = address() == 1 ? 1 : 2; n > 0; --n) {
                auto d = u.recv(5000ms);
                if (d) r.push_back(qft::to_hex(*d));
            }
            return r;
        }
        auto r = qft::visca_exchange(u, port_of(ch), b);
        if (address() != 1) qft::visca_poll_error_take(u);
        return r;
    }

    // A datagram that produces no reply has been handled once a later probe is answered.
    static void settle(qft::Udp &u, uint32_t ch)
    {
        u.send(port_of(ch), qft::hex_bytes("81 09 00 02 FF"));
        ASSERT_TRUE(u.recv(5000ms));
    }
};

TEST_F(Channels, ReplyBeforeAnyDatagramGoesNowhere)
{
    EXPECT_EQ(reply_before_any[0], -1);
    EXPECT_EQ(reply_before_any[1], -1);
}

TEST_F(Channels, PortsAndTheirAddresses)
{
    // Port 3000 (0x0BB8) on loopback only, 3001 (0x0BB9) on every address.
    std::ifstream f("/proc/net/udp");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(all.find("0100007F:0BB8"), std::string::npos) << all;
    EXPECT_NE(all.find("00000000:0BB9"), std::string::npos) << all;
    EXPECT_EQ(all.find("00000000:0BB8"), std::string::npos) << all;
}

TEST_F(Channels, ReplySequencesOverUdp)
{
    qft::Udp u;
    for (const auto &seq : visca_test::sequences()) {
        SCOPED_TRACE(seq.name);
        SetUp();
        for (const auto &st : seq.steps) {
            SCOPED_TRACE(st.in);
            std::vector<std::string> want;
            for (const auto &o : st.out) want.push_back(qft::to_hex(qft::hex_bytes(o)));
            EXPECT_EQ(exchange(u, st.channel, qft::hex_bytes(st.in)), want);
        }
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(visca_info.socket1_busy, seq.s1_busy);
        EXPECT_EQ(visca_info.socket1_cmd, seq.s1_cmd);
        EXPECT_EQ(visca_info.socket2_busy, seq.s2_busy);
        EXPECT_EQ(visca_info.socket2_cmd, seq.s2_cmd);
    }
}

TEST_F(Channels, ReadyPollOnEachChannelWithItsSelector)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32BaudSel = 0x0A05;
    }
    qft::Udp u;
    const Bytes poll = qft::hex_bytes("81 09 04 40 31 FF");
    EXPECT_EQ(exchange(u, 0, poll), std::vector<std::string>{"90 38 FF 05"});
    EXPECT_EQ(exchange(u, 1, poll), std::vector<std::string>{"90 38 FF 0A"});
}

TEST_F(Channels, RepliesGoToTheLastSenderOfTheChannel)
{
    qft::Udp a, b;
    // A's command holds socket 1; then B sends something the camera ignores.
    EXPECT_EQ(exchange(a, 0, qft::hex_bytes("81 01 04 D0 FF")), std::vector<std::string>{"90 41 FF"});
    b.send(QF_APP_PORT_CH0, qft::hex_bytes("00 11 22"));
    ASSERT_TRUE(qft::wait_until([&] {
        // The late Completion of A's command goes to B, the channel's peer now.
        const uint8_t probe[] = {0x77};
        if (qf_app_socket_return(0, probe, 1) < 0) return false;
        auto d = b.recv(50ms);
        return d && *d == Bytes{0x77};
    }));
    b.drain(50ms);
    a.drain(50ms);  // the probes sent before B's datagram was handled
    qf_visca_reply(0xD0, VISCA_REPLY_COMPLETION);
    auto d = b.recv(2000ms);
    ASSERT_TRUE(d);
    EXPECT_EQ(qft::to_hex(*d), "90 51 FF");
    EXPECT_TRUE(a.drain(100ms).empty());
    // Channel 1 has a peer of its own.
    EXPECT_EQ(exchange(a, 1, qft::hex_bytes("81 09 00 02 FF")).size(), 1u);
    const uint8_t x[] = {0x42};
    qf_app_socket_return(1, x, 1);
    auto e = a.recv(2000ms);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, Bytes{0x42});
    EXPECT_TRUE(b.drain(100ms).empty());
}

TEST_F(Channels, OtherFirstBytesAreIgnored)
{
    qft::Udp u;
    for (uint32_t ch : {0u, 1u}) {
        for (const char *hex : {"00", "7F 01 02", "90 41 FF", "FF FF", "FE 07 00 00", "51 B3 00 90 FF", "FC 00"}) {
            SCOPED_TRACE(hex);
            EXPECT_TRUE(exchange(u, ch, qft::hex_bytes(hex)).empty());
        }
        u.send(port_of(ch), {});  // an empty datagram
        settle(u, ch);
    }
    EXPECT_TRUE(take_calls().empty()) << "private and factory frames reach nobody outside debug mode";
}

TEST_F(Channels, DebugModeRoutesPrivateAndFactoryFrames)
{
    qft::Udp u;
    const Bytes isp_frame = qft::hex_bytes("FE 07 01 02 03");
    const Bytes fac_frame = qft::hex_bytes("51 B3 00 90 FF");
    u.send(QF_APP_PORT_CH0, isp_frame);
    u.send(QF_APP_PORT_CH1, fac_frame);
    settle(u, 0);
    settle(u, 1);
    EXPECT_TRUE(take_calls().empty());

    u.send(QF_APP_PORT_CH1, DEBUG_ON);
    ASSERT_TRUE(qft::wait_until([] { return u8Debug == 1; }));
    u.send(QF_APP_PORT_CH0, isp_frame);
    u.send(QF_APP_PORT_CH1, fac_frame);
    settle(u, 0);
    settle(u, 1);
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 2u);
    // The two channels run side by side: either may come first.
    if (calls[0].who == 'f') std::swap(calls[0], calls[1]);
    EXPECT_EQ(calls[0].who, 'i');
    EXPECT_EQ(calls[0].frame[1], 0x07);
    EXPECT_EQ(calls[1].who, 'f');
    EXPECT_EQ(calls[1].channel, 1u);
    EXPECT_EQ(calls[1].frame, fac_frame);

    // A datagram longer than 128 bytes arrives cut.
    Bytes big(200, 0x33);
    big[0] = 0x51;
    u.send(QF_APP_PORT_CH0, big);
    settle(u, 0);
    calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].frame.size(), QF_APP_RECV_MAX);

    u.send(QF_APP_PORT_CH0, DEBUG_OFF);
    ASSERT_TRUE(qft::wait_until([] { return u8Debug == 0; }));
    u.send(QF_APP_PORT_CH0, isp_frame);
    settle(u, 0);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(Channels, LongVisca)
{
    qft::Udp u;
    Bytes big(200, 0x00);
    big[0] = 0x81, big[1] = 0x09, big[199] = 0xFF;
    EXPECT_EQ(exchange(u, 0, big), std::vector<std::string>{"90 60 01 FF"});
}

TEST(ComDebugFrame, Table)
{
    struct row {
        const char *name;
        uint8_t before;
        std::string frame;
        uint8_t after;
        const char *printed;
    };
    const std::string z12 = "00 00 00 00 00 00 00 00 00 00 00 00";
    const row rows[] = {
        {"on", 0, "FD 00 00 " + z12 + " FD", 1, ""},
        {"on by operation 2", 0, "FD 02 00 " + z12 + " FF", 1, ""},
        {"off", 1, "FD 00 01 " + z12 + " FE", 0, ""},
        {"off by any other mode", 1, "FD 00 09 " + z12 + " 06", 0, ""},
        {"query", 1, "FD 01 00 " + z12 + " FE", 1, ">>>> Debug Status : 1\n"},
        {"wrong sum", 0, "FD 00 00 " + z12 + " FE", 0, ""},
        {"filler byte 9 set", 0, "FD 00 00 00 00 00 00 00 00 01 00 00 00 00 00 FE", 0, ""},
        {"operation 3", 0, "FD 03 00 " + z12 + " 00", 0, ""},
        {"15 bytes", 0, "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 FD", 0,
         "**** Debug mode set command error!\t253 0 0 0 0 0 0 0 0 0 0 0 0 0 253 \n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        u8Debug = r.before;
        Bytes f = qft::hex_bytes(r.frame);
        testing::internal::CaptureStdout();
        qf_com_debug(f.data(), static_cast<uint32_t>(f.size()));
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
        EXPECT_EQ(u8Debug.load(), r.after);
    }
    u8Debug = 0;
}

TEST(ComPrivateRouting, Table)
{
    static const com_ctrl_func_s com{isp_private, vpss_private, osd_private, vo_private};
    ASSERT_EQ(qf_com_init(&com), 0);
    EXPECT_EQ(qf_com_init(nullptr), -1);
    struct row {
        std::vector<uint8_t> categories;
        char who;  // 0: nobody
        int result;
    };
    const row rows[] = {
        {{0, 1, 5, 6, 15, 21, 66}, 0, 0},
        {{7, 8, 9, 10, 11, 22, 32, 48, 49, 50, 51}, 'i', 0},
        {{23, 52, 53, 54, 57, 58, 59, 60, 62, 63}, 'v', 0},
        {{64}, 'V', 0},
        {{65}, 'o', 0},
        {{2, 3, 4, 12, 67, 0xFF}, 0, -1},
    };
    take_calls();
    for (const row &r : rows) {
        for (uint8_t c : r.categories) {
            SCOPED_TRACE(int(c));
            uint8_t frame[QF_APP_RECV_MAX] = {0xFE, c, 1, 2};
            EXPECT_EQ(qf_com_task(frame, 4), r.result);
            auto calls = take_calls();
            if (r.who) {
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].who, r.who);
            } else {
                EXPECT_TRUE(calls.empty());
            }
        }
    }
    // A block's failure is printed by the router and handed back.
    struct fail_row {
        uint8_t category;
        const char *printed;
    };
    const fail_row fails[] = {
        {48, ">>>> ISP private set command 30 failed!\n"},
        {57, ">>>> VPSS private set command failed!\n"},
        {64, ">>>> VO private set command failed!\n"},
        {65, ">>>> OSD private set command failed!\n"},
    };
    g_private_result = 5;
    for (const fail_row &f : fails) {
        uint8_t frame[QF_APP_RECV_MAX] = {0xFE, f.category};
        testing::internal::CaptureStdout();
        EXPECT_EQ(qf_com_task(frame, 2), 5);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), f.printed);
    }
    g_private_result = 0;
    take_calls();
    // An absent block is skipped.
    static const com_ctrl_func_s none{};
    ASSERT_EQ(qf_com_init(&none), 0);
    uint8_t frame[QF_APP_RECV_MAX] = {0xFE, 7};
    EXPECT_EQ(qf_com_task(frame, 2), 0);
    ASSERT_EQ(qf_com_init(&com), 0);
}

// Random datagrams on both ports, in and out of debug mode, never bring the channels down.
TEST_F(Channels, GarbageNeverStopsTheChannels)
{
    qft::Udp u;
    std::mt19937 rng(20240601);
    const uint8_t firsts[] = {0x80, 0x81, 0x82, 0x88, 0x8F, 0xFD, 0xFE, 0x51, 0x00, 0xFF};
    // Both channels are synchronised every 40 datagrams with a ready poll, so none is dropped
    // by a full receive queue and every one of them is handled.
    auto sync = [&](uint32_t ch) {
        u.send(port_of(ch), qft::hex_bytes("81 09 04 40 31 FF"));
        return qft::wait_until([&] {
            auto d = u.recv(200ms);
            return d && d->size() == 4 && (*d)[0] == 0x90 && (*d)[1] == 0x38;
        });
    };
    for (int i = 0; i < 3000; ++i) {
        size_t len = rng() % 3 == 0 ? rng() % 300 : rng() % 24;
        Bytes b(len);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        if (len && rng() % 4) b[0] = firsts[rng() % sizeof firsts];
        if (len > 2 && b[0] >= 0x80 && b[0] <= 0x8F && rng() % 2) b[1] = rng() % 2 ? 0x01 : 0x09, b[2] = 0x04;
        if (i == 1000) b = DEBUG_ON;
        if (i == 2000) b = DEBUG_OFF;
        u.send(port_of(rng() % 2), b);
        if (i % 40 == 39) {
            ASSERT_TRUE(sync(0)) << i;
            ASSERT_TRUE(sync(1)) << i;
        }
    }
    EXPECT_GT(take_calls().size(), 0u) << "debug mode routed some private or factory frames";
    u8Debug = 0;
}

}  // namespace
