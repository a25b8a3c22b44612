// The RTSP server: start, listener, client records and the per-client request threads.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "qf_seam.h"
#include "rtsp.h"

rtsp_client_s *g_rtspClients = nullptr;
sdp_head_s pstSdpHead;
uint32_t g_uivencframe = 0;
std::mutex rtsp_server_lock;
uint32_t g_rtspIdleTimeoutMs = 60000;

namespace {

constexpr size_t kClientStack = 256 * 1024;

rtsp_client_s *new_client(int socket_fd, const char *ip)
{
    auto *c = new rtsp_client_s;
    c->socket_fd = socket_fd;
    std::snprintf(c->ip, sizeof c->ip, "%s", ip);
    return c;
}

using Handler = int (*)(rtsp_client_s *, const rtsp_request_s &);
struct MethodEntry {
    std::string_view name;
    Handler fn;
};
constexpr MethodEntry kMethods[] = {
    {"OPTIONS", OptionAnswer}, {"DESCRIBE", DescribeAnswer}, {"SETUP", SetupAnswer},
    {"PLAY", PlayAnswer},      {"PAUSE", PauseAnswer},       {"TEARDOWN", TeardownAnswer},
};

// Handles one whole request; true when the client asked to close (TEARDOWN).
bool handle_request(rtsp_client_s *c, const char *data, size_t len)
{
    rtsp_request_s req;
    int status = ParseRequestString(data, len, &req);
    std::lock_guard lk(rtsp_server_lock);
    if (c->dead) return false;
    if (status) {
        rtsp_error_answer(c, req.cseq, status);
        return false;
    }
    for (const MethodEntry &m : kMethods) {
        if (req.method != m.name) continue;
        m.fn(c, req);
        return m.fn == TeardownAnswer;
    }
    rtsp_error_answer(c, req.cseq, 501);
    return false;
}

// After TEARDOWN the response should still reach the client: write what is left, for a
// bounded time. The record is off the list, so no other thread touches it.
void flush_before_close(rtsp_client_s *c)
{
    const uint64_t until = qf_clock_ms() + 1000;
    while (rtsp_out_pending_tcp(c) && qf_clock_ms() < until) {
        if (rtsp_out_flush_tcp(c) < 0) return;
        if (!rtsp_out_pending_tcp(c)) return;
        pollfd p{c->socket_fd, POLLOUT, 0};
        qf_blocking_scope blocked;
        if (poll(&p, 1, 100) < 0 && errno != EINTR) return;
    }
}

}  // namespace

rtsp_client_s *CreatClient(rtsp_client_s **list, int socket_fd, const char *ip)
{
    rtsp_client_s *c = new_client(socket_fd, ip);
    c->session_id = 1;
    *list = c;
    qf_stream_clients(rtsp_client_count(*list));
    std::printf("Creat ok! socket:%d  ip:%s \n", socket_fd, c->ip);
    return c;
}

rtsp_client_s *insertClient(rtsp_client_s **list, int socket_fd, const char *ip)
{
    rtsp_client_s *c = new_client(socket_fd, ip);
    GetSessionId(*list, &c->session_id);
    rtsp_client_s *tail = *list;
    if (!tail) {
        *list = c;
    } else {
        while (tail->next) tail = tail->next;
        tail->next = c;
        c->prev = tail;
    }
    qf_stream_clients(rtsp_client_count(*list));
    std::printf("insert ok! socket:%d  ip:%s \n", socket_fd, c->ip);
    return c;
}

rtsp_client_s *DeleteClient(rtsp_client_s **list, int socket_fd)
{
    for (rtsp_client_s *c = *list; c; c = c->next) {
        if (c->socket_fd != socket_fd) continue;
        if (c->prev) c->prev->next = c->next;
        else *list = c->next;
        if (c->next) c->next->prev = c->prev;
        c->next = c->prev = nullptr;
        qf_stream_clients(rtsp_client_count(*list));
        std::printf("delete ok! socket:%d  ip:%s \n", socket_fd, c->ip);
        return c;
    }
    return nullptr;
}

int GetSessionId(const rtsp_client_s *list, uint32_t *id)
{
    for (uint32_t n = 1;; ++n) {
        bool used = false;
        for (const rtsp_client_s *c = list; c && !used; c = c->next) used = c->session_id == n;
        if (!used) {
            *id = n;
            return 0;
        }
    }
}

