// Start-up of the ISP block with one sensor type, its attribute library built as a fixture
// (QF_TEST_SENSOR selects it), on the simulated module with a stepped frame clock: the SNS and
// VI areas, frames at the format's rate, the video-format and CAM_WD commands re-programming
// receiver, sensor and video input with the binding kept, refused formats and failed
// re-initialisations. The block's threads run for the life of the process, so one process
// starts one sensor type.
#include <gtest/gtest.h>

#include <fstream>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "isp_thread_cpu.h"
#include "qf_seam.h"
#include "block_entries.h"
#include "isp/isp_vi.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

struct Expect {
    uint32_t type;
    bool refused;
    sim::SensorKind board;
    std::vector<uint32_t> formats;
    uint32_t vmax_base, width, height;
    bool wdr;                  // the defaults give a WDR type
    uint32_t other_code;       // a second format the sensor offers
    double other_fps;
    uint32_t foreign_code;     // a format it does not offer
    const char *write_call;    // journal name of a register write on its bus
};

const Expect &expect()
{
    static const Expect table[] = {
        {0, false, sim::SensorKind::imx265, {33, 34}, 1753, 2048, 1536, false, 34, 30, 20, "spi:/dev/spidev0.0.xfer"},
        {1, false, sim::SensorKind::imx385, {8, 6, 19, 20}, 1125, 1920, 1080, true, 20, 50, 33, "spi:/dev/spidev0.0.xfer"},
        {2, false, sim::SensorKind::imx290, {8, 6, 19, 20}, 1125, 1920, 1080, true, 19, 60, 34, "spi:/dev/spidev0.0.xfer"},
        {5, false, sim::SensorKind::imx327, {8, 6, 19, 20}, 1125, 1920, 1080, true, 6, 30, 33, "i2c:/dev/i2c-0.write"},
        {3, true, sim::SensorKind::imx385, {}, 0, 1920, 1080, false, 0, 0, 0, ""},
        {4, true, sim::SensorKind::imx385, {}, 0, 1920, 1080, false, 0, 0, 0, ""},
        {6, true, sim::SensorKind::imx385, {}, 0, 1920, 1080, false, 0, 0, 0, ""},
    };
    const char *env = std::getenv("QF_TEST_SENSOR");
    const uint32_t type = env ? static_cast<uint32_t>(std::atoi(env)) : 1;
    for (const auto &e : table)
        if (e.type == type) return e;
    return table[1];
}

std::vector<uint8_t> format_cmd(uint32_t code) { return {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF}; }
std::vector<uint8_t> wd_cmd(uint8_t p) { return {0x81, 0x01, 0x04, 0x3D, p, 0xFF}; }

int visca(const std::vector<uint8_t> &cmd) { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); }

// The sequence number of the first journal entry of `call` (0: none).
uint64_t first(const std::string &call)
{
    for (const auto &e : sim::journal_entries(call))
        if (e.call == call) return e.seq;
    return 0;
}

class IspStartup : public ::testing::Test {
protected:
    static inline isp_attr_s attr;
    static inline int register_result = -99, attr_result = -99, init_result = -99;
    static inline std::string printed;

    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        sim::sensor_select(expect().board);
        const std::string lib = qft::build_dir() + "/lib/libattr_T9Q4470_B15F_IspSensor" + std::to_string(expect().type) + ".so";
        void *h = dlopen(lib.c_str(), RTLD_NOW);
        ASSERT_NE(h, nullptr) << dlerror();
        auto get = reinterpret_cast<int (*)(isp_attr_s *)>(dlsym(h, "qf_isp_attr_libget"));
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(&attr), 0);
        ASSERT_EQ(attr.sns.sensor_type, expect().type) << "the fixture is built for this sensor";
        ASSERT_EQ(qf_gpio_init(), 0);
        // As start-up: the lens driver's device is open and the factory lens offsets are there.
        ASSERT_EQ(qf_an41908_spi_init(), 0);
        const int32_t no_offsets[2] = {0, 0};
        std::ofstream(qf_path("/qf/fac/lensoffset"), std::ios::binary).write(reinterpret_cast<const char *>(no_offsets), sizeof no_offsets);
        testing::internal::CaptureStdout();
        register_result = qf_isp_block_register();
        attr_result = qf_isp_attr_set(&attr);
        init_result = qf_isp_init();
        printed = testing::internal::GetCapturedStdout();
    }

    void SetUp() override
    {
        sim::fault_clear();
        if (!expect().refused) {
            // Back to the defaults' format between tests.
            ASSERT_EQ(visca(format_cmd(expect().formats[0])), 0);
            settle();
        }
    }

    // A re-programmed sensor takes a frame or two to latch its new mode.
    static void settle() { sim::frames_step(3); }
};

