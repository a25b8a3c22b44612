// The custom preset's save (the settings in effect into the mirror and the saved-settings file)
// and reset (the defaults into the file). Neither sends anything to the blocks.
#include "visca_preset.h"

#include <cstdio>

#include "visca_inquiry.h"
#include "visca_register.h"
#include "visca_saved_ranges.h"

namespace {

using visca_inq::af;

}  // namespace

void visca_shutter_limits_live(uint32_t &shutter_max, uint32_t &shutter_min)
{
    const sns_result_s sns = sys_result_read(sys_result.sns);
    visca_shutter_limits_from_defaults(sns, shutter_max, shutter_min);
}

int qf_visca_custom_set(void)
{
    std::lock_guard lk(visca_engine_lock());
    const sys_result_s &s = visca_result;
    visca_info_s &m = visca_info;
    const visca_info_s before = m;
    m.u32ZoomSpeed = af(AF_WORD_ZOOM_SPEED);
    m.u32ZoomTarget = af(AF_WORD_ZOOM_POSITION);
    m.u32FocusMode = af(AF_WORD_AF_MODE);
    m.u32AfModeSel = af(AF_WORD_ZOOM_TRIGGER_FLAG);
    m.u32FocusSpeed = af(AF_WORD_FOCUS_SPEED);
    m.u32AfIntervalA = af(AF_WORD_AF_INTERVAL_A);
    m.u32AfIntervalB = af(AF_WORD_AF_INTERVAL_B);
    m.u32AfSensitivity = af(AF_WORD_AF_SENSITIVITY);
    m.u32FocusTarget = af(AF_WORD_FOCUS_POSITION);
    m.u32FocusNearLimit = af(AF_WORD_FOCUS_NEAR_LIMIT);
    m.u32DzoomMode = s.scaler.dzoom_mode;
    m.u32AeMode = s.ae.ae_mode;
    m.u32SlowShutter = s.ae.slow_shutter;
    m.u32GainLimit = s.ae.gain_limit_level;
    m.u32ExpCompOnOff = s.ae.expcomp_mode;
    m.u32SpotAe = s.ae.spot_mode;
    m.u32Reserved43 = s.ae.ae_5d_value;
    m.u32MinShutter = s.ae.reserved_10;
    m.u32MinShutterLimit = s.ae.reserved_11;
    m.u32SpotX = s.ae.spot_x;
    m.u32SpotY = s.ae.spot_y;
    m.u32ExpCompLevel = s.ae.expcomp_level;
    m.u32GainLevel = s.ae.gain_level;
    m.u32ShutterLevel = s.ae.shutter_level;
    m.u32IrisLevel = s.ae.iris_level;
    m.u32BrightLevel = s.ae.bright_level;
    m.u32WbMode = s.awb.wb_mode;
    m.u32RGain = s.awb.r_gain_level;
    m.u32BGain = s.awb.b_gain_level;
    m.u32Wd = s.gamma.wd;
    // Word 61 keeps the defog switch with its level, as the block reports it; word 131 the switch
    // alone, as its own command takes it.
    m.u32Defog = s.gamma.defog;
    m.u32DefogFixed = s.gamma.defog >> 4;
    m.u32NrLevel = s.denoise.nr_level;
    m.u32Gamma = s.gamma.gamma_level;
    m.u32LrReverse = s.image.mirror;
    m.u32Freeze = s.image.freeze;
    m.u32PictureEffect = s.image.picture_effect;
    m.u32PictureFlip = s.image.flip;
    m.u32Display = s.title.display_mode;
    m.u32Aperture = s.sharp.sharpness_level;
    m.u32Icr = s.icr.icr_state;
    m.u32AutoIcr = s.icr.icr_auto_mode;
    m.u32IcrThreshold = s.icr.threshold;
    m.u32ColourGain = s.awb.colour_level;
    m.u32Hue = s.gamma.hue_level;
    m.u32Menu = s.menu.menu_state;
    m.u32Hlc = s.ae.hlc;
    m.u32Contrast = s.gamma.contrast_level;
    m.u32AeTarget = s.ae.ae_target;
    // Before any gain limits the exposure control runs the defaults' and reports zeros: the
    // mirror's words (the defaults') tell what is in effect.
    if (visca_limits_given & VISCA_LIMITS_GAIN) {
        m.u32GainMax = s.ae.gain_limit_max;
        m.u32GainMin = s.ae.gain_limit_min;
    }
    m.u32ShutterMax = s.ae.shutter_max;
    m.u32ShutterMin = s.ae.shutter_min;
    m.u32IrisMax = s.ae.iris_max;
    m.u32IrisMin = s.ae.iris_min;
    m.u32AutoSlowShutterLevel = s.ae.auto_slow_shutter_level;
    m.u32SlowShutterLimit = s.ae.slow_shutter_limit;
    // u32Ext22 stays as its command set it: no block keeps that value.
    m.u32Ext4E = s.ae.ae_4e_value;
    m.u32AeTolerance = s.ae.ae_tolerance;
    m.u32IcrLowFactor = s.icr.low_threshold_factor;
    m.u32IcrAltThreshold = s.icr.alt_threshold;
    m.u32ZoomRatioStyle = s.title.zoom_ratio_style;
    // A word no block keeps (the minimum shutter, the AF sensitivity) reads 0 in its area, which
    // the restore would refuse at the next start: the setting the command left in the mirror is
    // the one in force (failing that, the default's, as the restore would take).
    for (const visca_saved_range &r : visca_saved_ranges()) {
        if (r.ok(m.*r.field)) continue;
        m.*r.field = r.ok(before.*r.field) ? before.*r.field : r.ok(visca_attr.*r.field) ? visca_attr.*r.field : r.fallback;
    }
    return qf_visca_para_rw(1, &visca_info);
}

int qf_visca_custompara_reset(void)
{
    std::lock_guard lk(visca_engine_lock());
    // The defaults are for the next start: the live mirror keeps the settings in effect, so the
    // inquiries that read it still tell what the blocks run with.
    visca_info_s image = visca_mirror_with_live_link(visca_attr);
    image.u32VideoFormat = visca_result.vout.output_format;
    visca_shutter_limits_live(image.u32ShutterMax, image.u32ShutterMin);
    return qf_visca_para_rw(1, &image);
}
