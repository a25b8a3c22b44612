// The AN41908 driver (through MOTOR's operations) against the simulated chip on the stepped
// clock: the init frame, homing from anywhere, limits, no move latched while the chip steps, a
// stuck interrupter or busy line, and the SPI device failing in the middle of a move.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "isp/af/af.h"
#include "isp/af/an41908.h"
#include "isp/af/an41908_spi.h"
#include "isp/af/motor.h"
#include "lens/an41908_chip.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sample_records.h"
#include "sensor_model.h"
#include "sim.h"

namespace {

using sim::lens::Axis;
using namespace std::chrono_literals;

const af_ctrl_func_s kCtrl = {qf_gpio_value_set, qf_gpio_value_get, qf_an41908_set, qf_an41908_get};

uint32_t attr_word(int w) { return motor_attr.au32Word[w]; }

// Lets the chip end the move it latched (the module's clock runs on).
void settle() { qf_sleep_ms(1000); }

// Physical position (whole steps) of a group now.
double phys(Axis a) { return std::round(sim::lens::position_now(a)); }

class An41908 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        ASSERT_EQ(qf_gpio_init(), 0);
        ASSERT_EQ(qf_an41908_spi_init(), 0);
        qft::SampleRecords rec{};
        std::string why;
        ASSERT_TRUE(qft::load_sample_records(rec, why)) << why;
        lib_motor = rec.isp.af.motor;
    }
    void SetUp() override
    {
        sim::fault_clear();
        sim::lens::chip_reset_for_test();
        ASSERT_EQ(qf_motor_attr_set(&lib_motor), 0);
    }
    void TearDown() override
    {
        sim::fault_clear();
        sim::lens::chip_reset_for_test();
    }
    // Brings the driver up (reset, init frame, homing, iris); its result.
    static int init()
    {
        testing::internal::CaptureStdout();
        const int r = qf_motor_init(&kCtrl);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
    static inline motor_attr_s lib_motor;
    static inline std::string printed;
};

