// Busy-wait delays for pulse timing: they hold the processor for their whole length.
#pragma once

#include <cstdint>

void sleep_ms(uint32_t ms);
void sleep_us(uint32_t us);
