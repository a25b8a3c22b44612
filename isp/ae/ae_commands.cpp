// The AE sub-block as the ISP block sees it: its entry table, init, per-vertical-sync run and
// publication, the attribute slice, and the VISCA exposure commands.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ae.h"
#include "isp/isp_block.h"
#include "base/qf_math.h"
#include "sys_result.h"
#include "visca_field.h"

ae_attr_s ae_attr;
ae_result_s ae_result;

namespace {

// A gain in the form the gain-limit extension takes it: the gain itself on a sensor whose gains
// fit a byte, else its share of the sensor's maximum in 255ths.
uint32_t gain_limit_form(uint32_t gain, const sns_result_s &s)
{
    if (s.gain_max < 256) return gain;
    return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{gain} * 255 + s.gain_max / 2) / s.gain_max, 255));
}

// The record over the area (the AE lock held): at init, as a command is taken and every frame.
void publish(void *area)
{
    // Until a host gives gain limits, the limits the control runs with (the attribute's, or a
    // gain-limit level's) answer for them; a host's stay as it gave them.
    if (!ae_gain_limits_commanded) {
        const sns_result_s s = ae_sns();
        ae_result.gain_limit_max = gain_limit_form(exposure.gain_max, s);
        ae_result.gain_limit_min = gain_limit_form(exposure.gain_min, s);
    }
    if (area && area != &ae_result) sys_result_publish(*static_cast<ae_result_s *>(area), ae_result);
}

using visca_field::above_top;
using visca_field::join;
using visca_field::nibbles;

using visca_field::past_gap;
using visca_field::step;

int extension(const uint8_t *c, uint32_t len)
{
    auto need = [len](uint32_t n) { return len >= n; };
    const sns_result_s s = ae_sns();
    switch (c[4]) {
    case 0x02:  // highlight compensation
        if (!need(6)) return -1;
        ae_result.hlc = c[5];
        AeHLCEnable(c[5]);
        return 0;
    case 0x04:  // target level
        if (!need(7)) return -1;
        ae_result.ae_target = nibbles(c, 5, 2);
        exposure.target = ae_target_from_level(ae_result.ae_target);
        return 0;
    case 0x05: {  // gain limits
        if (!need(9)) return -1;
        const uint32_t before_a = ae_result.gain_limit_max, before_b = ae_result.gain_limit_min;
        uint32_t a = std::min<uint32_t>(nibbles(c, 5, 2, join::low), 255), b = std::min<uint32_t>(nibbles(c, 7, 2, join::low), 255);
        uint32_t ga, gb;
        if (s.gain_max < 256) {
            a = std::clamp(a, s.gain_min, s.gain_max);
            b = std::clamp(b, s.gain_min, s.gain_max);
            ga = a, gb = b;
        } else {
            ga = static_cast<uint32_t>(static_cast<uint64_t>(s.gain_max) * a / 255);
            gb = static_cast<uint32_t>(static_cast<uint64_t>(s.gain_max) * b / 255);
        }
        ae_result.gain_limit_max = a;
        ae_result.gain_limit_min = b;
        ae_gain_limit_effective = ga;
        ae_gain_floor_commanded = gb;
        ae_gain_limits_commanded = true;
        SetGainMax(ga);
        SetGainMin(gb);
        if (a != before_a || b != before_b) qf_ae_parameter_init();
        return 0;
    }
    case 0x06: {  // shutter limits
        if (!need(11)) return -1;
        const uint32_t mx = std::clamp(nibbles(c, 5, 3, join::bit_or), s.shutter_min, std::max(s.shutter_min, s.shutter_max));
        const uint32_t mn = std::clamp(nibbles(c, 8, 3, join::bit_or), s.shutter_min, std::max(s.shutter_min, s.shutter_max));
        const bool changed = mx != exposure.shutter_max || mn != exposure.shutter_min;
        SetShutterMax(mx);
        SetShutterMin(mn);
        SetShutterLimitStep(static_cast<int64_t>(exposure.shutter_max) - ae_word(AE_ATTR_SHUTTER_STEP_DISTANCE));
        ae_shutter_limits_commanded = true;
        if (changed) qf_ae_parameter_init();
        return 0;
    }
    case 0x07: {  // iris limits
        if (!need(11)) return -1;
        const uint32_t lo = ae_word(AE_ATTR_IRIS_HW_MIN), hi = std::max(lo, ae_word(AE_ATTR_IRIS_HW_MAX));
        const uint32_t mx = std::clamp(nibbles(c, 5, 3, join::bit_or), lo, hi), mn = std::clamp(nibbles(c, 8, 3, join::bit_or), lo, hi);
        const bool changed = mx != exposure.iris_max || mn != exposure.iris_min;
        SetIrisMax(mx);
        SetIrisMin(mn);
        SetIrisLimitStep(static_cast<int64_t>(exposure.iris_max) - ae_word(AE_ATTR_IRIS_STEP_DISTANCE));
        ae_iris_limits_commanded = true;
        if (changed) qf_ae_parameter_init();
        return 0;
    }
    case 0x0B:  // automatic slow-shutter level
        if (!need(6)) return -1;
        ae_result.auto_slow_shutter_level = c[5];
        SetViscaAutoSlowShutterLevel(c[5]);
        return 0;
    case 0x0C:  // slow-shutter limit
        if (!need(6)) return -1;
        ae_result.slow_shutter_limit = std::min<uint32_t>(c[5], 3);
        SetViscaSlowshutterLimitValue(ae_result.slow_shutter_limit);
        return 0;
    case 0x4E:
        if (!need(9)) return -1;
        ae_result.ae_4e_value = nibbles(c, 5, 4, join::bit_or);
        return 0;
    case 0x51:  // stable band
        if (!need(7)) return -1;
        ae_result.ae_tolerance = std::min<uint32_t>(nibbles(c, 5, 2), 31);
        return 0;
    case 0x63:  // speed
        if (!need(6)) return -1;
        SetViscaExposureSpeed(c[5]);
        return 0;
    case 0x64:  // bin weights
        if (!need(13)) return -1;
        SetViscaExposureWeights(c + 5);
        return 0;
    case 0x08:
    case 0x11:
    case 0x1F:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x33:
    case 0x54: return 0;
    default: return -1;
    }
}