uint32_t rtsp_client_count(const rtsp_client_s *list)
{
    uint32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

void *RtspClientMsg(void *arg)
{
    auto *c = static_cast<rtsp_client_s *>(arg);
    if (!c) {
        std::printf("no connected! \n");
        return nullptr;
    }
    const int fd = c->socket_fd;
    std::string in;
    size_t discard = 0;  // rest of an interleaved frame from the client (its RTCP)
    uint64_t last_heard = qf_clock_ms();
    bool closing = false;
    char buf[4096];

    while (!closing) {
        const uint64_t idle = qf_clock_ms() - last_heard;
        if (idle >= g_rtspIdleTimeoutMs) {
            std::printf("RTSP: client %s silent for %u ms, closing\n", c->ip, g_rtspIdleTimeoutMs);
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const uint64_t wait = g_rtspIdleTimeoutMs - idle;
        int r;
        {
            qf_blocking_scope blocked;
            r = poll(&p, 1, static_cast<int>(wait < 1000 ? wait : 1000));
        }
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) break;
        last_heard = qf_clock_ms();

        size_t off = 0;
        if (discard) {
            off = std::min(discard, static_cast<size_t>(n));
            discard -= off;
        }
        in.append(buf + off, static_cast<size_t>(n) - off);
        for (;;) {
            size_t skip = 0, total = 0;
            rtsp_frame_e f = rtsp_request_frame(in.data(), in.size(), &skip, &total);
            if (f == rtsp_frame_e::NEED_MORE) {
                in.erase(0, skip);
                break;
            }
            if (f == rtsp_frame_e::TOO_LARGE) {
                std::printf("RTSP: request from %s over %zu bytes, closing\n", c->ip, RTSP_MAX_REQUEST);
                closing = true;
                break;
            }
            if (f == rtsp_frame_e::INTERLEAVED) {
                size_t have = in.size() - skip;
                if (have >= total) {
                    in.erase(0, skip + total);
                    continue;
                }
                discard = total - have;
                in.clear();
                break;
            }
            bool teardown = handle_request(c, in.data() + skip, total);
            in.erase(0, skip + total);
            if (teardown) {
                closing = true;
                break;
            }
        }
    }

    {
        std::lock_guard lk(rtsp_server_lock);
        DeleteClient(&g_rtspClients, fd);
    }
    if (!c->dead) flush_before_close(c);
    if (c->data_socket >= 0 && c->data_socket != fd) close(c->data_socket);
    close(fd);
    delete c;
    return nullptr;
}

void *RtspServerListen(void *)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::printf("socket faild !\n");
        return nullptr;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        std::printf("setsockopt\tfaild !\n");
        close(fd);
        return nullptr;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(RTSP_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        std::printf("bind faild !\n");
        close(fd);
        return nullptr;
    }
    if (listen(fd, 50) < 0) {
        std::printf("listen faild !\n");
        close(fd);
        return nullptr;
    }

    bool failing = false;
    for (;;) {
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        int cfd;
        {
            qf_blocking_scope blocked;
            cfd = accept4(fd, reinterpret_cast<sockaddr *>(&peer), &pl, SOCK_CLOEXEC);
        }
        if (cfd < 0) {
            int e = errno;
            if (e == EINTR || e == ECONNABORTED || e == EPROTO || e == EAGAIN) continue;
            // Out of descriptors or memory: wait a moment, the listener stays.
            if (!failing) std::printf("RTSP: accept failed: %s, retrying\n", std::strerror(e));
            failing = true;
            qf_sleep_ms(100);
            continue;
        }
        failing = false;
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);

        rtsp_client_s *c = nullptr;
        {
            std::lock_guard lk(rtsp_server_lock);
            if (rtsp_client_count(g_rtspClients) < RTSP_MAX_CLIENTS)
                c = g_rtspClients ? insertClient(&g_rtspClients, cfd, ip) : CreatClient(&g_rtspClients, cfd, ip);
        }
        if (!c) {
            static const char kBusy[] = "RTSP/1.0 503 Service Unavailable\r\n\r\n";
            if (send(cfd, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                // It is closed right away either way.
            }
            close(cfd);
            std::printf("RTSP: %u clients already, refused %s\n", RTSP_MAX_CLIENTS, ip);
            continue;
        }
        int sz = RTSP_CONN_SNDBUF;
        if (setsockopt(cfd, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz) < 0)
            std::printf("RTSP:!!!!!! Enalarge socket sending buffer error !!!!!!\n");
        if (qf_thread_start("rtsp_client", RtspClientMsg, c, kClientStack) != 0) {
            {
                std::lock_guard lk(rtsp_server_lock);
                DeleteClient(&g_rtspClients, cfd);
            }
            close(cfd);
            delete c;
        }
    }
    return nullptr;
}

int RtspServer_init(uint32_t frame_rate)
{
    static std::mutex once_mu;
    static bool started = false;
    {
        std::lock_guard lk(rtsp_server_lock);
        pstSdpHead = sdp_head_s{};
        g_uivencframe = frame_rate;
    }
    std::lock_guard once(once_mu);
    if (started) return 0;
    started = true;

    // From here on a send on a closed socket fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (qf_thread_start("rtsp_listen", RtspServerListen, nullptr) != 0) std::printf("RTSP: listener thread failed\n");
    std::printf("RTSP:-----Init Rtsp server\n");
    return qf_thread_start("rtsp_send", RTSPSendThread, nullptr);
}

void RtspServer_set_framerate(uint32_t frame_rate)
{
    std::lock_guard lk(rtsp_server_lock);
    g_uivencframe = frame_rate;
}
