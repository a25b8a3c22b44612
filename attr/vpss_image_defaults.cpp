// Sample defaults of IMAGE and SHADING: colour, upright mounting; a neutral shading record that
// the factory calibration replaces.
#include "attr_lib.h"

void sample_vpss_image_attr(image_attr_s *i)
{
    i->effect_default = 0;
    i->flip_default = 3;
    i->mirror_default = 3;
    i->orientation_inverted = 0;
    i->orientation_flag_2_default = 0;
}

void sample_vpss_shading_attr(shading_attr_s *s)
{
    s->shading_enable = 1;
    s->mesh_mode = 0;
    s->mesh_scale = 1;
    s->mesh_strength = 1024;
    for (auto &w : s->mesh_weight) w = 5000;
    for (auto &t : s->mesh_table)
        for (auto &g : t) g = 1024;
}
