// Sample defaults of the OSD record (TITLE, MENU, PRIVACYMASK slices).
#include <cstring>

#include "attr_lib.h"

void sample_osd_attr(osd_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    // The zoom readout of a 30x lens: the shown ratio steps up by one at each of 30 zoom
    // positions spread evenly from wide (0) to tele (0x4000).
    attr->title.count = 30;
    for (uint32_t i = 0; i < 30; ++i) attr->title.zoom_table[i] = i * 0x4000 / 29;
}
