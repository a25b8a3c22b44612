// Framing of what arrives on a serial port. A host's UART delivers a frame a byte at a time
// (about a byte a millisecond at 9600 baud), so each line keeps the frame it has begun over as
// many reads as it takes: a VISCA packet until its FF, a debug, private or factory frame until the
// length its kind and command fix (bridge_frame_rules.h), or until its line goes quiet. Bytes that
// start no frame are dropped as fast as they come, and a frame that turns out to be none was begun
// by a stray byte: that byte is dropped and what followed it is framed again. A frame is forwarded
// once the camera's answers to it can be told apart from those the other line waits for.
#include <cstring>

#include "bridge.h"
#include "bridge_frame_rules.h"
#include "bridge_route.h"
#include "uart.h"

namespace {

struct line_frame {
    uint8_t bytes[UPG_FRAME_MAX]{};
    size_t len = 0;        // bytes gathered; 0 while no frame is begun
    uint64_t last_ms = 0;  // when its last byte was taken
    bool ready = false;    // complete, waiting for the link
    uint64_t ready_seq = 0;
    // Bytes taken from the ring that are framed again (they followed a stray byte), oldest first.
    uint8_t again[UPG_FRAME_MAX]{};
    size_t again_len = 0;
};

line_frame g_line[UART_PORT_NUM];
uint64_t g_ready_seq = 0;

bool is_visca_start(uint8_t b) { return (b & 0xF0) == 0x80; }

// Begins a frame with `b`; a byte that starts none is line noise and leaves the line idle.
void begin(line_frame &f, uint8_t b)
{
    if (!qf_frame_start(b)) return;
    f.bytes[0] = b;
    f.len = 1;
}

void complete(line_frame &f)
{
    f.ready = true;
    f.ready_seq = ++g_ready_seq;
}

// The frame's first byte was a stray one: the bytes after it, and `b`, are framed again.
void stray(line_frame &f, uint8_t b)
{
    uint8_t rest[2 * UPG_FRAME_MAX];
    size_t n = 0;
    for (size_t i = 1; i < f.len; ++i) rest[n++] = f.bytes[i];
    rest[n++] = b;
    for (size_t i = 0; i < f.again_len; ++i) rest[n++] = f.again[i];
    // Never more than one frame's bytes: the bytes framed again are used up before the ring's.
    n = n < sizeof f.again ? n : sizeof f.again;
    std::memcpy(f.again, rest, n);
    f.again_len = n;
    f.len = 0;
}

// A line gone quiet ends its frame: a VISCA packet still without its FF is dropped (so it cannot
// swallow what comes later); a debug, private or factory frame goes with the bytes it has.
void end_if_quiet(line_frame &f, uint64_t now)
{
    if (f.len == 0) return;
    if (is_visca_start(f.bytes[0])) {
        if (now - f.last_ms > VISCA_PACKET_QUIET_MS) f.len = 0;
    } else if (now - f.last_ms > UPG_FRAME_QUIET_MS) {
        complete(f);
    }
}

// One more byte of a VISCA packet. True when the packet is complete.
bool add_to_packet(line_frame &f, uint8_t b)
{
    // A new packet begins, and so does a debug or private frame (bytes no packet holds); a factory
    // frame's first byte where a packet's second must stand (01, 09, 2z, 30) shows that the 8x
    // was a stray byte. What was gathered is dropped.
    if (is_visca_start(b) || b == FRAME_DEBUG || b == FRAME_PRIVATE || (f.len == 1 && b == FRAME_FACTORY)) {
        f.len = 0;
        begin(f, b);
        return false;
    }
    f.bytes[f.len++] = b;
    if (b == 0xFF) return true;
    if (f.len == UPG_FRAME_MAX) f.len = 0;  // 36 bytes without an FF
    return false;
}

// One more byte of a debug, private or factory frame. True when the frame is complete.
bool add_to_frame(line_frame &f, uint8_t b)
{
    f.bytes[f.len] = b;
    switch (qf_frame_check(f.bytes, f.len + 1)) {
    case frame_verdict::none: stray(f, b); return false;
    case frame_verdict::complete: ++f.len; return true;
    case frame_verdict::partial: ++f.len; return false;
    }
    return false;
}

// The next byte to frame: one framed again, else one of the ring. False when there is none.
bool next_byte(int port, line_frame &f, uint8_t *b)
{
    if (f.again_len > 0) {
        *b = f.again[0];
        std::memmove(f.again, f.again + 1, --f.again_len);
        return true;
    }
    int status = 0;
    bool lost_before = false;
    *b = getbyte_loss(&status, &lost_before, port);
    if (status != UART_GET_OK) return false;
    // The full ring dropped what lay between: the bytes before the hole and those after it
    // belong to different frames.
    if (lost_before) f.len = 0;
    return true;
}

// Takes bytes until a frame is complete or the line runs dry. Noise, stray frame bytes and
// packets that come to nothing are dropped on the way, however many there are.
void gather(int port, line_frame &f)
{
    for (;;) {
        uint8_t b = 0;
        const bool got = next_byte(port, f, &b);
        const uint64_t now = qf_clock_ms();
        if (!got) {
            end_if_quiet(f, now);
            return;
        }
        if (f.len == 0) {
            begin(f, b);
            f.last_ms = now;
            continue;
        }
        f.last_ms = now;
        const bool whole = is_visca_start(f.bytes[0]) ? add_to_packet(f, b) : add_to_frame(f, b);
        if (whole) {
            complete(f);
            return;
        }
    }
}

// Another line's complete frame that could take the same answers has waited longer.
bool older_frame_elsewhere(int port, const line_frame &f, uint16_t kinds)
{
    for (int p = 0; p < UART_PORT_NUM; ++p) {
        const line_frame &o = g_line[p];
        if (p != port && o.ready && o.ready_seq < f.ready_seq && (qf_route_kinds(o.bytes, o.len) & kinds)) return true;
    }
    return false;
}

}  // namespace

void qf_upgrade_check(int port)
{
    if (port < 0 || port >= UART_PORT_NUM) return;
    line_frame &f = g_line[port];
    if (!f.ready) gather(port, f);
    if (!f.ready) return;
    // A frame the camera answers waits while another line waits for an answer it could take, and
    // behind another line's frame of that sort that has waited longer.
    const uint16_t kinds = qf_route_kinds(f.bytes, f.len);
    if (kinds && (older_frame_elsewhere(port, f, kinds) || !qf_route_may_send(port, f.bytes, f.len))) return;

    uint8_t frame[UPG_FRAME_MAX];
    const size_t n = f.len;
    std::memcpy(frame, f.bytes, n);
    f.len = 0;
    f.ready = false;
    u8ComIndex = static_cast<uint32_t>(port);
    qf_route_forwarded(port, frame, n);
    qf_upgrade_send(frame, n);
    if (is_visca_start(frame[0])) qf_upgrade_local_commands(port, frame, n);
}

size_t qf_upgrade_check_backlog(int port)
{
    if (port < 0 || port >= UART_PORT_NUM) return 0;
    const line_frame &f = g_line[port];
    return f.again_len + (f.ready ? f.len : 0);
}

void qf_upgrade_check_reset()
{
    for (line_frame &f : g_line) f = line_frame{};
}
