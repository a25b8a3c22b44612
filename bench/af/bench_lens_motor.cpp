// The lens motors on the simulated AN41908, driven as zoom tracking drives them at its top speed:
// one move per vertical sync of the largest step a frame allows, at the pulse period that spreads
// it over a thirtieth of a second. Reported: the time of a full zoom from the wide end to the
// tele end of the curves beside the chip's own ceiling (every step at its shortest period), and the
// processor time the driver holds per second of zooming (the vertical-drive pulses' busy-waits
// and the polls of the busy lines), at 25 and at 60 frames a second.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera_proc.h"
#include "figures.h"
#include "isp/af/an41908.h"
#include "isp/af/an41908_spi.h"
#include "isp/af/motor.h"
#include "isp/af/zoomtrack.h"
#include "isp_attr.h"
#include "lens/an41908_chip.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "zoom_ceiling.h"

namespace {

// MOTOR and the driver with the sample library's motor record, homed once (realtime clock).
bool lens_up()
{
    static bool ok = [] {
        const std::string root = qfb::make_root("qfbench_lens");
        if (root.empty()) return false;
        setenv("QF_ROOT", root.c_str(), 1);
        void *h = qfb::attr_library();
        if (!h) return false;
        auto get = reinterpret_cast<int (*)(isp_attr_s *)>(dlsym(h, "qf_isp_attr_libget"));
        static isp_attr_s attr;
        if (!get || get(&attr) != 0) return false;
        if (qf_gpio_init() != 0 || qf_an41908_spi_init() != 0) return false;
        if (qf_motor_attr_set(&attr.af.motor) != 0) return false;
        const af_ctrl_func_s ctrl = {qf_gpio_value_set, qf_gpio_value_get, qf_an41908_set, qf_an41908_get};
        return qf_motor_init(&ctrl) == 0;
    }();
    return ok;
}

uint64_t thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// args: frame rate. One iteration: the zoom from the wide end to the tele end.
void BM_FullZoomAtTopSpeed(benchmark::State &state)
{
    if (!lens_up()) return state.SkipWithError("lens not brought up");
    const auto fps = static_cast<uint32_t>(state.range(0));
    const uint32_t wide = sim::LensDesign::zoom_wide_step, tele = sim::LensDesign::zoom_tele_step;
    const uint32_t up = motor_attr.au32Word[MOTOR_ATTR_ZOOM_UP_DIR];
    const auto step = static_cast<uint32_t>(zoomtrack_frame_max_step(fps));
    const uint32_t period = zoomtrack_step_period(step, ZOOMTRACK_SPEED_PPS);
    const uint64_t frame_ns = 1000000000ull / fps;
    double zoom_s = 0, cpu_s = 0, frames = 0, slowest_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qf_motor_fz_direct(qf_motor_focus_now_get(), wide);
        qf_sleep_ms(100);
        state.ResumeTiming();
        const uint64_t t0 = qf_clock_ns(), c0 = thread_cpu_ns();
        uint64_t next = t0;
        for (uint32_t at; (at = qf_motor_zoom_now_get()) < tele;) {
            const motor_req_s z{std::min(step, tele - at), up, period};
            qf_motor_fz_run(&z, nullptr);
            next += frame_ns;
            const uint64_t now = qf_clock_ns();
            if (next > now) qf_sleep_us((next - now) / 1000);
            ++frames;
        }
        // Until the chip has made the last steps too.
        while (sim::lens::busy_now(sim::lens::Axis::zoom)) qf_sleep_us(200);
        cpu_s += static_cast<double>(thread_cpu_ns() - c0) / 1e9;
        const double s = static_cast<double>(qf_clock_ns() - t0) / 1e9;
        zoom_s += s;
        slowest_s = std::max(slowest_s, s);
    }
    const double n = static_cast<double>(state.iterations());
    const std::string at = std::to_string(fps) + " fps";
    const std::string row = "Full zoom wide to tele at the top tracking step, " + at + " [ms]";
    qfb::figure(state, row, 1000 * zoom_s / n);
    qfb::worst(state, qfb::figure_counter(row), 1000 * slowest_s);
    qfb::against(state, qfb::against_kind::physical_limit, qfb::full_zoom_ceiling_peer(), row, qfb::kFullZoomCeilingMs);
    qfb::figure(state, "Lens driver CPU while zooming, " + at + " [%]", 100 * cpu_s / zoom_s);
    state.counters["steps/s"] = qfb::kFullZoomSteps / (zoom_s / n);
    state.counters["frames"] = frames / n;
}
BENCHMARK(BM_FullZoomAtTopSpeed)->Arg(25)->Arg(30)->Arg(60)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
