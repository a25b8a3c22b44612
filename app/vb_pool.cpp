// The platform's common video-buffer pool, sized from the picture at start-up.
#include <cstdio>
#include <cstring>

#include "mpi/mpi_sys.h"
#include "qf_sys.h"

uint32_t u32Width, u32Height;

namespace {
constexpr int PIXEL_FORMAT_YUV_SEMIPLANAR_422 = 22;
constexpr int PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 23;
constexpr uint32_t kMaxSide = 8192;  // no sensor of this module comes near it
}  // namespace

void qf_vbsize_set(uint32_t width, uint32_t height)
{
    u32Width = width;
    u32Height = height;
}

long qf_sys_calc_vbsize(int pixel_format, uint32_t align)
{
    if (pixel_format != PIXEL_FORMAT_YUV_SEMIPLANAR_422 && pixel_format != PIXEL_FORMAT_YUV_SEMIPLANAR_420) {
        std::printf("pixel format[%d] input failed!\n", pixel_format);
        return -1;
    }
    if (align != 16 && align != 32 && align != 64) {
        std::printf("system align width[%d] input failed!\n", static_cast<int>(align));
        return -1;
    }
    // A zero or absurd picture (a failed ISP record fetch) has no pool size.
    if (u32Width == 0 || u32Height == 0 || u32Width > kMaxSide || u32Height > kMaxSide) {
        std::printf("picture size[%ux%u] input failed!\n", u32Width, u32Height);
        return -1;
    }
    auto aligned = [align](uint64_t x) { return (x + align - 1) / align * align; };
    uint64_t h = u32Height;
    uint64_t size = aligned(u32Width) * aligned(u32Height) * 2;  // both semi-planar formats: 2 bytes a pixel
    size += (pixel_format == PIXEL_FORMAT_YUV_SEMIPLANAR_420 ? 24 : 32) * h;
    return static_cast<long>(size);
}

int qf_sys_vb_init(mpi_vb_conf_s *conf)
{
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    if (!conf) {
        std::printf("input parameter is null, it is invaild!\n");
        return -1;
    }
    if (HI_MPI_VB_SetConf(conf) != HI_SUCCESS) {
        std::printf("HI_MPI_VB_SetConf failed!\n");
        return -1;
    }
    if (HI_MPI_VB_Init() != HI_SUCCESS) {
        std::printf("HI_MPI_VB_Init failed!\n");
        return -1;
    }
    mpi_sys_conf_s sys{};
    sys.u32AlignWidth = 64;
    if (HI_MPI_SYS_SetConf(&sys) != HI_SUCCESS) {
        std::printf("HI_MPI_SYS_SetConf failed\n");
        return -1;
    }
    if (HI_MPI_SYS_Init() != HI_SUCCESS) {
        std::printf("HI_MPI_SYS_Init failed!\n");
        return -1;
    }
    return 0;
}

int ddr_addr_distribution(uint32_t pools)
{
    static mpi_vb_conf_s conf;
    std::memset(&conf, 0, sizeof conf);
    conf.u32MaxPoolCnt = VB_MAX_COMM_POOLS;
    long blk = qf_sys_calc_vbsize(PIXEL_FORMAT_YUV_SEMIPLANAR_420, 64);
    int r = -1;
    if (blk > 0 && blk <= UINT32_MAX && pools <= VB_MAX_COMM_POOLS) {
        for (uint32_t i = 0; i < pools; ++i) {
            conf.astCommPool[i].u32BlkSize = static_cast<HI_U32>(blk);
            conf.astCommPool[i].u32BlkCnt = 16;
        }
        r = qf_sys_vb_init(&conf);
    }
    if (r != 0) {
        std::printf("system init failed with %d!\n", r);
        return -1;
    }
    return 0;
}
