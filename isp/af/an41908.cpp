// The AN41908 lens driver: moves of the zoom and focus steppers latched by the VDFZ pulse,
// photo-interrupter homing, direct moves, the DC iris, and the chip's start-up.
#include "an41908.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/qf_gpio.h"
#include "base/qf_math.h"
#include "qf_seam.h"

std::atomic<uint32_t> wfocusnow{0}, wfocusgoal{0}, wfocusmax{0}, wfocusmin{0};
std::atomic<uint32_t> wzoomnow{0}, wzoomgoal{0}, wzoommax{0}, wzoommin{0};
uint32_t g_sZoomctrl = 0x0400, g_sFocusctrl = 0x0400;

const uint32_t motorinit_data[14][2] = {
    {0x20, 0x5C01}, {0x22, 0x0001}, {0x27, 0x0001}, {0x23, 0xFFFF}, {0x28, 0xFFFF}, {0x0B, 0x0480}, {0x21, 0x0087},
    {0x01, 0x7C8A}, {0x02, 0x66F0}, {0x03, 0x0E10}, {0x04, 0x80FF}, {0x05, 0x0024}, {0x0B, 0x0480}, {0x0E, 0x0300},
};

namespace {

af_ctrl_func_s motor_ctrl_func;
uint32_t spi_write[16][2];
motor_req_s focus_pi, zoom_pi;
// When the last latched move ends on the chip's own timing (module clock).
uint64_t move_end_ns;

// Longer than any move the chip can be given (255 steps at the longest period: 0.8 s), so a busy
// line still set after it is stuck.
constexpr uint64_t kBusyBoundUs = 2000000;
constexpr uint64_t kBusyPollUs = 200;
constexpr uint32_t kCtrlPsumMask = 0xFF, kCtrlDirBit = 1u << 8, kCtrlLedBit = 1u << 11;

uint32_t word(int w) { return motor_attr.au32Word[w]; }

int gpio_get(uint8_t group, uint8_t bit)
{
    return motor_ctrl_func.pfn_gpio_value_get ? motor_ctrl_func.pfn_gpio_value_get(group, bit) : 0;
}

int OR(int a, int b) { return a != 0 || b != 0; }

void qf_motor_normal_vd_set(void) { qf_gpio_vd_pulse(motor_ctrl_func.pfn_gpio_value_set, VDFZ_GROUP_NUM, VDFZ_BIT_NUM); }

// Set once the busy lines stayed set past the bound. The frame thread moves the lens every frame
// with the lens lock held, so while the lines still read set each move is dropped at once: a stuck
// line costs one bound, not one per move, and the camera keeps answering.
std::atomic<bool> busy_stuck{false};

// Sleeps through the move's own time, then polls the busy lines with short sleeps, so a waiting
// thread gives up the processor; false when they stay set past the bound.
bool wait_not_busy(void)
{
    if (busy_stuck) {
        if (Get_Motor_State()) return false;
        busy_stuck = false;
        std::puts("AN41908 busy lines clear again: moves go on");
    }
    const uint64_t start = qf_clock_ns();
    if (move_end_ns > start) qf_sleep_us((move_end_ns - start + 999) / 1000);
    const uint64_t limit = start + kBusyBoundUs * 1000;
    while (Get_Motor_State()) {
        if (qf_clock_ns() >= limit) {
            busy_stuck = true;
            std::puts("**** AN41908 busy lines stuck: moves dropped until they clear!");
            return false;
        }
        qf_sleep_us(kBusyPollUs);
    }
    return true;
}

uint32_t period_of(const motor_req_s *req)
{
    if (!req) return AN41908_PERIOD_DEFAULT;
    return std::clamp(req->period, AN41908_PERIOD_MIN, AN41908_PERIOD_MAX);
}

// The signed step of one axis, kept inside [min, max] and to 240 steps. An axis that already
// stands beyond a limit is not driven further out, nor turned the other way behind the caller's
// back (its count would then move against the motor).
int32_t axis_step(const motor_req_s *req, uint32_t down_dir, int32_t now, int32_t min, int32_t max)
{
    if (!req) return 0;
    const int32_t steps = static_cast<int32_t>(req->steps & 0xFFFF);
    const int32_t want = req->dir == down_dir ? -steps : steps;
    int32_t d = want;
    if (now + d >= max) d = max - now;
    if (now + d <= min) d = min - now;
    if ((want > 0 && d < 0) || (want < 0 && d > 0)) d = 0;
    return std::clamp(d, -AN41908_STEP_MAX, AN41908_STEP_MAX);
}

uint32_t ctrl_word(uint32_t ctrl, uint32_t steps, uint32_t dir_code)
{
    return (ctrl & ~(kCtrlPsumMask | kCtrlDirBit)) | (steps & kCtrlPsumMask) | ((dir_code & 1u) << 8);
}

// Writes both channels and pulses VDFZ; false (nothing latched) when the write fails.
bool latch(uint32_t zsteps, uint32_t zdir, uint32_t zperiod, uint32_t fsteps, uint32_t fdir, uint32_t fperiod)
{
    g_sFocusctrl = ctrl_word(g_sFocusctrl, fsteps, fdir);
    g_sZoomctrl = ctrl_word(g_sZoomctrl, zsteps, zdir);
    spi_write[0][0] = AN41908_REG_FOCUS_CTRL, spi_write[0][1] = g_sFocusctrl & 0xFFFF;
    spi_write[1][0] = AN41908_REG_FOCUS_PERIOD, spi_write[1][1] = fperiod;
    spi_write[2][0] = AN41908_REG_ZOOM_CTRL, spi_write[2][1] = g_sZoomctrl & 0xFFFF;
    spi_write[3][0] = AN41908_REG_ZOOM_PERIOD, spi_write[3][1] = zperiod;
    if (motor_ctrl_func.pfn_an41908_set(&spi_write[0][0], 4) < 0) {
        std::puts("**** AN41908 motor move write failed: the lens stays where it is!");
        return false;
    }
    qf_motor_normal_vd_set();
    const uint64_t us = std::max(static_cast<uint64_t>(zsteps & kCtrlPsumMask) * zperiod,
                                 static_cast<uint64_t>(fsteps & kCtrlPsumMask) * fperiod);
    move_end_ns = qf_clock_ns() + us * 1000;
    return true;
}

// A homing move: no limits, no position count; waits for its end.
int qf_motor_normal_fz_pi_run(const motor_req_s *zoom, const motor_req_s *focus)
{
    if (!motor_ctrl_func.pfn_an41908_set) return MOTOR_RUN_STARTED;
    if (!wait_not_busy()) return -1;
    if (!latch(zoom ? zoom->steps : 0, zoom ? zoom->dir : 0, period_of(zoom), focus ? focus->steps : 0,
               focus ? focus->dir : 0, period_of(focus)))
        return -1;
    if (!wait_not_busy()) return -1;
    return MOTOR_RUN_STARTED;
}

void qf_motor_normal_pi_en(bool on)
{
    if (on) {
        g_sZoomctrl |= kCtrlLedBit, g_sFocusctrl |= kCtrlLedBit;
    } else {
        g_sZoomctrl &= ~kCtrlLedBit, g_sFocusctrl &= ~kCtrlLedBit;
    }
    const uint32_t pairs[2][2] = {{AN41908_REG_ZOOM_CTRL, g_sZoomctrl & 0xFFFF}, {AN41908_REG_FOCUS_CTRL, g_sFocusctrl & 0xFFFF}};
    if (!motor_ctrl_func.pfn_an41908_set || motor_ctrl_func.pfn_an41908_set(&pairs[0][0], 2) < 0)
        std::puts("**** AN41908 motor pi en set failed!");
}

struct pi_axis {
    const char *name;  // "Focus", "Zoom"
    bool zoom;
    uint8_t group, bit;
    int level_down, level_up;
    uint32_t down_dir, up_dir;
    int32_t ref, offset;
    motor_req_s *req;
    std::atomic<uint32_t> *now, *goal;
};

// Down off the interrupter, up onto it in coarse steps, then down in fine steps to its edge.
int find_pi_axis(const pi_axis &a, int32_t min, int32_t max)
{
    if (!motor_ctrl_func.pfn_gpio_value_get) return -1;
    const int32_t budget = max - min;
    const struct {
        int level;
        uint32_t dir, steps, period;
    } phases[] = {{a.level_down, a.down_dir, 200, 178}, {a.level_up, a.up_dir, 200, 178}, {a.level_down, a.down_dir, 4, 892}};
    for (const auto &ph : phases) {
        int32_t moved = 0;
        while (gpio_get(a.group, a.bit) != ph.level) {
            if (moved >= budget) {
                std::printf("**** [%s][%d] %s find PI failed!, cnt: %d\n", __func__, __LINE__, a.name, moved);
                return -1;
            }
            *a.req = {ph.steps, ph.dir, ph.period};
            const int r = a.zoom ? qf_motor_normal_fz_pi_run(a.req, nullptr) : qf_motor_normal_fz_pi_run(nullptr, a.req);
            if (r != MOTOR_RUN_STARTED) {
                std::printf("**** [%s][%d] %s find PI failed!, cnt: %d\n", __func__, __LINE__, a.name, moved);
                return -1;
            }
            moved += static_cast<int32_t>(ph.steps);
        }
    }
    const auto pos = static_cast<uint32_t>(a.ref + a.offset);
    a.now->store(pos);
    a.goal->store(pos);
    return 0;
}

}  // namespace

