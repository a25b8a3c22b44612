// The VPSS top block: registration of its children, attributes, bring-up, the run thread and
// the routing of VISCA, private and factory commands.
#include "vpss_block.h"

#include <cstdio>
#include <cstring>

#include "mpi/mpi_vpss.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "sys_result.h"
#include "value_sets.h"

const int32_t VpssGrp = 0;
const int32_t VpssChn = 0;

qf_seam_mutex<std::mutex> vpss_ctrl_lock;

vpss_attr_s vpss_attr;
vpss_info_s vpss_info;

vpss_icr_exp_s vpss_icr_exp;
vpss_image_exp_s vpss_image_exp;
vpss_gamma_exp_s vpss_gamma_exp;
vpss_denoise_exp_s vpss_denoise_exp;
vpss_sharp_exp_s vpss_sharp_exp;
vpss_shading_exp_s vpss_shading_exp;

namespace {

// Private and factory frames come from the command channels' 128-byte receive buffer.
constexpr uint32_t FRAME_BUFFER_LEN = 128;

// A packet byte; bytes beyond the packet's length read 0.
uint8_t pkt(const uint8_t *cmd, uint32_t len, uint32_t i)
{
    return cmd && i < len ? cmd[i] : 0;
}

// A child's VISCA row carries its area, as its tick's does: the child publishes what it took
// before it returns.
using visca_row = fan_row<pfn_visca_ctrl_t, fan_cmd_args>;
using private_row = fan_row<pfn_private_ctrl_t, fan_cmd_args>;
using init_row = fan_row<pfn_init_t, fan_init_args>;

// The IR-cut command: the colour change goes first when the picture turns to night, the filter
// first when it turns to day, with 100 ms between them. A filter that does not move leaves the
// picture in the state it is in (non-zero): the colour taken away for the night comes back.
int icr_sequence(const uint8_t *cmd, uint32_t len)
{
    const visca_row image{vpss_image_exp.pfn_visca_ctrl, {cmd, len, &sys_result.image}, nullptr};
    const visca_row icr{vpss_icr_exp.pfn_visca_ctrl, {cmd, len, &sys_result.icr}, nullptr};
    uint8_t state = pkt(cmd, len, 4);
    if (state == 0x02) {
        const uint32_t before = sys_result_word(sys_result.icr, ICR_WORD_ICR_STATE);
        fan_route(image);
        qf_sleep_ms(100);
        if (fan_route(icr) != 0) {
            const uint8_t day = before == ICR_AUTO_COLOR_DAY ? ICR_AUTO_COLOR_DAY : ICR_DAY;
            const uint8_t colour[6] = {0, 0, 0, 0x01, day, 0};
            fan_route(visca_row{vpss_image_exp.pfn_visca_ctrl, {colour, sizeof colour, &sys_result.image}, nullptr});
            return -1;
        }
    } else if (state >= 0x03 && state <= 0x05) {
        if (fan_route(icr) != 0) return -1;
        qf_sleep_ms(100);
        fan_route(image);
    }
    return 0;
}

// The wide-dynamic-range switch, after the ISP block has re-initialised the sensor side.
void wd_sequence(const uint8_t *cmd, uint32_t len)
{
    // Re-apply the colour setting of the current day/night state.
    uint8_t colour[6] = {0, 0, 0, 0x01, static_cast<uint8_t>(sys_result_word(sys_result.icr, ICR_WORD_ICR_STATE)), 0};
    fan_route(visca_row{vpss_image_exp.pfn_visca_ctrl, {colour, sizeof colour, &sys_result.image}, nullptr});
    fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {cmd, len, &sys_result.gamma}, nullptr});
    fan_route(init_row{vpss_gamma_exp.pfn_init, {}, nullptr});
    // Re-apply the stored defog setting unchanged.
    uint8_t defog = sys_result_byte(sys_result.gamma, GAMMA_BYTE_DEFOG);
    uint8_t again[6] = {0, 0, 0, 0x37, static_cast<uint8_t>(defog >> 4), static_cast<uint8_t>(defog & 0x0F)};
    fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {again, sizeof again, &sys_result.gamma}, nullptr});
    fan_route(visca_row{vpss_denoise_exp.pfn_visca_ctrl, {cmd, len, &sys_result.denoise}, nullptr});
    fan_route(init_row{vpss_denoise_exp.pfn_init, {}, nullptr});
}

