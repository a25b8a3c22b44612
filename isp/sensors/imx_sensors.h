// The four IMX sensor drivers: init by the sensor attribute, exposure setters, and the
// platform default callbacks.
#pragma once

#include <cstdint>

#include "isp/sns.h"
#include "mpi/mpi_isp.h"

// The driver tables (one row each in the SNS sub-block's table).
extern const sns_driver_s imx265_driver;
extern const sns_driver_s imx385_driver;
extern const sns_driver_s imx290_driver;
extern const sns_driver_s imx327_driver;

int qf_imx385_sensor_init(void);
int qf_imx385_gain_set(uint16_t gain);
int qf_imx385_shutter_set(uint16_t shutter);
int qf_imx385_middle_shutter_set(uint16_t shutter);
int qf_imx385_short_shutter_set(uint16_t shutter);
int qf_imx385_slowshutter_set(uint16_t extra_lines);
int qf_imx385_hlg_refresh(void);
HI_S32 imx385_get_isp_default(ISP_DEV dev, mpi_isp_cmos_default_s *def);
HI_S32 imx385_get_isp_black_level(ISP_DEV dev, mpi_isp_cmos_black_level_s *black);
HI_S32 imx385_get_awb_default(ISP_DEV dev, mpi_awb_sensor_default_s *awb);

int qf_imx290_sensor_init(void);
int qf_imx290_gain_set(uint16_t gain);
int qf_imx290_shutter_set(uint16_t shutter);
int qf_imx290_slowshutter_set(uint16_t extra_lines);
int qf_imx290_hlg_refresh(void);
HI_S32 imx290_get_isp_default(ISP_DEV dev, mpi_isp_cmos_default_s *def);
HI_S32 imx290_get_isp_black_level(ISP_DEV dev, mpi_isp_cmos_black_level_s *black);
HI_S32 imx290_get_awb_default(ISP_DEV dev, mpi_awb_sensor_default_s *awb);

int qf_imx327_sensor_init(void);
int qf_imx327_gain_set(uint16_t gain);
int qf_imx327_shutter_set(uint16_t shutter);
int qf_imx327_middle_shutter_set(uint16_t shutter);
int qf_imx327_short_shutter_set(uint16_t shutter);
int qf_imx327_slowshutter_set(uint16_t extra_lines);
int qf_imx327_hlg_refresh(void);
HI_S32 imx327_get_isp_default(ISP_DEV dev, mpi_isp_cmos_default_s *def);
HI_S32 imx327_get_isp_black_level(ISP_DEV dev, mpi_isp_cmos_black_level_s *black);
HI_S32 imx327_get_awb_default(ISP_DEV dev, mpi_awb_sensor_default_s *awb);

int qf_imx265_sensor_init(void);
int qf_imx265_gain_set(uint16_t gain);
int qf_imx265_shutter_set(uint16_t shutter);
int qf_imx265sns_trigger_set(uint16_t shutter, uint16_t rest);
int qf_imx265_trigger_enable(uint32_t mode);
HI_S32 imx265_get_isp_default(ISP_DEV dev, mpi_isp_cmos_default_s *def);
HI_S32 imx265_get_isp_black_level(ISP_DEV dev, mpi_isp_cmos_black_level_s *black);
HI_S32 imx265_get_awb_default(ISP_DEV dev, mpi_awb_sensor_default_s *awb);

// Init tables: rows of {register, value per column}; only the rows that choose the mode are held
// (frame-rate select, interleaving, frame and line length, exposure, standby).
extern const uint16_t Imx385SensornormalData[][5];
extern const size_t Imx385SensornormalRows;
extern const uint16_t Imx385SensorTwoData[][3];
extern const size_t Imx385SensorTwoRows;
extern const uint16_t Imx385SensorThreeData[][3];
extern const size_t Imx385SensorThreeRows;
extern const uint16_t Imx290SensornormalData[][5];
extern const size_t Imx290SensornormalRows;
extern const uint16_t Imx290SensorTwoData[][3];
extern const size_t Imx290SensorTwoRows;
extern const uint16_t Imx327SensornormalData[][5];
extern const size_t Imx327SensornormalRows;
extern const uint16_t Imx327SensorTwoData[][3];
extern const size_t Imx327SensorTwoRows;
extern const uint16_t Imx265SensornormalData[][3];
extern const size_t Imx265SensornormalRows;
