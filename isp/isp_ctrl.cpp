// The ISP block's command entries: VISCA by command byte, private frames by category, factory
// frames by their first bytes, each fanned out to the children.
#include <cstdio>
#include <cstring>

#include "block_entries.h"
#include "isp_attr.h"
#include "isp_block.h"
#include "base/qf_math.h"
#include "sys_result.h"

namespace {

template <size_t N>
bool in(uint8_t b, const uint8_t (&set)[N])
{
    for (uint8_t v : set)
        if (v == b) return true;
    return false;
}

constexpr uint8_t kAwbCmds[] = {0x03, 0x04, 0x10, 0x35, 0x43, 0x44, 0x49};
constexpr uint8_t kAfCmds[] = {0x07, 0x08, 0x11, 0x18, 0x19, 0x27, 0x28, 0x38, 0x47, 0x48, 0x57, 0x58};
constexpr uint8_t kAeCmds[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x29, 0x2C, 0x33, 0x39, 0x3E,
                               0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x59, 0x5A, 0x5D};
constexpr uint8_t kAeExt[] = {0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0C, 0x11, 0x1F,
                              0x20, 0x21, 0x22, 0x33, 0x4E, 0x51, 0x54, 0x63, 0x64};
constexpr uint8_t kAfExt[] = {0x23, 0x61, 0x62};

using visca_row = fan_row<pfn_visca_ctrl_t, fan_cmd_args>;

// CAM_WD: receiver, sensor and video input re-programmed, then exposure and white balance
// re-initialised once the new mode has settled.
int cam_wd(const uint8_t *cmd, uint32_t len)
{
    // The mode the sensor already runs (the boot restore sends the saved one, usually the
    // running one): nothing to re-program, and exposure and white balance keep going.
    if (len >= 5 && cmd[4] == sys_result_word(sys_result.sns, SNS_WORD_WDR_SWITCH)) return 0;
    const visca_row modes[] = {
        {isp_mipi_exp.pfn_visca_ctrl, {cmd, len}, fan_fmt(">>>> ISP MIPI visca control %x failed!\n", cmd[3])},
        {isp_sns_exp.pfn_visca_ctrl, {cmd, len, &sys_result.sns}, fan_fmt(">>>> ISP sensor visca control %x failed!\n", cmd[3])},
        {isp_vi_exp.pfn_visca_ctrl, {cmd, len, &sys_result.vi}, fan_fmt(">>>> ISP vi visca control %x failed!\n", cmd[3])},
    };
    ae_sns_ctrl_func_s ae_ctrl = isp_ae_actuators();
    const fan_row<pfn_init_t, fan_init_args> inits[] = {
        {isp_ae_exp.pfn_init, {&isp_info.ae_info, &ae_ctrl, &sys_result.ae}, ">>>> ISP AE block init failed!", [] { delay_ms(300); }},
        {isp_awb_exp.pfn_init, {}, ">>>> ISP AWB block init failed!"},
    };
    return fan_out(inits, fan_combine::last, fan_out(modes, fan_combine::last));
}

}  // namespace

