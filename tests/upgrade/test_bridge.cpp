// The bridge's framing, its link to port 3000 and its local commands, in-process: bytes go into a
// port's ring as a reader would push them, qf_upgrade_check frames them, and a UDP socket on
// 127.0.0.1:3000 stands where the camera application listens. The ports are real ptys. The
// module's clock is stepped: a line is quiet, and an answer late, only where a test says so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "bridge.h"
#include "bridge_route.h"
#include "clock.h"
#include "inproc.h"
#include "sensor_model.h"
#include "uart.h"
#include "upgrade_run.h"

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
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n < 0) break;
            bridge_ = from;
            b.resize(static_cast<size_t>(n));
            out.push_back(to_hex(b));
        }
        return out;
    }
    // Answers the bridge as the camera application does: to the address its packets come from.
    void answer(const std::string &hex)
    {
        Bytes b = hex_bytes(hex);
        ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&bridge_), sizeof bridge_);
    }

private:
    int fd_ = -1;
    sockaddr_in bridge_{};
};

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim::clock_set(sim::ClockMode::stepped);
        // The ports' readers find nothing to read here (bytes go into the rings directly); one may
        // wait for the lock a test holds across a sleep of the bridge's (a baud change), and the
        // clock need not wait long for it.
        sim::clock_idle_bound_set(20);
        line0 = new upg::KernelPty("/dev/ttyAMA1");
        line1 = new upg::KernelPty("/dev/ttyAMA2");
        ASSERT_EQ(qf_uart_init(0, 9600), 0);
        ASSERT_EQ(qf_uart_init(1, 9600), 0);
        camera = new CameraPort;
        qf_upgrade_socket_open();
        // The bridge's reader of the camera's answers, as qf_upgrade runs it.
        std::thread(qf_upgrade_visca_recv, nullptr).detach();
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
        qf_upgrade_check_reset();
        qf_route_reset();
        qf_route_ready();  // the camera is up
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
    // Frames until the ring is empty and nothing taken from it waits (or a frame waits for the
    // other line); the number of calls that took bytes.
    static int drain(int port)
    {
        int calls = 0;
        for (;;) {
            std::lock_guard lk(mutex);
            const size_t before = qf_fifo_checklen(&sUartattr[port]) + qf_upgrade_check_backlog(port);
            if (before == 0) return calls;
            qf_upgrade_check(port);
            if (qf_fifo_checklen(&sUartattr[port]) + qf_upgrade_check_backlog(port) == before) return calls;
            ++calls;
        }
    }
    // The line has been quiet long enough to end a short debug, private or factory frame.
    static void go_quiet(int port)
    {
        sim::time_advance_ms(UPG_FRAME_QUIET_MS + 20);
        std::lock_guard lk(mutex);
        qf_upgrade_check(port);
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
    std::vector<std::string> chunks;  // each pushed, then framed until the ring is empty; "quiet":
                                      // the line stays quiet long enough to end a short frame
    std::vector<std::string> forwarded;
    int calls;  // framing calls that took bytes
};

constexpr const char *kQuiet = "quiet";
const std::string kDebugOn = "FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FD";
const std::string kDebugAsk = "FD 01 00 00 00 00 00 00 00 00 00 00 00 00 00 FE";
const std::string kVersion = "51 B3 00 90";
const std::string kPadding = " 00 00 00 00 00 00 00 00 00";  // what a tool may send after a factory frame

