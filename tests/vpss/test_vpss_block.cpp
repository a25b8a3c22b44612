// The VPSS block without its thread: ISO level, routing of VISCA, private and factory commands,
// the IR-cut and WD sequences, attributes and the group and channel helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "mpi/mpi_vpss.h"
#include "qf_test.h"
#include "sim.h"
#include "vpss_children.h"
#include "vpss_model.h"

namespace {

using vpsst::bytes;
using vpsst::log;

class VpssBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vpsst::register_all();
    }
};

// ---- ISO level ------------------------------------------------------------------------------

TEST(VpssIso, LevelIsTheFirstKnotAtOrAboveTheIso)
{
    const uint32_t knots[16] = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500};
    struct Case {
        uint32_t iso;
        uint8_t level;
    };
    const Case cases[] = {
        {0, 1},          {40, 1},   {100, 1},  // at or below knot 1 (knot 0 is never compared)
        {101, 2},        {200, 2},  {201, 3},   {700, 7},  {1400, 14},
        {1401, 15},      {1500, 15},           // equal to knot 15
        {1501, 15},      {0xFFFFFFFFu, 15},    // above every knot
    };
    for (const auto &c : cases) EXPECT_EQ(qf_vpss_iso_level(c.iso, knots), c.level) << "iso " << c.iso;
}

TEST(VpssIso, ComparisonIsUnsigned)
{
    // A knot above 2^31 is still a large value, not a negative one.
    uint32_t knots[16];
    for (int i = 0; i < 16; ++i) knots[i] = 0x80000000u + static_cast<uint32_t>(i);
    EXPECT_EQ(qf_vpss_iso_level(100, knots), 1);
    EXPECT_EQ(qf_vpss_iso_level(0x80000003u, knots), 3);
}

// ---- VISCA routing --------------------------------------------------------------------------

struct Route {
    std::vector<uint8_t> packet;
    std::vector<std::string> reaches;  // children's entries, in order
    int result;
};

void PrintTo(const Route &r, std::ostream *os) { *os << qft::to_hex(r.packet); }

class VpssBlockViscaRoute : public VpssBlock, public ::testing::WithParamInterface<Route> {};

TEST_P(VpssBlockViscaRoute, ReachesTheChildThatExecutesIt)
{
    const Route &r = GetParam();
    EXPECT_EQ(qf_vpss_visca_ctrl(r.packet.data(), static_cast<uint32_t>(r.packet.size())), r.result);
    auto ev = log().take();
    std::vector<std::string> names;
    for (const auto &e : ev) names.push_back(e.what);
    EXPECT_EQ(names, r.reaches) << qft::to_hex(r.packet);
    for (const auto &e : ev) EXPECT_EQ(e.bytes, r.packet) << e.what << " gets the packet unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VpssBlockViscaRoute,
    ::testing::Values(
        Route{bytes({0x81, 1, 4, 0x01, 0x02, 0xFF}), {"IMAGE.visca", "ICR.visca"}, 0},  // night: colour first
        Route{bytes({0x81, 1, 4, 0x01, 0x03, 0xFF}), {"ICR.visca", "IMAGE.visca"}, 0},  // day: filter first
        Route{bytes({0x81, 1, 4, 0x01, 0x04, 0xFF}), {"ICR.visca", "IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x01, 0x05, 0xFF}), {"ICR.visca", "IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x01, 0x06, 0xFF}), {}, 0},
        Route{bytes({0x81, 1, 4, 0x02, 0x02, 0xFF}), {"SHARP.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x42, 0, 0, 0, 5, 0xFF}), {"SHARP.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x1F, 0x21, 0, 0, 1, 2, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x21, 0, 0, 1, 0x0C, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x31, 0x02, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x51, 0x02, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x2D, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x4F, 0, 0, 0, 7, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x5B, 0x02, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x33, 0x02, 0xFF}), {}, 0},
        Route{bytes({0x81, 1, 4, 0x52, 0x02, 0xFF}), {}, 0},
        Route{bytes({0x81, 1, 4, 0x34, 0x02, 0xFF}), {"IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x61, 0x02, 0xFF}), {"IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x62, 0x02, 0xFF}), {"IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x63, 0x04, 0xFF}), {"IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x66, 0x02, 0xFF}), {"IMAGE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x37, 0x02, 0x01, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x53, 0x03, 0xFF}), {"DENOISE.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x01, 0x02, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x03, 0x07, 0xFF}), {"GAMMA.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x25, 0x02, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x26, 0x01, 0x00, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x59, 0, 0, 1, 2, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x5A, 0, 0, 1, 2, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x5B, 0, 0, 1, 2, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x68, 0x02, 0xFF}), {"ICR.visca"}, 0},
        Route{bytes({0x81, 1, 4, 0x40, 0x02, 0x02, 0xFF}), {}, -1},  // not a VPSS extension
        Route{bytes({0x81, 1, 4, 0x39, 0x00, 0xFF}), {}, -1},        // an ISP command
        Route{bytes({0x81, 1, 4, 0x00, 0x02, 0xFF}), {}, -1},        // a VO command
        Route{bytes({0x81, 1, 4}), {}, -1}                           // too short to carry a command byte
        ));

