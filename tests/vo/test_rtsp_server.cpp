// The RTSP server with real clients: its responses byte for byte, the RTP on the wire over UDP
// and interleaved TCP, sessions, PAUSE and TEARDOWN, and ffprobe, ffmpeg and GStreamer playing
// the stream. The server runs in this process, fed with a real H.264 stream (openh264) at
// 30 frames per second; the test runs in its own network namespace with "eth0" made here.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <set>
#include <thread>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clock.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "rtsp_client.h"
#include "sensor_model.h"
#include "server_env.h"
#include "vo/rtsp.h"

namespace rtsptest {

StreamFeeder *g_feeder = nullptr;
std::string g_eth0_addr;

unsigned server_clients()
{
    std::lock_guard lk(rtsp_server_lock);
    return rtsp_client_count(g_rtspClients);
}

bool wait_no_clients()
{
    return qft::wait_until([] { return server_clients() == 0; }, 20000ms);
}

const std::string kUrl = "rtsp://127.0.0.1/stream1";

void expect_whole_stream(const Depacketiser &d, size_t count, uint32_t first_ts)
{
    EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    ASSERT_GE(d.pictures.size(), count);
    EXPECT_LE(d.max_size, 1414u);
    ASSERT_FALSE(d.pictures[0].nals.empty());
    EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7) << "the first unit is a sequence parameter set";
    EXPECT_EQ(d.pictures[0].ts, first_ts);
    int first = g_feeder->find(d.pictures[0].nals);
    ASSERT_GE(first, 0);
    for (size_t i = 1; i < d.pictures.size(); ++i) {
        int idx = g_feeder->find(d.pictures[i].nals);
        ASSERT_EQ(idx, static_cast<int>((first + i) % g_feeder->loop_length())) << "picture " << i;
        uint32_t dt = d.pictures[i].ts - d.pictures[i - 1].ts;
        EXPECT_GE(dt, 2999u);
        EXPECT_LE(dt, 3001u);
    }
}

void expect_loop_frames(const Depacketiser &d, size_t count)
{
    for (const auto &e : d.errors) ADD_FAILURE() << e;
    ASSERT_GE(d.pictures.size(), count);
    EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7) << "the first unit is a sequence parameter set";
    expect_frame_spacing(d, g_feeder->fps());
    int prev = g_feeder->find(d.pictures[0].nals);
    ASSERT_GE(prev, 0);
    const size_t loop = g_feeder->loop_length();
    for (size_t i = 1; i < d.pictures.size(); ++i) {
        const int idx = g_feeder->find(d.pictures[i].nals);
        ASSERT_GE(idx, 0) << "picture " << i << " is no frame of the loop";
        const uint32_t k = whole_frames(d.pictures[i].ts - d.pictures[i - 1].ts, g_feeder->fps());
        EXPECT_EQ(static_cast<size_t>(idx), (static_cast<size_t>(prev) + k) % loop) << "picture " << i;
        // A picture skipped takes the references of the next ones with it: after a gap the
        // stream starts again at an IDR picture.
        if (k > 1) {
            EXPECT_EQ(d.pictures[i].nals[0][0] & 0x1F, 7) << "picture " << i << " after a gap of " << k;
        }
        prev = idx;
    }
}

