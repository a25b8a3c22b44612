// The video-buffer pool: block size rule and the set-up sequence on the simulated platform.
#include <gtest/gtest.h>

#include "mpi/mpi_sys.h"
#include "app/qf_sys.h"
#include "qf_test.h"
#include "sim.h"

namespace {

class VbPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        sim::fault_clear();
    }
};

TEST_F(VbPool, BlockSizeRule)
{
    struct Case {
        uint32_t w, h;
        int format;
        uint32_t align;
        long size;
    };
    const Case cases[] = {
        {1920, 1080, 23, 64, 4203840},  // 1920 x 1088 x 2 + 24 x 1080
        {1920, 1080, 23, 16, 1920L * 1088 * 2 + 24 * 1080},
        {1920, 1080, 23, 32, 1920L * 1088 * 2 + 24 * 1080},
        {2048, 1536, 23, 64, 2048L * 1536 * 2 + 24 * 1536},
        {1921, 1081, 23, 64, 1984L * 1088 * 2 + 24 * 1081},
        {1920, 1080, 22, 64, 1920L * 1088 * 2 + 32 * 1080},
        {1920, 1080, 21, 64, -1},  // other pixel formats refused
        {1920, 1080, 23, 8, -1},   // other alignments refused
        {0, 1080, 23, 64, -1},     // no picture, no pool
        {1920, 0, 23, 64, -1},
        {100000, 100000, 23, 64, -1},  // would overflow: refused
    };
    for (const auto &c : cases) {
        qf_vbsize_set(c.w, c.h);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qf_sys_calc_vbsize(c.format, c.align), c.size) << c.w << "x" << c.h << " f" << c.format << " a" << c.align;
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(VbPool, OnePoolOf16BlocksFor1080p)
{
    qf_vbsize_set(1920, 1080);
    ASSERT_EQ(ddr_addr_distribution(1), 0);
    EXPECT_EQ(sim::object_get("vb.pool0"), "4203840x16");
    // The platform saw the calls in their order.
    std::vector<std::string> order;
    for (const auto &e : sim::journal_entries("HI_MPI_")) order.push_back(e.call);
    std::vector<std::string> tail(order.end() - 6, order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"HI_MPI_SYS_Exit", "HI_MPI_VB_Exit", "HI_MPI_VB_SetConf", "HI_MPI_VB_Init",
                                              "HI_MPI_SYS_SetConf", "HI_MPI_SYS_Init"}));
}

TEST_F(VbPool, EachFailingCallIsPrintedAndStopsTheSetUp)
{
    struct Case {
        const char *call, *message;
    };
    const Case cases[] = {
        {"HI_MPI_VB_SetConf", "HI_MPI_VB_SetConf failed!"},
        {"HI_MPI_VB_Init", "HI_MPI_VB_Init failed!"},
        {"HI_MPI_SYS_SetConf", "HI_MPI_SYS_SetConf failed"},
        {"HI_MPI_SYS_Init", "HI_MPI_SYS_Init failed!"},
    };
    qf_vbsize_set(1920, 1080);
    for (const auto &c : cases) {
        sim::fault_set(c.call, 0xA0028010, 1);
        sim::journal_clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(ddr_addr_distribution(1), -1) << c.call;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("system init failed with -1!"), std::string::npos) << out;
        auto last = sim::journal_entries("HI_MPI_").back();
        EXPECT_EQ(last.call, c.call);  // nothing after the failing call
    }
}

TEST_F(VbPool, NullConfigurationIsRefused)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_sys_vb_init(nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("input parameter is null, it is invaild!"), std::string::npos);
}

TEST_F(VbPool, ZeroPictureFailsWithoutTouchingThePlatform)
{
    qf_vbsize_set(0, 0);
    sim::journal_clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ddr_addr_distribution(1), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sim::journal_entries("HI_MPI_VB_SetConf").empty());
}

}  // namespace
