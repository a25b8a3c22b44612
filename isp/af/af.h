// The AF sub-block of the ISP block: the lens geometry and lens function table it hands its
// children (AUTOFOCUS, ZOOMTRACK), their entry tables, the shared lens task id and AF's entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "block_tables.h"
#include "isp/af/autofocus_lens.h"
#include "isp/af/motor.h"
#include "isp/isp_block.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "qf_common.h"
#include "qf_seam.h"
#include "value_sets.h"

// lens_init_info_s, the geometry every child starts from, and af_lens_func_s, the lens
// operations they use (MOTOR's fourteen, then the task-id setter), are in autofocus_lens.h.

// AUTOFOCUS and ZOOMTRACK: pfn_init(lens_init_info_s *, af_lens_func_s *, nullptr) (both null on
// a lens re-initialisation); pfn_run(af_run_info_s *, their part of af_result); ZOOMTRACK's
// pfn_attr_set takes the address of the AF slice's curve-pointer word.

// The shared lens task id (lens_task_id): LENS_TASK_START at load, LENS_TASK_MOVE_ENDED after init.
extern std::atomic<uint32_t> g_ulTaskID;
// 1 while the lens-offset correction runs.
extern std::atomic<uint32_t> lenscorrection_flag;
// Serialises the AF run with the lens commands and re-initialisation; taken before motor_mutex.
extern qf_seam_mutex<std::mutex> LensInit_Lock;
extern af_attr_s af_attr;
extern af_result_s af_result;
extern lens_init_info_s zoomtrack_init_info;
// Header words 0..4 of the curve record, for the correction.
extern uint16_t zoommax, focusfar, zoommin, focusnear, lensZoomK;

int qf_af_isp_register(void);
int qf_af_isp_unregister(void);
int qf_af_motor_register_callback(const af_motor_exp_s *table);
int qf_af_autofocus_register_callback(const af_autofocus_exp_s *table);
int qf_af_zoomtrack_register_callback(const af_zoomtrack_exp_s *table);
int qf_af_motor_unregister_callback(void);
int qf_af_autofocus_unregister_callback(void);
int qf_af_zoomtrack_unregister_callback(void);

int qf_af_init(void *info, void *ctrl, void *unused);
int qf_af_visca_ctrl(const uint8_t *cmd, uint32_t len, void *unused);
int qf_af_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_af_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *unused);
int qf_af_run(void *run_info, void *area);
int qf_af_attr_set(const void *slice);
int qf_af_attr_get(void *dest);
int qf_af_iris_set(uint32_t target);
void qf_af_task_set(uint32_t id);
int ipc_lens_init(void);

// The children's registration (each in its own source).
int qf_autofocus_af_register(void);
int qf_autofocus_af_unregister(void);
int qf_zoomtrack_af_register(void);
int qf_zoomtrack_af_unregister(void);
// The factory lens-offset correction: 0 once the offsets are in use and saved, -1 when autofocus
// never settled (the previous offsets stay) or the file could not be written.
int StartLensCorrection(void);
