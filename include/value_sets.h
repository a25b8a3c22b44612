// Value sets shared by several blocks.
#pragma once

#include <cstdint>

// On/off settings in records and replies follow the VISCA convention.
enum onoff_code : uint32_t { ONOFF_ON = 2, ONOFF_OFF = 3 };

enum menu_state_code : uint32_t { MENU_SHOWN = 1, MENU_HIDDEN = 2 };

enum visca_video_format : uint32_t {
    VISCA_FMT_1080P25 = 8,
    VISCA_FMT_1080P30 = 6,
    VISCA_FMT_1080P50 = 20,
    VISCA_FMT_1080P60 = 19,
    VISCA_FMT_3MP25 = 33,
    VISCA_FMT_3MP30 = 34,
};

enum sensor_type : uint32_t { SENSOR_IMX265 = 0, SENSOR_IMX385 = 1, SENSOR_IMX290 = 2, SENSOR_IMX327 = 5 };

// Lens task ids: the autofocus search's states (below LENS_TASK_AF_LIMIT), the zoom-tracking
// moves, during which autofocus does not evaluate, and the idle start value.
enum lens_task_id : uint32_t {
    LENS_TASK_AF_START = 0,            // start a search: light check, then range entry
    LENS_TASK_FIRST_ROUND_START = 1,   // range entered: prepare the first (coarse) round
    LENS_TASK_FIRST_ROUND = 2,
    LENS_TASK_FOCUS_CHECK = 3,         // after a move: the focus checked a small step either side
    LENS_TASK_SECOND_ROUND_START = 7,  // prepare the second (fine) round, run the other way
    LENS_TASK_SECOND_ROUND = 8,
    LENS_TASK_RETURN_START = 9,        // prepare the return to the sharpest position
    LENS_TASK_RETURN_TO_MAX = 10,
    LENS_TASK_MONITOR_START = 11,      // prepare monitoring
    LENS_TASK_AF_FOCUSED = 12,         // focused; monitoring the scene
    LENS_TASK_MOVE_ENDED = 13,         // a lens move or initialisation has ended
    LENS_TASK_MANUAL_FOCUS = 14,
    LENS_TASK_SEARCH_RANGE = 22,       // move the focus into the search range
    LENS_TASK_FOCUS_SCAN = 23,
    LENS_TASK_CONT_ZOOM = 32,
    LENS_TASK_ZOOM_DIRECT = 33,
    LENS_TASK_ZOOM_FOCUS_DIRECT = 34,
    LENS_TASK_FOCUS_DIRECT = 35,
    LENS_TASK_START = 255,  // idle: the start value and the state after a focus scan
};
constexpr uint32_t LENS_TASK_AF_LIMIT = 32;  // ids from here on are lens moves (and idle)

enum focus_mode : uint32_t { AF_MODE_AUTO = 2, AF_MODE_MANUAL = 3 };

enum ae_mode : uint32_t {
    AE_MODE_AUTO = 0,
    AE_MODE_MANUAL = 3,
    AE_MODE_GAIN_PRI = 5,
    AE_MODE_SHUTTER_PRI = 10,
    AE_MODE_IRIS_PRI = 11,
    AE_MODE_BRIGHT = 13,
};

enum wb_mode : uint32_t { WB_AUTO = 0, WB_INDOOR = 1, WB_OUTDOOR = 2, WB_ONE_PUSH = 3, WB_MANUAL = 5 };

enum icr_state : uint32_t { ICR_NIGHT = 2, ICR_DAY = 3, ICR_AUTO_COLOR_DAY = 4, ICR_AUTO_COLOR_NIGHT = 5 };
enum icr_auto_mode : uint32_t { ICR_AUTO_ON = 2, ICR_AUTO_OFF = 3, ICR_AUTO_KEEP_COLOR = 4 };

enum wdr_type : uint32_t { WDR_TWO_FRAME = 1, WDR_THREE_FRAME = 2, WDR_NONE = 3 };

// The digital zoom's mode (CAM_DZoom mode p): combined with the optical zoom on one scale, or
// separate, on its own scale.
enum dzoom_mode_code : uint32_t { DZOOM_COMBINE = 0, DZOOM_SEPARATE = 1 };

constexpr uint32_t ISO_LEVEL_MIN = 1, ISO_LEVEL_MAX = 15;

// Position scales. The optical zoom's tele end on the VISCA zoom scale (0 wide), where the
// combined scale's digital part begins.
constexpr uint32_t OPTICAL_ZOOM_MAX = 0x4000;
constexpr uint32_t FOCUS_POS_MIN = 0x1000, FOCUS_POS_MAX = 0xC000;
constexpr uint32_t COMBINED_ZOOM_MAX = 0x7AC0;

// Factory frames of the centre cross (xx B9 cc 80|90 ...), which both the VO and OSD blocks take.
constexpr bool centre_cross_frame(const uint8_t *frame)
{
    if (!frame || frame[1] != 0xB9 || (frame[3] != 0x80 && frame[3] != 0x90)) return false;
    switch (frame[2]) {
    case 0x01: case 0x02: case 0x03: case 0x11: case 0x12: case 0x13: case 0x14: case 0x20: case 0x21:
        return true;
    default:
        return false;
    }
}
