// The VO top block: SCALER (digital zoom), VOUT (the BT.1120 output) and VENC (the encoder with
// the streaming server behind it). The block points its children into sys_result, initialises
// them, runs SCALER every 30 ms and routes the commands that the APP block hands it.
//
// A child registers by handing its entry table to its register callback below; the block calls
// only the slots that are set. What each slot receives:
//   SCALER pfn_init(scaler_info_s *, 0, SCALER area)    pfn_run(scaler_info_s *, SCALER area)
//          pfn_visca_ctrl(packet, length, SCALER area)  pfn_private_ctrl(frame, 128)
//          pfn_fac_ctrl(frame, 128, reply channel, SCALER area)
//   VOUT   pfn_init(vout_info_s *, 0, VOUT area)        pfn_visca_ctrl(packet, length, VOUT area)
//   VENC   pfn_init(venc_info_s *, 0, null)             pfn_visca_ctrl(packet, length, VENC area)
//   attr_set / attr_get: the child's slice of vo_attr_s.
#pragma once

#include <cstdint>

#include "block_entries.h"
#include "block_tables.h"
#include "qf_common.h"
#include "sys_result.h"
#include "vo_attr.h"

// Pointers into sys_result handed to the children.
struct scaler_info_s {
    vi_result_s *vi;
    vout_result_s *vout;
    sns_result_s *sns;
    image_result_s *image;
};
QF_ASSERT_SIZE_32(scaler_info_s, 16);

struct vout_info_s {
    vi_result_s *vi;
    sns_result_s *sns;
};
QF_ASSERT_SIZE_32(vout_info_s, 8);

typedef vout_info_s venc_info_s;

struct vo_info_s {
    scaler_info_s scaler_info;
    vout_info_s vout_info;
    venc_info_s venc_info;
};
QF_ASSERT_SIZE_32(vo_info_s, 32);

extern vo_info_s vo_info;
extern vo_attr_s vo_attr;

extern vo_scaler_exp_s vo_scaler_exp;
extern vo_vout_exp_s vo_vout_exp;
extern vo_venc_exp_s vo_venc_exp;

// Register callbacks: a null table is refused with -1, otherwise it is copied whole.
int qf_vo_scaler_register_callback(const vo_scaler_exp_s *table);
int qf_vo_vout_register_callback(const vo_vout_exp_s *table);
int qf_vo_venc_register_callback(const vo_venc_exp_s *table);
int qf_vo_scaler_unregister_callback(void);
int qf_vo_vout_unregister_callback(void);
int qf_vo_venc_unregister_callback(void);

// The children's register functions.
int qf_scaler_vo_register(void);
int qf_vout_vo_register(void);
int qf_venc_vo_register(void);

// The VO thread's body; never returns.
void *qf_vo_run(void *arg);
// One tick of the VO thread (SCALER's run).
void qf_vo_tick(void);
