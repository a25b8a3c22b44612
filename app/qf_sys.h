// Start-up of qf_camera: system configuration, attribute library, video-buffer pool, blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app_attr.h"
#include "isp_attr.h"
#include "osd_attr.h"
#include "vo_attr.h"
#include "vpss_attr.h"

constexpr int SYS_CONFIG_FIELD = 40;

struct sys_config_s {
    char username[SYS_CONFIG_FIELD];
    char productname[SYS_CONFIG_FIELD];
    char hardware_vs[SYS_CONFIG_FIELD];
    char basepath[SYS_CONFIG_FIELD];
};
extern sys_config_s MY_CONFIG;

#define SYS_CONFIG_PATH "/qf/app/sys.config"

int qf_param_init(void);
int qf_param_s2j_sysconfig(void);
int qf_param_j2s_sysconfig(void);
long file_size2(const char *path);
void s2j_init(void *(*malloc_fn)(size_t), void (*free_fn)(void *));

// The attribute library's text functions, kept for the factory version report and other users.
// Each writes NUL-terminated text into the caller's zeroed buffer; null when the library lacks it.
typedef void (*attr_text_fn)(char *buf);
typedef void (*attr_time_fn)(char *date, char *time);
extern attr_text_fn _user_name_get, _product_name_get;
extern attr_time_fn _libtime_get;
extern char attr_array[100];

// Reads one of the library's texts into a field of `size` bytes (at most size - 1 characters);
// empty when the function is missing.
void attr_text_get(attr_text_fn fn, char *field, size_t size);
// The library's build date (12 bytes, "Mmm dd yyyy") and time (9 bytes, "hh:mm:ss").
void attr_time_get(char date[12], char time[9]);

extern uint32_t u32Width, u32Height;
void qf_vbsize_set(uint32_t width, uint32_t height);
long qf_sys_calc_vbsize(int pixel_format, uint32_t align);
struct mpi_vb_conf_s;
int qf_sys_vb_init(mpi_vb_conf_s *conf);
int ddr_addr_distribution(uint32_t pools);

int qf_sys_main(void);
