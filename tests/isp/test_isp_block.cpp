// The ISP top block's framework: register callbacks, the attribute split, the routing of VISCA,
// private and factory commands to the children, the frame pass and its vertical-sync wait.
// The children here are stand-ins that record what reaches them (the exposure, white-balance,
// autofocus and defect-pixel children are built by other blocks).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "block_entries.h"
#include "isp/isp_block.h"
#include "isp/sns.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "isp_tuning.h"
#include "recording_children.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

enum { MIPI, SNS, VI, AE, AF, AWB, DPC };

struct Block : qft::BlockChildren<Block, 7> {
    static constexpr const char *kChild[7] = {"MIPI", "SNS", "VI", "AE", "AF", "AWB", "DPC"};
    static constexpr size_t kSlice[7] = {4, 4, 4, 4, 4, 4, 4};  // each slice's first word
    // What a child's run is handed: autofocus its input record, the others a word or nothing.
    static constexpr size_t kRunInfo[7] = {4, 4, 4, 4, sizeof(af_run_info_s), 4, 4};
};
template <int C>
using Child = qft::RecordingChild<Block, C>;
qft::ChildLog<7> &log() { return Block::log(); }
std::vector<std::string> names() { return log().names(); }

// Each stand-in marks the result area it is handed with its own tag, as its owner publishes
// there: the test reads the areas where their readers look.
constexpr uint32_t tag_of(int child) { return 0x7A000000u + static_cast<uint32_t>(child) + 1; }

// The tags; and the AF stand-in's run publishes a zoom position the AWB run must see in the same
// frame.
void child_behaviour(int child, qft::ChildEvent &e, void *area)
{
    if (!e.area) return;
    const uint32_t tag = tag_of(child);
    std::memcpy(area, &tag, 4);
    if (e.what == "AF.run") static_cast<af_result_s *>(area)->zoomtrack.zoom_position = 0x1234;
}

// The AF stand-in that keeps the statistics record its run information points into.
const mpi_isp_statistics_s *af_seen_stats;
int AF_run_keeping_stats(void *info, void *area)
{
    const auto *zones = static_cast<const uint8_t *>(static_cast<af_run_info_s *>(info)->af_statistics);
    af_seen_stats = zones ? reinterpret_cast<const mpi_isp_statistics_s *>(zones - offsetof(mpi_isp_statistics_s, stAfZone)) : nullptr;
    return Child<AF>::run(info, area);
}

// The word a reader of `area` finds first.
template <class Area>
uint32_t first_word(const Area &area)
{
    uint32_t v;
    std::memcpy(&v, &area, 4);
    return v;
}

// Whether any result area holds `tag` as its first word.
bool some_area_holds(uint32_t tag)
{
    return first_word(sys_result.sns) == tag || first_word(sys_result.vi) == tag || first_word(sys_result.ae) == tag ||
           first_word(sys_result.af) == tag || first_word(sys_result.awb) == tag || first_word(sys_result.dpc) == tag;
}

class IspBlock : public ::testing::Test {
protected:
    void TearDown() override
    {
        log().reset();
        sys_result = saved_;
    }
    sys_result_s saved_ = sys_result;

