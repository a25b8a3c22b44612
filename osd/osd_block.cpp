// The OSD top block: registration of MENU, TITLE and PRIVACYMASK, attributes, bring-up, the
// 10 ms thread and the routing of VISCA, private and factory commands.
#include "osd_block.h"

#include <cstdio>
#include <cstring>

#include "qf_seam.h"
#include "value_sets.h"
#include "block_entries.h"

osd_info_s osd_info;
osd_attr_s osd_attr;
osd_title_exp_s pst_osd_title;
osd_menu_exp_s pst_osd_menu;
osd_privacymask_exp_s pst_osd_privacymask;

namespace {

// Private and factory frames come from the command channels' 128-byte receive buffer.
constexpr uint32_t FRAME_BUFFER_LEN = 128;

menu_ctrl_func_s menu_ctrl;

using visca_row = fan_row<pfn_visca_ctrl_t, fan_cmd_args>;

}  // namespace

int qf_osd_title_register_callback(const osd_title_exp_s *t) { return entry_table_copy(pst_osd_title, t); }
int qf_osd_menu_register_callback(const osd_menu_exp_s *t) { return entry_table_copy(pst_osd_menu, t); }
int qf_osd_privacymask_register_callback(const osd_privacymask_exp_s *t) { return entry_table_copy(pst_osd_privacymask, t); }
int qf_osd_title_unregister_callback(void) { return entry_table_clear(pst_osd_title); }
int qf_osd_menu_unregister_callback(void) { return entry_table_clear(pst_osd_menu); }
int qf_osd_privacymask_unregister_callback(void) { return entry_table_clear(pst_osd_privacymask); }
int qf_osd_exit(void) { return 0; }

int qf_osd_block_register(void)
{
    const fan_row<int (*)(void), std::nullptr_t> children[] = {
        {qf_menu_osd_register, nullptr, ">>>> OSD menu block register failed!"},
        {qf_title_osd_register, nullptr, ">>>> OSD title block register failed!"},
        {qf_privacymask_osd_register, nullptr, ">>>> OSD privacymask block register failed!"},
    };
    return fan_out(children, fan_combine::last_row);  // PRIVACYMASK's result
}

int qf_osd_attr_set(const osd_attr_s *attr)
{
    if (!attr) return -1;
    std::memcpy(&osd_attr, attr, sizeof osd_attr);
    const fan_row<pfn_attr_set_t, const void *> children[] = {
        {pst_osd_title.pfn_attr_set, &osd_attr, nullptr},
        {pst_osd_menu.pfn_attr_set, &osd_attr.menu, nullptr},
        {pst_osd_privacymask.pfn_attr_set, &osd_attr.privacymask, nullptr},
    };
    return fan_out(children, fan_combine::last);
}

int qf_osd_attr_get(void *dest)
{
    if (!dest) return -1;
    const fan_row<pfn_attr_get_t, void *> children[] = {
        {pst_osd_title.pfn_attr_get, &osd_attr.title, nullptr},
        {pst_osd_menu.pfn_attr_get, &osd_attr.menu, nullptr},
        {pst_osd_privacymask.pfn_attr_get, &osd_attr.privacymask, nullptr},
    };
    const int r = fan_out(children, fan_combine::last);
    std::memcpy(dest, &osd_attr, sizeof osd_attr);
    return r;
}

int qf_osd_init(void)
{
    sys_result_s &s = sys_result;
    osd_info.title_info = {&s.ae,    &s.af,    &s.awb,    &s.icr,  &s.image, &s.gamma, nullptr,
                           &s.sharp, &s.title, &s.scaler, &s.vout, &s.menu,  &s.vi};
    osd_info.menu_info = {&s.ae,    &s.af,    &s.awb,   &s.icr,    &s.image, &s.denoise,
                          &s.sharp, &s.gamma, &s.title, &s.scaler, &s.vout};
    osd_info.privacymask_info = {&s.icr, &s.af, &s.scaler, &s.vi, &s.vout, &s.image};
    menu_ctrl.pfn_visca_cmd_set = app_entries.pfn_visca_cmd_set;

    const fan_row<pfn_init_t, fan_init_args> children[] = {
        {pst_osd_title.pfn_init, {nullptr, nullptr, nullptr}, nullptr},
        {pst_osd_menu.pfn_init, {&menu_ctrl, nullptr, nullptr}, nullptr},
        {pst_osd_privacymask.pfn_init, {nullptr, nullptr, &s.privacymask}, nullptr},
    };
    const int r = fan_out(children, fan_combine::last);

    if (qf_thread_start("osd_run", qf_osd_run, nullptr) != 0) {
        std::puts("**** OSD run pthread_create failed.");
        return -1;
    }
    return r;
}

void qf_osd_tick(void)
{
    const fan_row<pfn_run_t, fan_run_args> children[] = {
        {pst_osd_title.pfn_run, {&osd_info.title_info, &sys_result.title}, nullptr},
        {pst_osd_menu.pfn_run, {&osd_info.menu_info, &sys_result.menu}, nullptr},
        {pst_osd_privacymask.pfn_run, {&osd_info.privacymask_info, &sys_result.privacymask}, nullptr},
    };
    fan_out(children, fan_combine::none);
}

void *qf_osd_run(void *)
{
    for (;;) {
        qf_osd_tick();
        qf_sleep_ms(10);
    }
    return nullptr;
}

int qf_osd_visca_ctrl(const uint8_t *cmd, uint32_t len)
{
    len &= 0xFF;
    if (!cmd || len < 4) return -1;
    switch (cmd[3]) {
    case 0x15: case 0x73: case 0x74:
        return fan_route(visca_row{pst_osd_title.pfn_visca_ctrl, {cmd, len, &sys_result.title}, nullptr});
    case 0x40:
        if (len < 5 || (cmd[4] != 0x53 && cmd[4] != 0x57 && cmd[4] != 0x65)) return 0;
        return fan_route(visca_row{pst_osd_title.pfn_visca_ctrl, {cmd, len, &sys_result.title}, nullptr});
    case 0x6F: case 0x76: case 0x77: case 0x78: case 0x79: case 0x7B: case 0x7C:
        return fan_route(visca_row{pst_osd_privacymask.pfn_visca_ctrl, {cmd, len, &sys_result.privacymask}, nullptr});
    case 0x07: case 0x08: case 0xDF:
        return fan_route(visca_row{pst_osd_menu.pfn_visca_ctrl, {cmd, len, &sys_result.menu}, nullptr});
    default:
        return -1;
    }
}

int qf_osd_private_ctrl(const uint8_t *frame)
{
    if (!frame || frame[1] != 0x41) return 0;
    return fan_route(fan_row<pfn_private_ctrl_t, fan_cmd_args>{pst_osd_privacymask.pfn_private_ctrl, {frame, FRAME_BUFFER_LEN}, nullptr});
}

int qf_osd_fac_ctrl(uint32_t channel, const uint8_t *frame)
{
    if (!centre_cross_frame(frame)) return 0;
    return fan_route(fan_row<pfn_fac_ctrl_t, fan_fac_args>{
        pst_osd_privacymask.pfn_fac_ctrl, {frame, FRAME_BUFFER_LEN, channel & 0xFF, &sys_result.privacymask},
        "centre cross factory control failed!"});
}
