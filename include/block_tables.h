// Entry tables (a child publishes its entries to its parent) and control tables (a parent hands
// functions down at init). Every entry returns 0 for success. A parent calls a slot only when it
// is set. Arguments a child does not take are passed as null or 0 by its parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

// Common entry shapes.
typedef int (*pfn_init_t)(void *info, void *param, void *result);
typedef int (*pfn_visca_ctrl_t)(const uint8_t *cmd, uint32_t len, void *result);
typedef int (*pfn_private_ctrl_t)(const uint8_t *cmd, uint32_t len);
typedef int (*pfn_fac_ctrl_t)(const uint8_t *cmd, uint32_t len, uint32_t channel, void *result);
typedef int (*pfn_run_t)(void *info, void *result);
typedef int (*pfn_attr_set_t)(const void *slice);
typedef int (*pfn_attr_get_t)(void *dest);

// A child's register callback: its table copied into the parent's (-1 for none).
template <typename T>
int entry_table_copy(T &dst, const T *src)
{
    if (!src) return -1;
    std::memcpy(&dst, src, sizeof dst);
    return 0;
}

// A child's unregister callback: every slot emptied.
template <typename T>
int entry_table_clear(T &dst)
{
    std::memset(&dst, 0, sizeof dst);
    return 0;
}

// ---- rows: how a parent calls its children ----------------------------------------------------
// A parent calls its children through rows of {entry, argument, message}: `fan_out` calls the
// same entry of each child in turn, `fan_route` the one child a command is for. An empty entry (a
// child not registered) is skipped and answers 0; a child's failure prints its row's
// message; the results combine as the block's rule for that call says.
enum class fan_combine {
    any_failure,    // every failure counts (or-ed): an early failure is not hidden by a later success
    first_failure,  // the first failure answers; the walk goes on
    stop,           // the first failure answers and ends the walk
    last,           // the last child called decides
    last_row,       // the table's last row decides (0 when that child is absent)
    none,           // failures are printed only; the call answers 0
};

// What a failed child prints: a line (as puts prints it), a text as it stands (`fan_text`), or a
// printf format taking one number (`fan_fmt`: the command byte, or a source line). Null: nothing.
struct fan_say {
    enum kind_t : uint8_t { line, text, format };
    const char *s = nullptr;
    kind_t kind = line;
    unsigned number = 0;

    constexpr fan_say() = default;
    constexpr fan_say(std::nullptr_t) {}
    constexpr fan_say(const char *line_text) : s(line_text) {}
    constexpr fan_say(const char *str, kind_t k, unsigned n) : s(str), kind(k), number(n) {}
    void operator()() const
    {
        if (!s) return;
        if (kind == line) std::puts(s);
        if (kind == text) std::fputs(s, stdout);
        if (kind == format) std::printf(s, number);
    }
};
constexpr fan_say fan_text(const char *text) { return {text, fan_say::text, 0}; }
constexpr fan_say fan_fmt(const char *format, unsigned number) { return {format, fan_say::format, number}; }

// The arguments of the entries' shapes.
struct fan_init_args {
    void *info, *param, *result;
};
struct fan_cmd_args {  // VISCA entries take (command, length, area), private entries (command, length)
    const uint8_t *cmd;
    uint32_t len;
    void *area = nullptr;
};
struct fan_fac_args {
    const uint8_t *cmd;
    uint32_t len;
    uint32_t channel;
    void *area;
};
struct fan_channel_args {  // the top blocks' factory entries: (channel, frame)
    uint32_t channel;
    const uint8_t *frame;
};
struct fan_run_args {
    void *info, *result;
};
struct sys_result_s;
struct fan_channel_cmd_args {  // the APP children's command entries: (channel, command, length[, record])
    uint32_t channel;
    const uint8_t *cmd;
    uint32_t len;
    sys_result_s *result = nullptr;
};

template <typename Fn, typename Arg>
struct fan_row {
    Fn fn;
    Arg arg;
    fan_say failed;                  // null: nothing printed
    void (*before)(void) = nullptr;  // run just before the call, only when the child is there
};

inline int fan_call(int (*fn)(void), std::nullptr_t) { return fn(); }
inline int fan_call(int (*fn)(uint32_t), uint32_t value) { return fn(value); }
template <typename T>
int fan_call(int (*fn)(T *), T *arg)  // one pointer: a slice, a control table, a frame
{
    return fn(arg);
}
inline int fan_call(pfn_init_t fn, const fan_init_args &a) { return fn(a.info, a.param, a.result); }
inline int fan_call(pfn_visca_ctrl_t fn, const fan_cmd_args &a) { return fn(a.cmd, a.len, a.area); }
inline int fan_call(pfn_private_ctrl_t fn, const fan_cmd_args &a) { return fn(a.cmd, a.len); }
inline int fan_call(pfn_fac_ctrl_t fn, const fan_fac_args &a) { return fn(a.cmd, a.len, a.channel, a.area); }
inline int fan_call(int (*fn)(uint32_t, const uint8_t *), const fan_channel_args &a) { return fn(a.channel, a.frame); }
inline int fan_call(pfn_run_t fn, const fan_run_args &a) { return fn(a.info, a.result); }
inline int fan_call(int (*fn)(uint32_t, const uint8_t *, uint32_t, sys_result_s *), const fan_channel_cmd_args &a)
{
    return fn(a.channel, a.cmd, a.len, a.result);
}
inline int fan_call(int (*fn)(uint32_t, const uint8_t *, uint32_t), const fan_channel_cmd_args &a) { return fn(a.channel, a.cmd, a.len); }

