// SHADING calibration steps: the raw capture and its undo, unpacking the raw frame, and the
// platform's calibration over it.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "mpi/mpi_sys.h"
#include "mpi/mpi_sys_mem.h"
#include "qf_seam.h"
#include "shading.h"

namespace {

constexpr HI_S32 RAW_FRAME_TIMEOUT_MS = 2000;
constexpr uint32_t RAW_SETTLE_MS = 5;

// The capture's undo record.
struct state_info_s {
    bool reg_saved, dump_attr_saved, bayer_dump, frame_held;
    HI_U32 reg_value;
    mpi_vi_dump_attr_s dump_attr;
    mpi_video_frame_info_s frame;
};
state_info_s g_stStateInfo;

// Closes a device descriptor on every way out.
struct fd_guard {
    int fd;
    ~fd_guard()
    {
        if (fd >= 0) qf_dev_close(fd);
    }
};

// A mapping of platform memory, undone on every way out.
struct map_guard {
    void *p;
    HI_U32 size;
    ~map_guard()
    {
        if (p) HI_MPI_SYS_Munmap(p, size);
    }
};

uint32_t dump_reg(int vi_dev) { return vi_dev == 1 ? 0x11480310u : SHADING_DUMP_REG; }

}  // namespace

int calCaptureRaw(int vi_dev, int vi_chn, mpi_video_frame_info_s *frame)
{
    std::printf("ViDev = %d\n", vi_dev);
    state_info_s &st = g_stStateInfo;
    st = state_info_s{};
    HI_S32 r = HI_MPI_SYS_GetReg(dump_reg(vi_dev), &st.reg_value);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_SYS_GetReg failed, s32Ret = %d!\n", r);
        return -1;
    }
    st.reg_saved = true;
    r = HI_MPI_VI_GetDevDumpAttr(vi_dev, &st.dump_attr);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_GetDevDumpAttr failed(0x%x)\n", static_cast<unsigned>(r));
        return -1;
    }
    st.dump_attr_saved = true;
    r = HI_MPI_VI_DisableBayerDump(vi_dev);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_SetDevDumpAttr failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    const mpi_vi_dump_attr_s dump{0, 16, {}};
    r = HI_MPI_VI_SetDevDumpAttr(vi_dev, &dump);
    if (r != HI_SUCCESS) {
        std::printf("ViDev%d, HI_MPI_VI_SetDevDumpAttr failed(0x%x)!\n", vi_dev, static_cast<unsigned>(r));
        return -1;
    }
    r = HI_MPI_VI_EnableBayerDump(vi_dev);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_VI_EnableBayerDump failed(0x%x)!\n", static_cast<unsigned>(r));
        return -1;
    }
    st.bayer_dump = true;
    r = HI_MPI_SYS_SetReg(dump_reg(vi_dev), 1);
    if (r != HI_SUCCESS) {
        std::printf("HI_MPI_SYS_SetReg failed, s32Ret = 0x%x!\n", static_cast<unsigned>(r));
        return -1;
    }
    if (HI_MPI_VI_SetFrameDepth(vi_chn, 1) != HI_SUCCESS) {
        std::printf("HI_MPI_VI_SetFrameDepth err, vi chn %d \n", vi_chn);
        return -1;
    }
    qf_sleep_ms(RAW_SETTLE_MS);
    if (HI_MPI_VI_GetFrame(vi_chn, &st.frame, RAW_FRAME_TIMEOUT_MS) != HI_SUCCESS) {
        std::printf("HI_MPI_VI_GetFrame err, vi chn %d \n", vi_chn);
        return -1;
    }
    st.frame_held = true;
    *frame = st.frame;
    return 0;
}

int calRestorEnv(int vi_dev, int vi_chn)
{
    // Every restoration is tried, so one that fails never leaves the input in dump mode; the
    // first failure is the result.
    state_info_s &st = g_stStateInfo;
    int result = 0;
    auto step = [&result](bool &flag, HI_S32 r, const char *fmt) {
        if (r == HI_SUCCESS) {
            flag = false;
        } else {
            std::printf(fmt, static_cast<unsigned>(r));
            result = -1;
        }
    };
    if (st.frame_held) step(st.frame_held, HI_MPI_VI_ReleaseFrame(vi_chn, &st.frame), "HI_MPI_VI_ReleaseFrame failed(0x%x)!\n");
    if (st.bayer_dump) step(st.bayer_dump, HI_MPI_VI_DisableBayerDump(vi_dev), "HI_MPI_VI_SetDevDumpAttr failed(0x%x)!\n");
    if (st.dump_attr_saved)
        step(st.dump_attr_saved, HI_MPI_VI_SetDevDumpAttr(vi_dev, &st.dump_attr), "HI_MPI_VI_SetDevDumpAttr failed(0x%x)!\n");
    if (st.reg_saved) step(st.reg_saved, HI_MPI_SYS_SetReg(dump_reg(vi_dev), st.reg_value), "HI_MPI_SYS_SetReg failed, s32Ret = 0x%x!\n");
    return result;
}

