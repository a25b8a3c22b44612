// Small integer helpers shared by the tuning code of several blocks (one implementation each):
// rounded clamped interpolation, signed clamp, unclamped 16-bit linear map, a sleeping delay,
// and the video-format check against the sensor's format list.
#pragma once

#include <cstdint>

#include "isp_result.h"

// The value at x on the line through (x_lo, y_lo) and (x_hi, y_hi), rounded half up in magnitude,
// with x held inside the knots (the upper knot wins when they are reversed), plus offset. Equal
// knots give y_lo + offset. Computed wide, so no intermediate overflows; the result saturates.
constexpr int32_t ipc_liner_caculate(int32_t y_hi, int32_t y_lo, int32_t x_hi, int32_t x_lo, int32_t x, int32_t offset)
{
    if (x < x_lo) x = x_lo;
    if (x >= x_hi) x = x_hi;
    const int64_t d = static_cast<int64_t>(x_hi) - x_lo;
    const int64_t h = d / 2;
    const int64_t dx = static_cast<int64_t>(x) - x_lo;
    int64_t r;
    if (y_hi >= y_lo)
        r = y_lo + (d ? (dx * (static_cast<int64_t>(y_hi) - y_lo) + h) / d : 0);
    else
        r = y_lo - (d ? (dx * (static_cast<int64_t>(y_lo) - y_hi) + h) / d : 0);
    r += offset;
    if (r > INT32_MAX) r = INT32_MAX;
    if (r < INT32_MIN) r = INT32_MIN;
    return static_cast<int32_t>(r);
}

// value held to [low, high]; when high is below low the result is low.
constexpr int32_t CHECK_BOUNDARY(int32_t value, int32_t high, int32_t low)
{
    if (value >= high) value = high;
    if (value < low) value = low;
    return value;
}

// y0 + (x - x0) * (y1 - y0) / (x1 - x0), truncating, reduced to 16 bits; no clamping, so x outside
// [x0, x1] extrapolates. x1 == x0 gives y0.
constexpr uint16_t DataMap(uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1, uint16_t x)
{
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t step = dx ? ((static_cast<int64_t>(x) - x0) * (static_cast<int64_t>(y1) - y0)) / dx : 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(y0 + step) & 0xFFFF);
}

// Sleeps n milliseconds (resumed after signals); 0, or -1 when the sleep fails.
int delay_ms(uint32_t n);

// Whether a visca_video_format code is among the first format_count entries of an SNS area's
// format list (never past the list's end).
bool sns_format_supported(const sns_result_s *area, uint32_t code);