int extension_route(const uint8_t *cmd, uint32_t len)
{
    const uint8_t b3 = pkt(cmd, len, 3);
    switch (pkt(cmd, len, 4)) {
    case 0x01:  // ext_defog_fixed
        return fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {cmd, len, &sys_result.gamma}, fan_fmt("VPSS DEFOG visca private control %x failed!\n", b3)});
    case 0x03:  // ext_contrast
        return fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {cmd, len, &sys_result.gamma}, fan_fmt("VPSS CC visca private control %x failed!\n", b3)});
    case 0x25:  // ext_icr_gap
    case 0x26:  // ext_icr_delay
    case 0x59:
    case 0x5A:
    case 0x5B:  // ext_icr_class_thresholds
    case 0x68:  // ext_defog_filter
        return fan_route(visca_row{vpss_icr_exp.pfn_visca_ctrl, {cmd, len, &sys_result.icr}, fan_fmt(">>>>> VPSS ICR visca control %x failed!\n", b3)});
    default:
        return -1;
    }
}

}  // namespace

int ipc_vpss_icr_register_callback(const vpss_icr_exp_s *t) { return entry_table_copy(vpss_icr_exp, t); }
int qf_vpss_image_register_callback(const vpss_image_exp_s *t) { return entry_table_copy(vpss_image_exp, t); }
int qf_vpss_gamma_register_callback(const vpss_gamma_exp_s *t) { return entry_table_copy(vpss_gamma_exp, t); }
int qf_vpss_denoise_register_callback(const vpss_denoise_exp_s *t) { return entry_table_copy(vpss_denoise_exp, t); }
int qf_vpss_sharp_register_callback(const vpss_sharp_exp_s *t) { return entry_table_copy(vpss_sharp_exp, t); }
int qf_vpss_shading_register_callback(const vpss_shading_exp_s *t) { return entry_table_copy(vpss_shading_exp, t); }
int ipc_vpss_icr_unregister_callback(void) { return entry_table_clear(vpss_icr_exp); }
int qf_vpss_image_unregister_callback(void) { return entry_table_clear(vpss_image_exp); }
int qf_vpss_gamma_unregister_callback(void) { return entry_table_clear(vpss_gamma_exp); }
int qf_vpss_denoise_unregister_callback(void) { return entry_table_clear(vpss_denoise_exp); }
int qf_vpss_sharp_unregister_callback(void) { return entry_table_clear(vpss_sharp_exp); }
int qf_vpss_shading_unregister_callback(void) { return entry_table_clear(vpss_shading_exp); }

int qf_vpss_block_register(void)
{
    const fan_row<int (*)(void), std::nullptr_t> children[] = {
        {ipc_icr_vpss_register, nullptr, ">>>> VPSS ICR block register failed!"},
        {qf_image_vpss_register, nullptr, ">>>> VPSS IMAGE block register failed!"},
        {qf_gamma_vpss_register, nullptr, ">>>> VPSS GAMMA block register failed!"},
        {qf_denoise_vpss_register, nullptr, ">>>> VPSS DENOISE block register failed!"},
        {qf_sharp_vpss_register, nullptr, ">>>> VPSS SHARP block register failed!"},
        {qf_shading_vpss_register, nullptr, ">>>> VPSS SHADING block register failed!"},
    };
    return fan_out(children, fan_combine::last_row);  // SHADING's result (it registers last)
}

