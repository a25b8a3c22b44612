// The in-process RTSP server that test_rtsp_server runs against: started once, fed with a real
// H.264 stream at 30 frames per second for the whole run.
#pragma once

#include <optional>
#include <string>

#include "rtsp_play.h"
#include "stream_feeder.h"

namespace rtsptest {

extern StreamFeeder *g_feeder;
// The test namespace's "eth0" address, empty when the test does not run in its own namespace.
extern std::string g_eth0_addr;

// Server-side view of the clients (under the server lock).
unsigned server_clients();
bool wait_no_clients();

extern const std::string kUrl;  // "rtsp://127.0.0.1/stream1"

// The pictures are consecutive frames of the fed loop with no rule broken, starting at an IDR
// picture with its SPS and time stamp `first_ts`, one picture every 1/30 s at 90 kHz.
void expect_whole_stream(const Depacketiser &d, size_t count, uint32_t first_ts);
// The pictures are whole frames of the fed loop with no rule broken, from an IDR picture on, and
// a picture k frame periods after another is the loop's frame k places on. A busy machine may
// make the server skip pictures for a client, never break or reorder them, and after a skip it
// starts again at an IDR picture.
void expect_loop_frames(const Depacketiser &d, size_t count);

}  // namespace rtsptest
