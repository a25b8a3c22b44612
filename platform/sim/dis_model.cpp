// Digital image stabilisation of the simulated video input.
//
// DISRun runs on the caller's thread until DISExit. While stabilisation is on, it estimates the
// picture's displacement once per frame of the video input, at the frame's time: from the picture itself in the modes 0 and 1
// (the model knows the shake), or in the gyro modes by asking the registered gyro callback for
// the angular rates of the last period and integrating them. The output window moves against
// the estimate within a margin cropped from the picture; a slow average of the estimate is left
// alone, so the window stays centred when the camera only drifts.
//
// The video input keeps the frames for the stabilisation in its buffers until the run loop takes
// them: a loop that a loaded host runs late takes every frame in turn, as if it had not been late.
// Only frames beyond the buffers are lost (the oldest first). "dis hold on" holds the loop up
// until "dis hold off", as a loaded host would.
#include <cmath>
#include <condition_variable>
#include <deque>
#include <sstream>

#include "attr_store.h"
#include "camera_shake.h"
#include "mpi/mpi_vi_dis.h"
#include "qf_seam.h"
#include "sensor_model.h"

namespace sim {
namespace {

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

constexpr double kAverageSeconds = 1.0;  // time constant of the estimate's slow average
constexpr size_t kFrameBuffers = 25;     // frames the video input keeps for the run loop (its set-up's buffer count)

struct Dis {
    std::mutex mu;
    std::condition_variable cv;
    bool config_set = false, initialised = false, running = false, exit = false;
    mpi_vi_dis_callback_s cb{};
    bool cb_set = false;
    // Gyro integration.
    uint64_t last_pts = 0;
    double angle_x = 0, angle_y = 0;
    double est_dx = 0, est_dy = 0, avg_dx = 0, avg_dy = 0;
    uint64_t est_t_ns = 0;
    uint64_t runs = 0, gyro_calls = 0, gyro_failures = 0, gyro_samples = 0;
    std::deque<uint64_t> frames;  // times of the frames not estimated yet, oldest first
    bool busy = false;            // the run loop estimates a frame taken from them
    bool hold = false;            // the run loop held up
    uint64_t frames_lost = 0;     // frames the buffers could not keep
    int hook = 0;

