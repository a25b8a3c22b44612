// The sensor's I2C bus: 16-bit register addresses, one 3-byte write per register.
#include <linux/i2c-dev.h>

#include <cstdio>
#include <fcntl.h>

#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "sensor_bus.h"


namespace {
int g_fd = -1;
}  // namespace

int sensor_i2c_init(uint32_t address)
{
    // Pins 99 and 100 carry SDA and SCL; 101 and 102 are released.
    qf_gpio_reuse_set(99, 2);
    qf_gpio_reuse_set(100, 2);
    qf_gpio_reuse_set(101, 0);
    qf_gpio_reuse_set(102, 0);
    if (g_fd >= 0) return 0;
    g_fd = qf_dev_open("/dev/i2c-0", O_RDWR);
    if (g_fd < 0) {
        std::printf("Open /dev/i2c-0 error!\n");
        return -1;
    }
    // The slave address goes as the request's integer argument, in its 7-bit form.
    uintptr_t slave = (address & 0xFF) >> 1;
    int ret = qf_dev_ioctl(g_fd, I2C_SLAVE_FORCE, reinterpret_cast<void *>(slave));
    if (ret < 0) {
        std::printf("CMD_SET_DEV error!\n");
        // No half-open bus: the next init opens and selects the slave again.
        qf_dev_close(g_fd);
        g_fd = -1;
        return ret;
    }
    return 0;
}

int sensor_i2c_write(uint32_t reg, uint32_t value)
{
    if (g_fd < 0) return -1;  // no bus: the write did not happen
    uint8_t buf[3] = {static_cast<uint8_t>((reg >> 8) & 0xFF), static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(value & 0xFF)};
    if (qf_dev_write(g_fd, buf, sizeof buf) < 0) {
        std::printf("I2C_WRITE error!\n");
        return -1;
    }
    return 0;
}

// Register reads are not supported over this bus.
int sensor_i2c_read(uint32_t)
{
    return 0;
}

int sensor_i2c_exit(void)
{
    if (g_fd < 0) return -1;
    qf_dev_close(g_fd);
    g_fd = -1;
    return 0;
}

int sensor_i2c_prog(const uint32_t *table) { return sensor_table_prog(table, sensor_i2c_write); }
