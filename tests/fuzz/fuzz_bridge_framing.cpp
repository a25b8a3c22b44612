// libFuzzer target: the serial bridge's framing of what arrives on a serial port, with its own
// baud-rate and upgrade commands, and its account of which line each answer of the camera
// belongs to. The bytes go into a port's receive ring as its reader would push them, in one pass
// or in pieces; qf_upgrade_check frames them until the ring is empty. Each datagram the bridge
// forwards is caught on 127.0.0.1:3000 and checked to be one whole frame of its kind, ending where
// its kind and command end it (a factory frame never carries a VISCA packet).
//     scripts/fuzz -t 600 fuzz_bridge_framing
// First input byte: bit 0 the port, bits 1-2 the arming position the bridge starts from, bits 3-7
// a piece length k; the rest is what the line brings (at most one ring, 2048 bytes), after which
// the line goes quiet. With k 0 it all comes in one reader pass; otherwise k bytes a pass, framed
// until the ring runs dry after each, and what is forwarded must be what the same bytes in one
// pass give: every kind of frame is gathered across reads. With k, the same pieces also go to the
// two lines in turn while a camera answers what they forward (in order, each frame as it may be
// answered, those that may go unanswered now and then not at all, some answers a few passes
// late): each answer must reach the line whose frame it answers. The module's clock is stepped,
// so a line is quiet, and a wait over, only where the target says so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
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

using frame_t = std::vector<uint8_t>;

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

// ---- the oracle: where each kind of frame ends ----------------------------------------------------
// A debug, private or factory frame by the bytes that fix its length: one token per byte from
// byte 0 ("XX" that byte, "*" any, "XX-YY" a range, alternatives split by '/'), and its length
// (kLine: up to its LF, kDebug: 16 bytes with their sum).
constexpr int kLine = -1, kDebug = -2;
struct frame_rule {
    const char *bytes;
    int length;
};
constexpr frame_rule kRules[] = {
    {"FD 00/02 * 00 00 00 00 00 00 00 00 00 00 00 00", kDebug},
    {"FD 01", kDebug},
    {"FE 07", 10},
    {"FE 08", 6},
    {"FE 0A", 3},
    {"FE 0B 00", 5},
    {"FE 16 01-02", 3},
    {"FE 17 01", 3},
    {"FE 17 02", 4},
    {"FE 30 09", 12},
    {"FE 30 01-08/16-19/20-21", 7},
    {"FE 31 02", 4},
    {"FE 31 03", 3},
    {"FE 32 00-01/03/07-0A", 3},
    {"FE 33 04", 6},
    {"FE 33 01/06-0B", 3},
    {"FE 39-3A 02", 4},
    {"FE 3B 01", 3},
    {"FE 3B 02", 4},
    {"FE 40 * 01", 4},
    {"FE 40 * 02-03", 5},
    {"FE 41 01-02/11-14/20-21", 3},
    {"51 AF/B0", 2},
    {"51 AC 00 80", 4},
    {"51 B1 01-02", 13},
    {"51 B1 03", 9},
    {"51 B1 04-05", kLine},
    {"51 B1 00/06-50/52-7F/90-FC/FF", 3},
    {"51 B3 * 90", 4},
    {"51 B4 01 80", 4},
    {"51 B8 01-03 80", 4},
    {"51 B8 03-05/08 90", 4},
    {"51 B9 11-14 80", 5},
    {"51 B9 01-02/20-21/30 80", 4},
    {"51 BA 01 80", 4},
    {"51 BA 02 80 01-02", 5},
    {"51 BA 03 90", 4},
    {"51 BB 02 80", 4},
    {"51 BB 03 90", 4},
    {"51 BE 01 80", 4},
};

bool token_matches(const std::string &token, uint8_t b)
{
    if (token == "*") return true;
    size_t at = 0;
    while (at < token.size()) {
        size_t end = token.find('/', at);
        if (end == std::string::npos) end = token.size();
        const std::string alt = token.substr(at, end - at);
        const unsigned lo = static_cast<unsigned>(std::stoul(alt.substr(0, 2), nullptr, 16));
        const unsigned hi = alt.size() > 2 ? static_cast<unsigned>(std::stoul(alt.substr(3, 2), nullptr, 16)) : lo;
        if (b >= lo && b <= hi) return true;
        at = end + 1;
    }
    return false;
}