    // The estimate starts afresh: nothing integrated, no average, no frame waiting.
    void restart()
    {
        last_pts = 0;
        angle_x = angle_y = est_dx = est_dy = avg_dx = avg_dy = 0;
        est_t_ns = 0;
        frames.clear();
    }
};

Dis &d()
{
    static Dis &s = *new Dis;  // never destroyed: the stabilisation thread runs until the process ends
    return s;
}

Store<mpi_vi_dis_config_s> &config_store()
{
    static Store<mpi_vi_dis_config_s> &s = *new Store<mpi_vi_dis_config_s>("vi.dis_config", [](mpi_vi_dis_config_s &r) {
        sentinel_fill(r);
        r.enMode = DIS_MODE_4_DOF;
    });
    return s;
}

Store<mpi_vi_dis_attr_s> &attr_store()
{
    static Store<mpi_vi_dis_attr_s> &s = *new Store<mpi_vi_dis_attr_s>("vi.dis_attr", [](mpi_vi_dis_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 0;
    });
    return s;
}

bool gyro_mode(uint32_t m) { return m == DIS_MODE_GYRO || m == DIS_MODE_GYRO_ROLL; }

// One frame period of the run loop (called without the lock).
void estimate(uint64_t now_ns)
{
    mpi_vi_dis_config_s cfg = config_store().value();
    mpi_vi_dis_attr_s attr = attr_store().value();
    double dx = 0, dy = 0;
    if (attr.bEnable == 1 && gyro_mode(cfg.enMode)) {
        mpi_vi_dis_callback_s cb;
        uint64_t begin;
        {
            std::lock_guard lk(d().mu);
            cb = d().cb;
            begin = d().last_pts;
        }
        const uint64_t end = now_ns / 1000;
        if (begin == 0) begin = end;
        mpi_dis_gyro_data_s data{};
        HI_S32 r = cb.pfnGetGyroData && begin < end ? cb.pfnGetGyroData(begin, end, &data) : err(QF_ERR_NOT_READY);
        std::lock_guard lk(d().mu);
        ++d().gyro_calls;
        if (r == 0 && data.pdX && data.pdY && data.pu64Pts && data.u32Num <= 100000) {
            uint64_t prev = begin;
            for (uint32_t i = 0; i < data.u32Num; ++i) {
                uint64_t t = data.pu64Pts[i];
                if (t < prev || t > end) continue;
                const double dt = static_cast<double>(t - prev) / 1e6;
                d().angle_x += data.pdX[i] * dt;
                d().angle_y += data.pdY[i] * dt;
                prev = t;
            }
            d().gyro_samples += data.u32Num;
            d().last_pts = end;
        } else {
            // Missing data: the estimate stays where it was.
            ++d().gyro_failures;
            if (begin == end) d().last_pts = end;
        }
        dx = d().angle_y * kShakePixelsPerRadian;
        dy = d().angle_x * kShakePixelsPerRadian;
        if (r == 0 && cb.pfnReleaseGyroData) {
            d().mu.unlock();
            cb.pfnReleaseGyroData();
            d().mu.lock();
        }
    } else {
        shake_offset(now_ns, dx, dy);
    }
    std::lock_guard lk(d().mu);
    const double dt = d().est_t_ns && now_ns > d().est_t_ns ? static_cast<double>(now_ns - d().est_t_ns) / 1e9 : 0;
    const double a = std::min(1.0, dt / kAverageSeconds);
    d().avg_dx += (dx - d().avg_dx) * a;
    d().avg_dy += (dy - d().avg_dy) * a;
    d().est_dx = dx;
    d().est_dy = dy;
    d().est_t_ns = now_ns;
    ++d().runs;
}

const bool registered = [] {
    ctl_register("dis", "dis [hold on|off]: the stabilisation's state, mode and estimate; its run loop held up",
                 [](const std::vector<std::string> &a) {
                     if (a.size() == 2 && a[0] == "hold" && (a[1] == "on" || a[1] == "off")) {
                         std::lock_guard lk(d().mu);
                         d().hold = a[1] == "on";
                         d().cv.notify_all();
                         return std::string();
                     }
                     if (!a.empty()) return std::string("error: dis [hold on|off]");
                     mpi_vi_dis_config_s cfg = config_store().value();
                     mpi_vi_dis_attr_s attr = attr_store().value();
                     const uint64_t now = qf_clock_ns();
                     DisView v = dis_view(now);
                     double sx, sy;
                     shake_offset(now, sx, sy);
                     std::lock_guard lk(d().mu);
                     std::ostringstream o;
                     o << "initialised " << d().initialised << " running " << d().running << " mode " << cfg.enMode
                       << " enable " << attr.bEnable << " callbacks " << d().cb_set << " runs " << d().runs << " gyro_calls "
                       << d().gyro_calls << " gyro_failures " << d().gyro_failures << " gyro_samples " << d().gyro_samples
                       << " waiting " << d().frames.size() + (d().busy ? 1 : 0) << " lost " << d().frames_lost << " hold "
                       << d().hold << " shake " << sx << ',' << sy << " estimate " << v.est_dx << ',' << v.est_dy << '\n';
                     return o.str();
                 });
    return true;
}();

}  // namespace

DisView dis_view(uint64_t t_ns)
{
    DisView v;
    mpi_vi_dis_attr_s attr = attr_store().value();
    mpi_vi_dis_config_s cfg = config_store().value();
    std::lock_guard lk(d().mu);
    if (!d().running || attr.bEnable != 1) return v;
    v.on = true;
    v.keep = 0.9;
    v.t_ns = t_ns;
    if (gyro_mode(cfg.enMode)) {
        v.est_dx = d().est_dx - d().avg_dx;
        v.est_dy = d().est_dy - d().avg_dy;
        v.t_ns = d().est_t_ns;
    } else {
        double sx, sy;
        shake_offset(t_ns, sx, sy);  // the picture's own motion, measured on the frame shown
        v.est_dx = sx - d().avg_dx;
        v.est_dy = sy - d().avg_dy;
    }
    return v;
}

}  // namespace sim

using sim::d;
using sim::err;

