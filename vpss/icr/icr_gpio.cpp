// The GPIO driver: one bistable IR-cut coil pulsed through its ADD or SUB line.
#include <cstring>

#include "icr.h"
#include "icr_coil.h"

namespace {

uint32_t ICR_ADD_GROUP_NUM, ICR_ADD_BIT_NUM, ICR_SUB_GROUP_NUM, ICR_SUB_BIT_NUM;
icr_ctrl_s icr_ctrl;
icr_attr_s icr_attr;
icr_driver_s icr_driver_gpio;

int icr_gpio_init(const icr_ctrl_s *ctrl)
{
    if (ctrl) icr_ctrl = *ctrl;
    ICR_ADD_GROUP_NUM = 2, ICR_ADD_BIT_NUM = 3;
    ICR_SUB_GROUP_NUM = 2, ICR_SUB_BIT_NUM = 2;
    return 0;
}

int icr_gpio_ctrl(uint32_t position)
{
    if (position == ICR_POS_DEFOG) return 0;
    const icr_pin_s add{ICR_ADD_GROUP_NUM, ICR_ADD_BIT_NUM}, sub{ICR_SUB_GROUP_NUM, ICR_SUB_BIT_NUM};
    icr_coil_pulse(icr_ctrl, icr_attr.pulse_ms, position == icr_attr.sub_position ? sub : add, add, sub);
    return 0;
}

int icr_gpio_attr_set(const icr_attr_s *attr)
{
    if (attr) std::memcpy(&icr_attr, attr, sizeof icr_attr);
    return 0;
}

}  // namespace

int ipc_icr_gpio_register(void)
{
    icr_driver_gpio = {icr_gpio_init, icr_gpio_ctrl, icr_gpio_attr_set};
    return ipc_driver_icr_register_callback(&icr_driver_gpio);
}