int Get_Motor_State(void)
{
    if (!motor_ctrl_func.pfn_gpio_value_get) return 0;
    return OR(gpio_get(PLS1_GROUP_NUM, PLS1_BIT_NUM), gpio_get(PLS2_GROUP_NUM, PLS2_BIT_NUM));
}

int qf_motor_normal_focus_pi_get(void) { return gpio_get(FOCUS_PI_GROUP_NUM, FOCUS_PI_BIT_NUM); }
int qf_motor_normal_zoom_pi_get(void) { return gpio_get(ZOOM_PI_GROUP_NUM, ZOOM_PI_BIT_NUM); }

uint32_t qf_motor_normal_focus_now_get(void) { return wfocusnow & 0xFFFF; }
uint32_t qf_motor_normal_focus_goal_get(void) { return wfocusgoal & 0xFFFF; }
uint32_t qf_motor_normal_zoom_now_get(void) { return wzoomnow & 0xFFFF; }
uint32_t qf_motor_normal_zoom_goal_get(void) { return wzoomgoal & 0xFFFF; }
void qf_motor_normal_focus_now_set(uint32_t pos) { wfocusnow = pos & 0xFFFF; }
void qf_motor_normal_zoom_now_set(uint32_t pos) { wzoomnow = pos & 0xFFFF; }

