// The OSD top block: which child each VISCA, private and factory command reaches (and what the
// block answers when none does), and the attribute record sliced to the children and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osd/osd_block.h"
#include "qf_test.h"

namespace {

std::vector<std::string> calls;

// Children that record what reaches them.
int title_visca(const uint8_t *c, uint32_t len, void *area)
{
    calls.push_back("title " + std::to_string(c[3]) + " " + std::to_string(len) + (area == &sys_result.title ? " area" : ""));
    return 0;
}
int menu_visca(const uint8_t *c, uint32_t, void *area)
{
    calls.push_back("menu " + std::to_string(c[3]) + (area == &sys_result.menu ? " area" : ""));
    return 0;
}
int pm_visca(const uint8_t *c, uint32_t, void *area)
{
    calls.push_back("pm " + std::to_string(c[3]) + (area == &sys_result.privacymask ? " area" : ""));
    return 7;
}
int pm_private(const uint8_t *c, uint32_t)
{
    calls.push_back("pm private " + std::to_string(c[2]));
    return 0;
}
int pm_fac(const uint8_t *c, uint32_t, uint32_t channel, void *)
{
    calls.push_back("pm fac " + std::to_string(c[2]) + " ch " + std::to_string(channel));
    return c[2] == 0x03 ? 5 : 0;
}
int title_attr_set(const void *s)
{
    calls.push_back(std::string("title attr ") + (s == &osd_attr ? "start" : "?"));
    return 0;
}
int menu_attr_set(const void *s)
{
    calls.push_back(std::string("menu attr ") + (s == &osd_attr.menu ? "slice" : "?"));
    return 0;
}
int pm_attr_set(const void *s)
{
    calls.push_back(std::string("pm attr ") + (s == &osd_attr.privacymask ? "slice" : "?"));
    return 3;
}
int pm_attr_get(void *d)
{
    std::memset(d, 0xAB, sizeof(privacymask_attr_s));
    return 0;
}

struct Children : ::testing::Test {
    osd_title_exp_s t0 = pst_osd_title;
    osd_menu_exp_s m0 = pst_osd_menu;
    osd_privacymask_exp_s p0 = pst_osd_privacymask;
    void SetUp() override
    {
        qft::unit_root();
        calls.clear();
        osd_title_exp_s t{};
        t.pfn_visca_ctrl = title_visca;
        t.pfn_attr_set = title_attr_set;
        osd_menu_exp_s m{};
        m.pfn_visca_ctrl = menu_visca;
        m.pfn_attr_set = menu_attr_set;
        osd_privacymask_exp_s p{};
        p.pfn_visca_ctrl = pm_visca;
        p.pfn_private_ctrl = pm_private;
        p.pfn_fac_ctrl = pm_fac;
        p.pfn_attr_set = pm_attr_set;
        p.pfn_attr_get = pm_attr_get;
        ASSERT_EQ(qf_osd_title_register_callback(&t), 0);
        ASSERT_EQ(qf_osd_menu_register_callback(&m), 0);
        ASSERT_EQ(qf_osd_privacymask_register_callback(&p), 0);
    }
    void TearDown() override
    {
        pst_osd_title = t0;
        pst_osd_menu = m0;
        pst_osd_privacymask = p0;
    }
};

TEST_F(Children, VisaCommandsReachTheirChild)
{
    struct Case {
        std::string packet;
        int result;
        std::string reached;  // empty: no child
    };
    const Case cases[] = {
        {"81 01 04 15 02 FF", 0, "title 21 6 area"},
        {"81 01 04 73 10 00 05 01 00 FF", 0, "title 115 10 area"},
        {"81 01 04 74 2A FF", 0, "title 116 6 area"},
        {"81 01 04 40 53 12 03 FF", 0, "title 64 8 area"},
        {"81 01 04 40 57 00 FF", 0, "title 64 7 area"},
        {"81 01 04 40 65 01 FF", 0, "title 64 7 area"},
        {"81 01 04 40 54 00 FF", 0, ""},
        {"81 01 04 6F 00 00 00 FF", 7, "pm 111 area"},
        {"81 01 04 7C 02 FF", 7, "pm 124 area"},
        {"81 01 04 07 02 FF", 0, "menu 7 area"},
        {"81 01 04 08 03 FF", 0, "menu 8 area"},
        {"81 01 04 DF 01 FF", 0, "menu 223 area"},
        {"81 01 04 75 00 FF", -1, ""},
        {"81 01 04 7A 00 FF", -1, ""},
    };
    for (const Case &c : cases) {
        calls.clear();
        const auto b = qft::hex_bytes(c.packet);
        EXPECT_EQ(qf_osd_visca_ctrl(b.data(), static_cast<uint32_t>(b.size())), c.result) << c.packet;
        EXPECT_EQ(calls, c.reached.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reached}) << c.packet;
    }
    // An absent child answers 0.
    pst_osd_menu.pfn_visca_ctrl = nullptr;
    const auto b = qft::hex_bytes("81 01 04 DF 01 FF");
    EXPECT_EQ(qf_osd_visca_ctrl(b.data(), 6), 0);
}

TEST_F(Children, PrivateAndFactoryFramesReachPrivacyMaskOnly)
{
    uint8_t frame[128] = {'Q', 0x41, 0x02};
    EXPECT_EQ(qf_osd_private_ctrl(frame), 0);
    frame[1] = 0x20;
    EXPECT_EQ(qf_osd_private_ctrl(frame), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"pm private 2"});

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
        calls.clear();
        uint8_t f[128] = {'Q', c.b1, c.b2, c.b3};
        EXPECT_EQ(qf_osd_fac_ctrl(0x102, f), c.result);
        EXPECT_EQ(calls.size(), c.reached ? 1u : 0u);
        if (c.reached) {
            EXPECT_EQ(calls[0], "pm fac " + std::to_string(c.b2) + " ch 2");
        }
    }
}

TEST_F(Children, AttributesAreSlicedAndGatheredBack)
{
    EXPECT_EQ(qf_osd_attr_set(nullptr), -1);
    EXPECT_EQ(qf_osd_attr_get(nullptr), -1);
    osd_attr_s in{};
    in.title.count = 30;
    in.menu.video_format[0] = 8;
    EXPECT_EQ(qf_osd_attr_set(&in), 3) << "the last child's result";
    EXPECT_EQ(calls, (std::vector<std::string>{"title attr start", "menu attr slice", "pm attr slice"}));
    osd_attr_s out{};
    EXPECT_EQ(qf_osd_attr_get(&out), 0);
    EXPECT_EQ(out.title.count, 30u);
    EXPECT_EQ(out.menu.video_format[0], 8u);
    EXPECT_EQ(out.privacymask.zoom_list[0], 0xABABABABu);
    EXPECT_EQ(qf_osd_title_register_callback(nullptr), -1);
}

}  // namespace