    void SetUp() override
    {
        qft::unit_root();
        const isp_mipi_exp_s mipi = {Child<MIPI>::init, Child<MIPI>::visca, nullptr, Child<MIPI>::attr_set, Child<MIPI>::attr_get};
        const isp_sns_exp_s sns = {Child<SNS>::init,     Child<SNS>::visca, Child<SNS>::priv, Child<SNS>::attr_set,
                                   Child<SNS>::attr_get, nullptr,           nullptr,          nullptr,
                                   nullptr,              nullptr,           nullptr};
        const isp_vi_exp_s vi = {Child<VI>::init, Child<VI>::visca, Child<VI>::priv, Child<VI>::attr_set, Child<VI>::attr_get};
        const isp_ae_exp_s ae = {Child<AE>::init, Child<AE>::visca,    Child<AE>::priv,    Child<AE>::fac,
                                 Child<AE>::run,  Child<AE>::attr_set, Child<AE>::attr_get};
        const isp_af_exp_s af = {Child<AF>::init, Child<AF>::visca,    Child<AF>::priv,     Child<AF>::fac,
                                 Child<AF>::run,  Child<AF>::attr_set, Child<AF>::attr_get, nullptr};
        const isp_awb_exp_s awb = {Child<AWB>::init, Child<AWB>::visca, Child<AWB>::priv, nullptr,
                                   Child<AWB>::run,  Child<AWB>::attr_set, nullptr};
        const isp_dpc_exp_s dpc = {Child<DPC>::init, Child<DPC>::visca,    Child<DPC>::priv,    Child<DPC>::fac,
                                   Child<DPC>::run,  Child<DPC>::attr_set, Child<DPC>::attr_get};
        ASSERT_EQ(qf_isp_mipi_register_callback(&mipi), 0);
        ASSERT_EQ(qf_isp_sns_register_callback(&sns), 0);
        ASSERT_EQ(qf_isp_vi_register_callback(&vi), 0);
        ASSERT_EQ(qf_isp_ae_register_callback(&ae), 0);
        ASSERT_EQ(qf_isp_af_register_callback(&af), 0);
        ASSERT_EQ(ipc_isp_awb_register_callback(&awb), 0);
        ASSERT_EQ(qf_isp_dpc_register_callback(&dpc), 0);
        log().reset();
        log().on_call = child_behaviour;
    }
};

TEST_F(IspBlock, RegisterCallbacksRefuseNullAndUnregisterClears)
{
    EXPECT_EQ(qf_isp_mipi_register_callback(nullptr), -1);
    EXPECT_EQ(qf_isp_sns_register_callback(nullptr), -1);
    EXPECT_EQ(qf_isp_vi_register_callback(nullptr), -1);
    EXPECT_EQ(qf_isp_ae_register_callback(nullptr), -1);
    EXPECT_EQ(qf_isp_af_register_callback(nullptr), -1);
    EXPECT_EQ(ipc_isp_awb_register_callback(nullptr), -1);
    EXPECT_EQ(qf_isp_dpc_register_callback(nullptr), -1);
    const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x0C, 0x00, 0xFF};
    EXPECT_EQ(qf_isp_visca_ctrl(cmd, sizeof cmd), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"AE.visca"}) << "a refused table leaves the registered one";
    log().take();
    EXPECT_EQ(qf_isp_ae_unregister_callback(), 0);
    EXPECT_EQ(qf_isp_visca_ctrl(cmd, sizeof cmd), 0) << "an empty child is skipped";
    EXPECT_TRUE(names().empty());
}

struct ViscaCase {
    std::vector<uint8_t> cmd;
    std::vector<std::string> children;
    int result;
};

TEST_F(IspBlock, ViscaRoutesByCommandByte)
{
    auto pkt = [](uint8_t b3, uint8_t b4 = 0x00) { return std::vector<uint8_t>{0x81, 0x01, 0x04, b3, b4, 0xFF}; };
    std::vector<ViscaCase> cases = {
        {pkt(0x01, 0x02), {"AWB.visca", "AF.visca"}, 0},
        {pkt(0x35), {"AWB.visca"}, 0},
        {pkt(0x07), {"AF.visca"}, 0},
        {pkt(0x58), {"AF.visca"}, 0},
        {pkt(0x0C), {"AE.visca"}, 0},
        {pkt(0x5D), {"AE.visca"}, 0},
        {{0x81, 0x01, 0x04, 0x24, 0x72, 0x01, 0x04, 0xFF}, {"SNS.visca", "VI.visca", "AE.visca"}, 0},
        {pkt(0x34), {"VI.visca"}, 0},
        {pkt(0x40, 0x08), {"AE.visca"}, 0},
        {pkt(0x40, 0x64), {"AE.visca"}, 0},
        {pkt(0x40, 0x23), {"AF.visca"}, 0},
        {pkt(0x40, 0x0E), {}, -1},   // no child takes it
        {{0x81, 0x01, 0x04, 0x40}, {}, -1},  // too short for its extension byte
        {pkt(0x00), {}, 0},
        {pkt(0x5E), {}, 0},
        {pkt(0x02), {}, 0},
        {{0x81, 0x01}, {}, 0},  // too short for a command byte
    };
    for (const auto &c : cases) {
        log().take();
        EXPECT_EQ(qf_isp_visca_ctrl(c.cmd.data(), static_cast<uint32_t>(c.cmd.size())), c.result) << std::hex << int(c.cmd.size() > 3 ? c.cmd[3] : 0);
        EXPECT_EQ(names(), c.children) << std::hex << int(c.cmd.size() > 3 ? c.cmd[3] : 0);
    }
    EXPECT_EQ(qf_isp_visca_ctrl(nullptr, 8), 0);
}

