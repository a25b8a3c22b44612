// The AF sub-block: registration of MOTOR, AUTOFOCUS and ZOOMTRACK, the attribute split, init
// with the lens geometry and lens function table, the per-frame run, command routing, the iris
// pass-through and the lens re-initialisation.
#include "af.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "base/file_util.h"
#include "mpi/mpi_isp.h"
#include "sys_result.h"

std::atomic<uint32_t> g_ulTaskID{LENS_TASK_START};
std::atomic<uint32_t> lenscorrection_flag{0};
qf_seam_mutex<std::mutex> LensInit_Lock;
af_attr_s af_attr;
af_result_s af_result;
lens_init_info_s zoomtrack_init_info;
uint16_t zoommax, focusfar, zoommin, focusnear, lensZoomK = 16;

namespace {

af_motor_exp_s af_motor_exp;
af_autofocus_exp_s af_autofocus_exp;
af_zoomtrack_exp_s af_zoomtrack_exp;
af_ctrl_func_s af_ctrl_func;
af_run_info_s af_run_info;
// The area record as the children last copied it: a run and a command assemble and publish it
// one at a time (the extension setters take no LensInit_Lock).
std::mutex af_result_lock;

// af_result_lock held.
void publish(void *area)
{
    af_result.autofocus.lens_task_id = g_ulTaskID.load();
    if (area) sys_result_publish(*static_cast<af_result_s *>(area), af_result);
}

lens_init_info_s geometry_from_attr()
{
    const uint32_t *w = af_attr.motor.au32Word;
    lens_init_info_s g{};
    g.zoom_min = static_cast<uint16_t>(w[MOTOR_ATTR_ZOOM_MIN]);
    g.zoom_max = static_cast<uint16_t>(w[MOTOR_ATTR_ZOOM_MAX]);
    g.focus_min = static_cast<uint16_t>(w[MOTOR_ATTR_FOCUS_MIN]);
    g.focus_max = static_cast<uint16_t>(w[MOTOR_ATTR_FOCUS_MAX]);
    g.zoom_down_dir = static_cast<uint8_t>(w[MOTOR_ATTR_ZOOM_DOWN_DIR]);
    g.zoom_up_dir = static_cast<uint8_t>(w[MOTOR_ATTR_ZOOM_UP_DIR]);
    g.focus_down_dir = static_cast<uint8_t>(w[MOTOR_ATTR_FOCUS_DOWN_DIR]);
    g.focus_up_dir = static_cast<uint8_t>(w[MOTOR_ATTR_FOCUS_UP_DIR]);
    g.motor_type = w[MOTOR_ATTR_MOTOR_TYPE];
    return g;
}

// Without MOTOR's operations the table holds only the task setter.
af_lens_func_s lens_func_table()
{
    return {static_cast<const af_lens_ops_s &>(af_motor_exp), qf_af_task_set};
}

// The factory lens offsets over the library's, when the file holds them (MOTOR's input).
void lens_offsets_read(void)
{
    int32_t offsets[2];
    const int r = qf_lensoffset_read(af_attr.motor, offsets);
    if (r == 1) {
        af_attr.motor.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = static_cast<uint32_t>(offsets[0]);
        af_attr.motor.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = static_cast<uint32_t>(offsets[1]);
    } else if (r == 0) {
        std::printf("open file failed\n");
    }
}

// A failed child's line: "**** [entry][source line] what failed!".
#define AF_FAILED(entry, what) fan_fmt("**** [" entry "][%d] " what " failed!\n", __LINE__)

using visca_row = fan_row<pfn_visca_ctrl_t, fan_cmd_args>;
using private_row = fan_row<pfn_private_ctrl_t, fan_cmd_args>;
using register_row = fan_row<int (*)(void), std::nullptr_t>;

}  // namespace

int qf_af_motor_register_callback(const af_motor_exp_s *t) { return entry_table_copy(af_motor_exp, t); }
int qf_af_autofocus_register_callback(const af_autofocus_exp_s *t) { return entry_table_copy(af_autofocus_exp, t); }
int qf_af_zoomtrack_register_callback(const af_zoomtrack_exp_s *t) { return entry_table_copy(af_zoomtrack_exp, t); }
int qf_af_motor_unregister_callback(void) { return entry_table_clear(af_motor_exp); }
int qf_af_autofocus_unregister_callback(void) { return entry_table_clear(af_autofocus_exp); }
int qf_af_zoomtrack_unregister_callback(void) { return entry_table_clear(af_zoomtrack_exp); }

// No platform AF library is bound: autofocus is handed the frame's ISP statistics.
HI_S32 HI_MPI_AF_Register(ISP_DEV, const mpi_alg_lib_s *) { return 0; }
HI_S32 HI_MPI_AF_UnRegister(ISP_DEV, const mpi_alg_lib_s *) { return 0; }