std::vector<std::string> tokens(const char *rule)
{
    std::vector<std::string> out;
    for (const char *p = rule; *p;) {
        const char *end = std::strchr(p, ' ');
        out.emplace_back(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
        p = end ? end + 1 : p + std::strlen(p);
    }
    return out;
}

// The length the rule gives the frame `f` begins (0 when more bytes must decide), or -1 when the
// rule does not fit the frame's bytes.
int rule_length(const frame_rule &r, const frame_t &f)
{
    const std::vector<std::string> t = tokens(r.bytes);
    for (size_t i = 0; i < t.size() && i < f.size(); ++i)
        if (!token_matches(t[i], f[i])) return -1;
    if (f.size() < t.size()) return 0;
    if (r.length == kDebug) return static_cast<int>(UPG_DEBUG_FRAME);
    if (r.length != kLine) return r.length;
    for (size_t i = 3; i < f.size(); ++i)
        if (f[i] == '\n') return static_cast<int>(i + 1);
    return f.size() >= UPG_PRIVATE_FRAME ? static_cast<int>(UPG_PRIVATE_FRAME) : 0;
}

// A whole frame of its kind; or, when `may_be_short` (the line went quiet), the beginning of one.
bool one_frame(const frame_t &f, bool may_be_short)
{
    if (f.empty()) return false;
    if ((f[0] & 0xF0) == 0x80) {
        if (f.size() < 2 || f.size() > UPG_FRAME_MAX || f.back() != 0xFF || f[1] == 0x51) return false;
        for (size_t i = 1; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF || (f[i] & 0xF0) == 0x80 || f[i] == 0xFD || f[i] == 0xFE) return false;
        return true;
    }
    if (f[0] != 0xFD && f[0] != 0xFE && f[0] != 0x51) return false;
    if (f.size() == 1) return may_be_short;
    for (const frame_rule &r : kRules) {
        const int len = rule_length(r, f);
        if (len < 0) continue;
        if (len == 0 || f.size() < static_cast<size_t>(len)) {
            if (may_be_short) return true;
            continue;
        }
        if (f.size() != static_cast<size_t>(len)) continue;
        if (r.length != kDebug) return true;
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < f.size(); ++i) sum = static_cast<uint8_t>(sum + f[i]);
        if (sum == f.back()) return true;
    }
    return false;
}

std::vector<frame_t> take_forwarded()
{
    std::vector<frame_t> out;
    if (g_camera < 0) return out;
    uint8_t b[256];
    for (;;) {
        ssize_t n = ::recv(g_camera, b, sizeof b, 0);
        if (n < 0) return out;
        if (n == 0) std::abort();
        out.emplace_back(b, b + n);
    }
}

size_t ring(int port) { return qf_fifo_checklen(&sUartattr[port]); }
size_t waiting(int port) { return ring(port) + qf_upgrade_check_backlog(port); }

// Frames until the line has nothing left. Every call takes a byte of the ring or frames again
// what a stray byte left, and no byte is framed again more often than a frame is long.
void frame_all(int port)
{
    for (size_t calls = 0, bound = 2 * UPG_FRAME_MAX * (ring(port) + 1); waiting(port) > 0; ++calls) {
        const size_t r = ring(port), w = waiting(port);
        qf_upgrade_check(port);
        if ((ring(port) == r && waiting(port) == w) || calls > bound) std::abort();
    }
}

void start(uint8_t arming)
{
    u8Upgindex = arming;
    u8Upgstart = 0;
    qf_fifo_init(&sUartattr[0]);
    qf_fifo_init(&sUartattr[1]);
    qf_upgrade_check_reset();
    qf_route_reset();
    qf_route_ready();
}

// The line brings `data` `piece` bytes a reader pass (all at once when 0); the bridge frames
// until the ring runs dry after each pass; then the line goes quiet. What it forwarded, each
// datagram checked.
std::vector<frame_t> run(int port, uint8_t arming, const uint8_t *data, size_t size, size_t piece)
{
    std::lock_guard lk(mutex);
    start(arming);
    std::vector<frame_t> got;
    for (size_t at = 0; at < size;) {
        const size_t n = piece == 0 ? size : std::min(piece, size - at);
        for (size_t i = 0; i < n; ++i) qf_fifo_push(&sUartattr[port], data[at + i]);
        at += n;
        frame_all(port);
        for (frame_t &f : take_forwarded()) {
            if (!one_frame(f, false)) std::abort();
            got.push_back(std::move(f));
        }
    }
    // Quiet: a short debug, private or factory frame goes, a packet without its FF is dropped.
    sim::time_advance_ms(VISCA_PACKET_QUIET_MS + 1);
    qf_upgrade_check(port);
    for (frame_t &f : take_forwarded()) {
        if (!one_frame(f, true)) std::abort();
        got.push_back(std::move(f));
    }
    return got;
}

