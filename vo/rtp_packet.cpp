// The RTP packetiser: one NAL unit into RTP packets for one client, and the non-blocking writes
// of a client's output.
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "rtsp.h"

namespace {

void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Queues one packet: [interleaved framing] RTP header, `extra` header bytes, then payload.
void queue_packet(rtsp_client_s *c, const rtsp_nal_node_s *node, uint32_t off, uint32_t len, const uint8_t *extra,
                  uint8_t extra_len, bool marker)
{
    rtsp_out_item_s it;
    it.buf = node->buf;
    it.off = static_cast<uint32_t>(node->data - node->buf->data()) + off;
    it.len = len;
    uint8_t *h = it.head;
    size_t n = 0;
    const uint32_t rtp_len = 12u + extra_len + len;
    if (c->transport == RTSP_TRANSPORT_TCP) {
        h[0] = '$';
        h[1] = 0;  // channel 0: RTP
        put16(h + 2, rtp_len);
        n = 4;
    }
    h[n] = 0x80;  // version 2, no padding, no extension, no contributing sources
    h[n + 1] = static_cast<uint8_t>((marker ? 0x80 : 0) | RTP_PAYLOAD_TYPE);
    put16(h + n + 2, c->rtp_seq & 0xFFFF);
    put32(h + n + 4, c->rtp_timestamp);
    put32(h + n + 8, RTP_SSRC);
    n += 12;
    std::memcpy(h + n, extra, extra_len);
    n += extra_len;
    it.head_len = static_cast<uint8_t>(n);
    ++c->rtp_seq;
    ++c->out.rtp_packets;
    c->out.rtp_bytes += it.size();
    c->out.rtp.push_back(std::move(it));
}

}  // namespace

