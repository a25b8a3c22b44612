// The serial command bridge: framing, the link to the camera application, the start-up poll,
// and the bridge's own baud-rate and upgrade commands.
#include "bridge.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "uart.h"
#include "upgrade_run.h"

int serversock = -1;
sockaddr_in servaddr{};
std::atomic<uint32_t> u8ComIndex{0};
std::atomic<uint8_t> upgradesndflg{0};
std::atomic<uint8_t> u8Baudrate{0};
std::atomic<uint8_t> u8Lastbaudrate{UART_BAUD_9600};
std::atomic<uint8_t> u8Upgindex{0};
std::atomic<uint8_t> u8Upgwhich{0};
std::atomic<uint8_t> u8Upgmode{0};
std::atomic<uint8_t> u8Upgstart{0};

namespace {

void send_to_camera(const uint8_t *bytes, size_t len)
{
    // A refusal left over from a poll sent before the camera's port opened is of no interest.
    if (::send(serversock, bytes, len, 0) < 0 && errno == ECONNREFUSED) ::send(serversock, bytes, len, 0);
}

void reply(int port, const uint8_t (&bytes)[3]) { putnbyte(port, bytes, sizeof bytes); }

bool is_visca_start(uint8_t b) { return (b & 0xF0) == 0x80; }

// The baud code of a baud-rate selector.
int selector_code(uint8_t sel)
{
    switch (sel) {
    case 1: return UART_BAUD_19200;
    case 2: return UART_BAUD_38400;
    case 3: return UART_BAUD_115200;
    default: return UART_BAUD_9600;
    }
}

// 8x 01 04 24 00 0p 0q FF
void baud_rate_command(int port, const uint8_t *pkt)
{
    reply(port, BRIDGE_BAUD_ACCEPT);
    u8Lastbaudrate = static_cast<uint8_t>(qf_uart_baudrate_get(port));
    u8Baudrate = static_cast<uint8_t>((pkt[5] << 4) | pkt[6]);
    qf_uart_baudrate_set(port, selector_code(u8Baudrate));
    reply(port, BRIDGE_BAUD_DONE);
}

// 8x 01 04 40 00 pq FF
void upgrade_command(int port, uint8_t pq)
{
    if ((pq & 0xF0) == UPG_ARM_CLASS) {
        if (pq == UPG_ARM_STEP[0]) {
            u8Upgindex = 0;
            u8Upgwhich = 0;
        }
        uint8_t idx = u8Upgindex;
        if (idx < 4 && pq == UPG_ARM_STEP[idx]) {
            if (idx < UPG_ARMED) u8Upgindex = static_cast<uint8_t>(idx + 1);
            reply(port, BRIDGE_UPG_ACCEPT);
        } else {
            reply(port, BRIDGE_UPG_REFUSE);
        }
        return;
    }
    uint8_t mode = pq & 0xF0, image = pq & 0x0F;
    bool well_formed = (mode == UPG_MODE_XMODEM || mode == UPG_MODE_YMODEM) && image >= UPG_IMAGE_MIN &&
                       image <= UPG_IMAGE_MAX;
    if (u8Upgindex != UPG_ARMED || !well_formed) {
        reply(port, BRIDGE_UPG_REFUSE);
        return;
    }
    u8Upgwhich = image;
    u8Upgmode = mode;
    u8Upgstart = 1;
    if (qf_thread_start("upgrade_run", qf_upgrade_run, nullptr) != 0) {
        std::printf("**** Upgrade run pthread_create failed.\n");
        u8Upgstart = 0;
    }
}

void local_commands(int port, const uint8_t *pkt, size_t len)
{
    if (len == 8 && pkt[1] == 0x01 && pkt[2] == 0x04 && pkt[3] == 0x24 && pkt[4] == 0x00) {
        baud_rate_command(port, pkt);
    } else if (len == 7 && pkt[1] == 0x01 && pkt[2] == 0x04 && pkt[3] == 0x40 && pkt[4] == 0x00) {
        upgrade_command(port, pkt[5]);
    }
}

// Gathers up to `more` bytes after the first, stopping when the ring runs dry.
size_t gather(int port, uint8_t *frame, size_t more)
{
    size_t n = 1;
    while (n < 1 + more) {
        int status = 0;
        uint8_t b = getbyte(&status, port);
        if (status != UART_GET_OK) break;
        frame[n++] = b;
    }
    return n;
}

// A VISCA packet whose bytes have come so far: a host's UART delivers a packet over several
// reader passes (about a byte a millisecond at 9600 baud), so its bytes are kept until its FF.
struct visca_partial {
    uint8_t bytes[UPG_FRAME_MAX]{};
    size_t len = 0;
    uint64_t last_ms = 0;  // when its last byte was taken
};
visca_partial g_partial[UART_PORT_NUM];

// Takes the packet's further bytes until its FF and forwards it whole. A byte 0x8X starts it
// again; 36 bytes without an FF are dropped; so is a packet whose line has been quiet for
// VISCA_PACKET_QUIET_MS (its FF was lost), so that it cannot swallow what comes later.
void gather_visca(int port, visca_partial &part)
{
    for (;;) {
        if (part.len >= UPG_FRAME_MAX) {
            part.len = 0;
            return;
        }
        int status = 0;
        uint8_t b = getbyte(&status, port);
        const uint64_t now = qf_clock_ms();
        if (status != UART_GET_OK) {
            if (now - part.last_ms > VISCA_PACKET_QUIET_MS) part.len = 0;
            return;
        }
        part.last_ms = now;
        if (is_visca_start(b)) {
            part.bytes[0] = b;
            part.len = 1;
            continue;
        }
        part.bytes[part.len++] = b;
        if (b == 0xFF) break;
    }
    const size_t n = part.len;
    part.len = 0;
    u8ComIndex = static_cast<uint32_t>(port);
    send_to_camera(part.bytes, n);
    local_commands(port, part.bytes, n);
}

}  // namespace

