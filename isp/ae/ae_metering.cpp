// Metering: the weighted brightness of the frame's 16 histogram bins, the target with its gain
// and shutter offsets and its filter, and the zone weights the platform meters with.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ae.h"

uint32_t g_ucWeight[AE_BINS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const uint8_t g_ucBright[AE_BINS] = {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
const uint8_t g_ucHLCBright[AE_BINS] = {40, 64, 84, 101, 118, 133, 147, 161, 174, 187, 199, 211, 223, 234, 245, 255};
const uint8_t g_ucBLCBright[AE_BINS] = {0, 0, 12, 27, 42, 59, 77, 95, 114, 133, 153, 173, 193, 214, 235, 255};

int16_t g_wLastBright32;
int16_t g_uwUpFilterDataIn[2];
int32_t g_ulDownFilterDataIn;

namespace {

// The centre counts twice, the top row's middle too; the bottom row once.
constexpr uint8_t kZoneWeights[AE_ZONE_ROWS][AE_ZONE_COLUMNS] = {
    {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1},
    {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1},
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},
    {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1},
    {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
static_assert(sizeof kZoneWeights == sizeof ae_result.zone_weights);

// Large bin counts are compressed so a few crowded bins do not drown the others.
uint64_t knee(uint64_t h)
{
    if (h < 512) return h;
    if (h < 1024) return 512 + (h - 512) / 2;
    if (h < 2048) return 768 + (h - 1024) / 4;
    if (h < 4096) return 1024 + (h - 2048) / 8;
    return 1280 + (h - 4096) / 16;
}

// A target offset growing across [low, high] up to `factor`; 0 for an empty span.
int32_t span_offset(uint32_t value, uint32_t low, uint32_t high, uint32_t factor)
{
    const int64_t span = static_cast<int64_t>(high) - low;
    if (span <= 0) return 0;
    const int64_t v = std::clamp<int64_t>(value, low, high) - low;
    return static_cast<int32_t>(factor * v / span);
}

}  // namespace

uint16_t GetWindowsLight(void)
{
    const bool wdr = ae_result.wdr_switch == 2;
    const uint8_t *levels = ae_word(AE_ATTR_HLC) == 2 ? g_ucHLCBright : ae_result.blc == 2 ? g_ucBLCBright : g_ucBright;
    uint64_t num = 0, den = 0;
    for (int k = 0; k < AE_BINS; ++k) {
        const uint64_t h = knee(exposure.bins[k]);
        const uint64_t w = wdr ? 1 : g_ucWeight[k];
        num += w * levels[k] * h;
        den += w * h;
    }
    const uint64_t b = num / (den + 1);
    ae_result.brightness = static_cast<uint32_t>(b);
    return static_cast<uint16_t>(b);
}

// The target follows the desired value through a half step one frame late and a slow integral.
// Every value is held to 0..255 (a wrap would turn a bright target dark).
uint16_t GetFinalTargetValue(uint16_t t)
{
    if (ae_word(AE_ATTR_TARGET_MODE) == 3) return t;
    const int32_t og = span_offset(exposure.gain, exposure.gain_offset_low, exposure.gain_offset_high, exposure.gain_offset_factor);
    const int32_t os =
        span_offset(exposure.shutter, exposure.shutter_offset_low, exposure.shutter_offset_high, exposure.shutter_offset_factor);
    const int32_t d = std::clamp<int32_t>(t - og + os, 0, 255);
    const int16_t e = ae_sat16(static_cast<int32_t>(g_wLastBright32) - d);
    g_uwUpFilterDataIn[1] = g_uwUpFilterDataIn[0];
    g_uwUpFilterDataIn[0] = e;
    const int32_t up = g_uwUpFilterDataIn[1] / 2;
    g_ulDownFilterDataIn = std::clamp<int32_t>(g_ulDownFilterDataIn + e, -(1024 << 6), 1024 << 6);
    const int32_t down = ae_sat16(g_ulDownFilterDataIn >> 6);
    const int32_t final_target = std::clamp<int32_t>(t - up - down, 0, 255);
    g_wLastBright32 = static_cast<int16_t>(final_target);
    if (exposure.debug_display == 10) {
        std::printf("Auto Target:%d \r\n", final_target);
        std::printf("Offset gain:%d \r\n", og);
        std::printf("Offset shut:%d \r\n", os);
        exposure.debug_display = 0;
    }
    return static_cast<uint16_t>(final_target);
}

// The filter starts where the target is, so a fresh start does not swing the target.
void ae_target_filter_reset(uint16_t target)
{
    g_wLastBright32 = static_cast<int16_t>(std::min<uint16_t>(target, 255));
    g_uwUpFilterDataIn[0] = g_uwUpFilterDataIn[1] = 0;
    g_ulDownFilterDataIn = 0;
}

void SetExposureWeight(void) { std::memcpy(ae_result.zone_weights, kZoneWeights, sizeof ae_result.zone_weights); }

// The spot position is kept whatever the mode, so switching spot metering on later meters it.
void SetSpotWeight(uint32_t column, uint32_t row)
{
    column = std::min<uint32_t>(column, AE_ZONE_COLUMNS - 1);
    row = std::min<uint32_t>(row, AE_ZONE_ROWS - 1);
    exposure.spot_column = static_cast<uint8_t>(column);
    exposure.spot_row = static_cast<uint8_t>(row);
    if (exposure.spot_mode == 2) {
        std::memset(ae_result.zone_weights, 0, sizeof ae_result.zone_weights);
        ae_result.zone_weights[row * AE_ZONE_COLUMNS + column] = 1;
    } else if (exposure.spot_mode == 3) {
        SetExposureWeight();
    }
}

void SetSpotExpoureMode(uint32_t m)
{
    exposure.spot_mode = m;
    SetSpotWeight(exposure.spot_column, exposure.spot_row);
}
