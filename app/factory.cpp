// FAC: entries, dispatch by the command byte, the calibration and centre-cross commands handed to
// the blocks, and their fixed-format replies.
#include "factory.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app_block.h"
#include "isp_attr.h"
#include "visca_field.h"

uint32_t fac_opt_num;
uint32_t fac_opt_ary[FAC_OPT_MAX];
uint32_t fac_opt_index;
uint8_t fac_opt_errflg;
thread_local uint32_t FacComIndex;
thread_local sys_result_s fac_result;
fac_ctrl_func_s fac_ctrl_func;

namespace {

using Bytes = std::vector<uint8_t>;

// A value of a reply in n bytes, high byte first; FF ends the frame, so no value byte holds it.
void put_value(Bytes &b, uint64_t v, unsigned n)
{
    const uint32_t c = visca_field::no_ff(static_cast<uint32_t>(v), n);
    for (unsigned i = 0; i < n; ++i) b.push_back(visca_field::byte_of(c, i, n));
}

// The lens values of a reply: a sign byte (1 negative) and the magnitude, high byte first.
void put_off(Bytes &b, int32_t v)
{
    const uint64_t m = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    b.push_back(v < 0 ? 1 : 0);
    put_value(b, m, 2);
}

void put_zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0x00); }

// Words 17 to 20 of the lens-motor slice of the ISP record as the ISP block reads it back.
struct lens_words {
    int32_t w[4] = {};  // focus offset, zoom offset, two factory report words
    bool ok = false;
};

lens_words isp_lens_words(void)
{
    lens_words out;
    if (!fac_ctrl_func.pfn_isp_attr_get) return out;
    auto isp = std::make_unique<isp_attr_s>();
    if (fac_ctrl_func.pfn_isp_attr_get(isp.get()) != 0) {
        std::puts("ISP attr get failed!");
        return out;
    }
    std::memcpy(out.w, reinterpret_cast<const uint8_t *>(&isp->af.motor) + 17 * 4, sizeof out.w);
    out.ok = true;
    return out;
}

// A block's factory entry, answering on the command's channel.
using fac_row = fan_row<pfn_top_fac_ctrl_t, fan_channel_args>;

int lens_command(const uint8_t *f)  // B8
{
    const uint8_t sub = f[2], kind = f[3];
    if (kind == 0x80 && (sub == 0x01 || sub == 0x02 || sub == 0x03)) {
        const int r = fan_route(fac_row{fac_ctrl_func.pfn_isp_fac_ctrl, {FacComIndex, f}, "FAC lens / iris correction command failed!"});
        const lens_words l = isp_lens_words();
        Bytes b{FAC_REPLY_HEAD, 0xB8, sub, kind};
        put_off(b, l.w[0]);
        put_off(b, l.w[1]);
        put_zeros(b, 9);
        // 01 only for a correction that ended with its offsets in use and saved.
        b.insert(b.end(), {static_cast<uint8_t>(r == 0 ? 0x01 : 0x00), 0xFF});
        fac_reply(b);
        return r;
    }
    if (kind != 0x90) return 0;
    switch (sub) {
    case 0x03: {
        const ae_result_s &ae = fac_result.ae;
        Bytes b{FAC_REPLY_HEAD, 0xB8, 0x03, 0x90};
        put_value(b, ae.gain & 0xFF, 1);
        put_value(b, ae.shutter, 2);
        put_value(b, ae.brightness & 0xFF, 1);
        b.push_back(0xFF);
        fac_reply(b);
        return 0;
    }
    case 0x04: {
        const lens_words l = isp_lens_words();
        Bytes b{FAC_REPLY_HEAD, 0xB8, 0x04, 0x90};
        put_off(b, l.w[0]);
        put_off(b, l.w[1]);
        put_zeros(b, 9);
        b.insert(b.end(), {0x01, 0xFF});
        fac_reply(b);
        return 0;
    }
    case 0x05:
        isp_lens_words();
        fac_reply({FAC_REPLY_HEAD, 0xB8, 0x05, 0x90, 0x00, 0x00, 0x01, 0xFF});
        return 0;
    case 0x08:
        fac_reply({FAC_REPLY_HEAD, 0xB8, 0x08, 0x90, 0x00, 0x00, 0x00, 0xFF});
        return 0;
    default:
        return 0;
    }
}

// The centre calibration's two reported pairs: the 25 and 30 frames-per-second slots, or the 50
// and 60 ones while the picture runs at one of those rates.
int centre_command(const uint8_t *f)  // B9
{
    const uint8_t sub = f[2];
    if (f[3] != 0x80) return 0;
    switch (sub) {
    case 0x01: {
        const int r = fan_route(fac_row{fac_ctrl_func.pfn_osd_fac_ctrl, {FacComIndex, f}, "FAC centor adjust enable command failed!"});
        fac_reply({FAC_REPLY_HEAD, 0xBB, sub, 0x80, 0x01, 0xFF});
        return r;
    }
    case 0x02:  // the save answers itself, once
        return fan_route(fac_row{fac_ctrl_func.pfn_osd_fac_ctrl, {FacComIndex, f}, "FAC centor adjust enable command failed!"});
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x20: case 0x21: {
        fan_route(fac_row{fac_ctrl_func.pfn_osd_fac_ctrl, {FacComIndex, f}, "FAC centor adjust command failed!"});
        return fan_route(fac_row{fac_ctrl_func.pfn_vo_fac_ctrl, {FacComIndex, f}, "FAC centor adjust command failed!"});
    }
    case 0x30: {
        const privacymask_result_s &pm = fac_result.privacymask;
        const uint32_t fps = sys_result_word(fac_result.vi, VI_WORD_FRAME_RATE);
        const uint32_t first = (fps == 50 || fps == 60) ? 2 : 0;
        Bytes b{FAC_REPLY_HEAD, 0xB9, 0x30, 0x80, 0x01};
        for (uint32_t k = first; k < first + 2; ++k) {
            const uint16_t x = static_cast<uint16_t>((pm.centre_x_offset[k] & 0x7FFF) | (pm.centre_x_sign[k] == 0 ? 0x8000 : 0));
            const uint16_t y = static_cast<uint16_t>((pm.centre_y_offset[k] & 0x7FFF) | (pm.centre_y_sign[k] == 0 ? 0x8000 : 0));
            put_value(b, x, 2);
            put_value(b, y, 2);
        }
        put_zeros(b, 4);
        b.push_back(0xFF);
        fac_reply(b);
        return 0;
    }
    default:
        return 0;
    }
}

