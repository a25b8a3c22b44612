// Which serial line each datagram of the camera application belongs to. The camera sends every
// answer of the link to one address, so the bridge keeps the account itself: a VISCA packet or a
// factory frame forwarded waits for its first answer, which the camera gives in the order the
// frames came, however late. An ACK hands the command's socket to that line, so the command's
// Completion, whenever it comes, follows it there; factory answers go to the line of the last
// factory or private frame. While one line waits for an answer, the other line's packets wait
// with it, at most UPG_REPLY_WAIT_MS.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t UPG_REPLY_WAIT_MS = 500;
// A frame whose answer has not come in this time never gets one (the camera went away).
constexpr uint64_t UPG_ANSWER_LOST_MS = 5000;

// The main thread, just before it sends a frame of `port` to the camera.
void qf_route_forwarded(int port, const uint8_t *frame, size_t len);
// Whether the camera answers a frame like this one (VISCA packets and factory frames; debug and
// private frames get no answer).
bool qf_route_answered(const uint8_t *frame, size_t len);
// Whether an answered frame of `port` may go to the camera now: no other line waits for an
// answer (or that line has waited UPG_REPLY_WAIT_MS in vain).
bool qf_route_may_send(int port);
// The line a datagram of the camera goes to (the ready notice is not asked: it goes to both).
int qf_route_reply(const uint8_t *reply, size_t len);
// Forgets every exchange and socket (the bridge starts afresh).
void qf_route_reset();