TEST_F(VpssBlock, IrCutSequenceWaitsBetweenItsTwoChildren)
{
    auto p = bytes({0x81, 1, 4, 0x01, 0x02, 0xFF});
    sim::clock_set(sim::ClockMode::stepped);
    EXPECT_EQ(qf_vpss_visca_ctrl(p.data(), 6), 0);
    sim::clock_set(sim::ClockMode::realtime);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_GE(ev[1].t_ns - ev[0].t_ns, 100'000'000u) << "100 ms of the module's clock between them";
}

TEST_F(VpssBlock, ChildFailureIsPrintedAndReturned)
{
    struct Case {
        std::vector<uint8_t> packet;
        int child;
        std::string printed;
    };
    const Case cases[] = {
        {bytes({0x81, 1, 4, 0x02, 0x02, 0xFF}), 4, "VPSS SHARP visca control 2 failed!"},
        {bytes({0x81, 1, 4, 0x51, 0x02, 0xFF}), 0, ">>>>> VPSS ICR visca control 51 failed!"},
        {bytes({0x81, 1, 4, 0x5B, 0x02, 0xFF}), 2, "VPSS GAMMA visca control 5b failed!"},
        {bytes({0x81, 1, 4, 0x62, 0x02, 0xFF}), 1, ">>>>> VPSS IMAGE visca control 62 failed!"},
        {bytes({0x81, 1, 4, 0x37, 0x02, 0x00, 0xFF}), 2, "VPSS DEFOG visca control 37 failed!"},
        {bytes({0x81, 1, 4, 0x53, 0x02, 0xFF}), 3, "VPSS DENOISE visca control 53 failed!"},
        {bytes({0x81, 1, 4, 0x40, 0x01, 0x02, 0xFF}), 2, "VPSS DEFOG visca private control 40 failed!"},
        {bytes({0x81, 1, 4, 0x40, 0x03, 0x02, 0xFF}), 2, "VPSS CC visca private control 40 failed!"},
        {bytes({0x81, 1, 4, 0x40, 0x25, 0x02, 0xFF}), 0, ">>>>> VPSS ICR visca control 40 failed!"},
    };
    for (const auto &c : cases) {
        log().result[c.child] = -5;
        testing::internal::CaptureStdout();
        int r = qf_vpss_visca_ctrl(c.packet.data(), static_cast<uint32_t>(c.packet.size()));
        std::string out = testing::internal::GetCapturedStdout();
        log().result[c.child] = 0;
        EXPECT_EQ(r, -5) << qft::to_hex(c.packet);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    // The IR-cut sequence answers the filter's failure (the state stays where the filter is); a
    // colour step that fails alone leaves it answering 0.
    auto icr = bytes({0x81, 1, 4, 0x01, 0x03, 0xFF});
    log().result[0] = -5;
    EXPECT_EQ(qf_vpss_visca_ctrl(icr.data(), 6), -1);
    log().result[0] = 0;
    log().result[1] = -5;
    EXPECT_EQ(qf_vpss_visca_ctrl(icr.data(), 6), 0);
    log().result[1] = 0;
}

TEST_F(VpssBlock, WideDynamicRangeReappliesColourAndDefogUnchanged)
{
    // Night state in the ICR area, defog on at level 1 in the GAMMA area.
    uint32_t night = 2;
    std::memcpy(&sys_result.icr, &night, 4);
    uint8_t gamma_area[12] = {0, 0, 0, 0x21, 3, 1};
    std::memcpy(&sys_result.gamma, gamma_area, sizeof gamma_area);

    auto wd = bytes({0x81, 1, 4, 0x3D, 0x02, 0xFF});
    EXPECT_EQ(qf_vpss_visca_ctrl(wd.data(), 6), 0);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].what, "IMAGE.visca");
    EXPECT_EQ(ev[0].bytes, bytes({0, 0, 0, 0x01, 0x02, 0}));
    EXPECT_EQ(ev[1].what, "GAMMA.visca");
    EXPECT_EQ(ev[1].bytes, wd);
    EXPECT_EQ(ev[2].what, "GAMMA.init");
    EXPECT_EQ(ev[3].what, "GAMMA.visca");
    EXPECT_EQ(ev[3].bytes, bytes({0, 0, 0, 0x37, 0x02, 0x01}));
    EXPECT_EQ(ev[4].what, "DENOISE.visca");
    EXPECT_EQ(ev[4].bytes, wd);
    EXPECT_EQ(ev[5].what, "DENOISE.init");
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&sys_result.gamma)[3], 0x21);

    // Without IMAGE, the colour step is left out and the rest still runs.
    ASSERT_EQ(qf_vpss_image_unregister_callback(), 0);
    EXPECT_EQ(qf_vpss_visca_ctrl(wd.data(), 6), 0);
    EXPECT_EQ(log().names(), (std::vector<std::string>{"GAMMA.visca", "GAMMA.init", "GAMMA.visca", "DENOISE.visca", "DENOISE.init"}));
}