int VENC_Sent(const rtsp_nal_node_s *node, rtsp_client_s *c)
{
    if (!node || !c || node->length == 0 || !node->data) return 0;
    const uint8_t nal_hdr = node->data[0];
    const uint8_t type = nal_hdr & 0x1F;

    if (c->wait_sps) {
        if (type != 7) return 0;
        // A client whose output is still full waits for a later picture.
        if (c->out.rtp_bytes + node->length > RTP_CLIENT_QUEUE_BYTES / 2) return 0;
        c->wait_sps = 0;
    } else if (!c->out.picture_open && c->out.rtp_bytes + node->length + 64 > RTP_CLIENT_QUEUE_BYTES) {
        // The client cannot keep up: forget what waits behind the picture it is being sent and
        // start again at the next IDR picture. Only a picture's first unit is turned away: the
        // rest of one begun always follows (the queue may pass its bound by part of a picture),
        // so the client never gets part of a picture.
        rtsp_out_skip_after_picture(c);
        ++c->out.rtp_dropped_units;
        c->wait_sps = 1;
        return 0;
    }
    c->out.picture_open = !node->frame_last;

    // One time stamp per picture, from the frame's presentation time (90 kHz).
    if (c->ts_resync) {
        c->ts_resync = false;
        c->ts_anchor_pts = node->pts_us;
        c->ts_anchor_rtp = c->rtp_timestamp;
    }
    if (node->pts_us >= c->ts_anchor_pts)
        c->rtp_timestamp = c->ts_anchor_rtp + static_cast<uint32_t>((node->pts_us - c->ts_anchor_pts) * 9 / 100);

    const uint32_t L = node->length - 1;
    if (L <= RTP_MAX_PAYLOAD) {
        queue_packet(c, node, 1, L, &nal_hdr, 1, node->frame_last);
        return 0;
    }
    const uint8_t fu_ind = static_cast<uint8_t>((nal_hdr & 0xE0) | 28);
    for (uint32_t off = 0; off < L; off += RTP_MAX_PAYLOAD) {
        const uint32_t frag = L - off < RTP_MAX_PAYLOAD ? L - off : RTP_MAX_PAYLOAD;
        const bool first = off == 0, last = off + frag == L;
        const uint8_t fu[2] = {fu_ind, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
        queue_packet(c, node, 1 + off, frag, fu, 2, last && node->frame_last);
    }
    return 0;
}

void rtsp_out_drop_rtp(rtsp_client_s *c)
{
    c->out.rtp.clear();
    c->out.rtp_bytes = 0;
    c->out.picture_open = false;
    c->out.wire_mid_picture = false;
}

namespace {

// Whether a queued RTP packet carries the marker: the last packet of its picture.
bool ends_picture(const rtsp_client_s *c, const rtsp_out_item_s &it)
{
    const size_t at = c->transport == RTSP_TRANSPORT_TCP ? 5 : 1;
    return it.head_len > at && (it.head[at] & 0x80) != 0;
}

}  // namespace

void rtsp_out_skip_after_picture(rtsp_client_s *c)
{
    rtsp_out_s &o = c->out;
    size_t keep = 0;
    if (o.wire_mid_picture)
        while (keep < o.rtp.size())
            if (ends_picture(c, o.rtp[keep++])) break;
    while (o.rtp.size() > keep) {
        o.rtp_bytes -= o.rtp.back().size();
        o.rtp.pop_back();
    }
    // Nothing of a picture is queued after what was kept.
    o.picture_open = false;
}

bool rtsp_out_pending_tcp(const rtsp_client_s *c)
{
    return c->out.partial || !c->out.ctrl.empty() || (c->transport == RTSP_TRANSPORT_TCP && !c->out.rtp.empty());
}

bool rtsp_out_pending_udp(const rtsp_client_s *c)
{
    return c->transport != RTSP_TRANSPORT_TCP && !c->out.rtp.empty();
}

namespace {

bool soft_error(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ENOBUFS; }

}  // namespace

int rtsp_out_flush_tcp(rtsp_client_s *c)
{
    if (c->socket_fd < 0) return -1;
    rtsp_out_s &o = c->out;
    const bool rtp_on_tcp = c->transport == RTSP_TRANSPORT_TCP;
    for (;;) {
        // Gather: the partly written item, the responses, then interleaved RTP.
        constexpr size_t kMaxIov = 128;
        iovec iov[kMaxIov];
        size_t n = 0;
        auto add = [&](const rtsp_out_item_s &it, size_t skip) {
            if (skip < it.head_len && n < kMaxIov) {
                iov[n++] = {const_cast<uint8_t *>(it.head + skip), it.head_len - skip};
                skip = 0;
            } else {
                skip -= it.head_len;
            }
            if (it.len > skip && n < kMaxIov)
                iov[n++] = {const_cast<uint8_t *>(it.buf->data() + it.off + skip), it.len - skip};
        };
        if (o.partial) add(*o.partial, o.partial_sent);
        for (size_t i = 0; i < o.ctrl.size() && n + 2 <= kMaxIov; ++i) add(o.ctrl[i], 0);
        if (rtp_on_tcp)
            for (size_t i = 0; i < o.rtp.size() && n + 2 <= kMaxIov; ++i) add(o.rtp[i], 0);
        if (n == 0) return 0;

        msghdr mh{};
        mh.msg_iov = iov;
        mh.msg_iovlen = n;
        ssize_t w = sendmsg(c->socket_fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0) return soft_error(errno) ? 0 : -1;
        size_t left = static_cast<size_t>(w);

        // Account what went, item by item.
        if (o.partial) {
            size_t rem = o.partial->size() - o.partial_sent;
            if (left < rem) {
                o.partial_sent += left;
                return 0;
            }
            left -= rem;
            o.partial.reset();
            o.partial_sent = 0;
        }
        auto take = [&](std::deque<rtsp_out_item_s> &q, bool is_rtp) -> bool {
            while (!q.empty()) {
                size_t sz = q.front().size();
                if (left == 0) return false;
                // A packet begun goes out whole (partly written, it is finished first).
                if (is_rtp) o.wire_mid_picture = !ends_picture(c, q.front());
                if (left < sz) {
                    o.partial = std::move(q.front());
                    o.partial_sent = left;
                    q.pop_front();
                    if (is_rtp) o.rtp_bytes -= sz;
                    left = 0;
                    return false;
                }
                left -= sz;
                if (is_rtp) o.rtp_bytes -= sz;
                q.pop_front();
            }
            return true;
        };
        if (!take(o.ctrl, false)) return 0;
        if (rtp_on_tcp && !take(o.rtp, true)) return 0;
    }
}

namespace {

// One datagram per RTP packet whichever way they go to the kernel: a run of packets of one size
// (the last may be shorter) goes as one message that the kernel cuts at that size (UDP
// segmentation offload), at most 64 of them and 64 KiB in one.
constexpr size_t kGsoMaxSegments = 64;
constexpr size_t kUdpMaxMessage = 65507;

// How many packets from `first` go out as one message.
size_t gso_run(const std::deque<rtsp_out_item_s> &q, size_t first, size_t limit)
{
    const size_t seg = q[first].size();
    size_t k = 1, bytes = seg;
    while (k < limit && first + k < q.size()) {
        const size_t sz = q[first + k].size();
        if (sz > seg || k == kGsoMaxSegments || bytes + sz > kUdpMaxMessage) break;
        bytes += sz;
        ++k;
        if (sz < seg) break;  // a shorter packet closes the run
    }
    return k;
}

}  // namespace

bool rtsp_udp_gso_probe(int fd)
{
    // A kernel without the option refuses it here; one that has it takes 0 (off until a message
    // asks for it).
    int off = 0;
    return setsockopt(fd, IPPROTO_UDP, UDP_SEGMENT, &off, sizeof off) == 0;
}

int rtsp_out_flush_udp(rtsp_client_s *c)
{
    rtsp_out_s &o = c->out;
    if (c->transport == RTSP_TRANSPORT_TCP) return 0;
    if (c->data_socket < 0) {
        rtsp_out_drop_rtp(c);
        return 0;
    }
    while (!o.rtp.empty()) {
        constexpr size_t kBatch = 64;     // messages per system call
        constexpr size_t kMaxIov = 512;   // two parts per packet
        mmsghdr mm[kBatch];
        iovec iov[kMaxIov];
        size_t packets[kBatch];
        union Control {
            cmsghdr align;
            char buf[CMSG_SPACE(sizeof(uint16_t))];
        } control[kBatch];
        size_t n = 0, used = 0, item = 0;
        while (n < kBatch && item < o.rtp.size() && used + 2 <= kMaxIov) {
            const size_t k = o.gso ? gso_run(o.rtp, item, (kMaxIov - used) / 2) : 1;
            mm[n] = {};
            mm[n].msg_hdr.msg_iov = iov + used;
            mm[n].msg_hdr.msg_iovlen = 2 * k;
            for (size_t i = 0; i < k; ++i) {
                const rtsp_out_item_s &it = o.rtp[item + i];
                iov[used++] = {const_cast<uint8_t *>(it.head), it.head_len};
                iov[used++] = {const_cast<uint8_t *>(it.buf->data() + it.off), it.len};
            }
            if (k > 1) {
                mm[n].msg_hdr.msg_control = control[n].buf;
                mm[n].msg_hdr.msg_controllen = sizeof control[n].buf;
                cmsghdr *cm = CMSG_FIRSTHDR(&mm[n].msg_hdr);
                cm->cmsg_level = IPPROTO_UDP;
                cm->cmsg_type = UDP_SEGMENT;
                cm->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const uint16_t seg = static_cast<uint16_t>(o.rtp[item].size());
                std::memcpy(CMSG_DATA(cm), &seg, sizeof seg);
            }
            packets[n++] = k;
            item += k;
        }
        int sent = sendmmsg(c->data_socket, mm, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (soft_error(errno)) return 0;
            if (packets[0] > 1 && (errno == EIO || errno == EINVAL)) {
                // The route cannot cut a message (no checksum offload, a small MTU): one datagram
                // per packet from now on.
                o.gso = false;
                continue;
            }
            // A datagram that cannot be sent is lost (the receiver's port may be closed for a
            // moment); its sequence number has gone all the same.
            sent = 1;
        }
        for (int i = 0; i < sent; ++i)
            for (size_t k = 0; k < packets[i]; ++k) {
                o.wire_mid_picture = !ends_picture(c, o.rtp.front());
                o.rtp_bytes -= o.rtp.front().size();
                o.rtp.pop_front();
            }
    }
    return 0;
}
