// The QT17R's AN41908 registers over "/dev/spidev2.0": one register per transfer, the chip
// select raised by software around it.
#include <linux/spi/spidev.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "icr.h"
#include "icr_qt17r.h"
#include "qf_seam.h"

int s32ICRAn41908fd = -1;

// The driver's copy of the GPIO operations (icr_qt17r.cpp).
extern icr_ctrl_s qt17r_ctrl;

namespace {

const char *const kDevice = "/dev/spidev2.0";
constexpr uint32_t kCsGroup = 1, kCsBit = 5;

// The settling time around a transfer: a fixed count of empty iterations.
void settle()
{
    volatile int spin = 0;
    for (int i = 0; i < 1000; ++i) spin = i;
    (void)spin;
}

int transfer(uint8_t (&tx)[3], uint8_t (&rx)[3], bool read)
{
    if (s32ICRAn41908fd < 0) {
        std::printf("**** %s open failed!\n", kDevice);
        return -1;
    }
    ipc_icran41908_spi_cs_set(1);
    settle();
    spi_ioc_transfer xfer{};
    xfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    xfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    xfer.len = sizeof tx;
    xfer.cs_change = 1;
    const int ret = qf_dev_ioctl(s32ICRAn41908fd, SPI_IOC_MESSAGE(1), &xfer);
    settle();
    ipc_icran41908_spi_cs_set(0);
    if (ret < 1) {
        if (read)
            std::printf("SPI_IOC_MESSAGE error %d, %d\n", ret, s32ICRAn41908fd);
        else
            std::printf("SPI_IOC_MESSAGE error %d\n", ret);
        return -1;
    }
    return ret;
}

}  // namespace

int ipc_icran41908_spi_init(void)
{
    if (s32ICRAn41908fd >= 0) qf_dev_close(s32ICRAn41908fd);
    s32ICRAn41908fd = qf_dev_open(kDevice, O_RDWR);
    if (s32ICRAn41908fd < 0) {
        std::printf("**** %s open failed!\n", kDevice);
        return -1;
    }
    uint8_t mode = SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_LSB_FIRST;
    int ret = qf_dev_ioctl(s32ICRAn41908fd, SPI_IOC_WR_MODE, &mode);
    if (ret == -1) {
        std::printf("ioctl SPI_IOC_WR_MODE err, value = %d ret = %d\n", mode, ret);
        return ret;
    }
    uint8_t bits = 8;
    ret = qf_dev_ioctl(s32ICRAn41908fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
    if (ret == -1) {
        std::printf("ioctl SPI_IOC_WR_BITS_PER_WORD err, value = %d ret = %d\n", bits, ret);
        return ret;
    }
    uint32_t speed = 4000000;
    ret = qf_dev_ioctl(s32ICRAn41908fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
    if (ret == -1) std::printf("ioctl SPI_IOC_WR_MAX_SPEED_HZ err, value = %d ret = %d\n", static_cast<int>(speed), ret);
    return ret;
}

int ipc_icran41908_set(uint32_t reg, uint32_t value)
{
    uint8_t tx[3] = {static_cast<uint8_t>(reg & ~0x40u), static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    uint8_t rx[3] = {0, 0, 0};
    return transfer(tx, rx, false);
}

int ipc_icran41908_get(uint32_t reg, uint32_t *value)
{
    uint8_t tx[3] = {static_cast<uint8_t>(reg | 0x40u), 0, 0};
    uint8_t rx[3] = {0, 0, 0};
    const int ret = transfer(tx, rx, true);
    if (ret >= 0 && value) *value = rx[1] + 256u * rx[2];
    return ret;
}

void ipc_icran41908_spi_cs_set(uint32_t level)
{
    if (qt17r_ctrl.pfn_value_set) qt17r_ctrl.pfn_value_set(kCsGroup, kCsBit, level);
}
