// Sample tuning of the white balance and colour (the AWB slice of the ISP record): the automatic
// white balance over 2500..10000 K, the statistics' black and white levels, the matrices, and the
// saturation and ACM gains by ISO. Colour-gain level 7 (base 110) gives the colour as it is at
// low ISO, level 0 grey; the saturation falls off from ISO 1600 as the noise grows.
#include <cstring>

#include "attr_lib.h"
#include "mpi/mpi_isp_awb.h"

void sample_isp_awb_attr(awb_attr_s *awb)
{
    std::memset(awb, 0, sizeof *awb);
    mpi_isp_wb_attr_s wb{};
    wb.enOpType = ISP_WB_OP_AUTO;
    wb.u16Rgain = wb.u16Grgain = wb.u16Gbgain = wb.u16Bgain = 256;
    wb.u16Speed = 64;
    wb.u16LowColorTemp = 2500;
    wb.u16HighColorTemp = 10000;
    std::memcpy(awb->wb_attr, &wb, sizeof wb);

    awb->stats_cfg[0] = 235;  // white level
    awb->stats_cfg[1] = 8;    // black level

    mpi_isp_ccm_attr_s ccm{};
    ccm.enOpType = 0;
    for (int i = 0; i < 3; ++i) ccm.as16ManualCCM[i * 4] = 256;
    std::memcpy(awb->ccm_attr, &ccm, sizeof ccm);

    awb->acm_attr[0] = 1;  // enable
    awb->acm_attr[ISP_ACM_LUMA_GAIN] = 128;
    awb->acm_attr[ISP_ACM_HUE_GAIN] = 128;
    awb->acm_attr[ISP_ACM_SAT_GAIN] = 128;

    constexpr int32_t iso[16] = {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800, 409600, 819200, 1638400, 3276800};
    constexpr int32_t cut[16] = {-18, -18, -18, -16, -12, -4, 6, 18, 30, 42, 54, 66, 78, 90, 100, 110};
    constexpr int32_t luma[16] = {128, 128, 128, 128, 124, 120, 116, 112, 108, 104, 100, 96, 96, 96, 96, 96};
    constexpr int32_t sat[16] = {128, 128, 128, 124, 120, 112, 104, 96, 88, 80, 72, 64, 64, 64, 64, 64};
    for (int i = 0; i < 16; ++i) {
        awb->iso_knot[i] = iso[i];
        awb->sat_cut[i] = cut[i];
        awb->acm_luma[i] = luma[i];
        awb->acm_hue[i] = 128;
        awb->acm_sat[i] = sat[i];
    }
    awb->acm_zoom[3] = 0;   // no reduction at wide
    awb->acm_zoom[5] = 24;  // a little less colour at tele, where the lens's fringes show
}
