// IMAGE's gyro path: the BMI160 driver samples into a ring in a block of platform memory; for a
// time range the platform asks for, the samples of up to two segments of that ring are read,
// freed of their bias and handed on as angular rates in radians per second.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image.h"
#include "image_dis.h"
#include "mpi/mpi_sys_mem.h"
#include "qf_gyro_dev.h"
#include "qf_seam.h"

using namespace image_detail;

namespace {

constexpr const char *GYRO_DEV = "/dev/BMI160";
constexpr double DEG_TO_RAD = 0.01745333;
constexpr float BIAS_START = 1.0f;
constexpr float BIAS_STEP = 0.1f;

struct GyroCtrl_s {
    std::unique_ptr<double[]> x, y, z;
    std::unique_ptr<uint64_t[]> pts;
    uint32_t count = 0;
    int fd = -1;
    gyro_buf_desc_s desc{};
};

GyroCtrl_s GyroCtrl;
gyro_info_s GyroInfo;
const double g_GyroSensitivity = 131.072;
float GYROX = BIAS_START, GYROY = BIAS_START, GYROZ = BIAS_START;

// The part of the shared block that [phys, phys + bytes) names, or null when it leaves it.
const uint8_t *block_at(uint32_t phys, uint64_t bytes)
{
    const uint64_t base = GyroCtrl.desc.u32PhyAddr, size = GyroCtrl.desc.u32Size;
    if (phys < base || static_cast<uint64_t>(phys) + bytes > base + size) return nullptr;
    return static_cast<const uint8_t *>(GyroCtrl.desc.pVirtAddr) + (phys - base);
}

void release_locked(void)
{
    if (GyroCtrl.desc.pVirtAddr) HI_MPI_SYS_MmzFree(GyroCtrl.desc.u32PhyAddr, GyroCtrl.desc.pVirtAddr);
    GyroCtrl.desc = {};
    GyroCtrl.x.reset();
    GyroCtrl.y.reset();
    GyroCtrl.z.reset();
    GyroCtrl.pts.reset();
    GyroCtrl.count = 0;
    if (GyroCtrl.fd >= 0) qf_dev_close(GyroCtrl.fd);
    GyroCtrl.fd = -1;
}

}  // namespace

int32_t ipc_dis_algorclear(int32_t in, float &bias)
{
    const double b = bias;
    const int64_t out = std::clamp<int64_t>(static_cast<int64_t>(in) - static_cast<int64_t>(b + 0.5), -32768, 32767);
    bias = static_cast<float>(out < 0 ? b - BIAS_STEP : b + BIAS_STEP);
    return static_cast<int32_t>(out);
}

void ipc_dis_gyro_bias_reset(void)
{
    std::lock_guard lk(dis_mutex);
    GYROX = GYROY = GYROZ = BIAS_START;
}

int ipc_dis_gyro_init(void)
{
    std::lock_guard lk(dis_mutex);
    GyroCtrl.fd = qf_dev_open(GYRO_DEV, O_RDWR);
    if (GyroCtrl.fd < 0) {
        std::puts("open /dev/BMI160 err");
        return -1;
    }
    HI_U32 phys = 0;
    HI_VOID *virt = nullptr;
    HI_S32 r = HI_MPI_SYS_MmzAlloc(&phys, &virt, "GyroData", nullptr, GYRO_BLOCK_BYTES);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_SYS_MmzAlloc failed with!:%x\n", static_cast<unsigned>(r));
        release_locked();
        return -1;
    }
    std::memset(virt, 0, GYRO_BLOCK_BYTES);
    GyroCtrl.desc = {GYRO_RING_SAMPLES, phys, virt, GYRO_BLOCK_BYTES};
    GyroCtrl.x.reset(new double[GYRO_RING_SAMPLES]());
    GyroCtrl.y.reset(new double[GYRO_RING_SAMPLES]());
    GyroCtrl.z.reset(new double[GYRO_RING_SAMPLES]());
    GyroCtrl.pts.reset(new uint64_t[GYRO_RING_SAMPLES]());
    if (qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_INIT_BUF, &GyroCtrl.desc) < 0) {
        std::printf("Error: IOCTL_CMD_INIT_BUF err %s.\n", GYRO_DEV);
        release_locked();
        return -1;
    }
    if (qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_START_GYRO, nullptr) < 0) {
        std::printf("Error: IOCTL_CMD_START_GYRO err %s.\n", GYRO_DEV);
        release_locked();
        return -1;
    }
    return 0;
}