uint32_t qf_motor_normal_focus_goal_set(uint32_t pos)
{
    const auto v = static_cast<uint32_t>(CHECK_BOUNDARY(static_cast<int32_t>(pos), static_cast<int32_t>(wfocusmax.load()),
                                                        static_cast<int32_t>(wfocusmin.load())));
    wfocusgoal = v;
    return v;
}

uint32_t qf_motor_normal_zoom_goal_set(uint32_t pos)
{
    const auto v = static_cast<uint32_t>(CHECK_BOUNDARY(static_cast<int32_t>(pos), static_cast<int32_t>(wzoommax.load()),
                                                        static_cast<int32_t>(wzoommin.load())));
    wzoomgoal = v;
    return v;
}

int qf_motor_normal_fz_run(const motor_req_s *zoom, const motor_req_s *focus)
{
    if (!wait_not_busy()) return MOTOR_RUN_BUSY;
    const auto fnow = static_cast<int32_t>(wfocusnow.load()), znow = static_cast<int32_t>(wzoomnow.load());
    const int32_t df = axis_step(focus, word(MOTOR_ATTR_FOCUS_DOWN_DIR), fnow, static_cast<int32_t>(wfocusmin.load()),
                                 static_cast<int32_t>(wfocusmax.load()));
    const int32_t dz = axis_step(zoom, word(MOTOR_ATTR_ZOOM_DOWN_DIR), znow, static_cast<int32_t>(wzoommin.load()),
                                 static_cast<int32_t>(wzoommax.load()));
    if (df == 0 && dz == 0) return MOTOR_RUN_NOTHING;
    if (!motor_ctrl_func.pfn_an41908_set) return MOTOR_RUN_NO_WRITE;
    // The chip turns the way the count goes.
    const uint32_t fdir = df < 0 ? word(MOTOR_ATTR_FOCUS_DOWN_DIR) : word(MOTOR_ATTR_FOCUS_UP_DIR);
    const uint32_t zdir = dz < 0 ? word(MOTOR_ATTR_ZOOM_DOWN_DIR) : word(MOTOR_ATTR_ZOOM_UP_DIR);
    if (!latch(static_cast<uint32_t>(std::abs(dz)), zdir, period_of(zoom), static_cast<uint32_t>(std::abs(df)), fdir,
               period_of(focus)))
        return -1;
    wfocusnow = static_cast<uint32_t>(fnow + df);
    wzoomnow = static_cast<uint32_t>(znow + dz);
    return MOTOR_RUN_STARTED;
}