HI_S32 HI_MPI_VI_SetDISConfig(VI_DEV dev, const mpi_vi_dis_config_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    {
        std::lock_guard lk(d().mu);
        if (d().initialised) return err(QF_ERR_NOT_PERM);
    }
    HI_S32 r = sim::config_store().set("HI_MPI_VI_SetDISConfig", p, [](const mpi_vi_dis_config_s &c) { return c.enMode <= 3; });
    if (r == 0) {
        std::lock_guard lk(d().mu);
        d().config_set = true;
    }
    return r;
}

HI_S32 HI_MPI_VI_GetDISConfig(VI_DEV dev, mpi_vi_dis_config_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    return sim::config_store().get("HI_MPI_VI_GetDISConfig", p);
}

HI_S32 HI_MPI_VI_DISInit(VI_DEV dev)
{
    return sim::mpi_call("HI_MPI_VI_DISInit", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(d().mu);
        if (!d().config_set) return err(QF_ERR_NOT_READY);
        if (d().initialised) return err(QF_ERR_EXIST);
        d().initialised = true;
        d().exit = false;
        d().restart();
        return 0;
    });
}

HI_S32 HI_MPI_VI_DISExit(VI_DEV dev)
{
    return sim::mpi_call("HI_MPI_VI_DISExit", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(d().mu);
        if (!d().initialised) return err(QF_ERR_NOT_READY);
        d().initialised = false;
        d().exit = true;
        d().frames.clear();
        d().cv.notify_all();
        return 0;
    });
}

HI_S32 HI_MPI_VI_SetDISAttr(VI_DEV dev, const mpi_vi_dis_attr_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    {
        std::lock_guard lk(d().mu);
        if (!d().initialised) {
            sim::journal("HI_MPI_VI_SetDISAttr", "not initialised", QF_ERR_NOT_READY);
            return err(QF_ERR_NOT_READY);
        }
    }
    return sim::attr_store().set("HI_MPI_VI_SetDISAttr", p, [](const mpi_vi_dis_attr_s &a) { return a.bEnable <= 1; });
}

HI_S32 HI_MPI_VI_GetDISAttr(VI_DEV dev, mpi_vi_dis_attr_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    return sim::attr_store().get("HI_MPI_VI_GetDISAttr", p);
}

HI_S32 HI_MPI_VI_RegisterDISCallback(VI_DEV dev, const mpi_vi_dis_callback_s *cb)
{
    return sim::mpi_call("HI_MPI_VI_RegisterDISCallback", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!cb || !cb->pfnGetGyroData) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(d().mu);
        d().cb = *cb;
        d().cb_set = true;
        d().last_pts = 0;
        return 0;
    });
}

HI_S32 HI_MPI_VI_UnRegisterDISCallback(VI_DEV dev)
{
    return sim::mpi_call("HI_MPI_VI_UnRegisterDISCallback", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(d().mu);
        if (!d().cb_set) return err(QF_ERR_UNEXIST);
        d().cb = {};
        d().cb_set = false;
        return 0;
    });
}

HI_S32 HI_MPI_VI_DISRun(VI_DEV dev)
{
    HI_S32 r = sim::mpi_call("HI_MPI_VI_DISRun", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(d().mu);
        if (!d().initialised) return err(QF_ERR_NOT_READY);
        if (d().running) return err(QF_ERR_BUSY);
        d().running = true;
        return 0;
    });
    if (r != 0) return r;
    std::unique_lock lk(d().mu);
    if (!d().hook)
        d().hook = sim::frame_hook_add(1, [](const sim::FrameInfo &f) {
            std::lock_guard g(d().mu);
            if (!d().initialised) return;
            if (d().frames.size() >= sim::kFrameBuffers) {
                d().frames.pop_front();
                ++d().frames_lost;
            }
            d().frames.push_back(f.time_ns);
            d().cv.notify_all();
        });
    while (!d().exit) {
        d().cv.wait(lk, [] { return d().exit || (!d().hold && !d().frames.empty()); });
        if (d().exit) break;
        const uint64_t t = d().frames.front();
        d().frames.pop_front();
        d().busy = true;
        lk.unlock();
        sim::estimate(t);
        lk.lock();
        d().busy = false;
    }
    d().running = false;
    return 0;
}
