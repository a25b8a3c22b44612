// ICR: the VPSS sub-block that owns the IR-cut filter. It keeps the day/night state and the
// automatic day/night settings, publishes them in the ICR area, moves the filter through the
// mechanism driver the attribute library names, and in the automatic mode decides from the mean
// AE gain when the picture should change. The VPSS block makes the switch the decision asks for
// (filter and colour); the state in the area is always the one in force, so it changes only once
// the filter has moved, and the VISCA engine's day/night task then sends it to the ISP block
// (white balance and the infrared focus offset).
#pragma once

#include <cstdint>
#include <mutex>

#include "block_tables.h"
#include "qf_seam.h"
#include "vpss/vpss_block.h"
#include "vpss_result.h"

// Positions of the mechanism.
constexpr uint32_t ICR_POS_DAY = 0;    // IR-cut filter in
constexpr uint32_t ICR_POS_NIGHT = 1;  // filter out
constexpr uint32_t ICR_POS_DEFOG = 2;  // defog filter (QT17R and VB83N)

// The mechanism driver's operations; each returns 0 or a negative error.
struct icr_driver_s {
    int (*pfn_init)(const icr_ctrl_s *ctrl);
    int (*pfn_ctrl)(uint32_t position);
    int (*pfn_attr_set)(const icr_attr_s *attr);
};
QF_ASSERT_SIZE_32(icr_driver_s, 12);

// Guards every move of the mechanism; taken inside vpss_ctrl_lock only.
extern qf_seam_mutex<std::mutex> icr_mutex;

int ipc_icr_vpss_register(void);
int ipc_icr_vpss_unregister(void);

int ipc_icr_attr_set(const void *slice);
// info: the icr_ctrl_s table of GPIO operations (null: the driver is not set up).
int ipc_icr_init(void *info, void *, void *);
int ipc_icr_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
// info: the AE gain word; area: the ICR area. Either may be null. Returns the day/night state the
// automatic switch asks for now (2 to 5), or 0: the VPSS block makes that switch (filter and
// colour), and the state changes once the filter has followed.
int ipc_icr_run(void *info, void *area);

// Copies a driver's table into icr_driver (a null table is ignored).
int ipc_driver_icr_register_callback(const icr_driver_s *driver);
// One move of the mechanism under icr_mutex: the driver's result (0 without a driver).
int ipc_icr_defog_cut(uint32_t position);
// The filter for a day/night state: night states (2, 5) take it out, every other puts it in.
// The driver's result: non-zero when the filter did not get there.
int CamSetIcr(uint32_t state);

// The mechanism drivers' register functions (their tables go to the callback above).
int ipc_icr_gpio_register(void);
int ipc_icr_QT17R_register(void);
int ipc_icr_VB83N_register(void);

// What the sub-block holds now, for the owner's tests and the benchmark.
struct icr_status_s {
    icr_result_s result;        // as the next run publishes it
    uint16_t high, low;         // the gain thresholds in force
    bool driver;                // a mechanism driver is registered
};
icr_status_s ipc_icr_status(void);
// Back to the state before init: no driver, words 0, the gain ring empty (tests).
void ipc_icr_reset(void);
