// The OSD top block: which child each VISCA, private and factory command reaches (and what the
// block answers when none does), and the attribute record sliced to the children and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osd/osd_block.h"
#include "qf_test.h"
#include "recording_children.h"

namespace {

enum { TITLE, MENU, PM };

struct Block : qft::BlockChildren<Block, 3> {
    static constexpr const char *kChild[3] = {"TITLE", "MENU", "PM"};
};
template <int C>
using Child = qft::RecordingChild<Block, C>;
qft::ChildLog<3> &log() { return Block::log(); }

class OsdBlock : public ::testing::Test {
protected:
    osd_title_exp_s t0 = pst_osd_title;
    osd_menu_exp_s m0 = pst_osd_menu;
    osd_privacymask_exp_s p0 = pst_osd_privacymask;
    void SetUp() override
    {
        qft::unit_root();
        osd_title_exp_s t{};
        t.pfn_visca_ctrl = Child<TITLE>::visca;
        t.pfn_attr_set = Child<TITLE>::attr_set;
        osd_menu_exp_s m{};
        m.pfn_visca_ctrl = Child<MENU>::visca;
        m.pfn_attr_set = Child<MENU>::attr_set;
        osd_privacymask_exp_s p{};
        p.pfn_visca_ctrl = Child<PM>::visca;
        p.pfn_private_ctrl = Child<PM>::priv;
        p.pfn_fac_ctrl = Child<PM>::fac;
        p.pfn_attr_set = Child<PM>::attr_set;
        p.pfn_attr_get = Child<PM>::attr_get;
        ASSERT_EQ(qf_osd_title_register_callback(&t), 0);
        ASSERT_EQ(qf_osd_menu_register_callback(&m), 0);
        ASSERT_EQ(qf_osd_privacymask_register_callback(&p), 0);
        log().reset();
    }
    void TearDown() override
    {
        log().reset();
        pst_osd_title = t0;
        pst_osd_menu = m0;
        pst_osd_privacymask = p0;
    }
};

TEST_F(OsdBlock, ViscaCommandsReachTheirChildWithItsArea)
{
    struct Case {
        std::string packet;
        int result;
        const char *reached;  // null: no child
    };
    const Case cases[] = {
        {"81 01 04 15 02 FF", 0, "TITLE.visca"},
        {"81 01 04 73 10 00 05 01 00 FF", 0, "TITLE.visca"},
        {"81 01 04 74 2A FF", 0, "TITLE.visca"},
        {"81 01 04 40 53 12 03 FF", 0, "TITLE.visca"},
        {"81 01 04 40 57 00 FF", 0, "TITLE.visca"},
        {"81 01 04 40 65 01 FF", 0, "TITLE.visca"},
        {"81 01 04 40 54 00 FF", 0, nullptr},
        {"81 01 04 6F 00 00 00 FF", 7, "PM.visca"},
        {"81 01 04 7C 02 FF", 7, "PM.visca"},
        {"81 01 04 07 02 FF", 0, "MENU.visca"},
        {"81 01 04 08 03 FF", 0, "MENU.visca"},
        {"81 01 04 DF 01 FF", 0, "MENU.visca"},
        {"81 01 04 75 00 FF", -1, nullptr},
        {"81 01 04 7A 00 FF", -1, nullptr},
    };
    log().result[PM] = 7;  // the block answers with the child's result
    for (const Case &c : cases) {
        const auto b = qft::hex_bytes(c.packet);
        EXPECT_EQ(qf_osd_visca_ctrl(b.data(), static_cast<uint32_t>(b.size())), c.result) << c.packet;
        const auto ev = log().take();
        ASSERT_EQ(ev.size(), c.reached ? 1u : 0u) << c.packet;
        if (!c.reached) continue;
        EXPECT_EQ(ev[0].what, c.reached) << c.packet;
        EXPECT_EQ(ev[0].bytes, b) << c.packet;
        EXPECT_EQ(ev[0].len, b.size()) << c.packet;
        const void *area = ev[0].what == "TITLE.visca" ? static_cast<const void *>(&sys_result.title)
                           : ev[0].what == "MENU.visca" ? static_cast<const void *>(&sys_result.menu)
                                                        : static_cast<const void *>(&sys_result.privacymask);
        EXPECT_EQ(ev[0].area, area) << c.packet;
    }
    // An absent child answers 0.
    pst_osd_menu.pfn_visca_ctrl = nullptr;
    const auto b = qft::hex_bytes("81 01 04 DF 01 FF");
    EXPECT_EQ(qf_osd_visca_ctrl(b.data(), 6), 0);
    EXPECT_TRUE(log().names().empty());
}

TEST_F(OsdBlock, PrivateAndFactoryFramesReachPrivacyMaskOnly)
{
    uint8_t frame[128] = {'Q', 0x41, 0x02};
    EXPECT_EQ(qf_osd_private_ctrl(frame), 0);
    frame[1] = 0x20;
    EXPECT_EQ(qf_osd_private_ctrl(frame), 0);
    auto ev = log().take();
    ASSERT_EQ(ev.size(), 1u) << "byte 1 0x20 reaches no child";
    EXPECT_EQ(ev[0].what, "PM.private");
    EXPECT_EQ(ev[0].bytes[1], 0x41);
    EXPECT_EQ(ev[0].bytes[2], 0x02);

    struct Case {
        uint8_t b1, b2, b3;
        int result;
        bool reached;
    };
    const Case cases[] = {
        {0xB9, 0x01, 0x80, 0, true},  {0xB9, 0x21, 0x90, 0, true},  {0xB9, 0x03, 0x80, 5, true},
        {0xB9, 0x04, 0x80, 0, false}, {0xB9, 0x01, 0x81, 0, false}, {0xB8, 0x01, 0x80, 0, false},
    };
    for (const Case &c : cases) {
        log().result[PM] = c.reached ? c.result : 9;  // a child not reached cannot answer
        uint8_t f[128] = {'Q', c.b1, c.b2, c.b3};
        EXPECT_EQ(qf_osd_fac_ctrl(0x102, f), c.result);
        ev = log().take();
        ASSERT_EQ(ev.size(), c.reached ? 1u : 0u);
        if (c.reached) {
            EXPECT_EQ(ev[0].what, "PM.fac");
            EXPECT_EQ(ev[0].bytes[2], c.b2);
            EXPECT_EQ(ev[0].channel, 2u) << "the channel cut to 8 bits";
        }
    }
}

TEST_F(OsdBlock, AttributesAreSlicedAndGatheredBack)
{
    EXPECT_EQ(qf_osd_attr_set(nullptr), -1);
    EXPECT_EQ(qf_osd_attr_get(nullptr), -1);
    osd_attr_s in{};
    in.title.count = 30;
    in.menu.video_format[0] = 8;
    log().result[PM] = 3;
    EXPECT_EQ(qf_osd_attr_set(&in), 3) << "the last child's result";
    const auto ev = log().take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].what, "TITLE.attr_set");
    EXPECT_EQ(ev[0].info, &osd_attr) << "the title takes the record from its start";
    EXPECT_EQ(ev[1].what, "MENU.attr_set");
    EXPECT_EQ(ev[1].info, &osd_attr.menu);
    EXPECT_EQ(ev[2].what, "PM.attr_set");
    EXPECT_EQ(ev[2].info, &osd_attr.privacymask);
    // The privacy mask fills its slice when asked; the others' slices come back as set.
    log().result[PM] = 0;
    log().on_call = [](int child, qft::ChildEvent &e, void *slice) {
        if (child == PM && e.what == "PM.attr_get") std::memset(slice, 0xAB, sizeof(privacymask_attr_s));
    };
    osd_attr_s out{};
    EXPECT_EQ(qf_osd_attr_get(&out), 0);
    EXPECT_EQ(out.title.count, 30u);
    EXPECT_EQ(out.menu.video_format[0], 8u);
    EXPECT_EQ(out.privacymask.zoom_list[0], 0xABABABABu);
    EXPECT_EQ(qf_osd_title_register_callback(nullptr), -1);
}

}  // namespace
