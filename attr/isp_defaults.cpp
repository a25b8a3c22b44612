// Sample defaults of the ISP record (MIPI, SNS, VI, AE, AF, AWB, DPC slices).
#include <cstring>

#include "attr_lib.h"

// The product's sensor; test fixtures build the library once per sensor type.
#ifndef ATTR_SENSOR
#define ATTR_SENSOR 1  // IMX385
#endif

namespace {

constexpr uint32_t kSensorType = ATTR_SENSOR;
constexpr bool kSensor3MP = kSensorType == 0;  // the IMX265 serves 2048 x 1536 only

// Four-lane MIPI, 12-bit raw; lanes 4..7 unused.
combo_dev_attr_s receiver_record(uint32_t wdr_mode, uint32_t width, uint32_t height)
{
    combo_dev_attr_s r{};
    r.devno = 0;
    r.input_mode = INPUT_MODE_MIPI;
    r.raw_data_type = wdr_mode == MIPI_WDR_MODE_NONE ? RAW_DATA_12BIT : RAW_DATA_10BIT;
    r.img_x = 0;
    r.img_y = 0;
    r.img_width = width;
    r.img_height = height;
    r.wdr_mode = wdr_mode;
    const int16_t lanes[MIPI_LANE_NUM] = {0, 1, 2, 3, -1, -1, -1, -1};
    std::memcpy(r.lane_id, lanes, sizeof lanes);
    return r;
}

vi_attr_s vi_set(uint32_t fps, uint32_t width, uint32_t height)
{
    vi_attr_s v{};
    v.frame_rate = fps;
    v.capture_x = 0;
    v.capture_y = 0;
    v.width = width;
    v.height = height;
    v.output_width = width;
    v.output_height = height;
    return v;
}

}  // namespace

void sample_isp_attr(isp_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    const uint32_t w = kSensor3MP ? 2048 : 1920, h = kSensor3MP ? 1536 : 1080;

    // MIPI: the picture size of the WDR record also sizes the video-buffer pool at start-up.
    attr->mipi.linear_dev_attr = receiver_record(MIPI_WDR_MODE_NONE, w, h);
    attr->mipi.wdr_dev_attr = receiver_record(MIPI_WDR_MODE_DOL_2F, w, h);
    attr->mipi.wdr_switch = 3;

    // SNS: linear 1080p25 (3 MP at 25 on the IMX265); the IMX327 sits on I2C at 0x34.
    sns_attr_s &s = attr->sns;
    s.frame_rate = 25;
    s.resolution_mode = kSensor3MP ? SNS_RESOLUTION_3MP : SNS_RESOLUTION_1080P;
    s.sensor_type = kSensorType;
    s.bus_type = kSensorType == 5 ? 0 : SNS_BUS_SPI;
    s.i2c_address = kSensorType == 5 ? 0x34 : 0;
    s.wdr_switch = 3;
    s.wdr_type = kSensor3MP ? 3 : 1;

    // VI: one set per frame rate, then the two WDR sets.
    const uint32_t rates[VI_SET_COUNT] = {25, 30, 50, 60, 25, 30};
    for (uint32_t i = 0; i < VI_SET_COUNT; ++i) attr->vi.vi_set[i] = vi_set(rates[i], w, h);

    sample_isp_ae_attr(&attr->ae);
    sample_isp_awb_attr(&attr->awb);
    sample_isp_dpc_attr(&attr->dpc);
    sample_isp_motor_attr(&attr->af.motor);
    sample_isp_autofocus_attr(&attr->af.autofocus);
    attr->af.pst_curve = sample_zoomtrack_curve();
}
