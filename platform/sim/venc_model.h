// What tests and other models of the simulated module read of the encoder channels.
#pragma once

#include <cstdint>

namespace sim {

struct VencStats {
    uint64_t encoded = 0;        // frames put into the stream buffer
    uint64_t idr = 0;            // of these, IDR pictures
    uint64_t dropped_full = 0;   // encoded but lost: the stream buffer was full
    uint64_t dropped_busy = 0;   // pictures not encoded: the encoder was still busy
    uint64_t size_mismatch = 0;  // pictures whose size differs from the channel's
    uint64_t idle_offered = 0;   // pictures offered while nothing consumed the stream
    uint64_t last_pts_us = 0;
    uint64_t last_bytes = 0;
};
VencStats venc_stats(int chn);
// Whether the encoder has nothing in hand: no picture waits to be rendered or encoded or is being
// so, and no frame is in a stream buffer (waiting, or fetched and not yet released). On the held
// clock a test waits for this after each frame, so no picture is skipped for a slow machine.
bool venc_settled();

// Whether pictures are rendered at the full rate: automatic (while a client is connected to the
// stream port of this process), always, or never (one a second).
enum class VencDemand { automatic, on, off };
void venc_demand_set(VencDemand d);

}  // namespace sim