TEST_F(IspBlock, ViscaHandsEachChildItsArea)
{
    const uint8_t fmt[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x00, 0x08, 0xFF};
    qf_isp_visca_ctrl(fmt, sizeof fmt);
    const auto ev = log().take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(first_word(sys_result.sns), tag_of(SNS));
    EXPECT_EQ(first_word(sys_result.vi), tag_of(VI));
    EXPECT_EQ(first_word(sys_result.ae), tag_of(AE));
    EXPECT_EQ(ev[0].len, sizeof fmt);
    // White balance and the lens publish into their own areas too, as their runs do.
    const uint8_t wb[] = {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF};
    qf_isp_visca_ctrl(wb, sizeof wb);
    ASSERT_EQ(names().size(), 1u);
    EXPECT_EQ(first_word(sys_result.awb), tag_of(AWB));
    const uint8_t focus[] = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
    log().take();
    qf_isp_visca_ctrl(focus, sizeof focus);
    ASSERT_EQ(names(), std::vector<std::string>{"AF.visca"});
    EXPECT_EQ(first_word(sys_result.af), tag_of(AF));
}

TEST_F(IspBlock, ViscaFailuresArePrintedAndAFormatStepThatFailedIsReported)
{
    const uint8_t fmt[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x00, 0x08, 0xFF};
    log().result[SNS] = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), -1) << "the exposure's success does not hide the sensor's failure";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> ISP sns visca control 24 failed!"), std::string::npos) << out;
    log().result[SNS] = 0;
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), 0);
    log().result[AE] = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> ISP ae visca control 24 failed!"), std::string::npos);
    // Day/night reaches white balance and autofocus; their failures do not count.
    log().result[AE] = 0;
    log().result[AWB] = log().result[AF] = -1;
    const uint8_t icr[] = {0x81, 0x01, 0x04, 0x01, 0x02, 0xFF};
    EXPECT_EQ(qf_isp_visca_ctrl(icr, sizeof icr), 0);
}

TEST_F(IspBlock, CamWdReprogramsThenReinitialisesExposureAndWhiteBalance)
{
    const uint8_t wd[] = {0x81, 0x01, 0x04, 0x3D, 0x02, 0xFF};
    sim::clock_set(sim::ClockMode::stepped);
    EXPECT_EQ(qf_isp_visca_ctrl(wd, sizeof wd), 0);
    sim::clock_set(sim::ClockMode::realtime);
    const std::vector<std::string> want = {"MIPI.visca", "SNS.visca", "VI.visca", "AE.init", "AWB.init"};
    ASSERT_EQ(names(), want);
    // The new mode settles for 300 ms of the module's clock before exposure starts again.
    const auto ev = log().copy();
    EXPECT_GE(ev[3].t_ns - ev[2].t_ns, 300'000'000u);
    EXPECT_EQ(first_word(sys_result.ae), tag_of(AE)) << "exposure re-initialised into its area";
    EXPECT_FALSE(some_area_holds(tag_of(MIPI)));
    EXPECT_FALSE(some_area_holds(tag_of(AWB)));
}

