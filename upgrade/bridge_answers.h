// What the camera application answers to each frame the serial front end forwards, as its
// command reference gives it: which kinds of first answer a frame may get, and whether it surely
// gets one. Many get none: the front end's own commands, a command byte or an inquiry the camera
// does not know, stored values that answer nothing, an address no camera takes; others may or may
// not be answered (the menu keys while the menu is shown, factory frames, which need debug mode).
// The account of which line waits for which answer (bridge_route.cpp) is kept by these rules.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of first answer, one bit each.
enum answer_kind : uint16_t {
    ANS_ACK = 1u << 0,       // h 4z FF
    ANS_DATA = 1u << 1,      // h 50 data.. FF: an inquiry's answer
    ANS_IF_CLEAR = 1u << 2,  // h 50 FF, or the broadcast 88 01 00 01 FF
    ANS_ADDRESS = 1u << 3,   // 88 30 0p FF
    ANS_CANCEL = 1u << 4,    // h 6z 04 FF, h 6z 05 FF
    ANS_SYNTAX = 1u << 5,    // h 60 02 FF
    ANS_LENGTH = 1u << 6,    // h 60 01 FF
    ANS_FULL = 1u << 7,      // h 60 03 FF
    ANS_NOT_EXEC = 1u << 8,  // h 6z 41 FF as a command's only answer
    ANS_TEXT = 1u << 9,      // bare text (the network address inquiry)
    ANS_FACTORY = 1u << 10,  // 51 ..
};

// Every kind a command 8x 01 04 cc .. may be answered with.
constexpr uint16_t ANS_COMMAND = ANS_ACK | ANS_SYNTAX | ANS_NOT_EXEC | ANS_FULL;

struct answer_expect {
    uint16_t kinds = 0;  // 0: never answered
    bool sure = false;   // answered for certain (else it may go unanswered)
};

// What the bridge knows of the camera's state that decides its answers.
struct camera_view {
    uint8_t address = 1;        // the camera's VISCA address, 1 to 7
    bool sockets_full = false;  // both command sockets hold commands of the serial lines
    bool ready = true;          // the camera has answered the ready poll
};

// The first answer a forwarded frame may get.
answer_expect qf_answer_expect(const uint8_t *frame, size_t len, const camera_view &cam);

// The kind of a datagram of the camera taken as a first answer; 0 for one that answers no frame
// (a Completion, a notice).
uint16_t qf_answer_kind(const uint8_t *r, size_t len);

// Whether `h` is a reply header (0x80 + 16 x address, addresses 1 to 7).
constexpr bool qf_reply_header(uint8_t h) { return h >= 0x90 && (h & 0x8F) == 0x80; }