namespace {

std::string b64(const std::vector<uint8_t> &v)
{
    char buf[512];
    base64_encode(buf, sizeof buf, v.data(), v.size());
    return buf;
}

TEST(RtspServer, OptionsAnswer)
{
    RtspConn c;
    auto r = c.request("OPTIONS", kUrl);
    ASSERT_TRUE(r);
    const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n", tail = "Public: OPTIONS,DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN\r\n\r\n";
    ASSERT_GT(r->raw.size(), head.size() + tail.size());
    EXPECT_EQ(r->raw.substr(0, head.size()), head);
    EXPECT_EQ(r->raw.substr(r->raw.size() - tail.size()), tail);
    std::string date = r->raw.substr(head.size(), r->raw.size() - head.size() - tail.size());
    EXPECT_EQ(date.substr(0, 6), "Date: ");
    EXPECT_EQ(date.substr(date.size() - 6), " GMT\r\n");
    EXPECT_EQ(date.find('\n'), date.size() - 1);
}

TEST(RtspServer, DescribeAnnouncesTheLearntParameterSets)
{
    RtspConn c;
    auto r = c.request("DESCRIBE", kUrl, "Accept: application/sdp\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header("content-type"), "application/sdp");
    EXPECT_EQ(r->header("content-length"), std::to_string(r->body.size()));
    EXPECT_EQ(r->header("content-base"), kUrl + "/");
    const auto &sps = g_feeder->sps();
    char pli[8];
    std::snprintf(pli, sizeof pli, "%02X%02X%02X", sps[1], sps[2], sps[3]);
    std::string expect = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=H.264\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                         "m=video 0 RTP/AVP 96\r\na=control:trackID=0\r\na=rtpmap:96 H264/90000\r\na=framerate:30 \r\n"
                         "a=fmtp:96 profile-level-id=" +
                         std::string(pli) + ";packetization-mode=1;sprop-parameter-sets=" + b64(sps) + "," +
                         b64(g_feeder->pps()) + "\r\n";
    EXPECT_EQ(r->body, expect);
}

TEST(RtspServer, AddressesFollowTheInterfaceReached)
{
    if (g_eth0_addr.empty()) GTEST_SKIP() << "not in a namespace of its own";
    RtspConn c(g_eth0_addr);
    auto r = c.request("DESCRIBE", "rtsp://" + g_eth0_addr + "/stream1/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("content-base"), "rtsp://" + g_eth0_addr + "/stream1/");
    EXPECT_NE(r->body.find("o=- 0 0 IN IP4 " + g_eth0_addr + "\r\n"), std::string::npos);
}

TEST(RtspServer, SessionNumbersAreTheSmallestFree)
{
    ASSERT_TRUE(wait_no_clients());
    auto a = std::make_unique<RtspConn>();
    RtspConn b;
    auto sa = a->request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n");
    auto sb = b.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=5002\r\n");
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->header("session"), "1;timeout=60");
    EXPECT_EQ(sb->header("session"), "2;timeout=60");
    EXPECT_NE(sa->header("transport").find("client_port=5000-5001;server_port=2000-2001"), std::string::npos);
    EXPECT_NE(sb->header("transport").find("client_port=5002-5003;server_port=2000-2001"), std::string::npos);
    a.reset();
    ASSERT_TRUE(qft::wait_until([] { return server_clients() == 1; }));
    RtspConn c;
    auto sc = c.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=5004-5005\r\n");
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->header("session"), "1;timeout=60");
}

class OnTheWire : public ::testing::TestWithParam<Transport> {};

TEST_P(OnTheWire, WholeStreamFromAnIdrPicture)
{
    Player p(GetParam());
    ASSERT_TRUE(p.setup && p.play);
    if (GetParam() == Transport::tcp) {
        EXPECT_NE(p.setup->header("transport").find("RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
    }
    EXPECT_EQ(p.play->header("rtp-info"), "url=" + kUrl + "/trackID=0;seq=0;rtptime=1");
    EXPECT_EQ(p.play->header("range"), "npt=0.000-");
    expect_whole_stream(p.collect(65), 65, 1);
}

QF_RTSP_TRANSPORTS(OnTheWire);

TEST(RtspServer, UdpAndInterleavedClientsEachHaveTheirOwnNumbers)
{
    Player a(Transport::udp), b(Transport::tcp);
    Depacketiser da = a.collect(35);
    Depacketiser db = b.collect(35);
    expect_whole_stream(da, 35, 1);
    expect_whole_stream(db, 35, 1);
}

TEST(RtspServer, PauseHaltsDeliveryAndPlayResumesAtAnIdrPicture)
{
    Player p(Transport::udp);
    Depacketiser d = p.collect(5);
    ASSERT_GE(d.pictures.size(), 5u);
    auto r = p.conn.request("PAUSE", kUrl + "/", "Session: " + p.session() + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->raw.substr(r->raw.size() - 4), "\r\n\r\n");
    // Packets already on their way drain; after that nothing comes.
    while (p.read(300ms)) {
    }
    EXPECT_FALSE(p.read(1000ms));
    auto play = p.conn.request("PLAY", kUrl + "/", "Session: " + p.session() + "\r\n");
    ASSERT_TRUE(play);
    std::string info = play->header("rtp-info");
    unsigned long seq = 0, rtptime = 0;
    size_t at = info.find(";seq=");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, ";seq=%lu;rtptime=%lu", &seq, &rtptime), 2) << info;
    auto first = p.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, seq);
    EXPECT_EQ(first->ts, rtptime);
    EXPECT_EQ(first->payload[0] & 0x1F, 7);
}

