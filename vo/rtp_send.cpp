// The send thread: hands each queued unit to every playing client and writes the clients'
// output without ever blocking while the server lock is held; it sleeps in poll() until a unit
// is queued or a client's socket can take more.
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "qf_seam.h"
#include "rtsp.h"

namespace {

int wake_fd()
{
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

// A client whose connection broke: no more output; its thread notices the shut-down
// connection and removes it.
void drop_client(rtsp_client_s *c)
{
    if (c->dead) return;
    c->dead = true;
    rtsp_out_drop_rtp(c);
    c->out.ctrl.clear();
    c->out.partial.reset();
    if (c->socket_fd >= 0) shutdown(c->socket_fd, SHUT_RDWR);
}

}  // namespace

void rtsp_send_wake()
{
    uint64_t one = 1;
    if (write(wake_fd(), &one, sizeof one) < 0) {
        // The counter is full: the thread is awake anyway.
    }
}

void *RTSPSendThread(void *)
{
    std::vector<pollfd> pfds;
    for (;;) {
        pfds.clear();
        pfds.push_back({wake_fd(), POLLIN, 0});
        {
            std::lock_guard lk(rtsp_server_lock);
            while (!list_empty(&RTPbuf_head)) {
                rtsp_nal_node_s *node = RTPbuf_head.next;
                for (rtsp_client_s *c = g_rtspClients; c; c = c->next)
                    if (c->state == RTSP_STATE_PLAYING && !c->dead) VENC_Sent(node, c);
                list_del(node);
                delete node;
                if (g_uiStreamCount > 0) --g_uiStreamCount;
            }
            for (rtsp_client_s *c = g_rtspClients; c; c = c->next) {
                if (c->dead) continue;
                if (rtsp_out_flush_tcp(c) < 0) {
                    drop_client(c);
                    continue;
                }
                rtsp_out_flush_udp(c);
                if (rtsp_out_pending_tcp(c)) pfds.push_back({c->socket_fd, POLLOUT, 0});
                if (rtsp_out_pending_udp(c) && c->data_socket >= 0) pfds.push_back({c->data_socket, POLLOUT, 0});
            }
        }
        // The descriptors may be closed meanwhile by a client thread: that only wakes us early.
        int r;
        {
            qf_blocking_scope blocked;
            r = poll(pfds.data(), pfds.size(), 1000);
        }
        if (r > 0 && (pfds[0].revents & POLLIN)) {
            uint64_t v;
            while (read(wake_fd(), &v, sizeof v) > 0) {
            }
        }
    }
    return nullptr;
}
