// Busy-wait delays: a sleeping delay is far too coarse for the lens and IR-cut pulse timing.
#include <ctime>

#include "qf_delay.h"

namespace {

uint64_t elapsed_us(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t sec = static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(start.tv_sec);
    int64_t usec = (static_cast<int64_t>(now.tv_nsec) - static_cast<int64_t>(start.tv_nsec)) / 1000;
    int64_t total = sec * 1000000 + usec;
    return total < 0 ? 0 : static_cast<uint64_t>(total);
}

void busy_wait_us(uint64_t us)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (elapsed_us(start) < us) {
    }
}

}  // namespace

void sleep_ms(uint32_t ms) { busy_wait_us(static_cast<uint64_t>(ms) * 1000); }

void sleep_us(uint32_t us) { busy_wait_us(us); }