int qf_vpss_attr_set(const vpss_attr_s *attr)
{
    if (!attr) return -1;
    std::memcpy(&vpss_attr, attr, sizeof vpss_attr);
    const fan_row<pfn_attr_set_t, const void *> children[] = {
        {vpss_icr_exp.pfn_attr_set, &vpss_attr.icr, ">>>> VPSS icr block attr set failed!"},
        {vpss_image_exp.pfn_attr_set, &vpss_attr.image, ">>>> VPSS image block attr set failed!"},
        {vpss_gamma_exp.pfn_attr_set, &vpss_attr.gamma, ">>>> VPSS gamma block attr set failed!"},
        {vpss_denoise_exp.pfn_attr_set, &vpss_attr.denoise, ">>>> VPSS denoise block attr set failed!"},
        {vpss_sharp_exp.pfn_attr_set, &vpss_attr.sharp, ">>>> VPSS sharp block attr set failed!"},
        {vpss_shading_exp.pfn_attr_set, &vpss_attr.shading, ">>>> VPSS shading block attr set failed!"},
    };
    return fan_out(children, fan_combine::last);
}

int qf_vpss_attr_get(void *dest)
{
    if (!dest) return -1;
    const fan_row<pfn_attr_get_t, void *> children[] = {
        {vpss_icr_exp.pfn_attr_get, &vpss_attr.icr, ">>>> VPSS icr block attr get failed!"},
        {vpss_image_exp.pfn_attr_get, &vpss_attr.image, ">>>> VPSS image block attr get failed!"},
        {vpss_gamma_exp.pfn_attr_get, &vpss_attr.gamma, ">>>> VPSS gamma block attr get failed!"},
        {vpss_denoise_exp.pfn_attr_get, &vpss_attr.denoise, ">>>> VPSS denoise block attr get failed!"},
        {vpss_sharp_exp.pfn_attr_get, &vpss_attr.sharp, ">>>> VPSS sharp block attr get failed!"},
        {vpss_shading_exp.pfn_attr_get, &vpss_attr.shading, ">>>> VPSS shading block attr get failed!"},
    };
    fan_out(children, fan_combine::none);
    std::memcpy(dest, &vpss_attr, sizeof vpss_attr);
    return 0;
}

int qf_vpss_init(void)
{
    // vpss_ctrl_lock is a constant-initialised mutex: ready before any thread can take it.
    const vi_result_s vi = sys_result_read(sys_result.vi);
    mpi_vpss_grp_attr_s grp{};
    grp.u32MaxW = vi.width;
    grp.u32MaxH = vi.height;
    grp.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    grp.bIeEn = 0;
    grp.bDciEn = 0;
    grp.bNrEn = 1;
    grp.bHistEn = 0;
    grp.enDieMode = VPSS_DIE_MODE_DIE;
    grp.au32NrWord[0] = 0;
    grp.au32NrWord[1] = 0;
    grp.au32NrWord[2] = 0;
    grp.au32NrWord[3] = 1;
    grp.u32Width = vi.width;
    grp.u32Height = vi.height;
    if (qf_vpss_startgroup(VpssGrp, &grp) != 0) {
        std::puts("start VPSS GROUP failed!");
        return -1;
    }

    mpi_vpss_chn_attr_s chn{};
    chn.bSpEn = 0;
    chn.bBorderEn = 0;
    chn.bMirror = 1;
    chn.bFlip = 1;
    chn.s32SrcFrameRate = -1;
    chn.s32DstFrameRate = -1;
    mpi_vpss_chn_mode_s mode{};
    mode.enChnMode = VPSS_CHN_MODE_USER;
    mode.u32Width = vi.width;
    mode.u32Height = vi.height;
    mode.bDouble = 0;
    mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    mode.enCompressMode = COMPRESS_MODE_SEG;
    if (qf_vpss_enablechn(VpssGrp, VpssChn, &chn, &mode, nullptr) != 0) {
        std::puts("start VPSS CHN failed!");
        return -1;
    }

    static icr_ctrl_s icr_ctrl{qf_gpio_reuse_set, qf_gpio_reuse_get, qf_gpio_dir_set,
                               qf_gpio_dir_get,   qf_gpio_value_set, qf_gpio_value_get};
    const fan_row<pfn_init_t, fan_init_args> children[] = {
        {vpss_icr_exp.pfn_init, {&icr_ctrl, nullptr, nullptr}, ">>>> VPSS icr block init failed!"},
        {vpss_image_exp.pfn_init, {}, ">>>> VPSS image block init failed!"},
        {vpss_gamma_exp.pfn_init, {}, ">>>> VPSS gamma block init failed!"},
        {vpss_denoise_exp.pfn_init, {}, ">>>> VPSS denoise block init failed!"},
        {vpss_sharp_exp.pfn_init, {}, ">>>> VPSS sharp block init failed!"},
        {vpss_shading_exp.pfn_init, {}, ">>>> VPSS shading block init failed!"},
    };
    const int r = fan_out(children, fan_combine::last);

    if (qf_thread_start("vpss_run", qf_vpss_run, nullptr) != 0) {
        std::puts("**** VPSS run pthread_create failed.");
        return -1;
    }
    return r;
}

