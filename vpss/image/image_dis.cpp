// IMAGE stabilisation: the DIS configuration of video input 0, its switch, its run thread and
// its end. The DIS thread lives inside the platform's run call until the stabilisation ends.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "image.h"
#include "image_dis.h"
#include "qf_seam.h"

namespace image_detail {
DisCfg_s DisCfg;
std::mutex dis_mutex;
bool dis_in_use;
qf_cond dis_cond;
}  // namespace image_detail

using namespace image_detail;

namespace {

constexpr HI_U32 DIS_TIME_LAG_US = 40000;
constexpr HI_U32 DIS_CROP_RATIO = 480;
constexpr uint32_t DIS_END_WAIT_MS = 1000;

uint32_t dis_mode;  // the mode of the next set-up

void *ipc_dis_run(void *)
{
    std::printf("dis_run thread id %ld !!!!\n", static_cast<long>(syscall(SYS_gettid)));
    qf_blocking_scope blocked;  // inside the platform's loop until the stabilisation ends
    HI_MPI_VI_DISRun(0);
    return nullptr;
}

}  // namespace

void ipc_dis_mode_select(uint32_t mode) { dis_mode = mode <= DIS_MODE_GYRO_ROLL ? mode : DIS_MODE_4_DOF; }
uint32_t ipc_dis_mode(void) { return dis_mode; }

int ipc_dis_config_init(uint32_t enable)
{
    {
        std::lock_guard lk(dis_mutex);
        DisCfg = DisCfg_s{};
        DisCfg.value = 2;
        DisCfg.mode = static_cast<uint8_t>(dis_mode);
        DisCfg.enable = static_cast<uint8_t>(enable);
        DisCfg.flag = 1;
    }
    const uint32_t mode = DisCfg.mode, c = mode <= 1 ? 1 : 0;
    const mpi_vi_dis_config_s cfg{1, c, mode, mode == 3u ? 7u : 5u, c ? 60u : 80u, 8, c ? 90u : 85u, 25, 1, 1 - c, 7,
                                  mode == 2u ? 10u : 0u};
    HI_S32 r = HI_MPI_VI_SetDISConfig(0, &cfg);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_SetDISConfig failed with:%X!\n", static_cast<unsigned>(r));
        return -1;
    }
    ipc_dis_param_init();
    if (ipc_dis_setattr() != 0) return -1;
    return ipc_dis_run_proc();
}

int ipc_dis_param_init(void) { return HI_MPI_VI_DISInit(0) == HI_SUCCESS ? 0 : -1; }

int ipc_dis_setattr(void)
{
    const uint32_t mode = DisCfg.mode;
    const mpi_vi_dis_attr_s attr{DisCfg.enable, mode == 3 ? 0u : DisCfg.value, mode < 2 ? 2u : 0u, DIS_TIME_LAG_US, 2,
                                 DIS_CROP_RATIO, DisCfg.flag == 0 ? 1u : 0u};
    HI_S32 r = HI_MPI_VI_SetDISAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_SetDISAttr failed with:%X!\n", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int ipc_dis_run_proc(void)
{
    if ((DisCfg.mode == DIS_MODE_GYRO || DisCfg.mode == DIS_MODE_GYRO_ROLL) && ipc_dis_gyro_init() == 0) {
        const mpi_vi_dis_callback_s cb{ipc_gyro_getdata, ipc_gyro_release};
        if (HI_MPI_VI_RegisterDISCallback(0, &cb) == HI_SUCCESS) {
            std::lock_guard lk(dis_mutex);
            DisCfg.callbacks = 1;
        }
    }
    if (qf_thread_start("dis_run", ipc_dis_run, nullptr) != 0) {
        std::puts("**** dis run pthread_create failed.");
        return -1;
    }
    qf_sleep_ms(1);
    return 0;
}

int ipc_dis_bypass(uint32_t code)
{
    mpi_vi_dis_attr_s attr;
    HI_S32 r = HI_MPI_VI_GetDISAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_GetDISAttr failed with:%X!\n", static_cast<unsigned>(r));
        return -1;
    }
    const uint8_t enable = code == ONOFF_ON ? 1 : 0;
    {
        std::lock_guard lk(dis_mutex);
        DisCfg.enable = enable;
    }
    attr.bEnable = enable;
    r = HI_MPI_VI_SetDISAttr(0, &attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_SetDISAttr failed with:%X!\n", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

int dis_pthread_wait(uint32_t ms)
{
    const uint64_t deadline = qf_clock_ns() + static_cast<uint64_t>(ms) * 1000000u;
    std::unique_lock lk(dis_mutex);
    while (dis_in_use) {
        if (ms == 0) {
            dis_cond.wait(lk);
            continue;
        }
        const uint64_t now = qf_clock_ns();
        if (now >= deadline) return -1;
        dis_cond.wait_us(lk, (deadline - now) / 1000u + 1);
    }
    return 0;
}

int ipc_dis_uninit(void)
{
    bool registered;
    {
        std::lock_guard lk(dis_mutex);
        registered = DisCfg.callbacks != 0;
    }
    if (registered) {
        HI_MPI_VI_UnRegisterDISCallback(0);
        {
            std::lock_guard lk(dis_mutex);
            DisCfg.callbacks = 0;
        }
        dis_pthread_wait(DIS_END_WAIT_MS);
    }
    if (HI_MPI_VI_DISExit(0) != HI_SUCCESS) return -1;
    ipc_dis_gyro_uninit();
    return 0;
}
