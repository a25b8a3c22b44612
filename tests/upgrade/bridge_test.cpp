// The bridge's framing, its link to port 3000 and its local commands, in-process: bytes go into a
// port's ring as a reader would push them, qf_upgrade_check frames them, and a UDP socket on
// 127.0.0.1:3000 stands where the camera application listens. The ports are real ptys.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge.h"
#include "inproc.h"
#include "uart.h"

using qft::Bytes;
using qft::hex_bytes;
using qft::to_hex;
using namespace std::chrono_literals;

namespace {

// The camera's end of the link: a socket on 127.0.0.1:3000.
class CameraPort {
public:
    CameraPort()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(SERVERPORT);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("bind 3000");
    }
    ~CameraPort() { ::close(fd_); }
    // Every datagram waiting now (the bridge sends before qf_upgrade_check returns).
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) break;
            Bytes b(256);
            ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
            if (n < 0) break;
            b.resize(static_cast<size_t>(n));
            out.push_back(to_hex(b));
        }
        return out;
    }

private:
    int fd_ = -1;
};

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        line0 = new upg::KernelPty("/dev/ttyAMA1");
        line1 = new upg::KernelPty("/dev/ttyAMA2");
        ASSERT_EQ(qf_uart_init(0, 9600), 0);
        ASSERT_EQ(qf_uart_init(1, 9600), 0);
        camera = new CameraPort;
        qf_upgrade_socket_open();
    }
    static void TearDownTestSuite()
    {
        delete camera;
        delete line0;
        delete line1;
    }
    void SetUp() override
    {
        std::lock_guard lk(mutex);
        qf_fifo_init(&sUartattr[0]);
        qf_fifo_init(&sUartattr[1]);
        camera->take();
        line0->read_all(10ms);
        line1->read_all(10ms);
        u8ComIndex = 0;
        u8Upgindex = 0;
        u8Upgwhich = 0;
        u8Upgstart = 0;
    }
    static void push(int port, const Bytes &b)
    {
        std::lock_guard lk(mutex);
        for (uint8_t x : b) qf_fifo_push(&sUartattr[port], x);
    }
    // Frames until the ring is empty; the number of calls that took.
    static int drain(int port)
    {
        int calls = 0;
        for (;;) {
            std::lock_guard lk(mutex);
            if (qf_fifo_checklen(&sUartattr[port]) == 0) return calls;
            qf_upgrade_check(port);
            ++calls;
        }
    }
    // Sends one packet through the bridge on `port`, frames it, returns what came back on the line.
    static std::string command(int port, const std::string &hex)
    {
        push(port, hex_bytes(hex));
        drain(port);
        return to_hex((port == 0 ? line0 : line1)->read_all(50ms));
    }
    static inline upg::KernelPty *line0, *line1;
    static inline CameraPort *camera;
};

struct FrameCase {
    const char *name;
    std::vector<std::string> chunks;  // each pushed, then framed until the ring is empty
    std::vector<std::string> forwarded;
    int calls;  // framing calls in all
};

const FrameCase kFrames[] = {
    {"whole packet", {"81 01 04 07 02 FF"}, {"81 01 04 07 02 FF"}, 1},
    {"packet split across reader passes is dropped", {"81 01 04", "07 02 FF"}, {}, 4},
    {"second 8x byte restarts the packet", {"81 01 81 01 04 07 02 FF"}, {"81 01 04 07 02 FF"}, 1},
    {"36 bytes without FF are dropped",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23"},
     {},
     1},
    {"the packet after 36 bytes is framed on the next call",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 "
      "81 09 04 00 FF"},
     {"81 09 04 00 FF"},
     2},
    {"36-byte packet ending in FF",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 FF"},
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 FF"},
     1},
    {"one packet per call", {"81 09 04 00 FF 82 09 04 00 FF"}, {"81 09 04 00 FF", "82 09 04 00 FF"}, 2},
    {"debug frame of 16 bytes, the rest dropped one by one",
     {"FD 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"},
     {"FD 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
     3},
    {"short debug frame", {"FD 01 02"}, {"FD 01 02"}, 1},
    {"debug frame takes whatever follows", {"FD 81 01 FF"}, {"FD 81 01 FF"}, 1},
    {"private frame of 13 bytes", {"FE 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D"}, {"FE 01 02 03 04 05 06 07 08 09 0A 0B 0C"}, 2},
    {"short private frame", {"FE 01 02 03 04"}, {"FE 01 02 03 04"}, 1},
    {"factory frame", {"51 B0 00 00 00 00 00 00 00 00 00 00 00"}, {"51 B0 00 00 00 00 00 00 00 00 00 00 00"}, 1},
    {"short factory frame", {"51 B1"}, {"51 B1"}, 1},
    {"bytes that start no frame are dropped one by one", {"00 12 7F 90 FF"}, {}, 5},
    {"junk, then a packet", {"00 FF 7E 81 09 04 00 FF"}, {"81 09 04 00 FF"}, 4},
};

}  // namespace

