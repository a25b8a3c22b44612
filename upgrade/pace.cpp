#include "pace.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

unsigned pace_from_env()
{
    const char *v = std::getenv("QF_UPGRADE_PACE");
    if (!v || !*v) return 100;
    char *end = nullptr;
    unsigned long p = std::strtoul(v, &end, 10);
    if (*end != '\0' || p > 100) return 100;
    return static_cast<unsigned>(p);
}

}  // namespace

std::atomic<unsigned> g_upgrade_pace_pct{pace_from_env()};

void upgrade_pause_us(unsigned us)
{
    uint64_t scaled = static_cast<uint64_t>(us) * g_upgrade_pace_pct.load() / 100;
    if (scaled) std::this_thread::sleep_for(std::chrono::microseconds(scaled));
}

void upgrade_pause_ms(unsigned ms) { upgrade_pause_us(ms * 1000u); }
