// RTSP responses, the SDP description and their helpers. Every function here runs with
// rtsp_server_lock held and never blocks: a response is queued on the client's connection and
// written as far as the socket takes it.
#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qf_seam.h"
#include "rtsp.h"

namespace {

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    char small[1024];
    va_list ap;
    va_start(ap, f);
    int n = vsnprintf(small, sizeof small, f, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, f);
    vsnprintf(big.data(), big.size(), f, ap);
    va_end(ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

// The URL a relative control URL of the description resolves against: the request's own URL
// with one closing "/".
std::string content_base(const std::string &url)
{
    if (!url.empty() && url.back() == '/') return url;
    return url + "/";
}

// A non-blocking UDP socket on the server's `local_port`, connected to the client's `peer_port`.
// RTP may go out from any port when another socket holds the server's without sharing it; RTCP
// must have its port, or the client's reports would not reach it.
int open_client_socket(const rtsp_client_s *c, uint16_t local_port, unsigned peer_port, bool port_needed)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(local_port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(peer_port));
    if ((port_needed && !bound) || inet_pton(AF_INET, c->ip, &peer.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The UDP socket that carries RTP to a client.
int open_rtp_socket(const rtsp_client_s *c)
{
    return open_client_socket(c, RTSP_SERVER_RTP_PORT, static_cast<unsigned>(c->rtp_port[0]), false);
}

// The server's RTCP port for a UDP client, connected to the client's RTCP port so that only its
// reports arrive there; -1 when the client named no such port or the port cannot be had.
int open_rtcp_socket(const rtsp_client_s *c)
{
    if (c->rtcp_port == 0 || c->rtcp_port > 65535) return -1;
    return open_client_socket(c, RTSP_SERVER_RTCP_PORT, static_cast<unsigned>(c->rtcp_port), true);
}

// Another live session of the same host that set up UDP delivery with this RTP or this RTCP
// client port. Its receiver reports come from its RTCP port and its pictures go to its RTP port:
// a second session on either would take the reports that keep the first one alive, or mix its
// stream into the first's.
bool ports_held_by_another(const rtsp_client_s *c, uint32_t rtp, uint32_t rtcp)
{
    for (const rtsp_client_s *o = g_rtspClients; o; o = o->next) {
        if (o == c || o->dead || !o->setup_done || o->transport == RTSP_TRANSPORT_TCP) continue;
        if (std::strcmp(o->ip, c->ip) != 0) continue;
        if ((o->rtp_port[0] != 0 && o->rtp_port[0] == rtp) || (o->rtcp_port != 0 && o->rtcp_port == rtcp)) return true;
    }
    return false;
}

}  // namespace

const char *rtsp_reason(int code)
{
    switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 451: return "Parameter Not Understood";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 461: return "Unsupported Transport";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

std::string dateHeader()
{
    char buf[200];
    tm t{};
    qf_wall_time_utc(&t);
    strftime(buf, sizeof buf, "Date: %a, %b %d %Y %H:%M:%S GMT\r\n", &t);
    return buf;
}

std::string GetLocalIP(int socket_fd)
{
    // The address the client reached us at, so that the URLs we hand out lead back here
    // whichever interface it came through; "eth0" when the connection has none.
    sockaddr_in sa{};
    socklen_t sl = sizeof sa;
    char text[INET_ADDRSTRLEN] = "";
    if (getsockname(socket_fd, reinterpret_cast<sockaddr *>(&sa), &sl) == 0 && sa.sin_family == AF_INET &&
        sa.sin_addr.s_addr != htonl(INADDR_ANY) && inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text))
        return text;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    if (ioctl(socket_fd, SIOCGIFADDR, &ifr) == 0) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    }
    return "";
}

size_t base64_encode(char *dst, size_t dst_size, const uint8_t *src, size_t len)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t need = 4 * ((len + 2) / 3) + 1;
    if (!dst || need > dst_size) return 0;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = static_cast<uint32_t>(src[i]) << 16;
        if (i + 1 < len) v |= static_cast<uint32_t>(src[i + 1]) << 8;
        if (i + 2 < len) v |= src[i + 2];
        dst[o++] = kAlphabet[(v >> 18) & 63];
        dst[o++] = kAlphabet[(v >> 12) & 63];
        dst[o++] = i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
        dst[o++] = i + 2 < len ? kAlphabet[v & 63] : '=';
    }
    dst[o] = '\0';
    return o;
}