TEST_F(An41908, InitFrameIsWrittenByteForByteAfterTheReset)
{
    ASSERT_EQ(init(), 0) << printed;
    const auto trace = sim::lens::spi_trace();
    ASSERT_FALSE(trace.empty());
    const std::vector<uint8_t> want = {0x20, 0x01, 0x5C, 0x22, 0x01, 0x00, 0x27, 0x01, 0x00, 0x23, 0xFF, 0xFF, 0x28, 0xFF,
                                       0xFF, 0x0B, 0x80, 0x04, 0x21, 0x87, 0x00, 0x01, 0x8A, 0x7C, 0x02, 0xF0, 0x66, 0x03,
                                       0x10, 0x0E, 0x04, 0xFF, 0x80, 0x05, 0x24, 0x00, 0x0B, 0x80, 0x04, 0x0E, 0x00, 0x03};
    EXPECT_EQ(qft::to_hex(trace.front().bytes), qft::to_hex(want)) << "one transfer, first after the reset";
    // The reset pulse came before it: RST high, low, high.
    std::vector<int> rst;
    for (const auto &e : sim::gpio_edges())
        if (e.group == 3 && e.bit == 0) rst.push_back(e.level);
    ASSERT_GE(rst.size(), 3u);
    EXPECT_EQ(std::vector<int>(rst.end() - 3, rst.end()), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(sim::lens::reg(0x00), 200) << "the iris starts at 200";
    EXPECT_EQ(sim::spi_setup("/dev/spidev1.0").mode, 0x0F);
}

TEST_F(An41908, HomingFromAnyStartLandsEachAxisAtItsReference)
{
    ASSERT_EQ(init(), 0) << printed;
    const sim::lens::AxisGeometry zg = sim::lens::geometry(Axis::zoom), fg = sim::lens::geometry(Axis::focus);
    std::mt19937 rng(41908);
    std::vector<std::pair<double, double>> starts = {{zg.stop_lo, fg.stop_lo}, {zg.stop_hi, fg.stop_hi},
                                                     {zg.pi_edge, fg.pi_edge}, {zg.pi_edge - 1, fg.pi_edge - 1}};
    for (int i = 0; i < 6; ++i)
        starts.emplace_back(std::uniform_real_distribution<double>(zg.stop_lo, zg.stop_hi)(rng),
                            std::uniform_real_distribution<double>(fg.stop_lo, fg.stop_hi)(rng));
    const int32_t offsets[][2] = {{0, 0}, {-6, 9}};
    for (const auto &off : offsets) {
        motor_attr_s m = lib_motor;
        m.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = static_cast<uint32_t>(off[0]);
        m.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = static_cast<uint32_t>(off[1]);
        ASSERT_EQ(qf_motor_attr_set(&m), 0);
        for (auto [z, f] : starts) {
            sim::lens::position_set(Axis::zoom, std::round(z));
            sim::lens::position_set(Axis::focus, std::round(f));
            ASSERT_EQ(qf_motor_find_pi(), 0) << z << " " << f;
            EXPECT_EQ(qf_motor_zoom_now_get(), static_cast<uint32_t>(static_cast<int32_t>(attr_word(MOTOR_ATTR_ZOOM_PI_REF)) + off[1]));
            EXPECT_EQ(qf_motor_focus_now_get(), static_cast<uint32_t>(static_cast<int32_t>(attr_word(MOTOR_ATTR_FOCUS_PI_REF)) + off[0]));
            EXPECT_EQ(qf_motor_zoom_goal_get(), qf_motor_zoom_now_get());
            // The groups stand just below their interrupters' edges, the LEDs off again.
            EXPECT_GE(phys(Axis::zoom), zg.pi_edge - 4) << z;
            EXPECT_LT(phys(Axis::zoom), zg.pi_edge) << z;
            EXPECT_GE(phys(Axis::focus), fg.pi_edge - 4) << f;
            EXPECT_LT(phys(Axis::focus), fg.pi_edge) << f;
            EXPECT_EQ(sim::lens::reg(0x24) & 0x800, 0);
            EXPECT_EQ(sim::lens::reg(0x29) & 0x800, 0);
        }
    }
    EXPECT_EQ(sim::lens::latches_while_busy(), 0u) << "no move latched while the chip still stepped";
}

// The driver's worked cases: limits, the 240-step bound, a request toward the limit the axis
// stands on, and the direct move that drives each axis its own way.
TEST_F(An41908, MovesStayInsideTheLimitsAndTheChipFollowsTheCount)
{
    ASSERT_EQ(init(), 0) << printed;
    const uint32_t up = attr_word(MOTOR_ATTR_FOCUS_UP_DIR), down = attr_word(MOTOR_ATTR_FOCUS_DOWN_DIR);
    motor_attr_s m = lib_motor;
    m.au32Word[MOTOR_ATTR_FOCUS_MAX] = 1100;
    ASSERT_EQ(qf_motor_attr_set(&m), 0);
    ASSERT_EQ(qf_motor_fz_direct(1000, qf_motor_zoom_now_get()), 0);
    ASSERT_EQ(qf_motor_focus_now_get(), 1000u);
    const double skew = qf_motor_focus_now_get() - phys(Axis::focus);  // homing's landing below the edge
    const motor_req_s up300{300, up, 312}, down300{300, down, 312};
    EXPECT_EQ(qf_motor_fz_run(nullptr, &up300), MOTOR_RUN_STARTED);
    EXPECT_EQ(qf_motor_focus_now_get(), 1100u) << "300 up from 1000 under a maximum of 1100";
    EXPECT_EQ(qf_motor_fz_run(nullptr, &up300), MOTOR_RUN_NOTHING) << "nothing left that way, no zoom move";
    EXPECT_EQ(qf_motor_fz_run(nullptr, &down300), MOTOR_RUN_STARTED);
    EXPECT_EQ(qf_motor_focus_now_get(), 860u) << "300 down: at most 240";
    settle();
    EXPECT_EQ(qf_motor_focus_now_get() - phys(Axis::focus), skew) << "the chip went where the count says";

    // Random requests in both directions never take the count past a limit, and the chip keeps
    // up with the count.
    ASSERT_EQ(qf_motor_attr_set(&lib_motor), 0);
    std::mt19937 rng(7);
    const double zskew = qf_motor_zoom_now_get() - phys(Axis::zoom);
    for (int i = 0; i < 60; ++i) {
        motor_req_s z{static_cast<uint32_t>(rng() % 600), static_cast<uint32_t>(rng() % 2), static_cast<uint32_t>(178 + rng() % 400)};
        motor_req_s f{static_cast<uint32_t>(rng() % 600), static_cast<uint32_t>(rng() % 2), static_cast<uint32_t>(178 + rng() % 400)};
        const int r = qf_motor_fz_run(&z, &f);
        ASSERT_TRUE(r == MOTOR_RUN_STARTED || r == MOTOR_RUN_NOTHING) << r;
        EXPECT_LE(qf_motor_zoom_now_get(), attr_word(MOTOR_ATTR_ZOOM_MAX));
        EXPECT_GE(qf_motor_zoom_now_get(), attr_word(MOTOR_ATTR_ZOOM_MIN));
        EXPECT_LE(qf_motor_focus_now_get(), attr_word(MOTOR_ATTR_FOCUS_MAX));
        EXPECT_GE(qf_motor_focus_now_get(), attr_word(MOTOR_ATTR_FOCUS_MIN));
    }
    settle();
    EXPECT_EQ(qf_motor_zoom_now_get() - phys(Axis::zoom), zskew);
    EXPECT_EQ(qf_motor_focus_now_get() - phys(Axis::focus), skew);

    // A direct move takes the zoom up while the focus goes down.
    ASSERT_EQ(qf_motor_fz_direct(1500, 500), 0);
    ASSERT_EQ(qf_motor_fz_direct(1200, 900), 0);
    EXPECT_EQ(qf_motor_zoom_now_get(), 900u);
    EXPECT_EQ(qf_motor_focus_now_get(), 1200u);
    settle();
    EXPECT_EQ(phys(Axis::zoom), 900 - zskew);
    // A focus standing above a maximum lowered under it (a new record, a correction) is not
    // driven further up, nor turned down behind the count's back; down, it comes back to it.
    motor_attr_s low = lib_motor;
    low.au32Word[MOTOR_ATTR_FOCUS_MAX] = 1100;
    ASSERT_EQ(qf_motor_attr_set(&low), 0);
    const motor_req_s up50{50, up, 312}, down50{50, down, 312};
    EXPECT_EQ(qf_motor_fz_run(nullptr, &up50), MOTOR_RUN_NOTHING);
    EXPECT_EQ(qf_motor_fz_run(nullptr, &down50), MOTOR_RUN_STARTED);
    EXPECT_EQ(qf_motor_focus_now_get(), 1100u) << "back to the maximum";
    settle();
    EXPECT_EQ(qf_motor_focus_now_get() - phys(Axis::focus), skew);
    ASSERT_EQ(qf_motor_attr_set(&lib_motor), 0);
    // Goals are bounded to the axis's range.
    EXPECT_EQ(qf_motor_zoom_goal_set(60000), attr_word(MOTOR_ATTR_ZOOM_MAX));
    EXPECT_EQ(qf_motor_focus_goal_set(0), attr_word(MOTOR_ATTR_FOCUS_MIN));
    EXPECT_EQ(sim::lens::latches_while_busy(), 0u);
}

TEST_F(An41908, StuckInterrupterIsReportedAndTheLensStillServes)
{
    ASSERT_EQ(init(), 0) << printed;
    for (Axis a : {Axis::zoom, Axis::focus}) {
        sim::lens::pi_stuck_set(a, 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qf_motor_find_pi(), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(a == Axis::zoom ? "Zoom find PI failed!" : "Focus find PI failed!"), std::string::npos) << out;
        sim::lens::pi_stuck_set(a, -1);
        // Homing works again once the interrupter does; moves go on meanwhile.
        const motor_req_s z{40, attr_word(MOTOR_ATTR_ZOOM_UP_DIR), 312};
        EXPECT_EQ(qf_motor_fz_run(&z, nullptr), MOTOR_RUN_STARTED);
        EXPECT_EQ(qf_motor_find_pi(), 0);
    }
}

TEST_F(An41908, StuckBusyLineBoundsEveryWait)
{
    ASSERT_EQ(init(), 0) << printed;
    sim::lens::busy_stuck_set(true);
    const uint64_t t0 = qf_clock_ns();
    const uint32_t z0 = qf_motor_zoom_now_get();
    const motor_req_s z{40, attr_word(MOTOR_ATTR_ZOOM_UP_DIR), 312};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_motor_fz_run(&z, nullptr), MOTOR_RUN_BUSY);
    EXPECT_EQ(qf_motor_find_pi(), -1);
    qf_motor_fz_direct(qf_motor_focus_now_get(), z0 + 100);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qf_motor_zoom_now_get(), z0) << "nothing latched while busy";
    EXPECT_LT(qf_clock_ns() - t0, 20'000'000'000ull) << "each wait gave up within its bound";
    sim::lens::busy_stuck_set(false);
    EXPECT_EQ(qf_motor_fz_run(&z, nullptr), MOTOR_RUN_STARTED);
}

