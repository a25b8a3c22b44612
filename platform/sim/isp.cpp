// The ISP of the simulated platform: sensor callbacks, memory init, WDR mode, public
// attributes, init, the run loop and the vertical-sync wait.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "mpi/mpi_isp.h"
#include "sim.h"
#include "video_models.h"

namespace sim {
namespace {

struct Isp {
    std::mutex mu;
    bool sensor_registered = false;
    uint32_t sensor_id = 0;
    mpi_isp_sensor_register_s sensor{};
    bool mem_init = false, initialised = false, running = false;
    mpi_isp_wdr_mode_s wdr{};
    bool pub_set = false;
    mpi_isp_pub_attr_s pub{};
    mpi_isp_cmos_default_s defaults{};
    mpi_isp_cmos_black_level_s black{};
};

Isp &isp()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Isp &s = *new Isp;
    return s;
}

constexpr HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

bool wdr_mode_valid(uint32_t m)
{
    return m == ISP_WDR_MODE_NONE || m == ISP_WDR_MODE_2TO1_LINE || m == ISP_WDR_MODE_3TO1_LINE;
}

std::string pub_text(const mpi_isp_pub_attr_s &p)
{
    std::ostringstream o;
    o << "wnd=" << p.stWndRect.s32X << "," << p.stWndRect.s32Y << "," << p.stWndRect.u32Width << "x" << p.stWndRect.u32Height
      << " sns=" << p.stSnsSize.u32Width << "x" << p.stSnsSize.u32Height << " fps=" << p.f32FrameRate << " bayer=" << p.enBayer;
    return o.str();
}

const bool registered = [] {
    ctl_register("isp", "isp: the ISP's state (init, WDR mode, public attributes)", [](const std::vector<std::string> &) {
        IspView v = isp_view();
        std::ostringstream o;
        o << "sensor_registered " << v.sensor_registered << "\nsensor_id " << v.sensor_id << "\nmem_init " << v.mem_init
          << "\ninitialised " << v.initialised << "\nrunning " << v.running << "\nwdr_mode " << v.wdr_mode << "\nsize "
          << v.width << "x" << v.height << "\nfps " << v.fps << "\nblack_level " << v.black_level
          << "\nawb_lib " << v.awb_lib_registered << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

bool awb_lib_registered();

IspView isp_view()
{
    IspView v;
    {
        Isp &s = isp();
        std::lock_guard lk(s.mu);
        v.sensor_registered = s.sensor_registered;
        v.sensor_id = s.sensor_id;
        v.mem_init = s.mem_init;
        v.initialised = s.initialised;
        v.running = s.running;
        v.wdr_mode = s.wdr.enWDRMode;
        v.width = s.pub.stWndRect.u32Width;
        v.height = s.pub.stWndRect.u32Height;
        v.fps = s.pub.f32FrameRate;
        v.black_level = s.black.au16BlackLevel[0];
    }
    v.awb_lib_registered = awb_lib_registered();
    return v;
}

}  // namespace sim

using sim::isp;
using sim::mpi_call;
using sim::err;

HI_S32 HI_MPI_ISP_SensorRegCallBack(ISP_DEV dev, HI_U32 id, const mpi_isp_sensor_register_s *reg)
{
    return mpi_call("HI_MPI_ISP_SensorRegCallBack", "dev=" + std::to_string(dev) + " id=" + std::to_string(id), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!reg) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(isp().mu);
        isp().sensor = *reg;
        isp().sensor_id = id;
        isp().sensor_registered = true;
        return 0;
    });
}

HI_S32 HI_MPI_ISP_SensorUnRegCallBack(ISP_DEV dev, HI_U32 id)
{
    return mpi_call("HI_MPI_ISP_SensorUnRegCallBack", "dev=" + std::to_string(dev) + " id=" + std::to_string(id), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(isp().mu);
        if (!isp().sensor_registered) return err(QF_ERR_UNEXIST);
        isp().sensor_registered = false;
        isp().sensor = {};
        return 0;
    });
}

HI_S32 HI_MPI_ISP_MemInit(ISP_DEV dev)
{
    return mpi_call("HI_MPI_ISP_MemInit", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(isp().mu);
        if (!isp().sensor_registered) return err(QF_ERR_NOT_READY);
        if (isp().initialised) return err(QF_ERR_EXIST);
        isp().mem_init = true;
        return 0;
    });
}

HI_S32 HI_MPI_ISP_SetWDRMode(ISP_DEV dev, const mpi_isp_wdr_mode_s *m)
{
    std::string a = m ? "mode=" + std::to_string(m->enWDRMode) : "null";
    return mpi_call("HI_MPI_ISP_SetWDRMode", a, [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!m) return err(QF_ERR_NULL_PTR);
        if (!sim::wdr_mode_valid(m->enWDRMode)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(isp().mu);
        if (!isp().mem_init) return err(QF_ERR_NOT_READY);
        isp().wdr = *m;  // on a running ISP it applies from the next frame
        sim::object_set("isp.dev0.wdr", a);
        return 0;
    });
}

