// Every inquiry through the real engine against one fixed snapshot and mirror: the exact answer,
// form and length, per row; packets without a row, or too short for their selector, get nothing.
#include <gtest/gtest.h>

#include "visca_cmd_harness.h"
#include "app/visca_inquiry.h"

namespace {

using namespace vct;

void af_word(unsigned w, uint32_t v) { set_area_word(&snap().af, w, v); }

// A snapshot whose fields all differ, so a row that read the wrong field would show it.
void fixed_snapshot()
{
    std::lock_guard lk(visca_engine_lock());
    sys_result_s &s = snap();
    s.ae.ae_mode = 3, s.ae.slow_shutter = 2, s.ae.shutter_level = 0x15, s.ae.iris_level = 0x11, s.ae.gain_level = 0x0C;
    s.ae.gain_limit_level = 0x0E, s.ae.bright_level = 0x1A, s.ae.expcomp_mode = 2, s.ae.expcomp_level = 0x0B;
    s.ae.ae_5d_value = 0x25, s.ae.gain_limit_max = 0x3C, s.ae.gain_limit_min = 0x05, s.ae.shutter_max = 0x123;
    s.ae.shutter_min = 0x045, s.ae.iris_max = 0x678, s.ae.iris_min = 0x09A, s.ae.ae_target = 0x80, s.ae.hlc = 3;
    s.ae.auto_slow_shutter_level = 4, s.ae.slow_shutter_limit = 2, s.ae.ae_4e_value = 0xBEEF, s.ae.ae_tolerance = 0x1D;
    s.ae.spot_mode = 2, s.ae.spot_x = 0x10, s.ae.spot_y = 0x0E, s.ae.gain = 0x0102, s.ae.shutter = 0x0A0B, s.ae.iris = 0x0C0D;
    s.ae.ae_speed = 6, s.ae.blc = 2;
    for (uint32_t k = 0; k < 8; ++k) s.ae.metering_weights[k] = 0x100 + 0x11 * k;
    af_word(0, 2), af_word(2, 2), af_word(10, 5), af_word(11, 6), af_word(12, 0x4000), af_word(13, 0xA123);
    af_word(16, 1), af_word(17, 0x1234);
    s.awb.wb_mode = 5, s.awb.r_gain_level = 0xC8, s.awb.b_gain_level = 0x37, s.awb.colour_level = 9;
    s.icr.icr_state = 2, s.icr.icr_auto_mode = 2, s.icr.threshold = 0x1B, s.icr.alarm_reply = 2, s.icr.gap = 7;
    s.icr.delay = 0x3C, s.icr.class_threshold_1 = 0x1111, s.icr.class_threshold_2 = 0x2222, s.icr.class_threshold_3 = 0x3333;
    s.icr.brightness_class = 0x12, s.icr.low_threshold_factor = 0x40, s.icr.alt_threshold = 0x1C;
    s.image.picture_effect = 4, s.image.flip = 2, s.image.mirror = 2, s.image.freeze = 3, s.image.stabilizer = 2;
    s.gamma.gamma_level = 3, s.gamma.contrast_level = 9, s.gamma.hue_level = 0x0D, s.gamma.defog = 0x23, s.gamma.wd = 6;
    s.denoise.nr_level = 5;
    s.sharp.sharpness_level = 0x0F;
    s.title.display_mode = 2, s.title.lines_on = 0x4;
    s.menu.menu_state = 1;
    s.privacymask.display_bits = 0x3F2A1501, s.privacymask.shown_bits = 0x01020304, s.privacymask.pan = 0xABC;
    s.privacymask.tilt = 0x123, s.privacymask.ptz_pan[23] = 0x456, s.privacymask.ptz_tilt[23] = 0x789;
    s.privacymask.ptz_zoom[23] = 0x4321, s.privacymask.ni_x[7] = 0xF5, s.privacymask.ni_y[7] = 0x12;
    s.privacymask.ni_width[7] = 0x20, s.privacymask.ni_height[7] = 0x31;
    s.privacymask.centre_y_sign[0] = 1, s.privacymask.centre_y_offset[0] = 0x22, s.privacymask.centre_x_sign[0] = 0;
    s.privacymask.centre_x_offset[0] = 0x33, s.privacymask.centre_y_sign[1] = 0, s.privacymask.centre_y_offset[1] = 0x44;
    s.privacymask.centre_x_sign[1] = 1, s.privacymask.centre_x_offset[1] = 0x55;
    s.scaler.dzoom_mode = 0, s.scaler.dzoom_enable = 2, s.scaler.separate_position = 0x8A;
    s.scaler.combined_position = 0x1000, s.scaler.max_zoom = 12;
    s.vout.output_format = 0x14;
    visca_info.u32Power = 2, visca_info.u32Param22 = 0x1A2B, visca_info.u32BackLight = 3, visca_info.u32BaudSel = 0x0302;
    visca_info.u32Reg5F = 0x08, visca_info.u32DzoomMaxReg = 0xAB, visca_info.u32Reg56 = 0x12, visca_info.u32Ext1C = 2, visca_info.u32Ext1D = 0x5A, visca_info.u32ZoomSpeed = 7;
    visca_info.u32Ext30 = 3, visca_info.u32Ext40 = 0x21, visca_info.u32Ext41 = 0x43;
    visca_info.u32VendorId = 0x1234, visca_info.u32ModelId = 0x5678, visca_info.u32MaxSocket = 2;
}

struct Row {
    const char *in;
    const char *out;  // "" for no answer
};

const Row kRows[] = {
    // version
    {"81 09 00 02 FF", "90 50 12 34 56 78 10 20 02 FF"},
    {"81 09 00 02 00 FF", ""},
    // camera inquiries, one value each
    {"81 09 04 00 FF", "90 50 02 FF"},
    {"81 09 04 01 FF", "90 50 02 FF"},
    {"81 09 04 06 FF", "90 50 02 FF"},
    {"81 09 04 11 FF", "90 50 00 FF"},
    {"81 09 04 12 FF", "90 50 00 FF"},
    {"81 09 04 13 FF", "90 50 00 00 00 00 FF"},
    {"81 09 04 15 FF", "90 50 02 FF"},
    {"81 09 04 21 FF", "90 50 00 00 01 0B FF"},
    {"81 09 04 22 FF", "90 50 01 0A 02 0B FF"},
    {"81 09 04 27 FF", "90 50 00 00 00 00 FF"},
    {"81 09 04 28 FF", "90 50 01 02 03 04 FF"},
    {"81 09 04 29 FF", "90 50 01 00 00 0E FF"},
    {"81 09 04 2C FF", "90 50 0E FF"},
    {"81 09 04 31 FF", "90 50 02 FF"},
    {"81 09 04 33 FF", "90 50 03 FF"},
    {"81 09 04 34 FF", "90 50 02 FF"},
    {"81 09 04 35 FF", "90 50 05 FF"},
    {"81 09 04 36 FF", "90 50 00 FF"},
    {"81 09 04 37 FF", "90 50 02 FF"},  // the switch of defog 0x23, as the command took it
    {"81 09 04 38 FF", "90 50 02 FF"},
    {"81 09 04 39 FF", "90 50 03 FF"},
    {"81 09 04 3D FF", "90 50 06 FF"},
    {"81 09 04 3E FF", "90 50 02 FF"},
    {"81 09 04 42 FF", "90 50 00 00 00 0F FF"},
    {"81 09 04 43 FF", "90 50 00 00 0C 08 FF"},
    {"81 09 04 44 FF", "90 50 00 00 03 07 FF"},
    {"81 09 04 46 FF", "90 50 00 00 00 00 FF"},  // combined mode: no separate position
    {"81 09 04 47 FF", "90 50 05 00 00 00 FF"},  // optical 0x4000 plus digital 0x1000
    {"81 09 04 48 FF", "90 50 0A 01 02 03 FF"},
    {"81 09 04 49 FF", "90 50 00 00 00 09 FF"},
    {"81 09 04 4A FF", "90 50 00 00 01 05 FF"},
    {"81 09 04 4B FF", "90 50 00 00 01 01 FF"},
    {"81 09 04 4C FF", "90 50 00 00 00 0C FF"},
    {"81 09 04 4D FF", "90 50 00 00 01 0A FF"},
    {"81 09 04 4E FF", "90 50 00 00 00 0B FF"},
    {"81 09 04 4F FF", "90 50 00 00 00 0D FF"},
    {"81 09 04 51 FF", "90 50 02 FF"},
    {"81 09 04 53 FF", "90 50 05 FF"},
    {"81 09 04 57 FF", "90 50 02 FF"},
    {"81 09 04 58 FF", "90 50 00 FF"},
    {"81 09 04 59 FF", "90 50 02 FF"},
    {"81 09 04 5A FF", "90 50 02 FF"},
    {"81 09 04 5B FF", "90 50 03 FF"},
    {"81 09 04 61 FF", "90 50 02 FF"},
    {"81 09 04 62 FF", "90 50 03 FF"},
    {"81 09 04 63 FF", "90 50 04 FF"},
    {"81 09 04 66 FF", "90 50 02 FF"},
    {"81 09 04 6F FF", "90 50 01 02 03 04 FF"},
    {"81 09 04 77 FF", "90 50 3F 2A 15 01 FF"},
    {"81 09 04 79 FF", "90 50 0A 0B 0C 01 02 03 FF"},
    {"81 09 04 DF FF", "90 50 01 FF"},
    // selectors
    {"81 09 04 1F 21 00 FF", "90 50 00 00 04 00 FF"},
    {"81 09 04 1F 21 01 FF", "90 50 00 00 01 0C FF"},
    {"81 09 04 1F 21 02 FF", ""},
    {"81 09 04 1F 22 00 FF", ""},
    {"81 09 04 1F FF", ""},
    {"81 09 04 24 00 FF", "90 50 00 02 FF"},
    {"81 09 04 24 5F FF", "90 50 00 08 FF"},
    {"81 09 04 24 72 FF", "90 50 01 04 FF"},
    {"81 09 04 24 52 FF", "90 50 0A 0B FF"},
    {"81 09 04 24 56 FF", "90 50 01 02 FF"},
    {"81 09 04 24 10 FF", "90 50 00 00 FF"},
    {"81 09 04 24 FF", ""},
    {"81 09 04 7B 17 FF", "90 50 04 05 06 07 08 09 04 03 02 01 FF"},
    {"81 09 04 7B 18 FF", ""},
    {"81 09 04 7B FF", ""},
    // extension inquiries
    {"81 09 04 40 01 FF", "90 50 02 FF"},
    {"81 09 04 40 02 FF", "90 50 03 FF"},
    {"81 09 04 40 03 FF", "90 50 09 FF"},
    {"81 09 04 40 04 FF", "90 50 08 00 FF"},
    {"81 09 04 40 05 FF", "90 50 03 0C 00 05 FF"},
    {"81 09 04 40 06 FF", "90 50 01 02 03 00 04 05 FF"},
    {"81 09 04 40 07 FF", "90 50 06 07 08 00 09 0A FF"},
    {"81 09 04 40 0B FF", "90 50 04 FF"},
    {"81 09 04 40 0C FF", "90 50 02 FF"},
    {"81 09 04 40 11 FF", "90 50 00 00 00 00 00 00 00 00 00 00 00 00 FF"},
    {"81 09 04 40 12 FF", "90 50 00 00 00 FF"},
    {"81 09 04 40 13 FF", "90 50 00 00 FF"},
    {"81 09 04 40 14 FF", "90 50 00 00 FF"},
    {"81 09 04 40 15 FF", "90 50 00 FF"},
    {"81 09 04 40 17 FF", "90 50 00 00 00 00 FF"},
    {"81 09 04 40 19 FF", "90 50 00 00 00 00 FF"},
    {"81 09 04 40 1A FF", "90 50 00 FF"},
    {"81 09 04 40 1B FF", "90 50 0C FF"},
    {"81 09 04 40 1C FF", "90 50 02 FF"},
    {"81 09 04 40 1D FF", "90 50 05 0A FF"},
    {"81 09 04 40 20 FF", "90 50 00 00 00 00 00 00 00 00 FF"},
    {"81 09 04 40 21 FF", "90 50 00 00 00 00 FF"},
    {"81 09 04 40 22 FF", "90 50 00 FF"},
    {"81 09 04 40 23 FF", "90 50 07 FF"},
    {"81 09 04 40 25 FF", "90 50 07 FF"},
    {"81 09 04 40 26 FF", "90 50 03 0C FF"},
    {"81 09 04 40 30 FF", "90 50 03 FF"},
    {"81 09 04 40 40 FF", "90 50 02 01 FF"},
    {"81 09 04 40 41 FF", "90 50 04 03 FF"},
    {"81 09 04 40 42 FF", "90 50 0A 0B 0C 0D 01 02 FF"},
    {"81 09 04 40 44 07 FF", "90 50 07 0F 05 01 02 02 00 03 01 FF"},
    {"81 09 04 40 44 08 FF", ""},
    {"81 09 04 40 44 FF", ""},
    {"81 09 04 40 4E FF", "90 50 0B 0E 0E 0F FF"},
    {"81 09 04 40 51 FF", "90 50 01 0D FF"},
    {"81 09 04 40 52 FF", "90 50 01 22 00 33 00 44 01 55 FF"},
    {"81 09 04 40 59 FF", "90 50 01 01 01 01 FF"},
    {"81 09 04 40 5A FF", "90 50 02 02 02 02 FF"},
    {"81 09 04 40 5B FF", "90 50 03 03 03 03 FF"},
    {"81 09 04 40 61 FF", "90 50 05 FF"},
    {"81 09 04 40 62 FF", "90 50 06 FF"},
    {"81 09 04 40 63 FF", "90 50 06 FF"},
    {"81 09 04 40 64 FF", "90 50 00 11 22 33 44 55 66 77 FF"},
    {"81 09 04 40 A0 FF", "90 50 00 00 00 00 00 00 FF"},
    {"81 09 04 40 A1 FF", "90 50 00 FF"},
    {"81 09 04 40 A2 FF", "90 50 02 FF"},
    {"81 09 04 40 31 FF", "90 38 FF 03"},  // the ready poll: the dispatcher's notice only
    {"81 09 04 40 00 FF", ""},
    {"81 09 04 40 FF", ""},
    // block inquiries: sixteen bytes each
    {"81 09 7E 7E 00 FF", "90 50 05 00 00 00 03 04 0A 01 02 03 00 13 01 FF"},
    {"81 09 7E 7E 01 FF", "90 50 0C 08 03 07 05 0F 03 1F 15 11 0C 1A 0B FF"},
    {"81 09 7E 7E 02 FF", "90 50 05 14 2C 04 00 00 00 00 00 01 00 00 00 FF"},
    {"81 09 7E 7E 03 FF", "90 50 08 0A 00 00 00 00 00 0E 00 49 05 35 0E FF"},
    {"81 09 7E 7E 04 FF", "90 50 02 00 00 00 00 01 00 00 00 00 00 00 00 FF"},
    {"81 09 7E 7E 05 FF", "90 50 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"},
    {"81 09 7E 7E 06 FF", ""},
    {"81 09 7E 7E 00 00 FF", ""},
    // no row
    {"81 09 04 02 FF", ""},
    {"81 09 04 FE FF", ""},
    {"81 09 05 00 FF", ""},
};

class ViscaInquiry : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        fixed_snapshot();
    }
};

