// GPIO and pin-multiplexing access through the GPIO driver, and the board's pin set-up.
#pragma once

#include <cstdint>

extern int s32Gpiofd;  // -1 until qf_gpio_init opens the device

int qf_gpio_init(void);
void qf_gpio_reuse_set(uint32_t multregnum, uint32_t value);
int qf_gpio_reuse_get(uint32_t multregnum);
void qf_gpio_dir_set(uint32_t groupnum, uint32_t bitnum, uint32_t value);
int qf_gpio_dir_get(uint32_t groupnum, uint32_t bitnum);
void qf_gpio_value_set(uint32_t groupnum, uint32_t bitnum, uint32_t value);
// A read returns -1 on failure: callers must treat a negative level as an error, never as high.
int qf_gpio_value_get(uint32_t groupnum, uint32_t bitnum);

// The driver chips' two pulses (the lens's AN41908 and the QT17R IR-cut), written with the line
// setter their control table holds; nothing without one. The vertical-drive pulse, on whose rising
// edge the chip latches a move: low, high, low, 10 us apart, then 1 ms for the chip (busy-waits).
// The reset pulse: high, low, high, 100 ms apart (sleeps).
typedef void (*qf_gpio_line_set_t)(uint32_t group, uint32_t bit, uint32_t level);
void qf_gpio_vd_pulse(qf_gpio_line_set_t set, uint32_t group, uint32_t bit);
void qf_gpio_reset_pulse(qf_gpio_line_set_t set, uint32_t group, uint32_t bit);
