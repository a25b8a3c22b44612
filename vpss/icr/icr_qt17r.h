// The QT17R filter changer: a carrier of three filter slots on a stepper behind its own AN41908
// ("/dev/spidev2.0", chip select driven on GPIO1_5), homed on a photo-interrupter at start.
#pragma once

#include <cstdint>

// Carrier positions of the three slots, in steps.
constexpr int32_t QT17R_NIGHT_STEPS = 180;
constexpr int32_t QT17R_DAY_STEPS = 2900;
constexpr int32_t QT17R_DEFOG_STEPS = 5620;
// Steps a single run may take (one vertical-drive pulse).
constexpr int32_t QT17R_RUN_MAX = 240;

// Chip access (icr_qt17r_spi.cpp).
extern int s32ICRAn41908fd;
int ipc_icran41908_spi_init(void);
int ipc_icran41908_set(uint32_t reg, uint32_t value);
int ipc_icran41908_get(uint32_t reg, uint32_t *value);
void ipc_icran41908_spi_cs_set(uint32_t level);

// What the driver knows of its mechanism (tests, benchmark).
struct qt17r_status_s {
    int32_t wicrnow, wicrmin, wicrmax, wicrgoal;
    uint32_t g_sIcrctrl;
    bool homed;
};
qt17r_status_s icr_QT17R_status(void);
