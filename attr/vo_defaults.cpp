// Sample defaults of the VO record (SCALER, VOUT, VENC slices).
#include <cstring>

#include "attr_lib.h"

void sample_scaler_attr(scaler_attr_s *attr);  // vo_scaler_defaults.cpp

void sample_vo_attr(vo_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    sample_scaler_attr(&attr->scaler);
}