int qf_af_isp_register(void)
{
    const register_row children[] = {
        {qf_motor_af_register, nullptr, AF_FAILED("qf_af_isp_register", "qf_motor_af_register")},
        {qf_autofocus_af_register, nullptr, AF_FAILED("qf_af_isp_register", "qf_autofocus_af_register")},
        {qf_zoomtrack_af_register, nullptr, AF_FAILED("qf_af_isp_register", "qf_zoomtrack_af_register")},
    };
    if (const int r = fan_out(children, fan_combine::stop); r != 0) return r;
    const isp_af_exp_s table = {qf_af_init, qf_af_visca_ctrl, qf_af_private_ctrl, qf_af_fac_ctrl,
                                qf_af_run,  qf_af_attr_set,   qf_af_attr_get,     qf_af_iris_set};
    return qf_isp_af_register_callback(&table);
}

int qf_af_isp_unregister(void)
{
    const register_row children[] = {
        {qf_motor_af_unregister, nullptr, "**** Motor unregister failed!"},
        {qf_autofocus_af_unregister, nullptr, "**** Autofocus unregister failed!"},
        {qf_zoomtrack_af_unregister, nullptr, "**** Zoomtrack unregister failed!"},
    };
    fan_out(children, fan_combine::none);
    return qf_isp_af_unregister_callback();
}

int qf_af_init(void *, void *ctrl, void *)
{
    int result = 0;
    if (ctrl) {
        std::memcpy(&af_ctrl_func, ctrl, sizeof af_ctrl_func);
    } else {
        result = -1;
    }
    // AUTOFOCUS and ZOOMTRACK copy what they are handed.
    lens_init_info_s geometry = geometry_from_attr();
    af_lens_func_s funcs = lens_func_table();
    const fan_row<int (*)(const af_ctrl_func_s *), const af_ctrl_func_s *> motor[] = {
        {af_motor_exp.pfn_init, &af_ctrl_func, AF_FAILED("qf_af_init", "af_motor_exp.pfn_init")},
    };
    const fan_row<pfn_init_t, fan_init_args> lens[] = {
        {af_autofocus_exp.pfn_init, {&geometry, &funcs, nullptr}, AF_FAILED("qf_af_init", "af_autofocus_exp.pfn_init")},
        {af_zoomtrack_exp.pfn_init, {&zoomtrack_init_info, &funcs, nullptr}, AF_FAILED("qf_af_init", "af_zoomtrack_exp.pfn_init"),
         [] { zoomtrack_init_info = geometry_from_attr(); }},
    };
    result = fan_out(lens, fan_combine::last, fan_out(motor, fan_combine::last, result));
    qf_af_task_set(LENS_TASK_MOVE_ENDED);
    return result;
}

int qf_af_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::memcpy(&af_attr, slice, sizeof af_attr);
    const fan_row<pfn_attr_set_t, const void *> children[] = {
        {af_motor_exp.pfn_attr_set, &af_attr.motor, AF_FAILED("qf_af_attr_set", "af_motor_exp.pfn_attr_set"), lens_offsets_read},
        {af_autofocus_exp.pfn_attr_set, &af_attr.autofocus, AF_FAILED("qf_af_attr_set", "af_autofocus_exp.pfn_attr_set")},
        {af_zoomtrack_exp.pfn_attr_set, &af_attr.pst_curve, AF_FAILED("qf_af_attr_set", "af_zoomtrack_exp.pfn_attr_set")},
    };
    const int result = fan_out(children, fan_combine::last);
    if (af_attr.pst_curve) {
        const auto *h = reinterpret_cast<const uint32_t *>(af_attr.pst_curve);
        zoommax = static_cast<uint16_t>(h[0]);
        focusfar = static_cast<uint16_t>(h[1]);
        zoommin = static_cast<uint16_t>(h[2]);
        focusnear = static_cast<uint16_t>(h[3]);
        lensZoomK = static_cast<uint16_t>(h[4]);
    }
    return result;
}

int qf_af_attr_get(void *dest)
{
    if (!dest) return 0;
    const fan_row<pfn_attr_get_t, void *> children[] = {
        {af_motor_exp.pfn_attr_get, &af_attr.motor, AF_FAILED("qf_af_attr_get", "af_motor_exp.pfn_attr_get")},
        {af_autofocus_exp.pfn_attr_get, &af_attr.autofocus, AF_FAILED("qf_af_attr_get", "af_autofocus_exp.pfn_attr_get")},
        {af_zoomtrack_exp.pfn_attr_get, &af_attr.pst_curve, AF_FAILED("qf_af_attr_get", "af_zoomtrack_exp.pfn_attr_get")},
    };
    const int result = fan_out(children, fan_combine::last);
    std::memcpy(dest, &af_attr, sizeof af_attr);
    return result;
}