std::string rtsp_sdp_body(const std::string &local_ip)
{
    std::string b;
    b += "v=0\r\n";
    b += fmt("o=- 0 0 IN IP4 %s\r\n", local_ip.c_str());
    b += "s=H.264\r\n";
    b += "c=IN IP4 0.0.0.0\r\n";
    b += "t=0 0\r\n";
    b += "a=control:*\r\n";
    b += fmt("m=video 0 RTP/AVP %u\r\n", RTP_PAYLOAD_TYPE);
    b += "a=control:trackID=0\r\n";
    b += fmt("a=rtpmap:%u H264/90000\r\n", RTP_PAYLOAD_TYPE);
    b += fmt("a=framerate:%u \r\n", g_uivencframe);
    const sdp_head_s &h = pstSdpHead;
    if (h.sps_len >= 4) {
        char sps64[4 * (sizeof h.sps + 2) / 3 + 4] = "";
        char pps64[4 * (sizeof h.pps + 2) / 3 + 4] = "";
        base64_encode(sps64, sizeof sps64, h.sps, static_cast<size_t>(h.sps_len));
        if (h.pps_len > 0) base64_encode(pps64, sizeof pps64, h.pps, static_cast<size_t>(h.pps_len));
        b += fmt("a=fmtp:%u profile-level-id=%02X%02X%02X;packetization-mode=1;sprop-parameter-sets=%s,%s\r\n",
                 RTP_PAYLOAD_TYPE, h.sps[1], h.sps[2], h.sps[3], sps64, pps64);
    }
    return b;
}

int rtsp_queue_response(rtsp_client_s *c, const std::string &text)
{
    if (!c || c->dead || c->socket_fd < 0) return 0;
    // A client that keeps asking without reading the answers is not worth more memory.
    size_t waiting = 0;
    for (const rtsp_out_item_s &q : c->out.ctrl) waiting += q.size();
    if (waiting + text.size() > RTSP_MAX_PENDING_ANSWERS) {
        c->dead = true;
        shutdown(c->socket_fd, SHUT_RDWR);
        return 0;
    }
    rtsp_out_item_s it;
    it.buf = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
    it.len = static_cast<uint32_t>(text.size());
    c->out.ctrl.push_back(std::move(it));
    if (rtsp_out_flush_tcp(c) < 0) {
        c->dead = true;
        shutdown(c->socket_fd, SHUT_RDWR);
        return 0;
    }
    if (rtsp_out_pending_tcp(c)) rtsp_send_wake();
    return 1;
}

int rtsp_error_answer(rtsp_client_s *c, const std::string &cseq, int code)
{
    std::string r = fmt("RTSP/1.0 %d %s\r\n", code, rtsp_reason(code));
    if (!cseq.empty()) r += "CSeq: " + cseq + "\r\n";
    r += dateHeader();
    r += "\r\n";
    return rtsp_queue_response(c, r);
}

int OptionAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    return rtsp_queue_response(c, fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sPublic: %s\r\n\r\n", req.cseq.c_str(),
                                      dateHeader().c_str(), "OPTIONS,DESCRIBE,SETUP,PLAY,PAUSE,TEARDOWN"));
}

int DescribeAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    if (req.url == "*") return rtsp_error_answer(c, req.cseq, 400);
    std::string body = rtsp_sdp_body(GetLocalIP(c->socket_fd));
    std::string r = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n", req.cseq.c_str());
    r += dateHeader();
    r += "Content-Type: application/sdp\r\n";
    r += fmt("Content-length: %zu\r\n", body.size());
    r += "Content-Base: " + content_base(req.url) + "\r\n\r\n";
    r += body;
    return rtsp_queue_response(c, r);
}

int SetupAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    if (req.url == "*") return rtsp_error_answer(c, req.cseq, 400);
    uint32_t transport = RTSP_TRANSPORT_UDP, rtp = 0, rtcp = 1;
    // A port out of range is refused, never wrapped into another port.
    if (req.has_transport && !ParseTransportHeader(req.transport, &transport, &rtp, &rtcp))
        return rtsp_error_answer(c, req.cseq, 461);
    // RTP over UDP needs the client's port, one no other session of its host holds.
    if (transport != RTSP_TRANSPORT_TCP && (rtp == 0 || ports_held_by_another(c, rtp, rtcp)))
        return rtsp_error_answer(c, req.cseq, 461);
    // The data path of a playing client stays as it was set up.
    if (c->state == RTSP_STATE_PLAYING && transport != c->transport) return rtsp_error_answer(c, req.cseq, 455);

    std::string head = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s", req.cseq.c_str(), dateHeader().c_str());
    std::string tail = fmt("client_port=%u-%u;server_port=%u-%u\r\nSession: %u;timeout=%u\r\n\r\n", rtp, rtcp,
                           RTSP_SERVER_RTP_PORT, RTSP_SERVER_RTCP_PORT, c->session_id, g_rtspIdleTimeoutMs / 1000);
    std::string r;
    if (transport == RTSP_TRANSPORT_TCP)
        r = head + fmt("Transport: RTP/AVP/TCP;unicast;interleaved=0-1;destination=%s;", c->ip) + tail;
    else
        r = head + fmt("Transport: RTP/AVP;unicast;destination=%s;", c->ip) + tail;
    if (!rtsp_queue_response(c, r)) return 0;

    c->transport = transport;
    c->stream_type = SetStreamType(req.first);
    unsigned track = 0;
    if (std::sscanf(req.second.c_str(), "trackID=%u", &track) != 1 || track > 1) track = 0;
    c->rtp_port[track] = rtp;
    c->rtcp_port = rtcp;
    if (req.first.size() < sizeof c->stream_name) {
        std::memset(c->stream_name, 0, sizeof c->stream_name);
        std::memcpy(c->stream_name, req.first.data(), req.first.size());
    }
    c->setup_url = req.url;
    c->setup_done = true;
    return 1;
}

int PlayAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    // Another connection's session: this one goes on as it was.
    if (req.has_session && !rtsp_session_known(c, req)) return rtsp_error_answer(c, req.cseq, 454);
    if (!c->setup_done) return rtsp_error_answer(c, req.cseq, 455);
    const bool resume = c->state != RTSP_STATE_PLAYING;
    // The first picture after this PLAY carries the announced time stamp.
    const uint32_t rtptime = resume ? c->rtp_timestamp + 1 : c->rtp_timestamp;
    std::string r = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sRange: npt=0.000-\r\nSession: %u\r\nRTP-Info: url=%s;seq=%u;rtptime=%u\r\n\r\n",
                        req.cseq.c_str(), dateHeader().c_str(), c->session_id, c->setup_url.c_str(), c->rtp_seq & 0xFFFF,
                        rtptime);
    if (!rtsp_queue_response(c, r)) return 0;
    if (!resume) return 1;

    if (c->transport == RTSP_TRANSPORT_TCP) {
        c->data_socket = c->socket_fd;
        // The bounded queue of the client limits how far it may lag; the kernel buffer only
        // has to cover the round trip.
        int sz = RTSP_INTERLEAVED_SNDBUF;
        setsockopt(c->socket_fd, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    } else {
        if (c->data_socket >= 0 && c->data_socket != c->socket_fd) close(c->data_socket);
        c->data_socket = open_rtp_socket(c);
        c->out.gso = c->data_socket >= 0 && rtsp_udp_gso_probe(c->data_socket);
        if (c->rtcp_socket >= 0) close(c->rtcp_socket);
        c->rtcp_socket = open_rtcp_socket(c);
    }
    c->rtp_timestamp = rtptime;
    c->ts_resync = true;
    c->state = RTSP_STATE_PLAYING;
    c->wait_sps = 1;
    return 1;
}

int PauseAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    if (!rtsp_session_known(c, req)) return rtsp_error_answer(c, req.cseq, 454);
    std::string r = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sSession: %u\r\n\r\n", req.cseq.c_str(), dateHeader().c_str(),
                        c->session_id);
    if (!rtsp_queue_response(c, r)) return 0;
    // Delivery halts until the next PLAY, which resumes at an IDR picture.
    if (c->state == RTSP_STATE_PLAYING) {
        c->state = RTSP_STATE_CONNECTED;
        rtsp_out_drop_rtp(c);
    }
    return 1;
}

bool rtsp_session_known(const rtsp_client_s *c, const rtsp_request_s &req)
{
    return c->setup_done && (!req.has_session || req.session == std::to_string(c->session_id));
}

int TeardownAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    // Another session, or none yet: this one goes on as it was.
    if (!rtsp_session_known(c, req)) return rtsp_error_answer(c, req.cseq, 454);
    std::string r = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sSession: %u\r\n\r\n", req.cseq.c_str(), dateHeader().c_str(),
                        c->session_id);
    int sent = rtsp_queue_response(c, r);
    c->state = RTSP_STATE_CONNECTED;
    rtsp_out_drop_rtp(c);
    return sent;
}

int GetParameterAnswer(rtsp_client_s *c, const rtsp_request_s &req)
{
    if (req.has_session && !rtsp_session_known(c, req)) return rtsp_error_answer(c, req.cseq, 454);
    if (req.content_length) return rtsp_error_answer(c, req.cseq, 451);
    std::string r = fmt("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s", req.cseq.c_str(), dateHeader().c_str());
    if (rtsp_client_has_session(c)) r += fmt("Session: %u\r\n", c->session_id);
    return rtsp_queue_response(c, r + "\r\n");
}

bool rtsp_is_rtcp(const uint8_t *data, size_t len)
{
    return len >= 4 && (data[0] >> 6) == 2 && data[1] >= 200 && data[1] <= 204;
}