int command(const uint8_t *c, uint32_t len)
{
    const bool b4 = len >= 5, direct = len >= 8;
    ae_result_s &r = ae_result;
    switch (c[3]) {
    case 0x0A:
        if (!b4) return -1;
        r.shutter_level = step(r.shutter_level, c[4], 0, 21, above_top::top_on_up);
        SetViscaShutterLevel(r.shutter_level);
        return 0;
    case 0x4A:
        if (!direct) return -1;
        r.shutter_level = std::min<uint32_t>(nibbles(c, 4, 4, join::low), 21);
        SetViscaShutterLevel(r.shutter_level);
        return 0;
    case 0x0B:
        if (!b4) return -1;
        r.iris_level = past_gap(step(r.iris_level, c[4], 17, 17, above_top::top_on_up), c[4], 5);
        SetViscaIrisLevel(r.iris_level);
        return 0;
    case 0x4B:
        if (!direct) return -1;
        r.iris_level = std::min<uint32_t>(nibbles(c, 4, 4, join::low), 17);
        SetViscaIrisLevel(r.iris_level);
        return 0;
    case 0x0C:
        if (!b4) return -1;
        r.gain_level = step(r.gain_level, c[4], 0, 15, above_top::top_on_up);
        SetViscaGainLevel(r.gain_level);
        return 0;
    case 0x4C:
        if (!direct) return -1;
        r.gain_level = std::min<uint32_t>(nibbles(c, 4, 4, join::low), 15);
        SetViscaGainLevel(r.gain_level);
        return 0;
    case 0x0D:
        if (!b4) return -1;
        r.bright_level = past_gap(step(r.bright_level, c[4], 14, 31, above_top::top_on_up), c[4], 5);
        SetViscaBrightLevel(r.bright_level);
        return 0;
    case 0x4D:
        if (!direct) return -1;
        r.bright_level = std::min<uint32_t>(nibbles(c, 4, 4, join::low), 31);
        SetViscaBrightLevel(r.bright_level);
        return 0;
    // With compensation off the level stays neutral, as every frame publishes it: the level a
    // command gave, or had before the switch went off, is answered as the frame loop answers it.
    case 0x0E:
        if (!b4) return -1;
        r.expcomp_level = step(r.expcomp_level, c[4], 7, 14, above_top::top_on_up);
        SetViscaExcompLevel(r.expcomp_level);
        r.expcomp_level = GetViscaExcompLevel();
        return 0;
    case 0x4E:
        if (!direct) return -1;
        r.expcomp_level = nibbles(c, 4, 4, join::low);
        SetViscaExcompLevel(r.expcomp_level);
        r.expcomp_level = GetViscaExcompLevel();
        return 0;
    case 0x3E:
        if (!b4) return -1;
        r.expcomp_mode = c[4];
        SetViscaExcompMode(c[4]);
        r.expcomp_level = GetViscaExcompLevel();
        return 0;
    case 0x2C:
        if (!b4) return -1;
        r.gain_limit_level = std::clamp<uint32_t>(c[4], 4, 15);
        SetViscaGainLimitLevel(r.gain_limit_level);
        return 0;
    case 0x39:
        if (!b4) return -1;
        r.ae_mode = c[4];
        SetExposureMode(c[4]);
        ae_attr.au32Word[AE_ATTR_MODE] = c[4];
        return 0;
    case 0x33:
        if (!b4) return -1;
        r.blc = c[4];
        return 0;
    case 0x59:
        if (!b4) return -1;
        r.spot_mode = c[4];
        SetSpotExpoureMode(c[4]);
        SetSpotWeight(r.spot_x, r.spot_y);
        return 0;
    case 0x29:
        if (!direct) return -1;
        r.spot_x = std::min<uint32_t>(nibbles(c, 4, 2), 16);
        r.spot_y = std::min<uint32_t>(nibbles(c, 6, 2), 14);
        SetSpotWeight(r.spot_x, r.spot_y);
        return 0;
    case 0x5A:
        if (!b4) return -1;
        r.slow_shutter = c[4];
        SetSlowShutterEnable(c[4]);
        ae_attr.au32Word[AE_ATTR_SLOW_SHUTTER] = c[4];
        return 0;
    case 0x5D:
        if (!b4) return -1;
        r.ae_5d_value = c[4];
        return 0;
    case 0x24: {
        // A video format the sensor took: the limits in lines follow its new frame timing. A
        // format it does not offer changed nothing and is refused here too.
        if (!b4 || c[4] != 0x72) return 0;
        if (len < 7) return -1;
        const sns_result_s s = ae_sns();
        if (!sns_format_supported(&s, visca_field::video_format(c))) return -1;
        ae_video_format_changed();
        return 0;
    }
    case 0x40:
        if (!b4) return -1;
        return extension(c, len);
    default: return -1;
    }
}

}  // namespace

