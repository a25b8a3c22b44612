// What a debug, private or factory frame may hold and where it ends, as the camera application
// reads it. The serial front end frames by these rules, so that a stray frame byte, or line noise
// that happens to start a frame, never swallows the frame written right behind it: a frame that
// turns out to be none of its kind was begun by a stray byte, and the bytes after that byte are
// framed again.
#pragma once

#include <cstddef>
#include <cstdint>

enum class frame_verdict : uint8_t {
    none,      // the bytes are no frame of this kind: its first byte was a stray one
    partial,   // a frame so far, its end still to come
    complete,  // a whole frame: it ends with the last byte given
};

constexpr uint8_t FRAME_DEBUG = 0xFD;
constexpr uint8_t FRAME_PRIVATE = 0xFE;
constexpr uint8_t FRAME_FACTORY = 0x51;

// The bytes b[0..n) of a frame that begins with FD, FE or 51 (n >= 1). A frame is never longer
// than the front end forwards (16 bytes for FD, 13 for FE and 51): one that would be is complete
// at that length.
frame_verdict qf_frame_check(const uint8_t *b, size_t n);

// Whether `b` begins a frame of any kind: a VISCA packet (8x), a debug, private or factory frame.
constexpr bool qf_frame_start(uint8_t b)
{
    return (b & 0xF0) == 0x80 || b == FRAME_DEBUG || b == FRAME_PRIVATE || b == FRAME_FACTORY;
}
