// Clients that misbehave: each gets its answer or is dropped, and a client that behaves keeps
// receiving a whole stream meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "qf_test.h"
#include "server_env.h"
#include "vo/rtsp.h"

namespace rtsptest {
namespace {

struct AnswerCase {
    const char *name;
    std::string raw;
    int status;
    std::string cseq;  // expected CSeq header, empty: none
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, StatusAndConnectionStaysUsable)
{
    const AnswerCase &tc = GetParam();
    RtspConn c;
    c.send_raw(tc.raw);
    auto r = c.read_response();
    ASSERT_TRUE(r) << tc.raw;
    EXPECT_EQ(r->status, tc.status) << r->raw;
    EXPECT_EQ(r->header("cseq"), tc.cseq) << r->raw;
    EXPECT_EQ(r->headers.count("date"), 1u);
    auto ok = c.request("OPTIONS", kUrl);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

const std::string kSetupUdpNoPort = "SETUP " + std::string("rtsp://127.0.0.1/stream1/trackID=0") +
                                    " RTSP/1.0\r\nCSeq: 12\r\nTransport: RTP/AVP;unicast\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        AnswerCase{"get_parameter", "GET_PARAMETER rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 3\r\n\r\n", 200, "3"},
        AnswerCase{"get_parameter_of_a_session_not_held",
                   "GET_PARAMETER rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 19\r\nSession: 1\r\n\r\n", 454, "19"},
        AnswerCase{"get_parameter_body",
                   "GET_PARAMETER rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 20\r\nContent-Length: 9\r\n\r\nposition\n", 451,
                   "20"},
        AnswerCase{"pause_without_a_session", "PAUSE rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 21\r\n\r\n", 454, "21"},
        AnswerCase{"set_parameter_body",
                   "SET_PARAMETER rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 10\r\n\r\nbarparam\r\n", 501,
                   "4"},
        AnswerCase{"announce", "ANNOUNCE rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 5\r\n\r\n", 501, "5"},
        AnswerCase{"record", "RECORD rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 6\r\n\r\n", 501, "6"},
        AnswerCase{"lower_case", "options rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 7\r\n\r\n", 501, "7"},
        AnswerCase{"method_inside_word", "XPLAYX rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 8\r\n\r\n", 501, "8"},
        AnswerCase{"no_cseq", "OPTIONS rtsp://127.0.0.1/stream1 RTSP/1.0\r\n\r\n", 400, ""},
        AnswerCase{"http", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 400, ""},
        AnswerCase{"no_url", "DESCRIBE RTSP/1.0\r\nCSeq: 9\r\n\r\n", 400, "9"},
        AnswerCase{"no_host", "DESCRIBE rtsp:///stream1 RTSP/1.0\r\nCSeq: 10\r\n\r\n", 400, "10"},
        AnswerCase{"describe_star", "DESCRIBE * RTSP/1.0\r\nCSeq: 11\r\n\r\n", 400, "11"},
        AnswerCase{"binary", std::string("\x01\x02\x03\xff\xfe garbage\r\n\r\n"), 400, ""},
        AnswerCase{"header_without_colon", "OPTIONS rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 13\r\nbroken\r\n\r\n", 400, "13"},
        AnswerCase{"setup_udp_without_port", kSetupUdpNoPort, 461, "12"},
        AnswerCase{"play_before_setup", "PLAY rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 14\r\n\r\n", 455, "14"},
        AnswerCase{"setup_port_out_of_range",
                   "SETUP rtsp://127.0.0.1/stream1/trackID=0 RTSP/1.0\r\nCSeq: 15\r\nTransport: RTP/AVP;unicast;client_port=65535-65536\r\n\r\n",
                   461, "15"},
        AnswerCase{"setup_port_past_the_last",
                   "SETUP rtsp://127.0.0.1/stream1/trackID=0 RTSP/1.0\r\nCSeq: 16\r\nTransport: RTP/AVP;unicast;client_port=65535\r\n\r\n",
                   461, "16"},
        AnswerCase{"teardown_unknown_session", "TEARDOWN rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 17\r\nSession: 4711\r\n\r\n",
                   454, "17"},
        AnswerCase{"teardown_without_a_session", "TEARDOWN rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 18\r\n\r\n", 454, "18"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Hostile, SetupMayNotChangeTheTransportOfAPlayingClient)
{
    Player p(Transport::udp);
    auto r = p.conn.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 455);
    // The stream goes on as it was.
    Depacketiser d = p.collect(10);
    EXPECT_GE(d.pictures.size(), 10u);
}

// A TEARDOWN naming another session is refused and the playing client goes on; its own ends it.
TEST(Hostile, TeardownOfAnotherSessionLeavesThePlayerPlaying)
{
    Player p(Transport::udp);
    const std::string other = std::to_string(std::stoul(p.session()) + 100);
    auto r = p.conn.request("TEARDOWN", kUrl + "/", "Session: " + other + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 454) << r->raw;
    Depacketiser d = p.collect(10);
    EXPECT_GE(d.pictures.size(), 10u);
    r = p.conn.request("TEARDOWN", kUrl + "/", "Session: " + p.session() + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(p.conn.closed_by_peer());
}

TEST(Hostile, SplitPipelinedAndInterleavedInput)
{
    RtspConn c;
    const std::string req = "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    for (char ch : req) c.send_raw(std::string(1, ch));
    auto r1 = c.read_response();
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->header("cseq"), "1");
    // Two requests in one piece, an interleaved RTCP frame from the client before them.
    c.send_raw(std::string("$\x01\x00\x04", 4) + "abcd" + "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 2\r\n\r\n" + "DESCRIBE " + kUrl +
               " RTSP/1.0\r\nCSeq: 3\r\n\r\n");
    auto r2 = c.read_response(), r3 = c.read_response();
    ASSERT_TRUE(r2 && r3);
    EXPECT_EQ(r2->header("cseq"), "2");
    EXPECT_EQ(r3->header("cseq"), "3");
    EXPECT_EQ(r3->status, 200);
}

struct OversizeCase {
    const char *name;
    std::string raw;
};

class Oversize : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(Oversize, ClosesTheConnection)
{
    RtspConn c;
    c.send_raw(GetParam().raw);
    EXPECT_TRUE(c.closed_by_peer(10000ms));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Oversize,
    ::testing::Values(OversizeCase{"no_blank_line", std::string(9000, 'A')},
                      OversizeCase{"long_header", "OPTIONS rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + std::string(8300, 'p') + "\r\n\r\n"},
                      OversizeCase{"large_body", "SET_PARAMETER rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 9000\r\n\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Hostile, UnreadAnswersAreBounded)
{
    // A client that sends requests without ever reading the answers is dropped once they pile up.
    RtspConn c("127.0.0.1", 554, 4096);
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += "DESCRIBE " + kUrl + " RTSP/1.0\r\nCSeq: " + std::to_string(i + 1) + "\r\n\r\n";
    bool dropped = false;
    for (int round = 0; round < 50 && !dropped; ++round) {
        if (send(c.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) dropped = true;
        dropped = dropped || qft::wait_until([] { return server_clients() == 0; }, 200ms);
    }
    EXPECT_TRUE(dropped);
}

// Every slot holds a session: a newcomer is refused, and the sessions are served.
TEST(Hostile, SeventeenthClientIsRefusedWhenEverySlotHoldsASession)
{
    ASSERT_TRUE(wait_no_clients());
    std::vector<std::unique_ptr<RtspConn>> conns;
    for (int i = 0; i < 16; ++i) {
        conns.push_back(std::make_unique<RtspConn>());
        auto r = conns.back()->request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        ASSERT_TRUE(r && r->status == 200) << i;
    }
    RtspConn extra;
    auto r = extra.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status_line, "RTSP/1.0 503 Service Unavailable");
    EXPECT_TRUE(extra.closed_by_peer());
    for (auto &c : conns) {
        auto ok = c->request("OPTIONS", kUrl);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200);
    }
    conns.clear();
    EXPECT_TRUE(wait_no_clients());
}

// Sends `keep_alive` every 300 ms until the server closes the connection; false when it is still
// open after `limit`.
bool closed_despite(RtspConn &c, const std::string &keep_alive, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (!keep_alive.empty()) c.send_raw(keep_alive);
        if (c.closed_by_peer(300ms)) return true;
    }
    return false;
}

// Sixteen connections that never complete a request (a bare line end now and then keeps none of
// them) take no slot from a client that plays; the oldest of them gives way.
TEST(Hostile, IdleConnectionsGiveWayToAClientThatPlays)
{
    ASSERT_TRUE(wait_no_clients());
    std::vector<std::unique_ptr<RtspConn>> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<RtspConn>());
        idle.back()->send_raw("\r\n");
    }
    ASSERT_TRUE(qft::wait_until([] { return server_clients() == 16; }));
    Player good(Transport::udp);
    ASSERT_TRUE(good.play && good.play->status == 200);
    expect_whole_stream(good.collect(30), 30, 1);
    EXPECT_TRUE(idle.front()->closed_by_peer(10000ms)) << "the oldest idle connection gave way";
}

// A connection must complete a valid request within a few seconds of its acceptance, and then
// one within the idle limit of the last: line ends, a request that never ends, garbage and
// unknown methods do not count.
TEST(Hostile, ConnectionsThatSendNoValidRequestAreClosed)
{
    ASSERT_TRUE(wait_no_clients());
    struct row {
        const char *name;
        std::string keep_alive;
    };
    const row rows[] = {
        {"silent", ""},
        {"line ends", "\r\n"},
        {"a request trickled and never ended", "X"},
        {"unknown method", "FLY rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 1\r\n\r\n"},
        {"malformed", "OPTIONS\r\n\r\n"},
    };
    std::vector<std::unique_ptr<RtspConn>> conns;
    std::vector<bool> closed;
    for (const row &r : rows) {
        conns.push_back(std::make_unique<RtspConn>());
        if (r.keep_alive == "X") conns.back()->send_raw("OPTIONS rtsp://127.0.0.1/stream1 RTSP/1.0\r\nCSeq: 1\r\n");
        closed.push_back(false);
    }
    // All at once: each keeps sending its bytes every 300 ms until the server closes it.
    const auto until = std::chrono::steady_clock::now() + 20000ms;
    while (std::chrono::steady_clock::now() < until && std::find(closed.begin(), closed.end(), false) != closed.end()) {
        for (size_t i = 0; i < conns.size(); ++i) {
            if (closed[i]) continue;
            if (!rows[i].keep_alive.empty()) conns[i]->send_raw(rows[i].keep_alive);
            closed[i] = conns[i]->closed_by_peer(60ms);
        }
    }
    for (size_t i = 0; i < conns.size(); ++i) EXPECT_TRUE(closed[i]) << rows[i].name;
    // After a valid request, the idle limit: line ends do not stretch it.
    g_rtspIdleTimeoutMs = 1500;
    RtspConn talked;
    ASSERT_TRUE(talked.request("OPTIONS", kUrl));
    EXPECT_TRUE(closed_despite(talked, "\r\n", 20000ms));
    g_rtspIdleTimeoutMs = 60000;
    EXPECT_TRUE(wait_no_clients());
}

// Requests, and a playing client's own interleaved frames (its RTCP), keep a connection.
TEST(Hostile, RequestsAndInterleavedFramesOfAPlayingClientKeepIt)
{
    ASSERT_TRUE(wait_no_clients());
    g_rtspIdleTimeoutMs = 1500;
    g_rtspFirstRequestMs = 1500;
    RtspConn asking;
    Player playing(Transport::tcp);
    ASSERT_TRUE(playing.play && playing.play->status == 200);
    const std::string rtcp = std::string("$\x01\x00\x04", 4) + "abcd";
    const auto until = std::chrono::steady_clock::now() + 4000ms;
    while (std::chrono::steady_clock::now() < until) {
        asking.request("OPTIONS", kUrl);
        playing.conn.send_raw(rtcp);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(server_clients(), 2u);
    auto r = asking.request("OPTIONS", kUrl);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(playing.conn.read_rtp());
    g_rtspIdleTimeoutMs = 60000;
    g_rtspFirstRequestMs = 5000;
}

// Some connection has completed a request (the hostile ones never do).
bool server_heard_a_request()
{
    std::lock_guard lk(rtsp_server_lock);
    for (const rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (!c->dead && c->heard_ns != 0) return true;
    return false;
}

// 200 hostile connections come and go (idle, line ends, half requests) while a good client sets
// up and plays: it gets its stream. Until its first request is read, the good client is one more
// connection that never talked and may give way to a newcomer like the rest: the churn waits for
// the server to read it, however long a busy machine takes, and then goes on through its set-up
// and play.
TEST(Hostile, GoodClientPlaysWhile200HostileConnectionsComeAndGo)
{
    ASSERT_TRUE(wait_no_clients());
    std::atomic<bool> stop{false};
    std::atomic<bool> good_came{false};
    std::atomic<int> opened{0};
    std::thread churn([&] {
        std::deque<std::unique_ptr<RtspConn>> open;
        for (int i = 0; i < 200 && !stop; ++i) {
            while (good_came && !stop && !server_heard_a_request()) std::this_thread::sleep_for(1ms);
            open.push_back(std::make_unique<RtspConn>());
            switch (i % 3) {
            case 0: break;
            case 1: open.back()->send_raw("\r\n"); break;
            case 2: open.back()->send_raw("DESCRIBE rtsp://127.0.0.1/stream1 RTSP/1.0\r\n"); break;
            }
            ++opened;
            if (open.size() > 24) open.pop_front();
            std::this_thread::sleep_for(10ms);
        }
        while (!stop) std::this_thread::sleep_for(10ms);
    });
    EXPECT_TRUE(qft::wait_until([&] { return opened >= 20; }));
    Depacketiser seen;
    bool playing = false;
    {
        good_came = true;
        Player good(Transport::udp);
        playing = good.play && good.play->status == 200;
        if (playing) seen = good.collect(60);
    }
    stop = true;
    churn.join();
    ASSERT_TRUE(playing);
    expect_whole_stream(seen, 60, 1);
}

TEST(Hostile, SilentClientsAreDropped)
{
    ASSERT_TRUE(wait_no_clients());
    g_rtspIdleTimeoutMs = 1500;
    RtspConn quiet, talked;
    ASSERT_TRUE(talked.request("OPTIONS", kUrl));
    EXPECT_TRUE(quiet.closed_by_peer(15000ms));
    EXPECT_TRUE(talked.closed_by_peer(15000ms));
    g_rtspIdleTimeoutMs = 60000;
    EXPECT_TRUE(wait_no_clients());
}

// Server-side record of a client by its session number.
uint64_t dropped_units_of(const std::string &session)
{
    std::lock_guard lk(rtsp_server_lock);
    for (rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (std::to_string(c->session_id) == session) return c->out.rtp_dropped_units;
    return 0;
}

// An interleaved client that stops reading until its queue overflows, then reads on, three times
// over: every interleaved frame it reads is whole, and so is every picture, a frame of the loop.
// What the server skipped shows as a gap in the sequence numbers, and after it the stream starts
// again at an IDR picture.
TEST(Hostile, InterleavedClientThatStopsReadingGetsWholePictures)
{
    ASSERT_TRUE(wait_no_clients());
    Player slow(Transport::tcp, kUrl, 4096);
    std::vector<RtpPacket> got;
    for (int round = 0; round < 3; ++round) {
        const uint64_t dropped = dropped_units_of(slow.session());
        ASSERT_TRUE(qft::wait_until([&] { return dropped_units_of(slow.session()) > dropped; }, 60000ms)) << "round " << round;
        // Reads on for a second and a half of pictures.
        for (int ends = 0; ends < 45;) {
            std::optional<RtpPacket> p = slow.read(20000ms);
            ASSERT_TRUE(p) << "the stream stopped in round " << round << " after " << got.size() << " packets";
            ends += p->marker ? 1 : 0;
            got.push_back(*p);
        }
        ASSERT_TRUE(slow.conn.request("OPTIONS", kUrl));  // keeps the session
    }

    std::vector<std::vector<RtpPacket>> runs;
    for (size_t i = 0; i < got.size(); ++i) {
        if (i == 0 || got[i].seq != static_cast<uint16_t>(got[i - 1].seq + 1)) runs.emplace_back();
        runs.back().push_back(got[i]);
    }
    EXPECT_GE(runs.size(), 2u) << "no skip reached the client";
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r) + " from seq " + std::to_string(runs[r].front().seq));
        Depacketiser d;
        for (const RtpPacket &p : runs[r]) d.add(p);
        for (const auto &e : d.errors) ADD_FAILURE() << e;
        EXPECT_TRUE(runs[r].back().marker) << "the run ends inside a picture";
        ASSERT_FALSE(d.pictures.empty());
        EXPECT_EQ(d.pictures[0].nals[0][0] & 0x1F, 7) << "the run does not begin with an IDR picture";
        for (size_t i = 0; i < d.pictures.size(); ++i)
            EXPECT_GE(g_feeder->find(d.pictures[i].nals), 0) << "picture " << i << " is no frame of the loop";
    }
}

// What the server holds of the one playing client: its session, the units skipped for it, the
// packets built for it and whether it waits for an IDR picture.
struct PlayingView {
    std::string session;
    uint64_t dropped = 0, packets = 0;
    bool waits_idr = false;
};
PlayingView playing_client()
{
    std::lock_guard lk(rtsp_server_lock);
    for (const rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (c->state == RTSP_STATE_PLAYING && !c->dead)
            return {std::to_string(c->session_id), c->out.rtp_dropped_units, c->out.rtp_packets, c->wait_sps != 0};
    return {};
}

// ffmpeg playing interleaved is held still (as a busy machine holds a player) until the server
// skips pictures for it, then let go, twice: it decodes every picture it gets with no error, as
// the server skips whole pictures only and starts again at an IDR picture.
TEST(Hostile, FfmpegHeldStillOverTcpDecodesWithoutError)
{
    ASSERT_TRUE(wait_no_clients());
    std::atomic<pid_t> pid{0};
    RunResult r;
    std::thread player([&] {
        r = run({"ffmpeg", "-nostdin", "-v", "warning", "-rtsp_transport", "tcp", "-i", kUrl, "-t", "40", "-f", "framemd5", "-"},
                180000ms, [&](pid_t p) { pid = p; });
    });
    PlayingView v;
    bool playing = qft::wait_until([&] { return !(v = playing_client()).session.empty() && pid; }, 30000ms);
    EXPECT_TRUE(playing) << "ffmpeg never played";
    for (int round = 0; playing && round < 2; ++round) {
        kill(pid, SIGSTOP);
        const uint64_t dropped = playing_client().dropped;
        const bool skipped = qft::wait_until([&] { return playing_client().dropped > dropped; }, 60000ms);
        kill(pid, SIGCONT);
        EXPECT_TRUE(skipped) << "round " << round << ": the server never skipped a picture for ffmpeg held still";
        if (!skipped) break;
        // Until the stream went on for ffmpeg from an IDR picture, a second of pictures.
        EXPECT_TRUE(qft::wait_until([&] { return !(v = playing_client()).waits_idr; }, 60000ms)) << "round " << round;
        const uint64_t packets = v.packets;
        EXPECT_TRUE(qft::wait_until([&] { return playing_client().packets > packets + 600; }, 60000ms)) << "round " << round;
    }
    player.join();
    EXPECT_EQ(r.status, 0) << r.err;
    expect_no_ffmpeg_error(r.err, Transport::tcp);
    // The skips show in the decoded pictures' time line (one period a frame): a jump, and
    // pictures decoded after it.
    std::vector<long> pts;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        const size_t at = line.rfind("0,", 0) == 0 ? line.find(',', 2) : std::string::npos;
        if (at != std::string::npos) pts.push_back(std::strtol(line.c_str() + at + 1, nullptr, 10));
    }
    size_t after_jump = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i] - pts[i - 1] > 1) after_jump = pts.size() - i;
    EXPECT_GT(after_jump, 0u) << "ffmpeg decoded nothing after a skip: " << r.out.substr(0, 400);
}

