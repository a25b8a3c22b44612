// VISCA camera commands of the exposure control (executed by the ISP block's AE): shutter, iris,
// gain, bright and compensation levels, the AE mode and its switches.
#include "value_sets.h"
#include "visca_camera_common.h"

namespace {

using namespace visca_cam;

// A 6-byte up/down level command: 8x 01 04 cc 0p FF.
int level_updown(const uint8_t *f, uint32_t len, uint32_t &word, uint32_t reset, uint32_t max,
                 std::initializer_list<uint32_t> ae_refused)
{
    if (len != 6 || !updown(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear() || ae_mode_in(ae_refused)) return not_executable(f);
    return accept(f, len, [&] { word = step(word, f[4], reset, max); }, {VISCA_BLOCK_ISP});
}

// A 9-byte direct level command: 8x 01 04 cc 0p 0q 0r 0s FF.
int level_direct(const uint8_t *f, uint32_t len, uint32_t &word, uint32_t max, std::initializer_list<uint32_t> ae_refused)
{
    if (len != 9 || value4(f) > max) return syntax_error(f);
    if (!visca_inhibit_clear() || ae_mode_in(ae_refused)) return not_executable(f);
    return accept(f, len, [&] { word = value4(f); }, {VISCA_BLOCK_ISP});
}

// A 6-byte on/off switch recorded in one word: 8x 01 04 cc 0p FF, p 02 or 03.
int switch_onoff(const uint8_t *f, uint32_t len, uint32_t &word, std::initializer_list<uint32_t> ae_refused = {})
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear() || ae_mode_in(ae_refused)) return not_executable(f);
    return accept(f, len, [&] { word = f[4]; }, {VISCA_BLOCK_ISP});
}

int cam_shutter(const uint8_t *f, uint32_t len)  // 0A
{
    return level_updown(f, len, visca_info.u32ShutterLevel, 5, 21, {AE_MODE_AUTO, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT});
}

int cam_iris(const uint8_t *f, uint32_t len)  // 0B
{
    return level_updown(f, len, visca_info.u32IrisLevel, 17, 17, {AE_MODE_AUTO, AE_MODE_SHUTTER_PRI, AE_MODE_BRIGHT});
}

int cam_gain(const uint8_t *f, uint32_t len)  // 0C
{
    return level_updown(f, len, visca_info.u32GainLevel, 0, 15, {AE_MODE_AUTO, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT});
}

int cam_bright(const uint8_t *f, uint32_t len)  // 0D: levels 1..4 do not exist
{
    if (len != 6 || !updown(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear() || ae_mode_in({AE_MODE_AUTO, AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI})) return not_executable(f);
    return accept(f, len, [&] {
        visca_info.u32BrightLevel = visca_field::past_gap(step(visca_info.u32BrightLevel, f[4], 14, 31), f[4], 5);
    }, {VISCA_BLOCK_ISP});
}

int cam_expcomp(const uint8_t *f, uint32_t len)  // 0E
{
    return level_updown(f, len, visca_info.u32ExpCompLevel, 7, 14, {});
}

int cam_min_shutter(const uint8_t *f, uint32_t len)  // 12
{
    return switch_onoff(f, len, visca_info.u32MinShutter);
}

int cam_min_shutter_limit(const uint8_t *f, uint32_t len)  // 13: 5..21 refused, anything else taken
{
    if (len != 9) return syntax_error(f);
    uint32_t v = value4(f);
    if (v >= 5 && v <= 21) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32MinShutterLimit = v; }, {VISCA_BLOCK_ISP});
}

int cam_spot_position(const uint8_t *f, uint32_t len)  // 29: the ISP gets the packet unchanged
{
    if (len != 9) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] {
        uint32_t x = nibbles(f, 4, 2, join::bit_or), y = nibbles(f, 6, 2, join::bit_or);
        visca_info.u32SpotX = x > 16 ? 16 : x;
        visca_info.u32SpotY = y > 14 ? 14 : y;
    }, {VISCA_BLOCK_ISP});
}

int cam_gain_limit(const uint8_t *f, uint32_t len)  // 2C
{
    if (len != 6 || f[4] < 4) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32GainLimit = f[4]; }, {VISCA_BLOCK_ISP});
}

int cam_backlight(const uint8_t *f, uint32_t len)  // 33
{
    return switch_onoff(f, len, visca_info.u32BackLight, {AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT});
}

