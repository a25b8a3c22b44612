// GPIO access through the GPIO driver: one request per call, and the board's pin set-up.
#include <cstdio>
#include <fcntl.h>

#include "base/qf_gpio.h"
#include "base/qf_delay.h"
#include "qf_gpio_dev.h"
#include "qf_seam.h"

int s32Gpiofd = -1;

namespace {

bool dev_open()
{
    if (s32Gpiofd >= 0) return true;
    std::printf("**** QF GPIO dev open failed!\n");
    return false;
}

struct pin_setup_s {
    uint32_t reuse_reg, reuse_value;
    int group, bit;  // -1: no line
    int dir;         // 1 output, 0 input
    int level;       // initial level of an output, -1 none
};

// The board's lines: 2.3/2.2 drive the IR-cut filter, 3.4/1.1 the defog filter.
constexpr pin_setup_s kBoardPins[] = {
    {2, 0, 0, 0, 1, 0},   {3, 1, 0, 1, 1, 0},   {12, 0, 12, 1, 0, -1}, {11, 0, 2, 0, 0, -1},
    {5, 0, 0, 3, 0, -1},  {4, 0, 0, 2, 0, -1},  {14, 0, 2, 3, 1, 0},   {13, 0, 2, 2, 1, 0},
    {10, 0, 3, 0, 1, 1},  {1, 0, 1, 1, 1, 0},   {28, 0, 3, 4, 1, 0},
};

}  // namespace

void qf_gpio_reuse_set(uint32_t multregnum, uint32_t value)
{
    if (!dev_open()) return;
    gpio_reuse_req_s req{multregnum, value};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_REUSE_SET, &req) < 0)
        std::printf("**** QF GPIO reuse set faile, multregnum : %d, value:%d\n", static_cast<int>(multregnum), static_cast<int>(value));
}

int qf_gpio_reuse_get(uint32_t multregnum)
{
    if (!dev_open()) return -1;
    gpio_reuse_req_s req{multregnum, 0};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_REUSE_GET, &req) < 0) {
        std::printf("**** QF GPIO reuse get faile, multregnum : %d\n", static_cast<int>(multregnum));
        return -1;
    }
    return static_cast<int>(req.value);
}

void qf_gpio_dir_set(uint32_t groupnum, uint32_t bitnum, uint32_t value)
{
    if (!dev_open()) return;
    gpio_bit_req_s req{groupnum, bitnum, value};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_DIR_SET, &req) < 0)
        std::printf("**** QF GPIO dir set faile, groupnum: %d, bitnum: %d, value:%d\n", static_cast<int>(groupnum),
                    static_cast<int>(bitnum), static_cast<int>(value));
}

int qf_gpio_dir_get(uint32_t groupnum, uint32_t bitnum)
{
    if (!dev_open()) return -1;
    gpio_bit_req_s req{groupnum, bitnum, 0};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_DIR_GET, &req) < 0) {
        std::printf("**** QF GPIO dir get faile, groupnum: %d, bitnum: %d\n", static_cast<int>(groupnum), static_cast<int>(bitnum));
        return -1;
    }
    return static_cast<int>(req.value);
}

void qf_gpio_value_set(uint32_t groupnum, uint32_t bitnum, uint32_t value)
{
    if (!dev_open()) return;
    gpio_bit_req_s req{groupnum, bitnum, value};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_VALUE_SET, &req) < 0)
        std::printf("**** QF GPIO value set faile, groupnum: %d, bitnum: %d, value:%d\n", static_cast<int>(groupnum),
                    static_cast<int>(bitnum), static_cast<int>(value));
}

int qf_gpio_value_get(uint32_t groupnum, uint32_t bitnum)
{
    if (!dev_open()) return -1;
    gpio_bit_req_s req{groupnum, bitnum, 0};
    if (qf_dev_ioctl(s32Gpiofd, GPIO_VALUE_GET, &req) < 0) {
        std::printf("**** QF GPIO value get faile, groupnum: %d, bitnum: %d\n", static_cast<int>(groupnum), static_cast<int>(bitnum));
        return -1;
    }
    return static_cast<int>(req.value);
}

int qf_gpio_init(void)
{
    if (s32Gpiofd < 0) s32Gpiofd = qf_dev_open("/dev/qf_gpio", O_RDWR);
    if (s32Gpiofd < 0) {
        std::printf("**** QF GPIO dev open failed!\n");
        return -1;
    }
    for (uint32_t reg : {6u, 8u, 7u, 9u}) qf_gpio_reuse_set(reg, 1);
    for (const auto &p : kBoardPins) {
        qf_gpio_reuse_set(p.reuse_reg, p.reuse_value);
        qf_gpio_dir_set(static_cast<uint32_t>(p.group), static_cast<uint32_t>(p.bit), static_cast<uint32_t>(p.dir));
        if (p.level >= 0) qf_gpio_value_set(static_cast<uint32_t>(p.group), static_cast<uint32_t>(p.bit), static_cast<uint32_t>(p.level));
    }
    return 0;
}

namespace {

// A level, its opposite, the level again, with `wait` between them.
void pulse(qf_gpio_line_set_t set, uint32_t group, uint32_t bit, uint32_t level, void (*wait)(void))
{
    set(group, bit, level);
    wait();
    set(group, bit, level ^ 1u);
    wait();
    set(group, bit, level);
}

}  // namespace

void qf_gpio_vd_pulse(qf_gpio_line_set_t set, uint32_t group, uint32_t bit)
{
    if (!set) return;
    pulse(set, group, bit, 0, [] { sleep_us(10); });
    sleep_ms(1);
}

void qf_gpio_reset_pulse(qf_gpio_line_set_t set, uint32_t group, uint32_t bit)
{
    if (set) pulse(set, group, bit, 1, [] { qf_sleep_ms(100); });
}