uint32_t GetRawBit(uint32_t fmt)
{
    switch (fmt) {
    case PIXEL_FORMAT_RGB_BAYER_8BPP: return 8;
    case PIXEL_FORMAT_RGB_BAYER_10BPP: return 10;
    case PIXEL_FORMAT_RGB_BAYER_12BPP: return 12;
    case PIXEL_FORMAT_RGB_BAYER_14BPP: return 14;
    case PIXEL_FORMAT_RGB_BAYER_16BPP: return 16;
    default:
        std::puts("Not Support!");
        return 0;
    }
}

int ConvertRawBit(const uint8_t *src, const mpi_video_frame_s *frame, uint16_t *dst)
{
    const uint32_t w = frame->u32Width, h = frame->u32Height, stride = frame->u32Stride[0];
    uint32_t group, bits;
    switch (frame->enPixelFormat) {
    case PIXEL_FORMAT_RGB_BAYER_8BPP: group = 1, bits = 8; break;
    case PIXEL_FORMAT_RGB_BAYER_10BPP: group = 4, bits = 10; break;
    case PIXEL_FORMAT_RGB_BAYER_12BPP: group = 2, bits = 12; break;
    case PIXEL_FORMAT_RGB_BAYER_14BPP: group = 4, bits = 14; break;
    case PIXEL_FORMAT_RGB_BAYER_16BPP: group = 1, bits = 16; break;
    default:
        std::fprintf(stderr, "unsuport bitWidth: %d\n", static_cast<int>(frame->enPixelFormat));
        return -1;
    }
    const uint32_t group_bytes = group * bits / 8, whole = w / group * group;
    const uint64_t mask = (1ull << bits) - 1;
    for (uint32_t y = 0; y < h; ++y, src += stride) {
        uint16_t *out = dst + static_cast<size_t>(y) * w;
        for (uint32_t g = 0; g < whole; g += group) {
            const uint8_t *p = src + g / group * group_bytes;
            uint64_t v = 0;
            for (uint32_t b = 0; b < group_bytes; ++b) v |= static_cast<uint64_t>(p[b]) << (8 * b);
            for (uint32_t i = 0; i < group; ++i) out[g + i] = static_cast<uint16_t>((v >> (i * bits)) & mask);
        }
        // A width that is not a whole number of groups: every row keeps its width, the samples the
        // packing leaves out repeat the one beside them.
        for (uint32_t x = whole; x < w; ++x) out[x] = whole ? out[whole - 1] : 0;
    }
    return 0;
}

int calCalibrateShading(const mpi_video_frame_info_s *frame, mpi_isp_mesh_shading_table_s *tables)
{
    const mpi_video_frame_s &f = frame->stVFrame;
    fd_guard mem{qf_dev_open("/dev/mem", O_RDWR | O_SYNC)};
    if (mem.fd < 0) {
        std::puts("Open dev/mem error");
        return -1;
    }
    // The frame's rows: height x stride bytes, all the samples that are read.
    const uint64_t bytes = static_cast<uint64_t>(f.u32Height) * f.u32Stride[0];
    if (bytes == 0 || bytes > UINT32_MAX) return -1;
    map_guard map{HI_MPI_SYS_Mmap(f.u32PhyAddr[0], static_cast<HI_U32>(bytes)), static_cast<HI_U32>(bytes)};
    if (!map.p) return -1;
    std::unique_ptr<uint16_t[]> samples(new (std::nothrow) uint16_t[static_cast<size_t>(f.u32Width) * f.u32Height]);
    if (!samples) {
        std::fprintf(stderr, "alloc memory failed\n");
        return -1;
    }
    if (ConvertRawBit(static_cast<const uint8_t *>(map.p), &f, samples.get()) != 0) return -1;

    mpi_isp_mlsc_calibration_cfg_s cfg{};
    cfg.u32Version = 1;
    mpi_isp_pub_attr_s pub;
    if (HI_MPI_ISP_GetPubAttr(0, &pub) != HI_SUCCESS) return -1;
    cfg.enBayer = pub.enBayer;
    cfg.u32RawBit = GetRawBit(f.enPixelFormat);
    cfg.u8Accuracy = 1;
    cfg.u8Smooth = 10;
    cfg.u8FitRangeH = 65;
    cfg.u8FitRangeV = 65;
    cfg.u16ImgHeight = static_cast<HI_U16>(f.u32Height);
    cfg.u16ImgWidth = static_cast<HI_U16>(f.u32Width);
    mpi_isp_black_level_s black;
    if (HI_MPI_ISP_GetBlackLevelAttr(0, &black) != HI_SUCCESS) return -1;
    std::copy(std::begin(black.au16BlackLevel), std::end(black.au16BlackLevel), cfg.au16BlackLevel);
    return HI_MPI_ISP_MeshShadingCalibration(samples.get(), &cfg, tables) == HI_SUCCESS ? 0 : -1;
}
