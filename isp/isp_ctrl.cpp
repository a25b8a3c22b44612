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

// Calls one child's VISCA entry when it is set; prints the message on failure.
int visca_child(pfn_visca_ctrl_t fn, const uint8_t *cmd, uint32_t len, void *area, const char *fmt, int *result)
{
    if (!fn) return 0;
    int r = fn(cmd, len, area);
    if (r != 0 && fmt) std::printf(fmt, cmd[3]);
    *result = r;
    return r;
}

// CAM_WD: receiver, sensor and video input re-programmed, then exposure and white balance
// re-initialised once the new mode has settled.
int cam_wd(const uint8_t *cmd, uint32_t len)
{
    int result = 0;
    visca_child(isp_mipi_exp.pfn_visca_ctrl, cmd, len, nullptr, ">>>> ISP MIPI visca control %x failed!\n", &result);
    visca_child(isp_sns_exp.pfn_visca_ctrl, cmd, len, &sys_result.sns, ">>>> ISP sensor visca control %x failed!\n", &result);
    visca_child(isp_vi_exp.pfn_visca_ctrl, cmd, len, &sys_result.vi, ">>>> ISP vi visca control %x failed!\n", &result);
    if (isp_ae_exp.pfn_init) {
        delay_ms(300);
        ae_sns_ctrl_func_s ae_ctrl = {isp_sns_exp.pfn_gain_set,          isp_sns_exp.pfn_shutter_set,
                                      isp_sns_exp.pfn_middle_shutter_set, isp_sns_exp.pfn_short_shutter_set,
                                      isp_sns_exp.pfn_slowshutter_set,    isp_sns_exp.pfn_hlg_refresh,
                                      isp_af_exp.pfn_iris_set};
        result = isp_ae_exp.pfn_init(&isp_info.ae_info, &ae_ctrl, &sys_result.ae);
        if (result != 0) std::puts(">>>> ISP AE block init failed!");
    }
    if (isp_awb_exp.pfn_init) {
        result = isp_awb_exp.pfn_init(nullptr, nullptr, nullptr);
        if (result != 0) std::puts(">>>> ISP AWB block init failed!");
    }
    return result;
}

}  // namespace

int qf_isp_visca_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 4) return 0;
    const uint8_t c = cmd[3];
    int result = 0;
    if (c == 0x01) {
        // White balance and autofocus follow the day/night state; their results do not count.
        if (isp_awb_exp.pfn_visca_ctrl) isp_awb_exp.pfn_visca_ctrl(cmd, len, nullptr);
        if (isp_af_exp.pfn_visca_ctrl) isp_af_exp.pfn_visca_ctrl(cmd, len, nullptr);
        return 0;
    }
    if (in(c, kAwbCmds)) {
        visca_child(isp_awb_exp.pfn_visca_ctrl, cmd, len, nullptr, ">>>> ISP AWB visca control %x failed!\n", &result);
    } else if (in(c, kAfCmds)) {
        visca_child(isp_af_exp.pfn_visca_ctrl, cmd, len, nullptr, ">>>> ISP AF visca control %x failed!\n", &result);
    } else if (in(c, kAeCmds)) {
        visca_child(isp_ae_exp.pfn_visca_ctrl, cmd, len, &sys_result.ae, ">>>> ISP AE visca control %x failed!\n", &result);
    } else if (c == 0x24) {
        // Sensor, video input, then exposure; a step that failed is reported even when a later
        // one succeeds.
        int r = 0;
        visca_child(isp_sns_exp.pfn_visca_ctrl, cmd, len, &sys_result.sns, ">>>> ISP sns visca control %x failed!\n", &r);
        result = r;
        visca_child(isp_vi_exp.pfn_visca_ctrl, cmd, len, &sys_result.vi, ">>>> ISP vi visca control %x failed!\n", &r);
        if (result == 0) result = r;
        visca_child(isp_ae_exp.pfn_visca_ctrl, cmd, len, &sys_result.ae, ">>>> ISP ae visca control %x failed!\n", &r);
        if (result == 0) result = r;
    } else if (c == 0x34) {
        visca_child(isp_vi_exp.pfn_visca_ctrl, cmd, len, &sys_result.vi, ">>>> ISP vi visca control %x failed!\n", &result);
    } else if (c == 0x3D) {
        result = cam_wd(cmd, len);
    } else if (c == 0x40) {
        if (len < 5) return -1;
        if (in(cmd[4], kAeExt)) {
            visca_child(isp_ae_exp.pfn_visca_ctrl, cmd, len, &sys_result.ae, ">>>> ISP AE visca control %x failed!\n", &result);
        } else if (in(cmd[4], kAfExt)) {
            if (isp_af_exp.pfn_visca_ctrl) {
                result = isp_af_exp.pfn_visca_ctrl(cmd, len, nullptr);
                if (result != 0)
                    std::printf("**** [%s][%d] isp_af_exp.pfn_visca_ctrl failed!\n", "qf_isp_visca_ctrl", __LINE__);
            }
        } else {
            return -1;
        }
    }
    return result;
}