TEST_F(IspStartup, BlockComesUpAndPublishesTheSnsAndViAreas)
{
    EXPECT_EQ(register_result, 0) << printed;
    EXPECT_EQ(attr_result, 0) << printed;
    EXPECT_EQ(init_result, 0) << "the block's init reports its last child's, the video input's" << printed;
    const sns_result_s &sns = sys_result.sns;
    const vi_result_s &vi = sys_result.vi;
    EXPECT_EQ(vi.width, expect().width);
    EXPECT_EQ(vi.height, expect().height);
    EXPECT_EQ(vi.frame_rate, 25u);
    if (expect().refused) {
        EXPECT_NE(printed.find("sensor init error! \r"), std::string::npos) << printed;
        EXPECT_NE(printed.find(">>>> ISP sensor block init failed!"), std::string::npos) << printed;
        const sns_result_s zero{};
        EXPECT_EQ(std::memcmp(&sns, &zero, sizeof zero), 0) << "a refused sensor publishes nothing";
        EXPECT_EQ(sim::sensor_write_count(), 0u);
        return;
    }
    EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
    EXPECT_EQ(sns.sensor_type, expect().type);
    EXPECT_EQ(sns.vmax_base, expect().vmax_base);
    EXPECT_EQ(sns.frame_rate_now, 25u);
    ASSERT_EQ(sns.format_count, expect().formats.size());
    for (size_t i = 0; i < expect().formats.size(); ++i) EXPECT_EQ(sns.format_list[i], expect().formats[i]);
    EXPECT_EQ(vi.capture_x, 0u);
    EXPECT_EQ(vi.capture_y, 0u);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0")) << "video input bound to the video-processing group";
}

TEST_F(IspStartup, FramesFlowAtTheFormatsRate)
{
    std::string why;
    if (expect().refused) {
        EXPECT_FALSE(sim::frames_flowing(&why));
        EXPECT_EQ(sim::frames_step(5), 0u);
        return;
    }
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    const uint64_t before = sim::frame_count();
    EXPECT_EQ(sim::frames_step(10), 10u);
    EXPECT_EQ(sim::frame_count(), before + 10);
    sim::FrameInfo f = sim::last_frame();
    EXPECT_NEAR(f.fps, 25.0, 1e-6);
    EXPECT_EQ(f.width, expect().width);
    EXPECT_EQ(f.height, expect().height);
    const uint64_t t0 = f.time_ns;
    sim::frames_step(1);
    EXPECT_EQ(sim::last_frame().time_ns - t0, 40'000'000u) << "one 25 fps period on the module's clock";
}

