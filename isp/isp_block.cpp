// The ISP top block: registration of its seven children and the algorithm libraries, the
// attribute split, init with the control tables, and the two ISP threads.
#include "isp_block.h"

#include <cstdio>
#include <cstring>

#include "block_entries.h"
#include "isp/af/an41908_spi.h"
#include "mpi/mpi_isp.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "sys_result.h"
#include "value_sets.h"

isp_info_s isp_info;
isp_mipi_exp_s isp_mipi_exp;
isp_sns_exp_s isp_sns_exp;
isp_vi_exp_s isp_vi_exp;
isp_ae_exp_s isp_ae_exp;
isp_af_exp_s isp_af_exp;
isp_awb_exp_s isp_awb_exp;
isp_dpc_exp_s isp_dpc_exp;

namespace {

const mpi_alg_lib_s kAeLib = {0, "hisi_ae_lib"};
const mpi_alg_lib_s kAfLib = {0, "hisi_af_lib"};
const mpi_alg_lib_s kAwbLib = {0, "hisi_awb_lib"};

}  // namespace

int qf_isp_mipi_register_callback(const isp_mipi_exp_s *t) { return entry_table_copy(isp_mipi_exp, t); }
int qf_isp_sns_register_callback(const isp_sns_exp_s *t) { return entry_table_copy(isp_sns_exp, t); }
int qf_isp_vi_register_callback(const isp_vi_exp_s *t) { return entry_table_copy(isp_vi_exp, t); }
int qf_isp_ae_register_callback(const isp_ae_exp_s *t) { return entry_table_copy(isp_ae_exp, t); }
int qf_isp_af_register_callback(const isp_af_exp_s *t) { return entry_table_copy(isp_af_exp, t); }
int ipc_isp_awb_register_callback(const isp_awb_exp_s *t) { return entry_table_copy(isp_awb_exp, t); }
int qf_isp_dpc_register_callback(const isp_dpc_exp_s *t) { return entry_table_copy(isp_dpc_exp, t); }

int qf_isp_mipi_unregister_callback(void) { return entry_table_clear(isp_mipi_exp); }
int qf_isp_sns_unregister_callback(void) { return entry_table_clear(isp_sns_exp); }
int qf_isp_vi_unregister_callback(void) { return entry_table_clear(isp_vi_exp); }
int qf_isp_ae_unregister_callback(void) { return entry_table_clear(isp_ae_exp); }
int qf_isp_af_unregister_callback(void) { return entry_table_clear(isp_af_exp); }
int ipc_isp_awb_unregister_callback(void) { return entry_table_clear(isp_awb_exp); }
int qf_isp_dpc_unregister_callback(void) { return entry_table_clear(isp_dpc_exp); }

// Every step's failure counts: an early failure is not hidden behind a later success.
int qf_isp_block_register(void)
{
    const fan_row<int (*)(void), std::nullptr_t> front[] = {
        {qf_mipi_isp_register, nullptr, ">>>> ISP mipi block register failed!"},
        {qf_sns_isp_register, nullptr, ">>>> ISP sensor block register failed!"},
        {qf_vi_isp_register, nullptr, ">>>> ISP VI block register failed!"},
    };
    int result = fan_out(front, fan_combine::any_failure);

    {
        int r = qf_ae_isp_register();
        if (r != 0) {
            std::puts(">>>> ISP AE block register failed!");
        } else {
            r = HI_MPI_AE_Register(IspDev, &kAeLib);
            if (r != 0) std::printf("%s: HI_MPI_AE_Register failed!\n", "qf_isp_block_register");
        }
        result |= r;
    }
    {
        int r = qf_af_isp_register();
        if (r != 0) {
            std::puts(">>>> ISP AF block register failed!");
        } else {
            r = HI_MPI_AF_Register(IspDev, &kAfLib);
            if (r != 0) std::printf("%s: HI_MPI_AF_Register failed!\n", "qf_isp_block_register");
        }
        result |= r;
    }
    {
        int r = ipc_awb_isp_register();
        if (r == 0) {
            // The white-balance library failing does not keep defect-pixel correction away.
            r = HI_MPI_AWB_Register(IspDev, &kAwbLib);
            if (r != 0) std::printf("%s: HI_MPI_AWB_Register failed!\n", "qf_isp_block_register");
        } else {
            std::puts(">>>> ISP AWB block register failed!");
        }
        result |= r;
    }
    const fan_row<int (*)(void), std::nullptr_t> back[] = {
        {qf_dpc_isp_register, nullptr, ">>>> ISP DPC block register failed!"},
    };
    return result | fan_out(back, fan_combine::any_failure);
}