TEST_F(IspBlock, PrivateFramesRouteByCategory)
{
    struct Case {
        uint8_t category;
        const char *child;  // nullptr: refused
    };
    const Case cases[] = {{7, "SNS.private"},  {8, "SNS.private"},  {9, "AF.private"},   {10, "AF.private"},
                          {11, "AF.private"},  {50, "AF.private"},  {51, "AF.private"},  {22, "DPC.private"},
                          {48, "AE.private"},  {49, "AWB.private"}, {32, nullptr},       {6, nullptr},
                          {52, nullptr},       {0, nullptr}};
    for (const auto &c : cases) {
        uint8_t frame[128] = {0xFE, c.category};
        int r = qf_isp_private_ctrl(frame);
        const auto ev = log().take();
        if (!c.child) {
            EXPECT_EQ(r, -1) << int(c.category);
            EXPECT_TRUE(ev.empty()) << int(c.category);
            continue;
        }
        EXPECT_EQ(r, 0) << int(c.category);
        ASSERT_EQ(ev.size(), 1u) << int(c.category);
        EXPECT_EQ(ev[0].what, c.child);
        EXPECT_EQ(ev[0].len, 16u);
    }
    log().result[AE] = -1;
    uint8_t frame[128] = {0xFE, 48};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_private_ctrl(frame), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> ISP AE private control failed!"), std::string::npos);
    EXPECT_EQ(qf_isp_private_ctrl(nullptr), -1);
    // An empty child slot answers 0.
    ipc_isp_awb_unregister_callback();
    uint8_t awb[128] = {0xFE, 49};
    EXPECT_EQ(qf_isp_private_ctrl(awb), 0);
}

TEST_F(IspBlock, FactoryFramesRouteByTheirFirstBytes)
{
    struct Case {
        std::vector<uint8_t> frame;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {{0x51, 0xBA, 0x01, 0x80, 0x00}, {"DPC.attr_get", "DPC.fac"}},
        {{0x51, 0xBA, 0x02, 0x80, 0x01}, {"DPC.fac"}},
        {{0x51, 0xBA, 0x02, 0x80, 0x02}, {"DPC.fac"}},
        {{0x51, 0xBA, 0x02, 0x80, 0x03}, {}},
        {{0x51, 0xB8, 0x01, 0x80, 0x00}, {"AF.fac"}},
        {{0x51, 0xB8, 0x02, 0x80, 0x00}, {"AF.fac"}},
        {{0x51, 0xB8, 0x03, 0x80, 0x00}, {"AE.fac"}},
        {{0x51, 0xBB, 0x02, 0x80, 0x00}, {"AF.fac"}},
        {{0x51, 0xB8, 0x03, 0x81, 0x00}, {}},
        {{0x51, 0xBC, 0x01, 0x80, 0x00}, {}},
    };
    for (const auto &c : cases) {
        uint8_t frame[128] = {};
        std::memcpy(frame, c.frame.data(), c.frame.size());
        EXPECT_EQ(qf_isp_fac_ctrl(0x101, frame), 0);
        EXPECT_EQ(names(), c.children) << std::hex << int(c.frame[1]) << " " << int(c.frame[2]);
        for (const auto &call : log().take()) {
            if (call.what == "DPC.fac") {
                EXPECT_EQ(call.channel, 0x01u) << "the channel is reduced to 8 bits";
                EXPECT_EQ(first_word(sys_result.dpc), tag_of(DPC));
            }
            if (call.what == "AE.fac") {
                EXPECT_EQ(first_word(sys_result.ae), tag_of(AE));
            }
            if (call.what == "AF.fac") {
                EXPECT_EQ(call.len, 16u);
            }
        }
    }
    log().result[DPC] = -1;
    uint8_t frame[128] = {0x51, 0xBA, 0x02, 0x80, 0x01};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_fac_ctrl(0, frame), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DPC factory control failed!"), std::string::npos);
}

