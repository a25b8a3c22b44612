// The camera reset and the custom recall: the mirror (the defaults, or the saved file) re-applied
// to the blocks as the commands the engine builds for itself, with no check, reply or mirror
// update of their own. Each saved value is checked against the values its command takes first:
// a word out of range takes the default's word (or, when that is out of range too, a safe
// value), so a damaged or foreign file never hands a block a value no host could send. Each
// setting goes to the block that acts on it, as the host's command does.
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "value_sets.h"
#include "visca_preset.h"
#include "visca_saved_ranges.h"
#include "visca_templates.h"

std::atomic<uint8_t> visca_limits_given;

namespace {

constexpr visca_block ISP = VISCA_BLOCK_ISP, VPSS = VISCA_BLOCK_VPSS, OSD = VISCA_BLOCK_OSD, VO = VISCA_BLOCK_VO;

constexpr uint32_t VIDEO_FORMAT_1080P60 = 19, VIDEO_FORMAT_1080P50 = 20;
constexpr uint32_t SCALE_BIT = 1u << 3;  // of u32Reg5F: the second day/night threshold scale
constexpr uint8_t RESET_NOTICE_HEADER = 0x90;

// A mirror word as the restore may send it: in range, or replaced (in the mirror too, so the
// inquiries and the next save tell what the blocks run with).
uint32_t checked(uint32_t visca_info_s::*field, std::optional<uint32_t> fallback = std::nullopt)
{
    const visca_saved_range *range = visca_saved_range_of(field);
    const uint32_t v = visca_info.*field;
    if (!range || range->ok(v)) return v;
    const uint32_t d = visca_attr.*field;
    const uint32_t r = range->ok(d) ? d : fallback.value_or(range->fallback);
    const auto word = (reinterpret_cast<const char *>(&(visca_info.*field)) - reinterpret_cast<const char *>(&visca_info)) / 4;
    std::printf("**** saved setting (word %td) %08X out of range: %08X taken\n", word, v, r);
    visca_info.*field = r;
    return r;
}

// Builds a template row with its value and hands it to each block in turn.
void send(visca_row row, uint64_t value, std::initializer_list<visca_block> blocks)
{
    uint8_t cmd[VISCA_TEMPLATE_MAX] = {};
    const int len = Visca_SetCmd_trans(row, 0, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), cmd,
                                       nullptr);
    if (len <= 0) return;
    for (visca_block b : blocks) visca_route(b, cmd, static_cast<uint32_t>(len));
}

// Exposure limits to the ISP when they differ from the defaults' or the exposure control holds
// limits of that kind already.
void send_limits(uint8_t kind, bool not_defaults, visca_row row, uint64_t value)
{
    if (!not_defaults && !(visca_limits_given & kind)) return;
    send(row, value, {ISP});
    visca_limits_given |= kind;
}

uint32_t live_output_format(void) { return sys_result_word(sys_result.vout, VOUT_WORD_OUTPUT_FORMAT); }

enum class mode { reset, recall };

// Words of the mirror by number, for the ones without a name of their own.
void set_word(unsigned w, uint32_t v) { visca_word_set(visca_info, w, v); }
uint32_t word(unsigned w) { return visca_word_get(visca_info, w); }

void constants_after_alarm(void)
{
    set_word(77, 1), set_word(78, 0), set_word(79, 0), set_word(80, 3);
    set_word(99, 3), set_word(100, 3), set_word(101, 0), set_word(102, 16), set_word(103, 1);
    for (unsigned w = 104; w <= 108; ++w) set_word(w, 0);
    set_word(109, 3), set_word(110, 48), set_word(111, 0), set_word(112, 64), set_word(113, 64);
    set_word(114, 100), set_word(115, 71), set_word(116, 20), set_word(117, 2);
    for (unsigned w = 122; w <= 127; ++w) set_word(w, 0);
}