// The record is copied first, so each child copies its slice from a stable image.
int qf_isp_attr_set(const isp_attr_s *attr)
{
    if (!attr) return -1;
    isp_attr_s copy;
    std::memcpy(&copy, attr, sizeof copy);
    // The receiver and the sensor must agree on the WDR switch; the sensor's attribute decides.
    if (copy.mipi.wdr_switch != copy.sns.wdr_switch) {
        std::printf(">>>> ISP mipi WDR switch %u differs from the sensor's %u: following the sensor\n", copy.mipi.wdr_switch,
                    copy.sns.wdr_switch);
        copy.mipi.wdr_switch = copy.sns.wdr_switch;
    }
    const fan_row<pfn_attr_set_t, const void *> rows[] = {
        {isp_mipi_exp.pfn_attr_set, &copy.mipi, ">>>> ISP mipi block attr set failed!"},
        {isp_sns_exp.pfn_attr_set, &copy.sns, ">>>> ISP sensor block attr set failed!"},
        {isp_vi_exp.pfn_attr_set, &copy.vi, ">>>> ISP VI block attr set failed!"},
        {isp_ae_exp.pfn_attr_set, &copy.ae, ">>>> ISP AE block attr set failed!"},
        {isp_af_exp.pfn_attr_set, &copy.af, ">>>> ISP AF block attr set failed!"},
        {isp_awb_exp.pfn_attr_set, &copy.awb, ">>>> ISP AWB block attr set failed!"},
        {isp_dpc_exp.pfn_attr_set, &copy.dpc, ">>>> ISP DPC block attr set failed!"},
    };
    return fan_out(rows, fan_combine::any_failure);
}

// Children fill their slices of a zeroed record; slices nobody fills read 0.
int qf_isp_attr_get(void *dest)
{
    if (!dest) return -1;
    isp_attr_s tmp;
    std::memset(&tmp, 0, sizeof tmp);
    const fan_row<pfn_attr_get_t, void *> rows[] = {
        {isp_mipi_exp.pfn_attr_get, &tmp.mipi, ">>>> ISP mipi block attr get failed!"},
        {isp_sns_exp.pfn_attr_get, &tmp.sns, ">>>> ISP sensor block attr get failed!"},
        {isp_vi_exp.pfn_attr_get, &tmp.vi, ">>>> ISP VI block attr get failed!"},
        {isp_ae_exp.pfn_attr_get, &tmp.ae, ">>>> ISP AE block attr get failed!"},
        {isp_af_exp.pfn_attr_get, &tmp.af, ">>>> ISP AF block attr get failed!"},
        {isp_awb_exp.pfn_attr_get, &tmp.awb, ">>>> ISP AWB block attr get failed!"},
        {isp_dpc_exp.pfn_attr_get, &tmp.dpc, ">>>> ISP DPC block attr get failed!"},
    };
    int result = fan_out(rows, fan_combine::any_failure);
    std::memcpy(dest, &tmp, sizeof tmp);
    return result;
}

// The sensor's exposure setters and the lens iris, as the SNS and AF tables hold them now.
ae_sns_ctrl_func_s isp_ae_actuators(void)
{
    return {isp_sns_exp.pfn_gain_set,        isp_sns_exp.pfn_shutter_set,     isp_sns_exp.pfn_middle_shutter_set,
            isp_sns_exp.pfn_short_shutter_set, isp_sns_exp.pfn_slowshutter_set, isp_sns_exp.pfn_hlg_refresh,
            isp_af_exp.pfn_iris_set};
}

int qf_isp_init(void)
{
    // 1. Addresses into sys_result.
    isp_info.sns_area = &sys_result.sns;
    isp_info.vi_sns_area = &sys_result.sns;
    isp_info.ae_info.sns_area = &sys_result.sns;
    isp_info.ae_info.zoom_position = &sys_result.af.zoomtrack.zoom_position;
    isp_info.ae_area = &sys_result.ae;

    // 2. Receiver, sensor, video input. 3. AF, with the GPIO and lens-driver access. 4. AE, with
    // the sensor's exposure setters and the lens iris. 5, 6. AWB and DPC.
    af_ctrl_func_s af_ctrl = {qf_gpio_value_set, qf_gpio_value_get, qf_an41908_set, qf_an41908_get};
    ae_sns_ctrl_func_s ae_ctrl = isp_ae_actuators();
    const fan_row<pfn_init_t, fan_init_args> children[] = {
        {isp_mipi_exp.pfn_init, {&isp_info, nullptr, nullptr}, ">>>> ISP sensor block init failed!"},
        {isp_sns_exp.pfn_init, {nullptr, nullptr, &sys_result.sns}, ">>>> ISP sensor block init failed!"},
        {isp_vi_exp.pfn_init, {&isp_info.vi_sns_area, nullptr, &sys_result.vi}, ">>>> ISP VI block init failed!"},
        {isp_af_exp.pfn_init, {isp_info.af_init_spare, &af_ctrl, nullptr}, ">>>> ISP AF block init failed!"},
        {isp_ae_exp.pfn_init, {&isp_info.ae_info, &ae_ctrl, &sys_result.ae}, ">>>> ISP AE block init failed!"},
        {isp_awb_exp.pfn_init, {}, ">>>> ISP AWB block init failed!"},
        {isp_dpc_exp.pfn_init, {}, ">>>> ISP DPC block init failed!"},
    };
    const int result = fan_out(children, fan_combine::last);

    // 7. The platform ISP loop, then the frame loop; they run for the life of the process.
    if (qf_thread_start("isp_hisi_run", hisi_isp_run, nullptr) != 0) {
        std::puts("**** Isp run pthread_create failed.");
        return -1;
    }
    if (qf_thread_start("isp_run", qf_isp_run, nullptr) != 0) {
        std::puts("**** Isp run pthread_create failed.");
        return -1;
    }
    return result;
}

