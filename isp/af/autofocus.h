// AUTOFOCUS, the AF block's contrast autofocus: the sharpness records, the search state, the
// tuning words it reads, and its entries.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "isp/af/autofocus_lens.h"
#include "isp/isp_block.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "mpi/mpi_isp_statistics.h"
#include "value_sets.h"

// One measured frame's sharpness: words 0..3 are the four measures the search compares.
struct sharpness_s {
    uint32_t sum_v1;
    uint32_t sum_v2;
    uint32_t sum_h1;
    uint32_t sum_h2;
    uint32_t sum_luma;
    uint32_t sum_highlight;
    uint32_t reserved_6;
    uint32_t mix1;
    uint32_t mix2;
};
QF_ASSERT_SIZE(sharpness_s, 36);
constexpr int SHARPNESS_WORDS = 9, AF_MEASURES = 4;
uint32_t sharpness_word(const sharpness_s &s, int word);
void sharpness_word_set(sharpness_s &s, int word, uint32_t value);

struct Pead_Output_s {
    uint32_t max_clock;        // evaluation count at the maximum of measure 0
    uint8_t search_dir;        // direction code of the next step
    int16_t search_step;       // motor steps
    uint8_t peak_found;
    uint16_t focus_at_max[4];  // focus at the maxima of measures 0..3
};

// The zone grid of the focus statistics, and their weights (2 in the middle, 1 around).
constexpr int AF_ZONE_ROWS = 15, AF_ZONE_COLS = 17, AF_ZONES = AF_ZONE_ROWS * AF_ZONE_COLS;
constexpr uint32_t AF_WEIGHT_SUM = 345;
extern const std::array<std::array<uint8_t, AF_ZONE_COLS>, AF_ZONE_ROWS> afweight;

static_assert(AF_ZONE_ROWS == ISP_AF_ZONE_ROWS && AF_ZONE_COLS == ISP_AF_ZONE_COLUMNS);

// Words of the tuning record (words 0..68 are the platform's focus statistics configuration).
enum autofocus_word : int {
    AFW_STATS_CFG_WORDS = 69,
    AFW_FILTER = 14,           // low 16 bits: the statistics filter field
    AFW_SPOT_HIGHLIGHT = 69,
    AFW_NORMAL_ISO = 70,
    AFW_SPOT_ISO = 71,
    AFW_GATE_ZONES = 72,
    AFW_MONITOR_PERCENT = 74,
    AFW_MONITOR_ABS = 75,
    AFW_ADAPT_PERCENT = 79,
    AFW_ADAPT_MIN = 80,
    AFW_STEP_START = 81,
    AFW_ROUND_DELAY = 82,
    AFW_PEAK_START = 83,       // 83..85: thresholds at the starting step
    AFW_STEP_UPPER = 86,
    AFW_PEAK_UPPER = 88,       // 88..90: thresholds at the upper-bound step
    AFW_STEP_LOWER = 91,       // also the first second-round threshold (91..95)
    AFW_STEP_SECOND = 96,
    AFW_STEP_LOWER_LOW = 106,
    AFW_STEP_SECOND_LOW = 111,
    // The focus check that begins a search after a lens move (no tele step: no check).
    AFW_CHECK_STEP = 112,       // step at the tele end, inside the depth of focus
    AFW_CHECK_STEP_WIDE = 113,  //   and at the wide end
    AFW_CHECK_CURVE = 114,      // percent the two sides together fall below the middle at a peak
    AFW_CHECK_RISE = 115,       // percent a step nearer may rise while the middle is in focus
    AFW_CHECK_SIDE = 116,       // percent between the sides that turns the search to the sharper
    AFW_CHECK_CLIMB = 117,      // most steps the check climbs toward the sharper side (0: none)
};
constexpr uint16_t AF_FILTER_NORMAL = 0x9BFF, AF_FILTER_LOW_LIGHT = 0xFBFF;
// Byte offset of the tuning words in the platform's statistics configuration.
constexpr int AF_STATS_CFG_OFFSET = 68;

enum af_light_condition : uint8_t { AF_LIGHT_LOW = 0, AF_LIGHT_SPOT = 1, AF_LIGHT_NORMAL = 2 };
constexpr uint32_t AF_ZOOM_TRIGGER = 2;

