// The serial command bridge: the link to the camera application, the start-up poll, the reader
// of the camera's answers and the main loop's pass.
#include "bridge.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge_route.h"
#include "uart.h"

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

void qf_upgrade_send(const uint8_t *bytes, size_t len)
{
    // A refusal reports an earlier datagram that found the camera's port closed: what was sent
    // then is lost. This one goes again.
    if (::send(serversock, bytes, len, 0) < 0 && errno == ECONNREFUSED) {
        qf_route_camera_gone();
        ::send(serversock, bytes, len, 0);
    }
}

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
        qf_route_polled();
        qf_upgrade_send(READY_POLL, sizeof READY_POLL);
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
            if (errno == ECONNREFUSED) qf_route_camera_gone();
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            std::perror("recvfrom");
            std::exit(1);
        }
        if (n == 4 && buf[0] == 0x90 && buf[1] == 0x38 && buf[2] == 0xFF) {
            std::printf(">>>> Upgrade visca init over!\n");
            std::fflush(stdout);
            upgradesndflg = 1;
            qf_route_ready();
            putnbyte(0, buf, 4);
            putnbyte(1, buf, 4);
            continue;
        }
        putnbyte(qf_route_reply(buf, static_cast<size_t>(n)), buf, static_cast<size_t>(n));
    }
    return nullptr;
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
