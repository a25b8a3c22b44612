// The camera's answers by the command reference: the packet forms its link answers, the command
// and inquiry bytes it knows, and the stored values and extension rows that answer nothing.
#include "bridge_answers.h"

#include <array>
#include <initializer_list>

namespace {

using byte_set = std::array<bool, 256>;

constexpr byte_set set_of(std::initializer_list<uint8_t> codes)
{
    byte_set s{};
    for (uint8_t c : codes) s[c] = true;
    return s;
}

// 8x 01 04 cc: the command bytes the camera knows (the menu, DF, among them). Any other cc gets
// no answer at all.
constexpr byte_set kCommands = set_of({
    0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10, 0x11, 0x12, 0x13, 0x14,
    0x15, 0x16, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28, 0x29,
    0x2C, 0x2D, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3D, 0x3E, 0x3F, 0x40, 0x42, 0x43, 0x44, 0x46,
    0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x57, 0x58, 0x59, 0x5A, 0x5B,
    0x5D, 0x5E, 0x5F, 0x61, 0x62, 0x63, 0x66, 0x68, 0x69, 0x6A, 0x6F, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7B, 0x7C, 0xDF,
});

// 8x 01 04 40 ss: the extension rows. Stored values without a row (40 11, 40 1A, the front end's
// upgrade commands 40 00 pq) get no answer.
constexpr byte_set kExtCommands = set_of({
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x12, 0x13,
    0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x22, 0x23, 0x25, 0x26, 0x30, 0x40,
    0x41, 0x4E, 0x51, 0x53, 0x54, 0x59, 0x5A, 0x5B, 0x61, 0x62, 0x63, 0x64, 0x65, 0x68,
});

// 8x 09 04 cc FF: the inquiries answered whatever follows cc.
constexpr byte_set kInquiries = set_of({
    0x00, 0x01, 0x06, 0x11, 0x12, 0x13, 0x15, 0x21, 0x22, 0x27, 0x28, 0x29, 0x2C, 0x31, 0x33, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3D, 0x3E, 0x42, 0x43, 0x44, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x51, 0x53, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x61, 0x62, 0x63, 0x66, 0x6F, 0x77, 0x79, 0xDF,
});

// 8x 09 04 40 ss FF: the extension inquiries that answer (the others, 40 09 among them, do not).
constexpr byte_set kExtInquiries = set_of({
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x19, 0x1A, 0x1B,
    0x1C, 0x1D, 0x20, 0x21, 0x22, 0x23, 0x25, 0x26, 0x30, 0x40, 0x41, 0x42, 0x4E, 0x51, 0x52, 0x59, 0x5A, 0x5B,
    0x61, 0x62, 0x63, 0x64, 0xA0, 0xA1, 0xA2,
});

constexpr uint8_t kReadyPoll[] = {0x81, 0x09, 0x04, 0x40, 0x31, 0xFF};
constexpr size_t kMessageLengthLimit = 23;  // this long or longer: message length error
constexpr uint8_t kPtzMasks = 24, kMaskGeometries = 8;

constexpr answer_expect kNone{};
constexpr answer_expect sure(uint16_t kinds) { return {kinds, true}; }

bool is_ready_poll(const uint8_t *p, size_t len)
{
    if (len != sizeof kReadyPoll) return false;
    for (size_t i = 0; i < len; ++i)
        if (p[i] != kReadyPoll[i]) return false;
    return true;
}

// Zoom and focus (07, 08) in a form the camera takes: while the menu is shown they are its keys,
// which answer nothing (or, editing an item, what the item's command answers).
bool menu_key(const uint8_t *p, size_t len)
{
    if (len != 6 || (p[3] != 0x07 && p[3] != 0x08)) return false;
    const uint8_t v = p[4];
    return v == 0x00 || v == 0x02 || v == 0x03 || ((v & 0xF0) == 0x20 && (v & 0x0F) <= 7) ||
           ((v & 0xF0) == 0x30 && (v & 0x0F) <= 7);
}

answer_expect command(const uint8_t *p, size_t len, const camera_view &cam)
{
    const uint8_t cc = p[3];
    // The baud selector holds no socket and is never answered (the front end answers it).
    if (len == 8 && cc == 0x24 && p[4] == 0x00) return kNone;
    if (cam.sockets_full) return sure(ANS_FULL);
    if (cc >= 0xE0 || !kCommands[cc]) return kNone;
    if (cc == 0x40) return len >= 6 && kExtCommands[p[4]] ? sure(ANS_COMMAND) : kNone;
    if (menu_key(p, len)) return {ANS_COMMAND, false};
    return sure(ANS_COMMAND);
}

answer_expect inquiry(const uint8_t *p, size_t len)
{
    if (len == 5 && p[2] == 0x00 && p[3] == 0x02) return sure(ANS_DATA);  // version
    if (p[2] == 0x7E) return len == 6 && p[3] == 0x7E && p[4] <= 5 ? sure(ANS_DATA) : kNone;  // block inquiries
    if (p[2] != 0x04 || len < 5) return kNone;
    const uint8_t cc = p[3];
    switch (cc) {
    case 0x1F: return len >= 7 && p[4] == 0x21 && p[5] <= 1 ? sure(ANS_DATA) : kNone;
    case 0x24: return len >= 6 ? sure(ANS_DATA) : kNone;
    case 0x7B: return len >= 6 && p[4] < kPtzMasks ? sure(ANS_DATA) : kNone;
    case 0x40:
        if (len < 6) return kNone;
        if (p[4] == 0x44) return len >= 7 && p[5] < kMaskGeometries ? sure(ANS_DATA) : kNone;
        if (p[4] == 0x5F) return {ANS_TEXT, false};  // the network address: nothing without one
        return kExtInquiries[p[4]] ? sure(ANS_DATA) : kNone;
    default: return kInquiries[cc] ? sure(ANS_DATA) : kNone;
    }
}

answer_expect visca(const uint8_t *p, size_t len, const camera_view &cam)
{
    // The front end's own poll: its notice goes to both lines, and the camera answers it nothing
    // more.
    if (is_ready_poll(p, len)) return kNone;
    if (len >= kMessageLengthLimit) return sure(ANS_LENGTH);
    if (len == 4 && p[0] == 0x88 && p[1] == 0x30) return p[2] >= 1 && p[2] <= 7 ? sure(ANS_ADDRESS) : kNone;
    const bool addressed = p[0] == (0x80 | cam.address);
    if (len == 5 && p[1] == 0x01 && p[2] == 0x00 && p[3] == 0x01 && (addressed || p[0] == 0x88)) return sure(ANS_IF_CLEAR);
    if (len == 3 && addressed && (p[1] == 0x21 || p[1] == 0x22)) return sure(ANS_CANCEL);
    if (len >= 4 && addressed && p[1] == 0x01 && p[2] == 0x04) return command(p, len, cam);
    if (len >= 3 && addressed && p[1] == 0x09) return inquiry(p, len);
    return sure(ANS_SYNTAX);
}

}  // namespace