// In real time a loaded host can run the frame thread late; the frames it then catches up on
// keep the stamps of their starts, one period apart, so the encoder's time stamps never change
// phase under load. Only a thread more than a second behind starts afresh, which shows as a gap of
// over a second; how late each frame ran is measured (the host is made busy every tenth frame),
// so a slow machine neither fails the check nor hides the catch-up.
TEST_F(IspStartup, FramesRunLateKeepTheStampsOfTheirStarts)
{
    if (expect().refused) GTEST_SKIP() << "no frames";
    constexpr int64_t kPeriod = 40'000'000, kAfresh = 500'000'000;
    struct Run {
        sim::FrameInfo f;
        int64_t late_ns;  // how long after its start the frame thread ran it
    };
    struct Seen {
        std::mutex mu;
        std::vector<Run> runs;
        size_t caught_up = 0;  // frames run a period or more late, one period after the one before
    };
    auto seen = std::make_shared<Seen>();
    const int hook = sim::frame_hook_add(1, [seen](const sim::FrameInfo &f) {
        const int64_t late = static_cast<int64_t>(qf_clock_ns()) - static_cast<int64_t>(f.time_ns);
        size_t n;
        {
            std::lock_guard lk(seen->mu);
            auto &r = seen->runs;
            if (!r.empty() && late >= kPeriod && f.frame == r.back().f.frame + 1 &&
                static_cast<int64_t>(f.time_ns - r.back().f.time_ns) == kPeriod)
                ++seen->caught_up;
            r.push_back({f, late});
            n = r.size();
        }
        if (n % 10 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the host is busy elsewhere
    });
    sim::clock_set(sim::ClockMode::realtime);
    const bool enough = qft::wait_until([&] {
        std::lock_guard lk(seen->mu);
        return seen->runs.size() >= 20 && seen->caught_up >= 5;
    }, std::chrono::milliseconds(60000));
    sim::clock_set(sim::ClockMode::stepped);
    sim::frame_hook_remove(hook);
    std::vector<Run> r;
    size_t caught_up;
    {
        std::lock_guard lk(seen->mu);
        r = seen->runs;
        caught_up = seen->caught_up;
    }
    ASSERT_TRUE(enough) << r.size() << " frames, " << caught_up << " of them caught up";
    size_t pairs = 0;
    for (size_t i = 1; i < r.size(); ++i) {
        if (r[i].f.frame != r[i - 1].f.frame + 1) continue;
        ++pairs;
        const int64_t gap = static_cast<int64_t>(r[i].f.time_ns - r[i - 1].f.time_ns);
        if (gap > kAfresh) continue;  // started afresh, a second behind
        EXPECT_EQ(gap, kPeriod) << "frame " << r[i].f.frame << ", run " << r[i].late_ns / 1'000'000 << " ms late";
    }
    EXPECT_GE(pairs, 15u);
}

TEST_F(IspStartup, OneSecondOfTheSteppedClockIsTwentyFiveFrames)
{
    const uint64_t before = sim::frame_count(), t0 = qf_clock_ns();
    const uint64_t expected = expect().refused ? 0 : 25;
    EXPECT_EQ(sim::time_advance_ms(1000), expected);
    EXPECT_EQ(sim::frame_count() - before, expected);
    EXPECT_EQ(qf_clock_ns() - t0, 1'000'000'000u);
    EXPECT_TRUE(sim::clock_stalled().empty()) << "the ISP threads went idle after every frame";
}

TEST_F(IspStartup, VideoFormatReprogramsSensorAndVideoInputKeepingTheBinding)
{
    if (expect().refused) GTEST_SKIP() << "no sensor to re-program";
    const uint64_t mipi = sim::mipi_view().programmed;
    sim::journal_clear();
    EXPECT_EQ(visca(format_cmd(expect().other_code)), 0);
    // The sensor is re-programmed, then the video input; the receiver is not touched.
    const uint64_t sensor = first(expect().write_call), vi = first("HI_MPI_VI_DisableChn");
    EXPECT_NE(sensor, 0u);
    EXPECT_NE(vi, 0u);
    EXPECT_LT(sensor, vi);
    EXPECT_EQ(sim::mipi_view().programmed, mipi);
    EXPECT_EQ(first("HI_MPI_SYS_Bind"), 0u) << "the binding is not made again";
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));

    EXPECT_EQ(sys_result.sns.frame_rate, static_cast<uint32_t>(expect().other_fps));
    EXPECT_EQ(sys_result.vi.frame_rate, static_cast<uint32_t>(expect().other_fps));
    settle();
    std::string why;
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    EXPECT_EQ(sim::frames_step(5), 5u);
    EXPECT_NEAR(sim::last_frame().fps, expect().other_fps, 1e-6);
}

