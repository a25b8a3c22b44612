// The ISP top block's framework: register callbacks, the attribute split, the routing of VISCA,
// private and factory commands to the children, the frame pass and its vertical-sync wait.
// The children here are stand-ins that record what reaches them (the exposure, white-balance,
// autofocus and defect-pixel children are built by other blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "block_entries.h"
#include "isp/isp_block.h"
#include "isp/sns.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

struct Call {
    std::string who;  // "AE.visca", "SNS.init", ...
    uint32_t len;
    uint32_t channel;
    uint32_t words[12];  // the first words of the info or slice it was given
    uint64_t t_ns;       // the module's clock at the call
};

std::vector<Call> calls;
std::set<std::string> failing;  // children that return -1

// Each stand-in marks the result area it is handed with its own tag, as its owner publishes
// there: the test reads the areas where their readers look.
uint32_t tag_of(const std::string &who) { return 0x7A000000u | static_cast<uint32_t>(std::hash<std::string>{}(who.substr(0, who.find('.'))) & 0xFFFF); }

// What a child's run is handed: autofocus its input record, the others a word or nothing.
constexpr size_t run_info_bytes(std::string_view child) { return child == "AF" ? sizeof(af_run_info_s) : 4; }

int rec(const std::string &who, void *area = nullptr, uint32_t len = 0, uint32_t channel = 0, const void *info = nullptr,
        size_t info_bytes = 0)
{
    Call c{who, len, channel, {}, qf_clock_ns()};
    if (info) std::memcpy(c.words, info, std::min(info_bytes, sizeof c.words));
    if (area) {
        const uint32_t tag = tag_of(who);
        std::memcpy(area, &tag, 4);
    }
    calls.push_back(c);
    return failing.count(who) ? -1 : 0;
}

#define CHILD(NAME)                                                                                                                    \
    [[maybe_unused]] int NAME##_init(void *, void *, void *area) { return rec(#NAME ".init", area); }                                  \
    [[maybe_unused]] int NAME##_visca(const uint8_t *, uint32_t len, void *area) { return rec(#NAME ".visca", area, len); }            \
    [[maybe_unused]] int NAME##_private(const uint8_t *, uint32_t len) { return rec(#NAME ".private", nullptr, len); }                 \
    [[maybe_unused]] int NAME##_fac(const uint8_t *, uint32_t len, uint32_t ch, void *area) { return rec(#NAME ".fac", area, len, ch); } \
    [[maybe_unused]] int NAME##_run(void *info, void *area) { return rec(#NAME ".run", area, 0, 0, info, run_info_bytes(#NAME)); }     \
    [[maybe_unused]] int NAME##_attr_set(const void *slice) { return rec(#NAME ".attr_set", nullptr, 0, 0, slice, 4); }              \
    [[maybe_unused]] int NAME##_attr_get(void *) { return rec(#NAME ".attr_get"); }
CHILD(MIPI)
CHILD(SNS)
CHILD(VI)
CHILD(AE)
CHILD(AF)
CHILD(AWB)
CHILD(DPC)