answer_expect qf_answer_expect(const uint8_t *frame, size_t len, const camera_view &cam)
{
    if (len == 0) return kNone;
    answer_expect e;
    if ((frame[0] & 0xF0) == 0x80)
        e = visca(frame, len, cam);
    else if (frame[0] == 0x51)
        e = {ANS_FACTORY, false};  // only in debug mode, and many factory commands answer nothing
    else
        return kNone;  // debug and private frames are never answered
    // Before the camera is up a packet may be lost, or answered once it is.
    if (!cam.ready) e.sure = false;
    return e;
}

uint16_t qf_answer_kind(const uint8_t *r, size_t len)
{
    if (len == 0) return 0;
    if (r[0] == 0x51) return ANS_FACTORY;
    if (len == 4 && r[0] == 0x88 && r[1] == 0x30 && r[3] == 0xFF) return ANS_ADDRESS;
    if (len == 5 && r[0] == 0x88 && r[1] == 0x01 && r[2] == 0x00 && r[3] == 0x01 && r[4] == 0xFF) return ANS_IF_CLEAR;
    if (len < 3 || !qf_reply_header(r[0])) return ANS_TEXT;
    const uint8_t type = r[1] & 0xF0;
    if (len == 3 && r[2] == 0xFF) {
        if (type == 0x40) return ANS_ACK;
        if (r[1] == 0x50) return ANS_IF_CLEAR;
        if (type == 0x50) return 0;  // a Completion
    }
    if (len == 4 && type == 0x60 && r[3] == 0xFF) {
        switch (r[2]) {
        case 0x01: return ANS_LENGTH;
        case 0x02: return ANS_SYNTAX;
        case 0x03: return ANS_FULL;
        case 0x04:
        case 0x05: return ANS_CANCEL;
        case 0x41: return ANS_NOT_EXEC;
        default: break;
        }
    }
    if (len >= 4 && r[1] == 0x50 && r[len - 1] == 0xFF) return ANS_DATA;
    if (len == 4 && r[1] == 0x38) return 0;                                        // ready and reset notices
    if (len == 6 && r[1] == 0x07 && r[2] == 0x04 && r[3] == 0x31 && r[5] == 0xFF) return 0;  // the day/night alarm
    return ANS_TEXT;
}
