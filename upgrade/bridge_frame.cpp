// Framing of what arrives on a serial port. A host's UART delivers a frame a byte at a time
// (about a byte a millisecond at 9600 baud), so each line keeps the frame it has begun over as
// many reads as it takes: a VISCA packet until its FF, a debug, private or factory frame until
// its full length, or until its line goes quiet. Bytes that start no frame are dropped as fast
// as they come; a frame is forwarded once the camera's answers can be told apart from those of
// the other line.
#include <cstring>

#include "bridge.h"
#include "bridge_route.h"
#include "uart.h"

namespace {

struct line_frame {
    uint8_t bytes[UPG_FRAME_MAX]{};
    size_t len = 0;        // bytes gathered; 0 while no frame is begun
    size_t want = 0;       // the full length of a debug, private or factory frame; 0 for VISCA
    uint64_t last_ms = 0;  // when its last byte was taken
    bool ready = false;    // complete, waiting for the link
    uint64_t ready_seq = 0;
};

line_frame g_line[UART_PORT_NUM];
uint64_t g_ready_seq = 0;

bool is_visca_start(uint8_t b) { return (b & 0xF0) == 0x80; }

// The full length of the fixed-length frame that `b` starts; 0 for any other byte.
size_t fixed_length(uint8_t b)
{
    if (b == 0xFD) return UPG_DEBUG_FRAME;
    if (b == 0xFE || b == 0x51) return UPG_PRIVATE_FRAME;
    return 0;
}

bool starts_frame(uint8_t b) { return is_visca_start(b) || fixed_length(b) != 0; }

// Begins a frame with `b`; a byte that starts none is line noise and leaves the line idle.
void begin(line_frame &f, uint8_t b, uint64_t now)
{
    if (!starts_frame(b)) return;
    f.bytes[0] = b;
    f.len = 1;
    f.want = fixed_length(b);
    f.last_ms = now;
}

void complete(line_frame &f)
{
    f.ready = true;
    f.ready_seq = ++g_ready_seq;
}

// A line gone quiet ends its frame: a VISCA packet still without its FF is dropped (so it cannot
// swallow what comes later); a debug, private or factory frame goes with the bytes it has.
void end_if_quiet(line_frame &f, uint64_t now)
{
    if (f.len == 0) return;
    if (f.want == 0) {
        if (now - f.last_ms > VISCA_PACKET_QUIET_MS) f.len = 0;
    } else if (now - f.last_ms > UPG_FRAME_QUIET_MS) {
        complete(f);
    }
}

// Takes bytes of the port's ring until a frame is complete or the ring runs dry. Noise, stray
// frame bytes and packets that come to nothing are dropped on the way, however many there are.
void gather(int port, line_frame &f)
{
    for (;;) {
        int status = 0;
        bool lost_before = false;
        const uint8_t b = getbyte_loss(&status, &lost_before, port);
        const uint64_t now = qf_clock_ms();
        if (status != UART_GET_OK) {
            end_if_quiet(f, now);
            return;
        }
        // The full ring dropped what lay between: the bytes before the hole and those after it
        // belong to different frames.
        if (lost_before) f.len = 0;
        if (f.len == 0) {
            begin(f, b, now);
            continue;
        }
        f.last_ms = now;
        if (f.want == 0) {
            if (is_visca_start(b)) {  // a new packet begins; what was gathered is dropped
                begin(f, b, now);
                continue;
            }
            f.bytes[f.len++] = b;
            if (b == 0xFF) {
                complete(f);
                return;
            }
            if (f.len == UPG_FRAME_MAX) f.len = 0;  // 36 bytes without an FF
            continue;
        }
        // No debug, private or factory frame has a frame's first byte as its second: the one
        // before was a stray byte, and the frame begins here.
        if (f.len == 1 && starts_frame(b)) {
            begin(f, b, now);
            continue;
        }
        f.bytes[f.len++] = b;
        if (f.len == f.want) {
            complete(f);
            return;
        }
    }
}

// Another line's complete frame has waited longer.
bool older_frame_elsewhere(int port, const line_frame &f)
{
    for (int p = 0; p < UART_PORT_NUM; ++p)
        if (p != port && g_line[p].ready && g_line[p].ready_seq < f.ready_seq) return true;
    return false;
}

}  // namespace

void qf_upgrade_check(int port)
{
    if (port < 0 || port >= UART_PORT_NUM) return;
    line_frame &f = g_line[port];
    if (!f.ready) gather(port, f);
    if (!f.ready) return;
    // A frame the camera answers waits while another line waits for its answer, and behind
    // another line's frame that has waited longer.
    if (qf_route_answered(f.bytes, f.len) && (older_frame_elsewhere(port, f) || !qf_route_may_send(port))) return;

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

void qf_upgrade_check_reset()
{
    for (line_frame &f : g_line) f = line_frame{};
}
