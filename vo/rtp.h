// The queue of encoded H.264 NAL units between the encoder stream thread and the RTSP clients,
// and the RTP packetiser (RFC 3550 with the H.264 payload format of RFC 6184: single NAL unit
// packets and FU-A fragments). Everything here is guarded by rtsp_server_lock (rtsp.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "mpi/mpi_venc.h"

struct rtsp_client_s;
struct sdp_head_s;

constexpr uint32_t RTP_PAYLOAD_TYPE = 96;
constexpr uint32_t RTP_SSRC = 10;
constexpr uint32_t RTP_MAX_PAYLOAD = 1400;    // payload bytes per packet after the NAL or FU header
constexpr uint32_t RTP_QUEUE_MAX_UNITS = 400; // frames are dropped while more units than this wait
// RTP bytes that may wait for one client before it skips to the next IDR picture: about two
// seconds of the 4 Mbit/s stream, so a slow client lags by a bounded time and never holds the
// others back.
constexpr size_t RTP_CLIENT_QUEUE_BYTES = 1u << 20;

// One queued NAL unit (without its start code). The bytes are shared with the packets built
// from them, so a unit is copied once out of the encoder's buffer and sent from there.
struct rtsp_nal_node_s {
    rtsp_nal_node_s *next = nullptr;
    rtsp_nal_node_s *prev = nullptr;
    uint32_t length = 0;           // bytes of data
    const uint8_t *data = nullptr; // NAL header byte, then the payload
    uint32_t frame_nal_count = 0;  // units of the unit's frame
    uint32_t ts_delta_us = 0;      // time since the previous frame
    uint64_t pts_us = 0;           // the frame's presentation time stamp
    bool frame_last = false;       // the last unit of its frame (the packet carrying the marker)
    std::shared_ptr<const std::vector<uint8_t>> buf;  // owns data
};

// The queue: a circular doubly linked list with a sentinel.
extern rtsp_nal_node_s RTPbuf_head;
extern uint32_t g_uiStreamCount;
extern uint64_t LastTempTime;

void __list_add(rtsp_nal_node_s *node, rtsp_nal_node_s *prev, rtsp_nal_node_s *next);
void __list_del(rtsp_nal_node_s *prev, rtsp_nal_node_s *next);
void list_add_tail(rtsp_nal_node_s *node, rtsp_nal_node_s *head);
void list_del(rtsp_nal_node_s *node);
bool list_empty(const rtsp_nal_node_s *head);

// Start-code length (3 or 4) at the front of an Annex B unit, 0 when there is none.
int h264_start_code_len(const uint8_t *p, size_t len);

// Learns a unit (with its start code) into the parameter sets the SDP announces: a sequence or
// picture parameter set replaces the stored one when it differs. Returns the start-code
// length, or -1 for a unit without a start code.
int GetH264StreamPPSandSPS(const uint8_t *unit, uint32_t length, sdp_head_s *head);

// Takes one encoded frame from the encoder stream thread (before the frame is released): learns
// its parameter sets and, while some client plays, queues its NAL units. Always 0.
int saveStream(const mpi_venc_stream_s *pstStream);

// One item of a client's output: a few bytes of framing and headers, then a slice of a shared
// buffer (a NAL unit's payload, or a whole RTSP response).
struct rtsp_out_item_s {
    std::shared_ptr<const std::vector<uint8_t>> buf;
    uint32_t off = 0, len = 0;
    uint8_t head[18] = {};
    uint8_t head_len = 0;
    size_t size() const { return head_len + static_cast<size_t>(len); }
};

// A client's output, written only without blocking. On the RTSP connection a partly written
// item is finished first, then responses, then interleaved RTP; RTP over UDP goes out as one
// datagram per item on the data socket.
struct rtsp_out_s {
    std::optional<rtsp_out_item_s> partial;  // RTSP connection: an item written in part
    size_t partial_sent = 0;
    std::deque<rtsp_out_item_s> ctrl;  // responses
    std::deque<rtsp_out_item_s> rtp;   // RTP packets (interleaved framing included when on TCP)
    size_t rtp_bytes = 0;
    uint64_t rtp_dropped_units = 0;    // units skipped because the client's queue was full
    uint64_t rtp_packets = 0;          // packets built for the client
    bool gso = false;                  // the data socket takes runs of packets as one message
    // Whole pictures only. picture_open: units of a picture went into the queue and its last
    // has not (the rest follow, however full the queue). wire_mid_picture: the last RTP packet
    // begun on the wire did not end its picture (the packets that end it stay at a skip).
    bool picture_open = false;
    bool wire_mid_picture = false;
};

// Packetises one unit for one client into the client's output (RTP header, single NAL unit or
// FU-A fragments, interleaved framing on TCP). Returns 0.
int VENC_Sent(const rtsp_nal_node_s *node, rtsp_client_s *client);

// Writes what a client's output holds without blocking. 0 when all went or the socket is full,
// -1 when the connection is broken (the client is then to be dropped).
int rtsp_out_flush_tcp(rtsp_client_s *client);
int rtsp_out_flush_udp(rtsp_client_s *client);
// True when the UDP socket `fd` can take a run of equal packets as one message for the kernel to
// cut (UDP segmentation offload).
bool rtsp_udp_gso_probe(int fd);
bool rtsp_out_pending_tcp(const rtsp_client_s *client);
bool rtsp_out_pending_udp(const rtsp_client_s *client);
// Forgets the queued RTP of a client (a partly written interleaved packet is still finished).
void rtsp_out_drop_rtp(rtsp_client_s *client);
// Forgets the queued RTP of a client that comes after the picture it is being sent: the client
// gets that picture whole, and nothing of the ones after it.
void rtsp_out_skip_after_picture(rtsp_client_s *client);

// The send thread: moves queued units to every playing client and writes the clients' output.
void *RTSPSendThread(void *arg);
// Wakes the send thread (a unit or a response waits).
void rtsp_send_wake();
