// ICR: entries, commands, the gain thresholds and the automatic day/night decision.
#include "icr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "sys_result.h"
#include "value_sets.h"
#include "visca_field.h"

qf_seam_mutex<std::mutex> icr_mutex;

namespace {

constexpr uint32_t kAltThresholdMax = 28;
constexpr int64_t kGapStep = 12;  // gain units taken off the low threshold per gap step

icr_attr_s icr_attr;
icr_result_s icr_result;
icr_driver_s icr_driver;

uint16_t u16Icragchigh, u16Icragclow;
std::array<uint16_t, 8> g_uwBriCurentBuf;
uint32_t icr_run_info;
// Start of the current wait and the last tick that extended it, on the monotonic clock.
uint64_t tvlast, tvnow;

// Whether the filter was last moved out of the light path (night); start-up puts it in.
bool filter_out;
// Whether the last move of the mechanism failed: where it stands is then in doubt (a QT17R carrier
// has lost its steps) until a move succeeds again.
bool move_failed;

// The scale the thresholds were last set on, so a gap change recomputes them rather than
// eating into them again.
bool threshold_alt_scale;

uint8_t byte_at(const uint8_t *cmd, uint32_t len, uint32_t i) { return cmd && i < len ? cmd[i] : 0; }
using visca_field::join;
using visca_field::nibbles;
using visca_field::packet;

int64_t seconds(uint64_t ns) { return static_cast<int64_t>(ns / 1000000000u); }

bool is_night(uint32_t state) { return state == ICR_NIGHT || state == ICR_AUTO_COLOR_NIGHT; }
bool is_day(uint32_t state) { return state == ICR_DAY || state == ICR_AUTO_COLOR_DAY; }

uint16_t clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }

// The thresholds for setting T: equal to their base values at the reference setting, each step
// below it lowering both by the slope (and each step above raising them), never below 0 nor
// above 16 bits; the gap and, on the second scale, the factor come off the low one.
void thresholds_from(uint32_t setting, bool alt)
{
    const int64_t d = static_cast<int64_t>(icr_attr.threshold_ref) - static_cast<int64_t>(setting);
    const int64_t p = d * static_cast<int16_t>(icr_attr.threshold_slope & 0xFFFF);
    const int64_t base = icr_attr.gain_high_base;
    u16Icragchigh = clamp16(base - p);
    int64_t low = clamp16(base - static_cast<int64_t>(icr_attr.gain_hysteresis) - p);
    low = std::max<int64_t>(0, low - kGapStep * icr_result.gap);
    if (alt) low -= low * icr_result.low_threshold_factor / 255;
    u16Icragclow = clamp16(low);
    threshold_alt_scale = alt;
}

void thresholds_again()
{
    thresholds_from(threshold_alt_scale ? icr_result.alt_threshold : icr_result.threshold, threshold_alt_scale);
}

int extension(const uint8_t *cmd, uint32_t len)
{
    const uint8_t b5 = byte_at(cmd, len, 5);
    switch (byte_at(cmd, len, 4)) {
    case 0x25:  // ext_icr_gap
        icr_result.gap = nibbles(packet{cmd, len}, 5, 1, join::low);
        thresholds_again();
        return 0;
    case 0x26:  // ext_icr_delay
        icr_result.delay = nibbles(packet{cmd, len}, 5, 2, join::bit_or);
        return 0;
    case 0x59:
    case 0x5A:
    case 0x5B: {  // ext_icr_class_thresholds
        const uint32_t v = nibbles(packet{cmd, len}, 5, 4, join::low);
        uint32_t *slot[] = {&icr_result.class_threshold_1, &icr_result.class_threshold_2, &icr_result.class_threshold_3};
        *slot[byte_at(cmd, len, 4) - 0x59] = v;
        return 0;
    }
    case 0x68:  // ext_defog_filter
        if (icr_result.icr_state == ICR_NIGHT || !icr_driver.pfn_ctrl) return 0;
        icr_result.defog_filter = b5;
        // Defog off returns to the filter of the present state.
        if (b5 == 0x02)
            ipc_icr_defog_cut(ICR_POS_DEFOG);
        else
            CamSetIcr(icr_result.icr_state);
        return 0;
    default:
        return -1;
    }
}

void restart_wait()
{
    tvlast = tvnow = qf_clock_ns();
}

