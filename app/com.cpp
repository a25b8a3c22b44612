// COM: the debug frame that switches debug mode, and the routing of private frames to the top
// blocks' private entries by category.
#include <cstdio>

#include "app_block.h"
#include "app_channels.h"

std::atomic<uint8_t> u8Debug{0};

namespace {

com_ctrl_func_s com_ctrl_func;

constexpr uint32_t DEBUG_FRAME_LEN = 16;

using private_row = fan_row<pfn_top_private_ctrl_t, const uint8_t *>;

}  // namespace

void qf_com_debug(const uint8_t *frame, uint32_t len)
{
    if (!frame) return;
    if (len != DEBUG_FRAME_LEN) {
        std::printf("**** Debug mode set command error!\t");
        for (uint32_t i = 0; i < len; ++i) std::printf("%d ", frame[i]);
        std::printf("\n");
        return;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 15; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    if (sum != frame[15]) return;
    if (frame[1] == 1) {
        std::printf(">>>> Debug Status : %d\n", u8Debug.load());
        return;
    }
    if (frame[1] != 0 && frame[1] != 2) return;
    for (uint32_t i = 3; i < 15; ++i)
        if (frame[i] != 0) return;
    u8Debug = frame[2] == 0 ? 1 : 0;
}

int qf_com_init(const com_ctrl_func_s *ctrl)
{
    if (!ctrl) return -1;
    com_ctrl_func = *ctrl;
    return 0;
}

// `frame` is the receive thread's zero-filled buffer of QF_APP_RECV_MAX bytes: a short frame
// reads as if its missing values were 0.
int qf_com_task(const uint8_t *frame, uint32_t)
{
    if (!frame) return -1;
    switch (frame[1]) {
    case 0: case 1: case 5: case 6: case 15: case 21: case 66:
        return 0;
    case 7: case 8: case 9: case 10: case 11: case 22: case 32: case 48: case 49: case 50: case 51:
        return fan_route(
            private_row{com_ctrl_func.pfn_isp_private_ctrl, frame, fan_fmt(">>>> ISP private set command %x failed!\n", frame[1])});
    case 23: case 52: case 53: case 54: case 57: case 58: case 59: case 60: case 62: case 63:
        return fan_route(private_row{com_ctrl_func.pfn_vpss_private_ctrl, frame, ">>>> VPSS private set command failed!"});
    case 64:
        return fan_route(private_row{com_ctrl_func.pfn_vo_private_ctrl, frame, ">>>> VO private set command failed!"});
    case 65:
        return fan_route(private_row{com_ctrl_func.pfn_osd_private_ctrl, frame, ">>>> OSD private set command failed!"});
    default:
        return -1;
    }
}

int qf_com_app_register(void)
{
    static const app_com_exp_s table{qf_com_init, qf_com_task};
    return qf_app_com_register_callback(&table);
}

int qf_com_app_unregister(void) { return qf_app_com_unregister_callback(); }
