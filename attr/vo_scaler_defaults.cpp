// Sample tuning of the digital zoom: up to x12 beyond the optical tele end, no base zoom.
#include "attr_lib.h"

void sample_scaler_attr(scaler_attr_s *attr);

void sample_scaler_attr(scaler_attr_s *attr)
{
    attr->max_ratio = 12;
    attr->stored = 0;
    attr->base_zoom = 100;
}
