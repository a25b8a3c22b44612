// SHADING with the ISP up on the simulated module: the switch, the calibration from a raw frame
// of every packing to the factory file and the flattened vignette, every way a calibration can
// fail half way (nothing left applied or dumped, no file), the saving, and two requests at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "block_entries.h"
#include "chain_up.h"
#include "mmz.h"
#include "mpi/mpi_sys.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "shading_model.h"
#include "sys_result.h"
#include "../tuning_support.h"
#include "vpss/shading/shading.h"

namespace {

using tunet::Bytes;
using namespace std::chrono_literals;

std::string ctl(const std::string &line) { return sim::ctl_exec(line); }

std::string file() { return qft::unit_root().path(SHADING_FILE); }

std::optional<std::string> file_bytes()
{
    std::ifstream f(file(), std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int priv(const Bytes &b) { return qf_shading_private_ctrl(b.data(), static_cast<uint32_t>(b.size())); }

mpi_vi_dump_attr_s dump_attr()
{
    mpi_vi_dump_attr_s d;
    EXPECT_EQ(HI_MPI_VI_GetDevDumpAttr(0, &d), 0);
    return d;
}

class Shading : public ::testing::Test {
protected:
    static inline qft::SampleRecords rec;
    static inline const mpi_vi_dump_attr_s kDump{7, 3, {1, 2, 3, 4, 5, 6}};  // what was there before

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qft::chain_buses_open(rec));
        testing::internal::CaptureStdout();
        qft::isp_block_up(rec);
        testing::internal::GetCapturedStdout();
    }

    void SetUp() override
    {
        sim::fault_clear();
        ctl("raw format 14");
        ctl("raw stall off");
        ::unlink(file().c_str());
        ASSERT_EQ(qf_shading_attr_set(&rec.vpss.shading), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(qf_shading_init(nullptr, nullptr, nullptr), 0);
        testing::internal::GetCapturedStdout();
        // The input's dump state before a calibration, to be found again after it.
        HI_MPI_VI_DisableBayerDump(0);
        ASSERT_EQ(HI_MPI_VI_SetDevDumpAttr(0, &kDump), 0);
        ASSERT_EQ(HI_MPI_SYS_SetReg(SHADING_DUMP_REG, 0x5), 0);
    }

    // The capture left nothing behind: dump off, the old attribute and register, no frame held,
    // no mapping open.
    static void expect_environment_restored()
    {
        std::string raw = ctl("raw");
        EXPECT_NE(raw.find("dump 0"), std::string::npos) << raw;
        EXPECT_NE(raw.find("held 0"), std::string::npos) << raw;
        mpi_vi_dump_attr_s d = dump_attr();
        EXPECT_EQ(std::memcmp(&d, &kDump, sizeof d), 0);
        EXPECT_EQ(sim::reg_read(SHADING_DUMP_REG), 0x5u);
        EXPECT_EQ(sim::mmz_stats().maps, 0);
    }

    static uint32_t area()
    {
        shading_result_s a{0xEEEE};
        qf_shading_run(nullptr, &a);
        return a.shading_state;
    }
};

TEST_F(Shading, StartsOffWhateverTheRecordSaysAndSwitches)
{
    EXPECT_EQ(rec.vpss.shading.shading_enable, 1u);
    EXPECT_EQ(area(), ONOFF_OFF);
    mpi_isp_mesh_shading_attr_s m = sim::isp_mesh_shading_store().value();
    EXPECT_EQ(m.bEnable, 0u);
    EXPECT_EQ(m.au32MeshTable[1][500], rec.vpss.shading.mesh_table[1][500]);
    EXPECT_EQ(priv({0xFE, 23, 2, 1}), 0);
    EXPECT_EQ(area(), ONOFF_ON);
    EXPECT_EQ(sim::isp_mesh_shading_store().value().bEnable, 1u);
    EXPECT_EQ(priv({0xFE, 23, 2, 0}), 0);
    EXPECT_EQ(area(), ONOFF_OFF);
    EXPECT_EQ(priv({0xFE, 23, 9, 1}), 0) << "other items do nothing";
    EXPECT_EQ(area(), ONOFF_OFF);

    sim::fault_set("HI_MPI_ISP_GetMeshShadingAttr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(priv({0xFE, 23, 2, 1}), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_ISP_GetMeshShadingAttr failed(0xa00080f1)!"), std::string::npos) << out;
    EXPECT_NE(out.find("**** Shading enable set failed!"), std::string::npos) << out;
    EXPECT_EQ(area(), ONOFF_OFF);

    shading_attr_s back;
    EXPECT_EQ(qf_shading_attr_get(&back), 0);
    EXPECT_EQ(std::memcmp(&back, &rec.vpss.shading, sizeof back), 0);
    EXPECT_EQ(qf_shading_attr_get(nullptr), -1);
    EXPECT_EQ(qf_shading_attr_set(nullptr), -1);
}

TEST_F(Shading, UnpacksEveryPacking)
{
    struct Case {
        uint32_t fmt, width;
        Bytes row;
        std::vector<uint16_t> samples;
    };
    const Case cases[] = {
        {12, 3, {0x01, 0x80, 0xFF}, {0x01, 0x80, 0xFF}},
        {13, 4, {0x01, 0x04, 0x30, 0x00, 0xFF}, {0x001, 0x001, 0x003, 0x3FC}},
        {13, 6, {0x01, 0x04, 0x30, 0x00, 0xFF, 0x77}, {0x001, 0x001, 0x003, 0x3FC, 0x3FC, 0x3FC}},  // a part group repeats
        {14, 2, {0xFF, 0x0F, 0xAB}, {0xFFF, 0xAB0}},
        {15, 4, {0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xC0}, {0x3FFF, 0, 0, 0x3000}},
        {16, 2, {0x34, 0x12, 0xFF, 0xFF}, {0x1234, 0xFFFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.fmt << " width " << c.width);
        // Two rows, the second a copy, with a stride longer than the row.
        Bytes src(64, 0xEE);
        std::copy(c.row.begin(), c.row.end(), src.begin());
        std::copy(c.row.begin(), c.row.end(), src.begin() + 32);
        mpi_video_frame_s f{};
        f.u32Width = c.width;
        f.u32Height = 2;
        f.enPixelFormat = c.fmt;
        f.u32Stride[0] = 32;
        std::vector<uint16_t> out(c.width * 2, 0xDEAD);
        ASSERT_EQ(ConvertRawBit(src.data(), &f, out.data()), 0);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t x = 0; x < c.width; ++x) EXPECT_EQ(out[r * c.width + x], c.samples[x]) << "row " << r << " x " << x;
    }
    // A 10-bit row of 1920 samples comes from 2400 bytes.
    Bytes row(2400, 0);
    row[2395] = 0xFF;  // the last group: samples 1916.. bits 0..7 of the 40-bit value
    mpi_video_frame_s f{};
    f.u32Width = 1920;
    f.u32Height = 1;
    f.enPixelFormat = 13;
    f.u32Stride[0] = 2400;
    std::vector<uint16_t> out(1920);
    ASSERT_EQ(ConvertRawBit(row.data(), &f, out.data()), 0);
    EXPECT_EQ(out[1916], 0xFF);
    EXPECT_EQ(out[1919], 0);

    f.enPixelFormat = 17;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConvertRawBit(row.data(), &f, out.data()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unsuport bitWidth: 17"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetRawBit(11), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Not Support!"), std::string::npos);
}

