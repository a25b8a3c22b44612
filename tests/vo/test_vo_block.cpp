// The VO block's routing of VISCA, private and factory commands, its attributes and callbacks.
#include <gtest/gtest.h>

#include "qf_test.h"
#include "vo_children.h"

namespace {

using vot::bytes;
using vot::log;

class VoBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vot::register_all();
    }
};

struct Route {
    std::vector<uint8_t> packet;
    std::vector<std::string> reaches;
};

void PrintTo(const Route &r, std::ostream *os) { *os << qft::to_hex(r.packet); }

class VoBlockViscaRoute : public VoBlock, public ::testing::WithParamInterface<Route> {};

TEST_P(VoBlockViscaRoute, ReachesTheChildrenInOrderWithTheirAreas)
{
    const Route &r = GetParam();
    EXPECT_EQ(qf_vo_visca_ctrl(r.packet.data(), static_cast<uint32_t>(r.packet.size())), 0);
    auto ev = log().take();
    std::vector<std::string> names;
    for (const auto &e : ev) {
        names.push_back(e.what);
        EXPECT_EQ(e.bytes, r.packet);
        const void *area = e.what == "SCALER.visca" ? static_cast<const void *>(&sys_result.scaler)
                           : e.what == "VOUT.visca" ? static_cast<const void *>(&sys_result.vout)
                                                    : static_cast<const void *>(&sys_result.venc);
        EXPECT_EQ(e.area, area) << e.what;
    }
    EXPECT_EQ(names, r.reaches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VoBlockViscaRoute,
    ::testing::Values(Route{bytes({0x81, 1, 4, 0x00, 0x03, 0xFF}), {"VOUT.visca", "VENC.visca"}},
                      Route{bytes({0x81, 1, 4, 0x24, 0x72, 0x00, 0x08, 0xFF}), {"VOUT.visca", "VENC.visca", "SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x24, 0x52, 0x00, 0x08, 0xFF}), {"VOUT.visca", "VENC.visca", "SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x3D, 0x02, 0xFF}), {"VENC.visca"}},
                      Route{bytes({0x81, 1, 4, 0x06, 0x02, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x36, 0x01, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x40, 0x1B, 0x04, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x46, 0, 0, 1, 2, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x47, 4, 0, 0, 0, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x61, 0x02, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x62, 0x02, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x66, 0x02, 0xFF}), {"SCALER.visca"}},
                      Route{bytes({0x81, 1, 4, 0x07, 0x02, 0xFF}), {}},
                      Route{bytes({0x81, 1, 4, 0x01, 0x02, 0xFF}), {}},
                      Route{bytes({0x81, 1, 4}), {}}));

TEST_F(VoBlock, ResultIsTheLastChildCalled)
{
    auto power = bytes({0x81, 1, 4, 0x00, 0x02, 0xFF});
    log().result[1] = -1;  // VOUT fails, VENC answers last
    EXPECT_EQ(qf_vo_visca_ctrl(power.data(), 6), 0);
    log().result[2] = 3;
    EXPECT_EQ(qf_vo_visca_ctrl(power.data(), 6), 3);

    auto reg = bytes({0x81, 1, 4, 0x24, 0x72, 0x00, 0x08, 0xFF});
    log().result[0] = -2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_visca_ctrl(reg.data(), 8), -2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vout visca set failed ! "), std::string::npos) << out;
    EXPECT_NE(out.find("scaler visca set failed ! "), std::string::npos) << out;

    // With SCALER absent the register command answers with VENC's result.
    ASSERT_EQ(qf_vo_scaler_unregister_callback(), 0);
    EXPECT_EQ(qf_vo_visca_ctrl(reg.data(), 8), 3);
    auto zoom = bytes({0x81, 1, 4, 0x06, 0x02, 0xFF});
    EXPECT_EQ(qf_vo_visca_ctrl(zoom.data(), 6), 0);
    // The length handed on is cut to 8 bits.
    log().take();
    EXPECT_EQ(qf_vo_visca_ctrl(power.data(), 0x106), 3);
    auto ev = log().take();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].bytes.size(), 6u);
}

TEST_F(VoBlock, PrivateFramesGoToScalerUnlessByteOneIs20)
{
    uint8_t frame[128] = {0xFE, 0x40, 0x01, 0x02};
    EXPECT_EQ(qf_vo_private_ctrl(frame), 0);
    EXPECT_EQ(log().names(), std::vector<std::string>{"SCALER.private"});
    log().take();
    uint8_t ignored[128] = {0xFE, 0x20, 0x01, 0x02};
    EXPECT_EQ(qf_vo_private_ctrl(ignored), 0);
    EXPECT_TRUE(log().names().empty());
    log().result[0] = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_private_ctrl(frame), 5);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("scaler private err! "), std::string::npos);
}