// The automatic decision of one tick on the mean gain: the state to switch to, 0 for none. Either
// change waits until the mean has stayed past its threshold for `delay` whole seconds, so a
// passing shadow or headlight does not switch the filter; a mean between the thresholds restarts
// the wait. The state itself changes only once the filter has followed: a switch that could not
// be made is decided again after a further delay.
uint32_t decide(uint16_t mean)
{
    const int64_t elapsed = seconds(tvnow) - seconds(tvlast);
    const uint64_t now = qf_clock_ns();
    const bool keep_colour = icr_result.icr_auto_mode == ICR_AUTO_KEEP_COLOR;
    const bool waited = static_cast<int64_t>(icr_result.delay) <= elapsed;
    if (mean >= u16Icragchigh) {
        if (!is_day(icr_result.icr_state)) {
            tvlast = now;
        } else if (waited) {
            tvlast = now;
            return keep_colour ? ICR_AUTO_COLOR_NIGHT : ICR_NIGHT;
        } else {
            tvnow = now;
        }
    } else if (mean > u16Icragclow) {
        tvlast = tvnow = now;
    } else if (!is_night(icr_result.icr_state)) {
        tvlast = now;
    } else if (waited) {
        tvlast = now;
        return keep_colour ? ICR_AUTO_COLOR_DAY : ICR_DAY;
    } else {
        tvnow = now;
    }
    return 0;
}

void brightness_class(uint16_t mean)
{
    if (mean <= icr_result.class_threshold_1)
        icr_result.brightness_class = 0;
    else if (icr_result.class_threshold_2 <= mean && mean < icr_result.class_threshold_3)
        icr_result.brightness_class = 1;
    else if (mean >= icr_result.class_threshold_3)
        icr_result.brightness_class = 2;
}

}  // namespace

int ipc_icr_vpss_register(void)
{
    const vpss_icr_exp_s exp{ipc_icr_init, ipc_icr_visca_ctrl, nullptr, ipc_icr_run, ipc_icr_attr_set, nullptr};
    return ipc_vpss_icr_register_callback(&exp);
}

int ipc_icr_vpss_unregister(void) { return ipc_vpss_icr_unregister_callback(); }

int ipc_icr_attr_set(const void *slice)
{
    if (slice) std::memcpy(&icr_attr, slice, sizeof icr_attr);
    return 0;
}

int ipc_driver_icr_register_callback(const icr_driver_s *driver)
{
    if (driver) icr_driver = *driver;
    return 0;
}

int ipc_icr_init(void *info, void *, void *)
{
    switch (icr_attr.driver_type) {
    case 0: ipc_icr_gpio_register(); break;
    case 3: ipc_icr_QT17R_register(); break;
    case 4: ipc_icr_VB83N_register(); break;
    default:
        std::printf(">>>> ICR driver type %u unknown: day/night switches the picture only\n", icr_attr.driver_type);
        break;
    }
    const auto *ctrl = static_cast<const icr_ctrl_s *>(info);
    if (ctrl) {
        if (icr_driver.pfn_attr_set) icr_driver.pfn_attr_set(&icr_attr);
        if (icr_driver.pfn_init) icr_driver.pfn_init(ctrl);
    }
    icr_result.icr_auto_mode = ICR_AUTO_OFF;
    icr_result.threshold = icr_attr.threshold_ref;
    icr_result.icr_state = ICR_DAY;
    icr_result.gap = 0;
    icr_result.delay = icr_attr.delay_default;
    icr_result.alt_threshold = icr_attr.threshold_ref;
    icr_result.defog_filter = 3;
    // The thresholds of the reference setting hold until a threshold command: a pair of zeros
    // would turn every picture to night.
    thresholds_from(icr_result.threshold, false);
    restart_wait();
    CamSetIcr(ICR_DAY);
    return 0;
}

int ipc_icr_defog_cut(uint32_t position)
{
    std::lock_guard lk(icr_mutex);
    const int r = icr_driver.pfn_ctrl ? icr_driver.pfn_ctrl(position) : 0;
    move_failed = r != 0;
    return r;
}

int CamSetIcr(uint32_t state)
{
    const int r = ipc_icr_defog_cut(is_night(state) ? ICR_POS_NIGHT : ICR_POS_DAY);
    if (r == 0) filter_out = is_night(state);
    return r;
}