TEST_F(IspStartup, AFormatTheSensorDoesNotListIsRefused)
{
    if (expect().refused) GTEST_SKIP() << "no sensor";
    const uint64_t writes = sim::sensor_write_count();
    sim::journal_clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(visca(format_cmd(expect().foreign_code)), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> ISP sns visca control 24 failed!"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> ISP vi visca control 24 failed!"), std::string::npos) << out;
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(first("HI_MPI_VI_DisableChn"), 0u);
    EXPECT_EQ(sys_result.sns.frame_rate, 25u);
    EXPECT_EQ(sim::frames_step(3), 3u);
    EXPECT_NEAR(sim::last_frame().fps, 25.0, 1e-6);
}

TEST_F(IspStartup, CamWdReprogramsReceiverSensorAndVideoInputInOrder)
{
    if (expect().refused) GTEST_SKIP() << "no sensor";
    const uint64_t mipi = sim::mipi_view().programmed;
    sim::journal_clear();
    const size_t sensor_mark = sim::sensor_writes().size();
    EXPECT_EQ(visca(wd_cmd(2)), 0);
    if (!expect().wdr) {
        // A sensor without a WDR type keeps receiver and sensor mode (the exposure, set up again,
        // writes only its gain and shutter); the video input re-initialises.
        EXPECT_EQ(sim::mipi_view().programmed, mipi);
        auto w = sim::sensor_writes();
        for (size_t i = sensor_mark; i < w.size(); ++i) EXPECT_NE(w[i].addr, 0x0200) << "no mode table: standby untouched";
        EXPECT_NE(first("HI_MPI_VI_DisableChn"), 0u);
        settle();
        EXPECT_EQ(sim::frames_step(3), 3u);
        EXPECT_EQ(sim::last_frame().wdr_frames, 1u);
        return;
    }
    const uint64_t rx = first("mipi.set_dev_attr"), sensor = first(expect().write_call), vi = first("HI_MPI_VI_DisableChn");
    ASSERT_NE(rx, 0u);
    EXPECT_LT(rx, sensor);
    EXPECT_LT(sensor, vi);
    EXPECT_EQ(sim::mipi_view().programmed, mipi + 1);
    EXPECT_EQ(sim::mipi_view().wdr_mode, MIPI_WDR_MODE_DOL_2F);
    EXPECT_EQ(sim::isp_view().wdr_mode, 2u);
    EXPECT_EQ(sim::vi_view().wdr_mode, 2u);
    EXPECT_EQ(sys_result.sns.wdr_switch, 2u);
    EXPECT_EQ(sys_result.sns.format_count, 2u);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
    settle();
    std::string why;
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    EXPECT_EQ(sim::frames_step(4), 4u);
    EXPECT_EQ(sim::last_frame().wdr_frames, 2u);
    EXPECT_NEAR(sim::last_frame().fps, 25.0, 1e-6);

    // 50 frames per second is not offered with WDR on.
    EXPECT_EQ(visca(format_cmd(20)), -1);

    EXPECT_EQ(visca(wd_cmd(3)), 0);
    EXPECT_EQ(sim::mipi_view().wdr_mode, MIPI_WDR_MODE_NONE);
    EXPECT_EQ(sim::isp_view().wdr_mode, 0u);
    settle();
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    EXPECT_EQ(sim::frames_step(3), 3u);
    EXPECT_EQ(sim::last_frame().wdr_frames, 1u);
}

