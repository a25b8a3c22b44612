// The sample attribute library: stands in for the per-product library that the board carries.
// Each block's defaults live in their own source; the exports are in attr_lib.cpp.
#pragma once

#include "app_attr.h"
#include "isp_attr.h"
#include "osd_attr.h"
#include "vo_attr.h"
#include "vpss_attr.h"
#include "zoomtrack_curve.h"

// Each fills the whole record with this product's defaults.
void sample_isp_attr(isp_attr_s *attr);
void sample_vpss_attr(vpss_attr_s *attr);
void sample_osd_attr(osd_attr_s *attr);
void sample_vo_attr(vo_attr_s *attr);
void sample_app_attr(app_attr_s *attr);
// Parts of a record kept in their own sources.
void sample_isp_ae_attr(ae_attr_s *ae);
void sample_isp_awb_attr(awb_attr_s *awb);
void sample_isp_dpc_attr(dpc_attr_s *dpc);
void sample_isp_autofocus_attr(autofocus_attr_s *af);
void sample_isp_motor_attr(motor_attr_s *motor);
// The lens's zoom-tracking curves, built once; the AF slice points at them.
zoomtrack_curve_s *sample_zoomtrack_curve();

// The VPSS children's parts, called from sample_vpss_attr.
void sample_vpss_gamma_attr(gamma_attr_s *gamma);
void sample_vpss_denoise_attr(denoise_attr_s *denoise, const uint32_t iso_knots[16]);
void sample_vpss_sharp_attr(sharp_attr_s *sharp, const uint32_t iso_knots[16]);
void sample_vpss_image_attr(image_attr_s *image);
void sample_vpss_icr_attr(icr_attr_s *icr);
void sample_vpss_shading_attr(shading_attr_s *shading);
void sample_privacymask_attr(privacymask_attr_s *pm);