namespace {

// The tick's ISO and its level, queried once before the children run (vpss_ctrl_lock held).
uint8_t tick_iso_level;
uint32_t tick_iso;

// Each child's inputs, copied just before its run.
void icr_inputs(void) { vpss_info.ae_gain = sys_result_word(sys_result.ae, AE_WORD_GAIN); }
void gamma_inputs(void)
{
    vpss_info.gamma_info.iso = tick_iso;
    vpss_info.gamma_info.iso_level = tick_iso_level;
    vpss_info.gamma_info.zoom_position = sys_result_word(sys_result.af, AF_WORD_ZOOM_POSITION);
}
void denoise_inputs(void)
{
    vpss_info.denoise_info.iso = tick_iso;
    vpss_info.denoise_info.iso_level = tick_iso_level;
}
void sharp_inputs(void)
{
    vpss_info.sharp_info.iso = tick_iso;
    vpss_info.sharp_info.iso_level = tick_iso_level;
}

}  // namespace

void qf_vpss_tick(void)
{
    std::lock_guard lk(vpss_ctrl_lock);
    tick_iso_level = qf_vpss_ISO_get();
    tick_iso = qf_vpss_iso_last();
    // ICR runs first and answers the automatic day/night switch it asks for (0: none).
    const int day_night = fan_route(fan_row<pfn_run_t, fan_run_args>{vpss_icr_exp.pfn_run, {&vpss_info.ae_gain, &sys_result.icr}, nullptr, icr_inputs});
    const fan_row<pfn_run_t, fan_run_args> children[] = {
        {vpss_image_exp.pfn_run, {nullptr, &sys_result.image}, nullptr},
        {vpss_gamma_exp.pfn_run, {&vpss_info.gamma_info, &sys_result.gamma}, nullptr, gamma_inputs},
        {vpss_denoise_exp.pfn_run, {&vpss_info.denoise_info, &sys_result.denoise}, nullptr, denoise_inputs},
        {vpss_sharp_exp.pfn_run, {&vpss_info.sharp_info, &sys_result.sharp}, nullptr, sharp_inputs},
        {vpss_shading_exp.pfn_run, {&vpss_info.shading_input, &sys_result.shading}, nullptr},
    };
    fan_out(children, fan_combine::none);
    // The switch is made here, on the VPSS thread, filter and colour in their order: the ICR area
    // says night or day only once the filter has followed (the ICR command publishes it), and the
    // VISCA engine answers inquiries while the filter moves. The engine's task then tells white
    // balance and focus.
    if (day_night >= static_cast<int>(ICR_NIGHT) && day_night <= static_cast<int>(ICR_AUTO_COLOR_NIGHT)) {
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x01, static_cast<uint8_t>(day_night), 0xFF};
        icr_sequence(cmd, sizeof cmd);
    }
}

