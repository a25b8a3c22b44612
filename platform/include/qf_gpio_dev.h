// Requests of the GPIO kernel driver "/dev/qf_gpio" (the driver's ABI: native 32-bit words;
// the ioctl request numbers are the plain codes below).
#pragma once

#include <cstdint>

struct gpio_reuse_req_s {
    uint32_t multregnum;  // pin-multiplexing register number
    uint32_t value;       // filled by the driver on a read
};
static_assert(sizeof(gpio_reuse_req_s) == 8);

struct gpio_bit_req_s {
    uint32_t groupnum;
    uint32_t bitnum;
    uint32_t value;  // direction (1 output, 0 input) or level (1 high, 0 low)
};
static_assert(sizeof(gpio_bit_req_s) == 12);

enum : unsigned long {
    GPIO_REUSE_SET = 0,
    GPIO_REUSE_GET = 1,
    GPIO_DIR_SET = 3,
    GPIO_DIR_GET = 4,
    GPIO_VALUE_SET = 5,
    GPIO_VALUE_GET = 6,
};
