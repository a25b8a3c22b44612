// The saved settings' value ranges: what the host's command for each one takes.
#include "visca_saved_ranges.h"

#include "value_sets.h"
#include "visca_engine.h"
#include "vo_result.h"

namespace {

using V = visca_info_s;

bool onoff(uint32_t v) { return v == 2 || v == 3; }
template <uint32_t Max>
bool at_most(uint32_t v)
{
    return v <= Max;
}
template <uint32_t Min, uint32_t Max>
bool within(uint32_t v)
{
    return v >= Min && v <= Max;
}
bool ae_mode(uint32_t v) { return v == 0 || v == 3 || v == 10 || v == 11 || v == 13; }
bool wb_mode(uint32_t v) { return v <= 8 && v != 4; }
bool bright(uint32_t v) { return v == 0 || (v >= 5 && v <= 31); }
bool picture_effect(uint32_t v) { return v == 0 || v == 4; }
bool auto_icr(uint32_t v) { return v >= 2 && v <= 4; }
// Defog with its level, (switch << 4) | level.
bool defog_packed(uint32_t v) { return v <= 0xFF && onoff(v >> 4); }
// Register 52: never written (0), or a divisor that makes a maximum of x2 or more.
bool dzoom_divisor(uint32_t v) { return v == 0 || scaler_ratio_of_divisor(v) != 0; }
// One of the formats the sensor offers.
bool video_format(uint32_t v)
{
    constexpr uint32_t FORMAT_LIST_MAX = 20;
    const uint32_t n = visca_info.u32FormatCount < FORMAT_LIST_MAX ? visca_info.u32FormatCount : FORMAT_LIST_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (visca_info.au32FormatList[i] == v) return true;
    return false;
}

constexpr visca_saved_range kRanges[] = {
    // Lens.
    {&V::u32FocusMode, onoff, 2},
    {&V::u32AfModeSel, at_most<2>, 0},
    {&V::u32AfIntervalA, at_most<0xFF>, 0},
    {&V::u32AfIntervalB, at_most<0xFF>, 0},
    {&V::u32AfSensitivity, onoff, 2},
    {&V::u32FocusNearLimit, within<0x1000, 0xF000>, 0x1000},
    {&V::u32ZoomSpeed, at_most<7>, 2},
    {&V::u32DzoomMode, at_most<DZOOM_SEPARATE>, DZOOM_COMBINE},
    {&V::u32DzoomOnOff, onoff, 3},
    {&V::u32DzoomMaxReg, dzoom_divisor, 0},
    {&V::u32DzoomMax, within<2, 12>, 12},
    {&V::u32VideoFormat, video_format, 0},
    // Exposure.
    {&V::u32AeMode, ae_mode, 0},
    {&V::u32SlowShutter, onoff, 3},
    {&V::u32GainLimit, within<4, 0xFF>, 15},
    {&V::u32ExpCompOnOff, onoff, 3},
    {&V::u32ExpCompLevel, at_most<14>, 7},
    {&V::u32SpotAe, onoff, 3},
    {&V::u32MinShutter, onoff, 3},
    {&V::u32MinShutterLimit, at_most<0xFFFF>, 0},
    {&V::u32SpotX, at_most<16>, 8},
    {&V::u32SpotY, at_most<14>, 7},
    {&V::u32BrightLevel, bright, 14},
    {&V::u32GainLevel, at_most<15>, 0},
    {&V::u32ShutterLevel, at_most<21>, 5},
    {&V::u32IrisLevel, at_most<17>, 17},
    {&V::u32Hlc, onoff, 3},
    {&V::u32AeTarget, at_most<0xFF>, 128},
    {&V::u32GainMax, at_most<0xFF>, 0xFF},
    {&V::u32GainMin, at_most<0xFF>, 0},
    {&V::u32ShutterMax, at_most<0xFFF>, 0},
    {&V::u32ShutterMin, at_most<0xFFF>, 0},
    {&V::u32IrisMax, at_most<0xFFF>, 0},
    {&V::u32IrisMin, at_most<0xFFF>, 0},
    {&V::u32AutoSlowShutterLevel, within<1, 6>, 1},
    {&V::u32SlowShutterLimit, at_most<3>, 0},
    {&V::u32Ext4E, at_most<0xFFFF>, 0},
    {&V::u32AeTolerance, at_most<31>, 0},
    {&V::u32Ext0E, onoff, 3},
    {&V::u32Ext0F, at_most<5>, 0},
    {&V::u32Ext1C, onoff, 3},
    {&V::u32Ext1F, onoff, 3},
    // White balance.
    {&V::u32WbMode, wb_mode, 0},
    {&V::u32RGain, at_most<0xFF>, 128},
    {&V::u32BGain, at_most<0xFF>, 128},
    {&V::u32ColourGain, at_most<14>, 4},
    // Picture.
    {&V::u32BackLight, onoff, 3},
    {&V::u32Wd, onoff, 3},
    {&V::u32Defog, defog_packed, 0x30},
    {&V::u32DefogFixed, onoff, 3},
    {&V::u32NrLevel, at_most<5>, 0},
    {&V::u32Gamma, at_most<0xFF>, 0},
    {&V::u32LrReverse, onoff, 3},
    {&V::u32Freeze, onoff, 3},
    {&V::u32PictureEffect, picture_effect, 0},
    {&V::u32PictureFlip, onoff, 3},
    {&V::u32Display, onoff, 3},
    {&V::u32Aperture, at_most<15>, 10},
    {&V::u32Hue, at_most<14>, 7},
    {&V::u32Contrast, at_most<15>, 0},
    {&V::u32Ext09, onoff, 3},
    {&V::u32Ext0A, at_most<3>, 0},
    {&V::u32Ext30, onoff, 3},
    // Day and night.
    {&V::u32Icr, within<2, 5>, 3},
    {&V::u32AutoIcr, auto_icr, 3},
    {&V::u32IcrThreshold, at_most<28>, 0},
    {&V::u32IcrAlarmReply, onoff, 3},
    {&V::u32IcrLowFactor, at_most<0xFF>, 0},
    {&V::u32IcrAltThreshold, at_most<28>, 0},
    // Display.
    {&V::u32ZoomRatioStyle, at_most<2>, 0},
};

}  // namespace

std::span<const visca_saved_range> visca_saved_ranges(void) { return kRanges; }

const visca_saved_range *visca_saved_range_of(uint32_t visca_info_s::*field)
{
    for (const visca_saved_range &r : kRanges)
        if (r.field == field) return &r;
    return nullptr;
}
