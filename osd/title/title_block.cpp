// TITLE: brings up the OSD's drawing layer and runs the blink cycle on every OSD tick.
#include "osd/osd_block.h"
#include "osd/osd_draw.h"

namespace {

int title_init(void *, void *, void *) { return OSD_Display_Init(); }

int title_run(void *, void *)
{
    Osd_blink_task();
    return 0;
}

}  // namespace

int qf_title_osd_register(void)
{
    osd_title_exp_s t{};
    t.pfn_init = title_init;
    t.pfn_run = title_run;
    return qf_osd_title_register_callback(&t);
}
