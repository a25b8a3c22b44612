// Sample defaults of the OSD record (TITLE, MENU, PRIVACYMASK slices).
#include <cstring>

#include "attr_lib.h"

void sample_osd_attr(osd_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    sample_privacymask_attr(&attr->privacymask);
}
