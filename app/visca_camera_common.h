// Shared helpers of the VISCA camera command families (8x 01 04 cc .. FF): the checks, the
// snapshot fields their guards read, and the accepted command's tail (ACK, mirror, blocks,
// Completion). Every handler runs inside the engine's common frame with the engine lock held.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "qf_common.h"
#include "visca_engine.h"
#include "visca_field.h"

// The channel of every later icr_alarm_notice: the channel of the last accepted 8x 01 04 31.
extern uint8_t ViscaAutoIcrAlarmreplayComIndex;

namespace visca_cam {

// ---- packet values ---------------------------------------------------------------------------
using visca_field::join;
using visca_field::nibbles;
using visca_field::step;

// The four value bytes b4..b7 of a 9-byte direct command taken as nibbles, without masking.
inline uint32_t value4(const uint8_t *f) { return visca_field::nibbles(f, 4, 4); }

inline bool one_of(uint8_t v, std::initializer_list<uint8_t> set)
{
    for (uint8_t s : set)
        if (v == s) return true;
    return false;
}

// 00 reset, 02 up, 03 down.
inline bool updown(uint8_t p) { return one_of(p, {0x00, 0x02, 0x03}); }
inline bool onoff(uint8_t p) { return p == 0x02 || p == 0x03; }

// ---- snapshot fields read by the guards --------------------------------------------------------
inline uint32_t snap_ae_mode() { return sys_result_word(visca_result.ae, AE_WORD_AE_MODE); }
inline uint32_t snap_wb_mode() { return sys_result_word(visca_result.awb, AWB_WORD_WB_MODE); }
inline uint32_t snap_zoom_direct_running() { return sys_result_word(visca_result.af, AF_WORD_ZOOM_DIRECT_RUNNING); }
inline uint32_t snap_output_format() { return visca_result.vout.output_format; }

// "AE not {...}" fails when the exposure mode is one of the listed codes.
inline bool ae_mode_in(std::initializer_list<uint32_t> modes)
{
    uint32_t m = snap_ae_mode();
    for (uint32_t x : modes)
        if (m == x) return true;
    return false;
}


// ---- replies and the accepted tail --------------------------------------------------------------
inline int syntax_error(const uint8_t *f) { return qf_visca_reply(f[3], VISCA_REPLY_SYNTAX_ERROR); }
inline int not_executable(const uint8_t *f) { return qf_visca_reply(f[3], VISCA_REPLY_NOT_EXECUTABLE); }

// ACK; the mirror update; the packet to each block in order; Completion.
template <typename Record>
int accept(const uint8_t *f, uint32_t len, Record record, std::initializer_list<visca_block> route)
{
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    record();
    for (visca_block b : route) visca_route(b, f, len);
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

inline int accept(const uint8_t *f, uint32_t len, std::initializer_list<visca_block> route)
{
    return accept(f, len, [] {}, route);
}

}  // namespace visca_cam