int qf_isp_visca_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 4) return 0;
    const uint8_t c = cmd[3];
    // Each child gets its area, as its run does: it publishes what it took before it returns.
    const visca_row awb{isp_awb_exp.pfn_visca_ctrl, {cmd, len, &sys_result.awb}, fan_fmt(">>>> ISP AWB visca control %x failed!\n", c)};
    const visca_row af{isp_af_exp.pfn_visca_ctrl, {cmd, len, &sys_result.af}, fan_fmt(">>>> ISP AF visca control %x failed!\n", c)};
    const visca_row ae{isp_ae_exp.pfn_visca_ctrl, {cmd, len, &sys_result.ae}, fan_fmt(">>>> ISP AE visca control %x failed!\n", c)};
    const visca_row vi{isp_vi_exp.pfn_visca_ctrl, {cmd, len, &sys_result.vi}, fan_fmt(">>>> ISP vi visca control %x failed!\n", c)};
    if (c == 0x01) {
        // White balance and autofocus follow the day/night state; their results do not count.
        const visca_row both[] = {{awb.fn, awb.arg, nullptr}, {af.fn, af.arg, nullptr}};
        return fan_out(both, fan_combine::none);
    }
    if (in(c, kAwbCmds)) return fan_route(awb);
    if (in(c, kAfCmds)) return fan_route(af);
    if (in(c, kAeCmds)) return fan_route(ae);
    if (c == 0x24) {
        // Sensor, video input, then exposure; a step that failed is reported even when a later
        // one succeeds.
        const visca_row steps[] = {
            {isp_sns_exp.pfn_visca_ctrl, {cmd, len, &sys_result.sns}, fan_fmt(">>>> ISP sns visca control %x failed!\n", c)},
            vi,
            {ae.fn, ae.arg, fan_fmt(">>>> ISP ae visca control %x failed!\n", c)},
        };
        return fan_out(steps, fan_combine::first_failure);
    }
    if (c == 0x34) return fan_route(vi);
    if (c == 0x3D) return cam_wd(cmd, len);
    if (c != 0x40) return 0;
    if (len < 5) return -1;
    if (in(cmd[4], kAeExt)) return fan_route(ae);
    if (in(cmd[4], kAfExt))
        return fan_route(visca_row{af.fn, af.arg, fan_fmt("**** [qf_isp_visca_ctrl][%d] isp_af_exp.pfn_visca_ctrl failed!\n", __LINE__)});
    return -1;
}

int qf_isp_private_ctrl(const uint8_t *cmd)
{
    if (!cmd) return -1;
    using private_row = fan_row<pfn_private_ctrl_t, fan_cmd_args>;
    const fan_cmd_args frame{cmd, ISP_PRIVATE_FRAME_LEN};
    switch (cmd[1]) {
    case 7:
    case 8: return fan_route(private_row{isp_sns_exp.pfn_private_ctrl, frame, ">>>> ISP sensor private control failed!"});
    case 9:
    case 10:
    case 11:
    case 50:
    case 51: return fan_route(private_row{isp_af_exp.pfn_private_ctrl, frame, ">>>> ISP AF private control failed!"});
    case 22: return fan_route(private_row{isp_dpc_exp.pfn_private_ctrl, frame, ">>>> ISP DPC private control failed!"});
    case 48: return fan_route(private_row{isp_ae_exp.pfn_private_ctrl, frame, ">>>> ISP AE private control failed!"});
    case 49: return fan_route(private_row{isp_awb_exp.pfn_private_ctrl, frame, ">>>> ISP AWB private control failed!"});
    default: return -1;
    }
}

int qf_isp_fac_ctrl(uint32_t channel, const uint8_t *cmd)
{
    if (!cmd) return 0;
    const uint8_t b1 = cmd[1], b2 = cmd[2], b3 = cmd[3], b4 = cmd[4];
    const uint32_t len = ISP_PRIVATE_FRAME_LEN;
    using fac_row = fan_row<pfn_fac_ctrl_t, fan_fac_args>;
    const fac_row dpc{isp_dpc_exp.pfn_fac_ctrl, {cmd, len, channel & 0xFF, &sys_result.dpc}, "DPC factory control failed!"};
    const fac_row af{isp_af_exp.pfn_fac_ctrl, {cmd, len, 0, nullptr}, "ISP af factory control failed!"};
    if (b1 == 0xBA && b2 == 0x01 && b3 == 0x80) {
        // The DPC record is read first; what it holds is not used further.
        dpc_attr_s copy{};
        fan_route(fan_row<pfn_attr_get_t, void *>{isp_dpc_exp.pfn_attr_get, &copy, "DPC attr get failed!"});
        return fan_route(dpc);
    }
    if (b1 == 0xBA && b2 == 0x02 && b3 == 0x80 && (b4 == 0x01 || b4 == 0x02)) return fan_route(dpc);
    if ((b1 == 0xB8 && (b2 == 0x01 || b2 == 0x02) && b3 == 0x80) || (b1 == 0xBB && b2 == 0x02 && b3 == 0x80)) return fan_route(af);
    if (b1 == 0xB8 && b2 == 0x03 && b3 == 0x80)
        return fan_route(fac_row{isp_ae_exp.pfn_fac_ctrl, {cmd, len, 0, &sys_result.ae}, "ISP ae factory control failed!"});
    return 0;
}