int qf_isp_private_ctrl(const uint8_t *cmd)
{
    if (!cmd) return -1;
    const uint32_t len = ISP_PRIVATE_FRAME_LEN;
    pfn_private_ctrl_t fn = nullptr;
    const char *failed = nullptr;
    switch (cmd[1]) {
    case 7:
    case 8: fn = isp_sns_exp.pfn_private_ctrl, failed = ">>>> ISP sensor private control failed!"; break;
    case 9:
    case 10:
    case 11:
    case 50:
    case 51: fn = isp_af_exp.pfn_private_ctrl, failed = ">>>> ISP AF private control failed!"; break;
    case 22: fn = isp_dpc_exp.pfn_private_ctrl, failed = ">>>> ISP DPC private control failed!"; break;
    case 48: fn = isp_ae_exp.pfn_private_ctrl, failed = ">>>> ISP AE private control failed!"; break;
    case 49: fn = isp_awb_exp.pfn_private_ctrl, failed = ">>>> ISP AWB private control failed!"; break;
    default: return -1;
    }
    if (!fn) return 0;
    int r = fn(cmd, len);
    if (r != 0) std::puts(failed);
    return r;
}

int qf_isp_fac_ctrl(uint32_t channel, const uint8_t *cmd)
{
    if (!cmd) return 0;
    const uint8_t b1 = cmd[1], b2 = cmd[2], b3 = cmd[3], b4 = cmd[4];
    const uint32_t len = ISP_PRIVATE_FRAME_LEN;
    const uint32_t chn = channel & 0xFF;
    int r = 0;
    if (b1 == 0xBA && b2 == 0x01 && b3 == 0x80) {
        if (isp_dpc_exp.pfn_attr_get) {
            dpc_attr_s copy{};
            if (isp_dpc_exp.pfn_attr_get(&copy) != 0) std::puts("DPC attr get failed!");
        }
        if (isp_dpc_exp.pfn_fac_ctrl) {
            r = isp_dpc_exp.pfn_fac_ctrl(cmd, len, chn, &sys_result.dpc);
            if (r != 0) std::puts("DPC factory control failed!");
        }
    } else if (b1 == 0xBA && b2 == 0x02 && b3 == 0x80 && (b4 == 0x01 || b4 == 0x02)) {
        if (isp_dpc_exp.pfn_fac_ctrl) {
            r = isp_dpc_exp.pfn_fac_ctrl(cmd, len, chn, &sys_result.dpc);
            if (r != 0) std::puts("DPC factory control failed!");
        }
    } else if ((b1 == 0xB8 && (b2 == 0x01 || b2 == 0x02) && b3 == 0x80) || (b1 == 0xBB && b2 == 0x02 && b3 == 0x80)) {
        if (isp_af_exp.pfn_fac_ctrl) {
            r = isp_af_exp.pfn_fac_ctrl(cmd, len, 0, nullptr);
            if (r != 0) std::puts("ISP af factory control failed!");
        }
    } else if (b1 == 0xB8 && b2 == 0x03 && b3 == 0x80) {
        if (isp_ae_exp.pfn_fac_ctrl) {
            r = isp_ae_exp.pfn_fac_ctrl(cmd, len, 0, &sys_result.ae);
            if (r != 0) std::puts("ISP ae factory control failed!");
        }
    }
    return r;
}
