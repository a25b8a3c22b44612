// Defective pixels of the simulated sensor and the platform ISP's defect-pixel correction. The
// sensor carries a seeded list (none until one is seeded) of hot pixels (stuck towards full scale by an amplitude) and dead
// pixels (no signal); they show in the picture until the static correction's table lists them.
// The calibration looks for them over some frames: pixels of its type whose amplitude reaches its
// threshold, the threshold moved until the count lies between the minimum and the maximum, or
// failed at its time limit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "dpc_model.h"
#include "mpi/mpi_isp_dpc.h"
#include "picture.h"
#include "sim.h"

namespace sim {
namespace {

struct Defect {
    uint32_t x, y;
    bool hot;
    uint32_t amplitude;  // 0..255: a hot pixel's excess towards full scale; dead pixels 255
};

constexpr uint32_t kMinFrames = 4;  // frames the calibration looks before it judges

struct Dpc {
    std::mutex mu;
    std::vector<Defect> defects;
    std::unique_ptr<mpi_isp_dp_attr_s> attr{new mpi_isp_dp_attr_s{}};
    std::unique_ptr<mpi_isp_dp_calibrate_s> cal{new mpi_isp_dp_calibrate_s{}};
    bool running = false, fail_next = false;
    uint32_t frames = 0, thresh = 0;
    // A flawless sensor until a list is seeded ("dpc defects HOT DEAD SEED").
    void seed(uint32_t hot, uint32_t dead, uint32_t s)
    {
        defects.clear();
        uint32_t v = s * 2654435761u + 1;
        auto next = [&v] { return v = v * 1664525u + 1013904223u; };
        for (uint32_t i = 0; i < hot + dead; ++i) {
            Defect d;
            d.x = 16 + (next() >> 8) % (1920 - 32);
            d.y = 16 + (next() >> 8) % (1080 - 32);
            d.hot = i < hot;
            d.amplitude = d.hot ? 40 + (next() >> 8) % 216 : 255;
            defects.push_back(d);
        }
    }
};

Dpc &dpc()
{
    // Never destroyed: the frame thread and the encoders use it until the process ends.
    static Dpc &d = *new Dpc;
    return d;
}

// The working pixel that holds sensor pixel (x, y), or false.
bool working_pixel(const LinearPicture &pic, uint32_t x, uint32_t y, uint32_t *wx, uint32_t *wy)
{
    const double fx = (x + 0.5 - pic.x0) / pic.scale_x, fy = (y + 0.5 - pic.y0) / pic.scale_y;
    if (fx < 0 || fy < 0 || fx >= pic.w || fy >= pic.h) return false;
    *wx = static_cast<uint32_t>(fx), *wy = static_cast<uint32_t>(fy);
    return true;
}

// The defects on the exposed picture: a working pixel holds the mean of the sensor pixels it covers.
void defect_stage(const FrameInfo &, LinearPicture &pic)
{
    std::vector<Defect> defects;
    {
        std::lock_guard lk(dpc().mu);
        defects = dpc().defects;
    }
    const float share = static_cast<float>(1.0 / std::max(1.0, pic.scale_x * pic.scale_y));
    for (const Defect &d : defects) {
        uint32_t x, y;
        if (!working_pixel(pic, d.x, d.y, &x, &y)) continue;
        const size_t i = static_cast<size_t>(y) * pic.w + x;
        for (std::vector<float> *plane : {&pic.r, &pic.g, &pic.b}) {
            float &p = (*plane)[i];
            if (d.hot) p += share * std::max(0.0f, d.amplitude / 255.0f * (1.0f - p));
            else p -= share * p;
        }
    }
}

// The static correction: each listed pixel takes the mean of its row neighbours.
void correction_stage(const FrameInfo &, LinearPicture &pic)
{
    std::vector<uint32_t> table;
    {
        std::lock_guard lk(dpc().mu);
        const mpi_isp_dp_attr_s &a = *dpc().attr;
        if (!a.bEnableStatic) return;
        const uint32_t n = std::min<uint32_t>(a.u32Count & 0xFFFF, ISP_DPC_TABLE_MAX);
        table.assign(a.au32BrightTable, a.au32BrightTable + n);
        const uint32_t dark = std::min<uint32_t>(a.u32Count >> 16, ISP_DPC_TABLE_MAX);
        table.insert(table.end(), a.au32DarkTable, a.au32DarkTable + dark);
    }
    if (pic.w < 3) return;
    for (uint32_t e : table) {
        uint32_t x, y;
        if (!working_pixel(pic, e & 0xFFFF, e >> 16, &x, &y)) continue;
        const uint32_t l = x > 0 ? x - 1 : x + 1, r = x + 1 < pic.w ? x + 1 : x - 1;
        const size_t row = static_cast<size_t>(y) * pic.w;
        for (std::vector<float> *plane : {&pic.r, &pic.g, &pic.b}) (*plane)[row + x] = 0.5f * ((*plane)[row + l] + (*plane)[row + r]);
    }
}

// One frame of a running calibration.
void frame_step(const FrameInfo &)
{
    std::lock_guard lk(dpc().mu);
    Dpc &d = dpc();
    if (!d.running) return;
    mpi_isp_dp_calibrate_s &c = *d.cal;
    ++d.frames;
    const bool hot = c.enStaticDPType == 0;
    std::vector<uint32_t> found;
    for (const Defect &p : d.defects)
        if (p.hot == hot && p.amplitude >= d.thresh) found.push_back((p.y << 16) | p.x);
    const uint32_t max = c.u32CountMax & 0xFFFF, min = c.u32CountMin & 0xFFFF;
    const bool in_range = found.size() <= std::min<uint32_t>(max, ISP_DPC_TABLE_MAX) && found.size() >= min;
    if (d.frames >= kMinFrames && in_range && !d.fail_next) {
        std::sort(found.begin(), found.end());
        std::copy(found.begin(), found.end(), c.au32Table);
        c.u16Count = static_cast<HI_U16>(found.size());
        c.u32FinishThresh = d.thresh;
        c.enStatus = ISP_DPC_CAL_SUCCESS;
        c.bEnableDetect = 0;
        d.running = false;
        return;
    }
    if (d.frames >= (c.u32TimeLimit & 0xFFFF)) {
        c.u32FinishThresh = d.thresh;
        c.u16Count = 0;
        c.enStatus = ISP_DPC_CAL_FAILED;
        c.bEnableDetect = 0;
        d.running = false;
        d.fail_next = false;
        return;
    }
    if (found.size() > max && d.thresh < 255) ++d.thresh;
    else if (found.size() < min && d.thresh > 0) --d.thresh;
}

std::string status()
{
    std::lock_guard lk(dpc().mu);
    const Dpc &d = dpc();
    const mpi_isp_dp_attr_s &a = *d.attr;
    const mpi_isp_dp_calibrate_s &c = *d.cal;
    uint32_t hot = 0;
    for (const Defect &p : d.defects) hot += p.hot;
    std::ostringstream o;
    o << "defects " << hot << " hot " << d.defects.size() - hot << " dead\ndynamic " << a.bEnableDynamic << " slope " << a.u32Slope
      << " thresh " << a.u32Thresh << "\nstatic " << a.bEnableStatic << " bright " << (a.u32Count & 0xFFFF) << " dark "
      << (a.u32Count >> 16) << "\ncalibration "
      << (d.running ? "running" : d.frames == 0 ? "idle" : c.enStatus == ISP_DPC_CAL_SUCCESS ? "done" : c.enStatus == ISP_DPC_CAL_FAILED ? "failed" : "idle")
      << " found " << c.u16Count << " thresh " << c.u32FinishThresh << " frames " << d.frames << '\n';
    return o.str();
}

std::string command(const std::vector<std::string> &args)
{
    if (args.empty()) return status();
    if (args[0] == "table" && args.size() == 1) {
        // The table the last calibration found, in its order: "x y" per pixel.
        std::lock_guard lk(dpc().mu);
        const mpi_isp_dp_calibrate_s &c = *dpc().cal;
        std::ostringstream o;
        o << "table " << c.u16Count << '\n';
        for (uint32_t i = 0; i < c.u16Count && i < ISP_DPC_TABLE_MAX; ++i) o << (c.au32Table[i] & 0xFFFF) << ' ' << (c.au32Table[i] >> 16) << '\n';
        return o.str();
    }
    if (args[0] == "fail" && args.size() == 1) {
        std::lock_guard lk(dpc().mu);
        dpc().fail_next = true;
        return "";
    }
    if (args[0] == "defects" && args.size() == 4) {
        char *end = nullptr;
        uint32_t v[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned long n = std::strtoul(args[1 + i].c_str(), &end, 10);
            if (!end || *end || n > 4000) return "error: dpc defects HOT DEAD SEED, each 0..4000\n";
            v[i] = static_cast<uint32_t>(n);
        }
        std::lock_guard lk(dpc().mu);
        dpc().seed(v[0], v[1], v[2]);
        return "";
    }
    return "error: dpc [table | fail | defects HOT DEAD SEED]\n";
}

const bool registered = [] {
    frame_hook_add(0, frame_step);
    picture_stage_add(kStageSensor + 50, "defects", defect_stage);
    picture_stage_add(kStageIspRaw, "defect correction", correction_stage);
    ctl_register("dpc",
                 "dpc [table | fail | defects HOT DEAD SEED]: the sensor's defective pixels, the correction's state and the calibration's; "
                 "'table' lists the pixels the last calibration found, 'fail' makes the next calibration fail, 'defects' seeds a new list",
                 command);
    return true;
}();

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> dpc_hot_pixels()
{
    std::lock_guard lk(dpc().mu);
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const Defect &d : dpc().defects)
        if (d.hot) v.emplace_back(d.x, d.y);
    return v;
}

}  // namespace sim