void qf_upgrade_socket_open()
{
    serversock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (serversock < 0) {
        std::perror("socket");
        std::exit(1);
    }
    servaddr = {};
    servaddr.sin_family = AF_INET;
    servaddr.sin_port = htons(SERVERPORT);
    inet_pton(AF_INET, SERVERIP, &servaddr.sin_addr);
    // Connected to the camera's port: the kernel then hands this socket only the camera's own
    // datagrams, so no other sender can put bytes on a serial line. Polls sent before the camera's
    // port opens come back as refusals, which the reader and the sender pass over.
    if (::connect(serversock, reinterpret_cast<const sockaddr *>(&servaddr), sizeof servaddr) != 0) {
        std::perror("connect");
        std::exit(1);
    }
}

void qf_upgrade_init()
{
    qf_upgrade_socket_open();
    if (qf_thread_start("upg_visca_snd", qf_upgrade_visca_snd, nullptr) != 0) {
        std::printf("**** Upgrade send pthread_create failed.\n");
        ::close(serversock);
        return;
    }
    if (qf_thread_start("upg_visca_recv", qf_upgrade_visca_recv, nullptr) != 0) {
        std::printf("**** Upgrade reviced pthread_create failed.\n");
        ::close(serversock);
        return;
    }
}

void *qf_upgrade_visca_snd(void *)
{
    for (int sent = 0;;) {
        qf_sleep_ms(100);
        if (upgradesndflg) break;
        send_to_camera(READY_POLL, sizeof READY_POLL);
        if (++sent >= READY_POLL_MAX) {
            upgradesndflg = 1;
            break;
        }
    }
    return nullptr;
}

void *qf_upgrade_visca_recv(void *)
{
    uint8_t buf[128];
    for (;;) {
        ssize_t n;
        {
            qf_blocking_scope blocked;
            n = ::recv(serversock, buf, sizeof buf, 0);
        }
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            std::perror("recvfrom");
            std::exit(1);
        }
        if (n == 4 && buf[0] == 0x90 && buf[1] == 0x38 && buf[2] == 0xFF) {
            std::printf(">>>> Upgrade visca init over!\n");
            std::fflush(stdout);
            upgradesndflg = 1;
            putnbyte(0, buf, 4);
            putnbyte(1, buf, 4);
            continue;
        }
        putnbyte(static_cast<int>(u8ComIndex.load()), buf, static_cast<size_t>(n));
    }
    return nullptr;
}

void qf_upgrade_check(int port)
{
    visca_partial &part = g_partial[port];
    if (part.len > 0) {
        gather_visca(port, part);
        return;
    }
    int status = 0;
    uint8_t b = getbyte(&status, port);
    if (status != UART_GET_OK) return;

    if (is_visca_start(b)) {
        part.bytes[0] = b;
        part.len = 1;
        part.last_ms = qf_clock_ms();
        gather_visca(port, part);
        return;
    }
    if (b == 0xFD || b == 0xFE || b == 0x51) {
        uint8_t frame[UPG_FRAME_MAX] = {};
        frame[0] = b;
        size_t n = gather(port, frame, (b == 0xFD ? UPG_DEBUG_FRAME : UPG_PRIVATE_FRAME) - 1);
        u8ComIndex = static_cast<uint32_t>(port);
        send_to_camera(frame, n);
    }
    // Any other first byte is dropped, one per call.
}

void qf_upgrade_check_reset()
{
    for (visca_partial &p : g_partial) p.len = 0;
}

void qf_upgrade_main_pass()
{
    if (!u8Upgstart) {
        std::unique_lock lk(mutex);
        // The readers signal every millisecond; the bound only matters when no reader runs.
        cond.wait_us(lk, 100000);
        qf_upgrade_check(0);
        qf_upgrade_check(1);
    } else {
        // The download owns its line; a packet half-gathered before it is stale after it.
        qf_upgrade_check_reset();
    }
    qf_sleep_ms(10);
}
