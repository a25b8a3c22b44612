// The RTSP 1.0 server (RFC 2326) on TCP port 554: the listener, one thread per client, the
// client records, request parsing and the responses with their SDP description. Delivery of
// RTP is in rtp.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "rtp.h"

constexpr uint16_t RTSP_PORT = 554;
constexpr uint32_t RTSP_MAX_CLIENTS = 16;
constexpr size_t RTSP_MAX_REQUEST = 8192;  // a request larger than this closes the connection
constexpr size_t RTSP_MAX_PENDING_ANSWERS = 65536;  // unread responses beyond this close it too
constexpr uint16_t RTSP_SERVER_RTP_PORT = 2000;
constexpr uint16_t RTSP_SERVER_RTCP_PORT = 2001;
constexpr int RTSP_CONN_SNDBUF = 5120;       // until the connection carries RTP
constexpr int RTSP_INTERLEAVED_SNDBUF = 262144;

// Client states.
constexpr uint32_t RTSP_STATE_CONNECTED = 1;
constexpr uint32_t RTSP_STATE_PLAYING = 2;

// Transports.
constexpr uint32_t RTSP_TRANSPORT_UDP = 0;
constexpr uint32_t RTSP_TRANSPORT_TCP = 1;  // interleaved on the RTSP connection
constexpr uint32_t RTSP_TRANSPORT_RAW = 2;

struct rtsp_client_s {
    int socket_fd = -1;
    uint32_t rtp_seq = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t state = RTSP_STATE_CONNECTED;
    uint32_t session_id = 0;
    uint32_t rtp_port[2] = {0, 0};
    uint32_t rtcp_port = 0;
    char ip[20] = {};
    char stream_name[100] = {};
    int data_socket = -1;  // -1: none
    // UDP transports: the server's RTCP port, connected to the client's, where its receiver
    // reports arrive (they keep a playing session); -1: none. Only the client's thread uses it.
    int rtcp_socket = -1;
    uint32_t wait_sps = 0;
    uint32_t stream_type = 0;
    uint32_t transport = RTSP_TRANSPORT_UDP;
    rtsp_client_s *next = nullptr;
    rtsp_client_s *prev = nullptr;

    // The RTP time line: the first picture after a PLAY gets the announced time stamp, later
    // pictures that plus their time since it (90 kHz).
    bool ts_resync = true;
    uint64_t ts_anchor_pts = 0;
    uint32_t ts_anchor_rtp = 0;

    bool setup_done = false;
    bool dead = false;          // the connection broke while writing, or gave way; its thread removes it
    // Module clock (ns): when the connection was accepted, and when it last completed a valid
    // request (or, playing, sent an interleaved frame); 0 until its first one.
    uint64_t accepted_ns = 0;
    uint64_t heard_ns = 0;
    std::string setup_url;      // control URL of the track set up
    rtsp_out_s out;
};

// The learnt parameter sets that DESCRIBE announces.
struct sdp_head_s {
    int pps_len = 0;
    uint8_t pps[128] = {};
    int sps_len = 0;
    uint8_t sps[128] = {};
    int start_code_len = 0;
};

extern rtsp_client_s *g_rtspClients;
extern sdp_head_s pstSdpHead;
extern uint32_t g_uivencframe;
extern std::mutex rtsp_server_lock;
// How long a client may stay silent before it is dropped (milliseconds): bytes that do not make
// a valid request do not count as talking.
extern uint32_t g_rtspIdleTimeoutMs;
// How long a new connection has to complete its first valid request (milliseconds).
extern uint32_t g_rtspFirstRequestMs;

// Starts the server once: SIGPIPE ignored from here on, the listener and the send thread.
// Returns the send thread's creation result.
int RtspServer_init(uint32_t frame_rate);
// The frame rate announced in the SDP (follows the encoder's rate).
void RtspServer_set_framerate(uint32_t frame_rate);

void *RtspServerListen(void *arg);
void *RtspClientMsg(void *arg);

// Client list operations; the caller holds rtsp_server_lock.
rtsp_client_s *CreatClient(rtsp_client_s **list, int socket_fd, const char *ip);
rtsp_client_s *insertClient(rtsp_client_s **list, int socket_fd, const char *ip);
rtsp_client_s *DeleteClient(rtsp_client_s **list, int socket_fd);  // unlinks; the caller frees
int GetSessionId(const rtsp_client_s *list, uint32_t *id);
uint32_t rtsp_client_count(const rtsp_client_s *list);
// A client holds a session once SETUP succeeded; until then it may give way to a newcomer.
bool rtsp_client_has_session(const rtsp_client_s *c);
// When every slot is taken: the connection without a session that gives way to a newcomer (the
// oldest that never completed a request, else the one silent longest), or null when all hold
// sessions. The caller holds rtsp_server_lock.
rtsp_client_s *rtsp_client_to_give_way(rtsp_client_s *list);