HI_S32 HI_MPI_ISP_GetDPCalibrate(ISP_DEV, mpi_isp_dp_calibrate_s *p)
{
    if (!p) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_GetDPCalibrate")) return static_cast<HI_S32>(code);
    std::lock_guard lk(sim::dpc().mu);
    *p = *sim::dpc().cal;
    if (sim::dpc().running) p->enStatus = ISP_DPC_CAL_RUNNING;
    return 0;
}

HI_S32 HI_MPI_ISP_SetDPCalibrate(ISP_DEV dev, const mpi_isp_dp_calibrate_s *p)
{
    return sim::mpi_call("HI_MPI_ISP_SetDPCalibrate", p ? "enable=" + std::to_string(p->bEnable) + " detect=" + std::to_string(p->bEnableDetect) : "null",
                         [&]() -> HI_S32 {
                             if (!p) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
                             if (dev != 0 || p->enStaticDPType > 1) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
                             std::lock_guard lk(sim::dpc().mu);
                             sim::Dpc &d = sim::dpc();
                             mpi_isp_dp_calibrate_s &c = *d.cal;
                             // Only the settings are taken; the table, count and status are the platform's.
                             c.bEnable = p->bEnable, c.bEnableDetect = p->bEnableDetect, c.enStaticDPType = p->enStaticDPType;
                             c.u32StartThresh = p->u32StartThresh, c.u32CountMax = p->u32CountMax, c.u32CountMin = p->u32CountMin;
                             c.u32TimeLimit = p->u32TimeLimit;
                             if (c.bEnable && c.bEnableDetect) {
                                 d.running = true;
                                 d.frames = 0;
                                 d.thresh = c.u32StartThresh & 0xFF;
                                 c.u16Count = 0;
                                 c.enStatus = ISP_DPC_CAL_RUNNING;
                             }
                             return 0;
                         });
}

HI_S32 HI_MPI_ISP_GetDPAttr(ISP_DEV, mpi_isp_dp_attr_s *p)
{
    if (!p) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_GetDPAttr")) return static_cast<HI_S32>(code);
    std::lock_guard lk(sim::dpc().mu);
    *p = *sim::dpc().attr;
    return 0;
}

// Not journalled: the sub-block sets the strength every frame.
HI_S32 HI_MPI_ISP_SetDPAttr(ISP_DEV dev, const mpi_isp_dp_attr_s *p)
{
    if (!p) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_SetDPAttr")) return static_cast<HI_S32>(code);
    if (dev != 0) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
    std::lock_guard lk(sim::dpc().mu);
    *sim::dpc().attr = *p;
    return 0;
}
