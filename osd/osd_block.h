// The OSD top block: TITLE (title lines and the status display), MENU and PRIVACYMASK (privacy
// masks and the centre cross). The block points its children into sys_result, initialises them,
// runs them every 10 ms and routes the commands that the APP block hands it.
//
// What each child's slots receive:
//   TITLE       pfn_init(null, null, null)                 pfn_run(title_info_s *, TITLE area)
//   MENU        pfn_init(menu_ctrl_func_s *, null, null)   pfn_run(menu_info_s *, MENU area)
//   PRIVACYMASK pfn_init(null, null, PRIVACYMASK area)     pfn_run(privacymask_info_s *, PRIVACYMASK area)
//   pfn_visca_ctrl(packet, length, own area); pfn_private_ctrl(frame, 128);
//   pfn_fac_ctrl(frame, 128, reply channel, PRIVACYMASK area); attr_set / attr_get: the slice.
#pragma once

#include <cstdint>

#include "block_entries.h"
#include "block_tables.h"
#include "qf_common.h"
#include "sys_result.h"

struct title_info_s {
    ae_result_s *ae;
    af_result_s *af;
    awb_result_s *awb;
    icr_result_s *icr;
    image_result_s *image;
    gamma_result_s *gamma;
    void *reserved;  // always null
    sharp_result_s *sharp;
    title_result_s *title;
    scaler_result_s *scaler;
    vout_result_s *vout;
    menu_result_s *menu;
    vi_result_s *vi;
};
QF_ASSERT_SIZE_32(title_info_s, 52);

struct menu_info_s {
    ae_result_s *ae;
    af_result_s *af;
    awb_result_s *awb;
    icr_result_s *icr;
    image_result_s *image;
    denoise_result_s *denoise;
    sharp_result_s *sharp;
    gamma_result_s *gamma;
    title_result_s *title;
    scaler_result_s *scaler;
    vout_result_s *vout;
};
QF_ASSERT_SIZE_32(menu_info_s, 44);

struct privacymask_info_s {
    icr_result_s *icr;
    af_result_s *af;
    scaler_result_s *scaler;
    vi_result_s *vi;
    vout_result_s *vout;
    image_result_s *image;
};
QF_ASSERT_SIZE_32(privacymask_info_s, 24);

struct osd_info_s {
    title_info_s title_info;
    menu_info_s menu_info;
    privacymask_info_s privacymask_info;
};
QF_ASSERT_SIZE_32(osd_info_s, 120);

extern osd_info_s osd_info;
extern osd_attr_s osd_attr;
extern osd_title_exp_s pst_osd_title;
extern osd_menu_exp_s pst_osd_menu;
extern osd_privacymask_exp_s pst_osd_privacymask;

// Register callbacks: a null table is refused with -1, otherwise it is copied whole.
int qf_osd_title_register_callback(const osd_title_exp_s *table);
int qf_osd_menu_register_callback(const osd_menu_exp_s *table);
int qf_osd_privacymask_register_callback(const osd_privacymask_exp_s *table);
int qf_osd_title_unregister_callback(void);
int qf_osd_menu_unregister_callback(void);
int qf_osd_privacymask_unregister_callback(void);
int qf_osd_exit(void);

// The children's register functions.
int qf_menu_osd_register(void);
int qf_title_osd_register(void);
int qf_privacymask_osd_register(void);

// The OSD thread's body; never returns.
void *qf_osd_run(void *arg);
// One tick of the OSD thread (TITLE, MENU and PRIVACYMASK runs).
void qf_osd_tick(void);