TEST_F(An41908, SpiFailingMidMoveLeavesTheLensStoppedWithAClearError)
{
    ASSERT_EQ(init(), 0) << printed;
    ASSERT_EQ(qf_motor_fz_direct(1000, 500), 0);
    const double zskew = qf_motor_zoom_now_get() - phys(Axis::zoom);
    const uint64_t latched = sim::lens::latches();
    // A move whose write fails is not latched and not counted.
    sim::fault_set("spi:/dev/spidev1.0:xfer", 5, -1);
    testing::internal::CaptureStdout();
    const motor_req_s z{100, attr_word(MOTOR_ATTR_ZOOM_UP_DIR), 312};
    EXPECT_EQ(qf_motor_fz_run(&z, nullptr), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SPI_IOC_MESSAGE error"), std::string::npos) << out;
    EXPECT_EQ(sim::lens::latches(), latched) << "no pulse after a failed write";
    EXPECT_EQ(qf_motor_zoom_now_get(), 500u);
    EXPECT_FALSE(sim::lens::busy_now(Axis::zoom));
    sim::fault_clear();

    // A move under way, then the device fails as the direct move that follows writes: the chip
    // ends the move it had latched and stops; nothing more is latched.
    EXPECT_EQ(qf_motor_fz_run(&z, nullptr), MOTOR_RUN_STARTED);
    EXPECT_TRUE(sim::lens::busy_now(Axis::zoom));
    const uint64_t before = sim::lens::latches();
    sim::fault_set("spi:/dev/spidev1.0:xfer", 5, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_motor_normal_fz_direct(1000, 2000), -1);
    testing::internal::GetCapturedStdout();
    sim::fault_clear();
    EXPECT_EQ(sim::lens::latches(), before);
    EXPECT_EQ(qf_motor_zoom_now_get(), 600u);
    EXPECT_FALSE(sim::lens::busy_now(Axis::zoom)) << "the lens is left stopped";
    EXPECT_EQ(qf_motor_zoom_now_get() - phys(Axis::zoom), zskew) << "where the count says";
    // And moves again once the device answers.
    EXPECT_EQ(qf_motor_fz_run(&z, nullptr), MOTOR_RUN_STARTED);
}

// The lens-initialise command through the AF block: the lens homes again (a group that lost
// steps is found where it really is) and zoom tracking takes it back to the wide start.
TEST_F(An41908, LensInitialiseCommandHomesAgainAndReturnsToTheWideStart)
{
    qft::SampleRecords rec{};
    std::string why;
    ASSERT_TRUE(qft::load_sample_records(rec, why)) << why;
    static af_attr_s af;
    af = rec.isp.af;
    ASSERT_EQ(qf_af_isp_register(), 0);
    ASSERT_EQ(qf_af_attr_set(&af), 0);
    af_ctrl_func_s ctrl = kCtrl;
    testing::internal::CaptureStdout();
    const int r = qf_af_init(nullptr, &ctrl, nullptr);
    printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0) << printed;
    const uint32_t wide = qf_motor_zoom_now_get();
    ASSERT_EQ(qf_motor_fz_direct(qf_motor_focus_now_get(), 1500), 0);
    settle();
    // The zoom group slips 37 steps the driver never hears of.
    sim::lens::position_set(Axis::zoom, phys(Axis::zoom) + 37);
    const uint8_t init_cmd[] = {0x81, 0x01, 0x04, 0x19, 0x01, 0xFF};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_af_visca_ctrl(init_cmd, sizeof init_cmd, nullptr), 0);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
    EXPECT_EQ(g_ulTaskID.load(), uint32_t{LENS_TASK_MOVE_ENDED});
    EXPECT_EQ(qf_motor_zoom_now_get(), wide);
    settle();
    // Homing leaves the group 1 to 4 steps below the interrupter's edge, whatever it slipped, and
    // counts it at the record's reference.
    const int32_t ref_above_edge = int32_t(af.motor.au32Word[MOTOR_ATTR_ZOOM_PI_REF]) - int32_t(sim::lens::geometry(Axis::zoom).pi_edge);
    const int32_t counted_above = int32_t(qf_motor_zoom_now_get()) - int32_t(phys(Axis::zoom));
    EXPECT_GE(counted_above, ref_above_edge + 1) << "the slip is gone";
    EXPECT_LE(counted_above, ref_above_edge + 4) << "the slip is gone";
    qf_af_isp_unregister();
}

