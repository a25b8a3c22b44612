// The AF block: command routing to its children (with or without LensInit_Lock), the
// per-frame run and its publication, the attribute split with the factory lens offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "isp/af/af.h"
#include "mpi/mpi_isp_statistics.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "recording_children.h"
#include "sim.h"

namespace {

enum { AF, ZT };

struct Block : qft::BlockChildren<Block, 2> {
    static constexpr const char *kChild[2] = {"AF", "ZT"};
    static constexpr size_t kRunInfo[2] = {sizeof(af_run_info_s), 0};
};
template <int C>
using Child = qft::RecordingChild<Block, C>;
qft::ChildLog<2> &log() { return Block::log(); }

// Whether another thread finds LensInit_Lock taken.
bool lens_lock_held()
{
    return std::async(std::launch::async, [] {
               if (!LensInit_Lock.try_lock()) return true;
               LensInit_Lock.unlock();
               return false;
           }).get();
}

// Each child notes whether the block holds LensInit_Lock around its call; the runs publish into
// their part of the AF area as their owners would.
void child_behaviour(int, qft::ChildEvent &e, void *area)
{
    if (lens_lock_held()) e.note = "locked";
    if (e.what == "AF.run") static_cast<autofocus_result_s *>(area)->af_speed_index = 5;
    if (e.what == "ZT.run") {
        static_cast<zoomtrack_result_s *>(area)->zoom_position = 0x2000;
        qf_af_task_set(LENS_TASK_CONT_ZOOM);
    }
}

void child_results(int r)
{
    log().result[AF] = r;
    log().result[ZT] = r;
}

class AfBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        ASSERT_EQ(qf_af_isp_register(), 0);
        const af_autofocus_exp_s af = {nullptr, Child<AF>::visca, Child<AF>::priv, nullptr, Child<AF>::run, nullptr, nullptr};
        const af_zoomtrack_exp_s zt = {nullptr, Child<ZT>::visca, Child<ZT>::priv, nullptr, Child<ZT>::run, Child<ZT>::attr_set, nullptr};
        ASSERT_EQ(qf_af_autofocus_register_callback(&af), 0);
        ASSERT_EQ(qf_af_zoomtrack_register_callback(&zt), 0);
        log().reset();
        log().on_call = child_behaviour;
    }
    void TearDown() override
    {
        qf_af_autofocus_register_callback(&empty_);
        qf_af_zoomtrack_register_callback(&empty_);
        log().reset();
        std::remove(qf_path("/qf/fac/lensoffset").c_str());
    }
    const af_autofocus_exp_s empty_{};
};

// The children reached, each with " locked" when the block held LensInit_Lock around the call.
std::vector<std::string> who()
{
    std::vector<std::string> v;
    for (const auto &e : log().copy()) v.push_back(e.what + (e.note.empty() ? "" : " " + e.note));
    return v;
}

TEST_F(AfBlock, ViscaCommandsReachTheirChildUnderTheLockOrWithout)
{
    struct Case {
        std::vector<uint8_t> packet;
        int child_result;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {{0x81, 0x01, 0x04, 0x01, 0x02, 0xFF}, -1, 0, {"AF.visca locked", "ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 0, 0, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, 3, 3, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x11, 0x02, 0xFF}, 0, 0, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x28, 0x01, 0x02, 0x03, 0x04, 0xFF}, 0, 0, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0xFF}, 0, 0, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x48, 0x01, 0x02, 0x03, 0x04, 0xFF}, 0, 0, {"ZT.visca locked"}},
        {{0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}, 0, 0, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x18, 0x01, 0xFF}, 0, 0, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x27, 0x01, 0x02, 0xFF}, 0, 0, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, 2, 2, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x57, 0x02, 0xFF}, 0, 0, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x58, 0x02, 0xFF}, 0, 0, {"AF.visca locked"}},
        {{0x81, 0x01, 0x04, 0x40, 0x23, 0x05, 0xFF}, 0, 0, {"ZT.visca"}},
        {{0x81, 0x01, 0x04, 0x40, 0x61, 0x05, 0xFF}, 0, 0, {"AF.visca"}},
        {{0x81, 0x01, 0x04, 0x40, 0x62, 0x05, 0xFF}, 0, 0, {"AF.visca"}},
        {{0x81, 0x01, 0x04, 0x40, 0x24, 0x05, 0xFF}, 0, -1, {}},
        {{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, 0, -1, {}},
        {{0x81, 0x01, 0x04, 0x59, 0x02, 0xFF}, 0, -1, {}},
        {{0x81, 0x01, 0x04, 0x10, 0x02, 0xFF}, 0, -1, {}},
        {{0x81, 0x01, 0x04}, 0, -1, {}},        // too short to carry a command byte
        {{0x81, 0x01, 0x04, 0x40}, 0, -1, {}},  // the extension byte missing
    };
    for (const Case &c : cases) {
        log().take();
        child_results(c.child_result);
        EXPECT_EQ(qf_af_visca_ctrl(c.packet.data(), static_cast<uint32_t>(c.packet.size()), nullptr), c.result)
            << qft::to_hex(c.packet);
        EXPECT_EQ(who(), c.calls) << qft::to_hex(c.packet);
    }
}

