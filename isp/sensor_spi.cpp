// The sensor's SPI bus: mode 3, least significant bit first, 8 bits, 2 MHz; 3-byte frames
// {chip id (bit 7: read), register, value}.
#include <linux/spi/spidev.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "sensor_bus.h"

namespace {

int g_fd = -1;
const char *const kDev = "/dev/spidev0.0";

// A set-up that failed half-way leaves no descriptor behind: the next init starts afresh rather
// than finding an open but unconfigured bus and reporting success.
int setup_failed(int ret)
{
    qf_dev_close(g_fd);
    g_fd = -1;
    return ret < 0 ? ret : -1;
}

int transfer(uint8_t tx0, uint32_t reg, uint8_t value, uint8_t *rx)
{
    uint8_t tx[3] = {tx0, static_cast<uint8_t>(reg & 0xFF), value};
    spi_ioc_transfer t{};
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = 3;
    t.speed_hz = 0;
    t.delay_usecs = 0;
    t.bits_per_word = 0;
    t.cs_change = 1;
    if (g_fd < 0 || qf_dev_ioctl(g_fd, SPI_IOC_MESSAGE(1), &t) < 0) {
        std::printf("SPI_IOC_MESSAGE error \n");
        return -1;
    }
    return 0;
}

}  // namespace

int sensor_spi_init(void)
{
    for (uint32_t reg = 99; reg <= 102; ++reg) qf_gpio_reuse_set(reg, 1);
    if (g_fd >= 0) return 0;
    // Read-only is enough for spidev: transfers go through requests, not write().
    g_fd = qf_dev_open(kDev, O_RDONLY);
    if (g_fd < 0) {
        std::printf("Open %s error!\n", kDev);
        return -1;
    }
    uint8_t mode = SPI_CPOL | SPI_CPHA | SPI_LSB_FIRST;  // 0x0B
    int ret = qf_dev_ioctl(g_fd, SPI_IOC_WR_MODE, &mode);
    if (ret < 0) {
        std::printf("ioctl SPI_IOC_WR_MODE err, value = %d ret = %d\n", mode, ret);
        return setup_failed(ret);
    }
    uint8_t bits = 8;
    ret = qf_dev_ioctl(g_fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
    if (ret < 0) {
        std::printf("ioctl SPI_IOC_WR_BITS_PER_WORD err, value = %d ret = %d\n", bits, ret);
        return setup_failed(ret);
    }
    uint32_t speed = 2000000;
    ret = qf_dev_ioctl(g_fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
    if (ret < 0) {
        std::printf("ioctl SPI_IOC_WR_MAX_SPEED_HZ err, value = %d ret = %d\n", static_cast<int>(speed), ret);
        return setup_failed(ret);
    }
    return 0;
}

int sensor_spi_write(uint32_t reg, uint32_t value)
{
    uint8_t rx[3] = {};
    return transfer(static_cast<uint8_t>((reg >> 8) & 0x7F), reg, static_cast<uint8_t>(value), rx);
}

int sensor_spi_read(uint32_t reg)
{
    uint8_t rx[3] = {};
    if (transfer(static_cast<uint8_t>(((reg >> 8) & 0xFF) | 0x80), reg, 0, rx) < 0) return -1;
    return rx[2];
}

int sensor_spi_exit(void)
{
    if (g_fd < 0) return -1;
    qf_dev_close(g_fd);
    g_fd = -1;
    return 0;
}

int sensor_spi_prog(const uint32_t *table) { return sensor_table_prog(table, sensor_spi_write); }