// One child: its result (0 when its entry is empty), its message on a failure.
template <typename Fn, typename Arg>
int fan_route(const fan_row<Fn, Arg> &row)
{
    if (!row.fn) return 0;
    if (row.before) row.before();
    const int r = fan_call(row.fn, row.arg);
    if (r != 0) row.failed();
    return r;
}

// One child called with `held` locked (and only the call: the message is printed after).
template <typename Fn, typename Arg, typename Lock>
int fan_route(const fan_row<Fn, Arg> &row, Lock &held)
{
    if (!row.fn) return 0;
    if (row.before) row.before();
    int r;
    {
        std::lock_guard lk(held);
        r = fan_call(row.fn, row.arg);
    }
    if (r != 0) row.failed();
    return r;
}

// Each child in turn. `start` is the answer when no child decides (the result of an earlier walk
// of the same call).
template <typename Fn, typename Arg, size_t N>
int fan_out(const fan_row<Fn, Arg> (&rows)[N], fan_combine how, int start = 0)
{
    int result = start;
    for (size_t i = 0; i < N; ++i) {
        if (!rows[i].fn) continue;
        const int r = fan_route(rows[i]);
        if (how == fan_combine::any_failure) result |= r;
        if ((how == fan_combine::first_failure || how == fan_combine::stop) && result == 0) result = r;
        if (how == fan_combine::last || (how == fan_combine::last_row && i == N - 1)) result = r;
        if (how == fan_combine::stop && r != 0) break;
    }
    return result;
}

// ---- ISP children --------------------------------------------------------------------------
struct isp_mipi_exp_s {  // also the VI table
    pfn_init_t pfn_init;
    pfn_visca_ctrl_t pfn_visca_ctrl;
    pfn_private_ctrl_t pfn_private_ctrl;
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
};
typedef isp_mipi_exp_s isp_vi_exp_s;

struct isp_sns_exp_s {
    pfn_init_t pfn_init;
    pfn_visca_ctrl_t pfn_visca_ctrl;
    pfn_private_ctrl_t pfn_private_ctrl;
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
    int (*pfn_gain_set)(uint32_t gain);                       // sensor gain units (gain_unit tenths of a dB)
    int (*pfn_shutter_set)(uint32_t shutter);                 // lines not exposed
    int (*pfn_middle_shutter_set)(uint32_t shutter);
    int (*pfn_short_shutter_set)(uint32_t shutter);
    int (*pfn_slowshutter_set)(uint32_t extra_lines, void *sns_area);  // publishes the SNS area when given
    int (*pfn_hlg_refresh)(void);
};

// The seven canonical slots: AE, DPC, AWB, and under AF the autofocus and zoom tracking.
struct isp_ae_exp_s {
    pfn_init_t pfn_init;
    pfn_visca_ctrl_t pfn_visca_ctrl;
    pfn_private_ctrl_t pfn_private_ctrl;
    pfn_fac_ctrl_t pfn_fac_ctrl;
    pfn_run_t pfn_run;
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
};
typedef isp_ae_exp_s isp_dpc_exp_s;
typedef isp_ae_exp_s isp_awb_exp_s;
typedef isp_ae_exp_s af_autofocus_exp_s;
typedef isp_ae_exp_s af_zoomtrack_exp_s;

struct isp_af_exp_s {
    pfn_init_t pfn_init;
    pfn_visca_ctrl_t pfn_visca_ctrl;
    pfn_private_ctrl_t pfn_private_ctrl;
    pfn_fac_ctrl_t pfn_fac_ctrl;
    pfn_run_t pfn_run;
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
    int (*pfn_iris_set)(uint32_t iris);
};

// ---- VPSS, OSD and VO children -------------------------------------------------------------
struct vpss_child_exp_s {  // ICR, IMAGE, GAMMA, DENOISE, SHARP; OSD TITLE and MENU
    pfn_init_t pfn_init;
    pfn_visca_ctrl_t pfn_visca_ctrl;
    pfn_private_ctrl_t pfn_private_ctrl;
    pfn_run_t pfn_run;
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
};
typedef vpss_child_exp_s vpss_icr_exp_s, vpss_image_exp_s, vpss_gamma_exp_s, vpss_denoise_exp_s, vpss_sharp_exp_s;
typedef vpss_child_exp_s osd_title_exp_s, osd_menu_exp_s;
typedef isp_ae_exp_s vpss_shading_exp_s, osd_privacymask_exp_s, vo_scaler_exp_s;
typedef isp_mipi_exp_s vo_vout_exp_s, vo_venc_exp_s;