TEST_F(ViscaInquiry, EveryRowAnswersItsFormFromTheSnapshot)
{
    for (const Row &r : kRows) {
        send(1, qft::hex_bytes(r.in));
        uint32_t channel = 9;
        auto got = take_replies(&channel);
        std::vector<std::string> want;
        if (*r.out) want.push_back(norm(r.out));
        EXPECT_EQ(got, want) << r.in;
        if (!got.empty()) {
            EXPECT_EQ(channel, 1u) << r.in;
        }
    }
    EXPECT_TRUE(take_routed().empty()) << "an inquiry never reaches a block";
}

// FF ends a VISCA packet. A one-byte field whose published value reaches FF (its low byte, of a
// wider word) is answered FE, the nearest below: a host never reads the rest as a new packet.
TEST_F(ViscaInquiry, AByteThatReachesFfIsAnsweredBelowIt)
{
    const struct {
        const char *in;
        void (*set)();
        const char *out;
    } rows[] = {
        {"81 09 04 40 02 FF", [] { snap().ae.hlc = 0xFF; }, "90 50 FE FF"},
        {"81 09 04 40 1B FF", [] { snap().scaler.max_zoom = 0x1FF; }, "90 50 FE FF"},
        {"81 09 04 40 22 FF", [] { visca_info.u32Ext22 = 0xFF; }, "90 50 FE FF"},
        {"81 09 04 40 61 FF", [] { af_word(AF_WORD_AF_SPEED_INDEX, 0xFF); }, "90 50 FE FF"},
        {"81 09 04 40 63 FF", [] { snap().ae.ae_speed = 0xFF; }, "90 50 FE FF"},
        {"81 09 04 40 64 FF", [] { snap().ae.metering_weights[3] = 0xFF; }, "90 50 00 11 22 FE 44 55 66 77 FF"},
        {"81 09 04 40 52 FF", [] { snap().privacymask.centre_x_offset[1] = 0xFF; }, "90 50 01 22 00 33 00 44 01 FE FF"},
    };
    for (const auto &r : rows) {
        fixed_snapshot();
        {
            std::lock_guard lk(visca_engine_lock());
            r.set();
        }
        send(1, qft::hex_bytes(r.in));
        EXPECT_EQ(take_replies(), std::vector<std::string>{norm(r.out)}) << r.in;
    }
}

