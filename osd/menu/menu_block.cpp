// MENU: the menu's state, published on every OSD tick (hidden until the menu is opened).
#include <cstring>

#include "osd/osd_block.h"

namespace {

menu_result_s menu_result;
menu_ctrl_func_s menu_ctrl;

int qf_menu_init(void *ctrl, void *, void *)
{
    if (ctrl) std::memcpy(&menu_ctrl, ctrl, sizeof menu_ctrl);
    menu_result.menu_state = 2;
    return 0;
}

int qf_menu_run(void *, void *area)
{
    if (area) sys_result_publish(*static_cast<menu_result_s *>(area), menu_result);
    return 0;
}

}  // namespace

int qf_menu_osd_register(void)
{
    osd_menu_exp_s t{};
    t.pfn_init = qf_menu_init;
    t.pfn_run = qf_menu_run;
    return qf_osd_menu_register_callback(&t);
}