int dpc_command(const uint8_t *f)  // BA
{
    const uint8_t sub = f[2], kind = f[3];
    if (kind == 0x80 && (sub == 0x01 || (sub == 0x02 && (f[4] == 0x01 || f[4] == 0x02))))
        return fan_route(fac_row{fac_ctrl_func.pfn_isp_fac_ctrl, {FacComIndex, f}, "FAC DPC command failed!"});
    if (kind == 0x90 && sub == 0x03) {
        const uint32_t n = sys_result_word(fac_result.dpc, DPC_WORD_BAD_PIXEL_COUNT);
        Bytes b{FAC_REPLY_HEAD, 0xBA, 0x03, 0x90};
        put_value(b, n, 4);
        put_zeros(b, 12);
        b.insert(b.end(), {0x01, 0xFF});
        fac_reply(b);
    }
    return 0;
}

int lens_offset_command(const uint8_t *f)  // BB
{
    const uint8_t sub = f[2], kind = f[3];
    int r = 0;
    if (sub == 0x02 && kind == 0x80)
        r = fan_route(fac_row{fac_ctrl_func.pfn_isp_fac_ctrl, {FacComIndex, f}, "FAC lens offset command failed!"});
    else if (!(sub == 0x03 && kind == 0x90))
        return 0;
    const lens_words l = isp_lens_words();
    Bytes b{FAC_REPLY_HEAD, 0xBB, sub, kind};
    put_off(b, l.w[2]);
    put_off(b, l.w[3]);
    b.insert(b.end(), {0x01, 0xFF});
    fac_reply(b);
    return r;
}

}  // namespace

void fac_reply(const std::vector<uint8_t> &bytes)
{
    if (fac_ctrl_func.pfn_socket_return) fac_ctrl_func.pfn_socket_return(FacComIndex, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int qf_fac_cmd(uint32_t channel, const uint8_t *frame, uint32_t len)
{
    if (!frame || len < 2) return 0;
    // Every command reads a fixed frame: bytes past the datagram read 0.
    uint8_t f[FAC_FRAME_LEN] = {};
    std::memcpy(f, frame, len < FAC_FRAME_LEN ? len : FAC_FRAME_LEN);
    sys_result_snapshot(fac_result);
    FacComIndex = channel;
    switch (f[1]) {
    case 0xAC:
        if (f[2] == 0x00 && f[3] == 0x80 && fac_ctrl_func.pfn_visca_fac) return fac_ctrl_func.pfn_visca_fac(f, len);
        return 0;
    case 0xAF:
        fac_opt_print();
        return 0;
    case 0xB0:
        fac_opt_clear();
        return 0;
    case 0xB1:
        return fac_opt_dialogue(f);
    case 0xB3:
        if (f[3] == 0x90) F_ReadSoftVen();
        return 0;
    case 0xB4:
        if (f[2] == 0x01 && f[3] == 0x80) return fan_route(fac_row{fac_ctrl_func.pfn_vpss_fac_ctrl, {FacComIndex, f}, "**** Shading factory correction failed!"});
        return 0;
    case 0xB8: return lens_command(f);
    case 0xB9: return centre_command(f);
    case 0xBA: return dpc_command(f);
    case 0xBB: return lens_offset_command(f);
    case 0xBE:
        if (f[2] == 0x01 && f[3] == 0x80) {
            const int r = fan_route(fac_row{fac_ctrl_func.pfn_isp_fac_ctrl, {FacComIndex, f}, nullptr});
            fac_reply({FAC_REPLY_HEAD, 0xBE, 0x01, 0x80, static_cast<uint8_t>(r == 0 ? 1 : 0), 0xFF});
            return r;
        }
        return 0;
    default:
        return 0;
    }
}

int qf_fac_init(const fac_ctrl_func_s *table)
{
    if (!table) return -1;
    fac_ctrl_func = *table;
    return 0;
}

int qf_fac_attr_set(const void *record)
{
    if (!record) return -1;
    const auto *a = static_cast<const fac_attr_s *>(record);
    // A longer list than the record holds is cut to it: the dialogue indexes by it.
    fac_opt_num = a->fac_opt_num < FAC_OPT_MAX ? a->fac_opt_num : FAC_OPT_MAX;
    std::memcpy(fac_opt_ary, a->fac_opt_index, sizeof fac_opt_ary);
    return 0;
}

int qf_fac_attr_get(void *) { return 0; }

int qf_fac_app_register(void)
{
    const app_fac_exp_s t{qf_fac_init, qf_fac_cmd, qf_fac_attr_set, qf_fac_attr_get};
    return qf_app_fac_register_callback(&t);
}

int qf_fac_app_unregister(void) { return qf_app_fac_unregister_callback(); }
