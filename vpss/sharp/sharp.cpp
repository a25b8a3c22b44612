// SHARP: entries, commands and the per-tick sharpening.
#include "sharp.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "sys_result.h"

namespace {

constexpr uint8_t YUV_SHOOT = 20;

sharp_attr_s sharp_attr;
int8_t sharp_level = SHARP_LEVEL_NEUTRAL;
std::atomic<uint8_t> sharp_run{1};
sharp_info_s sharp_info;
uint8_t sharp_result;  // sharpness_level: the one byte of the area its owner writes

uint8_t byte_at(const uint8_t *cmd, uint32_t len, uint32_t i) { return cmd && i < len ? cmd[i] : 0; }
uint8_t sat8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 0xFF)); }
uint16_t sat16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

int32_t v(const uint32_t t[16], uint32_t iso, uint8_t iso_level) { return qf_vpss_iso_value(t, sharp_attr.iso_knots, iso, iso_level); }

// The area holds the level's one byte; every tick, and as a command is taken (vpss_ctrl_lock held).
void publish(void *area)
{
    if (!area) return;
    sharp_result = static_cast<uint8_t>(sharp_level);
    sys_result_publish_bytes(area, &sharp_result, 1);
}

}  // namespace

int qf_sharp_vpss_register(void)
{
    const vpss_sharp_exp_s exp{ipc_sharp_init, ipc_sharp_visca_ctrl, ipc_sharp_private_ctrl, ipc_sharp_run, sharp_attr_set, nullptr};
    return qf_vpss_sharp_register_callback(&exp);
}

int qf_sharp_vpss_unregister(void) { return qf_vpss_sharp_unregister_callback(); }

int sharp_attr_set(const void *slice)
{
    if (slice) std::memcpy(&sharp_attr, slice, sizeof sharp_attr);
    return 0;
}

void sharp_attrpara_init(void)
{
    mpi_isp_bayer_sharpen_attr_s bayer;
    if (HI_MPI_ISP_GetBayerSharpenAttr(0, &bayer) != HI_SUCCESS) {
        std::puts(">>>> BayerSHARP PARA GET failed!");
    } else {
        std::memcpy(&bayer, sharp_attr.bayer_head, sizeof sharp_attr.bayer_head);
        if (HI_MPI_ISP_SetBayerSharpenAttr(0, &bayer) != HI_SUCCESS) std::puts(">>>> BayerSHARP PARA SET failed!");
    }
    mpi_isp_yuv_sharpen_attr_s yuv;
    if (HI_MPI_ISP_GetYuvSharpenAttr(0, &yuv) != HI_SUCCESS) {
        std::puts(">>>> YuvSHARP PARA GET failed!");
    } else {
        std::memcpy(&yuv, sharp_attr.yuv_head, sizeof sharp_attr.yuv_head);
        std::memset(yuv.au32Auto, 0, sizeof yuv.au32Auto);
        if (HI_MPI_ISP_SetYuvSharpenAttr(0, &yuv) != HI_SUCCESS) std::puts(">>>> YuvSHARP PARA SET failed!");
    }
}

int ipc_sharp_init(void *, void *, void *)
{
    sharp_attrpara_init();
    return 0;
}

void ipc_sharp_bayer_fill(mpi_isp_bayer_sharpen_attr_s &rec, uint32_t iso, uint8_t iso_level, int8_t level)
{
    const int32_t shift = 11 * (static_cast<int32_t>(level) - SHARP_LEVEL_NEUTRAL);
    rec.bManual = 1;
    rec.u8SharpenD = sat8(v(sharp_attr.bayer_b12, iso, iso_level) + shift);
    rec.u8SharpenUd = sat8(v(sharp_attr.bayer_b13, iso, iso_level) + shift);
    rec.u16LumaThd = sat16(v(sharp_attr.bayer_h14, iso, iso_level));
}

void ipc_sharp_yuv_fill(mpi_isp_yuv_sharpen_attr_s &rec, uint32_t iso, uint8_t iso_level)
{
    rec.bManual = 1;
    rec.u32SharpenStrength = static_cast<uint32_t>(std::max(0, v(sharp_attr.yuv_w8, iso, iso_level)));
    rec.au8Strength[0] = sat8(v(sharp_attr.yuv_b12, iso, iso_level));
    rec.au8Strength[1] = sat8(v(sharp_attr.yuv_b13, iso, iso_level));
    rec.au8Strength[2] = sat8(v(sharp_attr.yuv_b14, iso, iso_level));
    rec.au8Strength[3] = sat8(v(sharp_attr.yuv_b15, iso, iso_level));
    std::fill(std::begin(rec.au8Shoot), std::end(rec.au8Shoot), YUV_SHOOT);
    rec.u8DetailCtrl = 0;
}

int ipc_sharp_run(void *info, void *area)
{
    if (info) std::memcpy(&sharp_info, info, sizeof sharp_info);
    if (sharp_run != 0) {
        mpi_isp_bayer_sharpen_attr_s bayer;
        if (HI_MPI_ISP_GetBayerSharpenAttr(0, &bayer) == HI_SUCCESS) {
            ipc_sharp_bayer_fill(bayer, sharp_info.iso, sharp_info.iso_level, sharp_level);
            HI_MPI_ISP_SetBayerSharpenAttr(0, &bayer);
        }
        mpi_isp_yuv_sharpen_attr_s yuv;
        if (HI_MPI_ISP_GetYuvSharpenAttr(0, &yuv) == HI_SUCCESS) {
            ipc_sharp_yuv_fill(yuv, sharp_info.iso, sharp_info.iso_level);
            HI_MPI_ISP_SetYuvSharpenAttr(0, &yuv);
        }
    }
    publish(area);
    return 0;
}

int ipc_sharp_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    switch (byte_at(cmd, len, 3)) {
    case 0x02:  // CAM_Aperture: reset, up, down
        switch (byte_at(cmd, len, 4)) {
        case 0x00: sharp_level = SHARP_LEVEL_NEUTRAL; break;
        case 0x02: sharp_level = static_cast<int8_t>(std::min<int>(sharp_level + 1, SHARP_LEVEL_MAX)); break;
        case 0x03: sharp_level = static_cast<int8_t>(std::max<int>(sharp_level - 1, 0)); break;
        default: break;
        }
        break;
    case 0x42: {  // CAM_Aperture direct: the q byte, read as signed
        const auto q = static_cast<int8_t>(byte_at(cmd, len, 7));
        sharp_level = q < 0 ? 0 : std::min<int8_t>(q, SHARP_LEVEL_MAX);
        break;
    }
    default:
        break;
    }
    publish(area);
    return 0;
}

int ipc_sharp_private_ctrl(const uint8_t *frame, uint32_t len)
{
    if (byte_at(frame, len, 2) == 2) {
        sharp_run = byte_at(frame, len, 3);
        std::printf("sharp_run:%d\n", sharp_run.load());
    }
    return 0;
}

sharp_state_s ipc_sharp_state(void) { return {sharp_level, sharp_run}; }

void ipc_sharp_reset(void)
{
    sharp_level = SHARP_LEVEL_NEUTRAL;
    sharp_run = 1;
    sharp_info = {};
    sharp_result = 0;
}
