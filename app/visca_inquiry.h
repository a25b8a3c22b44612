// The answer of a VISCA inquiry, h 50 data.. FF, built from the snapshot and the mirror in the
// forms the inquiries use. Every inquiry runs with the engine lock held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value_sets.h"
#include "visca_engine.h"
#include "visca_field.h"

namespace visca_inq {

class answer {
public:
    answer() { put(visca_reply_header()), put(0x50); }

    // A data byte never holds FF, which would end the answer early: a value that reaches it is
    // answered as the nearest below.
    answer &byte(uint32_t v) { return put(visca_field::no_ff(v, 1)); }
    // The n lowest bytes of v, the most significant first, likewise.
    answer &bytes(uint32_t v, unsigned n)
    {
        v = visca_field::no_ff(v, n);
        for (unsigned i = 0; i < n; ++i) put(visca_field::byte_of(v, i, n));
        return *this;
    }
    // 0p 0q ..: the n lowest nibbles of v, one a byte, the most significant first.
    answer &nibbles(uint32_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) put(visca_field::nibble_of(v, i, n));
        return *this;
    }
    // 0p 0q: the nibbles of the low byte.
    answer &n2(uint32_t v) { return nibbles(v, 2); }
    answer &z2n(uint32_t v) { return zeros(2).nibbles(v, 2); }
    answer &n3(uint32_t v) { return nibbles(v, 3); }
    answer &n4(uint32_t v) { return nibbles(v, 4); }
    answer &n1(uint32_t v) { return zeros(3).nibbles(v, 1); }
    answer &zeros(size_t n)
    {
        while (n--) put(0);
        return *this;
    }
    int send()
    {
        put(0xFF);
        return visca_send(b_, static_cast<uint32_t>(n_));
    }
    size_t size() const { return n_; }

private:
    answer &put(uint32_t v)
    {
        if (n_ < sizeof b_) b_[n_++] = static_cast<uint8_t>(v);
        return *this;
    }
    uint8_t b_[24] = {};
    size_t n_ = 0;
};

// A word of the snapshot's AF area (AF_WORD_*): words its owner never writes read 0.
inline uint32_t af(size_t w) { return sys_result_word(visca_result.af, w); }

// The zoom position on the VISCA scale that a host sees: optical plus the digital part in the
// combined mode, optical alone in the separate mode.
inline uint32_t zoom_position_seen(void)
{
    const uint32_t z = af(AF_WORD_ZOOM_POSITION);
    return visca_result.scaler.dzoom_mode == DZOOM_SEPARATE ? z : z + visca_result.scaler.combined_position;
}

// The defog switch as the command took it (02 on, 03 off): the GAMMA area keeps it in the high
// nibble of its defog byte, with the level below.
inline uint32_t defog_switch(void) { return visca_result.gamma.defog >> 4; }

}  // namespace visca_inq

// The IR light correction switch of 8x 01 04 11 (0 off, 1 on); its command family keeps it.
extern uint8_t u8IRCorrection;

// The dotted IPv4 address of "eth0" into `out` (at least 16 bytes): 0, or -1 with a message.
int qf_visca_get_local_ip(char *out);