void replay(mode md)
{
    visca_info_s &m = visca_info;
    using V = visca_info_s;

    // Lens.
    send(ROW_FOCUS_MODE, checked(&V::u32FocusMode), {ISP});
    send(ROW_AF_MODE, checked(&V::u32AfModeSel), {ISP});
    send(ROW_AF_INTERVAL, uint64_t{checked(&V::u32AfIntervalA)} * 256 + checked(&V::u32AfIntervalB), {ISP});
    send(ROW_AF_SENSITIVITY, checked(&V::u32AfSensitivity), {ISP});
    send(ROW_FOCUS_NEAR_LIMIT, checked(&V::u32FocusNearLimit), {ISP});
    m.u32DzoomSpeed = 4;
    m.u32DzoomPos = 0;
    send(ROW_DZOOM_MODE, checked(&V::u32DzoomMode), {VO});
    send(ROW_DZOOM_ONOFF, checked(&V::u32DzoomOnOff), {VO});
    if (md == mode::recall) {
        const uint32_t f = checked(&V::u32VideoFormat, live_output_format());
        send(ROW_REG_VIDEO_FORMAT, f, {ISP, VO});
    } else {
        m.u32VideoFormat = live_output_format();
    }
    send(ROW_REG_DZOOM_MAX, checked(&V::u32DzoomMaxReg), {VO});
    set_word(43, 1);

    // Exposure.
    send(ROW_AE_MODE, checked(&V::u32AeMode), {ISP});
    send(ROW_SLOW_SHUTTER, checked(&V::u32SlowShutter), {ISP});
    // A host may store 4..255; the exposure control bounds it to 15, the one nibble sent.
    const uint32_t gain_limit = checked(&V::u32GainLimit);
    send(ROW_GAIN_LIMIT, gain_limit > 15 ? 15 : gain_limit, {ISP});
    send(ROW_EXPCOMP_ONOFF, checked(&V::u32ExpCompOnOff), {ISP});
    send(ROW_EXPCOMP, checked(&V::u32ExpCompLevel), {ISP});
    send(ROW_SPOT_AE, checked(&V::u32SpotAe), {ISP});
    send(ROW_MIN_SHUTTER, checked(&V::u32MinShutter), {ISP});
    send(ROW_MIN_SHUTTER_LIMIT, checked(&V::u32MinShutterLimit), {ISP});
    send(ROW_SPOT_AE_POSITION, uint64_t{checked(&V::u32SpotX)} * 256 + checked(&V::u32SpotY), {ISP});
    send(ROW_BRIGHT, checked(&V::u32BrightLevel), {ISP});

    // White balance.
    const uint32_t wb = checked(&V::u32WbMode);
    send(ROW_WB_MODE, wb, {ISP});
    if (wb == 5) {
        send(ROW_R_GAIN, checked(&V::u32RGain), {ISP});
        send(ROW_B_GAIN, checked(&V::u32BGain), {ISP});
    }

    // Picture.
    set_word(58, 3), set_word(59, 2), set_word(60, 1), set_word(62, 3), set_word(65, 3);
    send(ROW_BACKLIGHT, checked(&V::u32BackLight), {ISP});
    const uint32_t out = live_output_format();
    if (out != VIDEO_FORMAT_1080P60 && out != VIDEO_FORMAT_1080P50)
        send(ROW_WD, checked(&V::u32Wd), {ISP, VPSS, VO});
    if (m.u32Defog < 0x10) m.u32Defog <<= 4;
    send(ROW_DEFOG, checked(&V::u32Defog), {VPSS});
    send(ROW_NR, checked(&V::u32NrLevel), {VPSS});
    // A host may store any byte; the row sends one nibble, and the tone curve takes every level
    // from 4 up alike: a byte above 15 goes as 15, never as its low nibble.
    const uint32_t gamma = checked(&V::u32Gamma);
    send(ROW_GAMMA, gamma > 15 ? 15 : gamma, {VPSS});
    send(ROW_LR_REVERSE, checked(&V::u32LrReverse), {VPSS, VO});
    send(ROW_FREEZE, checked(&V::u32Freeze), {VPSS});
    send(ROW_PICTURE_EFFECT, checked(&V::u32PictureEffect), {VPSS});
    send(ROW_FLIP, checked(&V::u32PictureFlip), {VPSS, VO});
    send(ROW_DISPLAY, checked(&V::u32Display), {OSD});
    send(ROW_APERTURE, checked(&V::u32Aperture), {VPSS});
    // Day and night as the host's command; a filter that did not move keeps the mirror on its side.
    if (visca_day_night_set(checked(&V::u32Icr)) != 0) {
        const uint32_t now = sys_result_word(sys_result.icr, ICR_WORD_ICR_STATE);
        visca_info.u32Icr = now >= ICR_NIGHT && now <= ICR_AUTO_COLOR_NIGHT ? now : uint32_t{ICR_DAY};
    }
    send(ROW_AUTO_ICR, checked(&V::u32AutoIcr), {VPSS});
    if (!(m.u32Reg5F & SCALE_BIT)) send(ROW_ICR_THRESHOLD, checked(&V::u32IcrThreshold), {VPSS});
    send(ROW_ICR_ALARM_REPLY, checked(&V::u32IcrAlarmReply), {VPSS});
    constants_after_alarm();
    // Switching day/night (and the wide dynamic range) makes a manual white balance take the
    // picture's present gains: the saved gains go once more, after them.
    if (wb == 5) {
        send(ROW_R_GAIN, m.u32RGain, {ISP});
        send(ROW_B_GAIN, m.u32BGain, {ISP});
    }
    send(ROW_COLOUR_GAIN, checked(&V::u32ColourGain), {ISP});
    send(ROW_COLOUR_HUE, checked(&V::u32Hue), {VPSS});
    send(ROW_CAM_1E, uint64_t{word(120) & 0xFF} * 256 + (word(121) & 0xFF), {VPSS});
    send(ROW_HLC, uint64_t{word(128) & 0xF} * 16 + (word(129) & 0xF), {ISP});
    for (unsigned w = 205; w <= 211; ++w) set_word(w, 0);

    // Extensions.
    if (m.u32DefogFixed >= 0x10) m.u32DefogFixed >>= 4;
    // The fixed defog puts its switch in at its own level: when the defog above has put the same
    // switch in already, with the level it was saved at, it is not sent again over that level.
    const uint32_t defog_fixed = checked(&V::u32DefogFixed);
    if (defog_fixed != (m.u32Defog >> 4)) send(ROW_EXT_DEFOG_FIXED, defog_fixed, {VPSS});
    send(ROW_EXT_HLC, checked(&V::u32Hlc), {ISP});
    send(ROW_EXT_CONTRAST, checked(&V::u32Contrast), {VPSS});
    send(ROW_EXT_AE_TARGET, checked(&V::u32AeTarget), {ISP});
    // The exposure control starts at the defaults' limits; a limit command marks its limits as
    // the host's, which the manual modes and the iris then keep to. So the limits go when they
    // are not the defaults', and also when limits were given since start: the control keeps those
    // until others come, and the defaults' must take their place.
    // The host's gain-limit command carries each limit as two nibbles: its four bytes go out the
    // same way, so the exposure control reads the limits it would read from a host.
    const uint32_t gmax = checked(&V::u32GainMax), gmin = checked(&V::u32GainMin);
    send_limits(VISCA_LIMITS_GAIN, gmax != visca_attr.u32GainMax || gmin != visca_attr.u32GainMin, ROW_EXT_GAIN_LIMITS,
                (uint64_t{gmax >> 4} << 24) | ((gmax & 0xF) << 16) | ((gmin >> 4) << 8) | (gmin & 0xF));
    uint32_t dmax = 0, dmin = 0;
    visca_shutter_limits_live(dmax, dmin);
    if (md == mode::reset) m.u32ShutterMax = dmax, m.u32ShutterMin = dmin;
    const uint32_t smax = checked(&V::u32ShutterMax, dmax), smin = checked(&V::u32ShutterMin, dmin);
    send_limits(VISCA_LIMITS_SHUTTER, smax != dmax || smin != dmin, ROW_EXT_SHUTTER_LIMITS, uint64_t{smax} * 4096 + smin);
    const uint32_t imax = checked(&V::u32IrisMax), imin = checked(&V::u32IrisMin);
    send_limits(VISCA_LIMITS_IRIS, imax != visca_attr.u32IrisMax || imin != visca_attr.u32IrisMin, ROW_EXT_IRIS_LIMITS,
                uint64_t{imax} * 4096 + imin);
    for (uint32_t r = 0; r < 7; ++r) {
        uint32_t v = r << 28;
        for (uint32_t i = 0; i < 7; ++i) v |= (m.au32StoredTable[7 * r + i] & 0xF) << (24 - 4 * i);
        send(ROW_EXT_STORED_TABLE, v, {ISP});
    }
    send(ROW_EXT_09, checked(&V::u32Ext09), {VPSS});
    send(ROW_EXT_0A, checked(&V::u32Ext0A), {VPSS});
    send(ROW_EXT_AUTO_SLOW_SHUTTER_LEVEL, checked(&V::u32AutoSlowShutterLevel), {ISP});
    send(ROW_EXT_SLOW_SHUTTER_LIMIT, checked(&V::u32SlowShutterLimit), {ISP});
    send(ROW_EXT_0E, checked(&V::u32Ext0E), {ISP});
    send(ROW_EXT_0F, checked(&V::u32Ext0F), {ISP});
    send(ROW_EXT_10, word(197) & 0xFFFF, {ISP});
    send(ROW_EXT_10, (word(198) & 0xFFFF) + 0x10000, {ISP});
    send(ROW_EXT_10_02, word(199) & 0xF, {ISP});
    send(ROW_EXT_12, word(200) & 0xFFF, {ISP});
    send(ROW_EXT_12, (word(201) & 0xFFF) + 0x1000, {ISP});
    send(ROW_EXT_13, word(202) & 0xFFF, {ISP});
    send(ROW_EXT_13, ((word(203) & 0xFFF) + 0x1000) & 0xFFF, {ISP});
    send(ROW_EXT_14, m.u32Ext14 & 0xFF, {ISP});
    send(ROW_EXT_1C, checked(&V::u32Ext1C), {ISP});
    send(ROW_EXT_1D, m.u32Ext1D & 0xFF, {ISP});
    send(ROW_EXT_1F, checked(&V::u32Ext1F), {ISP});
    send(ROW_EXT_20, (uint64_t{word(215)} << 24) + (uint64_t{word(216)} << 16) + (uint64_t{word(217)} << 8) + word(218),
         {ISP});
    send(ROW_EXT_DZOOM_MAX, checked(&V::u32DzoomMax), {VO});
    send(ROW_EXT_22, m.u32Ext22 & 0xF, {ISP});
    send(ROW_EXT_30, checked(&V::u32Ext30), {VO});
    send(ROW_EXT_40, m.u32Ext40 & 0xFF, {VO});
    send(ROW_EXT_41, m.u32Ext41 & 0xFF, {VO});
    send(ROW_GAIN, checked(&V::u32GainLevel), {ISP});
    send(ROW_SHUTTER, checked(&V::u32ShutterLevel), {ISP});
    send(ROW_IRIS, checked(&V::u32IrisLevel), {ISP});
    send(ROW_EXT_AE_VALUE, checked(&V::u32Ext4E), {ISP});
    send(ROW_EXT_AE_TOLERANCE, checked(&V::u32AeTolerance), {ISP});
    send(ROW_EXT_ZOOM_SPEED, checked(&V::u32ZoomSpeed), {ISP});
    if (m.u32Reg5F & SCALE_BIT) {
        send(ROW_ICR_LOW_FACTOR, checked(&V::u32IcrLowFactor), {VPSS});
        send(ROW_ICR_ALT_THRESHOLD, checked(&V::u32IcrAltThreshold), {VPSS});
    }
    send(ROW_EXT_ZOOM_RATIO_STYLE, checked(&V::u32ZoomRatioStyle), {OSD});
}

