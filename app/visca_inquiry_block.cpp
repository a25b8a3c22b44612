// The block inquiries 8x 09 7E 7E 0p FF: several settings packed into one 16-byte answer,
// h 50, thirteen data bytes, FF.
#include "visca_inquiry.h"

namespace {

using namespace visca_inq;

const sys_result_s &s() { return visca_result; }

uint32_t bit_if(bool c, uint32_t bit) { return c ? bit : 0; }
bool is2(uint32_t v) { return (v & 0x0F) == 2; }

int lens(const uint8_t *, uint32_t)  // 00
{
    const uint32_t status = (s().scaler.dzoom_mode << 5) | ((af(AF_WORD_ZOOM_TRIGGER_FLAG) & 0x0F) << 3) |
                            bit_if(is2(af(AF_WORD_AF_SENSITIVITY)), 4) | bit_if(is2(s().scaler.dzoom_enable), 2) |
                            bit_if(is2(af(AF_WORD_AF_MODE)), 1);
    return answer()
        .n4(af(AF_WORD_ZOOM_POSITION) + s().scaler.combined_position)
        .n2(af(AF_WORD_FOCUS_NEAR_LIMIT) & 0xFF)
        .n4(af(AF_WORD_FOCUS_POSITION))
        .byte(0)
        .byte(status)
        .byte(af(AF_WORD_ZOOM_DIRECT_RUNNING))
        .send();
}

int camera_1(const uint8_t *, uint32_t)  // 01
{
    const ae_result_s &ae = s().ae;
    // Backlight (02 on) sets bit 2 alone; bit 3 is spot metering's.
    const uint32_t flags = bit_if((s().gamma.wd & 0x0F) != 3, 16) | bit_if(is2(ae.spot_mode), 8) |
                           bit_if(is2(ae.blc), 4) | bit_if(is2(ae.expcomp_mode), 2) | bit_if(is2(ae.slow_shutter), 1);
    return answer()
        .n2(s().awb.r_gain_level)
        .n2(s().awb.b_gain_level)
        .byte(s().awb.wb_mode & 0x0F)
        .byte(s().sharp.sharpness_level & 0x0F)
        .byte(ae.ae_mode & 0x0F)
        .byte(flags)
        .byte(ae.shutter_level & 0x1F)
        .byte(ae.iris_level & 0x1F)
        .byte(ae.gain_level & 0x0F)
        .byte(ae.bright_level & 0x1F)
        .byte(ae.expcomp_level & 0x0F)
        .send();
}

int other(const uint8_t *, uint32_t)  // 02
{
    const uint32_t picture = bit_if(is2(s().icr.icr_state), 16) | bit_if(is2(s().image.freeze), 8) |
                             bit_if(is2(s().image.mirror), 4);
    const uint32_t overlay = bit_if(s().privacymask.display_bits != 0, 32) | bit_if(s().title.lines_on != 0, 8) |
                             bit_if(s().title.display_mode == 2, 4);
    return answer()
        .byte(is2(s().icr.icr_auto_mode) ? 5 : 1)
        .byte(picture)
        .byte(overlay)
        .byte(s().image.picture_effect & 0x0F)
        .zeros(2)
        .n4(visca_info.visca_address)
        .zeros(3)
        .send();
}

int camera_2(const uint8_t *, uint32_t)  // 03
{
    const ae_result_s &ae = s().ae;
    return answer()
        .n2(s().scaler.separate_position)
        .n2(af(AF_WORD_AF_INTERVAL_A))
        .n2(af(AF_WORD_AF_INTERVAL_B))
        .byte(ae.spot_x & 0x0F)
        .byte(ae.spot_y & 0x0F)
        .byte(0)
        .byte(s().awb.colour_level * 8 + 1)
        .byte(ae.ae_5d_value & 0x1F)
        .byte(((s().gamma.gamma_level & 7u) << 4) | (s().denoise.nr_level & 7u))
        .byte(ae.gain_limit_level & 0x0F)
        .send();
}

int block_04(const uint8_t *, uint32_t)
{
    return answer()
        .byte(s().gamma.wd == 6 ? 2 : 0)
        .zeros(4)
        .byte(defog_switch() == 2 ? 1 : 0)
        .zeros(7)
        .send();
}

int block_05(const uint8_t *, uint32_t) { return answer().zeros(13).send(); }

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x00, "lens block", lens},
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x01, "camera block 1", camera_1},
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x02, "other block", other},
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x03, "camera block 2", camera_2},
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x04, "block 04", block_04},
    {VISCA_FAMILY_BLOCK_INQUIRY, 0x05, "block 05", block_05},
};
QF_VISCA_FAMILIES(families);

}  // namespace