int qf_motor_normal_fz_direct(uint32_t focus_target, uint32_t zoom_target)
{
    for (;;) {
        const uint32_t f = qf_motor_normal_focus_now_get(), z = qf_motor_normal_zoom_now_get();
        if (f == focus_target && z == zoom_target) return 0;
        motor_req_s focus{std::min<uint32_t>(f > focus_target ? f - focus_target : focus_target - f, 240),
                          f < focus_target ? word(MOTOR_ATTR_FOCUS_UP_DIR) : word(MOTOR_ATTR_FOCUS_DOWN_DIR),
                          AN41908_PERIOD_DEFAULT};
        motor_req_s zoom{std::min<uint32_t>(z > zoom_target ? z - zoom_target : zoom_target - z, 240),
                         z < zoom_target ? word(MOTOR_ATTR_ZOOM_UP_DIR) : word(MOTOR_ATTR_ZOOM_DOWN_DIR),
                         AN41908_PERIOD_DEFAULT};
        const int r = qf_motor_normal_fz_run(&zoom, &focus);
        if (r != MOTOR_RUN_STARTED) return r;
        if (!wait_not_busy()) {
            std::puts("**** AN41908 motor stayed busy: direct move stopped!");
            return -1;
        }
    }
}

int qf_motor_normal_find_pi(void)
{
    const uint32_t fdown = word(MOTOR_ATTR_FOCUS_DOWN_DIR), fup = word(MOTOR_ATTR_FOCUS_UP_DIR);
    if (fdown == fup) {
        std::printf(">>>> __%s__, __%d__, %d, %d\n", __func__, __LINE__, static_cast<int>(fdown), static_cast<int>(fup));
        return -1;
    }
    qf_motor_normal_pi_en(true);
    const pi_axis focus = {"Focus", false, FOCUS_PI_GROUP_NUM, FOCUS_PI_BIT_NUM,
                           static_cast<int>(word(MOTOR_ATTR_FOCUS_PI_LEVEL_DOWN)), static_cast<int>(word(MOTOR_ATTR_FOCUS_PI_LEVEL_UP)),
                           fdown, fup, static_cast<int32_t>(word(MOTOR_ATTR_FOCUS_PI_REF)),
                           static_cast<int32_t>(word(MOTOR_ATTR_FOCUS_OFFSET)), &focus_pi, &wfocusnow, &wfocusgoal};
    if (find_pi_axis(focus, static_cast<int32_t>(wfocusmin.load()), static_cast<int32_t>(wfocusmax.load())) != 0) {
        std::printf("**** [%s][%d] Focus find PI failed!\n", __func__, __LINE__);
        return -1;
    }
    const pi_axis zoom = {"Zoom", true, ZOOM_PI_GROUP_NUM, ZOOM_PI_BIT_NUM,
                          static_cast<int>(word(MOTOR_ATTR_ZOOM_PI_LEVEL_DOWN)), static_cast<int>(word(MOTOR_ATTR_ZOOM_PI_LEVEL_UP)),
                          word(MOTOR_ATTR_ZOOM_DOWN_DIR), word(MOTOR_ATTR_ZOOM_UP_DIR),
                          static_cast<int32_t>(word(MOTOR_ATTR_ZOOM_PI_REF)), static_cast<int32_t>(word(MOTOR_ATTR_ZOOM_OFFSET)),
                          &zoom_pi, &wzoomnow, &wzoomgoal};
    if (find_pi_axis(zoom, static_cast<int32_t>(wzoommin.load()), static_cast<int32_t>(wzoommax.load())) != 0) {
        std::printf("**** [%s][%d] Zoom find PI failed!\n", __func__, __LINE__);
        return -1;
    }
    qf_motor_normal_pi_en(false);
    return 0;
}

