// The account of which line waits for which answer of the camera application: the answered
// frames still without their first answer, oldest first, the two VISCA command sockets, and the
// line of the factory channel. The main thread adds frames; the UDP reader takes them off.
#include "bridge_route.h"

#include <array>
#include <mutex>

#include "bridge.h"
#include "bridge_answers.h"
#include "qf_seam.h"

namespace {

// A frame the camera may answer, sent and not yet answered.
struct awaited {
    int port;
    uint16_t kinds;     // the first answers it can get
    bool sure;          // answered for certain
    bool presumed;      // may-be-answered, waited for in vain: no longer holds the other line
    uint64_t sent_ms;
    uint64_t seq;       // in the order of all that was sent to the camera, polls included
};

constexpr bool factory_kind(uint16_t kinds) { return (kinds & ANS_FACTORY) != 0; }

struct route_state {
    std::array<awaited, UPG_AWAITED_MAX> due{};
    size_t count = 0;
    int socket_owner[3] = {-1, -1, -1};  // the line whose command holds socket 1 or 2
    int factory_port = -1;               // the line of the last factory or private frame
    int last_ack_port = -1;              // the line of the last ACK (a camera reset's notice follows it)
    int alarm_port = -1;                 // the line that switched the day/night alarm on
    uint8_t address = 1;                 // the camera's VISCA address, from its answers
    bool ready = false;
    uint64_t seq = 0, last_poll_seq = 0;

    void drop(size_t i)
    {
        for (size_t j = i + 1; j < count; ++j) due[j - 1] = due[j];
        --count;
    }
    // A frame that may go unanswered is presumed unanswered after UPG_REPLY_WAIT_MS and forgotten
    // after UPG_ANSWER_LOST_MS.
    void age(uint64_t now)
    {
        for (size_t i = 0; i < count;) {
            if (!due[i].sure && now - due[i].sent_ms >= UPG_ANSWER_LOST_MS) {
                drop(i);
                continue;
            }
            if (!due[i].sure && now - due[i].sent_ms >= UPG_REPLY_WAIT_MS) due[i].presumed = true;
            ++i;
        }
    }
    camera_view view() const { return {address, socket_owner[1] >= 0 && socket_owner[2] >= 0, ready}; }
    // The frame that takes a first answer of `kind`: the oldest still waited for that can get it,
    // else the oldest presumed unanswered that can (only time could tell them apart). The frames of
    // the same channel (VISCA or factory) before it were handled before it and got no answer.
    // When that frame may go unanswered and a later frame of its line surely gets an answer of
    // this kind, with nothing between that surely gets another answer first, the answer is one of
    // the two: it goes to their line, and the one that may go unanswered stays waited for.
    int take(uint16_t kind)
    {
        size_t hit = count;
        for (size_t i = 0; i < count && hit == count; ++i)
            if ((due[i].kinds & kind) && !due[i].presumed) hit = i;
        for (size_t i = 0; i < count && hit == count; ++i)
            if (due[i].kinds & kind) hit = i;
        if (hit == count) return -1;
        const int port = due[hit].port;
        size_t taken = hit;
        for (size_t j = hit; !due[hit].sure && !due[hit].presumed && j < count; ++j) {
            const awaited &e = due[j];
            if (e.presumed) continue;
            const bool accepts = (e.kinds & kind) != 0;
            if (accepts && e.port != port) break;
            if (e.sure) {
                if (accepts) taken = j;
                break;
            }
        }
        const bool factory = factory_kind(kind);
        drop(taken);
        for (size_t i = hit; i-- > 0;)
            if (factory_kind(due[i].kinds) == factory) drop(i);
        return port;
    }
};

std::mutex route_lock;
route_state g_route;

// h 4z FF, h 5z FF (3 bytes) or h 6z ee FF (4 bytes): the socket z (1 or 2); 0 for any other.
unsigned socket_of(const uint8_t *r, size_t len, uint8_t type, uint8_t error = 0)
{
    if (len != (type == 0x60 ? 4u : 3u) || !qf_reply_header(r[0]) || (r[1] & 0xF0) != type || r[len - 1] != 0xFF)
        return 0;
    if (type == 0x60 && r[2] != error) return 0;
    const unsigned z = r[1] & 0x0F;
    return z == 1 || z == 2 ? z : 0;
}

// Moves the sockets as a first answer moves them in the camera.
void note_sockets(route_state &s, uint16_t kind, const uint8_t *r, size_t len, int port)
{
    if (kind == ANS_ACK) {
        if (unsigned z = socket_of(r, len, 0x40)) s.socket_owner[z] = port;
        s.last_ack_port = port;
    } else if (unsigned z = socket_of(r, len, 0x60, 0x04)) {
        s.socket_owner[z] = -1;  // cancelled
    } else if (kind == ANS_FULL) {
        s.socket_owner[1] = -1;  // Command Buffer Full frees socket 1
    } else if (kind == ANS_IF_CLEAR) {
        s.socket_owner[1] = s.socket_owner[2] = -1;
    }
}

bool is_alarm_on(const uint8_t *f, size_t len)
{
    return len == 6 && (f[0] & 0xF0) == 0x80 && f[1] == 0x01 && f[2] == 0x04 && f[3] == 0x31 && f[4] == 0x02;
}

}  // namespace

