// The APP top block: COM, VISCA and FAC children, the command channels and the reply function.
#pragma once

#include <cstdint>

#include "app_attr.h"
#include "block_entries.h"
#include "block_tables.h"
#include "qf_common.h"

extern app_attr_s app_attr;
extern app_com_exp_s app_com_exp_func;
extern app_visca_exp_s app_visca_exp_func;
extern app_fac_exp_s app_fac_exp_func;

int qf_app_com_register_callback(const app_com_exp_s *table);
int qf_app_visca_register_callback(const app_visca_exp_s *table);
int qf_app_fac_register_callback(const app_fac_exp_s *table);
int qf_app_com_unregister_callback(void);
int qf_app_visca_unregister_callback(void);
int qf_app_fac_unregister_callback(void);

int qf_app_block_register(void);
int qf_app_attr_set(const app_attr_s *attr);
int qf_app_attr_get(app_attr_s *dest);
int qf_app_init(void);

// The children's register functions (each hands its table to the callback above).
int qf_com_app_register(void);
int qf_visca_app_register(void);
int qf_fac_app_register(void);

// The command channels: sockets and receive threads, and the APP run thread (set up at the end
// of qf_app_init). Returns 0 when all are up.
int qf_app_channels_start(void);
