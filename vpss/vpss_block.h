// The VPSS top block: video-processing group 0 with channel 0, the six picture-tuning children
// (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING), their 40 ms run thread and the ISO level.
//
// A child registers by handing its entry table to its register callback below; the block calls
// only the slots that are set. Run entries get (info, area): ICR the AE gain word, GAMMA
// gamma_info_s, DENOISE denoise_info_s, SHARP sharp_info_s, SHADING the (unused) input word, and
// IMAGE (null, area). ICR's init gets an icr_ctrl_s table as its info; the others get nulls.
#pragma once

#include <cstdint>
#include <mutex>

#include "block_entries.h"
#include "block_tables.h"
#include "qf_common.h"
#include "qf_seam.h"
#include "vpss_attr.h"

// The camera path's group and channel.
extern const int32_t VpssGrp;
extern const int32_t VpssChn;

// Held by the run thread for a whole tick and by qf_vpss_visca_ctrl for a whole command.
extern qf_seam_mutex<std::mutex> vpss_ctrl_lock;

// The run thread's inputs for the tuners, rebuilt on every tick.
struct gamma_info_s {
    uint32_t iso;
    uint8_t iso_level;
    uint32_t zoom_position;  // AF area's optical zoom position
};
QF_ASSERT_SIZE(gamma_info_s, 12);

struct denoise_info_s {
    uint32_t iso;
    uint8_t iso_level;
};
QF_ASSERT_SIZE(denoise_info_s, 8);

typedef denoise_info_s sharp_info_s;

struct vpss_info_s {
    uint32_t ae_gain;  // AE area's gain: the ICR input
    gamma_info_s gamma_info;
    denoise_info_s denoise_info;
    sharp_info_s sharp_info;
    uint32_t shading_input;  // never written
};
QF_ASSERT_SIZE(vpss_info_s, 36);

extern vpss_attr_s vpss_attr;
extern vpss_info_s vpss_info;

extern vpss_icr_exp_s vpss_icr_exp;
extern vpss_image_exp_s vpss_image_exp;
extern vpss_gamma_exp_s vpss_gamma_exp;
extern vpss_denoise_exp_s vpss_denoise_exp;
extern vpss_sharp_exp_s vpss_sharp_exp;
extern vpss_shading_exp_s vpss_shading_exp;

// Register callbacks: a null table is refused with -1, otherwise it is copied whole.
int ipc_vpss_icr_register_callback(const vpss_icr_exp_s *table);
int qf_vpss_image_register_callback(const vpss_image_exp_s *table);
int qf_vpss_gamma_register_callback(const vpss_gamma_exp_s *table);
int qf_vpss_denoise_register_callback(const vpss_denoise_exp_s *table);
int qf_vpss_sharp_register_callback(const vpss_sharp_exp_s *table);
int qf_vpss_shading_register_callback(const vpss_shading_exp_s *table);
int ipc_vpss_icr_unregister_callback(void);
int qf_vpss_image_unregister_callback(void);
int qf_vpss_gamma_unregister_callback(void);
int qf_vpss_denoise_unregister_callback(void);
int qf_vpss_sharp_unregister_callback(void);
int qf_vpss_shading_unregister_callback(void);

// The children's register functions.
int ipc_icr_vpss_register(void);
int qf_image_vpss_register(void);
int qf_gamma_vpss_register(void);
int qf_denoise_vpss_register(void);
int qf_sharp_vpss_register(void);
int qf_shading_vpss_register(void);

// The ISO level 1..15 of this moment (one exposure query).
uint8_t qf_vpss_ISO_get(void);
// The ISO of the last exposure query (the query's record keeps it when a query fails).
uint32_t qf_vpss_iso_last(void);
// The level rule: the smallest v in 1..15 with iso <= knots[v]; 15 above them all.
uint8_t qf_vpss_iso_level(uint32_t iso, const uint32_t knots[16]);
// A tuned value at this tick's level L (1..15): from table[L-1] at knots[L-1] to table[L] at
// knots[L], at the ISO held between those knots, rounded, plus offset.
int32_t qf_vpss_iso_value(const uint32_t table[16], const uint32_t knots[16], uint32_t iso, uint8_t level,
                          int32_t offset = 0);

struct mpi_vpss_grp_attr_s;
struct mpi_vpss_chn_attr_s;
struct mpi_vpss_chn_mode_s;
struct mpi_vpss_ext_chn_attr_s;
int qf_vpss_startgroup(int32_t grp, const mpi_vpss_grp_attr_s *attr);
int qf_vpss_enablechn(int32_t grp, int32_t chn, const mpi_vpss_chn_attr_s *chn_attr, const mpi_vpss_chn_mode_s *chn_mode,
                      const mpi_vpss_ext_chn_attr_s *ext_attr);

// The run thread's body; never returns.
void *qf_vpss_run(void *arg);
// One tick of the run thread (lock, ISO level, the children's runs, unlock).
void qf_vpss_tick(void);
