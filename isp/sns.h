// The SNS sub-block: sensor selection and bring-up, the video-format and CAM_WD commands, the
// exposure setters, and the sensor's binding to the platform ISP and white-balance library.
#pragma once

#include <cstdint>

#include "block_tables.h"
#include "isp_attr.h"
#include "isp_result.h"

extern sns_attr_s sns_attr;
extern sns_result_s sns_result;

// The sensor inits by sensor_type; an empty entry has no driver.
constexpr int SNS_INIT_SEQUENCE_SIZE = 7;
extern int (*const init_sequence[SNS_INIT_SEQUENCE_SIZE])(void);

int qf_sns_isp_register(void);
int qf_sns_isp_unregister(void);

int qf_sns_init(void *info, void *param, void *area);
int qf_sns_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_sns_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_sns_attr_set(const void *slice);
int qf_sns_attr_get(void *dest);

int qf_exposure_gain_set(uint32_t gain);
int qf_exposure_shutter_set(uint32_t shutter);
int qf_exposure_middle_shutter_set(uint32_t shutter);
int qf_exposure_short_shutter_set(uint32_t shutter);
int qf_exposure_slowshutter_set(uint32_t extra_lines, void *area);
int qf_exposure_hlg_refresh(void);

// Publishes sns_result into an SNS area (nothing for null or for the record itself).
void qf_sns_publish(void *area);