// As many UDP clients as the server takes, all playing at once: each receives every packet of
// the stream (no gap in its sequence numbers), one RTP packet per datagram, the pictures whole and
// in order, whatever way the server hands the datagrams to the kernel.
TEST(RtspServer, EveryUdpClientOfAFullHouseGetsEveryPacket)
{
    ASSERT_TRUE(wait_no_clients());
    std::vector<std::unique_ptr<Player>> players;
    for (uint32_t i = 0; i < RTSP_MAX_CLIENTS; ++i) {
        players.push_back(std::make_unique<Player>(Transport::udp));
        ASSERT_TRUE(players.back()->setup && players.back()->play) << "client " << i;
    }
    // Each client's socket holds seconds of the stream: read one after the other.
    for (uint32_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        const Depacketiser d = players[i]->collect(40);
        expect_whole_stream(d, 40, 1);
        EXPECT_GT(d.packets, 40u);
    }
}

TEST(RtspServer, TeardownAnswersThenCloses)
{
    ASSERT_TRUE(wait_no_clients());
    Player p(Transport::udp);
    auto r = p.conn.request("TEARDOWN", kUrl + "/", "Session: " + p.session() + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header("session"), p.session());
    EXPECT_TRUE(p.conn.closed_by_peer());
    EXPECT_TRUE(wait_no_clients());
}

TEST(RtspServer, PacksWithAnOffset)
{
    // The encoder may place the NAL data some bytes into each pack.
    g_feeder->pack_offset = 12;
    Player p(Transport::udp);
    Depacketiser d = p.collect(10);
    g_feeder->pack_offset = 0;
    expect_whole_stream(d, 10, 1);
}

// ---- real clients --------------------------------------------------------------------------

class RealClients : public ::testing::TestWithParam<Transport> {};

TEST_P(RealClients, FfprobeReadsTheStream)
{
    expect_ffprobe(kUrl, GetParam(), "codec_name,width,height,r_frame_rate",
                   "stream|codec_name=h264|width=1920|height=1080|r_frame_rate=30/1\n");
}

TEST_P(RealClients, FfmpegDecodesWithoutError) { expect_ffmpeg_decodes(kUrl, GetParam(), 3, 80); }

TEST_P(RealClients, GStreamerDecodes) { expect_gstreamer_decodes(kUrl, GetParam(), 60); }

QF_RTSP_TRANSPORTS(RealClients);

// What the server's clock saw of a connection: when it was first and last on the list, and the
// times a playing session was heard (keep-alive requests, RTCP).
struct SessionLife {
    uint64_t first_ns = 0, last_ns = 0;
    std::set<uint64_t> heard_playing;
};
// By when the connection was accepted and its socket: players that start together are often
// accepted at the same time on a clock that moves in ticks.
using Lives = std::map<std::pair<uint64_t, int>, SessionLife>;

// The server's clock for a run of real players: held, and moved on after real time a tick at a
// time, but never to the time-out of a connection. While the machine keeps a player from running
// (its keep-alive comes late), the server's clock waits for it rather than close its session; a
// player whose keep-alive the server does not take holds the clock at its time-out for good.
// The stream follows this clock, and the connections are looked at before and after every tick:
// only this thread moves the clock, so what is seen is each connection's whole life on it.
class PacedClock {
public:
    explicit PacedClock(Lives &lives) : lives_(lives)
    {
        sim::clock_set(sim::ClockMode::stepped);
        g_feeder->follow_module_clock = true;
        th_ = std::thread([this] { run(); });
    }
    ~PacedClock()
    {
        stop_ = true;
        th_.join();
        g_feeder->follow_module_clock = false;
        sim::clock_set(sim::ClockMode::realtime);
    }
    PacedClock(const PacedClock &) = delete;
    PacedClock &operator=(const PacedClock &) = delete;

private:
    // Under the server's lock.
    void look()
    {
        const uint64_t now = qf_clock_ns();
        for (const rtsp_client_s *c = g_rtspClients; c; c = c->next) {
            SessionLife &l = lives_[{c->accepted_ns, c->socket_fd}];
            if (!l.first_ns) l.first_ns = now;
            l.last_ns = now;
            if (c->state == RTSP_STATE_PLAYING) l.heard_playing.insert(c->heard_ns);
        }
    }
    void run()
    {
        const auto wall0 = std::chrono::steady_clock::now();
        const uint64_t clock0 = qf_clock_ns();
        while (!stop_) {
            std::this_thread::sleep_for(10ms);
            const auto gone = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall0);
            uint64_t to = clock0 + static_cast<uint64_t>(gone.count());
            {
                std::lock_guard lk(rtsp_server_lock);
                look();
                for (const rtsp_client_s *c = g_rtspClients; c; c = c->next) {
                    if (c->dead) continue;
                    const uint64_t limit = c->heard_ns ? c->heard_ns + uint64_t{g_rtspIdleTimeoutMs} * 1000000u
                                                       : c->accepted_ns + uint64_t{g_rtspFirstRequestMs} * 1000000u;
                    to = std::min(to, limit - 1000000u);
                }
            }
            const uint64_t now = qf_clock_ns();
            if (to > now) sim::time_advance(to - now);
            std::lock_guard lk(rtsp_server_lock);
            look();
        }
    }
    Lives &lives_;
    std::atomic<bool> stop_{false};
    std::thread th_;
};