TEST_F(VpssBlock, EmptySlotsAreSkipped)
{
    ASSERT_EQ(qf_vpss_sharp_unregister_callback(), 0);
    ASSERT_EQ(qf_vpss_image_unregister_callback(), 0);
    auto aperture = bytes({0x81, 1, 4, 0x02, 0x02, 0xFF});
    EXPECT_EQ(qf_vpss_visca_ctrl(aperture.data(), 6), 0);
    auto icr = bytes({0x81, 1, 4, 0x01, 0x02, 0xFF});
    EXPECT_EQ(qf_vpss_visca_ctrl(icr.data(), 6), 0);
    EXPECT_EQ(log().names(), std::vector<std::string>{"ICR.visca"});
}

TEST_F(VpssBlock, CommandWaitsForTheTickAndTheTickForTheCommand)
{
    std::mutex gate;
    gate.lock();
    std::atomic<bool> in_run{false};
    log().on_call = [&](int, vpsst::Event &e, void *) {
        if (e.what == "ICR.run") {
            in_run = true;
            gate.lock();  // hold the tick inside ICR's run
            gate.unlock();
        }
    };
    std::thread tick([] { qf_vpss_tick(); });
    ASSERT_TRUE(qft::wait_until([&] { return in_run.load(); }));
    std::thread cmd([] {
        auto p = bytes({0x81, 1, 4, 0x53, 0x02, 0xFF});
        qf_vpss_visca_ctrl(p.data(), 6);
    });
    // The command may not run while the tick holds the lock; once released it runs after the
    // last child of the tick.
    std::this_thread::yield();
    EXPECT_TRUE(log().names().empty()) << "nothing but the held run of ICR";
    gate.unlock();
    tick.join();
    cmd.join();
    log().on_call = nullptr;
    auto names = log().names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "DENOISE.visca");
    EXPECT_EQ(names.size(), 7u);
}

