// The VO top block: registration of SCALER, VOUT and VENC, attributes, bring-up, the 30 ms
// thread and the routing of VISCA, private and factory commands.
#include "vo_block.h"

#include <cstdio>
#include <cstring>

#include "qf_seam.h"
#include "value_sets.h"

vo_info_s vo_info;
vo_attr_s vo_attr;

vo_scaler_exp_s vo_scaler_exp;
vo_vout_exp_s vo_vout_exp;
vo_venc_exp_s vo_venc_exp;

namespace {

// Private and factory frames come from the command channels' 128-byte receive buffer.
constexpr uint32_t FRAME_BUFFER_LEN = 128;

using visca_row = fan_row<pfn_visca_ctrl_t, fan_cmd_args>;

}  // namespace

int qf_vo_scaler_register_callback(const vo_scaler_exp_s *t) { return entry_table_copy(vo_scaler_exp, t); }
int qf_vo_vout_register_callback(const vo_vout_exp_s *t) { return entry_table_copy(vo_vout_exp, t); }
int qf_vo_venc_register_callback(const vo_venc_exp_s *t) { return entry_table_copy(vo_venc_exp, t); }
int qf_vo_scaler_unregister_callback(void) { return entry_table_clear(vo_scaler_exp); }
int qf_vo_vout_unregister_callback(void) { return entry_table_clear(vo_vout_exp); }
int qf_vo_venc_unregister_callback(void) { return entry_table_clear(vo_venc_exp); }

int qf_vo_register(void)
{
    const fan_row<int (*)(void), std::nullptr_t> children[] = {
        {qf_scaler_vo_register, nullptr, "vo scaler register failed !"},
        {qf_vout_vo_register, nullptr, nullptr},
        {qf_venc_vo_register, nullptr, "vo venc register failed !"},
    };
    return fan_out(children, fan_combine::last_row);  // VENC's result
}

int qf_vo_attr_set(const vo_attr_s *attr)
{
    if (!attr) return -1;
    std::memcpy(&vo_attr, attr, sizeof vo_attr);
    const fan_row<pfn_attr_set_t, const void *> children[] = {
        {vo_scaler_exp.pfn_attr_set, &vo_attr.scaler, ">>>> vo scaler block attr set failed!"},
        {vo_vout_exp.pfn_attr_set, &vo_attr.vout, ">>>> vo vout block attr set failed!"},
        {vo_venc_exp.pfn_attr_set, &vo_attr.venc, ">>>> vo venc block attr set failed!"},
    };
    return fan_out(children, fan_combine::last);
}

int qf_vo_attr_get(void *dest)
{
    if (!dest) return -1;
    const fan_row<pfn_attr_get_t, void *> children[] = {
        {vo_scaler_exp.pfn_attr_get, &vo_attr.scaler, ">>>> vo scaler block attr get failed!"},
        {vo_vout_exp.pfn_attr_get, &vo_attr.vout, ">>>> vo vout block attr get failed!"},
        {vo_venc_exp.pfn_attr_get, &vo_attr.venc, ">>>> vo venc block attr get failed!"},
    };
    fan_out(children, fan_combine::none);
    std::memcpy(dest, &vo_attr, sizeof vo_attr);
    return 0;
}

int qf_vo_init(void)
{
    vo_info.scaler_info = {&sys_result.vi, &sys_result.vout, &sys_result.sns, &sys_result.image};
    vo_info.vout_info = {&sys_result.vi, &sys_result.sns};
    vo_info.venc_info = {&sys_result.vi, &sys_result.sns};

    const fan_row<pfn_init_t, fan_init_args> children[] = {
        {vo_vout_exp.pfn_init, {&vo_info.vout_info, nullptr, &sys_result.vout}, ">>>> vo vout block init failed!"},
        {vo_scaler_exp.pfn_init, {&vo_info.scaler_info, nullptr, &sys_result.scaler}, ">>>> vo caler block init failed!"},
        {vo_venc_exp.pfn_init, {&vo_info.venc_info, nullptr, nullptr}, ">>>> vo venc block init failed!"},
    };
    const int r = fan_out(children, fan_combine::last);

    if (qf_thread_start("vo_run", qf_vo_run, nullptr) != 0) {
        std::puts("**** VO run pthread_create failed.");
        return -1;
    }
    return r;
}

void qf_vo_tick(void)
{
    fan_route(fan_row<pfn_run_t, fan_run_args>{vo_scaler_exp.pfn_run, {&vo_info.scaler_info, &sys_result.scaler}, nullptr});
}

void *qf_vo_run(void *)
{
    for (;;) {
        qf_vo_tick();
        qf_sleep_ms(30);
    }
    return nullptr;
}

int qf_vo_visca_ctrl(const uint8_t *cmd, uint32_t len)
{
    len &= 0xFF;
    if (!cmd || len < 4) return 0;
    const visca_row vout{vo_vout_exp.pfn_visca_ctrl, {cmd, len, &sys_result.vout}, nullptr};
    const visca_row venc{vo_venc_exp.pfn_visca_ctrl, {cmd, len, &sys_result.venc}, nullptr};
    const visca_row scaler{vo_scaler_exp.pfn_visca_ctrl, {cmd, len, &sys_result.scaler}, fan_text("scaler visca set failed ! ")};
    switch (cmd[3]) {
    case 0x00: {  // CAM_Power
        const visca_row children[] = {vout, venc};
        return fan_out(children, fan_combine::last);
    }
    case 0x24: {  // register value
        const visca_row children[] = {{vout.fn, vout.arg, fan_text("vout visca set failed ! ")}, venc, scaler};
        return fan_out(children, fan_combine::last);
    }
    case 0x3D:  // CAM_WD
        return fan_route(venc);
    case 0x06: case 0x36: case 0x40: case 0x46: case 0x47: case 0x61: case 0x62: case 0x66:
        return fan_route(scaler);
    default:
        return 0;
    }
}

int qf_vo_private_ctrl(const uint8_t *frame)
{
    if (!frame || frame[1] == 0x20) return 0;
    return fan_route(fan_row<pfn_private_ctrl_t, fan_cmd_args>{vo_scaler_exp.pfn_private_ctrl, {frame, FRAME_BUFFER_LEN},
                                                               fan_text("scaler private err! ")});
}

int qf_vo_fac_ctrl(uint32_t channel, const uint8_t *frame)
{
    if (!centre_cross_frame(frame)) return 0;
    return fan_route(fan_row<pfn_fac_ctrl_t, fan_fac_args>{vo_scaler_exp.pfn_fac_ctrl, {frame, FRAME_BUFFER_LEN, channel, &sys_result.scaler},
                                                           "centre cross factory control failed!"});
}