void *hisi_isp_run(void *)
{
    HI_S32 r = HI_MPI_ISP_Run(IspDev);
    if (r != 0) std::printf("HI_MPI_ISP_Run failed with %#x!\n", static_cast<unsigned>(r));
    return nullptr;
}

// 400 ms while the lens rests or autofocus runs, 40 ms while a lens move runs (task ids from
// LENS_TASK_AF_LIMIT on, the start value among them), so zoom tracking steps at least every 40 ms.
uint32_t qf_isp_vd_timeout_ms(void)
{
    auto task = static_cast<int32_t>(sys_result_word(sys_result.af, AF_WORD_LENS_TASK_ID));
    return task < int32_t{LENS_TASK_AF_LIMIT} ? 400 : 40;
}

namespace {

// The frame's inputs, copied just before the runs that take them.
void af_inputs(void)
{
    af_run_info_s &a = isp_info.af_run_info;
    a.frame_rate = sys_result_word(sys_result.sns, SNS_WORD_FRAME_RATE);
    a.shutter_max = sys_result_word(sys_result.ae, AE_WORD_SHUTTER_MAX);
    a.shutter_min = sys_result_word(sys_result.ae, AE_WORD_SHUTTER_MIN);
    a.shutter = sys_result_word(sys_result.ae, AE_WORD_SHUTTER);
    a.gain_level = sys_result_word(sys_result.ae, AE_WORD_GAIN_LEVEL);
    a.gain_limit_max = sys_result_word(sys_result.ae, AE_WORD_GAIN_LIMIT_MAX);
    a.bright_error = sys_result_word(sys_result.ae, AE_WORD_BRIGHT_ERROR);
    a.focus_max_line = sys_result_word(sys_result.af, AF_WORD_FOCUS_MAX_LINE);
    a.focus_min_line = sys_result_word(sys_result.af, AF_WORD_FOCUS_MIN_LINE);
    a.focus_max = sys_result_word(sys_result.af, AF_WORD_FOCUS_MAX);
    a.focus_min = sys_result_word(sys_result.af, AF_WORD_FOCUS_MIN);
    a.icr_state = sys_result_word(sys_result.icr, ICR_WORD_ICR_STATE);
}

void awb_inputs(void) { isp_info.awb_zoom_position = sys_result_word(sys_result.af, AF_WORD_ZOOM_POSITION); }

}  // namespace

// White balance runs after AF: it takes the zoom position AF has just published.
void qf_isp_frame_once(void)
{
    // The frame's statistics, fetched once for every algorithm that reads them.
    isp_info.af_run_info.af_statistics = &qf_isp_statistics_fetch()->stAfZone[0][0];
    const fan_row<pfn_run_t, fan_run_args> children[] = {
        {isp_af_exp.pfn_run, {&isp_info.af_run_info, &sys_result.af}, nullptr, af_inputs},
        {isp_awb_exp.pfn_run, {&isp_info.awb_zoom_position, &sys_result.awb}, nullptr, awb_inputs},
        {isp_ae_exp.pfn_run, {&isp_info.ae_run_spare, &sys_result.ae}, nullptr},
        {isp_dpc_exp.pfn_run, {&isp_info.ae_area, &sys_result.dpc}, nullptr},
    };
    fan_out(children, fan_combine::none);
}

void *qf_isp_run(void *)
{
    // A sensor that runs no picture (another sensor than the attribute library names, or a mode
    // it cannot run) gives no vertical sync at all: said once, after this long without one.
    constexpr uint64_t kNoPictureMs = 3000;
    uint64_t last_sync = qf_clock_ms();
    bool told = false;
    for (;;) {
        // A time-out runs the pass as a vertical sync does.
        if (HI_MPI_ISP_GetVDTimeOut(IspDev, ISP_VD_FE_START, qf_isp_vd_timeout_ms()) == 0) {
            last_sync = qf_clock_ms();
            told = false;
        } else if (!told && qf_clock_ms() - last_sync >= kNoPictureMs) {
            std::printf("**** Isp no picture: no vertical sync from the sensor for %llu ms!\n",
                        static_cast<unsigned long long>(kNoPictureMs));
            told = true;
        }
        qf_isp_frame_once();
    }
    return nullptr;
}
