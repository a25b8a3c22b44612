// Sample defaults of the ISP record (MIPI, SNS, VI, AE, AF, AWB, DPC slices).
#include <cstring>

#include "attr_lib.h"

void sample_isp_attr(isp_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    // The receiver records carry a 1920 x 1080 picture; start-up sizes the pool from the second.
    attr->mipi.au32Word[MIPI_ATTR_WORD_WIDTH] = 1920;
    attr->mipi.au32Word[MIPI_ATTR_WORD_HEIGHT] = 1080;
}