void *qf_vpss_run(void *)
{
    for (;;) {
        qf_vpss_tick();
        qf_sleep_ms(40);
    }
    return nullptr;
}

int qf_vpss_visca_ctrl(const uint8_t *cmd, uint32_t len)
{
    len &= 0xFF;
    std::lock_guard lk(vpss_ctrl_lock);
    uint8_t b3 = pkt(cmd, len, 3);
    switch (b3) {
    case 0x01:  // CAM_ICR
        return icr_sequence(cmd, len);
    case 0x02:
    case 0x42:  // CAM_Aperture
        return fan_route(visca_row{vpss_sharp_exp.pfn_visca_ctrl, {cmd, len, &sys_result.sharp}, fan_fmt("VPSS SHARP visca control %x failed!\n", b3)});
    case 0x1F:
    case 0x21:
    case 0x31:
    case 0x51:  // the automatic day/night settings
        return fan_route(visca_row{vpss_icr_exp.pfn_visca_ctrl, {cmd, len, &sys_result.icr}, fan_fmt(">>>>> VPSS ICR visca control %x failed!\n", b3)});
    case 0x2D:
    case 0x4F:
    case 0x5B:  // WD level, CAM_ColorHue, CAM_Gamma
        return fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {cmd, len, &sys_result.gamma}, fan_fmt("VPSS GAMMA visca control %x failed!\n", b3)});
    case 0x33:
    case 0x52:
        return 0;
    case 0x34:
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x66:  // CAM_Stabilizer, CAM_LR_Reverse, CAM_Freeze, CAM_PictureEffect, CAM_PictureFlip
        return fan_route(visca_row{vpss_image_exp.pfn_visca_ctrl, {cmd, len, &sys_result.image}, fan_fmt(">>>>> VPSS IMAGE visca control %x failed!\n", b3)});
    case 0x37:  // CAM_Defog
        return fan_route(visca_row{vpss_gamma_exp.pfn_visca_ctrl, {cmd, len, &sys_result.gamma}, fan_fmt("VPSS DEFOG visca control %x failed!\n", b3)});
    case 0x3D:  // CAM_WD
        wd_sequence(cmd, len);
        return 0;
    case 0x40:  // visca_extension
        return extension_route(cmd, len);
    case 0x53:  // CAM_NR
        return fan_route(visca_row{vpss_denoise_exp.pfn_visca_ctrl, {cmd, len, &sys_result.denoise}, fan_fmt("VPSS DENOISE visca control %x failed!\n", b3)});
    default:
        return -1;
    }
}

int qf_vpss_private_ctrl(const uint8_t *frame)
{
    if (!frame) return -1;
    const fan_cmd_args f{frame, FRAME_BUFFER_LEN};
    switch (frame[1]) {
    case 23: return fan_route(private_row{vpss_shading_exp.pfn_private_ctrl, f, ">>>> VPSS shading block private command set failed!"});
    case 57: return fan_route(private_row{vpss_denoise_exp.pfn_private_ctrl, f, ">>>> VPSS DENOISE private control failed!"});
    case 58: return fan_route(private_row{vpss_sharp_exp.pfn_private_ctrl, f, ">>>> VPSS SHARP private control failed!"});
    case 59: return fan_route(private_row{vpss_gamma_exp.pfn_private_ctrl, f, ">>>> VPSS GAMMA private control failed!"});
    case 60: return fan_route(private_row{vpss_image_exp.pfn_private_ctrl, f, ">>>> VPSS IMAGE private control failed!"});
    default: return -1;
    }
}

int qf_vpss_fac_ctrl(uint32_t channel, const uint8_t *frame)
{
    if (!frame || frame[1] != 0xB4 || frame[2] != 0x01 || frame[3] != 0x80) return 0;
    return fan_route(fan_row<pfn_fac_ctrl_t, fan_fac_args>{vpss_shading_exp.pfn_fac_ctrl, {frame, FRAME_BUFFER_LEN, channel, nullptr},
                                                           ">>>> VPSS Shading block factory correction failed!"});
}