const FrameCase kFrames[] = {
    {"whole packet", {"81 01 04 07 02 FF"}, {"81 01 04 07 02 FF"}, 1},
    // A packet that comes over several reader passes is gathered until its FF.
    {"packet in two pieces", {"81 01 04", "07 02 FF"}, {"81 01 04 07 02 FF"}, 2},
    {"one byte per pass", {"81", "01", "04", "07", "02", "FF"}, {"81 01 04 07 02 FF"}, 6},
    {"the FF alone", {"81 01 04 07 02", "FF"}, {"81 01 04 07 02 FF"}, 2},
    {"a packet and the start of the next", {"81 09 04 00 FF 82 09", "04 00 FF"}, {"81 09 04 00 FF", "82 09 04 00 FF"}, 3},
    {"an 8x byte in a later piece restarts the packet", {"81 01 04", "82 09 04 00 FF"}, {"82 09 04 00 FF"}, 2},
    {"36 bytes without FF over two passes are dropped",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11", "12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 FF"},
     {},
     2},
    {"second 8x byte restarts the packet", {"81 01 81 01 04 07 02 FF"}, {"81 01 04 07 02 FF"}, 1},
    {"36 bytes without FF are dropped",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23"},
     {},
     1},
    {"the packet after 36 bytes is framed in the same call",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 "
      "81 09 04 00 FF"},
     {"81 09 04 00 FF"},
     1},
    {"36-byte packet ending in FF",
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 FF"},
     {"81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 FF"},
     1},
    {"one packet per call", {"81 09 04 00 FF 82 09 04 00 FF"}, {"81 09 04 00 FF", "82 09 04 00 FF"}, 2},
    {"debug frame of 16 bytes, the rest dropped at once", {kDebugAsk + " 10 11"}, {kDebugAsk}, 2},
    {"short debug frame, once the line is quiet", {"FD 01 02", kQuiet}, {"FD 01 02"}, 1},
    {"private frame: a sensor write is 10 bytes", {"FE 07 00 00 02 00 00 00 00 01 00 00 00"}, {"FE 07 00 00 02 00 00 00 00 01"}, 2},
    {"short private frame, once the line is quiet", {"FE 07 00 00 02", kQuiet}, {"FE 07 00 00 02"}, 1},
    {"factory frame", {"51 B0"}, {"51 B0"}, 1},
    {"short factory frame, once the line is quiet", {"51 B1", kQuiet}, {"51 B1"}, 1},
    {"bytes that start no frame are dropped at once", {"00 12 7F 90 FF"}, {}, 1},
    {"junk, then a packet", {"00 FF 7E 81 09 04 00 FF"}, {"81 09 04 00 FF"}, 1},
    // Debug, private and factory frames are gathered over reads as VISCA packets are.
    {"debug frame in three pieces",
     {"FD 00 00 00 00", "00 00 00 00 00 00", "00 00 00 00 FD"},
     {kDebugOn},
     3},
    {"debug frame cut before its sum, then a packet",
     {"FD 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "FD", "81 09 00 02 FF"},
     {kDebugOn, "81 09 00 02 FF"},
     3},
    {"debug on and the version report a byte a pass",
     {"FD", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "FD",
      "51", "B3", "00", "90"},
     {kDebugOn, kVersion},
     20},
    {"private frame in two pieces", {"FE 07 00", "00 02", kQuiet}, {"FE 07 00 00 02"}, 2},
    {"a short private frame, a quiet line, a packet",
     {"FE 07 00 00 02", kQuiet, "81 09 04 00 FF"},
     {"FE 07 00 00 02", "81 09 04 00 FF"},
     2},
    {"a frame's data may hold any byte",
     {"FE 07 81 FD FE 51 00 00 00 FF"},
     {"FE 07 81 FD FE 51 00 00 00 FF"},
     1},
    // A frame's first byte right after FD, FE or 51: that byte was a stray one.
    {"stray 51 before a packet, a byte a pass", {"51", "81", "09", "00", "02", "FF"}, {"81 09 00 02 FF"}, 6},
    {"stray FD before a packet", {"FD 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray FE before a packet", {"FE", "81 09 00 02 FF"}, {"81 09 00 02 FF"}, 2},
    {"stray FD before a debug frame", {"FD", kDebugOn}, {kDebugOn}, 2},
    {"stray 51 before a factory frame", {"51 " + kVersion}, {kVersion}, 1},
    {"a stray byte alone goes as a short frame once the line is quiet",
     {"FE", kQuiet, "81 09 00 02 FF"},
     {"FE", "81 09 00 02 FF"},
     2},
    // Two and three stray bytes: a frame that is none of its kind was begun by a stray byte, and
    // what followed it is framed again.
    {"stray 51 00 before a packet", {"51 00 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray FD 12 before a packet", {"FD 12 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray FE 3A before a packet", {"FE 3A 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray 51 B3 before a packet", {"51 B3 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray FD 00 00 before a packet", {"FD 00 00 81 09 00 02 FF"}, {"81 09 00 02 FF"}, 1},
    {"stray FD 00 00 before a packet, a byte a pass",
     {"FD", "00", "00", "81", "09", "00", "02", "FF"},
     {"81 09 00 02 FF"},
     8},
    {"stray FD 01 (asking, its sum wrong) before a debug frame", {"FD 01 " + kDebugOn}, {kDebugOn}, 1},
    {"stray 81 before the debug frame", {"81 " + kDebugOn}, {kDebugOn}, 1},
    {"stray 88 before the version report", {"88 " + kVersion}, {kVersion}, 1},
    {"stray 81 01 before the debug frame", {"81 01 " + kDebugOn}, {kDebugOn}, 1},
    // A factory frame ends where its command says, so what follows it is framed on its own.
    {"a packet right after a short factory frame", {kVersion + " 81 09 00 02 FF"}, {kVersion, "81 09 00 02 FF"}, 2},
    {"a packet right after a short factory frame, a byte a pass",
     {"51", "B3", "00", "90", "81", "09", "00", "02", "FF"},
     {kVersion, "81 09 00 02 FF"},
     9},
    {"a factory frame's padding is dropped", {kVersion + kPadding + " 81 09 00 02 FF"}, {kVersion, "81 09 00 02 FF"}, 2},
    {"each factory command's length",
     {"51 AF 51 B0 51 AC 00 80 51 B1 03 05 00 00 00 07 01 51 B1 09 51 B4 01 80 51 B8 04 90 51 B9 11 80 05 "
      "51 B9 30 80 51 BA 02 80 01 51 BB 03 90 51 BE 01 80 81 09 00 02 FF"},
     {"51 AF", "51 B0", "51 AC 00 80", "51 B1 03 05 00 00 00 07 01", "51 B1 09", "51 B4 01 80", "51 B8 04 90",
      "51 B9 11 80 05", "51 B9 30 80", "51 BA 02 80 01", "51 BB 03 90", "51 BE 01 80", "81 09 00 02 FF"},
     13},
    {"a configuration line ends at its LF", {"51 B1 04 61 62 0A 81 09 00 02 FF"}, {"51 B1 04 61 62 0A", "81 09 00 02 FF"}, 2},
    {"a serial number is cut at 13 bytes", {"51 B1 01 31 32 33 34 35 36 37 38 39 30 41 42"}, {"51 B1 01 31 32 33 34 35 36 37 38 39 30"}, 2},
    {"each private frame's length",
     {"FE 08 00 00 02 00 FE 0A 05 FE 0B 00 01 F4 FE 16 01 FE 17 02 01 FE 30 01 01 01 00 64 FE 30 09 01 00 01 00 02 00 03 00 00 "
      "FE 31 03 FE 32 07 FE 33 04 00 00 10 FE 39 02 01 FE 3B 01 FE 40 00 02 05 FE 41 14 81 09 00 02 FF"},
     {"FE 08 00 00 02 00", "FE 0A 05", "FE 0B 00 01 F4", "FE 16 01", "FE 17 02 01", "FE 30 01 01 01 00 64",
      "FE 30 09 01 00 01 00 02 00 03 00 00", "FE 31 03", "FE 32 07", "FE 33 04 00 00 10", "FE 39 02 01", "FE 3B 01",
      "FE 40 00 02 05", "FE 41 14", "81 09 00 02 FF"},
     15},
    {"frames no block acts on are none",
     {"FE 01 02 81 09 00 02 FF FE 3C 01 81 09 00 02 FF 51 B8 07 80 81 09 00 02 FF FD 00 00 00 01 81 09 00 02 FF"},
     {"81 09 00 02 FF", "81 09 00 02 FF", "81 09 00 02 FF", "81 09 00 02 FF"},
     4},
};

}  // namespace

TEST_F(Bridge, FramingTable)
{
    for (const auto &c : kFrames) {
        SetUp();
        int calls = 0;
        for (const auto &chunk : c.chunks) {
            if (chunk == kQuiet) {
                go_quiet(0);
                continue;
            }
            push(0, hex_bytes(chunk));
            calls += drain(0);
        }
        EXPECT_EQ(camera->take(), c.forwarded) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

// A packet whose FF never comes is dropped once its line has been quiet for a while, so the bytes
// that come later start afresh; until then it waits.
TEST_F(Bridge, QuietLineDropsAPacketWithoutItsEnd)
{
    push(0, hex_bytes("81 01 04"));
    drain(0);
    // Passes on the dry ring, as the main loop makes them: the packet waits as long as the line
    // has been quiet no longer than its bound, and is dropped after.
    for (uint64_t quiet = 0; quiet <= VISCA_PACKET_QUIET_MS + 50; quiet += 50) {
        sim::time_advance_ms(50);
        std::lock_guard lk(mutex);
        qf_upgrade_check(0);
    }
    push(0, hex_bytes("07 02 FF"));
    EXPECT_EQ(drain(0), 1);  // three bytes that start no frame, dropped at once
    EXPECT_EQ(camera->take(), std::vector<std::string>{});
    push(0, hex_bytes("81 09 04 00 FF"));
    drain(0);
    EXPECT_EQ(camera->take(), std::vector<std::string>{"81 09 04 00 FF"});

    // Within the bound the packet's end still completes it.
    push(0, hex_bytes("81 01 04"));
    drain(0);
    sim::time_advance_ms(VISCA_PACKET_QUIET_MS - 50);
    {
        std::lock_guard lk(mutex);
        qf_upgrade_check(0);
    }
    push(0, hex_bytes("07 02 FF"));
    drain(0);
    EXPECT_EQ(camera->take(), std::vector<std::string>{"81 01 04 07 02 FF"});
}

// A full ring drops what does not fit. The bytes before the hole and those after it are never
// joined into one frame: the packet cut by the hole is dropped whole.
TEST_F(Bridge, FullRingNeverJoinsPiecesOfPackets)
{
    auto zoom = [](unsigned i) {
        char pkt[40];
        std::snprintf(pkt, sizeof pkt, "81 01 04 47 0%X 0%X 0%X 0%X FF", (i >> 12) & 15, (i >> 8) & 15, (i >> 4) & 15,
                      i & 15);
        return std::string(pkt);
    };
    // 227 packets of 9 bytes and the head of a 228th fill the ring; the rest of it is dropped.
    std::vector<std::string> sent;
    std::string line;
    for (unsigned i = 0; i < 227; ++i) {
        sent.push_back(zoom(0x100 + i));
        line += sent.back() + " ";
    }
    push(0, hex_bytes(line + "81 01 04 47 0F"));
    {
        std::lock_guard lk(mutex);
        ASSERT_EQ(qf_fifo_checklen(&sUartattr[0]), UART_FIFO_SIZE);
    }
    push(0, hex_bytes("0E 0D 0C FF"));
    {
        std::lock_guard lk(mutex);
        qf_upgrade_check(0);  // the first packet frees 9 bytes
    }
    // The tail of a later packet and the head of another fit; the rest is dropped.
    push(0, hex_bytes("0A 0B FF " + zoom(0xBEEF)));
    drain(0);
    // A packet that comes whole after the last hole is taken.
    push(0, hex_bytes("81 09 00 02 FF"));
    drain(0);
    sent.push_back("81 09 00 02 FF");
    EXPECT_EQ(camera->take(), sent);
}

// Two hosts on the two lines: each answer of the camera reaches the line whose packet it
// answers. The camera gives first answers in the order the packets came, so each answer goes to
// the oldest packet still waiting that can get an answer of its kind. Packets the camera never
// answers are not waited for; one it may not answer (a menu key, a factory frame, a packet sent
// before it was up) holds the other line's packets that could take its answer, at most
// UPG_REPLY_WAIT_MS. An ACK hands the command's socket to its line, and the Completion follows
// it there whenever it comes; factory answers go to the factory line.
struct RouteStep {
    char op;  // 'w' bytes arrive on `port`, then a framing pass over both lines; 'p' a framing pass;
              // 'f' the camera has got exactly `hex` since the last 'f' (datagrams split by '|';
              // "": nothing); 'a' the camera answers `hex`, which comes out on `port` alone;
              // 'o' line `port` shows `hex` (the bridge's own replies); 'q' UPG_REPLY_WAIT_MS pass;
              // 'l' UPG_ANSWER_LOST_MS pass; 'n' the camera is not up yet; 'P' the start-up poll
              // goes out; 'R' the camera's ready notice comes, on both lines; 'x' the camera's port
              // closes, 'X' it opens again; 'g' the bridge has given up every frame it waited for
    int port;
    std::string hex;
};

struct RouteCase {
    std::string name;
    std::vector<RouteStep> steps;
};

const std::string kZoomInq = "81 09 04 47 FF", kVerInq = "81 09 00 02 FF", kZoomDirect = "81 01 04 47 01 02 03 04 FF";
const std::string kZoomAns = "90 50 01 02 03 04 FF", kVerAns = "90 50 00 01 00 02 10 20 02 FF";
const std::string kMenuUp = "81 01 04 07 02 FF", kBaud = "81 01 04 24 00 00 00 FF", kArm = "81 01 04 40 00 71 FF";

std::vector<RouteCase> route_cases()
{
    std::vector<RouteCase> cases = {
        {"two inquiries at once",
         {{'w', 0, kVerInq}, {'w', 1, kZoomInq}, {'f', 0, kVerInq + "|" + kZoomInq}, {'a', 0, kVerAns}, {'a', 1, kZoomAns}}},
        {"a Completion follows its ACK",
         {{'w', 0, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 0, "90 41 FF"}, {'w', 1, kZoomInq}, {'f', 0, kZoomInq},
          {'a', 1, kZoomAns}, {'w', 1, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 1, "90 42 FF"}, {'w', 0, kVerInq},
          {'f', 0, kVerInq}, {'a', 1, "90 52 FF"}, {'a', 0, "90 51 FF"}, {'a', 0, kVerAns}}},
        {"an ACKed command that cannot be carried out",
         {{'w', 1, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 1, "90 41 FF"}, {'w', 0, kZoomInq}, {'f', 0, kZoomInq},
          {'a', 1, "90 61 41 FF"}, {'a', 0, kZoomAns}}},
        {"a cancel is answered on the line that sent it",
         {{'w', 0, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 0, "90 41 FF"}, {'w', 1, "81 21 FF"}, {'f', 0, "81 21 FF"},
          {'a', 1, "90 61 04 FF"}, {'w', 1, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 1, "90 41 FF"},
          {'a', 1, "90 51 FF"}}},
        {"errors answer the packet they answer",
         {{'w', 1, "81 01 04 00 FF"}, {'w', 0, kVerInq}, {'f', 0, "81 01 04 00 FF|" + kVerInq}, {'a', 1, "90 60 02 FF"},
          {'a', 0, kVerAns}}},
        {"factory answers go to the factory line",
         {{'w', 1, kDebugOn}, {'f', 0, kDebugOn}, {'w', 1, kVersion}, {'f', 0, kVersion}, {'w', 0, kZoomInq},
          {'f', 0, kZoomInq}, {'a', 1, "51 B3 00 90 4B 31 30 32 30"}, {'a', 0, kZoomAns}, {'a', 1, "51 BA 01 80 01 FF"}}},
        {"a factory frame never holds a VISCA packet",
         {{'w', 1, "51 B4 01 80"}, {'f', 0, "51 B4 01 80"}, {'w', 0, kZoomInq}, {'f', 0, kZoomInq}, {'a', 0, kZoomAns}}},
        {"a factory frame that may go unanswered holds the other line's factory frame a while",
         {{'w', 1, "51 B4 01 80"}, {'f', 0, "51 B4 01 80"}, {'w', 0, "51 B0"}, {'f', 0, ""}, {'q', 0, ""}, {'p', 0, ""},
          {'f', 0, "51 B0"}, {'a', 0, "51 B0 F0 FF"}}},
        {"an answer later than the other line's wait still reaches its line",
         {{'w', 0, kVerInq}, {'f', 0, kVerInq}, {'w', 1, kZoomInq}, {'f', 0, kZoomInq}, {'q', 0, ""}, {'a', 0, kVerAns},
          {'a', 1, kZoomAns}}},
        {"a packet the camera surely answers is waited for however late the answer",
         {{'w', 0, kVerInq}, {'f', 0, kVerInq}, {'l', 0, ""}, {'l', 0, ""}, {'w', 1, kZoomInq}, {'f', 0, kZoomInq},
          {'a', 0, kVerAns}, {'a', 1, kZoomAns}}},
        {"what was sent while the camera's port was closed is given up",
         {{'w', 0, kVerInq}, {'f', 0, kVerInq}, {'x', 0, ""}, {'w', 1, kZoomInq}, {'g', 0, ""}, {'X', 0, ""},
          {'w', 1, kZoomInq}, {'f', 0, kZoomInq}, {'a', 1, kZoomAns}}},
        {"a command byte the camera does not know is not waited for",
         {{'w', 0, "81 01 04 E0 FF"}, {'f', 0, "81 01 04 E0 FF"}, {'w', 1, kZoomInq}, {'f', 0, kZoomInq},
          {'a', 1, kZoomAns}}},
        {"an address no camera takes is not waited for",
         {{'w', 0, "88 30 09 FF"}, {'f', 0, "88 30 09 FF"}, {'w', 1, kZoomInq}, {'f', 0, kZoomInq},
          {'a', 1, kZoomAns}}},
        {"the line that waited goes first",
         {{'w', 1, kMenuUp}, {'f', 0, kMenuUp}, {'w', 0, kZoomDirect}, {'f', 0, ""}, {'w', 1, kZoomDirect}, {'f', 0, ""},
          {'q', 0, ""}, {'p', 0, ""}, {'f', 0, kZoomDirect + "|" + kZoomDirect}, {'a', 0, "90 41 FF"},
          {'a', 1, "90 42 FF"}}},
        {"debug and private frames never wait",
         {{'w', 1, "51 B4 01 80"}, {'f', 0, "51 B4 01 80"}, {'w', 0, kDebugOn}, {'f', 0, kDebugOn}, {'w', 0, "FE 3B 01"},
          {'f', 0, "FE 3B 01"}}},
        {"one line alone never waits for itself",
         {{'w', 0, kZoomDirect}, {'f', 0, kZoomDirect}, {'w', 0, kZoomInq}, {'f', 0, kZoomInq}, {'w', 0, kVerInq},
          {'f', 0, kVerInq}, {'a', 0, "90 41 FF"}, {'a', 0, kZoomAns}, {'a', 0, kVerAns}, {'a', 0, "90 51 FF"}}},
        // What the camera never answers, or may not answer, on one line while the other asks.
        {"a menu key, which may go unanswered, never takes an inquiry's answer",
         {{'w', 1, kMenuUp}, {'f', 0, kMenuUp}, {'w', 0, kVerInq}, {'f', 0, kVerInq}, {'a', 0, kVerAns}, {'w', 1, kMenuUp},
          {'f', 0, kMenuUp}, {'w', 0, kVerInq}, {'f', 0, kVerInq}, {'a', 0, kVerAns}}},
        {"a menu key holds the other line's command a while; then the ACK is that command's",
         {{'w', 1, kMenuUp}, {'f', 0, kMenuUp}, {'w', 0, kZoomDirect}, {'f', 0, ""}, {'q', 0, ""}, {'p', 0, ""},
          {'f', 0, kZoomDirect}, {'a', 0, "90 41 FF"}, {'a', 0, "90 51 FF"}}},
        {"a menu key and a command behind it on one line: their answer is that line's either way",
         {{'w', 0, kMenuUp}, {'f', 0, kMenuUp}, {'w', 0, "81 01 04 00 FF"}, {'f', 0, "81 01 04 00 FF"},
          {'a', 0, "90 60 02 FF"}, {'w', 1, "81 01 01 FF"}, {'f', 0, ""}, {'q', 0, ""}, {'p', 0, ""},
          {'f', 0, "81 01 01 FF"}, {'a', 1, "90 60 02 FF"}}},
        {"a menu key the camera answers (the menu hidden) gets its ACK and Completion",
         {{'w', 1, kMenuUp}, {'f', 0, kMenuUp}, {'a', 1, "90 41 FF"}, {'w', 0, kVerInq}, {'f', 0, kVerInq},
          {'a', 0, kVerAns}, {'a', 1, "90 51 FF"}}},
        {"the baud-rate command is the front end's own: never waited for",
         {{'w', 1, kBaud}, {'o', 1, "90 40 FF 90 50 FF"}, {'f', 0, kBaud}, {'w', 0, kVerInq}, {'f', 0, kVerInq},
          {'w', 1, "81 09 04 24 00 FF"}, {'f', 0, "81 09 04 24 00 FF"}, {'a', 0, kVerAns}, {'a', 1, "90 50 00 00 FF"}}},
        {"the upgrade commands are the front end's own: never waited for",
         {{'w', 1, kArm}, {'o', 1, "90 10 FF"}, {'f', 0, kArm}, {'w', 1, "81 01 04 40 00 11 FF"}, {'o', 1, "90 20 FF"},
          {'f', 0, "81 01 04 40 00 11 FF"}, {'w', 0, kVerInq}, {'f', 0, kVerInq}, {'a', 0, kVerAns}}},
        {"stored values and inquiries that answer nothing are not waited for",
         {{'w', 1, "81 01 04 40 11 02 FF"}, {'f', 0, "81 01 04 40 11 02 FF"}, {'w', 1, "81 09 04 40 09 FF"},
          {'f', 0, "81 09 04 40 09 FF"}, {'w', 0, kZoomDirect}, {'f', 0, kZoomDirect}, {'a', 0, "90 41 FF"},
          {'w', 1, "81 09 04 E5 FF"}, {'f', 0, "81 09 04 E5 FF"}, {'w', 0, kVerInq}, {'f', 0, kVerInq},
          {'a', 0, kVerAns}, {'a', 0, "90 51 FF"}}},
        {"a packet sent before the camera is up is not waited for once it is",
         {{'n', 0, ""}, {'w', 1, kVerInq}, {'f', 0, kVerInq}, {'P', 0, ""}, {'R', 0, ""}, {'w', 0, kZoomInq},
          {'f', 0, kZoomInq}, {'a', 0, kZoomAns}, {'w', 1, kVerInq}, {'f', 0, kVerInq}, {'a', 1, kVerAns}}},
        {"a camera reset's notice follows its ACK",
         {{'w', 1, "81 01 04 19 03 FF"}, {'f', 0, "81 01 04 19 03 FF"}, {'a', 1, "90 41 FF"}, {'w', 0, kVerInq},
          {'f', 0, kVerInq}, {'a', 1, "90 38 EE 00"}, {'a', 0, kVerAns}, {'a', 1, "90 51 FF"}}},
    };
    // A deep waiting list: one inquiry on line 1, then 20 on line 0, answered late and in order.
    RouteCase deep{"a deep waiting list", {{'w', 1, kZoomInq}, {'f', 0, kZoomInq}}};
    for (int i = 0; i < 20; ++i) {
        deep.steps.push_back({'w', 0, kVerInq});
        deep.steps.push_back({'f', 0, kVerInq});
    }
    deep.steps.push_back({'q', 0, ""});
    deep.steps.push_back({'a', 1, kZoomAns});
    for (int i = 0; i < 20; ++i) deep.steps.push_back({'a', 0, kVerAns});
    cases.push_back(deep);
    // A full account: the other line's packet waits for room.
    RouteCase full{"a full account holds the other line's packets", {{'w', 1, kZoomInq}, {'f', 0, kZoomInq}}};
    for (size_t i = 1; i < UPG_AWAITED_MAX; ++i) {
        full.steps.push_back({'w', 0, kVerInq});
        full.steps.push_back({'f', 0, kVerInq});
    }
    full.steps.push_back({'w', 0, kVerInq});
    full.steps.push_back({'f', 0, ""});
    full.steps.push_back({'a', 1, kZoomAns});
    full.steps.push_back({'p', 0, ""});
    full.steps.push_back({'f', 0, kVerInq});
    for (size_t i = 0; i < UPG_AWAITED_MAX; ++i) full.steps.push_back({'a', 0, kVerAns});
    cases.push_back(full);
    return cases;
}

std::vector<std::string> datagrams(const std::string &hex)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < hex.size();) {
        const size_t bar = hex.find('|', at);
        out.push_back(hex.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return out;
}

TEST_F(Bridge, EachAnswerReachesTheLineWhosePacketItAnswers)
{
    auto pass = [] {
        std::lock_guard lk(mutex);
        qf_upgrade_check(0);
        qf_upgrade_check(1);
    };
    auto line = [](int port) { return port == 0 ? line0 : line1; };
    for (const RouteCase &c : route_cases()) {
        SetUp();
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const RouteStep &st = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (st.op) {
            case 'w':
                push(st.port, hex_bytes(st.hex));
                pass();
                break;
            case 'p': pass(); break;
            case 'f': EXPECT_EQ(camera->take(), datagrams(st.hex)); break;
            case 'a':
                camera->answer(st.hex);
                EXPECT_EQ(to_hex(line(st.port)->read_n(hex_bytes(st.hex).size())), st.hex);
                break;
            case 'o': EXPECT_EQ(to_hex(line(st.port)->read_n(hex_bytes(st.hex).size())), st.hex); break;
            case 'q': sim::time_advance_ms(UPG_REPLY_WAIT_MS); break;
            case 'l': sim::time_advance_ms(UPG_ANSWER_LOST_MS); break;
            case 'n': qf_route_reset(); break;
            case 'P': qf_route_polled(); break;
            case 'x':
                delete camera;
                camera = nullptr;
                break;
            case 'X': camera = new CameraPort; break;
            case 'g': EXPECT_TRUE(qft::wait_until([] { return qf_route_waiting() == 0; })); break;
            case 'R':
                camera->answer("90 38 FF 00");
                EXPECT_EQ(to_hex(line0->read_n(4)), "90 38 FF 00");
                EXPECT_EQ(to_hex(line1->read_n(4)), "90 38 FF 00");
                break;
            }
        }
        // An answer sent to the wrong line would wait there.
        EXPECT_EQ(to_hex(line0->read_all(30ms)), "");
        EXPECT_EQ(to_hex(line1->read_all(30ms)), "");
    }
}

// The bridge's own commands act the same when they come in pieces, and are forwarded once.
TEST_F(Bridge, LocalCommandsInPieces)
{
    auto pieces = [](int port, std::initializer_list<const char *> parts) {
        for (const char *p : parts) {
            push(port, hex_bytes(p));
            drain(port);
        }
        return to_hex((port == 0 ? line0 : line1)->read_all(50ms));
    };
    EXPECT_EQ(pieces(0, {"81 01 04 24", "00 00", "03 FF"}), "90 40 FF 90 50 FF");
    EXPECT_EQ(camera->take(), std::vector<std::string>{"81 01 04 24 00 00 03 FF"});
    EXPECT_EQ(qf_uart_code_to_baud(qf_uart_baudrate_get(0)), 115200u);
    qf_uart_baudrate_set(0, UART_BAUD_9600);

    EXPECT_EQ(pieces(1, {"81", "01", "04", "40", "00", "71", "FF"}), "90 10 FF");
    EXPECT_EQ(pieces(1, {"81 01 04 40 00 72", "FF"}), "90 10 FF");
    EXPECT_EQ(pieces(1, {"81 01 04", "40 00 73 FF"}), "90 10 FF");
    EXPECT_EQ(u8Upgindex.load(), UPG_ARMED);
    EXPECT_EQ(camera->take().size(), 3u);
}

// An answer that no open exchange claims (a notice, an answer to a frame that expects none) goes
// out on the serial port of the last packet forwarded. Each answer is read on the port it must
// reach; one sent to the wrong port would stand in front of that port's next answer.
TEST_F(Bridge, UnclaimedAnswersGoToThePortOfTheLastForwardedPacket)
{
    struct Step {
        int port;
        const char *bytes;  // pushed on `port`, framed
        size_t forwarded;   // datagrams the camera gets from it
        int answer_port;    // where the camera's answer must come out
        const char *answer;
    };
    const Step steps[] = {
        {1, "81 09 04 00 FF", 1, 1, "90 50 01 FF"},
        {0, "FE 07 00", 1, 0, "90 38 EE 00"},
        {1, "51 B0", 1, 1, "51 B0 F0 FF"},
        {0, "00 81 01", 0, 1, "90 38 EE 00"},  // neither junk nor a packet still without its FF moves it
        {0, "81 09 04 00 FF", 1, 0, "90 50 05 FF"},
        {1, "FD 00", 1, 1, "90 38 EE 00"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.answer);
        push(s.port, hex_bytes(s.bytes));
        drain(s.port);
        go_quiet(s.port);
        ASSERT_EQ(camera->take().size(), s.forwarded);
        camera->answer(s.answer);
        EXPECT_EQ(to_hex((s.answer_port == 0 ? line0 : line1)->read_n(4)), s.answer);
    }
    EXPECT_EQ(to_hex(line0->read_all(50ms)), "");
    EXPECT_EQ(to_hex(line1->read_all(50ms)), "");
}

TEST_F(Bridge, BaudRateCommand)
{
    struct Case {
        const char *packet;
        unsigned baud;
    };
    for (Case c : {Case{"81 01 04 24 00 00 03 FF", 115200}, Case{"81 01 04 24 00 00 01 FF", 19200},
                   Case{"81 01 04 24 00 00 02 FF", 38400}, Case{"81 01 04 24 00 00 00 FF", 9600},
                   Case{"81 01 04 24 00 00 07 FF", 9600}, Case{"81 01 04 24 00 01 03 FF", 9600}}) {
        EXPECT_EQ(command(0, c.packet), "90 40 FF 90 50 FF") << c.packet;
        EXPECT_EQ(camera->take(), std::vector<std::string>{c.packet});  // forwarded unchanged
        EXPECT_EQ(qf_uart_code_to_baud(qf_uart_baudrate_get(0)), c.baud) << c.packet;
    }
    EXPECT_EQ(qf_uart_baudrate_get(1), UART_BAUD_9600);  // the other port keeps its speed
    // Not the 8-byte form: forwarded, nothing changes.
    EXPECT_EQ(command(0, "81 01 04 24 00 00 03 00 FF"), "");
    EXPECT_EQ(command(0, "81 01 04 24 01 00 03 FF"), "");
    EXPECT_EQ(qf_uart_baudrate_get(0), UART_BAUD_9600);

    // An upgrade that fails puts the port back to the speed it had before the last change.
    EXPECT_EQ(command(0, "81 01 04 24 00 00 02 FF"), "90 40 FF 90 50 FF");
    EXPECT_EQ(command(0, "81 01 04 24 00 00 03 FF"), "90 40 FF 90 50 FF");
    qf_upgrade_fail(0);
    EXPECT_EQ(to_hex(line0->read_all(50ms)), "90 20 FF");
    EXPECT_EQ(qf_uart_code_to_baud(qf_uart_baudrate_get(0)), 38400u);
    qf_uart_baudrate_set(0, UART_BAUD_9600);
}

static std::string step(uint8_t pq)
{
    char pkt[40];
    std::snprintf(pkt, sizeof pkt, "81 01 04 40 00 %02X FF", pq);
    return pkt;
}

static bool upgrade_running()
{
    for (const auto &n : qft::thread_names(getpid()))
        if (n == "upgrade_run") return true;
    return false;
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
            std::string r = command(1, step(pq));
            replies += (replies.empty() || r.empty() ? "" : " ") + r;
        }
        EXPECT_EQ(replies, c.replies) << c.name;
        EXPECT_EQ(camera->take().size(), c.steps.size()) << c.name;  // each one forwarded too
        EXPECT_EQ(to_hex(line0->read_all(10ms)), "") << c.name;      // replies go to the commanding port
        EXPECT_FALSE(upgrade_running()) << c.name;
        // How far the sequence got: of the steps, only the one at that position is taken
        // (refusals change nothing; the first step would restart it and is not asked).
        for (uint8_t pos = 1; pos <= UPG_ARMED; ++pos) {
            if (pos != c.index) {
                EXPECT_EQ(command(1, step(UPG_ARM_STEP[pos])), "90 20 FF") << c.name << " position " << int(pos);
            }
        }
        if (c.index > 0) {
            EXPECT_EQ(command(1, step(UPG_ARM_STEP[c.index])), "90 10 FF") << c.name;
        }
        camera->take();
    }
}