HI_S32 HI_MPI_ISP_GetWDRMode(ISP_DEV dev, mpi_isp_wdr_mode_s *m)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!m) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(isp().mu);
    *m = isp().wdr;
    return 0;
}

HI_S32 HI_MPI_ISP_SetPubAttr(ISP_DEV dev, const mpi_isp_pub_attr_s *p)
{
    std::string a = p ? sim::pub_text(*p) : "null";
    return mpi_call("HI_MPI_ISP_SetPubAttr", a, [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        const auto &w = p->stWndRect;
        const auto &z = p->stSnsSize;
        bool ok = z.u32Width > 0 && z.u32Height > 0 && z.u32Width <= 4096 && z.u32Height <= 4096 && w.s32X >= 0 &&
                  w.s32Y >= 0 && w.u32Width > 0 && w.u32Height > 0 &&
                  static_cast<uint64_t>(w.s32X) + w.u32Width <= z.u32Width &&
                  static_cast<uint64_t>(w.s32Y) + w.u32Height <= z.u32Height && p->f32FrameRate > 0.0f &&
                  p->f32FrameRate <= 120.0f && p->enBayer <= BAYER_BGGR;
        if (!ok) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(isp().mu);
        if (!isp().mem_init) return err(QF_ERR_NOT_READY);
        isp().pub = *p;
        isp().pub_set = true;
        sim::object_set("isp.dev0.pub", a);
        return 0;
    });
}

HI_S32 HI_MPI_ISP_GetPubAttr(ISP_DEV dev, mpi_isp_pub_attr_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!p) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(isp().mu);
    if (!isp().pub_set) return err(QF_ERR_NOT_READY);
    *p = isp().pub;
    return 0;
}

HI_S32 HI_MPI_ISP_Init(ISP_DEV dev)
{
    return mpi_call("HI_MPI_ISP_Init", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        mpi_isp_sensor_exp_func_s fn;
        {
            std::lock_guard lk(isp().mu);
            if (!isp().mem_init || !isp().pub_set) return err(QF_ERR_NOT_READY);
            if (isp().initialised) return err(QF_ERR_EXIST);
            fn = isp().sensor.stSnsExp;
        }
        // The sensor's defaults are asked for now, when the driver knows its sensor type.
        mpi_isp_cmos_default_s def{};
        mpi_isp_cmos_black_level_s black{};
        if (fn.pfn_cmos_get_isp_default) fn.pfn_cmos_get_isp_default(dev, &def);
        if (fn.pfn_cmos_get_isp_black_level) fn.pfn_cmos_get_isp_black_level(dev, &black);
        std::lock_guard lk(isp().mu);
        isp().defaults = def;
        isp().black = black;
        isp().initialised = true;
        return 0;
    });
}

HI_S32 HI_MPI_ISP_Run(ISP_DEV dev)
{
    HI_S32 r = mpi_call("HI_MPI_ISP_Run", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(isp().mu);
        if (!isp().initialised) return err(QF_ERR_NOT_READY);
        if (isp().running) return err(QF_ERR_BUSY);
        isp().running = true;
        return 0;
    });
    if (r != 0) return r;
    sim::pipeline_run();  // until the ISP exits
    std::lock_guard lk(isp().mu);
    isp().running = false;
    return 0;
}

HI_S32 HI_MPI_ISP_Exit(ISP_DEV dev)
{
    return mpi_call("HI_MPI_ISP_Exit", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        sim::pipeline_stop();
        std::lock_guard lk(isp().mu);
        isp().mem_init = isp().initialised = isp().pub_set = false;
        isp().wdr = {};
        return 0;
    });
}

namespace sim {
namespace {

// The frame thread waits for vertical syncs until the process ends; once it is ending, the
// injection table (destroyed with the other statics) is no longer looked at.
std::atomic<bool> &exiting()
{
    static std::atomic<bool> &e = *new std::atomic<bool>(false);
    static const bool hooked = [] {
        fault_take("");  // the table exists before the exit hook, so the hook runs before its end
        std::atexit([] { exiting().store(true); });
        return true;
    }();
    (void)hooked;
    return e;
}

}  // namespace
}  // namespace sim

HI_S32 HI_MPI_ISP_GetVDTimeOut(ISP_DEV dev, HI_U32 type, HI_U32 ms)
{
    // Not journalled: it runs on every frame.
    if (dev != 0 || type > ISP_VD_FE_END) return err(QF_ERR_ILLEGAL_PARAM);
    if (sim::exiting().load()) {
        sim::pipeline_vd_wait(ms);
        return err(QF_ERR_TIMEOUT);
    }
    if (sim::fault_take("HI_MPI_ISP_GetVDTimeOut")) {
        sim::pipeline_vd_wait(ms);  // a missed vertical sync still takes its time
        return err(QF_ERR_TIMEOUT);
    }
    bool ready;
    {
        std::lock_guard lk(isp().mu);
        ready = isp().initialised;
    }
    bool got = sim::pipeline_vd_wait(ms);
    if (!ready) return err(QF_ERR_NOT_READY);
    return got ? 0 : err(QF_ERR_TIMEOUT);
}
