// The lengths and the fixed bytes of the frames the camera application acts on: the debug frame
// (16 bytes with its sum), the private frames by category and item, and the factory set by
// command and sub-command. A frame the camera would do nothing with is no frame.
#include "bridge_frame_rules.h"

#include <initializer_list>

#include "bridge.h"

namespace {

// The length a frame's leading bytes fix: a length, kNone (no frame of the kind), or kMore (the
// bytes that decide have not all come yet).
constexpr long kNone = -1;
constexpr long kMore = 0;

bool one_of(uint8_t b, std::initializer_list<uint8_t> set)
{
    for (uint8_t x : set)
        if (b == x) return true;
    return false;
}

// Byte `i` of the frame, or nothing yet.
struct bytes_so_far {
    const uint8_t *b;
    size_t n;
    bool has(size_t i) const { return i < n; }
};

// FD op mode z z z z z z z z z z z z sum: op 0 or 2 sets the mode (its filler all zero), op 1
// asks for it.
frame_verdict debug_check(const uint8_t *b, size_t n)
{
    if (n >= 2 && b[1] > 2) return frame_verdict::none;
    const bool set = n >= 2 && b[1] != 1;
    for (size_t i = 3; set && i < n && i < UPG_DEBUG_FRAME - 1; ++i)
        if (b[i] != 0) return frame_verdict::none;
    if (n < UPG_DEBUG_FRAME) return frame_verdict::partial;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < UPG_DEBUG_FRAME; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    return sum == b[UPG_DEBUG_FRAME - 1] ? frame_verdict::complete : frame_verdict::none;
}

// FE category item ...: what each block reads of it.
long private_length(bytes_so_far f)
{
    if (!f.has(1)) return kMore;
    const uint8_t category = f.b[1];
    switch (category) {
    case 7: return 10;  // sensor write: register and value, 32 bits each
    case 8: return 6;   // sensor read: the register
    case 10: return 3;  // lens driver register read
    case 64:            // digital zoom: the operation is byte 3, its step byte 4
        if (!f.has(3)) return kMore;
        return f.b[3] == 2 || f.b[3] == 3 ? 5 : f.b[3] == 1 ? 4 : kNone;
    default: break;
    }
    if (!one_of(category, {11, 22, 23, 48, 49, 50, 51, 57, 58, 59, 65})) return kNone;  // no block acts on it
    if (!f.has(2)) return kMore;
    const uint8_t item = f.b[2];
    switch (category) {
    case 11: return item == 0 ? 5 : kNone;  // iris target
    case 22: return one_of(item, {1, 2}) ? 3 : kNone;
    case 23: return item == 1 ? 3 : item == 2 ? 4 : kNone;
    case 48:  // exposure debug: item, operation, sub-item, value; item 9 carries three coefficients
        if (!one_of(item, {1, 2, 3, 4, 5, 6, 7, 8, 9, 22, 23, 24, 25, 32, 33})) return kNone;
        return item == 9 ? 12 : 7;
    case 49: return item == 2 ? 4 : item == 3 ? 3 : kNone;
    case 50: return one_of(item, {0, 1, 3, 7, 8, 9, 10}) ? 3 : kNone;
    case 51: return item == 4 ? 6 : one_of(item, {1, 6, 7, 8, 9, 10, 11}) ? 3 : kNone;
    case 57:
    case 58: return item == 2 ? 4 : kNone;
    case 59: return item == 1 ? 3 : item == 2 ? 4 : kNone;
    case 65: return one_of(item, {0x01, 0x02, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21}) ? 3 : kNone;
    default: return kNone;
    }
}

// The factory set: 51 command sub set-or-ask data.
long factory_length(bytes_so_far f)
{
    if (!f.has(1)) return kMore;
    const uint8_t command = f.b[1];
    if (command == 0xAF || command == 0xB0) return 2;
    if (!one_of(command, {0xAC, 0xB1, 0xB3, 0xB4, 0xB8, 0xB9, 0xBA, 0xBB, 0xBE})) return kNone;
    if (!f.has(2)) return kMore;
    const uint8_t sub = f.b[2];
    if (command == 0xB1) {
        switch (sub) {
        case 0x01:
        case 0x02: return static_cast<long>(UPG_PRIVATE_FRAME);  // longer than the line carries
        case 0x03: return 9;                                        // operation, worker, result
        case 0x04:
        case 0x05:  // a text line: up to its LF
            for (size_t i = 3; i < f.n; ++i)
                if (f.b[i] == '\n') return static_cast<long>(i + 1);
            return f.n < UPG_PRIVATE_FRAME ? kMore : static_cast<long>(UPG_PRIVATE_FRAME);
        default: return qf_frame_start(sub) ? kNone : 3;  // refused by the camera, but answered
        }
    }
    // The sub-commands each command has, before the byte that says set or ask.
    switch (command) {
    case 0xAC: if (sub != 0x00) return kNone; break;
    case 0xB4:
    case 0xBE: if (sub != 0x01) return kNone; break;
    case 0xB8: if (!one_of(sub, {1, 2, 3, 4, 5, 8})) return kNone; break;
    case 0xB9: if (!one_of(sub, {0x01, 0x02, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x30})) return kNone; break;
    case 0xBA: if (!one_of(sub, {1, 2, 3})) return kNone; break;
    case 0xBB: if (!one_of(sub, {2, 3})) return kNone; break;
    default: break;
    }
    if (!f.has(3)) return kMore;
    const uint8_t op = f.b[3];
    const bool set = op == 0x80, ask = op == 0x90;
    switch (command) {
    case 0xAC: return sub == 0x00 && set ? 4 : kNone;
    case 0xB3: return ask ? 4 : kNone;
    case 0xB4: return sub == 0x01 && set ? 4 : kNone;
    case 0xB8: return (set && one_of(sub, {1, 2, 3})) || (ask && one_of(sub, {3, 4, 5, 8})) ? 4 : kNone;
    case 0xB9:
        if (!set) return kNone;
        if (one_of(sub, {0x11, 0x12, 0x13, 0x14})) return 5;  // the step follows
        return one_of(sub, {0x01, 0x02, 0x20, 0x21, 0x30}) ? 4 : kNone;
    case 0xBA:
        if (sub == 0x01 && set) return 4;
        if (sub == 0x03 && ask) return 4;
        if (sub != 0x02 || !set) return kNone;
        if (!f.has(4)) return kMore;
        return one_of(f.b[4], {1, 2}) ? 5 : kNone;
    case 0xBB: return (sub == 0x02 && set) || (sub == 0x03 && ask) ? 4 : kNone;
    case 0xBE: return sub == 0x01 && set ? 4 : kNone;
    default: return kNone;
    }
}

frame_verdict by_length(long length, size_t n)
{
    if (length == kNone) return frame_verdict::none;
    if (length == kMore || n < static_cast<size_t>(length)) return frame_verdict::partial;
    return frame_verdict::complete;
}

}  // namespace

frame_verdict qf_frame_check(const uint8_t *b, size_t n)
{
    if (n == 0) return frame_verdict::none;
    switch (b[0]) {
    case FRAME_DEBUG: return debug_check(b, n);
    case FRAME_PRIVATE: return by_length(private_length({b, n}), n);
    case FRAME_FACTORY: return by_length(factory_length({b, n}), n);
    default: return frame_verdict::none;
    }
}
