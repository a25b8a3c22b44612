// SPI access to the AN41908 lens driver on "/dev/spidev1.0".
#include "an41908_spi.h"

#include <linux/spi/spidev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "qf_seam.h"

int s32An41908fd = -1;
static const char *dev_name = "/dev/spidev1.0";

int qf_an41908_spi_init(void)
{
    if (s32An41908fd < 0) s32An41908fd = qf_dev_open(dev_name, O_RDWR);
    if (s32An41908fd < 0) {
        std::printf("**** %s open failed!\n", dev_name);
        return -1;
    }
    // Mode 3 with chip select active high and LSB first: 0x0F.
    uint8_t mode = SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_LSB_FIRST;
    int ret = qf_dev_ioctl(s32An41908fd, SPI_IOC_WR_MODE, &mode);
    if (ret == -1) {
        std::printf("ioctl SPI_IOC_WR_MODE err, value = %d ret = %d\n", mode, ret);
        return ret;
    }
    uint8_t bits = 8;
    ret = qf_dev_ioctl(s32An41908fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
    if (ret == -1) {
        std::printf("ioctl SPI_IOC_WR_BITS_PER_WORD err, value = %d ret = %d\n", bits, ret);
        return ret;
    }
    uint32_t speed = 4000000;
    ret = qf_dev_ioctl(s32An41908fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
    if (ret == -1) {
        std::printf("ioctl SPI_IOC_WR_MAX_SPEED_HZ err, value = %d ret = %d\n", static_cast<int>(speed), ret);
        return ret;
    }
    return ret;
}

int qf_an41908_set(const uint32_t *pairs, uint32_t count)
{
    if (s32An41908fd < 0) {
        std::printf("**** %s open failed!\n", dev_name);
        return -1;
    }
    if (!pairs || count == 0) return -1;
    auto *frames = static_cast<uint8_t *>(std::malloc(3u * count));
    if (!frames) {
        std::printf("malloc failed\n");
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t reg = pairs[2 * i], value = pairs[2 * i + 1];
        frames[3 * i] = static_cast<uint8_t>(reg & ~0x40u);  // bit 6 clear: write
        frames[3 * i + 1] = static_cast<uint8_t>(value & 0xFF);
        frames[3 * i + 2] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    spi_ioc_transfer xfer{};
    xfer.tx_buf = reinterpret_cast<uintptr_t>(frames);
    xfer.len = 3u * count;
    xfer.cs_change = 1;
    int ret = qf_dev_ioctl(s32An41908fd, SPI_IOC_MESSAGE(1), &xfer);
    std::free(frames);
    if (ret < 0) {
        std::printf("SPI_IOC_MESSAGE error %d\n", ret);
        return -1;
    }
    return ret;
}

int qf_an41908_get(uint32_t reg, uint32_t *value)
{
    if (s32An41908fd < 0) {
        std::printf("**** %s open failed!\n", dev_name);
        return -1;
    }
    uint8_t tx[3] = {static_cast<uint8_t>(reg | 0x40u), 0, 0};  // bit 6 set: read
    uint8_t rx[3] = {};
    spi_ioc_transfer xfer{};
    xfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    xfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    xfer.len = 3;
    int ret = qf_dev_ioctl(s32An41908fd, SPI_IOC_MESSAGE(1), &xfer);
    if (ret < 0) {
        std::printf("SPI_IOC_MESSAGE error %d, %d\n", ret, s32An41908fd);
        return -1;
    }
    if (value) *value = static_cast<uint32_t>(rx[2]) * 256u + rx[1];
    return ret;
}
