// The account of which line waits for which answer of the camera application: the answered
// frames still without their first answer, oldest first, the two VISCA command sockets, and the
// line of the factory channel. The main thread adds frames; the UDP reader takes them off.
#include "bridge_route.h"

#include <array>
#include <mutex>

#include "bridge.h"
#include "qf_seam.h"

namespace {

enum class answered { no, visca, factory };

// Debug and private frames are never answered (a calibration a private frame starts answers
// later on the factory channel); nor is an address set to an address no camera takes.
answered answer_of(const uint8_t *frame, size_t len)
{
    if (len == 0) return answered::no;
    if (len == 4 && frame[0] == 0x88 && frame[1] == 0x30 && (frame[2] < 1 || frame[2] > 7)) return answered::no;
    if ((frame[0] & 0xF0) == 0x80) return answered::visca;
    if (frame[0] == 0x51) return answered::factory;
    return answered::no;
}

// A frame the camera answers, sent and not yet answered.
struct awaited {
    int port;
    answered kind;
    uint64_t sent_ms;
};

// The camera answers its packets in the order they came, so the oldest awaited packet owns the
// next first answer, however late it comes. One never answered (the camera went away) is given
// up after UPG_ANSWER_LOST_MS.
struct route_state {
    std::array<awaited, 16> due{};
    size_t count = 0;
    int socket_owner[3] = {-1, -1, -1};  // the line whose command holds socket 1 or 2
    int factory_port = -1;               // the line of the last factory or private frame

    void drop(size_t i)
    {
        for (size_t j = i + 1; j < count; ++j) due[j - 1] = due[j];
        --count;
    }
    void give_up_lost(uint64_t now)
    {
        while (count > 0 && now - due[0].sent_ms >= UPG_ANSWER_LOST_MS) drop(0);
    }
    // The oldest awaited frame of `kind` (and of `port`, unless -1); count when there is none.
    size_t oldest(answered kind, int port = -1) const
    {
        for (size_t i = 0; i < count; ++i)
            if (due[i].kind == kind && (port < 0 || due[i].port == port)) return i;
        return count;
    }
};

std::mutex route_lock;
route_state g_route;

// h = 0x80 + 16 x address, addresses 1 to 7.
bool reply_header(uint8_t h) { return h >= 0x90 && (h & 0x8F) == 0x80; }

// The socket z of h 4z FF, h 5z FF (3 bytes) or h 6z ee FF (4 bytes); 0 for any other reply.
unsigned socket_of(const uint8_t *r, size_t len, uint8_t kind, uint8_t error = 0)
{
    if (len != (kind == 0x60 ? 4u : 3u) || !reply_header(r[0]) || (r[1] & 0xF0) != kind || r[len - 1] != 0xFF)
        return 0;
    if (kind == 0x60 && r[2] != error) return 0;
    const unsigned z = r[1] & 0x0F;
    return z == 1 || z == 2 ? z : 0;
}

bool if_clear_answer(const uint8_t *r, size_t len)
{
    static constexpr uint8_t broadcast[] = {0x88, 0x01, 0x00, 0x01, 0xFF};
    if (len == 3) return reply_header(r[0]) && r[1] == 0x50 && r[2] == 0xFF;
    if (len != sizeof broadcast) return false;
    for (size_t i = 0; i < len; ++i)
        if (r[i] != broadcast[i]) return false;
    return true;
}

// Moves the sockets as the answer moves them in the camera.
void note_sockets(route_state &s, const uint8_t *r, size_t len, int port)
{
    if (unsigned z = socket_of(r, len, 0x40)) s.socket_owner[z] = port;
    if (unsigned z = socket_of(r, len, 0x60, 0x04)) s.socket_owner[z] = -1;  // cancelled
    if (len == 4 && reply_header(r[0]) && r[1] == 0x60 && r[2] == 0x03 && r[3] == 0xFF)
        s.socket_owner[1] = -1;  // Command Buffer Full frees socket 1
    if (if_clear_answer(r, len)) s.socket_owner[1] = s.socket_owner[2] = -1;
}

}  // namespace

void qf_route_forwarded(int port, const uint8_t *frame, size_t len)
{
    const answered a = answer_of(frame, len);
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    if (len > 0 && (frame[0] == 0x51 || frame[0] == 0xFE)) s.factory_port = port;
    if (a == answered::no) return;
    const uint64_t now = qf_clock_ms();
    s.give_up_lost(now);
    if (s.count == s.due.size()) s.drop(0);
    s.due[s.count++] = awaited{port, a, now};
}

bool qf_route_answered(const uint8_t *frame, size_t len) { return answer_of(frame, len) != answered::no; }

bool qf_route_may_send(int port)
{
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    const uint64_t now = qf_clock_ms();
    s.give_up_lost(now);
    for (size_t i = s.count; i-- > 0;)
        if (s.due[i].port != port) return now - s.due[i].sent_ms >= UPG_REPLY_WAIT_MS;
    return true;
}

int qf_route_reply(const uint8_t *r, size_t len)
{
    const int last = static_cast<int>(u8ComIndex.load());
    std::lock_guard lk(route_lock);
    route_state &s = g_route;
    if (len == 0) return last;
    s.give_up_lost(qf_clock_ms());
    if (r[0] == 0x51) {
        const int port = s.factory_port >= 0 ? s.factory_port : last;
        const size_t i = s.oldest(answered::factory, port);
        if (i < s.count) s.drop(i);
        return port;
    }
    // A Completion, or an ACKed command that could not be carried out: the line of its ACK.
    unsigned z = socket_of(r, len, 0x50);
    if (!z) z = socket_of(r, len, 0x60, 0x41);
    if (z && s.socket_owner[z] >= 0) {
        const int port = s.socket_owner[z];
        s.socket_owner[z] = -1;
        return port;
    }
    int port = last;
    if (const size_t i = s.oldest(answered::visca); i < s.count) {
        port = s.due[i].port;
        s.drop(i);
    }
    note_sockets(s, r, len, port);
    return port;
}

void qf_route_reset()
{
    std::lock_guard lk(route_lock);
    g_route = route_state{};
}
