// The ISP top block: its children's entry tables and register callbacks, the info record it
// hands them, and the frame loop.
#pragma once

#include <cstdint>

#include "block_tables.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "isp_statistics.h"
#include "qf_common.h"

// The ISP device of every platform ISP call.
constexpr int IspDev = 0;

// The AF run's per-frame input: words 0..11 copied from sys_result before each run, 12 the
// frame's statistics (the frame pass fetches them), 13 and 14 set by the AF run itself.
struct af_run_info_s {
    uint32_t frame_rate;      // SNS area: configured frame rate
    uint32_t shutter_max;     // AE area
    uint32_t shutter_min;
    uint32_t shutter;
    uint32_t gain_level;
    uint32_t gain_limit_max;
    uint32_t bright_error;
    uint32_t focus_max_line;  // AF area of the previous frame
    uint32_t focus_min_line;
    uint32_t focus_max;
    uint32_t focus_min;
    uint32_t icr_state;       // ICR area
    void *af_statistics;      // AF zone statistics
    uint32_t lenscorrection_flag;
    uint32_t task_id;
};
QF_ASSERT_SIZE_32(af_run_info_s, 60);

// The exposure control's info (its ae_info): the SNS area and the AF area's zoom position.
struct isp_ae_info_slice_s {
    sns_result_s *sns_area;
    uint32_t *zoom_position;
};

// Addresses into sys_result and per-frame values, sliced among the children.
struct isp_info_s {
    sns_result_s *sns_area;            // 0: MIPI init receives the whole record
    uint32_t spare_1;                  // 1
    sns_result_s *vi_sns_area;         // 2: VI init's slice
    isp_ae_info_slice_s ae_info;       // 3, 4: AE init's slice
    uint32_t ae_run_spare;             // 5: AE run receives its address
    uint32_t af_init_spare[5];         // 6..10: AF init receives their address
    af_run_info_s af_run_info;         // 11..25: AF run's slice
    uint32_t awb_zoom_position;        // 26: AWB run's input
    uint32_t spare_27;                 // 27
    ae_result_s *ae_area;              // 28: DPC run receives its address
};
QF_ASSERT_SIZE_32(isp_info_s, 116);
QF_ASSERT_OFFSET_32(isp_info_s, vi_sns_area, 8);
QF_ASSERT_OFFSET_32(isp_info_s, ae_info, 12);
QF_ASSERT_OFFSET_32(isp_info_s, ae_run_spare, 20);
QF_ASSERT_OFFSET_32(isp_info_s, af_init_spare, 24);
QF_ASSERT_OFFSET_32(isp_info_s, af_run_info, 44);
QF_ASSERT_OFFSET_32(isp_info_s, awb_zoom_position, 104);
QF_ASSERT_OFFSET_32(isp_info_s, ae_area, 112);

extern isp_info_s isp_info;

// The children's entry tables, as registered.
extern isp_mipi_exp_s isp_mipi_exp;
extern isp_sns_exp_s isp_sns_exp;
extern isp_vi_exp_s isp_vi_exp;
extern isp_ae_exp_s isp_ae_exp;
extern isp_af_exp_s isp_af_exp;
extern isp_awb_exp_s isp_awb_exp;
extern isp_dpc_exp_s isp_dpc_exp;

// Register callbacks: each copies its child's table (a null table is refused with -1).
int qf_isp_mipi_register_callback(const isp_mipi_exp_s *table);
int qf_isp_sns_register_callback(const isp_sns_exp_s *table);
int qf_isp_vi_register_callback(const isp_vi_exp_s *table);
int qf_isp_ae_register_callback(const isp_ae_exp_s *table);
int qf_isp_af_register_callback(const isp_af_exp_s *table);
int ipc_isp_awb_register_callback(const isp_awb_exp_s *table);
int qf_isp_dpc_register_callback(const isp_dpc_exp_s *table);
int qf_isp_mipi_unregister_callback(void);
int qf_isp_sns_unregister_callback(void);
int qf_isp_vi_unregister_callback(void);
int qf_isp_ae_unregister_callback(void);
int qf_isp_af_unregister_callback(void);
int ipc_isp_awb_unregister_callback(void);
int qf_isp_dpc_unregister_callback(void);

// The children's register functions. MIPI, SNS and VI are this block's; the others come with
// their blocks.
int qf_mipi_isp_register(void);
int qf_sns_isp_register(void);
int qf_vi_isp_register(void);
int qf_ae_isp_register(void);
int qf_af_isp_register(void);
int ipc_awb_isp_register(void);
int qf_dpc_isp_register(void);

// The exposure control's actuator table (AE init, again at CAM_WD).
ae_sns_ctrl_func_s isp_ae_actuators(void);

// The frame's ISP statistics, fetched once at the start of each pass into the frame thread's
// record (the AF run reads it); a copy goes to qf_isp_statistics_get. When the platform has none
// for a frame, the record stays as the pass found it and qf_isp_statistics_get answers -1.
mpi_isp_statistics_s *qf_isp_statistics_fetch(void);

// The frame loop: the wait before each pass, and one pass (AF, AWB, AE, DPC runs).
uint32_t qf_isp_vd_timeout_ms(void);
void qf_isp_frame_once(void);
void *hisi_isp_run(void *);
void *qf_isp_run(void *);

// Length handed with a private frame: the receive buffer is zeroed past the datagram, and the
// frames carry no length of their own.
constexpr uint32_t ISP_PRIVATE_FRAME_LEN = 16;
