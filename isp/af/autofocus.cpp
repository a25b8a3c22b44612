// The AUTOFOCUS sub-block's entries: registration, init, tuning, the per-frame run that decides
// when the search evaluates, and the focus commands.
#include "isp/af/autofocus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/ipc_log.h"
#include "isp/af/af.h"
#include "isp/isp_stats_cfg.h"
#include "mpi/mpi_isp_awb.h"


namespace {

autofocus_state_s &S = g_autofocus;

// An IR-cut change restarts the search from any task id up to here, never during a lens move.
constexpr uint32_t kIrRestartTaskMax = 24;

// The lens task id as the last command or run left it (the search's own copy is the last
// evaluation's).
uint32_t lens_task_now() { return g_ulTaskID.load(); }

// A zoom or direct move runs: a focus command leaves it to run, and its end starts the autofocus
// in the mode then in force (or the manual focus asked for), so no command stops the lens halfway
// with the move still counted as running.
bool lens_moving()
{
    const uint32_t id = lens_task_now();
    return id >= LENS_TASK_CONT_ZOOM && id <= LENS_TASK_FOCUS_DIRECT;
}

void manual_focus_task()
{
    if (!lens_moving()) AF_SetPriId(LENS_TASK_MANUAL_FOCUS);
}

// A search asked for by a command; the lens's move, when one runs, starts it at its end.
void restart_by_command(bool check)
{
    if (!lens_moving()) autofocus_restart(check);
}

uint32_t clamp_index(uint32_t value)
{
    const uint32_t v = value & 0xFF;
    return v < 1 ? 1 : v > 7 ? 7 : v;
}

// Focus far/near/stop and the manual step.
void focus_command(uint8_t pp)
{
    const uint32_t s = pp < 0x10 ? 7 : (pp & 7);
    S.manule_focus_step = 4 * (s + 1);
    if (pp == 0x00) {
        S.manule_flag = 0;
    } else if (pp == 0x02 || (pp >> 4) == 0x2) {
        manual_focus_task();
        S.manule_flag = 2;
    } else if (pp == 0x03 || (pp >> 4) == 0x3) {
        manual_focus_task();
        S.manule_flag = 1;
    }
}

void focus_mode_command(uint8_t pp)
{
    if (pp == 0x02) {
        // Auto focus asked for again (a preset recall, a host that repeats its settings): the
        // focus may stand sharp, and the check keeps it there.
        const bool kept = S.af_mode == AF_MODE_AUTO;
        S.af_mode = AF_MODE_AUTO;
        restart_by_command(kept);
    } else if (pp == 0x03) {
        S.af_mode = AF_MODE_MANUAL;
        manual_focus_task();
    } else if (pp == 0x10) {
        S.af_mode = S.af_mode == AF_MODE_AUTO ? AF_MODE_MANUAL : AF_MODE_AUTO;
    }
    S.autofocus_result.af_mode = S.af_mode;
}

void af_mode_command(uint8_t p)
{
    if (p == 0x00) {
        const bool kept = S.af_mode == AF_MODE_AUTO && S.zoom_trigger_flag == 0;
        S.af_mode = AF_MODE_AUTO;
        S.zoom_trigger_flag = 0;
        restart_by_command(kept);
    } else if (p == 0x02) {
        S.af_mode = AF_MODE_AUTO;
        S.zoom_trigger_flag = AF_ZOOM_TRIGGER;
    }
    S.autofocus_result.zoom_trigger_flag = S.zoom_trigger_flag;
}

uint32_t percent_of(uint32_t d, uint32_t base)
{
    const uint64_t b = static_cast<uint64_t>(base) + 1;
    return static_cast<uint32_t>(100ull * d / b);
}


}  // namespace

int qf_autofocus_af_register(void)
{
    static const af_autofocus_exp_s table = {
        qf_autofocus_init,    qf_autofocus_visca_ctrl,   qf_autofocus_private_ctrl, qf_autofocus_fac_ctrl,
        qf_autofocus_run,     qf_autofocus_attr_set,     qf_autofocus_attr_get,
    };
    return qf_af_autofocus_register_callback(&table);
}

int qf_autofocus_af_unregister(void)
{
    return qf_af_autofocus_unregister_callback();
}

int qf_autofocus_attr_set(const void *record)
{
    if (record) std::memcpy(&S.autofocus, record, sizeof S.autofocus);
    return 0;
}

int qf_autofocus_attr_get(void *) { return 0; }

int qf_autofocus_fac_ctrl(const uint8_t *, uint32_t, uint32_t, void *) { return 0; }

// The lens table and geometry are kept first: a statistics configuration the platform refuses
// must not leave autofocus without its lens.
int qf_autofocus_init(void *geometry, void *lens_func, void *)
{
    if (lens_func) {
        std::memcpy(&S.stAutoFocusFunc, lens_func, sizeof S.stAutoFocusFunc);
        S.have_func = true;
        if (geometry) std::memcpy(&S.InitInfo, geometry, sizeof S.InitInfo);
    }
    std::lock_guard lk(stats_cfg_lock);
    mpi_isp_stats_cfg_s cfg{};
    if (HI_MPI_ISP_GetStatisticsConfig(IspDev, &cfg) != 0) {
        AF_POST("HI_MPI_ISP_GetStatisticsConfig error!\n");
        return -1;
    }
    static_assert(sizeof cfg.au32Af == AFW_STATS_CFG_WORDS * sizeof(uint32_t));
    std::memcpy(cfg.au32Af, S.autofocus.au32Word, sizeof cfg.au32Af);
    if (HI_MPI_ISP_SetStatisticsConfig(IspDev, &cfg) != 0) {
        AF_POST("HI_MPI_ISP_SetStatisticsConfig error!\n");
        return -1;
    }
    return 0;
}