// The day/night switch ICR's run asks for is made by the tick after its children's runs, as the
// host's IR-cut command makes it: night takes the colour away first and the filter 100 ms later,
// day puts the filter first; a filter that refuses the night gets the colour back. A run that asks
// for nothing switches nothing.
TEST_F(VpssBlock, TickMakesTheDayNightSwitchTheIcrRunAsksFor)
{
    static int ask;
    auto icr = vpsst::six_slots<0>();
    icr.pfn_private_ctrl = nullptr;
    icr.pfn_run = [](void *info, void *area) {
        vpsst::Child<0>::run(info, area);
        return ask;
    };
    ASSERT_EQ(ipc_vpss_icr_register_callback(&icr), 0);
    struct Case {
        const char *name;
        int ask, filter;  // what the run asks for, what ICR's command answers
        std::vector<std::string> after_runs;
    };
    const Case cases[] = {
        {"nothing asked", 0, 0, {}},
        {"night: colour, then filter", 2, 0, {"IMAGE.visca 81 01 04 01 02 FF", "ICR.visca 81 01 04 01 02 FF"}},
        {"day: filter, then colour", 3, 0, {"ICR.visca 81 01 04 01 03 FF", "IMAGE.visca 81 01 04 01 03 FF"}},
        {"night keeping colour: filter, then colour", 5, 0, {"ICR.visca 81 01 04 01 05 FF", "IMAGE.visca 81 01 04 01 05 FF"}},
        {"night refused: the colour back",
         2,
         -1,
         {"IMAGE.visca 81 01 04 01 02 FF", "ICR.visca 81 01 04 01 02 FF", "IMAGE.visca 00 00 00 01 03 00"}},
        {"day refused: the colour stays", 3, -1, {"ICR.visca 81 01 04 01 03 FF"}},
    };
    const std::vector<std::string> runs{"ICR.run", "IMAGE.run", "GAMMA.run", "DENOISE.run", "SHARP.run", "SHADING.run"};
    sim::clock_set(sim::ClockMode::stepped);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ask = c.ask;
        log().reset();
        log().result[0] = c.filter;
        testing::internal::CaptureStdout();
        qf_vpss_tick();
        testing::internal::GetCapturedStdout();
        std::vector<std::string> calls;
        std::vector<uint64_t> at;
        for (const auto &e : log().take()) {
            calls.push_back(e.bytes.empty() ? e.what : e.what + " " + qft::to_hex(e.bytes));
            at.push_back(e.t_ns);
        }
        std::vector<std::string> want = runs;
        want.insert(want.end(), c.after_runs.begin(), c.after_runs.end());
        EXPECT_EQ(calls, want);
        if (c.after_runs.size() >= 2) {
            EXPECT_GE(at[runs.size() + 1] - at[runs.size()], 100'000'000u) << "100 ms between";
        }
    }
    sim::clock_set(sim::ClockMode::realtime);
    log().reset();
    vpsst::register_all();
}

// ---- private and factory routing ------------------------------------------------------------

TEST_F(VpssBlock, PrivateFramesGoByCategory)
{
    struct Case {
        uint8_t category;
        const char *reaches;  // null: nothing
        int result;
    };
    const Case cases[] = {
        {23, "SHADING.private", 0}, {57, "DENOISE.private", 0}, {58, "SHARP.private", 0}, {59, "GAMMA.private", 0},
        {60, "IMAGE.private", 0},   {24, nullptr, -1},          {56, nullptr, -1},        {52, nullptr, -1},
    };
    for (const auto &c : cases) {
        uint8_t frame[128] = {0xFE, c.category, 1, 2};
        EXPECT_EQ(qf_vpss_private_ctrl(frame), c.result) << int(c.category);
        auto names = log().names();
        log().take();
        if (c.reaches)
            EXPECT_EQ(names, std::vector<std::string>{c.reaches});
        else
            EXPECT_TRUE(names.empty());
    }
    log().result[3] = 9;
    uint8_t frame[128] = {0xFE, 57, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_private_ctrl(frame), 9);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> VPSS DENOISE private control failed!"), std::string::npos);
    ASSERT_EQ(qf_vpss_denoise_unregister_callback(), 0);
    EXPECT_EQ(qf_vpss_private_ctrl(frame), 0);  // empty slot
}