// The AF stand-in publishes a zoom position the AWB run must see in the same frame.
int AF_run_publishing(void *info, void *area)
{
    const int r = AF_run(info, area);
    reinterpret_cast<uint32_t *>(area)[AF_WORD_ZOOM_POSITION] = 0x1234;
    return r;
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

std::vector<std::string> names()
{
    std::vector<std::string> v;
    for (const auto &c : calls) v.push_back(c.who);
    return v;
}

class IspBlock : public ::testing::Test {
protected:
    void TearDown() override { sys_result = saved_; }
    sys_result_s saved_ = sys_result;

    void SetUp() override
    {
        qft::unit_root();
        calls.clear();
        failing.clear();
        const isp_mipi_exp_s mipi = {MIPI_init, MIPI_visca, nullptr, MIPI_attr_set, MIPI_attr_get};
        const isp_sns_exp_s sns = {SNS_init, SNS_visca, SNS_private, SNS_attr_set, SNS_attr_get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        const isp_vi_exp_s vi = {VI_init, VI_visca, VI_private, VI_attr_set, VI_attr_get};
        const isp_ae_exp_s ae = {AE_init, AE_visca, AE_private, AE_fac, AE_run, AE_attr_set, AE_attr_get};
        const isp_af_exp_s af = {AF_init, AF_visca, AF_private, AF_fac, AF_run_publishing, AF_attr_set, AF_attr_get, nullptr};
        const isp_awb_exp_s awb = {AWB_init, AWB_visca, AWB_private, nullptr, AWB_run, AWB_attr_set, nullptr};
        const isp_dpc_exp_s dpc = {DPC_init, DPC_visca, DPC_private, DPC_fac, DPC_run, DPC_attr_set, DPC_attr_get};
        ASSERT_EQ(qf_isp_mipi_register_callback(&mipi), 0);
        ASSERT_EQ(qf_isp_sns_register_callback(&sns), 0);
        ASSERT_EQ(qf_isp_vi_register_callback(&vi), 0);
        ASSERT_EQ(qf_isp_ae_register_callback(&ae), 0);
        ASSERT_EQ(qf_isp_af_register_callback(&af), 0);
        ASSERT_EQ(ipc_isp_awb_register_callback(&awb), 0);
        ASSERT_EQ(qf_isp_dpc_register_callback(&dpc), 0);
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
    calls.clear();
    EXPECT_EQ(qf_isp_ae_unregister_callback(), 0);
    EXPECT_EQ(qf_isp_visca_ctrl(cmd, sizeof cmd), 0) << "an empty child is skipped";
    EXPECT_TRUE(calls.empty());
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
        calls.clear();
        EXPECT_EQ(qf_isp_visca_ctrl(c.cmd.data(), static_cast<uint32_t>(c.cmd.size())), c.result) << std::hex << int(c.cmd.size() > 3 ? c.cmd[3] : 0);
        EXPECT_EQ(names(), c.children) << std::hex << int(c.cmd.size() > 3 ? c.cmd[3] : 0);
    }
    EXPECT_EQ(qf_isp_visca_ctrl(nullptr, 8), 0);
}

TEST_F(IspBlock, ViscaHandsEachChildItsArea)
{
    const uint8_t fmt[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x00, 0x08, 0xFF};
    qf_isp_visca_ctrl(fmt, sizeof fmt);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(first_word(sys_result.sns), tag_of("SNS"));
    EXPECT_EQ(first_word(sys_result.vi), tag_of("VI"));
    EXPECT_EQ(first_word(sys_result.ae), tag_of("AE"));
    EXPECT_EQ(calls[0].len, sizeof fmt);
    calls.clear();
    // White balance's commands publish into no area.
    const uint8_t wb[] = {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF};
    qf_isp_visca_ctrl(wb, sizeof wb);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(some_area_holds(tag_of("AWB")));
}

TEST_F(IspBlock, ViscaFailuresArePrintedAndAFormatStepThatFailedIsReported)
{
    const uint8_t fmt[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x00, 0x08, 0xFF};
    failing = {"SNS.visca"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), -1) << "the exposure's success does not hide the sensor's failure";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>>> ISP sns visca control 24 failed!"), std::string::npos) << out;
    failing = {};
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), 0);
    failing = {"AE.visca"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_visca_ctrl(fmt, sizeof fmt), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> ISP ae visca control 24 failed!"), std::string::npos);
    // Day/night reaches white balance and autofocus; their failures do not count.
    failing = {"AWB.visca", "AF.visca"};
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
    EXPECT_GE(calls[3].t_ns - calls[2].t_ns, 300'000'000u);
    EXPECT_EQ(first_word(sys_result.ae), tag_of("AE")) << "exposure re-initialised into its area";
    EXPECT_FALSE(some_area_holds(tag_of("MIPI")));
    EXPECT_FALSE(some_area_holds(tag_of("AWB")));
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
        calls.clear();
        uint8_t frame[128] = {0xFE, c.category};
        int r = qf_isp_private_ctrl(frame);
        if (!c.child) {
            EXPECT_EQ(r, -1) << int(c.category);
            EXPECT_TRUE(calls.empty()) << int(c.category);
            continue;
        }
        EXPECT_EQ(r, 0) << int(c.category);
        ASSERT_EQ(calls.size(), 1u) << int(c.category);
        EXPECT_EQ(calls[0].who, c.child);
        EXPECT_EQ(calls[0].len, 16u);
    }
    failing = {"AE.private"};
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
        calls.clear();
        uint8_t frame[128] = {};
        std::memcpy(frame, c.frame.data(), c.frame.size());
        EXPECT_EQ(qf_isp_fac_ctrl(0x101, frame), 0);
        EXPECT_EQ(names(), c.children) << std::hex << int(c.frame[1]) << " " << int(c.frame[2]);
        for (const auto &call : calls) {
            if (call.who == "DPC.fac") {
                EXPECT_EQ(call.channel, 0x01u) << "the channel is reduced to 8 bits";
                EXPECT_EQ(first_word(sys_result.dpc), tag_of("DPC"));
            }
            if (call.who == "AE.fac") {
                EXPECT_EQ(first_word(sys_result.ae), tag_of("AE"));
            }
            if (call.who == "AF.fac") {
                EXPECT_EQ(call.len, 16u);
            }
        }
    }
    failing = {"DPC.fac"};
    uint8_t frame[128] = {0x51, 0xBA, 0x02, 0x80, 0x01};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_isp_fac_ctrl(0, frame), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DPC factory control failed!"), std::string::npos);
}

TEST_F(IspBlock, AttrSetHandsEachChildItsSlice)
{
    EXPECT_EQ(qf_isp_attr_set(nullptr), -1);
    EXPECT_TRUE(calls.empty());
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
    for (size_t i = 0; i < 7 && i < calls.size(); ++i) EXPECT_EQ(calls[i].words[0], marks[i]) << calls[i].who;
    // An early failure is not hidden by the later successes.
    calls.clear();
    failing = {"MIPI.attr_set"};
    testing::internal::CaptureStdout();
    EXPECT_NE(qf_isp_attr_set(&attr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> ISP mipi block attr set failed!"), std::string::npos);
    EXPECT_EQ(calls.size(), 7u) << "the walk goes on";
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
    EXPECT_EQ(first_word(sys_result.af), tag_of("AF"));
    EXPECT_EQ(first_word(sys_result.awb), tag_of("AWB"));
    EXPECT_EQ(first_word(sys_result.ae), tag_of("AE"));
    EXPECT_EQ(first_word(sys_result.dpc), tag_of("DPC"));
    // What autofocus was handed, as it saw it during its run.
    af_run_info_s a;
    std::memcpy(&a, calls[0].words, sizeof a);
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
    EXPECT_EQ(calls[1].words[0], 0x1234u) << "white balance sees the zoom the AF run just published";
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