int qf_autofocus_run(void *run_info, void *result)
{
    S.frame_count += 1;
    // A lens move holds the search: its end is taken on the first frame, whatever pace the
    // search had before it.
    const auto *info = static_cast<const af_run_info_s *>(run_info);
    if (info && info->task_id >= LENS_TASK_CONT_ZOOM && info->task_id <= LENS_TASK_FOCUS_DIRECT)
        Init_frame_delay(0);
    if (S.delay_count_now > 0) {
        --S.delay_count_now;
        return 0;
    }
    S.delay_count_now = S.delay_count_init;
    if (run_info) std::memcpy(&S.afruninfo, run_info, sizeof S.afruninfo);
    __GetDefinition(static_cast<const mpi_isp_af_zone_s *>(S.afruninfo.af_statistics));
    const uint32_t id = autofocus_task_id();
    // A scan that another command ended is written out as far as it went.
    if (S.scan_active && id != LENS_TASK_FOCUS_SCAN) autofocus_scan_finish();
    if (id < LENS_TASK_AF_LIMIT && AutoFocusCheckStableStatus()) AutoFocus();
    S.autofocus_result.af_speed_index = AF_Speed_Index.load();
    S.autofocus_result.af_sensitivity_index = AF_Sensitivity_Index.load();
    if (result) std::memcpy(result, &S.autofocus_result, sizeof S.autofocus_result);
    return 0;
}

void AF_Speed(uint32_t value) { AF_Speed_Index = clamp_index(value); }
void AF_Sensitivity(uint32_t value) { AF_Sensitivity_Index = clamp_index(value); }

namespace {

void autofocus_command(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 5) return;
    const uint8_t p = cmd[4];
    switch (cmd[3]) {
    case 0x01:
        // The filter's focus shift is a small move of the lens: the check finds the focus from it.
        if (S.af_mode == AF_MODE_AUTO && lens_task_now() <= kIrRestartTaskMax) autofocus_restart(true);
        break;
    case 0x08: focus_command(p); break;
    case 0x18: restart_by_command(false); break;
    case 0x38: focus_mode_command(p); break;
    case 0x57: af_mode_command(p); break;
    case 0x40:
        if (len < 6) break;
        if (p == 0x61) AF_Speed(cmd[5]);
        if (p == 0x62) AF_Sensitivity(cmd[5]);
        break;
    default: break;  // 27 and 58 are taken without action
    }
}

}  // namespace

// The command taken, then the record copied into `result` (the AF block's half of its area), as
// a run does: the block publishes it before the command is answered.
int qf_autofocus_visca_ctrl(const uint8_t *cmd, uint32_t len, void *result)
{
    autofocus_command(cmd, len);
    S.autofocus_result.af_speed_index = AF_Speed_Index.load();
    S.autofocus_result.af_sensitivity_index = AF_Sensitivity_Index.load();
    if (result) std::memcpy(result, &S.autofocus_result, sizeof S.autofocus_result);
    return 0;
}

int qf_autofocus_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 3) return 0;
    const auto &n = S.nowDef, &sv = S.saveDef;
    const uint32_t lo = S.afruninfo.focus_min, hi = S.afruninfo.focus_max;
    switch (cmd[2]) {
    case 0: std::printf("focusmin:%u focusmax:%u\n", lo, hi); break;
    case 1: {
        uint32_t d[AF_MEASURES], pc[AF_MEASURES];
        for (int m = 0; m < AF_MEASURES; ++m) {
            const int64_t diff = static_cast<int64_t>(sharpness_word(n, m)) - sharpness_word(sv, m);
            d[m] = static_cast<uint32_t>(std::llabs(diff));
            pc[m] = percent_of(d[m], sharpness_word(sv, m));
        }
        std::printf("\033[1;37mRun -> [%u %u %u %u] [%u %u %u %u] [%u %u %u %u] [%u %u]\n", n.sum_v1, n.sum_v2, n.sum_h1,
                    n.sum_h2, d[0], d[1], d[2], d[3], pc[0], pc[1], pc[2], pc[3], n.sum_highlight, n.sum_luma);
        break;
    }
    case 3: std::printf("[%u %u]\n", n.mix1, n.mix2); break;
    case 7: {
        const uint32_t f = S.stAutoFocusFunc.pfn_focus_now_get ? S.stAutoFocusFunc.pfn_focus_now_get() : 0;
        const auto &l = S.lstDef, &m = S.maxDef;
        std::printf("\033[1;37mRun -> %u [%u %u %u %u] [%u %u %u %u] [%u %u %u %u] %u\n", f, n.sum_v1, n.sum_v2, n.sum_h1,
                    n.sum_h2, l.sum_v1, l.sum_v2, l.sum_h1, l.sum_h2, m.sum_v1, m.sum_v2, m.sum_h1, m.sum_h2, S.frame_count);
        break;
    }
    case 8: autofocus_scan_start(); break;
    case 9: std::printf("[%u %u %u %u]\n", lo, hi, hi, lo); break;
    case 10: S.read_flag = 1; break;
    default: break;
    }
    std::fflush(stdout);
    return 0;
}
