// VISCA value fields: a value carried in n bytes of one nibble each (0p 0q 0r 0s, the most
// significant first) or in n whole bytes, and the up/down level steps. The engine and every block
// read their commands' fields with it, the inquiries and the engine's own packets write them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace visca_field {

// A packet whose bytes past its end (or of no packet) read 0: a block's view of a command that
// may be shorter than the fields it reads.
struct packet {
    const uint8_t *b;
    uint32_t len;
    constexpr uint8_t operator[](size_t i) const { return b && i < len ? b[i] : 0; }
};

// How the bytes of a nibble field are put together. A byte above 0F in a nibble place that a
// command takes without refusing reaches into the place above it: added (add) or ORed (bit_or);
// low takes each byte's low nibble only. Which one is part of what a command sets for such a
// packet, which hosts see in its inquiry and the saved settings, so each command names its own.
// Two forms cut what reaches past the field: add_cut adds and keeps the field's 4n bits;
// add_upper_cut adds the upper half's bytes, keeps the field's 4n bits of them, then adds the
// lower half's bytes uncut.
enum class join : uint8_t { add, bit_or, low, add_cut, add_upper_cut };

// The n-nibble field at f[at .. at + n - 1] (f a byte pointer or a packet).
template <typename Bytes>
constexpr uint32_t nibbles(const Bytes &f, size_t at, unsigned n, join how = join::add)
{
    const uint32_t width = n >= 8 ? 0xFFFFFFFFu : (1u << (4 * n)) - 1;
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned place = 4 * (n - 1 - i);
        const uint32_t b = f[at + i];
        switch (how) {
        case join::add:
        case join::add_cut: v += b << place; break;
        case join::bit_or: v |= b << place; break;
        case join::low: v |= (b & 0x0Fu) << place; break;
        case join::add_upper_cut:
            v += b << place;
            if (i + 1 == n / 2) v &= width;
            break;
        }
    }
    return how == join::add_cut ? v & width : v;
}

// True when every byte of the n-nibble field at f[at ..] holds a nibble (00 to 0F).
constexpr bool nibbles_only(const uint8_t *f, size_t at, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (f[at + i] > 0x0F) return false;
    return true;
}

// Nibble i (0 the most significant) of the n lowest nibbles of v.
constexpr uint8_t nibble_of(uint32_t v, unsigned i, unsigned n)
{
    return static_cast<uint8_t>((v >> (4 * (n - 1 - i))) & 0x0Fu);
}

// The n lowest nibbles of v into out[at .. at + n - 1], one a byte.
constexpr void put_nibbles(uint8_t *out, size_t at, unsigned n, uint32_t v)
{
    for (unsigned i = 0; i < n; ++i) out[at + i] = nibble_of(v, i, n);
}

// The n-byte field at f[at ..], the most significant byte first.
template <typename Bytes>
constexpr uint32_t bytes(const Bytes &f, size_t at, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | f[at + i];
    return v;
}

// Byte i (0 the most significant) of the n lowest bytes of v.
constexpr uint8_t byte_of(uint32_t v, unsigned i, unsigned n)
{
    return static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// The video format of the register write 8x 01 04 24 72 0p 0q FF: pq, each byte's low nibble.
template <typename Bytes>
constexpr uint32_t video_format(const Bytes &f)
{
    return nibbles(f, 5, 2, join::low);
}

// Up/down level commands 8x 01 04 cc 0p FF: p 00 gives the reset level, 02 one up (at most the
// top), 03 one down (at least 0); any other p keeps the level. A level above the top (taken
// unchecked from a direct command) comes back to the top on either step (back_to_top), goes to
// the top on up and one below itself on down (top_on_up), or stays on up and goes one below itself
// on down (kept_on_up). Each command steps in one of these ways, and the level it reaches is what
// its inquiry answers, so each names its own.
enum class above_top : uint8_t { back_to_top, top_on_up, kept_on_up };

constexpr uint32_t step(uint32_t level, uint8_t p, uint32_t reset, uint32_t top, above_top form = above_top::back_to_top)
{
    switch (p) {
    case 0x00: return reset;
    case 0x02: return level < top ? level + 1 : (form == above_top::kept_on_up ? level : top);
    case 0x03: return level == 0 ? 0 : (level > top && form == above_top::back_to_top ? top : level - 1);
    default: return level;
    }
}

// Levels 1 to first - 1 do not exist (iris, bright): a step up that lands among them goes on to
// `first`, a step down to 0.
constexpr uint32_t past_gap(uint32_t level, uint8_t p, uint32_t first)
{
    if (level >= first) return level;
    if (p == 0x02) return first;
    if (p == 0x03) return 0;
    return level;
}

// FF ends a VISCA packet, so no data byte of a reply may hold it. The largest value not above v
// (cut to n bytes) that none of its n bytes is FF: a byte of FF becomes FE and, below a high one,
// so do the bytes after it.
constexpr uint32_t no_ff(uint32_t v, unsigned n)
{
    uint32_t out = 0;
    bool clamped = false;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t b = byte_of(v, i, n);
        if (clamped || b == 0xFF) b = 0xFE, clamped = true;
        out = (out << 8) | b;
    }
    return out;
}
static_assert(no_ff(0x00FF, 2) == 0x00FE && no_ff(0xFF10, 2) == 0xFEFE && no_ff(0x12FF34, 3) == 0x12FEFE);
static_assert(no_ff(0x1234, 2) == 0x1234 && no_ff(0x1FF, 1) == 0xFE && no_ff(0x100, 1) == 0x00);

}  // namespace visca_field