HI_S32 ipc_gyro_getdata(HI_U64 begin_pts, HI_U64 end_pts, mpi_dis_gyro_data_s *dest)
{
    if (!dest) {
        std::puts("pstDISGyroData is NULL!");
        return -1;
    }
    std::lock_guard lk(dis_mutex);
    if (GyroCtrl.fd < 0 || !GyroCtrl.x) return -1;
    std::memset(&GyroInfo, 0, sizeof GyroInfo);
    GyroInfo.u64BeginPts = begin_pts;
    GyroInfo.u64EndPts = end_pts;
    int r = qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_GET_GYRO_DATA, &GyroInfo);
    if (r != 0) {
        std::printf("gyrodev get gyrodata failed ! s32Ret : 0x%x \r\n", static_cast<unsigned>(r));
        return r;
    }
    uint32_t n = 0;
    for (const gyro_segment_s &seg : GyroInfo.astSeg) {
        // The driver's counts and addresses are checked: at most one ring, inside the block.
        const uint32_t num = std::min(seg.u32Num, GYRO_RING_SAMPLES - n);
        if (num == 0) continue;
        const auto *x = reinterpret_cast<const int32_t *>(block_at(seg.u32XPhyAddr, num * 4ull));
        const auto *y = reinterpret_cast<const int32_t *>(block_at(seg.u32YPhyAddr, num * 4ull));
        const auto *z = reinterpret_cast<const int32_t *>(block_at(seg.u32ZPhyAddr, num * 4ull));
        const auto *pts = reinterpret_cast<const uint64_t *>(block_at(seg.u32PtsPhyAddr, num * 8ull));
        if (!x || !y || !z || !pts) continue;
        for (uint32_t i = 0; i < num; ++i, ++n) {
            GyroCtrl.x[n] = ipc_dis_algorclear(x[i], GYROX) / g_GyroSensitivity * DEG_TO_RAD;
            GyroCtrl.y[n] = ipc_dis_algorclear(y[i], GYROY) / g_GyroSensitivity * DEG_TO_RAD;
            GyroCtrl.z[n] = -(ipc_dis_algorclear(z[i], GYROZ) / g_GyroSensitivity * DEG_TO_RAD);
            std::memcpy(&GyroCtrl.pts[n], &pts[i], sizeof pts[i]);
        }
    }
    GyroCtrl.count = n;
    dest->pdX = GyroCtrl.x.get();
    dest->pdY = GyroCtrl.y.get();
    dest->pdZ = GyroCtrl.z.get();
    dest->pu64Pts = GyroCtrl.pts.get();
    dest->u32Num = n;
    dis_in_use = true;
    return 0;
}

HI_S32 ipc_gyro_release(HI_VOID)
{
    std::lock_guard lk(dis_mutex);
    dis_in_use = false;
    dis_cond.notify_all();
    if (GyroCtrl.fd < 0 || !GyroCtrl.x) return -1;
    std::fill_n(GyroCtrl.x.get(), GYRO_RING_SAMPLES, 0.0);
    std::fill_n(GyroCtrl.y.get(), GYRO_RING_SAMPLES, 0.0);
    std::fill_n(GyroCtrl.z.get(), GYRO_RING_SAMPLES, 0.0);
    std::fill_n(GyroCtrl.pts.get(), GYRO_RING_SAMPLES, 0ull);
    return qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_RELEASE_BUF, &GyroInfo) < 0 ? -1 : 0;
}

int ipc_dis_gyro_uninit(void)
{
    std::lock_guard lk(dis_mutex);
    if (GyroCtrl.fd < 0) return 0;
    qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_STOP_GYRO, nullptr);
    qf_dev_ioctl(GyroCtrl.fd, IOCTL_CMD_DEINIT_BUF, nullptr);
    release_locked();
    return 0;
}
