// The VB83N driver: two bistable coils, the IR-cut filter's and a defog filter's.
#include <cstring>

#include "icr.h"
#include "icr_coil.h"

namespace {

constexpr icr_pin_s ICR_ADD{2, 3}, ICR_SUB{2, 2};
constexpr uint32_t DEFOG_ADD_GROUP_NUM = 3, DEFOG_ADD_BIT_NUM = 4;
constexpr uint32_t DEFOG_SUB_GROUP_NUM = 1, DEFOG_SUB_BIT_NUM = 1;
constexpr icr_pin_s DEFOG_ADD{DEFOG_ADD_GROUP_NUM, DEFOG_ADD_BIT_NUM}, DEFOG_SUB{DEFOG_SUB_GROUP_NUM, DEFOG_SUB_BIT_NUM};

icr_ctrl_s icr_ctrl;
icr_attr_s icr_attr;
icr_driver_s icr_driver_VB83N;

void ircut_coil(uint32_t position)
{
    icr_coil_pulse(icr_ctrl, icr_attr.pulse_ms, position == icr_attr.sub_position ? ICR_SUB : ICR_ADD, ICR_ADD, ICR_SUB);
}

void defog_coil(bool in)
{
    icr_coil_pulse(icr_ctrl, icr_attr.pulse_ms, in ? DEFOG_SUB : DEFOG_ADD, DEFOG_ADD, DEFOG_SUB);
}

int icr_VB83N_init(const icr_ctrl_s *ctrl)
{
    if (ctrl) icr_ctrl = *ctrl;
    return 0;
}

int icr_VB83N_ctrl(uint32_t position)
{
    if (position == ICR_POS_DAY || position == ICR_POS_NIGHT) {
        defog_coil(false);
        ircut_coil(position);
    } else {
        ircut_coil(ICR_POS_NIGHT);
        defog_coil(true);
    }
    return 0;
}

int icr_VB83N_attr_set(const icr_attr_s *attr)
{
    if (attr) std::memcpy(&icr_attr, attr, sizeof icr_attr);
    return 0;
}

}  // namespace

int ipc_icr_VB83N_register(void)
{
    icr_driver_VB83N = {icr_VB83N_init, icr_VB83N_ctrl, icr_VB83N_attr_set};
    return ipc_driver_icr_register_callback(&icr_driver_VB83N);
}