// Everything autofocus keeps between frames. One instance; the run and the locked commands
// serialise on LensInit_Lock, the speed and sensitivity are single atomic words.
struct autofocus_state_s {
    // measurement
    sharpness_s nowDef{}, lstDef{}, maxDef{}, saveDef{};
    std::array<sharpness_s, 7> defBuff{};
    int32_t defK[6][SHARPNESS_WORDS]{};
    std::array<uint32_t, AF_ZONES> nowY{}, lastY{};
    // search
    Pead_Output_s Pead_Output{};
    int32_t af_step_max[4]{};
    uint32_t peak[5]{};
    uint32_t af_clock = 0, start_af_clock = 0;
    uint32_t AF_Step_Counter = 0;
    uint8_t if_step_dreaced = 0;
    uint32_t RestartAfCount = 0;
    uint32_t still_moves = 0;  // moves in a row toward the range or the maximum that the lens did not take
    uint8_t curvel_type = 2;
    // the focus check that begins a search where the focus may stand sharp already (after a lens
    // move, a monitoring restart, a mode command that keeps the mode): where it began, the fine
    // sharpness there and a step nearer; while it climbs toward the sharper side, the last two
    // points it stood on
    bool check_next = false;   // the search being started begins with the check
    bool check_first = false;  // this search begins with the check
    uint16_t check_focus = 0;
    int32_t check_step = 0;
    uint8_t check_phase = 0;   // 0 a step nearer, 1 a step farther, 2 climbing
    uint64_t check_def[2]{};
    uint8_t climb_dir = 0;     // direction code of the climb
    uint32_t climb_steps = 0;
    int32_t climb_focus[2]{};  // the point before and the point the climb stands on
    uint64_t climb_def[2]{};
    // the second round's points, where the focus stood and the fine sharpness there: the return
    // goes to the top of the curve through the sharpest and its neighbours
    static constexpr int kRoundPoints = 32;
    std::array<uint16_t, kRoundPoints> round_focus{};
    std::array<uint64_t, kRoundPoints> round_def{};
    int round_points = 0;
    uint8_t DetectConditionFlag = AF_LIGHT_NORMAL;
    // modes
    uint32_t af_mode = AF_MODE_AUTO;
    uint32_t zoom_trigger_flag = 0;
    uint32_t manule_flag = 0;          // 0 none, 1 near, 2 far
    uint32_t manule_focus_step = 4;
    // frame pacing and the stability gate
    uint32_t delay_count_init = 0, delay_count_now = 0;
    uint32_t frame_count = 0;
    uint32_t read_flag = 0;
    int32_t deltatarget_save[3]{};
    uint32_t index = 0;
    uint32_t Nowstatus = 0, lststatus = 0;
    // inputs kept from init and the latest run
    af_run_info_s afruninfo{};
    autofocus_attr_s autofocus{};
    lens_init_info_s InitInfo{};
    af_lens_func_s stAutoFocusFunc{};
    bool have_func = false;
    autofocus_result_s autofocus_result{};
    // focus scan: the dump collected in memory, written whole when the scan ends
    bool scan_active = false;
    bool scan_file_ok = false;
    std::vector<uint8_t> scan_data;
    uint32_t scan_records_max = 0;
};
extern autofocus_state_s g_autofocus;
extern std::atomic<uint32_t> AF_Speed_Index, AF_Sensitivity_Index;

// Back to the load state (autofocus in auto mode, speed 7, sensitivity 4, nothing measured).
void autofocus_state_reset(void);

// The search state machine: one evaluation.
void AutoFocus(void);
void AF_SetPriId(lens_task_id id);
// A new search (the id to its start). With `check` it begins with the focus check where the lens
// stands: after a lens move, a monitoring restart, a mode command that keeps the mode; without
// it, the full search (a one push, a mode change).
void autofocus_restart(bool check);
void AF_FZ_run(uint32_t steps, uint32_t dir);
void Init_frame_delay(uint32_t n);
uint32_t autofocus_task_id(void);  // the id this evaluation acts on

// Measurement, light check and stability gate.
void __GetDefinition(const mpi_isp_af_zone_s *zones);
void ConditionDetect(void);
bool AutoFocusCheckStableStatus(void);  // true: go

// Focus scan.
void autofocus_scan_start(void);
void autofocus_scan_step(void);
void autofocus_scan_finish(void);
constexpr const char *AF_SCAN_FILE = "/home/1.txt";

// The AUTOFOCUS entries.
int qf_autofocus_af_register(void);
int qf_autofocus_af_unregister(void);
int qf_autofocus_init(void *geometry, void *lens_func, void *unused);
int qf_autofocus_run(void *run_info, void *result);
int qf_autofocus_visca_ctrl(const uint8_t *cmd, uint32_t len, void *result);
int qf_autofocus_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_autofocus_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *result);
int qf_autofocus_attr_set(const void *record);
int qf_autofocus_attr_get(void *dest);
void AF_Speed(uint32_t value);
void AF_Sensitivity(uint32_t value);

// Posts a level-2 message to the log queue from "isp/af/autofocus".
#define AF_POST(...) ipc_log_msg_send(2, "isp/af/autofocus", __func__, __LINE__, __VA_ARGS__)
