// Running the module's stepped clock frame by frame until a condition holds.
#pragma once

#include "sensor_model.h"

namespace qft {

// Frames one at a time until `done` holds: how many it took, or -1 when `budget` ran out first.
template <typename Pred>
int frames_until(Pred done, int budget)
{
    for (int n = 0; n <= budget; ++n) {
        if (done()) return n;
        sim::frames_step(1);
    }
    return -1;
}

}  // namespace qft
