// Every saved setting at both ends of what its command takes, through a save and a restart,
// against the real qf_camera: the host sets it, saves, the module restarts, and the setting is in
// force as set (its inquiry answers it, and a save after the start writes it again). A restore
// that refused a value its command takes (one end of a range narrowed by one, say) would bring
// the default back instead; so would a save that refused it. Settings that exclude one another
// (the exposure modes, the two day/night threshold scales) go in separate passes, and within a
// pass each setting comes after the ones that would change it (a mode, the wide dynamic range).
// Where a block holds a setting within less than its command takes (the exposure limits, the
// gain limit, a gamma level), the ends are those the camera holds; no host can get more saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_attr.h"
#include "qf_test.h"

namespace {

using namespace std::chrono_literals;
using V = visca_info_s;

constexpr uint16_t PORT = 3001;
const char FILE_PATH[] = "/qf/fac/visca.txt";

std::string norm(const std::string &hex) { return qft::to_hex(qft::hex_bytes(hex)); }

// A host command, the saved word it sets and the value it holds then, and the inquiry that
// answers it (none: only the save tells).
struct Setting {
    const char *command;
    uint32_t V::*field;
    uint32_t value;
    const char *inquiry = nullptr;
    const char *answer = nullptr;
};

// A command that only prepares the ones after it (a mode, a scale).
Setting prepare(const char *command) { return {command, nullptr, 0}; }

struct Pass {
    const char *name;
    std::vector<Setting> settings;
};

// The ends each command takes, the manual exposure mode and the first threshold scale.
const Pass kLowManual = {"LowEndsManualExposure", {
    prepare("81 01 04 39 03 FF"),
    {"81 01 04 5A 02 FF", &V::u32SlowShutter, 2, "81 09 04 5A FF", "90 50 02 FF"},
    {"81 01 04 3D 02 FF", &V::u32Wd, 2, "81 09 04 3D FF", "90 50 02 FF"},
    prepare("81 01 04 51 03 FF"),
    {"81 01 04 01 02 FF", &V::u32Icr, 2, "81 09 04 01 FF", "90 50 02 FF"},
    prepare("81 01 04 24 5F 00 00 FF"),
    {"81 01 04 21 00 00 00 00 FF", &V::u32IcrThreshold, 0, "81 09 04 21 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 31 02 FF", &V::u32IcrAlarmReply, 2, "81 09 04 31 FF", "90 50 02 FF"},
    {"81 01 04 38 02 FF", &V::u32FocusMode, 2, "81 09 04 38 FF", "90 50 02 FF"},
    {"81 01 04 57 00 FF", &V::u32AfModeSel, 0, "81 09 04 57 FF", "90 50 00 FF"},
    {"81 01 04 27 00 00 00 00 FF", &V::u32AfIntervalA, 0},
    {"81 01 04 27 00 00 00 00 FF", &V::u32AfIntervalB, 0, "81 09 04 27 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 58 02 FF", &V::u32AfSensitivity, 2},
    {"81 01 04 28 01 00 00 00 FF", &V::u32FocusNearLimit, 0x1000, "81 09 04 28 FF", "90 50 01 00 00 00 FF"},
    {"81 01 04 40 23 00 FF", &V::u32ZoomSpeed, 0, "81 09 04 40 23 FF", "90 50 00 FF"},
    {"81 01 04 36 00 FF", &V::u32DzoomMode, 0, "81 09 04 36 FF", "90 50 00 FF"},
    {"81 01 04 06 02 FF", &V::u32DzoomOnOff, 2, "81 09 04 06 FF", "90 50 02 FF"},
    {"81 01 04 24 52 08 00 FF", &V::u32DzoomMaxReg, 0x80, "81 09 04 24 52 FF", "90 50 08 00 FF"},
    {"81 01 04 40 1B 02 FF", &V::u32DzoomMax, 2, "81 09 04 40 1B FF", "90 50 02 FF"},
    {"81 01 04 4C 00 00 00 00 FF", &V::u32GainLevel, 0, "81 09 04 4C FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 4A 00 00 00 00 FF", &V::u32ShutterLevel, 0, "81 09 04 4A FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 4B 00 00 00 00 FF", &V::u32IrisLevel, 0, "81 09 04 4B FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 2C 04 FF", &V::u32GainLimit, 4, "81 09 04 2C FF", "90 50 04 FF"},
    {"81 01 04 3E 02 FF", &V::u32ExpCompOnOff, 2, "81 09 04 3E FF", "90 50 02 FF"},
    {"81 01 04 4E 00 00 00 00 FF", &V::u32ExpCompLevel, 0, "81 09 04 4E FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 59 02 FF", &V::u32SpotAe, 2, "81 09 04 59 FF", "90 50 02 FF"},
    {"81 01 04 12 02 FF", &V::u32MinShutter, 2},
    {"81 01 04 13 00 00 00 00 FF", &V::u32MinShutterLimit, 0},
    {"81 01 04 29 00 00 00 00 FF", &V::u32SpotX, 0},
    {"81 01 04 29 00 00 00 00 FF", &V::u32SpotY, 0, "81 09 04 29 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 40 02 02 FF", &V::u32Hlc, 2, "81 09 04 40 02 FF", "90 50 02 FF"},
    {"81 01 04 40 04 00 00 FF", &V::u32AeTarget, 0, "81 09 04 40 04 FF", "90 50 00 00 FF"},
    {"81 01 04 40 0B 01 FF", &V::u32AutoSlowShutterLevel, 1, "81 09 04 40 0B FF", "90 50 01 FF"},
    {"81 01 04 40 0C 00 FF", &V::u32SlowShutterLimit, 0, "81 09 04 40 0C FF", "90 50 00 FF"},
    {"81 01 04 40 4E 01 01 01 01 FF", &V::u32Ext4E, 0x1111, "81 09 04 40 4E FF", "90 50 01 01 01 01 FF"},
    {"81 01 04 40 51 00 00 FF", &V::u32AeTolerance, 0, "81 09 04 40 51 FF", "90 50 00 00 FF"},
    {"81 01 04 40 0E 02 FF", &V::u32Ext0E, 2},
    {"81 01 04 40 0F 00 FF", &V::u32Ext0F, 0},
    {"81 01 04 40 1C 02 FF", &V::u32Ext1C, 2, "81 09 04 40 1C FF", "90 50 02 FF"},
    {"81 01 04 40 1F 02 FF", &V::u32Ext1F, 2},
    prepare("81 01 04 35 05 FF"),
    {"81 01 04 43 00 00 00 00 FF", &V::u32RGain, 0, "81 09 04 43 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 44 00 00 00 00 FF", &V::u32BGain, 0, "81 09 04 44 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 49 00 00 00 00 FF", &V::u32ColourGain, 0, "81 09 04 49 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 53 00 FF", &V::u32NrLevel, 0, "81 09 04 53 FF", "90 50 00 FF"},
    {"81 01 04 5B 00 FF", &V::u32Gamma, 0, "81 09 04 5B FF", "90 50 00 FF"},
    {"81 01 04 61 02 FF", &V::u32LrReverse, 2, "81 09 04 61 FF", "90 50 02 FF"},
    {"81 01 04 62 02 FF", &V::u32Freeze, 2, "81 09 04 62 FF", "90 50 02 FF"},
    {"81 01 04 63 00 FF", &V::u32PictureEffect, 0, "81 09 04 63 FF", "90 50 00 FF"},
    {"81 01 04 66 02 FF", &V::u32PictureFlip, 2, "81 09 04 66 FF", "90 50 02 FF"},
    {"81 01 04 15 02 FF", &V::u32Display, 2, "81 09 04 15 FF", "90 50 02 FF"},
    {"81 01 04 42 00 00 00 00 FF", &V::u32Aperture, 0, "81 09 04 42 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 4F 00 00 00 00 FF", &V::u32Hue, 0, "81 09 04 4F FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 40 03 00 FF", &V::u32Contrast, 0, "81 09 04 40 03 FF", "90 50 00 FF"},
    {"81 01 04 40 09 02 FF", &V::u32Ext09, 2},
    {"81 01 04 40 0A 00 FF", &V::u32Ext0A, 0},
    {"81 01 04 40 30 02 FF", &V::u32Ext30, 2, "81 09 04 40 30 FF", "90 50 02 FF"},
    {"81 01 04 40 65 00 FF", &V::u32ZoomRatioStyle, 0},
    {"81 01 04 40 05 00 00 00 00 FF", &V::u32GainMax, 0},
    {"81 01 04 40 05 00 00 00 00 FF", &V::u32GainMin, 0, "81 09 04 40 05 FF", "90 50 00 00 00 00 FF"},
    // The exposure control holds the shutter limits to what the sensor's mode can do: 56 lines
    // at the least with wide dynamic range on, 1121 at the most; and the iris to 1000 at the
    // most. Those ends are what is in force and saved.
    {"81 01 04 40 06 00 00 00 00 00 00 FF", &V::u32ShutterMax, 56},
    {"81 01 04 40 06 00 00 00 00 00 00 FF", &V::u32ShutterMin, 56, "81 09 04 40 06 FF", "90 50 00 03 08 00 03 08 FF"},
    {"81 01 04 40 07 00 00 00 00 00 00 FF", &V::u32IrisMax, 0},
    {"81 01 04 40 07 00 00 00 00 00 00 FF", &V::u32IrisMin, 0, "81 09 04 40 07 FF", "90 50 00 00 00 00 00 00 FF"},
}};

// The same at the other ends.
const Pass kHighManual = {"HighEndsManualExposure", {
    prepare("81 01 04 39 03 FF"),
    {"81 01 04 5A 03 FF", &V::u32SlowShutter, 3, "81 09 04 5A FF", "90 50 03 FF"},
    {"81 01 04 3D 03 FF", &V::u32Wd, 3, "81 09 04 3D FF", "90 50 03 FF"},
    prepare("81 01 04 51 03 FF"),
    {"81 01 04 01 05 FF", &V::u32Icr, 5, "81 09 04 01 FF", "90 50 05 FF"},
    prepare("81 01 04 24 5F 00 00 FF"),
    {"81 01 04 21 00 00 01 0C FF", &V::u32IcrThreshold, 28, "81 09 04 21 FF", "90 50 00 00 01 0C FF"},
    {"81 01 04 31 03 FF", &V::u32IcrAlarmReply, 3, "81 09 04 31 FF", "90 50 03 FF"},
    {"81 01 04 38 03 FF", &V::u32FocusMode, 3, "81 09 04 38 FF", "90 50 03 FF"},
    {"81 01 04 57 02 FF", &V::u32AfModeSel, 2, "81 09 04 57 FF", "90 50 02 FF"},
    // No block keeps the AF interval nor the minimum shutter limit: each is taken, answered 0 and
    // saved as the 0 its area reads (as the save's table says), whatever the host sent.
    {"81 01 04 27 0F 0F 0F 0F FF", &V::u32AfIntervalA, 0},
    {"81 01 04 27 0F 0F 0F 0F FF", &V::u32AfIntervalB, 0, "81 09 04 27 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 58 03 FF", &V::u32AfSensitivity, 3},
    {"81 01 04 28 0F 00 00 00 FF", &V::u32FocusNearLimit, 0xF000, "81 09 04 28 FF", "90 50 0F 00 00 00 FF"},
    {"81 01 04 40 23 07 FF", &V::u32ZoomSpeed, 7, "81 09 04 40 23 FF", "90 50 07 FF"},
    {"81 01 04 36 01 FF", &V::u32DzoomMode, 1, "81 09 04 36 FF", "90 50 01 FF"},
    {"81 01 04 06 03 FF", &V::u32DzoomOnOff, 3, "81 09 04 06 FF", "90 50 03 FF"},
    {"81 01 04 24 52 0F 0F FF", &V::u32DzoomMaxReg, 0xFF, "81 09 04 24 52 FF", "90 50 0F 0F FF"},
    {"81 01 04 40 1B 0C FF", &V::u32DzoomMax, 12, "81 09 04 40 1B FF", "90 50 0C FF"},
    {"81 01 04 4C 00 00 00 0F FF", &V::u32GainLevel, 15, "81 09 04 4C FF", "90 50 00 00 00 0F FF"},
    {"81 01 04 4A 00 00 01 05 FF", &V::u32ShutterLevel, 21, "81 09 04 4A FF", "90 50 00 00 01 05 FF"},
    {"81 01 04 4B 00 00 01 01 FF", &V::u32IrisLevel, 17, "81 09 04 4B FF", "90 50 00 00 01 01 FF"},
    {"81 01 04 2C 0F FF", &V::u32GainLimit, 15, "81 09 04 2C FF", "90 50 0F FF"},
    {"81 01 04 3E 02 FF", &V::u32ExpCompOnOff, 2, "81 09 04 3E FF", "90 50 02 FF"},
    {"81 01 04 4E 00 00 00 0E FF", &V::u32ExpCompLevel, 14, "81 09 04 4E FF", "90 50 00 00 00 0E FF"},
    {"81 01 04 59 03 FF", &V::u32SpotAe, 3, "81 09 04 59 FF", "90 50 03 FF"},
    {"81 01 04 12 03 FF", &V::u32MinShutter, 3},
    {"81 01 04 13 0F 0F 0F 0F FF", &V::u32MinShutterLimit, 0},
    {"81 01 04 29 01 00 00 0E FF", &V::u32SpotX, 16},
    {"81 01 04 29 01 00 00 0E FF", &V::u32SpotY, 14, "81 09 04 29 FF", "90 50 01 00 00 0E FF"},
    {"81 01 04 40 02 03 FF", &V::u32Hlc, 3, "81 09 04 40 02 FF", "90 50 03 FF"},
    {"81 01 04 40 04 0F 0F FF", &V::u32AeTarget, 0xFF, "81 09 04 40 04 FF", "90 50 0F 0F FF"},
    {"81 01 04 40 0B 06 FF", &V::u32AutoSlowShutterLevel, 6, "81 09 04 40 0B FF", "90 50 06 FF"},
    {"81 01 04 40 0C 03 FF", &V::u32SlowShutterLimit, 3, "81 09 04 40 0C FF", "90 50 03 FF"},
    {"81 01 04 40 4E 0F 0F 0F 0F FF", &V::u32Ext4E, 0xFFFF, "81 09 04 40 4E FF", "90 50 0F 0F 0F 0F FF"},
    {"81 01 04 40 51 01 0F FF", &V::u32AeTolerance, 31, "81 09 04 40 51 FF", "90 50 01 0F FF"},
    {"81 01 04 40 0E 03 FF", &V::u32Ext0E, 3},
    {"81 01 04 40 0F 05 FF", &V::u32Ext0F, 5},
    {"81 01 04 40 1C 03 FF", &V::u32Ext1C, 3, "81 09 04 40 1C FF", "90 50 03 FF"},
    {"81 01 04 40 1F 03 FF", &V::u32Ext1F, 3},
    prepare("81 01 04 35 05 FF"),
    {"81 01 04 43 00 00 0F 0F FF", &V::u32RGain, 255, "81 09 04 43 FF", "90 50 00 00 0F 0F FF"},
    {"81 01 04 44 00 00 0F 0F FF", &V::u32BGain, 255, "81 09 04 44 FF", "90 50 00 00 0F 0F FF"},
    {"81 01 04 49 00 00 00 0E FF", &V::u32ColourGain, 14, "81 09 04 49 FF", "90 50 00 00 00 0E FF"},
    {"81 01 04 53 05 FF", &V::u32NrLevel, 5, "81 09 04 53 FF", "90 50 05 FF"},
    {"81 01 04 5B 0F FF", &V::u32Gamma, 0x0F, "81 09 04 5B FF", "90 50 0F FF"},
    {"81 01 04 61 03 FF", &V::u32LrReverse, 3, "81 09 04 61 FF", "90 50 03 FF"},
    {"81 01 04 62 03 FF", &V::u32Freeze, 3, "81 09 04 62 FF", "90 50 03 FF"},
    {"81 01 04 63 04 FF", &V::u32PictureEffect, 4, "81 09 04 63 FF", "90 50 04 FF"},
    {"81 01 04 66 03 FF", &V::u32PictureFlip, 3, "81 09 04 66 FF", "90 50 03 FF"},
    {"81 01 04 15 03 FF", &V::u32Display, 3, "81 09 04 15 FF", "90 50 03 FF"},
    {"81 01 04 42 00 00 00 0F FF", &V::u32Aperture, 15, "81 09 04 42 FF", "90 50 00 00 00 0F FF"},
    {"81 01 04 4F 00 00 00 0E FF", &V::u32Hue, 14, "81 09 04 4F FF", "90 50 00 00 00 0E FF"},
    {"81 01 04 40 03 0F FF", &V::u32Contrast, 15, "81 09 04 40 03 FF", "90 50 0F FF"},
    {"81 01 04 40 09 03 FF", &V::u32Ext09, 3},
    {"81 01 04 40 0A 03 FF", &V::u32Ext0A, 3},
    {"81 01 04 40 30 03 FF", &V::u32Ext30, 3, "81 09 04 40 30 FF", "90 50 03 FF"},
    {"81 01 04 40 65 02 FF", &V::u32ZoomRatioStyle, 2},
    {"81 01 04 40 05 0F 0F 0F 0F FF", &V::u32GainMax, 0xFF},
    {"81 01 04 40 05 0F 0F 0F 0F FF", &V::u32GainMin, 0xFF, "81 09 04 40 05 FF", "90 50 0F 0F 0F 0F FF"},
    {"81 01 04 40 06 0F 0F 0F 0F 0F 0F FF", &V::u32ShutterMax, 1121},
    {"81 01 04 40 06 0F 0F 0F 0F 0F 0F FF", &V::u32ShutterMin, 1121, "81 09 04 40 06 FF", "90 50 04 06 01 04 06 01 FF"},
    {"81 01 04 40 07 0F 0F 0F 0F 0F 0F FF", &V::u32IrisMax, 1000},
    {"81 01 04 40 07 0F 0F 0F 0F 0F 0F FF", &V::u32IrisMin, 1000, "81 09 04 40 07 FF", "90 50 03 0E 08 03 0E 08 FF"},
}};

// Full auto exposure: the settings it alone allows (backlight, defog), the automatic modes, the
// second threshold scale and the video format.
const Pass kLowAuto = {"LowEndsAutoExposure", {
    {"81 01 04 39 00 FF", &V::u32AeMode, 0, "81 09 04 39 FF", "90 50 00 FF"},
    {"81 01 04 33 02 FF", &V::u32BackLight, 2, "81 09 04 33 FF", "90 50 02 FF"},
    // The fixed defog sets the switch with its own level: the defog with a level after it.
    {"81 01 04 40 01 02 FF", &V::u32DefogFixed, 2, "81 09 04 40 01 FF", "90 50 02 FF"},
    {"81 01 04 37 02 00 FF", &V::u32Defog, 0x20, "81 09 04 37 FF", "90 50 02 FF"},
    {"81 01 04 35 00 FF", &V::u32WbMode, 0, "81 09 04 35 FF", "90 50 00 FF"},
    {"81 01 04 51 02 FF", &V::u32AutoIcr, 2, "81 09 04 51 FF", "90 50 02 FF"},
    prepare("81 01 04 24 5F 00 08 FF"),
    {"81 01 04 1F 21 00 00 00 00 FF", &V::u32IcrLowFactor, 0, "81 09 04 1F 21 00 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 1F 21 01 00 00 00 FF", &V::u32IcrAltThreshold, 0, "81 09 04 1F 21 01 FF", "90 50 00 00 00 00 FF"},
    {"81 01 04 24 72 00 06 FF", &V::u32VideoFormat, 0x06, "81 09 04 24 72 FF", "90 50 00 06 FF"},
}};

const Pass kHighAuto = {"HighEndsAutoExposure", {
    {"81 01 04 39 00 FF", &V::u32AeMode, 0, "81 09 04 39 FF", "90 50 00 FF"},
    {"81 01 04 33 03 FF", &V::u32BackLight, 3, "81 09 04 33 FF", "90 50 03 FF"},
    // The fixed defog sets the switch with its own level: the defog with a level after it.
    {"81 01 04 40 01 03 FF", &V::u32DefogFixed, 3, "81 09 04 40 01 FF", "90 50 03 FF"},
    {"81 01 04 3E 03 FF", &V::u32ExpCompOnOff, 3, "81 09 04 3E FF", "90 50 03 FF"},
    {"81 01 04 37 03 0F FF", &V::u32Defog, 0x3F, "81 09 04 37 FF", "90 50 03 FF"},
    {"81 01 04 35 08 FF", &V::u32WbMode, 8, "81 09 04 35 FF", "90 50 08 FF"},
    {"81 01 04 51 04 FF", &V::u32AutoIcr, 4, "81 09 04 51 FF", "90 50 04 FF"},
    prepare("81 01 04 24 5F 00 08 FF"),
    {"81 01 04 1F 21 00 00 0F 0F FF", &V::u32IcrLowFactor, 0xFF, "81 09 04 1F 21 00 FF", "90 50 00 00 0F 0F FF"},
    {"81 01 04 1F 21 01 00 01 0C FF", &V::u32IcrAltThreshold, 28, "81 09 04 1F 21 01 FF", "90 50 00 00 01 0C FF"},
    {"81 01 04 24 72 01 04 FF", &V::u32VideoFormat, 0x14, "81 09 04 24 72 FF", "90 50 01 04 FF"},
}};

// The bright mode, at both ends of its level (and the top exposure mode).
const Pass kBrightLow = {"BrightLow", {
    {"81 01 04 39 0D FF", &V::u32AeMode, 13, "81 09 04 39 FF", "90 50 0D FF"},
    {"81 01 04 4D 00 00 00 00 FF", &V::u32BrightLevel, 0, "81 09 04 4D FF", "90 50 00 00 00 00 FF"},
}};
const Pass kBrightHigh = {"BrightHigh", {
    {"81 01 04 39 0D FF", &V::u32AeMode, 13, "81 09 04 39 FF", "90 50 0D FF"},
    {"81 01 04 4D 00 00 01 0F FF", &V::u32BrightLevel, 31, "81 09 04 4D FF", "90 50 00 00 01 0F FF"},
}};

class SavedRangesE2E : public ::testing::TestWithParam<Pass> {
protected:
    // The replies of one packet; the IR-cut alarm notice (h 07 04 31 ss FF), which a pass switches
    // on, may come between any two.
    std::vector<std::string> exchange(qft::Udp &u, const char *hex)
    {
        std::vector<std::string> r = qft::visca_exchange(u, PORT, qft::hex_bytes(hex));
        std::erase_if(r, [](const std::string &d) { return d.rfind(norm("90 07 04 31"), 0) == 0; });
        return r;
    }
};

TEST_P(SavedRangesE2E, EachEndComesBackAfterASaveAndARestart)
{
    const Pass &pass = GetParam();
    qft::Root root;
    {
        auto cam = qft::start_camera(root);
        qft::Udp u;
        for (const Setting &s : pass.settings) {
            const std::vector<std::string> got = exchange(u, s.command);
            // The video format keeps its socket (ACK only): an IF_Clear frees it.
            if (std::strstr(s.command, "24 72")) {
                EXPECT_EQ(got, std::vector<std::string>{norm("90 41 FF")}) << s.command;
                EXPECT_EQ(exchange(u, "81 01 00 01 FF"), std::vector<std::string>{norm("90 50 FF")});
            } else {
                EXPECT_EQ(got, (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")})) << s.command;
            }
        }
        // In force before the save as sent (the commands after it leave it so).
        for (const Setting &s : pass.settings) {
            if (!s.inquiry) continue;
            EXPECT_TRUE(qft::wait_until([&] { return exchange(u, s.inquiry) == std::vector<std::string>{norm(s.answer)}; }, 5000ms))
                << "before the save, " << s.command << ": " << s.inquiry << " answers "
                << ::testing::PrintToString(exchange(u, s.inquiry)) << ", not " << s.answer;
        }
        ASSERT_EQ(exchange(u, "81 01 04 3F 01 7F FF"), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")}));
    }
    auto cam = qft::start_camera(root);
    qft::Udp u;
    for (const Setting &s : pass.settings) {
        if (!s.inquiry) continue;
        EXPECT_TRUE(qft::wait_until([&] { return exchange(u, s.inquiry) == std::vector<std::string>{norm(s.answer)}; }, 5000ms))
            << s.command << ": " << s.inquiry << " answers " << ::testing::PrintToString(exchange(u, s.inquiry)) << ", not "
            << s.answer;
    }
    // What the start put in force, saved again.
    ASSERT_EQ(exchange(u, "81 01 04 3F 01 7F FF"), (std::vector<std::string>{norm("90 41 FF"), norm("90 51 FF")}));
    const auto file = root.read(FILE_PATH);
    ASSERT_TRUE(file && file->size() == sizeof(V));
    V saved;
    std::memcpy(&saved, file->data(), sizeof saved);
    for (const Setting &s : pass.settings) {
        if (!s.field) continue;
        EXPECT_EQ(saved.*s.field, s.value) << s.command << " (word " << (reinterpret_cast<const char *>(&(saved.*s.field)) -
                                                                      reinterpret_cast<const char *>(&saved)) / 4
                                           << ")";
    }
    if (HasFailure()) std::cerr << cam->output();
}

INSTANTIATE_TEST_SUITE_P(Passes, SavedRangesE2E,
                         ::testing::Values(kLowManual, kHighManual, kLowAuto, kHighAuto, kBrightLow, kBrightHigh),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