TEST_F(ViscaInquiry, ZoomPositionFollowsTheDigitalMode)
{
    auto zoom = [] {
        send(0, qft::hex_bytes("81 09 04 47 FF"));
        return take_replies();
    };
    EXPECT_EQ(zoom(), std::vector<std::string>{norm("90 50 05 00 00 00 FF")});
    snap().scaler.dzoom_mode = 1;  // separate: the optical position alone, the separate position on 46
    EXPECT_EQ(zoom(), std::vector<std::string>{norm("90 50 04 00 00 00 FF")});
    send(0, qft::hex_bytes("81 09 04 46 FF"));
    EXPECT_EQ(take_replies(), std::vector<std::string>{norm("90 50 00 00 08 0A FF")});
}

TEST_F(ViscaInquiry, AnswersCarryTheCameraAddress)
{
    send(0, qft::hex_bytes("88 30 01 FF"));
    send(0, qft::hex_bytes("88 30 05 FF"));
    take_replies();
    send(0, qft::hex_bytes("85 09 04 00 FF"));
    send(0, qft::hex_bytes("85 09 7E 7E 02 FF"));
    EXPECT_EQ(take_replies(), (std::vector<std::string>{norm("D0 50 02 FF"),
                                                         norm("D0 50 05 14 2C 04 00 00 00 00 00 05 00 00 00 FF")}));
}

TEST(ViscaLocalAddress, AnswersTheBareTextOrNothing)
{
    reset();
    char ip[16] = {};
    const bool have = qf_visca_get_local_ip(ip) == 0;
    send(0, qft::hex_bytes("81 09 04 40 5F FF"));
    auto got = take_replies();
    if (!have) {
        EXPECT_TRUE(got.empty());
        return;
    }
    ASSERT_EQ(got.size(), 1u);
    const std::string text(ip);
    EXPECT_EQ(got[0], qft::to_hex(qft::Bytes(text.begin(), text.end())));
}

}  // namespace
