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
uint32_t g_rtspFirstRequestMs = 5000;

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
    {"GET_PARAMETER", GetParameterAnswer},
};

// Handles one whole request; true when the client asked to close (TEARDOWN of its session). A well-formed
// request of a method the server knows counts as the client talking.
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
        c->heard_ns = qf_clock_ns();
        m.fn(c, req);
        return m.fn == TeardownAnswer && rtsp_session_known(c, req);
    }
    rtsp_error_answer(c, req.cseq, 501);
    return false;
}

// A playing client's own interleaved traffic and its RTCP reports count as talking.
void heard_playing(rtsp_client_s *c)
{
    std::lock_guard lk(rtsp_server_lock);
    if (c->state == RTSP_STATE_PLAYING) c->heard_ns = qf_clock_ns();
}

// When the connection is closed unless it talks: its first valid request within
// g_rtspFirstRequestMs of acceptance, then one within g_rtspIdleTimeoutMs of the last (the
// timeout its Session header announced). Also gives the client's RTCP socket.
uint64_t talk_deadline_ns(const rtsp_client_s *c, int *rtcp_socket)
{
    std::lock_guard lk(rtsp_server_lock);
    *rtcp_socket = c->rtcp_socket;
    return c->heard_ns ? c->heard_ns + uint64_t{g_rtspIdleTimeoutMs} * 1000000u
                       : c->accepted_ns + uint64_t{g_rtspFirstRequestMs} * 1000000u;
}

// Takes what waits on the client's RTCP socket; its reports keep a playing session.
void read_rtcp(rtsp_client_s *c, int fd)
{
    uint8_t buf[1500];
    bool heard = false;
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // An ICMP error from the client's side (ECONNREFUSED) is no report; nothing more waits.
        if (n < 0) break;
        heard = heard || rtsp_is_rtcp(buf, static_cast<size_t>(n));
    }
    if (heard) heard_playing(c);
}

// Makes room for a newcomer: the connection's thread sees it shut and removes it.
void give_way(rtsp_client_s *c)
{
    c->dead = true;
    rtsp_out_drop_rtp(c);
    c->out.ctrl.clear();
    c->out.partial.reset();
    shutdown(c->socket_fd, SHUT_RDWR);
    std::printf("RTSP: %s without a session gives way to a new connection\n", c->ip);
}

uint32_t live_clients(const rtsp_client_s *list)
{
    uint32_t n = 0;
    for (; list; list = list->next) n += list->dead ? 0 : 1;
    return n;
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

bool rtsp_client_has_session(const rtsp_client_s *c) { return c->setup_done || c->state == RTSP_STATE_PLAYING; }

rtsp_client_s *rtsp_client_to_give_way(rtsp_client_s *list)
{
    rtsp_client_s *best = nullptr;
    for (rtsp_client_s *c = list; c; c = c->next) {
        if (c->dead || rtsp_client_has_session(c)) continue;
        if (!best) {
            best = c;
        } else if ((c->heard_ns == 0) != (best->heard_ns == 0)) {
            if (c->heard_ns == 0) best = c;  // never talked goes first
        } else if (c->heard_ns == 0 ? c->accepted_ns < best->accepted_ns : c->heard_ns < best->heard_ns) {
            best = c;
        }
    }
    return best;
}

bool rtsp_client_input(rtsp_client_s *c, rtsp_conn_input_s &st, const char *data, size_t n)
{
    size_t off = 0;
    if (st.discard) {
        off = std::min(st.discard, n);
        st.discard -= off;
    }
    std::string &in = st.in;
    in.append(data + off, n - off);
    for (;;) {
        size_t skip = 0, total = 0;
        rtsp_frame_e f = rtsp_request_frame(in.data(), in.size(), &skip, &total);
        if (f == rtsp_frame_e::NEED_MORE) {
            in.erase(0, skip);
            return false;
        }
        if (f == rtsp_frame_e::TOO_LARGE) {
            std::printf("RTSP: request from %s over %zu bytes, closing\n", c->ip, RTSP_MAX_REQUEST);
            return true;
        }
        if (f == rtsp_frame_e::INTERLEAVED) {
            heard_playing(c);
            size_t have = in.size() - skip;
            if (have >= total) {
                in.erase(0, skip + total);
                continue;
            }
            st.discard = total - have;
            in.clear();
            return false;
        }
        bool teardown = handle_request(c, in.data() + skip, total);
        in.erase(0, skip + total);
        if (teardown) return true;
    }
}

void *RtspClientMsg(void *arg)
{
    auto *c = static_cast<rtsp_client_s *>(arg);
    if (!c) {
        std::printf("no connected! \n");
        return nullptr;
    }
    const int fd = c->socket_fd;
    rtsp_conn_input_s input;
    bool closing = false;
    char buf[4096];

    while (!closing) {
        int rtcp = -1;
        const uint64_t now = qf_clock_ns(), deadline = talk_deadline_ns(c, &rtcp);
        if (now >= deadline) {
            std::printf("RTSP: client %s sent no valid request in time, closing\n", c->ip);
            break;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {rtcp, POLLIN, 0}};
        const uint64_t wait_ms = std::min<uint64_t>((deadline - now + 999999) / 1000000, 1000);
        int r;
        {
            qf_blocking_scope outside_the_clock;
            r = poll(p, rtcp >= 0 ? 2 : 1, static_cast<int>(wait_ms));
        }
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (rtcp >= 0 && p[1].revents) read_rtcp(c, rtcp);
        if (!p[0].revents) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) break;

        closing = rtsp_client_input(c, input, buf, static_cast<size_t>(n));
    }

    {
        std::lock_guard lk(rtsp_server_lock);
        DeleteClient(&g_rtspClients, fd);
    }
    if (!c->dead) flush_before_close(c);
    if (c->data_socket >= 0 && c->data_socket != fd) close(c->data_socket);
    if (c->rtcp_socket >= 0) close(c->rtcp_socket);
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
            // Connections that have not set up a session never keep a newcomer out.
            bool room = live_clients(g_rtspClients) < RTSP_MAX_CLIENTS;
            if (!room) {
                if (rtsp_client_s *old = rtsp_client_to_give_way(g_rtspClients)) {
                    give_way(old);
                    room = true;
                }
            }
            if (room) {
                c = g_rtspClients ? insertClient(&g_rtspClients, cfd, ip) : CreatClient(&g_rtspClients, cfd, ip);
                c->accepted_ns = qf_clock_ns();
            }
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
