// Register access to the AN41908 lens driver over SPI.
#pragma once

#include <cstdint>

extern int s32An41908fd;

int qf_an41908_spi_init(void);
// Writes `count` (register, value) pairs in one transfer; bytes sent, or -1.
int qf_an41908_set(const uint32_t *pairs, uint32_t count);
// Reads one 16-bit register; the transfer's result, or -1.
int qf_an41908_get(uint32_t reg, uint32_t *value);