void qf_route_forwarded(int port, const uint8_t *frame, size_t len)
{
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    ++s.seq;
    if (len > 0 && (frame[0] == 0x51 || frame[0] == 0xFE)) s.factory_port = port;
    if (is_alarm_on(frame, len)) s.alarm_port = port;
    const answer_expect e = qf_answer_expect(frame, len, s.view());
    if (e.kinds == 0) return;
    const uint64_t now = qf_clock_ms();
    s.age(now);
    if (s.count == s.due.size()) s.drop(0);  // only this line's frames wait (qf_route_may_send)
    s.due[s.count++] = awaited{port, e.kinds, e.sure, false, now, s.seq};
}

answer_expect qf_route_expect(const uint8_t *frame, size_t len)
{
    std::lock_guard lk(route_lock);
    return qf_answer_expect(frame, len, g_route.view());
}

bool qf_route_may_send(int port, const uint8_t *frame, size_t len)
{
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    const uint16_t kinds = qf_answer_expect(frame, len, s.view()).kinds;
    if (kinds == 0) return true;
    s.age(qf_clock_ms());
    bool others = false;
    for (size_t i = 0; i < s.count; ++i) {
        const awaited &e = s.due[i];
        if (e.port == port) continue;
        others = true;
        if (!e.sure && !e.presumed && (e.kinds & kinds)) return false;
    }
    return s.count < s.due.size() || !others;
}

int qf_route_reply(const uint8_t *r, size_t len)
{
    const int last = static_cast<int>(u8ComIndex.load());
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    if (len == 0) return last;
    s.age(qf_clock_ms());
    if (qf_reply_header(r[0])) s.address = static_cast<uint8_t>((r[0] >> 4) & 0x07);
    if (len == 4 && r[0] == 0x88 && r[1] == 0x30 && r[2] >= 2 && r[2] <= 8) s.address = static_cast<uint8_t>(r[2] - 1);

    // A Completion, or an ACKed command that could not be carried out: the line of its ACK.
    unsigned z = socket_of(r, len, 0x50);
    if (!z) z = socket_of(r, len, 0x60, 0x41);
    if (z && s.socket_owner[z] >= 0) {
        const int port = s.socket_owner[z];
        s.socket_owner[z] = -1;
        return port;
    }
    const uint16_t kind = qf_answer_kind(r, len);
    if (kind == 0) {
        // Notices: a camera reset's follows its ACK; the alarm goes where it was switched on.
        if (len == 4 && r[1] == 0x38 && s.last_ack_port >= 0) return s.last_ack_port;
        if (len == 6 && r[1] == 0x07 && s.alarm_port >= 0) return s.alarm_port;
        return last;
    }
    int port = s.take(kind);
    if (port < 0) port = kind == ANS_FACTORY && s.factory_port >= 0 ? s.factory_port : last;
    note_sockets(s, kind, r, len, port);
    return port;
}

void qf_route_polled()
{
    std::lock_guard lk(route_lock);
    g_route.last_poll_seq = ++g_route.seq;
}

void qf_route_ready()
{
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    if (s.ready) return;
    s.ready = true;
    // The notice answers a poll; what went before that poll was answered before the notice, or
    // was lost while the camera's port was still closed.
    for (size_t i = 0; i < s.count; ++i)
        if (!s.due[i].sure && s.due[i].seq < s.last_poll_seq) s.due[i].presumed = true;
}

void qf_route_camera_gone()
{
    std::lock_guard lk(route_lock);
    g_route.count = 0;
    g_route.socket_owner[1] = g_route.socket_owner[2] = -1;
}

size_t qf_route_waiting()
{
    std::lock_guard lk(route_lock);
    return g_route.count;
}

void qf_route_reset()
{
    std::lock_guard lk(route_lock);
    g_route = route_state{};
}
