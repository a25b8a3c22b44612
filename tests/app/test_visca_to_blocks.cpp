// Camera commands through the real engine into the real VPSS and VO blocks: the sub-blocks that
// receive each command, in order. The children are recording stand-ins registered through the
// blocks' own register callbacks; ISP and OSD are recording top-block entries.
#include <gtest/gtest.h>

#include "../vo/vo_children.h"
#include "../vpss/vpss_children.h"
#include "visca_cmd_harness.h"

namespace {

struct Case {
    const char *in;
    std::vector<std::string> vpss;  // VPSS children reached, in order
    std::vector<std::string> vo;    // VO children reached, in order
    std::vector<std::string> top;   // ISP / OSD top entries reached
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.in; }

class ViscaToBlocks : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vct::reset();
        vpsst::register_all();
        vot::register_all();
        vpsst::log().take();
        vot::log().take();
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func.pfn_vpss_visca_ctrl = qf_vpss_visca_ctrl;
        visca_ctrl_func.pfn_vo_visca_ctrl = qf_vo_visca_ctrl;
    }
};

TEST_P(ViscaToBlocks, ReachesTheExecutingChildren)
{
    const Case &c = GetParam();
    vct::send(0, qft::hex_bytes(c.in));
    auto replies = vct::take_replies();
    ASSERT_EQ(replies.size(), 2u) << c.in;
    EXPECT_EQ(replies.back(), vct::norm("90 51 FF"));
    std::vector<std::string> vpss, vo, top;
    for (const auto &e : vpsst::log().take()) vpss.push_back(e.what);
    for (const auto &e : vot::log().take()) vo.push_back(e.what);
    for (const auto &r : vct::take_routed()) top.push_back(r.block);
    EXPECT_EQ(vpss, c.vpss);
    EXPECT_EQ(vo, c.vo);
    EXPECT_EQ(top, c.top);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ViscaToBlocks, ::testing::Values(
    Case{"81 01 04 00 03 FF", {}, {"VOUT.visca", "VENC.visca"}, {}},
    Case{"81 01 04 01 02 FF", {"IMAGE.visca", "ICR.visca"}, {}, {"ISP"}},
    Case{"81 01 04 01 03 FF", {"ICR.visca", "IMAGE.visca"}, {}, {"ISP"}},
    Case{"81 01 04 02 02 FF", {"SHARP.visca"}, {}, {}},
    Case{"81 01 04 42 00 00 00 03 FF", {"SHARP.visca"}, {}, {}},
    Case{"81 01 04 21 00 00 01 00 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 31 02 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 51 02 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 34 02 FF", {"IMAGE.visca"}, {}, {}},
    Case{"81 01 04 37 02 01 FF", {"GAMMA.visca"}, {}, {}},
    Case{"81 01 04 3D 02 FF", {"IMAGE.visca", "GAMMA.visca", "GAMMA.init", "GAMMA.visca", "DENOISE.visca", "DENOISE.init"},
         {"VENC.visca"}, {"ISP"}},
    Case{"81 01 04 4F 00 00 00 07 FF", {"GAMMA.visca"}, {}, {}},
    Case{"81 01 04 53 02 FF", {"DENOISE.visca"}, {}, {}},
    Case{"81 01 04 5B 02 FF", {"GAMMA.visca"}, {}, {}},
    Case{"81 01 04 61 02 FF", {"IMAGE.visca"}, {}, {}},
    Case{"81 01 04 62 02 FF", {"IMAGE.visca"}, {}, {}},
    Case{"81 01 04 63 04 FF", {"IMAGE.visca"}, {}, {}},
    Case{"81 01 04 66 02 FF", {"IMAGE.visca"}, {}, {}},
    Case{"81 01 04 33 02 FF", {}, {}, {"ISP"}},
    Case{"81 01 04 15 02 FF", {}, {}, {"OSD"}}));

// The extension rows and register writes that reach the VPSS and VO children.
INSTANTIATE_TEST_SUITE_P(Extension, ViscaToBlocks, ::testing::Values(
    Case{"81 01 04 40 01 02 FF", {"GAMMA.visca"}, {}, {}},
    Case{"81 01 04 40 03 07 FF", {"GAMMA.visca"}, {}, {}},
    Case{"81 01 04 40 25 02 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 40 26 01 00 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 40 59 01 02 03 04 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 40 5B 01 02 03 04 FF", {"ICR.visca"}, {}, {}},
    Case{"81 01 04 40 12 00 01 02 03 FF", {}, {}, {}},
    Case{"81 01 04 40 1B 04 FF", {}, {"SCALER.visca"}, {}},
    Case{"81 01 04 40 30 02 FF", {}, {"SCALER.visca"}, {}},
    Case{"81 01 04 40 41 00 01 FF", {}, {"SCALER.visca"}, {}},
    Case{"81 01 04 40 02 02 FF", {}, {}, {"ISP"}},
    Case{"81 01 04 40 53 1A 00 FF", {}, {}, {"OSD"}},
    Case{"81 01 04 24 52 0A 0B FF", {}, {"VOUT.visca", "VENC.visca", "SCALER.visca"}, {}},
    Case{"81 01 04 24 56 00 01 FF", {}, {"VOUT.visca", "VENC.visca", "SCALER.visca"}, {}},
    Case{"81 01 04 24 5F 00 08 FF", {"ICR.visca", "ICR.visca"}, {}, {}},
    Case{"81 01 04 24 5F 00 00 FF", {"ICR.visca"}, {}, {}}));
// clang-format on

}  // namespace