TEST_F(VoBlock, OnlyCentreCrossFactoryFramesReachScaler)
{
    struct Case {
        std::vector<uint8_t> frame;
        bool reaches;
    };
    const Case cases[] = {
        {bytes({0x51, 0xB9, 0x21, 0x90}), true},  {bytes({0x51, 0xB9, 0x01, 0x80}), true},
        {bytes({0x51, 0xB9, 0x14, 0x80}), true},  {bytes({0x51, 0xB9, 0x20, 0x90}), true},
        {bytes({0x51, 0xB9, 0x04, 0x80}), false}, {bytes({0x51, 0xB9, 0x21, 0x70}), false},
        {bytes({0x51, 0xB4, 0x01, 0x80}), false}, {bytes({0x51, 0xB9, 0x15, 0x90}), false},
    };
    for (auto c : cases) {
        c.frame.resize(128);
        EXPECT_EQ(qf_vo_fac_ctrl(1, c.frame.data()), 0);
        auto ev = log().take();
        ASSERT_EQ(ev.size(), c.reaches ? 1u : 0u) << qft::to_hex(c.frame);
        if (c.reaches) {
            EXPECT_EQ(ev[0].what, "SCALER.fac");
            EXPECT_EQ(ev[0].channel, 1u);
            EXPECT_EQ(ev[0].area, &sys_result.scaler);
        }
    }
}

TEST_F(VoBlock, AttrSetSlicesTheRecord)
{
    vo_attr_s rec{};
    uint32_t w[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(&rec, w, sizeof w);
    log().result[1] = 2;  // VOUT fails: printed, VENC still gets its slice
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_attr_set(&rec), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> vo vout block attr set failed!"), std::string::npos);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].what, "SCALER.attr_set");
    EXPECT_EQ(ev[0].info, &vo_attr.scaler);
    EXPECT_EQ(ev[0].words[2], 3u);
    EXPECT_EQ(ev[1].what, "VOUT.attr_set");
    EXPECT_EQ(ev[1].words[0], 4u);
    EXPECT_EQ(ev[1].words[1], 5u);
    EXPECT_EQ(ev[2].what, "VENC.attr_set");
    EXPECT_EQ(ev[2].words[0], 6u);
    EXPECT_EQ(std::memcmp(&vo_attr, &rec, sizeof rec), 0);

    EXPECT_EQ(qf_vo_attr_set(nullptr), -1);
    EXPECT_EQ(std::memcmp(&vo_attr, &rec, sizeof rec), 0);

    vo_attr_s out{};
    EXPECT_EQ(qf_vo_attr_get(nullptr), -1);
    EXPECT_EQ(qf_vo_attr_get(&out), 0);
    EXPECT_EQ(log().names(), (std::vector<std::string>{"SCALER.attr_get", "VOUT.attr_get", "VENC.attr_get"}));
    EXPECT_EQ(std::memcmp(&out, &rec, sizeof rec), 0);
}

TEST_F(VoBlock, RegisterCallbacksRefuseNullAndUnregisterEmptiesTheSlot)
{
    EXPECT_EQ(qf_vo_scaler_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vo_vout_register_callback(nullptr), -1);
    EXPECT_EQ(qf_vo_venc_register_callback(nullptr), -1);
    // The refused tables left the children registered: the power command reaches the output and
    // the encoder, the zoom command the digital zoom.
    auto power = bytes({0x81, 1, 4, 0x00, 0x03, 0xFF});
    auto zoom = bytes({0x81, 1, 4, 0x06, 0x02, 0xFF});
    EXPECT_EQ(qf_vo_visca_ctrl(power.data(), 6), 0);
    EXPECT_EQ(qf_vo_visca_ctrl(zoom.data(), 6), 0);
    EXPECT_EQ(log().names(), (std::vector<std::string>{"VOUT.visca", "VENC.visca", "SCALER.visca"}));
    log().take();

    EXPECT_EQ(qf_vo_venc_unregister_callback(), 0);
    log().result[1] = 4;
    EXPECT_EQ(qf_vo_visca_ctrl(power.data(), 6), 4) << "the output answers last now";
    EXPECT_EQ(log().names(), std::vector<std::string>{"VOUT.visca"}) << "the encoder's slot is empty";
    uint8_t frame[128] = {0xFE, 0x40, 0x01, 0x02};
    EXPECT_EQ(qf_vo_private_ctrl(frame), 0);
    EXPECT_EQ(log().names(), (std::vector<std::string>{"VOUT.visca", "SCALER.private"}));
}

}  // namespace
