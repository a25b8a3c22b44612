// The shared helpers that are not header-only.
#include "base/qf_math.h"

#include "qf_seam.h"

int delay_ms(uint32_t n)
{
    qf_sleep_ms(n);
    return 0;
}

bool sns_format_supported(const sns_result_s *area, uint32_t code)
{
    if (!area) return false;
    uint32_t n = area->format_count < SNS_FORMAT_LIST_MAX ? area->format_count : SNS_FORMAT_LIST_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (area->format_list[i] == code) return true;
    return false;
}