int qf_ae_init(void *info, void *param, void *area)
{
    ae_lock_guard lk;
    if (info) {
        const auto *slice = static_cast<const isp_ae_info_slice_s *>(info);
        ae_info.sns_area = slice->sns_area;
        ae_info.zoom_position = slice->zoom_position;
    }
    if (!ae_sns_ctrl_func) {
        ae_sns_ctrl_func = new ae_sns_ctrl_func_s{};
        if (param) std::memcpy(ae_sns_ctrl_func, param, sizeof *ae_sns_ctrl_func);
    }
    // A later init (a WDR switch) keeps what the host set; the first takes the attribute's.
    if (ae_initialised) {
        const ae_user_settings_s kept = ae_user_settings_take();
        Init_ae();
        ae_user_settings_apply(kept);
    } else {
        Init_ae();
        ae_initialised = true;
    }
    publish(area);
    return 0;
}

int qf_ae_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    ae_lock_guard lk;
    const int r = cmd && len >= 4 ? command(cmd, len) : -1;
    publish(area);
    return r;
}

int qf_ae_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    ae_lock_guard lk;
    if (cmd) Ae_process(cmd, len);
    return 0;
}

int qf_ae_fac_ctrl(const uint8_t *, uint32_t, uint32_t, void *) { return 0; }

int qf_ae_run(void *, void *area)
{
    ae_lock_guard lk;
    ae_result_s &r = ae_result;
    r.gain = exposure.gain;
    r.shutter = exposure.shutter;
    r.iris = exposure.iris;
    r.shutter_level = GetViscaShutterLevel();
    r.gain_level = GetViscaGainLevel();
    r.iris_level = GetViscaIrisLevel();
    r.gain_limit_level = GetViscaGainLimitLevel();
    r.bright_level = GetViscaBrightLevel();
    r.expcomp_level = GetViscaExcompLevel();
    r.ae_state = exposure.auto_state;
    r.brightness = exposure.brightness;
    r.bright_error = static_cast<uint32_t>(static_cast<int32_t>(exposure.bright_error));
    publish(area);
    return 0;
}

int qf_ae_attr_set(const void *slice)
{
    if (!slice) return 0;
    ae_lock_guard lk;
    std::memcpy(&ae_attr, slice, sizeof ae_attr);
    return 0;
}

int qf_ae_attr_get(void *dest)
{
    if (!dest) return -1;
    ae_lock_guard lk;
    std::memcpy(dest, &ae_attr, sizeof ae_attr);
    return 0;
}

int qf_ae_isp_register(void)
{
    const isp_ae_exp_s table = {qf_ae_init, qf_ae_visca_ctrl, qf_ae_private_ctrl, qf_ae_fac_ctrl,
                                qf_ae_run,  qf_ae_attr_set,   qf_ae_attr_get};
    return qf_isp_ae_register_callback(&table) != 0 ? -1 : 0;
}

int qf_ae_isp_unregister(void)
{
    {
        ae_lock_guard lk;
        delete ae_sns_ctrl_func;
        ae_sns_ctrl_func = nullptr;
        ae_initialised = false;
    }
    return qf_isp_ae_unregister_callback();
}