int qf_motor_normal_iris_set(uint32_t target)
{
    if (!motor_ctrl_func.pfn_an41908_set || !motor_ctrl_func.pfn_gpio_value_set) return 0;
    const uint32_t pair[2] = {AN41908_REG_IRIS, target & 0xFFFF};
    if (motor_ctrl_func.pfn_an41908_set(pair, 1) < 0) std::printf("__%s__, iris set failed!\n", __func__);
    qf_gpio_vd_pulse(motor_ctrl_func.pfn_gpio_value_set, VDIS_GROUP_NUM, VDIS_BIT_NUM);
    return 0;
}

int qf_motor_normal_init(const af_ctrl_func_s *ctrl)
{
    if (!ctrl) return -1;
    motor_ctrl_func = *ctrl;
    if (motor_ctrl_func.pfn_gpio_value_set) {
        qf_gpio_reset_pulse(motor_ctrl_func.pfn_gpio_value_set, RST_GROUP_NUM, RST_BIT_NUM);
        qf_sleep_ms(300);
    }
    if (!motor_ctrl_func.pfn_an41908_set) return 0;
    if (motor_ctrl_func.pfn_an41908_set(&motorinit_data[0][0], 14) < 0) std::puts("**** AN41908 init registers write failed!");
    const int r = qf_motor_normal_find_pi();
    qf_motor_normal_iris_set(200);
    return r;
}

int qf_motor_normal_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 2) return -1;
    if (cmd[1] == 10) {
        if (len < 3 || !motor_ctrl_func.pfn_an41908_get) return 0;
        uint32_t value = 0;
        if (motor_ctrl_func.pfn_an41908_get(cmd[2], &value) == -1) {
            std::printf(">>>> AN41908 read failed!, %X\n", cmd[2]);
            return -1;
        }
        std::printf(">>>> AN41908 %X read: %X\n", cmd[2], value);
        return 0;
    }
    if (cmd[1] == 11) {
        if (len >= 5 && cmd[2] == 0) qf_motor_normal_iris_set(cmd[3] * 256u + cmd[4]);
        return 0;
    }
    return -1;
}

int qf_motor_normal_af_register(void)
{
    af_motor_exp_s table{};
    table.pfn_init = qf_motor_normal_init;
    table.pfn_private_ctrl = qf_motor_normal_private_ctrl;
    table.pfn_fz_run = qf_motor_normal_fz_run;
    table.pfn_fz_direct = qf_motor_normal_fz_direct;
    table.pfn_status_get = Get_Motor_State;
    table.pfn_focus_now_get = qf_motor_normal_focus_now_get;
    table.pfn_focus_now_set = qf_motor_normal_focus_now_set;
    table.pfn_focus_goal_get = qf_motor_normal_focus_goal_get;
    table.pfn_zoom_now_get = qf_motor_normal_zoom_now_get;
    table.pfn_zoom_now_set = qf_motor_normal_zoom_now_set;
    table.pfn_zoom_goal_get = qf_motor_normal_zoom_goal_get;
    table.pfn_focus_goal_set = qf_motor_normal_focus_goal_set;
    table.pfn_zoom_goal_set = qf_motor_normal_zoom_goal_set;
    table.pfn_find_pi = qf_motor_normal_find_pi;
    table.pfn_iris_set = qf_motor_normal_iris_set;
    return qf_af_motor_ctrl_register_callback(&table);
}

int qf_motor_normal_af_unregister(void) { return qf_af_motor_ctrl_unregister_callback(); }
