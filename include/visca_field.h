// VISCA value fields: a value carried in n bytes of one nibble each (0p 0q 0r 0s, the most
// significant first) or in n whole bytes. The commands read their fields with it, the inquiries
// and the engine's own packets write them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace visca_field {

// How the bytes of a nibble field are put together. A byte above 0F in a nibble place that a
// command takes without refusing reaches into the place above it: added (add) or ORed (bit_or),
// as each command has always read it; low takes each byte's low nibble only.
enum class join : uint8_t { add, bit_or, low };

// The n-nibble field at f[at .. at + n - 1].
constexpr uint32_t nibbles(const uint8_t *f, size_t at, unsigned n, join how = join::add)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned place = 4 * (n - 1 - i);
        const uint32_t b = f[at + i];
        switch (how) {
        case join::add: v += b << place; break;
        case join::bit_or: v |= b << place; break;
        case join::low: v |= (b & 0x0Fu) << place; break;
        }
    }
    return v;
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
constexpr uint32_t bytes(const uint8_t *f, size_t at, unsigned n)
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
