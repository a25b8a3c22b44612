// The SNS sub-block: sensor selection and bring-up, the video-format and CAM_WD commands, the
// exposure setters, and the sensor's binding to the platform ISP and white-balance library.
#pragma once

#include <cstdint>

#include "block_tables.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "mpi/mpi_isp.h"
#include "sensor_table.h"

extern sns_attr_s sns_attr;
extern sns_result_s sns_result;

// One sensor driver: everything the SNS sub-block calls for its sensor. Each driver file
// (isp/sensors/imx*.cpp) defines one and adds one row to the table in sns.cpp; the driver is
// chosen from sns_attr.sensor_type once per bring-up. An empty setter refuses with -1.
struct sns_driver_s {
    const char *name;
    uint32_t sensor_type;  // sensor_type value set
    int (*init)(void);     // programs the mode sns_attr asks for and fills sns_result
    int (*gain_set)(uint16_t gain);
    int (*shutter_set)(uint16_t shutter);
    int (*middle_shutter_set)(uint16_t shutter);
    int (*short_shutter_set)(uint16_t shutter);
    int (*slowshutter_set)(uint16_t extra_lines);
    int (*hlg_refresh)(void);
    HI_S32 (*get_isp_default)(ISP_DEV dev, mpi_isp_cmos_default_s *def);
    HI_S32 (*get_isp_black_level)(ISP_DEV dev, mpi_isp_cmos_black_level_s *black);
    HI_S32 (*get_awb_default)(ISP_DEV dev, mpi_awb_sensor_default_s *awb);
    sensor_margins_s half_margins;  // around the 1080p window the video input takes (sensor_table.h)
};

// The driver of a sensor type (null: no driver).
const sns_driver_s *sns_driver_find(uint32_t sensor_type);
// The driver of the configured sensor, as chosen at the last bring-up (null: none).
const sns_driver_s *sns_driver();
// A WDR frame the sensor does not have: nothing to set.
int sns_no_frame(uint16_t);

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