// Steps shared by the reset and the recall before the replay.
void clear_run_words(void)
{
    for (unsigned w = 10; w <= 16; ++w) set_word(w, 0);
}

void clear_targets(void)
{
    visca_info.u32Param22 = 0;
    set_word(21, 3), set_word(22, 60), set_word(30, 3), set_word(31, 60);
    // A zoom direct still waiting keeps its target, so its Completion comes when the lens is there.
    if (!g_ucZoomDirectFlag && !g_ucZoomDirectFlag13) {
        visca_info.u32ZoomTarget = 0;
        visca_info.u32FocusTarget = 0;
    }
}

}  // namespace

void visca_reset_apply(void)
{
    std::lock_guard lk(visca_engine_lock());
    visca_mirror_take(visca_attr);
    for (unsigned w = 196; w <= 199; ++w) set_word(w, 0);
    clear_run_words();
    visca_info.u32BaudSel = 0;
    const uint8_t notice[] = {RESET_NOTICE_HEADER, 0x38, 0xEE, 0x00};
    visca_send(notice, sizeof notice);
    clear_targets();
    replay(mode::reset);
}

int qf_visca_custom_reset(void)
{
    std::lock_guard lk(visca_engine_lock());
    visca_reset_apply();
    return qf_visca_para_rw(1, &visca_info);
}

int qf_visca_custom_recall(void)
{
    std::lock_guard lk(visca_engine_lock());
    visca_info_s file{};
    if (qf_visca_para_rw(0, &file) != 0) {
        std::printf("**** custom preset recall: no saved settings, nothing changed\n");
        return -1;
    }
    if (visca_attr.u32FormatWord != 0 && file.u32FormatWord != visca_attr.u32FormatWord) {
        std::printf("**** custom preset recall: visca.txt format %08X is not %08X, nothing changed\n",
                    file.u32FormatWord, visca_attr.u32FormatWord);
        return -1;
    }
    visca_mirror_take(file);
    clear_run_words();
    clear_targets();
    replay(mode::recall);
    return 0;
}
