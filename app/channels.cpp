// The two UDP command channels with their receive threads, the one reply function, and the APP
// run thread that drives the VISCA engine's tick.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app_block.h"
#include "app_channels.h"
#include "qf_seam.h"
#include "sys_result.h"

namespace {

// One channel: its socket and the source of the last datagram received on it. The peer is
// written by the channel's receive thread and read by any thread that replies.
struct channel_s {
    int fd = -1;
    sockaddr_in peer{};
    socklen_t peerlen = 0;
    std::mutex lock;
};

channel_s sock_ch0;  // sock, peeraddr, peerlen: port 3000
channel_s sock_ch1;  // sock2, peeraddr2, peerlen2: port 3001

channel_s &channel_of(uint32_t channel) { return channel ? sock_ch1 : sock_ch0; }

constexpr uint32_t REPLY_MAX = 255;

constexpr uint64_t REST_NS = 1000000;  // a channel rests 1 ms after each datagram

// The two channels' datagrams reach their handlers one at a time, in the order the kernel took
// them in: a stop sent on one channel never overtakes the move it follows on the other, however
// the machine schedules the two threads or whichever is in its rest.
struct arrival_order_s {
    std::mutex lock;
    qf_cond turn;
    uint64_t held[2] = {};  // arrival of the datagram a channel's thread holds, not yet handled; 0: none
    bool handling = false;  // a handler runs
};
arrival_order_s order;

// Receives (or with MSG_PEEK looks at) the next datagram and the time the kernel took it in
// (the socket stamps every datagram); -1 with errno as recvmsg sets it.
ssize_t receive_stamped(int fd, uint8_t *buf, size_t size, sockaddr_in *src, socklen_t *srclen, int flags, uint64_t *arrived)
{
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_name = src;
    msg.msg_namelen = src ? *srclen : 0;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, flags | MSG_DONTWAIT);
    if (n < 0) return n;
    if (src) *srclen = msg.msg_namelen;
    *arrived = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec ts;
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        *arrived = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }
    // Unstamped (the socket refused the option): taken as the latest, after all that waits now.
    if (*arrived == 0) *arrived = UINT64_MAX;
    return n;
}

// The other channel has a datagram that came before `arrived`: held by its thread, or still in
// its socket. The caller holds order.lock.
bool earlier_on_the_other(uint32_t channel, uint64_t arrived)
{
    const uint32_t other = channel ? 0 : 1;
    if (order.held[other] && order.held[other] < arrived) return true;
    const int fd = channel_of(other).fd;
    if (fd < 0) return false;
    uint8_t byte;
    uint64_t queued = 0;
    // A pending error (an ICMP answer to a reply) comes first and is cleared by the look.
    for (int tries = 0; tries < 2; ++tries) {
        if (receive_stamped(fd, &byte, 1, nullptr, nullptr, MSG_PEEK, &queued) >= 0) return queued < arrived;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    }
    return false;
}

void receive_loop(uint32_t channel)
{
    channel_s &ch = channel_of(channel);
    // The rest is taken once the next datagram is there, and only what is left of it: a host
    // slower than one datagram a millisecond finds the thread already in its receive, with no
    // timer wake-up between its datagram and the handler.
    uint64_t rest_until = qf_clock_ns() + REST_NS;
    for (;;) {
        {
            pollfd p{ch.fd, POLLIN, 0};
            qf_blocking_scope blocked;
            if (::poll(&p, 1, -1) < 0) continue;
        }
        // Zero-filled, so a handler reading past a short frame sees 0; a longer datagram is cut.
        uint8_t buf[QF_APP_RECV_MAX] = {};
        sockaddr_in src{};
        socklen_t srclen = sizeof src;
        uint64_t arrived = 0;
        ssize_t n;
        {
            // Taken and marked held at once, so the other thread sees it in one place or the other.
            std::lock_guard lk(order.lock);
            n = receive_stamped(ch.fd, buf, sizeof buf, &src, &srclen, 0, &arrived);
            if (n >= 0) order.held[channel] = arrived;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (const uint64_t now = qf_clock_ns(); now < rest_until) qf_sleep_us((rest_until - now + 999) / 1000);
        if (n < 0) {
            rest_until = qf_clock_ns() + REST_NS;
            continue;
        }
        {
            std::unique_lock lk(order.lock);
            while (order.handling || earlier_on_the_other(channel, arrived)) order.turn.wait(lk);
            order.handling = true;
            order.held[channel] = 0;
        }
        if (srclen == sizeof src && src.sin_family == AF_INET) {
            std::lock_guard lk(ch.lock);
            ch.peer = src;
            ch.peerlen = srclen;
        }
        qf_app_dispatch(channel, buf, static_cast<uint32_t>(n));
        {
            std::lock_guard lk(order.lock);
            order.handling = false;
        }
        order.turn.notify_all();
        rest_until = qf_clock_ns() + REST_NS;
    }
}

void *qf_app_cmd_recv(void *)
{
    receive_loop(COM_INDEX_3000);
    return nullptr;
}

void *qf_app_cmd_recv2(void *)
{
    receive_loop(COM_INDEX_3001);
    return nullptr;
}

bool start_thread(const char *name, void *(*fn)(void *)) { return qf_thread_start(name, fn, nullptr) == 0; }

// Opens one channel's socket on `port` (bound to `addr`) and starts its receive thread.
int channel_open(channel_s &ch, in_addr_t addr, uint16_t port, const char *name, void *(*thread)(void *), const char *sock_err,
                 const char *bind_err)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::puts(sock_err);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::puts(bind_err);
        ::close(fd);
        return -1;
    }
    // Each datagram carries the time it came in, which orders the two channels' commands.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) std::puts("**** Socket timestamp error!");
    {
        // The other channel's thread may be looking at this socket already.
        std::lock_guard lk(order.lock);
        ch.fd = fd;
    }
    if (!start_thread(name, thread)) {
        std::puts("**** App command reviced pthread_create failed.");
        {
            std::lock_guard lk(order.lock);
            ch.fd = -1;
        }
        ::close(fd);
        return -1;
    }
    return 0;
}

}  // namespace