// CAM_WD asking for the mode the sensor runs (as the boot restore sends the saved one) changes
// nothing: receiver, sensor and video input stay as they are, and exposure does not wait and
// start again.
TEST_F(IspStartup, CamWdForTheRunningModeReprogramsNothing)
{
    if (expect().refused) GTEST_SKIP() << "no sensor";
    const uint32_t running = sys_result.sns.wdr_switch;
    ASSERT_TRUE(running == 2 || running == 3) << running;
    const uint64_t mipi = sim::mipi_view().programmed, starts = sim::sensor_start_count(), t0 = qf_clock_ns();
    sim::journal_clear();
    EXPECT_EQ(visca(wd_cmd(static_cast<uint8_t>(running))), 0);
    EXPECT_EQ(sim::mipi_view().programmed, mipi);
    EXPECT_EQ(sim::sensor_start_count(), starts);
    EXPECT_EQ(first("HI_MPI_VI_DisableChn"), 0u);
    EXPECT_LT(qf_clock_ns() - t0, 300'000'000u) << "no settling wait";
    EXPECT_EQ(sys_result.sns.wdr_switch, running);
    EXPECT_EQ(sim::frames_step(3), 3u);
}

// The module's frame clock runs on the firmware's ISP thread (HI_MPI_ISP_Run): the module counts
// that work as its own and tells it on the control socket, so a CPU count can set it apart.
TEST_F(IspStartup, TheModulesWorkOnTheIspThreadIsCountedAsTheModules)
{
    if (expect().refused) GTEST_SKIP() << "no frames";
    const uint64_t before = sim::module_ns_on_firmware_threads();
    EXPECT_EQ(sim::frames_step(10), 10u);
    const uint64_t after = sim::module_ns_on_firmware_threads();
    EXPECT_GT(after, before);
    const std::string told = sim::ctl_exec("cpu");
    EXPECT_EQ(told.rfind("module_on_firmware_threads_ns ", 0), 0u) << told;
    EXPECT_GE(std::stoull(told.substr(30)), after);
}

TEST_F(IspStartup, AFailedReinitialisationIsReportedAndTheNextOneRecovers)
{
    if (expect().refused) GTEST_SKIP() << "no sensor";
    // Another format than the running one: the same one again re-programs nothing.
    sim::fault_set("HI_MPI_VI_SetDevAttr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_NE(visca(format_cmd(expect().other_code)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_VI_SetDevAttr failed with"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> ISP vi visca control 24 failed!"), std::string::npos) << out;
    std::string why;
    EXPECT_FALSE(sim::frames_flowing(&why));
    EXPECT_EQ(sim::frames_step(3), 0u);

    // The input that failed is set up again although the sensor already runs that format.
    EXPECT_EQ(visca(format_cmd(expect().other_code)), 0);
    settle();
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    EXPECT_EQ(sim::frames_step(3), 3u);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
}

TEST_F(IspStartup, AVideoInputSetWithoutSizeOrRateIsRefusedWithoutHarm)
{
    if (expect().refused || expect().type == 0) GTEST_SKIP() << "needs a 60 fps format";
    const vi_attr_s saved = totalvi_attr.vi_set[VI_SET_60P];
    totalvi_attr.vi_set[VI_SET_60P] = vi_attr_s{};
    testing::internal::CaptureStdout();
    EXPECT_NE(visca(format_cmd(19)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The platform refuses the empty input size, and the block reports the command failed.
    EXPECT_NE(out.find("HI_MPI_ISP_SetPubAttr failed with 0xa0008003!"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> ISP vi visca control 24 failed!"), std::string::npos) << out;
    totalvi_attr.vi_set[VI_SET_60P] = saved;
    EXPECT_EQ(visca(format_cmd(19)), 0);
    settle();
    EXPECT_EQ(sim::frames_step(3), 3u);
    EXPECT_NEAR(sim::last_frame().fps, 60.0, 1e-6);
}

}  // namespace