// ---- two lines and a camera that answers them ----------------------------------------------------
struct camera_model {
    struct sent {
        int port;
        frame_t frame;
        answer_expect expect;
    };
    std::deque<sent> queue;  // forwarded, not yet handled by the camera
    uint32_t dice = 0;

    uint32_t roll()
    {
        dice = dice * 1103515245u + 12345u;
        return dice >> 16;
    }
    void forwarded(int port)
    {
        for (frame_t &f : take_forwarded()) {
            const answer_expect e = qf_route_expect(f.data(), f.size());
            for (uint8_t b : f) dice = dice * 31u + b;
            queue.push_back({port, std::move(f), e});
        }
    }
    // An answer of one of the kinds the frame may get.
    static frame_t answer_of(uint16_t kinds, uint32_t pick)
    {
        static const struct {
            uint16_t kind;
            frame_t bytes;
        } forms[] = {
            {ANS_DATA, {0x90, 0x50, 0x02, 0xFF}},  {ANS_ACK, {0x90, 0x41, 0xFF}},         {ANS_ACK, {0x90, 0x42, 0xFF}},
            {ANS_SYNTAX, {0x90, 0x60, 0x02, 0xFF}}, {ANS_IF_CLEAR, {0x90, 0x50, 0xFF}},   {ANS_ADDRESS, {0x88, 0x30, 0x02, 0xFF}},
            {ANS_CANCEL, {0x90, 0x61, 0x05, 0xFF}}, {ANS_LENGTH, {0x90, 0x60, 0x01, 0xFF}}, {ANS_FULL, {0x90, 0x60, 0x03, 0xFF}},
            {ANS_TEXT, {0x31, 0x2E, 0x32}},         {ANS_FACTORY, {0x51, 0xB0, 0xF0, 0xFF}},
        };
        std::vector<const frame_t *> fit;
        for (const auto &f : forms)
            if (kinds & f.kind) fit.push_back(&f.bytes);
        return fit.empty() ? frame_t{} : *fit[pick % fit.size()];
    }
    // The camera handles what waits, in order; each answer must reach the line that sent the frame.
    void handle()
    {
        while (!queue.empty()) {
            const sent s = std::move(queue.front());
            queue.pop_front();
            if (s.expect.kinds == 0 || (!s.expect.sure && roll() % 3 == 0)) continue;
            const frame_t a = answer_of(s.expect.kinds & ~ANS_NOT_EXEC, roll());
            if (a.empty()) continue;
            if (qf_route_reply(a.data(), a.size()) != s.port) std::abort();
        }
    }
};

// The pieces go to the two lines in turn; after each, both lines are framed and the camera handles
// what they forwarded now or a few passes later; a frame held for the other line goes once that
// line's wait is over.
void run_two_lines(uint8_t arming, const uint8_t *data, size_t size, size_t piece)
{
    std::lock_guard lk(mutex);
    start(arming);
    camera_model cam;
    auto pass = [&] {
        bool moved = false;
        for (int p = 0; p < 2; ++p) {
            const size_t before = waiting(p);
            qf_upgrade_check(p);
            moved = moved || waiting(p) != before;
            cam.forwarded(p);
        }
        return moved;
    };
    // Every wait of the account is over: what the camera still has is handled first, so that an
    // answer it gives is never later than its frame's wait.
    auto wait_over = [&] {
        cam.handle();
        sim::time_advance_ms(UPG_REPLY_WAIT_MS);
    };
    for (size_t at = 0, k = 0; at < size; ++k) {
        const size_t n = std::min(piece, size - at);
        for (size_t i = 0; i < n; ++i) qf_fifo_push(&sUartattr[k % 2], data[at + i]);
        at += n;
        for (int stuck = 0; waiting(0) + waiting(1) > 0 && stuck < 4;) {
            if (pass()) continue;
            wait_over();
            ++stuck;
        }
        if (cam.roll() % 4 == 0) cam.handle();
    }
    for (int i = 0; i < 3; ++i) {
        wait_over();
        while (pass()) {
        }
    }
    cam.handle();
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
    if (piece != 0 && size <= UART_FIFO_SIZE) run_two_lines(arming, data, size, piece);
    return 0;
}