TEST_F(AfBlock, PrivateFramesGoToMotorAutofocusOrZoomTracking)
{
    struct Case {
        uint8_t category;
        int child_result;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {50, 0, 0, {"AF.private locked"}}, {51, 0, 0, {"ZT.private locked"}}, {51, 7, 7, {"ZT.private locked"}},
        {52, 0, -1, {}},                   {12, 0, -1, {}},
    };
    for (const Case &c : cases) {
        log().take();
        child_results(c.child_result);
        uint8_t frame[16] = {0xFE, c.category};
        EXPECT_EQ(qf_af_private_ctrl(frame, sizeof frame), c.result) << int(c.category);
        EXPECT_EQ(who(), c.calls) << int(c.category);
    }
}

TEST_F(AfBlock, RunTracksThenFocusesAndPublishesTheAreaWithTheTaskId)
{
    af_result_s area{};
    af_run_info_s info{};
    info.frame_rate = 30;
    info.icr_state = 3;
    static mpi_isp_af_zone_s zones[ISP_AF_ZONE_ROWS][ISP_AF_ZONE_COLUMNS];
    info.af_statistics = &zones[0][0];
    qf_af_task_set(LENS_TASK_MOVE_ENDED);
    // The frame's statistics come with the run information: the run asks the platform for none.
    sim::fault_set("HI_MPI_ISP_GetStatistics", 0xA01C8006u, 1);
    ASSERT_EQ(qf_af_run(&info, &area), 0);
    static mpi_isp_statistics_s st;
    EXPECT_NE(HI_MPI_ISP_GetStatistics(0, &st), 0) << "the run fetched statistics of its own";
    sim::fault_clear("HI_MPI_ISP_GetStatistics");
    EXPECT_EQ(who(), (std::vector<std::string>{"ZT.run locked", "AF.run locked"}));
    // Autofocus sees the id of the frame's start; the area the one zoom tracking left.
    const auto ev = log().copy();
    ASSERT_EQ(ev.size(), 2u);
    af_run_info_s seen_info;
    std::memcpy(&seen_info, ev[1].words, sizeof seen_info);
    EXPECT_EQ(seen_info.task_id, uint32_t{LENS_TASK_MOVE_ENDED});
    EXPECT_EQ(seen_info.frame_rate, 30u);
    EXPECT_EQ(seen_info.icr_state, 3u);
    EXPECT_EQ(seen_info.af_statistics, &zones[0][0]) << "the children read the statistics the run was handed";
    EXPECT_EQ(area.autofocus.lens_task_id, uint32_t{LENS_TASK_CONT_ZOOM});
    EXPECT_EQ(area.zoomtrack.zoom_position, 0x2000u);
    EXPECT_EQ(area.autofocus.af_speed_index, 5u);
    // Without an area the run publishes nothing and goes on.
    EXPECT_EQ(qf_af_run(&info, nullptr), 0);
}

TEST_F(AfBlock, LensOffsetFileOverlaysTheLibraryOffsetsOnlyAtItsExactSize)
{
    static af_attr_s lib{};
    lib.motor.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = 11;
    lib.motor.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = 22;
    lib.motor.au32Word[MOTOR_ATTR_MOTOR_TYPE] = 2;  // no driver: nothing moves here
    lib.motor.au32Word[MOTOR_ATTR_FOCUS_MIN] = 10, lib.motor.au32Word[MOTOR_ATTR_FOCUS_MAX] = 3590;
    lib.motor.au32Word[MOTOR_ATTR_ZOOM_MIN] = 0, lib.motor.au32Word[MOTOR_ATTR_ZOOM_MAX] = 2500;
    const std::string file = qf_path("/qf/fac/lensoffset");
    struct Case {
        std::vector<int32_t> words;  // empty: no file
        size_t bytes;
        uint32_t focus, zoom;
    } cases[] = {
        {{}, 0, 11, 22},
        {{-7, 40}, 8, static_cast<uint32_t>(-7), 40},
        {{-7, 40}, 5, 11, 22},   // torn file: the library's values stay
        {{1, 2, 3}, 12, 11, 22}, // too long
        {{-3580, 2500}, 8, static_cast<uint32_t>(-3580), 2500},  // a whole travel either way
        {{3581, 40}, 8, 11, 22},  // corrupt: beyond the focus travel
        {{-7, -2501}, 8, 11, 22}, // beyond the zoom travel
        {{INT32_MIN, 0}, 8, 11, 22},
    };
    for (const Case &c : cases) {
        std::remove(file.c_str());
        if (!c.words.empty()) {
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(c.words.data()), static_cast<std::streamsize>(c.bytes));
        }
        log().take();
        ASSERT_EQ(qf_af_attr_set(&lib), 0);
        static af_attr_s out;
        ASSERT_EQ(qf_af_attr_get(&out), 0);
        EXPECT_EQ(out.motor.au32Word[MOTOR_ATTR_FOCUS_OFFSET], c.focus) << c.bytes;
        EXPECT_EQ(out.motor.au32Word[MOTOR_ATTR_ZOOM_OFFSET], c.zoom) << c.bytes;
        EXPECT_EQ(log().names(), std::vector<std::string>{"ZT.attr_set"}) << "zoom tracking is handed the curve-pointer word";
    }
    EXPECT_EQ(qf_af_attr_set(nullptr), -1);
    EXPECT_EQ(qf_af_attr_get(nullptr), 0);
}

TEST_F(AfBlock, FactoryCommandsOtherThanTheCorrectionAreAnsweredWithoutAction)
{
    const uint8_t other[] = {0x51, 0xB8, 0x01, 0x90, 0x00};
    EXPECT_EQ(qf_af_fac_ctrl(other, sizeof other, 0, nullptr), 0);
    EXPECT_EQ(lenscorrection_flag.load(), 0u);
    EXPECT_TRUE(log().names().empty());
}

}  // namespace
