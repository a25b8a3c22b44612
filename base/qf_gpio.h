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
