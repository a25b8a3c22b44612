// Raw frames of the simulated video input and the mesh-shading calibration.
//
// The raw channel (19) gives a frame only while the device's Bayer dump is on, the dump
// register (0x11380310) is 1 and the channel keeps at least one frame; otherwise GetFrame waits
// out its time-out. The frame is the sensor's Bayer picture of the scene in platform memory,
// packed in the pixel format chosen over the control socket ("raw format 12..16"; 14, 12-bit,
// by default), black level included, with the lens's vignetting.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "isp_tuning.h"
#include "mmz.h"
#include "mpi/mpi_isp.h"
#include "mpi/mpi_isp_shading.h"
#include "mpi/mpi_vi_raw.h"
#include "qf_seam.h"
#include "sensor_model.h"
#include "shading_model.h"

namespace sim {
namespace {

constexpr uint32_t kDumpReg = 0x11380310;

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

struct Raw {
    std::mutex mu;
    mpi_vi_dump_attr_s dump{};
    bool bayer_dump = false;
    uint32_t depth[32] = {};
    uint32_t format = PIXEL_FORMAT_RGB_BAYER_12BPP;
    double level = 0.6;                 // the flat field's signal (share of full scale) at the centre
    std::map<uint32_t, uint32_t> held;  // frames handed out: physical address -> size
    uint64_t got = 0, released = 0;
    uint32_t time_ref = 0;
    bool stall = false;  // frames do not come (a sensor that stopped sending)
    int waiting = 0;     // GetFrame calls waiting for a frame
};

Raw &raw()
{
    static Raw &r = *new Raw;  // never destroyed: platform threads use it until the process ends
    return r;
}

uint32_t bits_of(uint32_t fmt) { return fmt >= 12 && fmt <= 16 ? 8 + 2 * (fmt - 12) : 0; }

// Colour (0 R, 1 G, 2 B) and black-level index (R, Gr, Gb, B) of a Bayer site.
void bayer_site(uint32_t bayer, uint32_t x, uint32_t y, int &c, int &k)
{
    static constexpr int kSite[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};  // RGGB GRBG GBRG BGGR
    k = kSite[bayer & 3][(y & 1) * 2 + (x & 1)];
    c = k == 0 ? 0 : k == 3 ? 2 : 1;
}

uint32_t row_bytes(uint32_t fmt, uint32_t w)
{
    switch (fmt) {
    case 12: return w;
    case 13: return w / 4 * 5;
    case 14: return w / 2 * 3;
    case 15: return w / 4 * 7;
    default: return w * 2;
    }
}

// Writes `n` samples of `bits` bits packed little-endian from bit 0.
void pack_row(uint32_t fmt, const uint16_t *s, uint32_t w, uint8_t *dst)
{
    const uint32_t bits = bits_of(fmt);
    if (fmt == 12) {
        for (uint32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(s[x]);
        return;
    }
    if (fmt == 16) {
        for (uint32_t x = 0; x < w; ++x) {
            dst[2 * x] = static_cast<uint8_t>(s[x]);
            dst[2 * x + 1] = static_cast<uint8_t>(s[x] >> 8);
        }
        return;
    }
    const uint32_t group = fmt == 14 ? 2 : 4, bytes = group * bits / 8;
    for (uint32_t g = 0; g + group <= w; g += group) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < group; ++i) v |= static_cast<uint64_t>(s[g + i] & ((1u << bits) - 1)) << (i * bits);
        for (uint32_t b = 0; b < bytes; ++b) dst[g / group * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

const bool registered = [] {
    ctl_register("raw", "raw [format 12..16 | level 0..1 | stall on|off | release]: the raw channel's pixel format and flat-field level, frames that stop coming, frames held",
                 [](const std::vector<std::string> &a) -> std::string {
                     std::lock_guard lk(raw().mu);
                     if (a.size() == 2 && a[0] == "format") {
                         uint32_t f = static_cast<uint32_t>(std::stoul(a[1]));
                         if (!bits_of(f)) return "error: format 12..16";
                         raw().format = f;
                         return "";
                     }
                     if (a.size() == 1 && a[0] == "release") {
                         for (const auto &[phys, size] : raw().held) mmz_free(phys);
                         raw().released += raw().held.size();
                         raw().held.clear();
                         return "";
                     }
                     if (a.size() == 2 && a[0] == "stall") {
                         raw().stall = a[1] == "on";
                         return "";
                     }
                     if (a.size() == 2 && a[0] == "level") {
                         double l = std::stod(a[1]);
                         if (!(l > 0 && l <= 1)) return "error: level 0..1";
                         raw().level = l;
                         return "";
                     }
                     std::ostringstream o;
                     o << "format " << raw().format << " level " << raw().level << " dump " << raw().bayer_dump << " reg "
                       << hex(reg_read(kDumpReg)) << " depth " << raw().depth[VI_RAW_CHN] << " held " << raw().held.size()
                       << " got " << raw().got << " released " << raw().released << " waiting " << raw().waiting << '\n';
                     return o.str();
                 });
    return true;
}();

}  // namespace

// The sensor's raw picture for the raw channel: w x h samples of `bits` bits.
void raw_picture(uint32_t w, uint32_t h, uint32_t bayer, uint32_t bits, uint32_t black12, double level, std::vector<uint16_t> &out)
{
    out.resize(static_cast<size_t>(w) * h);
    const double full = static_cast<double>((1u << bits) - 1);
    const double black = black12 * std::pow(2.0, static_cast<int>(bits) - 12);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            int c, k;
            bayer_site(bayer, x, y, c, k);
            double v = black + level * lens_falloff(x, y, w, h, c) * (full - black);
            out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, static_cast<long>(full)));
        }
}

}  // namespace sim