int cam_ae(const uint8_t *f, uint32_t len)  // 39
{
    if (len != 6 || !one_of(f[4], {0x00, 0x03, 0x0A, 0x0B, 0x0D})) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    visca_info.u32AeMode = f[4];
    visca_route(VISCA_BLOCK_ISP, f, len);
    if (f[4] == 0x0D) {
        // The bright mode starts from the recorded level (template 81 01 04 4D 00 00 0p 0q FF).
        uint32_t l = visca_info.u32BrightLevel;
        uint8_t bright[9] = {0x81, 0x01, 0x04, 0x4D, 0x00, 0x00, 0x00, 0x00, 0xFF};
        visca_field::put_nibbles(bright, 6, 2, l);
        visca_route(VISCA_BLOCK_ISP, bright, sizeof bright);
    }
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

int cam_expcomp_onoff(const uint8_t *f, uint32_t len)  // 3E
{
    return switch_onoff(f, len, visca_info.u32ExpCompOnOff);
}

int cam_shutter_direct(const uint8_t *f, uint32_t len)  // 4A
{
    return level_direct(f, len, visca_info.u32ShutterLevel, 21, {AE_MODE_AUTO, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT});
}

int cam_iris_direct(const uint8_t *f, uint32_t len)  // 4B
{
    return level_direct(f, len, visca_info.u32IrisLevel, 17, {AE_MODE_AUTO, AE_MODE_SHUTTER_PRI, AE_MODE_BRIGHT});
}

int cam_gain_direct(const uint8_t *f, uint32_t len)  // 4C
{
    return level_direct(f, len, visca_info.u32GainLevel, 15, {AE_MODE_AUTO, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT});
}

int cam_bright_direct(const uint8_t *f, uint32_t len)  // 4D: levels 1..4 do not exist
{
    if (len != 9 || value4(f) > 31) return syntax_error(f);
    uint32_t v = value4(f);
    if ((v >= 1 && v <= 4) || !visca_inhibit_clear() || ae_mode_in({AE_MODE_AUTO, AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI}))
        return not_executable(f);
    return accept(f, len, [&] { visca_info.u32BrightLevel = v; }, {VISCA_BLOCK_ISP});
}

int cam_expcomp_direct(const uint8_t *f, uint32_t len)  // 4E
{
    return level_direct(f, len, visca_info.u32ExpCompLevel, 14, {});
}

int cam_spot_ae(const uint8_t *f, uint32_t len)  // 59
{
    return switch_onoff(f, len, visca_info.u32SpotAe);
}

int cam_slow_shutter(const uint8_t *f, uint32_t len)  // 5A
{
    return switch_onoff(f, len, visca_info.u32SlowShutter);
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x0A, "CAM_Shutter", cam_shutter},
    {VISCA_FAMILY_COMMAND, 0x0B, "CAM_Iris", cam_iris},
    {VISCA_FAMILY_COMMAND, 0x0C, "CAM_Gain", cam_gain},
    {VISCA_FAMILY_COMMAND, 0x0D, "CAM_Bright", cam_bright},
    {VISCA_FAMILY_COMMAND, 0x0E, "CAM_ExpComp", cam_expcomp},
    {VISCA_FAMILY_COMMAND, 0x12, "CAM_MinShutter", cam_min_shutter},
    {VISCA_FAMILY_COMMAND, 0x13, "CAM_MinShutterLimit", cam_min_shutter_limit},
    {VISCA_FAMILY_COMMAND, 0x29, "CAM_SpotAE position", cam_spot_position},
    {VISCA_FAMILY_COMMAND, 0x2C, "CAM_GainLimit", cam_gain_limit},
    {VISCA_FAMILY_COMMAND, 0x33, "CAM_BackLight", cam_backlight},
    {VISCA_FAMILY_COMMAND, 0x39, "CAM_AE", cam_ae},
    {VISCA_FAMILY_COMMAND, 0x3E, "CAM_ExpComp on/off", cam_expcomp_onoff},
    {VISCA_FAMILY_COMMAND, 0x4A, "CAM_Shutter direct", cam_shutter_direct},
    {VISCA_FAMILY_COMMAND, 0x4B, "CAM_Iris direct", cam_iris_direct},
    {VISCA_FAMILY_COMMAND, 0x4C, "CAM_Gain direct", cam_gain_direct},
    {VISCA_FAMILY_COMMAND, 0x4D, "CAM_Bright direct", cam_bright_direct},
    {VISCA_FAMILY_COMMAND, 0x4E, "CAM_ExpComp direct", cam_expcomp_direct},
    {VISCA_FAMILY_COMMAND, 0x59, "CAM_SpotAE on/off", cam_spot_ae},
    {VISCA_FAMILY_COMMAND, 0x5A, "CAM_SlowShutter", cam_slow_shutter},
};
QF_VISCA_FAMILIES(families);

}  // namespace