TEST(Hostile, GoodClientKeepsAWholeStreamWhileOthersMisbehave)
{
    ASSERT_TRUE(wait_no_clients());
    Player good(Transport::udp);
    std::atomic<bool> done{false};
    Depacketiser seen;
    std::thread reader([&] {
        seen = good.collect(120);
        done = true;
    });

    // An interleaved client that stops reading once it plays.
    Player stuck(Transport::tcp, kUrl, 4096);
    // Idle connections, oversized and malformed requests, unknown methods.
    std::vector<std::unique_ptr<RtspConn>> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<RtspConn>());
    for (int round = 0; !done && round < 200; ++round) {
        RtspConn bad;
        switch (round % 4) {
        case 0: bad.send_raw(std::string(9000, 'Z')); break;
        case 1: bad.send_raw("FLY rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 1\r\n\r\n"); break;
        case 2: bad.send_raw("OPTIONS rtsp://127.0.0.1/s RTSP/1.0\r\n\r\n"); break;
        case 3: bad.send_raw(std::string("\0\0\0\0\r\n\r\n", 8)); break;
        }
        bad.read_response(500ms);
        // The well-behaved client keeps its session alive.
        if (round % 20 == 0) good.conn.request("OPTIONS", kUrl);
    }
    reader.join();
    expect_loop_frames(seen, 120);
    EXPECT_TRUE(qft::wait_until([&] { return dropped_units_of(stuck.session()) > 0; }));
}

}  // namespace
}  // namespace rtsptest
