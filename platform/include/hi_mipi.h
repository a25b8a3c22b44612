// The MIPI/LVDS receiver driver "/dev/hi_mipi": its combo-device attribute record and requests
// (the driver's ABI; the record is the same 472 bytes on the board and on the PC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>

enum mipi_input_mode_e : uint32_t { INPUT_MODE_MIPI = 0, INPUT_MODE_SUBLVDS = 1, INPUT_MODE_LVDS = 2 };
enum mipi_raw_data_type_e : uint32_t { RAW_DATA_10BIT = 1, RAW_DATA_12BIT = 2 };
// Frame interleaving of the sensor's wide-dynamic-range modes.
enum mipi_wdr_mode_e : uint32_t { MIPI_WDR_MODE_NONE = 0, MIPI_WDR_MODE_DOL_2F = 1, MIPI_WDR_MODE_DOL_3F = 2 };

constexpr int MIPI_LANE_NUM = 8;

struct combo_dev_attr_s {
    uint32_t devno;          // 0: receiver device number (the reset requests take this word)
    uint32_t input_mode;     // 1: mipi_input_mode_e
    uint32_t raw_data_type;  // 2: mipi_raw_data_type_e
    uint32_t img_x;          // 3: picture rectangle of the sensor's output
    uint32_t img_y;          // 4
    uint32_t img_width;      // 5
    uint32_t img_height;     // 6
    uint32_t wdr_mode;       // 7: mipi_wdr_mode_e
    int16_t lane_id[MIPI_LANE_NUM];  // words 8..11: sensor lane of each receiver lane, -1 unused
    uint32_t reserved[106];  // LVDS synchronisation codes; unused by the MIPI modes
};
static_assert(sizeof(combo_dev_attr_s) == 472, "combo_dev_attr_s size");
static_assert(offsetof(combo_dev_attr_s, img_width) == 5 * 4 && offsetof(combo_dev_attr_s, img_height) == 6 * 4);

// Requests. The four reset and release requests take the record's first word (the device number).
#define HI_MIPI_IOC_MAGIC 'm'
#define HI_MIPI_SET_DEV_ATTR _IOW(HI_MIPI_IOC_MAGIC, 1, combo_dev_attr_s)
#define HI_MIPI_RESET_SENSOR _IOW(HI_MIPI_IOC_MAGIC, 5, uint32_t)
#define HI_MIPI_UNRESET_SENSOR _IOW(HI_MIPI_IOC_MAGIC, 6, uint32_t)
#define HI_MIPI_RESET_MIPI _IOW(HI_MIPI_IOC_MAGIC, 7, uint32_t)
#define HI_MIPI_UNRESET_MIPI _IOW(HI_MIPI_IOC_MAGIC, 8, uint32_t)
static_assert(HI_MIPI_SET_DEV_ATTR == 0x41D86D01u);
static_assert(HI_MIPI_RESET_SENSOR == 0x40046D05u && HI_MIPI_UNRESET_SENSOR == 0x40046D06u);
static_assert(HI_MIPI_RESET_MIPI == 0x40046D07u && HI_MIPI_UNRESET_MIPI == 0x40046D08u);