// ---- APP children --------------------------------------------------------------------------

struct app_com_exp_s {
    int (*pfn_init)(const struct com_ctrl_func_s *ctrl);
    int (*pfn_task)(const uint8_t *cmd, uint32_t len);
};

struct app_visca_exp_s {
    int (*pfn_init)(const struct visca_ctrl_func_s *ctrl);
    int (*pfn_cmd)(uint32_t channel, const uint8_t *cmd, uint32_t len, sys_result_s *result);
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
    int (*pfn_fac)(const uint8_t *cmd, uint32_t len);
    int (*pfn_run)(void);
};

struct app_fac_exp_s {
    int (*pfn_init)(const struct fac_ctrl_func_s *ctrl);
    int (*pfn_cmd)(uint32_t channel, const uint8_t *cmd, uint32_t len);
    pfn_attr_set_t pfn_attr_set;
    pfn_attr_get_t pfn_attr_get;
};

// ---- control tables --------------------------------------------------------------------------
typedef int (*pfn_top_visca_ctrl_t)(const uint8_t *cmd, uint32_t len);
typedef int (*pfn_top_private_ctrl_t)(const uint8_t *cmd);
typedef int (*pfn_top_fac_ctrl_t)(uint32_t channel, const uint8_t *cmd);
typedef int (*pfn_socket_return_t)(uint32_t channel, const uint8_t *bytes, uint32_t len);

struct visca_ctrl_func_s {
    pfn_top_visca_ctrl_t pfn_isp_visca_ctrl;
    pfn_top_visca_ctrl_t pfn_vpss_visca_ctrl;
    pfn_top_visca_ctrl_t pfn_osd_visca_ctrl;
    pfn_top_visca_ctrl_t pfn_vo_visca_ctrl;
    pfn_socket_return_t pfn_socket_return;
};

struct com_ctrl_func_s {
    pfn_top_private_ctrl_t pfn_isp_private_ctrl;
    pfn_top_private_ctrl_t pfn_vpss_private_ctrl;
    pfn_top_private_ctrl_t pfn_osd_private_ctrl;
    pfn_top_private_ctrl_t pfn_vo_private_ctrl;
};

struct fac_ctrl_func_s {
    pfn_top_fac_ctrl_t pfn_isp_fac_ctrl;
    pfn_top_fac_ctrl_t pfn_vpss_fac_ctrl;  // VPSS and VO take no channel: their entries ignore it
    pfn_top_fac_ctrl_t pfn_osd_fac_ctrl;
    pfn_top_fac_ctrl_t pfn_vo_fac_ctrl;
    pfn_socket_return_t pfn_socket_return;
    pfn_attr_get_t pfn_isp_attr_get;
    pfn_attr_get_t pfn_vpss_attr_get;
    pfn_attr_get_t pfn_osd_attr_get;
    pfn_attr_get_t pfn_vo_attr_get;
    int (*pfn_visca_fac)(const uint8_t *cmd, uint32_t len);
};

struct af_ctrl_func_s {
    void (*pfn_gpio_value_set)(uint32_t group, uint32_t bit, uint32_t level);
    int (*pfn_gpio_value_get)(uint32_t group, uint32_t bit);
    int (*pfn_an41908_set)(const uint32_t *pairs, uint32_t count);
    int (*pfn_an41908_get)(uint32_t reg, uint32_t *value);
};

struct ae_sns_ctrl_func_s {
    int (*pfn_gain_set)(uint32_t gain);                       // sensor gain units (gain_unit tenths of a dB)
    int (*pfn_shutter_set)(uint32_t shutter);                 // lines not exposed
    int (*pfn_middle_shutter_set)(uint32_t shutter);
    int (*pfn_short_shutter_set)(uint32_t shutter);
    int (*pfn_slowshutter_set)(uint32_t extra_lines, void *sns_area);  // publishes the SNS area when given
    int (*pfn_hlg_refresh)(void);
    int (*pfn_iris_set)(uint32_t iris);
};

struct icr_ctrl_s {
    void (*pfn_reuse_set)(uint32_t reg, uint32_t value);
    int (*pfn_reuse_get)(uint32_t reg);
    void (*pfn_dir_set)(uint32_t group, uint32_t bit, uint32_t dir);
    int (*pfn_dir_get)(uint32_t group, uint32_t bit);
    void (*pfn_value_set)(uint32_t group, uint32_t bit, uint32_t level);
    int (*pfn_value_get)(uint32_t group, uint32_t bit);
};

struct menu_ctrl_func_s {
    int (*pfn_visca_cmd_set)(const uint8_t *cmd, uint32_t len);
};

// The APP block's entries that blocks below it call (the reply function and the VISCA command
// executor), handed down through the ground floor: see app_entries in block_entries.h.
struct app_entries_s {
    pfn_socket_return_t pfn_socket_return;
    int (*pfn_visca_cmd_set)(const uint8_t *cmd, uint32_t len);
};
