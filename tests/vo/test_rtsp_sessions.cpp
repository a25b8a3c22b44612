// Sessions: a request that names another connection's session is refused and changes nothing; a
// session that sends nothing for the timeout its Session header announced is closed, so sixteen
// silent sessions keep a player out no longer than that; a player's keep-alives (OPTIONS,
// GET_PARAMETER, its RTCP over UDP or interleaved) keep its session, and no other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "clock.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "server_env.h"
#include "vo/rtsp.h"

namespace rtsptest {
namespace {

// The idle limit for one test (the server reads it on every wait); the default comes back after.
class IdleLimit {
public:
    explicit IdleLimit(uint32_t ms) { g_rtspIdleTimeoutMs = ms; }
    ~IdleLimit() { g_rtspIdleTimeoutMs = 60000; }
};

// The module's clock held for one test: it moves only when the test advances it, so a session's
// time-out is measured on the clock the server reads, however slow the machine is.
class HeldClock {
public:
    HeldClock()
    {
        sim::clock_set(sim::ClockMode::stepped);
        start_ = qf_clock_ns();
    }
    ~HeldClock() { sim::clock_set(sim::ClockMode::realtime); }
    HeldClock(const HeldClock &) = delete;
    HeldClock &operator=(const HeldClock &) = delete;
    // Moves the clock on to `ms` after the start (never back).
    void at(uint64_t ms)
    {
        const uint64_t to = start_ + ms * 1000000u, now = qf_clock_ns();
        if (to > now) sim::time_advance(to - now);
    }
private:
    uint64_t start_ = 0;
};

// When the server last heard the session numbered `id` on the module's clock; 0 when it has none.
uint64_t heard_ns(const std::string &id)
{
    std::lock_guard lk(rtsp_server_lock);
    for (const rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (c->setup_done && !c->dead && std::to_string(c->session_id) == id) return c->heard_ns;
    return 0;
}

// The server has taken what the session sent by the clock's present time (a datagram or an
// interleaved frame draws no answer to wait for).
bool heard_now(const std::string &id)
{
    return qft::wait_until([&] { return heard_ns(id) == qf_clock_ns(); }, 10000ms);
}

// The timeout parameter of a Session header ("7;timeout=60" gives 60), -1 when there is none.
int announced_timeout(const std::string &session)
{
    const size_t at = session.find(";timeout=");
    return at == std::string::npos ? -1 : std::atoi(session.c_str() + at + 9);
}

// An RTCP receiver report with no report block (RFC 3550), as a player sends it.
const std::string kReceiverReport("\x80\xC9\x00\x01\x12\x34\x56\x78", 8);

// A client's RTCP port on the loopback, sending to the server's.
class RtcpPort {
public:
    uint16_t port() const { return udp_.port(); }
    void send_report() { udp_.send(RTSP_SERVER_RTCP_PORT, Bytes(kReceiverReport.begin(), kReceiverReport.end())); }

private:
    qft::Udp udp_;
};

// A session on a connection of its own: set up over `t`, then playing, or playing and paused.
struct Session {
    enum class State { set_up, playing, paused };
    explicit Session(Transport t, State state = State::set_up) : transport(t)
    {
        const std::string header = t == Transport::udp ? "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtp.port()) + "-" +
                                                             std::to_string(rtcp.port()) + "\r\n"
                                                       : "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        auto r = conn.request("SETUP", kUrl + "/trackID=0", header);
        EXPECT_TRUE(r && r->status == 200) << (r ? r->raw : "no answer");
        if (!r) return;
        const std::string s = r->header("session");
        id = s.substr(0, s.find(';'));
        timeout_s = announced_timeout(s);
        if (state == State::set_up) return;
        r = conn.request("PLAY", kUrl + "/", "Session: " + id + "\r\n");
        EXPECT_TRUE(r && r->status == 200);
        if (state == State::paused) {
            r = conn.request("PAUSE", kUrl + "/", "Session: " + id + "\r\n");
            EXPECT_TRUE(r && r->status == 200);
        }
    }
    Transport transport;
    RtpUdp rtp;
    RtcpPort rtcp;
    RtspConn conn;
    std::string id;
    int timeout_s = -1;
};

// ---- another connection's session ----------------------------------------------------------

// Each request that acts on a session, naming a playing client's session from another
// connection (one with a session of its own, one without) or naming another number on the
// player's own connection: 454, and the player plays on.
class OtherSession : public ::testing::TestWithParam<const char *> {};

TEST_P(OtherSession, IsNotFoundAndThePlayerPlaysOn)
{
    ASSERT_TRUE(wait_no_clients());
    const std::string method = GetParam();
    Player player(Transport::udp);
    ASSERT_TRUE(player.play && player.play->status == 200);
    Session other(Transport::tcp);
    RtspConn stranger;
    const std::string theirs = "Session: " + player.session() + "\r\n";
    const std::string unknown = "Session: " + std::to_string(std::stoul(player.session()) + 100) + "\r\n";
    struct Asker {
        const char *who;
        RtspConn &conn;
        std::string session;
    };
    for (const Asker &a : {Asker{"a connection with its own session", other.conn, theirs},
                           Asker{"a connection without a session", stranger, theirs},
                           Asker{"the player naming another number", player.conn, unknown}}) {
        auto r = a.conn.request(method, kUrl + "/", a.session);
        ASSERT_TRUE(r) << a.who;
        EXPECT_EQ(r->status, 454) << a.who << ":\n" << r->raw;
    }
    expect_loop_frames(player.collect(30), 30);
    // The player's own session still answers to its number.
    auto own = player.conn.request("OPTIONS", kUrl, theirs);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Methods, OtherSession, ::testing::Values("PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER"),
                         [](const auto &info) { return std::string(info.param); });

// ---- the announced timeout ------------------------------------------------------------------

enum class KeepAlive { nothing, options, get_parameter, rtcp };

struct IdleCase {
    const char *name;
    Transport transport;
    Session::State state;
    KeepAlive keep;
    bool kept;
};

void send_keep_alive(Session &s, KeepAlive k)
{
    switch (k) {
    case KeepAlive::nothing: break;
    case KeepAlive::options: s.conn.request("OPTIONS", kUrl, "Session: " + s.id + "\r\n"); break;
    case KeepAlive::get_parameter: {
        auto r = s.conn.request("GET_PARAMETER", kUrl + "/", "Session: " + s.id + "\r\n");
        EXPECT_TRUE(!r || r->status == 200) << r->raw;
        break;
    }
    case KeepAlive::rtcp:
        if (s.transport == Transport::udp)
            s.rtcp.send_report();
        else
            s.conn.send_raw(std::string("$\x01\x00\x08", 4) + kReceiverReport);
        break;
    }
}

// All rows at once, each on its own connection, over more than twice the announced timeout on the
// held clock: a session that sends nothing is closed whatever its state once the timeout has
// passed since its last request, and not before; one that keeps alive stays.
TEST(SessionTimeout, SilentSessionsCloseAndKeptOnesStay)
{
    ASSERT_TRUE(wait_no_clients());
    const IdleLimit limit(5000);
    HeldClock clock;
    const IdleCase rows[] = {
        {"set_up_silent", Transport::tcp, Session::State::set_up, KeepAlive::nothing, false},
        {"paused_silent", Transport::udp, Session::State::paused, KeepAlive::nothing, false},
        {"playing_udp_silent", Transport::udp, Session::State::playing, KeepAlive::nothing, false},
        {"playing_tcp_silent", Transport::tcp, Session::State::playing, KeepAlive::nothing, false},
        {"set_up_options", Transport::udp, Session::State::set_up, KeepAlive::options, true},
        {"paused_get_parameter", Transport::udp, Session::State::paused, KeepAlive::get_parameter, true},
        {"playing_udp_get_parameter", Transport::udp, Session::State::playing, KeepAlive::get_parameter, true},
        {"playing_udp_rtcp", Transport::udp, Session::State::playing, KeepAlive::rtcp, true},
        {"playing_tcp_rtcp", Transport::tcp, Session::State::playing, KeepAlive::rtcp, true},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const IdleCase &row : rows) {
        sessions.push_back(std::make_unique<Session>(row.transport, row.state));
        EXPECT_EQ(sessions.back()->timeout_s, 5) << row.name << ": the Session header announces the timeout";
    }
    // Every session was last heard at the start; the kept ones then talk once a second.
    std::vector<bool> closed(std::size(rows), false);
    for (uint64_t ms = 1000; ms <= 12000; ms += 1000) {
        // Just short of the silent ones' time-out, the server's threads look at the clock (each
        // looks at least once a second) and keep them all.
        if (ms == 5000) {
            clock.at(4999);
            std::this_thread::sleep_for(1500ms);
            for (size_t i = 0; i < sessions.size(); ++i)
                EXPECT_FALSE(sessions[i]->conn.closed_by_peer(0ms)) << rows[i].name << " was closed before its time-out";
        }
        clock.at(ms);
        for (size_t i = 0; i < sessions.size(); ++i) {
            if (closed[i] || !rows[i].kept) continue;
            send_keep_alive(*sessions[i], rows[i].keep);
            if (rows[i].keep == KeepAlive::rtcp) {
                EXPECT_TRUE(heard_now(sessions[i]->id)) << rows[i].name << " at " << ms << " ms";
            }
        }
        // The clock stands at the time-out of the silent ones: they close without it moving on.
        if (ms == 5000) {
            for (size_t i = 0; i < sessions.size(); ++i) {
                if (rows[i].kept) continue;
                EXPECT_TRUE(sessions[i]->conn.closed_by_peer(20000ms)) << rows[i].name << " is still open";
            }
        }
        for (size_t i = 0; i < sessions.size(); ++i) {
            if (rows[i].kept && !closed[i]) closed[i] = sessions[i]->conn.closed_by_peer(0ms);
        }
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (!rows[i].kept) continue;
        EXPECT_FALSE(closed[i]) << rows[i].name << " was closed";
        if (closed[i]) continue;
        auto r = sessions[i]->conn.request("OPTIONS", kUrl, "Session: " + sessions[i]->id + "\r\n");
        EXPECT_TRUE(r && r->status == 200) << rows[i].name;
    }
}

// A newcomer from the player's host that names the player's client ports is refused: the reports
// from those ports stay the player's alone, and its pictures go to the player alone. Then, as a
// hostile client would, it plays all the same: silent, or paused and keeping its connection with
// requests of its own. On the held clock, over more than twice the announced timeout: the player,
// reporting once a second, stays; a silent newcomer is closed at its time-out, one that talks stays
// by its own requests; a second newcomer playing on ports of its own, silent, is closed too.
struct Newcomer {
    const char *name;
    bool pauses_and_talks;
};
void PrintTo(const Newcomer &n, std::ostream *os) { *os << n.name; }

class SharedClientPorts : public ::testing::TestWithParam<Newcomer> {};

TEST_P(SharedClientPorts, ThePlayerKeepsItsReportsAndTheNewcomerOnlyItsOwn)
{
    const bool talks = GetParam().pauses_and_talks;
    ASSERT_TRUE(wait_no_clients());
    const IdleLimit limit(5000);
    HeldClock clock;
    Session player(Transport::udp, Session::State::playing);
    RtspConn newcomer;
    const std::string ports = std::to_string(player.rtp.port()) + "-" + std::to_string(player.rtcp.port());
    auto r = newcomer.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=" + ports + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 461) << "SETUP on the player's client ports " << ports << "\n" << r->raw;
    const std::string session = r->header("session").substr(0, r->header("session").find(';'));
    const std::string own = session.empty() ? "" : "Session: " + session + "\r\n";
    for (const char *method : {"PLAY", talks ? "PAUSE" : nullptr}) {
        if (!method) continue;
        r = newcomer.request(method, kUrl + "/", own);
        ASSERT_TRUE(r) << method;
    }
    Session other(Transport::udp, Session::State::playing);

    size_t kept = 0;
    for (uint64_t ms = 1000; ms <= 12000; ms += 1000) {
        clock.at(ms);
        player.rtcp.send_report();
        if (talks) {
            EXPECT_TRUE(newcomer.request("OPTIONS", kUrl, own)) << "the newcomer at " << ms << " ms";
        }
        // Once a report has gone elsewhere the rest are not waited for: the player's fate tells.
        if (kept == ms / 1000 - 1 && heard_now(player.id)) ++kept;
        if (ms == 5000) {
            if (!talks) {
                EXPECT_TRUE(newcomer.closed_by_peer(20000ms)) << "the newcomer, silent, is still open";
            }
            EXPECT_TRUE(other.conn.closed_by_peer(20000ms)) << "the second newcomer, silent, is still open";
        }
    }
    EXPECT_EQ(kept, 12u) << "of the player's 12 reports, those it was heard by";
    EXPECT_FALSE(player.conn.closed_by_peer(2000ms)) << "the player was closed";
    r = player.conn.request("OPTIONS", kUrl, "Session: " + player.id + "\r\n");
    EXPECT_TRUE(r && r->status == 200);
    if (talks) {
        EXPECT_FALSE(newcomer.closed_by_peer(0ms)) << "the newcomer was closed while it talked";
    }
}

INSTANTIATE_TEST_SUITE_P(Newcomers, SharedClientPorts,
                         ::testing::Values(Newcomer{"PlaysSilent", false}, Newcomer{"PausesAndTalks", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A client that names a port pair and holds only its RTP port (as this test's players do): its
// neighbour on the host may get the next port for its own RTP. One session's RTCP port as another's
// RTP port is no sharing: each keeps its reports and its pictures, and both are set up.
TEST(ClientPorts, OneSessionsRtcpPortAsAnothersRtpPortIsSetUp)
{
    ASSERT_TRUE(wait_no_clients());
    Session first(Transport::udp, Session::State::playing);
    RtspConn next;
    const std::string ports = std::to_string(first.rtcp.port()) + "-" + std::to_string(first.rtp.port());
    auto r = next.request("SETUP", kUrl + "/trackID=0", "Transport: RTP/AVP;unicast;client_port=" + ports + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << ports << "\n" << r->raw;
}

// Sixteen sessions set up and silent: a newcomer is refused while they hold every slot, and
// within their announced timeout they are closed and a player gets in.
TEST(SessionTimeout, SixteenSilentSessionsGiveWayWithinTheirTimeout)
{
    ASSERT_TRUE(wait_no_clients());
    // Long enough for all sixteen to be set up, and the newcomer refused, before the first times out.
    const IdleLimit limit(8000);
    std::vector<std::unique_ptr<Session>> silent;
    for (uint32_t i = 0; i < RTSP_MAX_CLIENTS; ++i) {
        silent.push_back(std::make_unique<Session>(i % 2 ? Transport::udp : Transport::tcp));
        ASSERT_EQ(silent.back()->timeout_s, 8) << i;
    }
    {
        RtspConn refused;
        auto r = refused.read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503);
    }
    EXPECT_TRUE(qft::wait_until([] { return server_clients() == 0; }, 20000ms)) << server_clients() << " still open";
    for (auto &s : silent) EXPECT_TRUE(s->conn.closed_by_peer(1000ms)) << "session " << s->id;
    Player newcomer(Transport::udp);
    ASSERT_TRUE(newcomer.play && newcomer.play->status == 200);
    expect_loop_frames(newcomer.collect(30), 30);
}

}  // namespace
}  // namespace rtsptest