class ShadingFormats : public Shading, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ShadingFormats, CalibrationFlattensTheVignetteAndKeepsItsFile)
{
    ctl("raw format " + std::to_string(GetParam()));
    testing::internal::CaptureStdout();
    ASSERT_EQ(priv({0xFE, 23, 1}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ViDev = 0"), std::string::npos);
    EXPECT_EQ(area(), ONOFF_ON);
    expect_environment_restored();

    // The file: exactly the record, its header as a calibration writes it.
    auto bytes = file_bytes();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 12316u);
    shading_attr_s saved;
    std::memcpy(&saved, bytes->data(), sizeof saved);
    EXPECT_EQ(saved.shading_enable, 1u);
    EXPECT_EQ(saved.mesh_mode, 0u);
    EXPECT_EQ(saved.mesh_scale, 1);
    EXPECT_EQ(saved.pad, 0);
    EXPECT_EQ(saved.mesh_strength, 1024);
    for (uint32_t w : saved.mesh_weight) EXPECT_EQ(w, 5000u);
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // In use as written.
    mpi_isp_mesh_shading_attr_s m = sim::isp_mesh_shading_store().value();
    EXPECT_EQ(std::memcmp(&m, &saved, sizeof m), 0);

    // The corrected picture is flat: fall-off times gain is the same everywhere, per colour.
    sim::MeshCorrection mc = sim::MeshCorrection::current();
    const uint32_t w = 1920, h = 1080;
    for (int c = 0; c < 3; ++c) {
        const double centre = sim::lens_falloff(w / 2, h / 2, w, h, c) * mc.gain(w / 2, h / 2, w, h, c);
        for (auto [x, y] : {std::pair{40, 40}, {1880, 40}, {40, 1040}, {1880, 1040}, {960, 20}, {500, 700}}) {
            const double v = sim::lens_falloff(x, y, w, h, c) * mc.gain(x, y, w, h, c);
            EXPECT_NEAR(v / centre, 1.0, 0.03) << "colour " << c << " at " << x << "," << y;
        }
        EXPECT_LT(sim::lens_falloff(40, 40, w, h, c) / sim::lens_falloff(w / 2, h / 2, w, h, c), 0.8) << "a vignette to flatten";
    }
}

INSTANTIATE_TEST_SUITE_P(Packings, ShadingFormats, ::testing::Values(12u, 13u, 14u, 15u, 16u));

TEST_F(Shading, FactoryFrameCalibratesThroughTheBlock)
{
    ASSERT_EQ(qf_shading_vpss_register(), 0);
    EXPECT_EQ(qf_shading_fac_ctrl(Bytes{0x51, 0xB4, 0x01, 0x81}.data(), 4, 0, nullptr), 0);
    EXPECT_FALSE(file_bytes()) << "B4 01 81 does nothing";
    EXPECT_EQ(qf_vpss_fac_ctrl(1, Bytes{0x51, 0xB4, 0x01, 0x80}.data()), 0);
    ASSERT_TRUE(file_bytes());
    EXPECT_EQ(file_bytes()->size(), 12316u);
    EXPECT_EQ(area(), ONOFF_ON);
}

TEST_F(Shading, FailureHalfWayLeavesNothingApplied)
{
    const char *const steps[] = {"HI_MPI_VI_GetDevDumpAttr",   "HI_MPI_VI_DisableBayerDump", "HI_MPI_VI_SetDevDumpAttr",
                                 "HI_MPI_VI_EnableBayerDump",  "HI_MPI_SYS_SetReg",          "HI_MPI_VI_SetFrameDepth",
                                 "HI_MPI_VI_GetFrame",         "open:/dev/mem",              "HI_MPI_SYS_Mmap",
                                 "HI_MPI_ISP_GetBlackLevelAttr", "HI_MPI_ISP_MeshShadingCalibration",
                                 "HI_MPI_ISP_SetMeshShadingAttr"};
    const auto before = sim::isp_mesh_shading_store().value();
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        sim::fault_set(step, 0, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(priv({0xFE, 23, 1}), -1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("**** Shading correction failed!"), std::string::npos) << out;
        expect_environment_restored();
        EXPECT_FALSE(file_bytes()) << "no file";
        auto now = sim::isp_mesh_shading_store().value();
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << "the correction as it was";
        EXPECT_EQ(area(), ONOFF_OFF);
        sim::fault_clear();
    }
    // A failing restoration does not stop the others.
    sim::fault_set("HI_MPI_ISP_MeshShadingCalibration", 0, 1);
    sim::fault_set("HI_MPI_VI_ReleaseFrame", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(priv({0xFE, 23, 1}), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_VI_ReleaseFrame failed(0xa00080f1)!"), std::string::npos);
    EXPECT_NE(ctl("raw").find("dump 0"), std::string::npos);
    EXPECT_EQ(sim::reg_read(SHADING_DUMP_REG), 0x5u);
    ctl("raw release");
}

TEST_F(Shading, FrameThatNeverComesTimesOut)
{
    ctl("raw stall on");
    testing::internal::CaptureStdout();
    const uint64_t t0 = qf_clock_ns();
    EXPECT_EQ(qf_shading_correction(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(qf_clock_ns() - t0, 2'000'000'000u);
    EXPECT_NE(out.find("HI_MPI_VI_GetFrame err, vi chn 19"), std::string::npos) << out;
    EXPECT_NE(out.find("calCaptureRaw failed!"), std::string::npos) << out;
    expect_environment_restored();
    EXPECT_FALSE(file_bytes());
}

TEST_F(Shading, FileThatCannotBeWrittenFailsAndKeepsTheOldOne)
{
    ASSERT_EQ(priv({0xFE, 23, 1}), 0);
    const std::string old = *file_bytes();
    // Another calibration, with less vignetting, cannot replace the file.
    ctl("vignette 0.5");
    ASSERT_EQ(::mkdir((file() + ".tmp").c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_shading_correction(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("**** Shading correction value write failed!"), std::string::npos);
    ::rmdir((file() + ".tmp").c_str());
    ctl("vignette 1");
    EXPECT_EQ(*file_bytes(), old) << "the old file whole";
    EXPECT_EQ(area(), ONOFF_ON) << "the new tables are in use";
    EXPECT_NE(sim::isp_mesh_shading_store().value().au32MeshTable[1][0], reinterpret_cast<const shading_attr_s *>(old.data())->mesh_table[1][0]);
}

TEST_F(Shading, OneCalibrationAtATime)
{
    ctl("raw stall on");
    int first = 99;
    testing::internal::CaptureStdout();
    std::thread t([&] { first = qf_shading_correction(); });
    ASSERT_TRUE(qft::wait_until([] { return ctl("raw").find("waiting 1") != std::string::npos; }));
    EXPECT_EQ(qf_shading_correction(), -1) << "a second request while one runs";
    EXPECT_EQ(qf_shading_en(1), -1);
    ctl("raw stall off");
    t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(area(), ONOFF_ON);
    expect_environment_restored();
}

}  // namespace