TEST_F(VpssBlock, OnlyTheShadingCalibrationFrameActs)
{
    uint8_t calibrate[128] = {0x51, 0xB4, 0x01, 0x80};
    EXPECT_EQ(qf_vpss_fac_ctrl(1, calibrate), 0);
    EXPECT_EQ(log().names(), std::vector<std::string>{"SHADING.fac"});
    log().take();
    for (auto other : {bytes({0x51, 0xB4, 0x01, 0x81}), bytes({0x51, 0xB4, 0x02, 0x80}), bytes({0x51, 0xB9, 0x01, 0x80})}) {
        other.resize(128);
        EXPECT_EQ(qf_vpss_fac_ctrl(0, other.data()), 0);
    }
    EXPECT_TRUE(log().names().empty());
    log().result[5] = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_fac_ctrl(0, calibrate), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> VPSS Shading block factory correction failed!"),
              std::string::npos);
}

// ---- attributes and registration --------------------------------------------------------------

TEST_F(VpssBlock, RegisterCallbacksRefuseNullAndCopyTheTable)
{
    EXPECT_EQ(ipc_vpss_icr_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vpss_image_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vpss_gamma_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vpss_denoise_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vpss_sharp_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vpss_shading_register_callback(nullptr), -1);
    // The refused tables left the children registered.
    auto gamma = bytes({0x81, 1, 4, 0x5B, 0x02, 0xFF});
    EXPECT_EQ(qf_vpss_visca_ctrl(gamma.data(), 6), 0);
    EXPECT_EQ(log().names(), std::vector<std::string>{"GAMMA.visca"});
    log().take();
    {
        vpss_sharp_exp_s local = vpsst::six_slots<4>();
        ASSERT_EQ(qf_vpss_sharp_register_callback(&local), 0);
        local.pfn_visca_ctrl = nullptr;  // the block keeps its own copy
        local.pfn_run = nullptr;
    }
    auto aperture = bytes({0x81, 1, 4, 0x02, 0x02, 0xFF});
    EXPECT_EQ(qf_vpss_visca_ctrl(aperture.data(), 6), 0);
    qf_vpss_tick();
    const auto names = log().names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "SHARP.visca");
    EXPECT_EQ(std::count(names.begin(), names.end(), "SHARP.run"), 1) << "the tick runs SHARP";
    log().take();

    EXPECT_EQ(ipc_vpss_icr_unregister_callback(), 0);
    auto icr = bytes({0x81, 1, 4, 0x31, 0x02, 0xFF});
    qf_vpss_visca_ctrl(icr.data(), 6);
    EXPECT_TRUE(log().names().empty()) << "the IR-cut slot is empty";
    qf_vpss_tick();
    EXPECT_EQ(log().names().size(), 5u) << "the tick runs the five others";
}

TEST_F(VpssBlock, AttrSetHandsEachChildItsSliceInOrder)
{
    static vpss_attr_s rec;
    std::memset(&rec, 0, sizeof rec);
    rec.icr.driver_type = 11;
    rec.image.effect_default = 22;
    rec.gamma.gamma_image[0] = 33;
    rec.denoise.iso_knots[0] = 44;
    rec.sharp.bayer_head[0] = 55;
    rec.shading.shading_enable = 66;
    log().result[4] = 3;  // SHARP fails: printed, SHADING still runs
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_attr_set(&rec), 0);  // the last child called: SHADING
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> VPSS sharp block attr set failed!"), std::string::npos);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 6u);
    const void *slices[6] = {&vpss_attr.icr, &vpss_attr.image, &vpss_attr.gamma, &vpss_attr.denoise, &vpss_attr.sharp, &vpss_attr.shading};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ev[i].what, std::string(vpsst::kChild[i]) + ".attr_set");
        EXPECT_EQ(ev[i].info, slices[i]);
        EXPECT_EQ(ev[i].words[0], 11u * (i + 1));
    }
    EXPECT_EQ(std::memcmp(&vpss_attr, &rec, sizeof rec), 0);

    // A null record changes nothing.
    EXPECT_EQ(qf_vpss_attr_set(nullptr), -1);
    EXPECT_EQ(std::memcmp(&vpss_attr, &rec, sizeof rec), 0);
    EXPECT_TRUE(log().names().empty());
}