// A session that sends nothing for its announced timeout is closed: the real players keep theirs
// alive (keep-alive requests, RTCP) and play on, each over one connection, past twice that
// timeout on the server's clock. ffmpeg and GStreamer, over UDP and interleaved, all at once.
// The clock waits for a player the machine holds up, and the stream keeps to the clock, so the
// stream a player takes in is as long on the server's clock however slow the machine is: only a
// keep-alive the server does not take can end a session early.
TEST(RealClientsAtOnce, PlayPastTheAnnouncedTimeout)
{
    ASSERT_TRUE(wait_no_clients());
    // Long enough for GStreamer's own margin (it keeps alive a few seconds before the timeout).
    g_rtspIdleTimeoutMs = 10000;
    Lives lives;
    {
        const PacedClock clock(lives);
        // Each ends by itself after 25 s of the stream (750 pictures), which now takes 25 s on the
        // server's clock; a player the machine slows down only takes longer.
        std::vector<std::thread> players;
        for (Transport t : {Transport::udp, Transport::tcp}) {
            players.emplace_back([t] { expect_ffmpeg_decodes(kUrl, t, 25, 660); });
            players.emplace_back([t] { expect_gstreamer_decodes(kUrl, t, 750); });
        }
        for (std::thread &p : players) p.join();
    }
    g_rtspIdleTimeoutMs = 60000;
    EXPECT_EQ(lives.size(), 4u) << "a session was closed and opened again";
    for (const auto &[conn, l] : lives) {
        SCOPED_TRACE("connection accepted at " + std::to_string(conn.first / 1000000) + " ms on socket " +
                     std::to_string(conn.second));
        EXPECT_GE(l.last_ns - l.first_ns, 2 * uint64_t{10000} * 1000000u) << "the session ended before twice its timeout";
        // PLAY and at least one keep-alive after it.
        EXPECT_GE(l.heard_playing.size(), 2u) << "no keep-alive of the player was heard";
    }
}



// ---- set-up ----------------------------------------------------------------------------------

// The interfaces of the current network namespace (sysfs may show another one's).
bool only_loopback()
{
    struct if_nameindex *ifs = if_nameindex();
    if (!ifs) return false;
    bool only = true;
    for (struct if_nameindex *i = ifs; i->if_index; ++i)
        if (std::string(i->if_name) != "lo") only = false;
    if_freenameindex(ifs);
    return only;
}

}  // namespace
}  // namespace rtsptest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // In a namespace of its own the test gives itself an "eth0" (a veth pair).
    if (rtsptest::only_loopback() &&
        std::system("ip link add eth0 type veth peer name eth0p && ip addr add 192.0.2.10/24 dev eth0 && "
                    "ip link set eth0 up && ip link set eth0p up") == 0)
        rtsptest::g_eth0_addr = "192.0.2.10";
    RtspServer_init(30);
    bool up = qft::wait_until([] { return rtsptest::RtspConn().connected(); });
    if (!up) {
        std::fprintf(stderr, "the server does not listen on port 554\n");
        return 1;
    }
    rtsptest::StreamFeeder feeder(30, 30, 60);
    rtsptest::g_feeder = &feeder;
    feeder.start();
    // The server has seen the first IDR picture and learnt its parameter sets.
    if (!qft::wait_until([&] { return feeder.fed() >= 1; })) {
        std::fprintf(stderr, "the stream feeder fed nothing\n");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    feeder.stop();
    return rc;
}