namespace {

int icr_command(const uint8_t *cmd, uint32_t len)
{
    const uint8_t b4 = byte_at(cmd, len, 4);
    switch (byte_at(cmd, len, 3)) {
    case 0x01:  // CAM_ICR
        // The state says where the filter is: when it did not move, the change is refused.
        if (CamSetIcr(b4) != 0 && is_night(b4) != filter_out) {
            std::printf(">>>> ICR: the filter did not move, the state stays %u\n", icr_result.icr_state);
            return -1;
        }
        icr_result.icr_state = b4;
        return 0;
    case 0x1F: {  // icr_threshold_alt
        if (b4 != 0x21) return 0;
        const uint32_t v = nibbles(packet{cmd, len}, 7, 2, join::low);
        if (byte_at(cmd, len, 5) == 0x00) icr_result.low_threshold_factor = v;
        if (byte_at(cmd, len, 5) == 0x01) icr_result.alt_threshold = std::min(v, kAltThresholdMax);
        thresholds_from(icr_result.alt_threshold, true);
        return 0;
    }
    case 0x21:  // CAM_AutoICRThreshold
        icr_result.threshold = nibbles(packet{cmd, len}, 4, 4, join::add_cut);
        thresholds_from(icr_result.threshold, false);
        return 0;
    case 0x2D:
    case 0x3D:
        CamSetIcr(icr_result.icr_state);
        return 0;
    case 0x31:  // CAM_AutoICRAlarmReply
        icr_result.alarm_reply = b4;
        return 0;
    case 0x40:
        return extension(cmd, len);
    case 0x51:  // CAM_AutoICR: switching the automatic mode on starts the wait afresh
        icr_result.icr_auto_mode = b4;
        if (b4 == ICR_AUTO_ON || b4 == ICR_AUTO_KEEP_COLOR) restart_wait();
        return 0;
    default:
        return -1;
    }
}

}  // namespace

// Published as taken (vpss_ctrl_lock held, as for the tick): the next inquiry reads the command.
int ipc_icr_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    const int r = icr_command(cmd, len);
    icr_result.high_threshold = u16Icragchigh;
    icr_result.low_threshold = u16Icragclow;
    if (area) sys_result_publish(*static_cast<icr_result_s *>(area), icr_result);
    return r;
}

int ipc_icr_run(void *info, void *area)
{
    if (info) std::memcpy(&icr_run_info, info, sizeof icr_run_info);
    uint16_t mean = 0;
    uint32_t next = 0;
    const uint32_t mode = icr_result.icr_auto_mode;
    if (mode == ICR_AUTO_ON || mode == ICR_AUTO_KEEP_COLOR) {
        std::rotate(g_uwBriCurentBuf.begin(), g_uwBriCurentBuf.begin() + 1, g_uwBriCurentBuf.end());
        g_uwBriCurentBuf.back() = static_cast<uint16_t>(icr_run_info & 0xFFFF);
        uint32_t sum = 0;
        for (uint16_t s : g_uwBriCurentBuf) sum += s;
        mean = static_cast<uint16_t>(sum >> 3);
        brightness_class(mean);
        next = decide(mean);
        // After a move that failed, the filter is first put back where the state says (a lost
        // carrier homes again on the way): while that cannot be done either, the switch is not
        // tried, and the picture and the state stay what the filter makes.
        if (next && move_failed && CamSetIcr(icr_result.icr_state) != 0) next = 0;
    }
    icr_result.delay_copy = icr_result.delay;
    icr_result.mean_gain = mean;
    icr_result.high_threshold = u16Icragchigh;
    icr_result.low_threshold = u16Icragclow;
    if (area) sys_result_publish(*static_cast<icr_result_s *>(area), icr_result);
    return static_cast<int>(next);
}

icr_status_s ipc_icr_status(void)
{
    icr_status_s s{};
    s.result = icr_result;
    s.high = u16Icragchigh;
    s.low = u16Icragclow;
    s.driver = icr_driver.pfn_ctrl != nullptr;
    return s;
}

void ipc_icr_reset(void)
{
    icr_result = {};
    icr_driver = {};
    u16Icragchigh = u16Icragclow = 0;
    g_uwBriCurentBuf.fill(0);
    icr_run_info = 0;
    tvlast = tvnow = 0;
    threshold_alt_scale = false;
    filter_out = false;
    move_failed = false;
}
