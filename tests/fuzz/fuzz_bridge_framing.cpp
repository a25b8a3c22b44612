// libFuzzer target: the serial bridge's framing of what arrives on a serial port, with its own
// baud-rate and upgrade commands. The bytes go into the port's receive ring as its reader would
// push them, in one pass or in pieces; qf_upgrade_check frames them until the ring is empty.
// Each datagram the bridge forwards is caught on 127.0.0.1:3000 and checked to be one frame of
// its kind.
//     scripts/fuzz -t 600 fuzz_bridge_framing
// First input byte: bit 0 the port, bits 1-2 the arming position the bridge starts from, bits 3-7
// a piece length k; the rest is what the line brings (at most one ring, 2048 bytes), after which
// the line goes quiet. With k 0 it all comes in one reader pass; otherwise k bytes a pass, framed
// until the ring runs dry after each, and what is forwarded must be what the same bytes in one
// pass give: every kind of frame is gathered across reads. The module's clock is stepped, so the
// line is quiet only where the input says so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "bridge.h"
#include "bridge_route.h"
#include "clock.h"
#include "fuzz_support.h"
#include "sensor_model.h"
#include "uart.h"

// The download itself is another target's (fuzz_xymodem): a start request only marks it started.
void *qf_upgrade_run(void *)
{
    u8Upgstart = 0;
    return nullptr;
}

namespace {

int g_camera = -1;  // where qf_camera would listen; -1 when the port is taken

bool setup()
{
    qf_fuzz::make_root();
    qf_fuzz::quiet_stdout();
    sim::clock_set(sim::ClockMode::stepped);
    g_camera = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(SERVERPORT);
    inet_pton(AF_INET, SERVERIP, &a.sin_addr);
    if (::bind(g_camera, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(g_camera);
        g_camera = -1;
    }
    qf_upgrade_socket_open();
    return true;
}

bool starts_frame(uint8_t b) { return (b & 0xF0) == 0x80 || b == 0xFD || b == 0xFE || b == 0x51; }

// Every datagram forwarded is one frame: a VISCA packet 8x .. FF of at most 36 bytes with no
// other FF, a debug frame of at most 16 bytes, a private or factory frame of at most 13, none of
// them with a frame's first byte second (that first byte was a stray one).
std::vector<std::vector<uint8_t>> take_forwarded()
{
    std::vector<std::vector<uint8_t>> out;
    if (g_camera < 0) return out;
    uint8_t b[256];
    for (;;) {
        ssize_t n = ::recv(g_camera, b, sizeof b, 0);
        if (n < 0) return out;
        if (n == 0) std::abort();
        const size_t len = static_cast<size_t>(n);
        if ((b[0] & 0xF0) == 0x80) {
            if (len < 2 || len > UPG_FRAME_MAX || b[len - 1] != 0xFF) std::abort();
            for (size_t i = 1; i + 1 < len; ++i)
                if (b[i] == 0xFF || (b[i] & 0xF0) == 0x80) std::abort();
        } else if (b[0] == 0xFD || b[0] == 0xFE || b[0] == 0x51) {
            if (len > (b[0] == 0xFD ? UPG_DEBUG_FRAME : UPG_PRIVATE_FRAME)) std::abort();
            if (len > 1 && starts_frame(b[1])) std::abort();
        } else {
            std::abort();
        }
        out.emplace_back(b, b + len);
    }
}

// Frames until the ring runs dry; every call takes at least one byte.
void frame_all(int port)
{
    for (uint32_t left = qf_fifo_checklen(&sUartattr[port]); left > 0;) {
        qf_upgrade_check(port);
        const uint32_t now = qf_fifo_checklen(&sUartattr[port]);
        if (now >= left) std::abort();
        left = now;
    }
}

// The line brings `data` `piece` bytes a reader pass (all at once when 0); the bridge frames
// until the ring runs dry after each pass; then the line goes quiet. What it forwarded.
std::vector<std::vector<uint8_t>> run(int port, uint8_t arming, const uint8_t *data, size_t size, size_t piece)
{
    u8Upgindex = arming;
    u8Upgstart = 0;
    std::lock_guard lk(mutex);
    qf_fifo_init(&sUartattr[0]);
    qf_fifo_init(&sUartattr[1]);
    qf_upgrade_check_reset();
    qf_route_reset();
    for (size_t at = 0; at < size;) {
        const size_t n = piece == 0 ? size : std::min(piece, size - at);
        for (size_t i = 0; i < n; ++i) qf_fifo_push(&sUartattr[port], data[at + i]);
        at += n;
        frame_all(port);
    }
    // Quiet: a short debug, private or factory frame goes, a packet without its FF is dropped.
    sim::time_advance_ms(VISCA_PACKET_QUIET_MS + 1);
    qf_upgrade_check(port);
    return take_forwarded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    (void)ready;
    if (size < 1) return 0;
    const int port = data[0] & 1;
    const auto arming = static_cast<uint8_t>((data[0] >> 1) & 3);
    const size_t piece = data[0] >> 3;
    ++data, --size;
    const auto got = run(port, arming, data, size, piece);
    // Only what one ring holds at once is compared.
    if (piece != 0 && size <= UART_FIFO_SIZE && got != run(port, arming, data, size, 0)) std::abort();
    return 0;
}
