// The APP top block: registration of its three children, attribute set and get, and init.
#include "app_block.h"

#include <cstring>

#include "block_entries.h"

app_attr_s app_attr;
app_com_exp_s app_com_exp_func;
app_visca_exp_s app_visca_exp_func;
app_fac_exp_s app_fac_exp_func;

namespace {

// The blocks call the reply function and the command executor through the ground floor's table:
// filled before start-up, as the program links the APP block whole.
const app_entries_s app_entries_of_app{qf_app_socket_return, qf_visca_cmd_set};
[[maybe_unused]] const int app_entries_installed = qf_app_entries_install(&app_entries_of_app);

}  // namespace

int qf_app_com_register_callback(const app_com_exp_s *t) { return entry_table_copy(app_com_exp_func, t); }
int qf_app_visca_register_callback(const app_visca_exp_s *t) { return entry_table_copy(app_visca_exp_func, t); }
int qf_app_fac_register_callback(const app_fac_exp_s *t) { return entry_table_copy(app_fac_exp_func, t); }

int qf_app_com_unregister_callback(void) { return entry_table_clear(app_com_exp_func); }
int qf_app_visca_unregister_callback(void) { return entry_table_clear(app_visca_exp_func); }
int qf_app_fac_unregister_callback(void) { return entry_table_clear(app_fac_exp_func); }

int qf_app_block_register(void)
{
    const fan_row<int (*)(void), std::nullptr_t> children[] = {
        {qf_com_app_register, nullptr, ">>>> APP private block register failed!"},
        {qf_visca_app_register, nullptr, ">>>> APP VISCA block register failed!"},
        {qf_fac_app_register, nullptr, nullptr},
    };
    return fan_out(children, fan_combine::last_row);  // FAC's result
}

int qf_app_attr_set(const app_attr_s *attr)
{
    if (!attr) return -1;
    std::memcpy(&app_attr, attr, sizeof app_attr);
    const fan_row<pfn_attr_set_t, const void *> children[] = {
        {app_fac_exp_func.pfn_attr_set, &app_attr.fac, ">>>> Factory attr set failed!"},
        {app_visca_exp_func.pfn_attr_set, &app_attr.visca, ">>>> VISCA attr set failed!"},
    };
    return fan_out(children, fan_combine::last);
}

int qf_app_attr_get(app_attr_s *dest)
{
    if (!dest) return -1;
    const fan_row<pfn_attr_get_t, void *> children[] = {
        {app_fac_exp_func.pfn_attr_get, &app_attr.fac, ">>>> Factory attr get failed!"},
        {app_visca_exp_func.pfn_attr_get, &app_attr.visca, ">>>> VISCA attr get failed!"},
    };
    fan_out(children, fan_combine::none);
    std::memcpy(dest, &app_attr, sizeof *dest);
    return 0;
}

int qf_app_init(void)
{
    // The control tables the children reach the other blocks through.
    com_ctrl_func_s com{qf_isp_private_ctrl, qf_vpss_private_ctrl, qf_osd_private_ctrl, qf_vo_private_ctrl};
    fac_ctrl_func_s fac{qf_isp_fac_ctrl,      qf_vpss_fac_ctrl,      qf_osd_fac_ctrl,     qf_vo_fac_ctrl,
                        qf_app_socket_return, qf_isp_attr_get,       qf_vpss_attr_get,    qf_osd_attr_get,
                        qf_vo_attr_get,       app_visca_exp_func.pfn_fac};
    visca_ctrl_func_s visca{qf_isp_visca_ctrl, qf_vpss_visca_ctrl, qf_osd_visca_ctrl, qf_vo_visca_ctrl, qf_app_socket_return};

    // Each child takes its own control table; each call made replaces the result.
    const fan_row<int (*)(const com_ctrl_func_s *), const com_ctrl_func_s *> com_row[] = {
        {app_com_exp_func.pfn_init, &com, ">>>> APP private block init failed!"},
    };
    const fan_row<int (*)(const fac_ctrl_func_s *), const fac_ctrl_func_s *> fac_row[] = {
        {app_fac_exp_func.pfn_init, &fac, ">>>> APP factory block init failed!"},
    };
    const fan_row<int (*)(const visca_ctrl_func_s *), const visca_ctrl_func_s *> visca_row[] = {
        {app_visca_exp_func.pfn_init, &visca, ">>>> APP visca block init failed!"},
    };
    int r = fan_out(com_row, fan_combine::last);
    r = fan_out(fac_row, fan_combine::last, r);
    r = fan_out(visca_row, fan_combine::last, r);
    if (qf_app_channels_start() != 0) return -1;
    return r;
}
