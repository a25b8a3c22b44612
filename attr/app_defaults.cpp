// Sample defaults of the APP record: the VISCA settings defaults and the factory slice.
#include <cstring>

#include "attr_lib.h"

void sample_app_attr(app_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    attr->visca.au32Word[230] = 0x51460001;  // format word of the saved-settings layout: never 0
}