// The exposure control sets the iris from the platform's ISP loop, which must not stand still
// behind a lens move: its target waits and is driven when the move lets the motor go.
TEST_F(An41908, IrisTargetDuringAMoveIsTakenAtItsEnd)
{
    ASSERT_EQ(init(), 0) << printed;
    ASSERT_EQ(qf_motor_fz_direct(qf_motor_focus_now_get(), 200), 0);
    sim::clock_set(sim::ClockMode::realtime);
    std::atomic<bool> moving{true};
    std::thread mover([&] {
        for (uint32_t z : {2400u, 200u, 2400u}) qf_motor_fz_direct(qf_motor_focus_now_get(), z);
        moving = false;
    });
    ASSERT_TRUE(qft::wait_until([] { return sim::lens::busy_now(Axis::zoom); }, 10000ms));
    EXPECT_EQ(qf_motor_iris_set(321), 0);
    const bool returned_during_move = moving.load();
    mover.join();
    sim::clock_set(sim::ClockMode::stepped);
    EXPECT_TRUE(returned_during_move) << "the iris setter did not wait for the move";
    EXPECT_EQ(qf_motor_zoom_now_get(), 2400u);
    EXPECT_EQ(sim::lens::reg(0x00), 321) << "driven once the move let go";
    // With the motor free it is driven at once.
    EXPECT_EQ(qf_motor_iris_set(123), 0);
    EXPECT_EQ(sim::lens::reg(0x00), 123);
}

TEST_F(An41908, PrivateFramesReadARegisterAndSetTheIris)
{
    ASSERT_EQ(init(), 0) << printed;
    const uint8_t iris[16] = {0xFE, 0x0B, 0x00, 0x01, 0xF4};
    EXPECT_EQ(qf_motor_private_ctrl(iris, sizeof iris), 0);
    EXPECT_EQ(sim::lens::reg(0x00), 500);
    const uint8_t other_iris[16] = {0xFE, 0x0B, 0x01, 0x01, 0xF4};
    EXPECT_EQ(qf_motor_private_ctrl(other_iris, sizeof other_iris), 0);
    testing::internal::CaptureStdout();
    const uint8_t read[16] = {0xFE, 0x0A, 0x24};
    EXPECT_EQ(qf_motor_private_ctrl(read, sizeof read), 0);
    const uint8_t nine[16] = {0xFE, 0x09};
    EXPECT_EQ(qf_motor_private_ctrl(nine, sizeof nine), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> AN41908 24 read: "), std::string::npos) << out;
    EXPECT_NE(out.find("**** Motor private command set failed!"), std::string::npos) << out;
    EXPECT_EQ(qf_motor_find_pi_test(1, 2, 3), -1);
}

}  // namespace
