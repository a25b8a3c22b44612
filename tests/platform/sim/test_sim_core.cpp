// The simulated module's own services: journal, failure injection, devices, control socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include "isp/af/an41908_spi.h"
#include "mpi/mpi_sys.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sim.h"

namespace {

TEST(SimCore, PathsGoUnderTheRoot)
{
    const auto &root = qft::unit_root();
    EXPECT_EQ(qf_path("/qf/fac/visca.txt"), root.dir() + "/qf/fac/visca.txt");
    EXPECT_EQ(qf_path("../fac/privacymask.txt"), "../fac/privacymask.txt");
}

TEST(SimCore, InjectedFailureCountsDownAndIsJournaled)
{
    qft::unit_root();
    sim::fault_set("HI_MPI_SYS_SetReg", 0xA0000123, 2);
    EXPECT_EQ(static_cast<uint32_t>(HI_MPI_SYS_SetReg(0x10, 1)), 0xA0000123u);
    EXPECT_EQ(static_cast<uint32_t>(HI_MPI_SYS_SetReg(0x10, 2)), 0xA0000123u);
    EXPECT_EQ(HI_MPI_SYS_SetReg(0x10, 3), 0);
    EXPECT_EQ(sim::reg_read(0x10), 3u);
    auto j = sim::journal_entries("HI_MPI_SYS_SetReg");
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(j.back().args, "0x10=0x3");
    EXPECT_EQ(j.back().result, 0);
}

TEST(SimCore, ControlSocketReadsAndInjects)
{
    const auto &root = qft::unit_root();
    sim::start();
    EXPECT_EQ(qft::sim_ctl(root, "ping"), "pong\n");
    qft::sim_ctl(root, "fail HI_MPI_SYS_Init 0xA0000777 1");
    EXPECT_EQ(static_cast<uint32_t>(HI_MPI_SYS_Init()), 0xA0000777u);
    std::string j = qft::sim_ctl(root, "journal HI_MPI_SYS_Init");
    EXPECT_NE(j.find("0xa0000777"), std::string::npos) << j;
    EXPECT_THROW(qft::sim_ctl(root, "no-such-command"), std::runtime_error);
    EXPECT_NE(qft::sim_ctl(root, "help").find("gpio"), std::string::npos);
}

TEST(SimCore, SimulatedDeviceNeedsItsMarker)
{
    const auto &root = qft::unit_root();
    int fd = qf_dev_open("/dev/spidev2.0", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qf_dev_close(fd), 0);
    root.remove("/dev/spidev2.0");
    EXPECT_EQ(qf_dev_open("/dev/spidev2.0", O_RDWR), -1);
    root.write("/dev/spidev2.0", "");
    sim::fault_set("open:/dev/spidev2.0", 0, 1);
    EXPECT_EQ(qf_dev_open("/dev/spidev2.0", O_RDWR), -1);
    fd = qf_dev_open("/dev/spidev2.0", O_RDWR);
    EXPECT_GE(fd, 0);
    qf_dev_close(fd);
}

// The lens driver's SPI set-up: mode 0x0F, 8 bits, 4 MHz; and its register frames.
TEST(LensSpi, SetUpAndRegisterFrames)
{
    qft::unit_root();
    ASSERT_EQ(qf_an41908_spi_init(), 0);
    auto s = sim::spi_setup("/dev/spidev1.0");
    EXPECT_EQ(s.mode, 0x0F);
    EXPECT_EQ(s.bits, 8);
    EXPECT_EQ(s.speed_hz, 4000000u);

    struct Chip : sim::SpiChip {
        std::vector<uint8_t> last;
        void transfer(const uint8_t *tx, uint8_t *rx, size_t len) override
        {
            last.assign(tx, tx + len);
            if (rx && len == 3) rx[1] = 0x34, rx[2] = 0x12;
        }
    };
    auto chip = std::make_shared<Chip>();
    sim::spi_attach("/dev/spidev1.0", chip);
    const uint32_t pairs[] = {0x24, 0x0C80, 0x65, 0x1234};
    EXPECT_EQ(qf_an41908_set(pairs, 2), 6);
    EXPECT_EQ(chip->last, (std::vector<uint8_t>{0x24, 0x80, 0x0C, 0x25, 0x34, 0x12}));  // write frames clear bit 6
    uint32_t v = 0;
    EXPECT_EQ(qf_an41908_get(0x29, &v), 3);
    EXPECT_EQ(chip->last, (std::vector<uint8_t>{0x69, 0, 0}));  // a read sets bit 6
    EXPECT_EQ(v, 0x1234u);
    sim::spi_attach("/dev/spidev1.0", nullptr);
}

TEST(LensSpi, EachFailingSetUpStepIsReportedAndStops)
{
    qft::unit_root();
    struct Case {
        const char *fault, *message;
        uint32_t speed_after;  // the later steps did not run
    };
    const Case cases[] = {
        {"spi:/dev/spidev1.0:mode", "ioctl SPI_IOC_WR_MODE err, value = 15 ret = -1", 0},
        {"spi:/dev/spidev1.0:bits", "ioctl SPI_IOC_WR_BITS_PER_WORD err, value = 8 ret = -1", 0},
        {"spi:/dev/spidev1.0:speed", "ioctl SPI_IOC_WR_MAX_SPEED_HZ err, value = 4000000 ret = -1", 0},
    };
    for (const auto &c : cases) {
        uint32_t zero = 0;
        int fd = qf_dev_open("/dev/spidev1.0", O_RDWR);
        qf_dev_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &zero);
        qf_dev_close(fd);
        sim::fault_set(c.fault, 0, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qf_an41908_spi_init(), -1) << c.fault;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(sim::spi_setup("/dev/spidev1.0").speed_hz, c.speed_after);
    }
    EXPECT_EQ(qf_an41908_spi_init(), 0);
}

}  // namespace
