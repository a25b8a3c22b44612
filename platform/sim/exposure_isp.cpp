// The platform ISP's exposure-library slot on the simulated module: registration, and once per
// produced frame the histogram of the exposed scene handed to the library, whose integration
// times, ISO and zone weights (for the next frame) are kept.
#include <cstring>
#include <iomanip>
#include <sstream>

#include "exposure_model.h"
#include "history.h"
#include "isp_thread_cpu.h"
#include "mpi/mpi_isp_ae.h"
#include "picture.h"
#include "sim.h"

namespace sim {
namespace {

constexpr size_t kTraceMax = 10000;

struct AeLib {
    std::mutex mu;
    bool registered = false, initialised = false;
    std::string name;
    mpi_ae_exp_func_s fn{};
    uint64_t runs = 0;
    mpi_isp_ae_result_s last{};
    uint8_t weights[kAeZoneRows][kAeZoneColumns];
    History<AeFrame> trace{kTraceMax};
    AeLib() { std::memset(weights, 1, sizeof weights); }
};

AeLib &lib()
{
    // Never destroyed: the ISP threads use it until the process ends.
    static AeLib &l = *new AeLib;
    return l;
}

// One produced frame: the iris moves, the scene is metered with the weights of the previous
// frame's result, and the library runs.
void frame_step(const FrameInfo &f)
{
    iris_frame_advance(f.frame);
    AeLib &l = lib();
    uint8_t weights[kAeZoneRows][kAeZoneColumns];
    mpi_ae_exp_func_s fn;
    bool registered, init;
    mpi_isp_ae_result_s result;
    {
        std::lock_guard lk(l.mu);
        std::memcpy(weights, l.weights, sizeof weights);
        fn = l.fn;
        registered = l.registered;
        init = registered && !l.initialised;
        if (init) l.initialised = true;
        result = l.last;
    }
    static thread_local uint32_t hist[kAeHistEntries];
    double mean = 0;
    exposure_histogram(f, weights, hist, &mean);
    mpi_isp_ae_info_s info{};
    info.u32FrameCnt = static_cast<HI_U32>(f.frame);
    info.u32Width = kStatsW;
    info.u32Height = kStatsH;
    info.u32ZoneRows = kAeZoneRows;
    info.u32ZoneColumns = kAeZoneColumns;
    info.pu32Histogram = hist;
    info.u32HistEntries = kAeHistEntries;
    const bool ran = registered && fn.pfn_ae_run;
    {
        FirmwareCallback firmware;
        if (init && fn.pfn_ae_init) fn.pfn_ae_init(0, nullptr);
        if (ran) fn.pfn_ae_run(0, &info, &result, 0);
    }

    const FrameExposure e = exposure_of(f);
    AeFrame t;
    t.frame = f.frame;
    t.time_ns = f.time_ns;
    t.lux = e.lux;
    t.t_ms = e.t_s * 1e3;
    t.gain_db = f.gain_db;
    t.iris = e.iris;
    t.vmax = f.vmax;
    t.lines = f.lines_long;
    t.fps = f.fps;
    t.hcg = f.hcg;
    t.shutter_error = sensor_state().shutter_error;
    t.mean = mean;
    t.int_time_us = result.au32IntTime[0];
    t.iso = result.u32Iso;
    std::lock_guard lk(l.mu);
    if (ran) {
        ++l.runs;
        l.last = result;
        std::memcpy(l.weights, result.au8WeightTable, sizeof l.weights);
    }
    l.trace.push(t);
}

std::string exposure_text()
{
    AeLibView v = ae_lib_view();
    auto tr = ae_trace(1);
    std::ostringstream o;
    o << std::fixed << std::setprecision(3);
    o << "ae_lib " << (v.registered ? v.name : std::string("-")) << "\nruns " << v.runs;
    if (!tr.empty()) {
        const AeFrame &t = tr.back();
        o << "\nframe " << t.frame << "\nlux " << t.lux << "\nintegration_ms " << t.t_ms << "\nlines " << t.lines << "\nvmax "
          << t.vmax << "\nfps " << t.fps << "\ngain_db " << t.gain_db << "\nhcg " << t.hcg << "\niris " << t.iris << "\nmean "
          << t.mean << "\nshutter_error " << t.shutter_error;
    }
    int zones = 0;
    for (auto &row : v.weights)
        for (uint8_t w : row) zones += w != 0;
    o << "\niso " << v.iso << "\nint_time_us " << v.int_time_us[0] << ' ' << v.int_time_us[1] << "\nweighted_zones " << zones << '\n';
    return o.str();
}

const bool registered = [] {
    frame_hook_add(0, frame_step);
    ctl_register("exposure", "exposure: the last frame's exposure (light, integration, gain, iris, picture mean) and the ISP's AE library",
                 [](const std::vector<std::string> &) { return exposure_text(); });
    return true;
}();

}  // namespace

AeLibView ae_lib_view()
{
    AeLibView v;
    AeLib &l = lib();
    std::lock_guard lk(l.mu);
    v.registered = l.registered;
    v.name = l.name;
    v.runs = l.runs;
    v.iso = l.last.u32Iso;
    std::memcpy(v.int_time_us, l.last.au32IntTime, sizeof v.int_time_us);
    std::memcpy(v.weights, l.weights, sizeof v.weights);
    return v;
}

std::vector<AeFrame> ae_trace(size_t n)
{
    AeLib &l = lib();
    std::lock_guard lk(l.mu);
    return l.trace.last(n);
}

void ae_trace_clear()
{
    std::lock_guard lk(lib().mu);
    lib().trace.clear();
}

}  // namespace sim

using sim::lib;
using sim::mpi_call;

HI_S32 HI_MPI_ISP_AELibRegCallBack(ISP_DEV dev, const mpi_alg_lib_s *alg, const mpi_ae_register_s *reg)
{
    std::string name = alg ? std::string(alg->acLibName, strnlen(alg->acLibName, sizeof alg->acLibName)) : "";
    return mpi_call("HI_MPI_ISP_AELibRegCallBack", "dev=" + std::to_string(dev) + " lib=" + name, [&]() -> HI_S32 {
        if (!alg || !reg) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (dev != 0 || name.empty() || !reg->stAeExpFunc.pfn_ae_run) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(lib().mu);
        lib().registered = true;
        lib().initialised = false;
        lib().name = name;
        lib().fn = reg->stAeExpFunc;
        std::memset(lib().weights, 1, sizeof lib().weights);
        return 0;
    });
}

HI_S32 HI_MPI_ISP_AELibUnRegCallBack(ISP_DEV dev, const mpi_alg_lib_s *alg)
{
    return mpi_call("HI_MPI_ISP_AELibUnRegCallBack", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (!alg) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        std::lock_guard lk(lib().mu);
        if (!lib().registered) return static_cast<HI_S32>(QF_ERR_UNEXIST);
        lib().registered = false;
        lib().fn = {};
        return 0;
    });
}
