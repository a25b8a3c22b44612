// The platform default records the IMX drivers hand the ISP and the white-balance library.
#include "imx_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "isp/sns.h"

namespace {
uint32_t g_rows_not_taken = 0;
}  // namespace

void imx_row_write(uint32_t reg, uint32_t value)
{
    if (qf_sensor_write(reg, value) != 0 || (sns_attr.bus_type == SNS_BUS_SPI && qf_sensor_read(reg) != static_cast<int>(value & 0xFF)))
        ++g_rows_not_taken;
}

uint32_t imx_rows_not_taken() { return g_rows_not_taken; }

const uint32_t IMX_DRC_385_290[ISP_DRC_DEFAULT_WORDS] = {1, 0, 0x1FFFF, 48, 0, 4, 1, 20, 200, 1, 6, 160, 128, 36864};
const uint32_t IMX_DRC_265_327[ISP_DRC_DEFAULT_WORDS] = {0, 0, 1279, 48, 0, 4, 1, 20, 200, 1, 6, 160, 160, 36864};

imx_tuning_s imx_tuning_make(uint8_t noise_base, uint8_t noise_slope, uint8_t sharpen_max)
{
    imx_tuning_s t{};
    constexpr int n = ISP_AUTO_ISO_STRENGTH_NUM;
    auto falling = [](int top, int bottom, int i) { return static_cast<uint8_t>(top - (top - bottom) * i / (n - 1)); };

    t.agc.bValid = 1;
    for (int i = 0; i < n; ++i) {
        t.agc.au8SharpenAltD[i] = falling(sharpen_max, sharpen_max / 4, i);
        t.agc.au8SharpenAltUd[i] = falling(sharpen_max * 3 / 4, sharpen_max / 8, i);
        t.agc.au8SnrThresh[i] = static_cast<uint8_t>(std::min(255, noise_base + noise_slope * i));
    }
    // Noise-profile weight rises with signal level (shot noise), the demosaic weight falls.
    t.noise.bValid = 1;
    for (int i = 0; i < 128; ++i) {
        t.noise.au8NoiseProfileWeightLut[i] = static_cast<uint8_t>(std::lround(noise_base + 4.0 * std::sqrt(i)));
        t.noise.au8DemosaicWeightLut[i] = static_cast<uint8_t>(std::max(0, 60 - i / 3));
    }
    t.demosaic = {1, {0, 0, 0}, 0x0C, 0x8C, 0xA0, 0xA0, 0xA0, 0x32, 0x3C, 0x3C, 0x64, 0x64};
    // Gamma: a 2.2 power curve with a linear toe, 257 nodes over 12 bits.
    t.gamma.bValid = 1;
    for (int i = 0; i < ISP_GAMMA_NODE_NUM; ++i) {
        double x = i / 256.0;
        double y = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
        t.gamma.au16Gamma[i] = static_cast<uint16_t>(std::lround(std::min(1.0, y) * 4095.0));
    }
    t.bayer_sharpen.bValid = 1;
    for (int i = 0; i < n; ++i) {
        t.bayer_sharpen.au8SharpenD[i] = falling(sharpen_max, 8, i);
        t.bayer_sharpen.au8SharpenUd[i] = falling(sharpen_max / 2, 4, i);
        t.bayer_sharpen.au8OverShoot[i] = falling(150, 40, i);
        t.bayer_sharpen.au8UnderShoot[i] = falling(200, 60, i);
        t.bayer_sharpen.au8TextureThd[i] = static_cast<uint8_t>(std::min(255, 20 + noise_slope * i));
        t.bayer_sharpen.au8EdgeThd[i] = static_cast<uint8_t>(std::min(255, 40 + noise_slope * i));
        t.bayer_sharpen.au8LumaWgt[i] = 127;
    }
    t.yuv_sharpen.bValid = 1;
    for (int k = 0; k < 22; ++k)
        for (int i = 0; i < n; ++i) t.yuv_sharpen.au8Strength[k][i] = falling(sharpen_max - k * 2, 4 + k, i);
    t.awb_agc.bValid = 1;
    for (int i = 0; i < n; ++i) t.awb_agc.au8Saturation[i] = falling(135, 60, i);
    // Colour matrices at three colour temperatures, rows summing to 256 (unit gain on grey);
    // negative coefficients carry bit 15 as the sign.
    const uint16_t neg = 0x8000;
    t.awb_ccm = {5000, {0x01B0, neg | 0x0080, neg | 0x0030, neg | 0x0040, 0x0180, neg | 0x0040, 0x0008, neg | 0x0090, 0x0188},
                 3800, {0x01C0, neg | 0x0090, neg | 0x0030, neg | 0x0050, 0x0178, neg | 0x0028, neg | 0x0010, neg | 0x00B0, 0x01C0},
                 2800, {0x01A0, neg | 0x0070, neg | 0x0030, neg | 0x0060, 0x0170, neg | 0x0010, neg | 0x0040, neg | 0x0100, 0x0240}};
    return t;
}

int imx_isp_default_fill(mpi_isp_cmos_default_s *def, const uint32_t *drc, const imx_tuning_s &t, uint32_t max_w, uint32_t max_h)
{
    if (!def) {
        std::printf("null pointer when get isp default value!\n");
        return -1;
    }
    std::memset(def, 0, sizeof *def);
    std::memcpy(def->au32DrcDefault, drc, sizeof def->au32DrcDefault);
    def->stAgcTbl = t.agc;
    def->stNoiseTbl = t.noise;
    def->stDemosaic = t.demosaic;
    def->stGamma = t.gamma;
    def->stBayerSharpen = t.bayer_sharpen;
    def->stYuvSharpen = t.yuv_sharpen;
    def->stSensorMaxResolution = {max_w, max_h};
    def->u32SensorId = sns_attr.sensor_type;
    def->u8SensorMode = 0;
    return 0;
}

int imx_black_level_fill(mpi_isp_cmos_black_level_s *black)
{
    if (!black) {
        std::printf("null pointer when get isp black level value!\n");
        return -1;
    }
    black->bUpdate = 0;
    for (auto &b : black->au16BlackLevel) b = 240;
    return 0;
}

int imx_awb_default_fill(mpi_awb_sensor_default_s *awb, const uint16_t *gains, const int32_t *para, const imx_tuning_s &t)
{
    if (!awb) {
        std::printf("null pointer when get awb default value!\n");
        return -1;
    }
    std::memset(awb, 0, sizeof *awb);
    awb->u16WbRefTemp = 4900;
    std::memcpy(awb->au16GainOffset, gains, sizeof awb->au16GainOffset);
    std::memcpy(awb->as32WbPara, para, sizeof awb->as32WbPara);
    awb->stAgcTbl = t.awb_agc;
    awb->stCcm = t.awb_ccm;
    awb->u8Tail = 2;
    return 0;
}