TEST_F(VpssBlock, AttrGetRefreshesThroughTheChildrenThatHaveTheEntry)
{
    static vpss_attr_s out;
    EXPECT_EQ(qf_vpss_attr_get(nullptr), -1);
    EXPECT_EQ(qf_vpss_attr_get(&out), 0);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].what, "SHADING.attr_get");
    EXPECT_EQ(ev[0].info, &vpss_attr.shading);
    EXPECT_EQ(std::memcmp(&out, &vpss_attr, sizeof out), 0);
}

// ---- group and channel helpers ------------------------------------------------------------------

TEST(VpssPlatform, GroupAndChannelNumbersAreRangeChecked)
{
    qft::unit_root();
    mpi_vpss_grp_attr_s grp{};
    mpi_vpss_chn_attr_s chn{};
    struct Case {
        std::function<int()> call;
        std::string printed;
    };
    const Case cases[] = {
        {[&] { return qf_vpss_startgroup(129, &grp); }, "VpssGrp129 is out of rang. "},
        {[&] { return qf_vpss_startgroup(-1, &grp); }, "VpssGrp-1 is out of rang. "},
        {[&] { return qf_vpss_startgroup(5, nullptr); }, "null ptr,line"},
        {[&] { return qf_vpss_enablechn(129, 0, &chn, nullptr, nullptr); }, "VpssGrp129 is out of rang[0,128]. "},
        {[&] { return qf_vpss_enablechn(0, 13, &chn, nullptr, nullptr); }, "VpssChn13 is out of rang[0,12]. "},
        {[&] { return qf_vpss_enablechn(0, 0, nullptr, nullptr, nullptr); }, "null ptr,line"},
        // A physical channel given only the extended record is refused, not dereferenced.
        {[&] { mpi_vpss_ext_chn_attr_s e{}; return qf_vpss_enablechn(0, 1, nullptr, nullptr, &e); }, "null ptr,line"},
    };
    sim::journal_clear();
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), -1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    EXPECT_TRUE(sim::journal_entries("HI_MPI_VPSS").empty());
}

TEST(VpssPlatform, StartGroupAndChannelsOnTheSimulatedModule)
{
    qft::unit_root();
    mpi_vpss_grp_attr_s grp{};
    grp.u32MaxW = 1280;
    grp.u32MaxH = 720;
    grp.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(qf_vpss_startgroup(7, &grp), 0);
    EXPECT_TRUE(sim::vpss_group(7).started);

    // A second creation fails in the platform: the call's name and code are printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_startgroup(7, &grp), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_VPSS_CreateGrp failed with 0xa0008004!"), std::string::npos);

    // Physical channel with mode, extended channel with its own record.
    mpi_vpss_chn_attr_s chn{};
    chn.bMirror = 1;
    chn.s32SrcFrameRate = chn.s32DstFrameRate = -1;
    mpi_vpss_chn_mode_s mode{VPSS_CHN_MODE_USER, 640, 360, 0, PIXEL_FORMAT_YUV_SEMIPLANAR_420, COMPRESS_MODE_SEG};
    ASSERT_EQ(qf_vpss_enablechn(7, 1, &chn, &mode, nullptr), 0);
    auto c1 = sim::vpss_channel(7, 1);
    EXPECT_TRUE(c1.enabled);
    EXPECT_EQ(c1.width, 640u);
    EXPECT_TRUE(c1.mirror);
    mpi_vpss_ext_chn_attr_s ext{1, 320, 180, -1, -1, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 0};
    ASSERT_EQ(qf_vpss_enablechn(7, 6, nullptr, nullptr, &ext), 0);
    EXPECT_EQ(sim::vpss_channel(7, 6).width, 320u);
    EXPECT_FALSE(sim::journal_entries("HI_MPI_VPSS_SetExtChnAttr").empty());

    // A refused mode is reported with the helper's name.
    mode.u32Width = 641;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_enablechn(7, 2, &chn, &mode, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("qf_vpss_enablechn failed with 0xa0008003"), std::string::npos);
}

}  // namespace
