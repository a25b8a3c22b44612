// The NAL unit queue: frames from the encoder stream thread, units to the send thread.
#include <cstring>

#include "rtsp.h"

rtsp_nal_node_s RTPbuf_head = [] {
    rtsp_nal_node_s h;
    h.next = h.prev = &RTPbuf_head;
    return h;
}();
uint32_t g_uiStreamCount = 0;
uint64_t LastTempTime = 0;

void __list_add(rtsp_nal_node_s *node, rtsp_nal_node_s *prev, rtsp_nal_node_s *next)
{
    next->prev = node;
    node->next = next;
    node->prev = prev;
    prev->next = node;
}

void __list_del(rtsp_nal_node_s *prev, rtsp_nal_node_s *next)
{
    next->prev = prev;
    prev->next = next;
}

void list_add_tail(rtsp_nal_node_s *node, rtsp_nal_node_s *head) { __list_add(node, head->prev, head); }

void list_del(rtsp_nal_node_s *node)
{
    __list_del(node->prev, node->next);
    node->next = node->prev = nullptr;
}

bool list_empty(const rtsp_nal_node_s *head) { return head->next == head; }

int h264_start_code_len(const uint8_t *p, size_t len)
{
    if (len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    if (len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    return 0;
}

int GetH264StreamPPSandSPS(const uint8_t *unit, uint32_t length, sdp_head_s *head)
{
    if (!unit || !head) return -1;
    int sc = h264_start_code_len(unit, length);
    if (sc == 0) return -1;
    head->start_code_len = sc;
    const uint8_t *nal = unit + sc;
    size_t n = length - static_cast<size_t>(sc);
    if (n == 0) return sc;
    uint8_t type = nal[0] & 0x1F;
    // The SDP reads profile, constraints and level from bytes 1 to 3 of the SPS.
    if (type == 7 && n >= 4 && n <= sizeof head->sps) {
        if (static_cast<size_t>(head->sps_len) != n || std::memcmp(head->sps, nal, n) != 0) {
            std::memcpy(head->sps, nal, n);
            head->sps_len = static_cast<int>(n);
        }
    } else if (type == 8 && n >= 2 && n <= sizeof head->pps) {
        if (static_cast<size_t>(head->pps_len) != n || std::memcmp(head->pps, nal, n) != 0) {
            std::memcpy(head->pps, nal, n);
            head->pps_len = static_cast<int>(n);
        }
    }
    return sc;
}

namespace {

bool any_client_playing()
{
    for (const rtsp_client_s *c = g_rtspClients; c; c = c->next)
        if (c->state == RTSP_STATE_PLAYING && !c->dead) return true;
    return false;
}

// Splits a pack's data into NAL units at their start codes (a pack normally holds one unit; the
// split keeps a pack with several, or with mixed 3- and 4-byte start codes, intact). Data that
// does not begin with a start code is not a unit.
template <typename Fn>
void for_each_nal(const uint8_t *p, size_t len, Fn fn)
{
    int sc = h264_start_code_len(p, len);
    if (sc == 0) return;
    size_t i = static_cast<size_t>(sc);
    while (i <= len) {
        size_t start = i, j = i;
        size_t next_sc = len;
        int next_len = 0;
        while (j + 3 <= len) {
            if (p[j] == 0 && p[j + 1] == 0) {
                if (p[j + 2] == 1) { next_sc = j; next_len = 3; break; }
                if (j + 4 <= len && p[j + 2] == 0 && p[j + 3] == 1) { next_sc = j; next_len = 4; break; }
            }
            ++j;
        }
        size_t end = next_sc;
        // Trailing zero bytes before a start code belong to neither unit.
        while (end > start && next_len && p[end - 1] == 0) --end;
        if (end > start) fn(p + start, end - start);
        if (!next_len) break;
        i = next_sc + static_cast<size_t>(next_len);
    }
}

}  // namespace

int saveStream(const mpi_venc_stream_s *pstStream)
{
    if (!pstStream || !pstStream->pstPack || pstStream->u32PackCount == 0) return 0;
    const mpi_venc_pack_s *packs = pstStream->pstPack;
    const uint32_t count = pstStream->u32PackCount;
    const uint64_t pts = packs[0].u64PTS;

    std::unique_lock lk(rtsp_server_lock);
    uint32_t ts_delta_us = static_cast<uint32_t>(pts) - static_cast<uint32_t>(LastTempTime);
    LastTempTime = pts;

    for (uint32_t i = 0; i < count; ++i) {
        const mpi_venc_pack_s &pk = packs[i];
        if (!pk.pu8Addr || pk.u32Offset >= pk.u32Len) continue;
        GetH264StreamPPSandSPS(pk.pu8Addr + pk.u32Offset, pk.u32Len - pk.u32Offset, &pstSdpHead);
    }

    if (!any_client_playing()) return 0;
    if (g_uiStreamCount > RTP_QUEUE_MAX_UNITS) {
        // The frame is lost to every client, and the pictures after it would refer to it: they
        // start again at the next IDR picture.
        for (rtsp_client_s *c = g_rtspClients; c; c = c->next)
            if (c->state == RTSP_STATE_PLAYING && !c->dead) c->wait_sps = 1;
        return 0;
    }

    rtsp_nal_node_s *last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const mpi_venc_pack_s &pk = packs[i];
        if (!pk.pu8Addr || pk.u32Offset >= pk.u32Len) continue;
        for_each_nal(pk.pu8Addr + pk.u32Offset, pk.u32Len - pk.u32Offset, [&](const uint8_t *nal, size_t n) {
            auto buf = std::make_shared<std::vector<uint8_t>>(nal, nal + n);
            auto *node = new rtsp_nal_node_s;
            node->buf = buf;
            node->data = buf->data();
            node->length = static_cast<uint32_t>(n);
            node->frame_nal_count = count;
            node->ts_delta_us = ts_delta_us;
            node->pts_us = pts;
            list_add_tail(node, &RTPbuf_head);
            ++g_uiStreamCount;
            last = node;
        });
    }
    if (last) last->frame_last = true;
    lk.unlock();
    if (last) rtsp_send_wake();
    return 0;
}