// The task id is read and the run information built under the lock: a command that set the id
// while this thread waited for the lock is not overwritten by a run acting on an older id.
int qf_af_run(void *run_info, void *area)
{
    std::lock_guard lk(LensInit_Lock);
    std::lock_guard held(af_result_lock);
    if (run_info) std::memcpy(&af_run_info, run_info, sizeof af_run_info);
    af_run_info.task_id = g_ulTaskID.load();
    af_run_info.lenscorrection_flag = lenscorrection_flag.load();
    const fan_row<pfn_run_t, fan_run_args> children[] = {
        {af_zoomtrack_exp.pfn_run, {&af_run_info, &af_result.zoomtrack}, nullptr},
        {af_autofocus_exp.pfn_run, {&af_run_info, &af_result.autofocus}, nullptr},
    };
    const int result = fan_out(children, fan_combine::last);
    publish(area);
    return result;
}

namespace {

int af_command(const uint8_t *cmd, uint32_t len)
{
    const uint8_t c = cmd[3];
    if (c == 0 || c > 0x58) return -1;
    // Each child copies its record into its half of the area record as it takes the command.
    const visca_row autofocus{af_autofocus_exp.pfn_visca_ctrl, {cmd, len & 0xFF, &af_result.autofocus},
                              AF_FAILED("qf_af_visca_ctrl", "af_autofocus_exp.pfn_visca_ctrl")};
    const visca_row zoomtrack{af_zoomtrack_exp.pfn_visca_ctrl, {cmd, len & 0xFF, &af_result.zoomtrack},
                              AF_FAILED("qf_af_visca_ctrl", "af_zoomtrack_exp.pfn_visca_ctrl")};
    // The extension setters run beside a lens operation in progress; the rest wait for it.
    const auto locked = [](const visca_row &row) {
        std::lock_guard lk(LensInit_Lock);
        std::lock_guard held(af_result_lock);
        return fan_route(row);
    };
    const auto unlocked = [](const visca_row &row) {
        std::lock_guard held(af_result_lock);
        return fan_route(row);
    };
    switch (c) {
    case 0x01:
        locked(autofocus);
        locked(zoomtrack);
        return 0;
    case 0x07: case 0x11: case 0x28: case 0x47: case 0x48:
        return locked(zoomtrack);
    case 0x08: case 0x18: case 0x27: case 0x38: case 0x57: case 0x58:
        return locked(autofocus);
    case 0x19:
        ipc_lens_init();
        return 0;
    case 0x40:
        if (len < 5) return -1;
        if (cmd[4] == 0x23) return unlocked(zoomtrack);
        if (cmd[4] == 0x61 || cmd[4] == 0x62) return unlocked(autofocus);
        return -1;
    default: return -1;
    }
}

}  // namespace

int qf_af_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (!cmd || len < 4) return -1;
    const int r = af_command(cmd, len);
    std::lock_guard held(af_result_lock);
    publish(area);
    return r;
}

int qf_af_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 2) return -1;
    switch (cmd[1]) {
    case 9: case 10: case 11:
        return fan_route(private_row{af_motor_exp.pfn_private_ctrl, {cmd, len}, AF_FAILED("qf_af_private_ctrl", "af_motor_exp.pfn_private_ctrl")});
    case 50:
        return fan_route(private_row{af_autofocus_exp.pfn_private_ctrl, {cmd, len},
                                     AF_FAILED("qf_af_private_ctrl", "af_autofocus_exp.pfn_private_ctrl")},
                         LensInit_Lock);
    case 51:
        return fan_route(private_row{af_zoomtrack_exp.pfn_private_ctrl, {cmd, len},
                                     AF_FAILED("qf_af_private_ctrl", "af_zoomtrack_exp.pfn_private_ctrl")},
                         LensInit_Lock);
    default: return -1;
    }
}

int qf_af_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t, void *)
{
    if (!cmd || len < 4) return 0;
    int r = 0;
    if (cmd[1] == 0xB8 && (cmd[2] == 0x01 || cmd[2] == 0x02) && cmd[3] == 0x80) {
        lenscorrection_flag = 1;
        r = StartLensCorrection();
        lenscorrection_flag = 0;
    }
    return r;
}

// No AF lock: MOTOR serialises the iris with every other lens operation.
int qf_af_iris_set(uint32_t target)
{
    return fan_route(fan_row<int (*)(uint32_t), uint32_t>{af_motor_exp.pfn_iris_set, target & 0xFFFF, nullptr});
}

void qf_af_task_set(uint32_t id) { g_ulTaskID = id; }

int ipc_lens_init(void)
{
    std::lock_guard lk(LensInit_Lock);
    qf_sleep_ms(100);
    const int r = fan_route(register_row{af_motor_exp.pfn_find_pi, nullptr, nullptr});
    fan_route(fan_row<pfn_init_t, fan_init_args>{af_zoomtrack_exp.pfn_init, {}, nullptr});
    return r;
}