TEST_F(IspBlock, AttrSetHandsEachChildItsSlice)
{
    EXPECT_EQ(qf_isp_attr_set(nullptr), -1);
    EXPECT_TRUE(names().empty());
    // Each slice starts with its own mark: a child handed another's slice sees another mark.
    static isp_attr_s attr;
    std::memset(&attr, 0, sizeof attr);
    const uint32_t marks[7] = {0x11110001, 0x22220002, 0x33330003, 0x44440004, 0x55550005, 0x66660006, 0x77770007};
    void *slices[7] = {&attr.mipi, &attr.sns, &attr.vi, &attr.ae, &attr.af, &attr.awb, &attr.dpc};
    for (int i = 0; i < 7; ++i) std::memcpy(slices[i], &marks[i], 4);
    EXPECT_EQ(qf_isp_attr_set(&attr), 0);
    const std::vector<std::string> want = {"MIPI.attr_set", "SNS.attr_set", "VI.attr_set", "AE.attr_set",
                                           "AF.attr_set",   "AWB.attr_set", "DPC.attr_set"};
    EXPECT_EQ(names(), want);
    const auto ev = log().take();
    for (size_t i = 0; i < 7 && i < ev.size(); ++i) EXPECT_EQ(ev[i].words[0], marks[i]) << ev[i].what;
    // An early failure is not hidden by the later successes.
    log().result[MIPI] = -1;
    testing::internal::CaptureStdout();
    EXPECT_NE(qf_isp_attr_set(&attr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> ISP mipi block attr set failed!"), std::string::npos);
    EXPECT_EQ(names().size(), 7u) << "the walk goes on";
}

TEST_F(IspBlock, AttrGetZeroesWhatNoChildFills)
{
    EXPECT_EQ(qf_isp_attr_get(nullptr), -1);
    static isp_attr_s out;
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(qf_isp_attr_get(&out), 0);
    const std::vector<std::string> want = {"MIPI.attr_get", "SNS.attr_get", "VI.attr_get", "AE.attr_get", "AF.attr_get",
                                           "DPC.attr_get"};
    EXPECT_EQ(names(), want);
    // The stand-ins fill nothing, and white balance has no read entry: all of it reads 0.
    const auto *p = reinterpret_cast<const uint8_t *>(&out);
    size_t nonzero = 0;
    for (size_t i = 0; i < sizeof out; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(IspBlock, FramePassRunsAfAwbAeDpcWithTheirInputs)
{
    auto *ae = reinterpret_cast<uint32_t *>(&sys_result.ae);
    auto *af = reinterpret_cast<uint32_t *>(&sys_result.af);
    sys_result.sns.frame_rate = 50;
    ae[AE_WORD_SHUTTER_MAX] = 1125;
    ae[AE_WORD_SHUTTER_MIN] = 2;
    ae[AE_WORD_SHUTTER] = 700;
    ae[AE_WORD_GAIN_LEVEL] = 9;
    ae[AE_WORD_GAIN_LIMIT_MAX] = 300;
    ae[AE_WORD_BRIGHT_ERROR] = 0xFFFFFFF6;
    af[AF_WORD_FOCUS_MAX_LINE] = 11;
    af[AF_WORD_FOCUS_MIN_LINE] = 12;
    af[AF_WORD_FOCUS_MAX] = 13;
    af[AF_WORD_FOCUS_MIN] = 14;
    reinterpret_cast<uint32_t *>(&sys_result.icr)[ICR_WORD_ICR_STATE] = 2;

    qf_isp_frame_once();
    const std::vector<std::string> want = {"AF.run", "AWB.run", "AE.run", "DPC.run"};
    ASSERT_EQ(names(), want);
    // Each run publishes into its own area (AF's zoom position lands past the first word).
    EXPECT_EQ(first_word(sys_result.af), tag_of(AF));
    EXPECT_EQ(first_word(sys_result.awb), tag_of(AWB));
    EXPECT_EQ(first_word(sys_result.ae), tag_of(AE));
    EXPECT_EQ(first_word(sys_result.dpc), tag_of(DPC));
    // What autofocus was handed, as it saw it during its run.
    const auto ev = log().copy();
    af_run_info_s a;
    std::memcpy(&a, ev[0].words, sizeof a);
    EXPECT_EQ(a.frame_rate, 50u);
    EXPECT_EQ(a.shutter_max, 1125u);
    EXPECT_EQ(a.shutter_min, 2u);
    EXPECT_EQ(a.shutter, 700u);
    EXPECT_EQ(a.gain_level, 9u);
    EXPECT_EQ(a.gain_limit_max, 300u);
    EXPECT_EQ(a.bright_error, 0xFFFFFFF6u);
    EXPECT_EQ(a.focus_max_line, 11u);
    EXPECT_EQ(a.focus_min_line, 12u);
    EXPECT_EQ(a.focus_max, 13u);
    EXPECT_EQ(a.focus_min, 14u);
    EXPECT_EQ(a.icr_state, 2u);
    EXPECT_EQ(ev[1].words[0], 0x1234u) << "white balance sees the zoom the AF run just published";
}

// One fetch of the statistics per pass: autofocus is handed that frame's record, and readers on
// other threads get the same frame until the next pass, not the platform's of the moment.
TEST_F(IspBlock, FramePassFetchesTheStatisticsOnceForAutofocusAndTheReaders)
{
    const isp_af_exp_s af = {Child<AF>::init, Child<AF>::visca, Child<AF>::priv, Child<AF>::fac, AF_run_keeping_stats, Child<AF>::attr_set, Child<AF>::attr_get, nullptr};
    ASSERT_EQ(qf_isp_af_register_callback(&af), 0);
    static mpi_isp_statistics_s read;
    uint32_t bins[ISP_AE_HIST_BINS] = {};
    bins[40] = 1234;
    sim::ae_histogram_inject(bins);
    qf_isp_frame_once();
    ASSERT_NE(af_seen_stats, nullptr);
    EXPECT_EQ(af_seen_stats->au32AeHist256[40], 1234u);
    ASSERT_EQ(qf_isp_statistics_get(&read), 0);
    EXPECT_EQ(read.au32AeHist256[40], 1234u);

    bins[40] = 0, bins[41] = 999;
    sim::ae_histogram_inject(bins);
    ASSERT_EQ(qf_isp_statistics_get(&read), 0);
    EXPECT_EQ(read.au32AeHist256[40], 1234u) << "no frame has passed: the latest fetched frame stays";
    qf_isp_frame_once();
    ASSERT_EQ(qf_isp_statistics_get(&read), 0);
    EXPECT_EQ(read.au32AeHist256[41], 999u);

    // The platform has none for a frame: readers get none, autofocus the record as it was, and
    // the pass asked once (the second of two failures is still pending).
    sim::fault_set("HI_MPI_ISP_GetStatistics", 0xA01C8006u, 2);
    qf_isp_frame_once();
    EXPECT_EQ(qf_isp_statistics_get(&read), -1);
    ASSERT_NE(af_seen_stats, nullptr);
    EXPECT_EQ(af_seen_stats->au32AeHist256[41], 999u);
    static mpi_isp_statistics_s direct;
    EXPECT_NE(HI_MPI_ISP_GetStatistics(0, &direct), 0);
    qf_isp_frame_once();
    EXPECT_EQ(qf_isp_statistics_get(&read), 0);
    sim::fault_clear("HI_MPI_ISP_GetStatistics");
    sim::ae_histogram_clear_injection();
}

TEST_F(IspBlock, VerticalSyncWaitFollowsTheLensTask)
{
    auto *af = reinterpret_cast<uint32_t *>(&sys_result.af);
    const uint32_t saved = af[AF_WORD_LENS_TASK_ID];
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 400}, {12, 400}, {31, 400}, {32, 40}, {33, 40},
                                                   {35, 40}, {255, 40}, {0xFFFFFFFF, 400}};
    for (auto [task, ms] : cases) {
        af[AF_WORD_LENS_TASK_ID] = task;
        EXPECT_EQ(qf_isp_vd_timeout_ms(), ms) << task;
    }
    af[AF_WORD_LENS_TASK_ID] = saved;
}

// The real registration of this block's children (exposure, autofocus, white balance and
// defect-pixel children are absent from this build and skipped).
TEST_F(IspBlock, BlockRegisterInstallsTheChildrenAndReportsEveryFailure)
{
    sim::fault_clear();
    // (What the registered children do once brought up is the start-up test's: test_isp_startup.)
    EXPECT_EQ(qf_isp_block_register(), 0);

    sim::fault_set("HI_MPI_ISP_SensorRegCallBack", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_NE(qf_isp_block_register(), 0) << "an early failure is reported even when the last step works";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sensor register callback function failed!"), std::string::npos) << out;
    EXPECT_NE(out.find(">>>> ISP sensor block register failed!"), std::string::npos) << out;
}

}  // namespace
