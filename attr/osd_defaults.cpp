// Sample defaults of the OSD record (TITLE, MENU, PRIVACYMASK slices).
#include <cstring>

#include "attr_lib.h"

void sample_osd_attr(osd_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    sample_privacymask_attr(&attr->privacymask);
    // The zoom readout of a 30x lens: the shown ratio steps up by one at each of 30 zoom
    // positions spread evenly from wide (0) to tele (0x4000).
    attr->title.count = 30;
    for (uint32_t i = 0; i < 30; ++i) attr->title.zoom_table[i] = i * 0x4000 / 29;
    // The formats the menu's VIDEO page offers: 1080p at 25, 30, 50 and 60 frames per second.
    constexpr uint32_t formats[] = {8, 6, 20, 19};
    for (uint32_t i = 0; i < 4; ++i) attr->menu.video_format[i] = formats[i];
    attr->menu.count = 4;
}