TEST_F(Bridge, FramingTable)
{
    for (const auto &c : kFrames) {
        SetUp();
        int calls = 0;
        for (const auto &chunk : c.chunks) {
            push(0, hex_bytes(chunk));
            calls += drain(0);
        }
        EXPECT_EQ(camera->take(), c.forwarded) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST_F(Bridge, ReplyPortFollowsTheLastForwardedPacket)
{
    push(1, hex_bytes("81 09 04 00 FF"));
    drain(1);
    EXPECT_EQ(u8ComIndex.load(), 1u);
    push(0, hex_bytes("FE 01"));
    drain(0);
    EXPECT_EQ(u8ComIndex.load(), 0u);
    push(1, hex_bytes("51 B0"));
    drain(1);
    EXPECT_EQ(u8ComIndex.load(), 1u);
    push(0, hex_bytes("00 81 01"));  // neither junk nor a dropped partial packet moves it
    drain(0);
    EXPECT_EQ(u8ComIndex.load(), 1u);
    EXPECT_EQ(camera->take().size(), 3u);
}

TEST_F(Bridge, BaudRateCommand)
{
    struct Case {
        const char *packet;
        unsigned baud;
        uint8_t selector;
    };
    for (Case c : {Case{"81 01 04 24 00 00 03 FF", 115200, 0x03}, Case{"81 01 04 24 00 00 01 FF", 19200, 0x01},
                   Case{"81 01 04 24 00 00 02 FF", 38400, 0x02}, Case{"81 01 04 24 00 00 00 FF", 9600, 0x00},
                   Case{"81 01 04 24 00 00 07 FF", 9600, 0x07}, Case{"81 01 04 24 00 01 03 FF", 9600, 0x13}}) {
        uint8_t before = static_cast<uint8_t>(qf_uart_baudrate_get(0));
        EXPECT_EQ(command(0, c.packet), "90 40 FF 90 50 FF") << c.packet;
        EXPECT_EQ(camera->take(), std::vector<std::string>{c.packet});  // forwarded unchanged
        EXPECT_EQ(qf_uart_code_to_baud(qf_uart_baudrate_get(0)), c.baud) << c.packet;
        EXPECT_EQ(u8Baudrate.load(), c.selector) << c.packet;
        EXPECT_EQ(u8Lastbaudrate.load(), before) << c.packet;
    }
    EXPECT_EQ(qf_uart_baudrate_get(1), UART_BAUD_9600);  // the other port keeps its speed
    // Not the 8-byte form: forwarded, nothing changes.
    EXPECT_EQ(command(0, "81 01 04 24 00 00 03 00 FF"), "");
    EXPECT_EQ(command(0, "81 01 04 24 01 00 03 FF"), "");
    EXPECT_EQ(qf_uart_baudrate_get(0), UART_BAUD_9600);
}

TEST_F(Bridge, ArmingSteps)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> steps;
        const char *replies;
        uint8_t index;
    };
    const Case cases[] = {
        {"in order", {0x71, 0x72, 0x73}, "90 10 FF 90 10 FF 90 10 FF", 3},
        {"the fourth step keeps it armed", {0x71, 0x72, 0x73, 0x74, 0x74}, "90 10 FF 90 10 FF 90 10 FF 90 10 FF 90 10 FF", 3},
        {"out of order from the start", {0x72}, "90 20 FF", 0},
        {"skipping a step", {0x71, 0x73}, "90 10 FF 90 20 FF", 1},
        {"a step out of order while armed changes nothing", {0x71, 0x72, 0x73, 0x72}, "90 10 FF 90 10 FF 90 10 FF 90 20 FF", 3},
        {"step 0 restarts the sequence", {0x71, 0x72, 0x71}, "90 10 FF 90 10 FF 90 10 FF", 1},
        {"undefined step values", {0x70, 0x75, 0x7F}, "90 20 FF 90 20 FF 90 20 FF", 0},
        {"start request before arming", {0x21}, "90 20 FF", 0},
        {"start request after a restart", {0x71, 0x72, 0x73, 0x71, 0x11}, "90 10 FF 90 10 FF 90 10 FF 90 10 FF 90 20 FF", 1},
        {"image number 5", {0x71, 0x72, 0x73, 0x25}, "90 10 FF 90 10 FF 90 10 FF 90 20 FF", 3},
        {"image number 0", {0x71, 0x72, 0x73, 0x10}, "90 10 FF 90 10 FF 90 10 FF 90 20 FF", 3},
        {"unknown protocol", {0x71, 0x72, 0x73, 0x31}, "90 10 FF 90 10 FF 90 10 FF 90 20 FF", 3},
        {"a byte of neither class", {0x71, 0x72, 0x73, 0x00}, "90 10 FF 90 10 FF 90 10 FF 90 20 FF", 3},
    };
    for (const auto &c : cases) {
        SetUp();
        std::string replies;
        for (uint8_t pq : c.steps) {
            char pkt[40];
            std::snprintf(pkt, sizeof pkt, "81 01 04 40 00 %02X FF", pq);
            std::string r = command(1, pkt);
            replies += (replies.empty() || r.empty() ? "" : " ") + r;
        }
        EXPECT_EQ(replies, c.replies) << c.name;
        EXPECT_EQ(u8Upgindex.load(), c.index) << c.name;
        EXPECT_EQ(u8Upgstart.load(), 0) << c.name;
        EXPECT_EQ(camera->take().size(), c.steps.size()) << c.name;  // each one forwarded too
        EXPECT_EQ(to_hex(line0->read_all(10ms)), "") << c.name;      // replies go to the commanding port
    }
}
