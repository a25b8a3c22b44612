// Which serial line each datagram of the camera application belongs to. The camera sends every
// answer of the link to one address, so the bridge keeps the account itself. The camera gives
// each packet's first answer while it handles the packet, so first answers come in the order the
// frames went; each frame forwarded that the camera answers waits for its first answer, and takes
// the first answer of a kind it can get. What the camera never answers is not waited for
// (bridge_answers.h); a frame it may or may not answer (a menu key, a factory frame, a packet
// sent before the camera was up) is waited for a while only: meanwhile the other line's frames
// that could take its answer wait with it, at most UPG_REPLY_WAIT_MS. An ACK hands the command's
// socket to its line, so the command's Completion, whenever it comes, follows it there; factory
// answers go to the line of the factory frame that waits, else to that of the last factory or
// private frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge_answers.h"

constexpr uint64_t UPG_REPLY_WAIT_MS = 500;
// A frame that may go unanswered is forgotten after this. One the camera surely answers is waited
// for however long the camera takes (it answers in order, so an answer to a later frame shows
// that an earlier one got none), until the camera's port is found closed.
constexpr uint64_t UPG_ANSWER_LOST_MS = 5000;
// Frames waiting for their answers at once. Past this a line's frame waits before it is sent,
// unless every frame waiting is of that line.
constexpr size_t UPG_AWAITED_MAX = 64;

// The main thread, just before it sends a frame of `port` to the camera.
void qf_route_forwarded(int port, const uint8_t *frame, size_t len);
// The first answer a frame may get, as the camera stands now (kinds 0: it answers nothing).
answer_expect qf_route_expect(const uint8_t *frame, size_t len);
inline uint16_t qf_route_kinds(const uint8_t *frame, size_t len) { return qf_route_expect(frame, len).kinds; }
// Whether a frame of `port` may go to the camera now: no other line waits for an answer that this
// frame's answer could be taken for (or that line has waited UPG_REPLY_WAIT_MS in vain), and the
// account has room for it.
bool qf_route_may_send(int port, const uint8_t *frame, size_t len);
// The line a datagram of the camera goes to (the ready notice is not asked: it goes to both).
int qf_route_reply(const uint8_t *reply, size_t len);
// The start-up poll is sent; the camera's ready notice has come (the camera is up).
void qf_route_polled();
void qf_route_ready();
// A datagram found the camera's port closed: what was sent to it is lost.
void qf_route_camera_gone();
// Frames waiting for their first answer (for tests and messages).
size_t qf_route_waiting();
// Forgets every exchange and socket, and that the camera is up (the bridge starts afresh).
void qf_route_reset();