void qf_app_dispatch(uint32_t channel, const uint8_t *buf, uint32_t len)
{
    using channel_row = fan_row<int (*)(uint32_t, const uint8_t *, uint32_t, sys_result_s *), fan_channel_cmd_args>;
    using private_row = fan_row<int (*)(const uint8_t *, uint32_t), fan_cmd_args>;
    using factory_row = fan_row<int (*)(uint32_t, const uint8_t *, uint32_t), fan_channel_cmd_args>;
    const uint8_t b0 = buf[0];
    if (b0 >= 0x80 && b0 <= 0x8F) {
        fan_route(channel_row{app_visca_exp_func.pfn_cmd, {channel, buf, len, &sys_result}, ">>>> VISCA command set failed!"});
    } else if (b0 == 0xFD) {
        qf_com_debug(buf, len);
    } else if (b0 == 0xFE) {
        if (u8Debug == 1) fan_route(private_row{app_com_exp_func.pfn_task, {buf, len}, ">>>> Private command set failed!"});
    } else if (b0 == 0x51) {
        if (u8Debug == 1) fan_route(factory_row{app_fac_exp_func.pfn_cmd, {channel, buf, len}, ">>>> Factory command set failed!"});
    }
}

void *qf_app_run(void *)
{
    for (;;) {
        const fan_row<int (*)(void), std::nullptr_t> visca{app_visca_exp_func.pfn_run, nullptr, nullptr};
        if (visca.fn)
            fan_route(visca);  // its 10 ms pause lies inside
        else
            qf_sleep_ms(10);
    }
    return nullptr;
}

int qf_app_socket_return(uint32_t channel, const uint8_t *bytes, uint32_t len)
{
    if (!bytes) return -1;
    channel_s &ch = channel_of(channel);
    std::lock_guard lk(ch.lock);
    if (ch.fd < 0 || ch.peerlen == 0) return -1;  // no peer yet: nothing is sent
    // A reply never exceeds 255 bytes; a longer one is cut, never wrapped.
    size_t n = len > REPLY_MAX ? REPLY_MAX : len;
    return static_cast<int>(
        ::sendto(ch.fd, bytes, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&ch.peer), ch.peerlen));
}

int qf_app_channels_start(void)
{
    static std::mutex once_lock;
    static bool started = false;
    std::lock_guard lk(once_lock);
    if (started) return 0;
    // Port 3000 carries only the serial bridge, which sends over loopback.
    if (channel_open(sock_ch0, INADDR_LOOPBACK, QF_APP_PORT_CH0, "app_recv3000", qf_app_cmd_recv, "**** Socket error!",
                     "**** Socket bind error!") != 0)
        return -1;
    if (channel_open(sock_ch1, INADDR_ANY, QF_APP_PORT_CH1, "app_recv3001", qf_app_cmd_recv2, "**** Socket2 error!",
                     "**** Socket2 bind error!") != 0)
        return -1;
    if (!start_thread("app_run", qf_app_run)) {
        std::puts("**** Isp run pthread_create failed.");
        return -1;
    }
    started = true;
    return 0;
}

void qf_my_printf(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n <= 0) return;
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    qf_app_socket_return(COM_INDEX_3000, reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(len));
}
