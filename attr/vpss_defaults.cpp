// Sample defaults of the VPSS record (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING slices).
#include <cstring>

#include "attr_lib.h"

void sample_vpss_attr(vpss_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);

    // ISO levels 1..15 in half-stop steps from ISO 100: level v covers ISO up to knot v.
    static const uint32_t iso_knots[16] = {100,  100,  141,  200,  283,  400,  566,  800,
                                           1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};
    std::memcpy(attr->gamma.iso_knots, iso_knots, sizeof iso_knots);
    sample_vpss_icr_attr(&attr->icr);
    sample_vpss_image_attr(&attr->image);
    sample_vpss_gamma_attr(&attr->gamma);
    sample_vpss_denoise_attr(&attr->denoise, iso_knots);
    sample_vpss_sharp_attr(&attr->sharp, iso_knots);
    sample_vpss_shading_attr(&attr->shading);
}
