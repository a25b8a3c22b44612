// Sample defaults of the VPSS record (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING slices).
#include <cstring>

#include "attr_lib.h"

void sample_vpss_attr(vpss_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
}