// What a connection has received and not yet used: the start of a request, and how much of an
// interleaved frame from the client (its RTCP) is still to be skipped.
struct rtsp_conn_input_s {
    std::string in;
    size_t discard = 0;
};
// Takes bytes received on the client's connection: answers every whole request and skips the
// client's interleaved frames. True when the connection is to close (TEARDOWN, or a request over
// RTSP_MAX_REQUEST). Takes rtsp_server_lock for each request.
bool rtsp_client_input(rtsp_client_s *c, rtsp_conn_input_s &st, const char *data, size_t n);

// ---- requests ----------------------------------------------------------------------------------
struct rtsp_request_s {
    std::string method;
    std::string url;          // the request URI as sent ("rtsp://host/stream1", "*")
    std::string first;        // first path segment (empty for a one-segment path)
    std::string second;       // the rest of the path (the segment itself for a one-segment path)
    std::string cseq;
    bool has_transport = false;
    std::string transport;    // value of the Transport header
    bool has_session = false;
    std::string session;      // the Session header's identifier (without ";timeout=...")
    size_t content_length = 0;
};

// Outcome of looking for one whole request at the front of a connection's buffer.
enum class rtsp_frame_e { NEED_MORE, REQUEST, TOO_LARGE, INTERLEAVED };

// Finds the extent of the next message: a request (headers up to the blank line, then
// Content-Length bytes of body) or an interleaved binary frame ("$", channel, 16-bit length).
// Leading line ends are counted into `skip` (bytes to discard before the message).
rtsp_frame_e rtsp_request_frame(const char *buf, size_t len, size_t *skip, size_t *total);

// Parses one request (its header block). 0 when well formed, else the RTSP status to answer
// with (400); `req` holds whatever was understood (the CSeq above all).
int ParseRequestString(const char *buf, size_t len, rtsp_request_s *req);

// Transport header of SETUP: RTP/AVP/TCP gives 1, RAW/RAW/UDP or MP2T/H2221/UDP 2, else 0;
// client_port=a-b or client_port=a. False when a client_port is no port number (1 to 65535,
// the implied second port too): the header is refused, never taken in part.
bool ParseTransportHeader(const std::string &value, uint32_t *transport, uint32_t *rtp_port, uint32_t *rtcp_port);
uint32_t SetStreamType(const std::string &name);

// ---- responses ---------------------------------------------------------------------------------
// Each builds one complete response, queues it on the client's connection and writes what it
// can without blocking; 1 when queued. The caller holds rtsp_server_lock.
int OptionAnswer(rtsp_client_s *client, const rtsp_request_s &req);
int DescribeAnswer(rtsp_client_s *client, const rtsp_request_s &req);
int SetupAnswer(rtsp_client_s *client, const rtsp_request_s &req);
int PlayAnswer(rtsp_client_s *client, const rtsp_request_s &req);
int PauseAnswer(rtsp_client_s *client, const rtsp_request_s &req);
int TeardownAnswer(rtsp_client_s *client, const rtsp_request_s &req);
// GET_PARAMETER without a body: the keep-alive ("ping") of RFC 2326; the server has no
// parameters to report.
int GetParameterAnswer(rtsp_client_s *client, const rtsp_request_s &req);
// The session a request names is the client's own: it has one, and the request names no other.
bool rtsp_session_known(const rtsp_client_s *client, const rtsp_request_s &req);
// Whether a datagram that reached a client's RTCP socket is an RTCP packet (version 2, a
// report, description, bye or application type).
bool rtsp_is_rtcp(const uint8_t *data, size_t len);
int rtsp_error_answer(rtsp_client_s *client, const std::string &cseq, int code);
int rtsp_queue_response(rtsp_client_s *client, const std::string &text);

std::string dateHeader();
std::string GetLocalIP(int socket_fd);
const char *rtsp_reason(int code);
// RFC 4648 base64, NUL-terminated; 0 (nothing written) when it does not fit, else its length.
size_t base64_encode(char *dst, size_t dst_size, const uint8_t *src, size_t len);
// The SDP body of DESCRIBE.
std::string rtsp_sdp_body(const std::string &local_ip);
