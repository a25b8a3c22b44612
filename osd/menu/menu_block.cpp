// MENU's entries: init, the VISCA commands, the tick that publishes the menu's state, and the
// attribute slice (the video formats the VIDEO page offers).
#include <cstring>

#include "menu.h"

menu_result_s menu_result;
menu_info_s menu_info;
menu_attr_s menu_attr;
menu_ctrl_func_s pst_menu_visca_ctrl;

qf_seam_mutex<std::recursive_mutex> &menu_lock()
{
    static auto &m = *new qf_seam_mutex<std::recursive_mutex>;
    return m;
}

int qf_menu_private_ctrl(const uint8_t *, void *destination)
{
    if (!destination) return -1;
    std::lock_guard lk(menu_lock());
    std::memcpy(destination, &menu_result, sizeof menu_result);
    return 0;
}

namespace {

int qf_menu_init(void *ctrl, void *, void *)
{
    std::lock_guard lk(menu_lock());
    if (ctrl) std::memcpy(&pst_menu_visca_ctrl, ctrl, sizeof pst_menu_visca_ctrl);
    menu_info = {};
    menu_result = {};
    menu_result.menu_state = MENU_HIDDEN;
    return 0;
}

int qf_menu_visca_ctrl(const uint8_t *packet, uint32_t length, void *area)
{
    if (!packet || length < 6) return 0;
    std::lock_guard lk(menu_lock());
    menu_command(packet, length);
    // Published as taken, under the menu's lock as on the tick.
    if (area) sys_result_publish(*static_cast<menu_result_s *>(area), menu_result);
    return 0;
}

// The OSD block routes no private frame here; the record is read with qf_menu_private_ctrl.
int menu_private_entry(const uint8_t *, uint32_t) { return 0; }

int qf_menu_run(void *info, void *area)
{
    std::lock_guard lk(menu_lock());
    if (info) std::memcpy(&menu_info, info, sizeof menu_info);
    if (area) sys_result_publish(*static_cast<menu_result_s *>(area), menu_result);
    return 0;
}

int qf_menu_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::lock_guard lk(menu_lock());
    std::memcpy(&menu_attr, slice, sizeof menu_attr);
    return 0;
}

int qf_menu_attr_get(void *dest)
{
    if (!dest) return -1;
    std::lock_guard lk(menu_lock());
    std::memcpy(dest, &menu_attr, sizeof menu_attr);
    return 0;
}

}  // namespace

int qf_menu_osd_register(void)
{
    osd_menu_exp_s t{};
    t.pfn_init = qf_menu_init;
    t.pfn_visca_ctrl = qf_menu_visca_ctrl;
    t.pfn_private_ctrl = menu_private_entry;
    t.pfn_run = qf_menu_run;
    t.pfn_attr_set = qf_menu_attr_set;
    t.pfn_attr_get = qf_menu_attr_get;
    return qf_osd_menu_register_callback(&t);
}

int qf_menu_osd_unregister(void) { return qf_osd_menu_unregister_callback(); }