using sim::err;
using sim::raw;

HI_S32 HI_MPI_VI_SetDevDumpAttr(VI_DEV dev, const mpi_vi_dump_attr_s *p)
{
    return sim::mpi_call("HI_MPI_VI_SetDevDumpAttr", p ? sim::store_words_text(p, sizeof *p) : "null", [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(raw().mu);
        if (raw().bayer_dump) return err(QF_ERR_NOT_PERM);  // not while dumping
        raw().dump = *p;
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetDevDumpAttr(VI_DEV dev, mpi_vi_dump_attr_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!p) return err(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_VI_GetDevDumpAttr")) return err(code);
    std::lock_guard lk(raw().mu);
    *p = raw().dump;
    return 0;
}

HI_S32 HI_MPI_VI_EnableBayerDump(VI_DEV dev)
{
    return sim::mpi_call("HI_MPI_VI_EnableBayerDump", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(raw().mu);
        raw().bayer_dump = true;
        return 0;
    });
}

HI_S32 HI_MPI_VI_DisableBayerDump(VI_DEV dev)
{
    return sim::mpi_call("HI_MPI_VI_DisableBayerDump", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(raw().mu);
        raw().bayer_dump = false;
        return 0;
    });
}

HI_S32 HI_MPI_VI_SetFrameDepth(VI_CHN chn, HI_U32 depth)
{
    return sim::mpi_call("HI_MPI_VI_SetFrameDepth", "chn=" + std::to_string(chn) + " depth=" + std::to_string(depth), [&]() -> HI_S32 {
        if (chn < 0 || chn >= 32 || depth > 8) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(raw().mu);
        raw().depth[chn] = depth;
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetFrame(VI_CHN chn, mpi_video_frame_info_s *f, HI_S32 ms)
{
    const uint64_t deadline = qf_clock_ns() + static_cast<uint64_t>(std::max(ms, 0)) * 1000000u;
    return sim::mpi_call("HI_MPI_VI_GetFrame", "chn=" + std::to_string(chn) + " ms=" + std::to_string(ms), [&]() -> HI_S32 {
        if (!f) return err(QF_ERR_NULL_PTR);
        if (chn != VI_RAW_CHN) return err(QF_ERR_ILLEGAL_PARAM);
        auto ready = [] {
            std::lock_guard lk(raw().mu);
            return !raw().stall && raw().bayer_dump && raw().depth[VI_RAW_CHN] >= 1 && sim::reg_read(sim::kDumpReg) == 1 &&
                   raw().held.size() < raw().depth[VI_RAW_CHN];
        };
        sim::IspView isp = sim::isp_view();
        {
            std::lock_guard lk(raw().mu);
            ++raw().waiting;
        }
        bool timed_out = false;
        while (!ready() || !isp.initialised || isp.width == 0 || isp.height == 0) {
            if (qf_clock_ns() >= deadline) {
                timed_out = true;
                break;
            }
            qf_sleep_ms(10);
            isp = sim::isp_view();
        }
        {
            std::lock_guard lk(raw().mu);
            --raw().waiting;
        }
        if (timed_out) return err(QF_ERR_TIMEOUT);
        mpi_isp_pub_attr_s pub{};
        HI_MPI_ISP_GetPubAttr(0, &pub);
        uint32_t fmt, time_ref;
        double level;
        {
            std::lock_guard lk(raw().mu);
            fmt = raw().format;
            level = raw().level;
            time_ref = raw().time_ref += 2;
        }
        const uint32_t w = isp.width, h = isp.height, bits = sim::bits_of(fmt);
        const uint32_t stride = (sim::row_bytes(fmt, w) + 15) / 16 * 16;
        std::vector<uint16_t> samples;
        sim::raw_picture(w, h, pub.enBayer, bits, isp.black_level, level, samples);
        uint8_t *mem = nullptr;
        uint32_t phys = sim::mmz_alloc("vi.raw", stride * h, &mem);
        if (!phys) return err(QF_ERR_NOMEM);
        for (uint32_t y = 0; y < h; ++y) sim::pack_row(fmt, &samples[static_cast<size_t>(y) * w], w, mem + static_cast<size_t>(y) * stride);
        std::memset(f, 0, sizeof *f);
        f->stVFrame.u32Width = w;
        f->stVFrame.u32Height = h;
        f->stVFrame.enPixelFormat = fmt;
        f->stVFrame.u32PhyAddr[0] = phys;
        f->stVFrame.u32Stride[0] = stride;
        f->stVFrame.u32TimeRef = time_ref;
        f->stVFrame.u64pts = qf_clock_ns() / 1000;
        std::lock_guard lk(raw().mu);
        raw().held[phys] = stride * h;
        ++raw().got;
        return 0;
    });
}

HI_S32 HI_MPI_VI_ReleaseFrame(VI_CHN chn, const mpi_video_frame_info_s *f)
{
    return sim::mpi_call("HI_MPI_VI_ReleaseFrame", "chn=" + std::to_string(chn), [&]() -> HI_S32 {
        if (!f) return err(QF_ERR_NULL_PTR);
        if (chn != VI_RAW_CHN) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(raw().mu);
        auto it = raw().held.find(f->stVFrame.u32PhyAddr[0]);
        if (it == raw().held.end()) return err(QF_ERR_ILLEGAL_PARAM);
        sim::mmz_free(it->first);
        raw().held.erase(it);
        ++raw().released;
        return 0;
    });
}

HI_S32 HI_MPI_ISP_MeshShadingCalibration(const HI_U16 *src, const mpi_isp_mlsc_calibration_cfg_s *cfg,
                                         mpi_isp_mesh_shading_table_s *tables)
{
    return sim::mpi_call("HI_MPI_ISP_MeshShadingCalibration", cfg ? sim::store_words_text(cfg, sizeof *cfg) : "null", [&]() -> HI_S32 {
        if (!src || !cfg || !tables || !tables->pu32Table[0] || !tables->pu32Table[1] || !tables->pu32Table[2])
            return err(QF_ERR_NULL_PTR);
        const uint32_t w = cfg->u16ImgWidth, h = cfg->u16ImgHeight, bits = cfg->u32RawBit;
        if (cfg->u32Version != 1 || cfg->enBayer > BAYER_BGGR || w < 64 || h < 64 ||
            (bits != 8 && bits != 10 && bits != 12 && bits != 14 && bits != 16))
            return err(QF_ERR_ILLEGAL_PARAM);
        constexpr int N = ISP_MLSC_GRID;
        // Each sample counts towards its nearest node.
        std::vector<double> sum(3 * N * N, 0.0), cnt(3 * N * N, 0.0);
        std::vector<int> nx(w), ny(h);
        for (uint32_t x = 0; x < w; ++x) nx[x] = static_cast<int>(std::lround(static_cast<double>(x) * (N - 1) / (w - 1)));
        for (uint32_t y = 0; y < h; ++y) ny[y] = static_cast<int>(std::lround(static_cast<double>(y) * (N - 1) / (h - 1)));
        double black[4];
        for (int k = 0; k < 4; ++k) black[k] = cfg->au16BlackLevel[k] * std::pow(2.0, static_cast<int>(bits) - 12);
        for (uint32_t y = 0; y < h; ++y) {
            const HI_U16 *row = src + static_cast<size_t>(y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                int c, k;
                sim::bayer_site(cfg->enBayer, x, y, c, k);
                const size_t i = (static_cast<size_t>(c) * N + ny[y]) * N + nx[x];
                sum[i] += row[x] - black[k];
                cnt[i] += 1;
            }
        }
        for (int c = 0; c < 3; ++c) {
            double peak = 0;
            for (int i = 0; i < N * N; ++i) {
                const size_t j = static_cast<size_t>(c) * N * N + i;
                if (cnt[j] == 0 || sum[j] <= 0) return err(QF_ERR_ILLEGAL_PARAM);  // a dark or empty cell cannot be flattened
                sum[j] /= cnt[j];
                peak = std::max(peak, sum[j]);
            }
            for (int i = 0; i < N * N; ++i) {
                double g = 1024.0 * peak / sum[static_cast<size_t>(c) * N * N + i];
                tables->pu32Table[c][i] = static_cast<HI_U32>(std::clamp(std::lround(g), 256L, 16384L));
            }
        }
        return 0;
    });
}

namespace sim {
namespace {

// "/dev/mem": the calibration opens it as the board's way to map memory; the mapping itself goes
// through HI_MPI_SYS_Mmap, so the device only has to be there.
class DevMem : public Device {
public:
    int ioctl(unsigned long, void *) override
    {
        errno = ENOTTY;
        return -1;
    }
};

const bool mem_registered = [] {
    device_register("/dev/mem", [] { return std::make_shared<DevMem>(); });
    return true;
}();

}  // namespace
}  // namespace sim
