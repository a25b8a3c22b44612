// Autofocus: the AUTOFOCUS run's cost per frame (measurement, gate and one evaluation), and the
// time to focus on the simulated lens with the sample tuning from a far defocus at wide and at
// tele, in frames and in seconds at 25 and 60 frames per second (the search is paced by frames),
// with the direction reversals on the way. A user of a block camera expects about 1 s at wide
// and 2 s at tele (reported as expected_s).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "block_entries.h"
#include "isp/af/an41908_spi.h"
#include "isp/af/autofocus.h"
#include "isp/isp_block.h"
#include "lens/an41908_chip.h"
#include "lens_optics.h"
#include "qf_gpio.h"
#include "scene.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace {

std::string exe_dir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    const std::string p = buf;
    return p.substr(0, p.rfind('/'));
}

// The ISP block with the sample library's record on the stepped clock, brought up once.
bool block_up()
{
    static bool ok = [] {
        char tmpl[] = "/tmp/qfbench_af.XXXXXX";
        const char *dir = mkdtemp(tmpl);
        if (!dir) return false;
        static const std::string root = dir;
        std::atexit([] { std::filesystem::remove_all(root); });
        ::mkdir((root + "/dev").c_str(), 0755);
        ::mkdir((root + "/qf").c_str(), 0755);
        ::mkdir((root + "/qf/fac").c_str(), 0755);
        for (const char *d : {"qf_gpio", "spidev0.0", "spidev1.0", "i2c-0", "hi_mipi"}) {
            int fd = ::open((root + "/dev/" + d).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        }
        setenv("QF_ROOT", root.c_str(), 1);
        sim::clock_set(sim::ClockMode::stepped);
        const std::string lib = exe_dir() + "/../lib/libattr_T9Q4470_B15F_Quillfern.so";
        void *h = dlopen(lib.c_str(), RTLD_NOW);
        if (!h) return false;
        auto get = reinterpret_cast<int (*)(isp_attr_s *)>(dlsym(h, "qf_isp_attr_libget"));
        static isp_attr_s attr;
        if (!get || get(&attr) != 0) return false;
        sim::sensor_select(sim::SensorKind::imx385);
        if (qf_gpio_init() != 0 || qf_an41908_spi_init() != 0 || qf_isp_block_register() != 0 || qf_isp_attr_set(&attr) != 0 ||
            qf_isp_init() != 0)
            return false;
        sim::SceneParams p = sim::scene_params();
        p.motion = 0;
        sim::scene_params_set(p);
        return sim::frames_flowing();
    }();
    return ok;
}

uint32_t task() { return sys_result.af.autofocus.lens_task_id; }
double focus_pos() { return sim::lens::position_now(sim::lens::Axis::focus); }
double zoom_pos() { return sim::lens::position_now(sim::lens::Axis::zoom); }
double defocus() { return focus_pos() - sim::lens_in_focus_step(zoom_pos(), sim::scene_params().object_distance_m); }

// A command as a receive thread sends it, while the module's clock goes on.
void visca(std::vector<uint8_t> cmd)
{
    auto done = std::async(std::launch::async, [cmd] { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) sim::frames_step(1);
}

template <typename Pred>
int frames_until(Pred done, int budget)
{
    for (int n = 0; n <= budget; ++n) {
        if (done()) return n;
        sim::frames_step(1);
    }
    return -1;
}

void zoom_to(double step)
{
    const bool tele = step > zoom_pos();
    visca({0x81, 1, 4, 0x07, static_cast<uint8_t>(tele ? 0x27 : 0x37), 0xFF});
    frames_until([&] { return tele ? zoom_pos() >= step : zoom_pos() <= step; }, 3000);
    visca({0x81, 1, 4, 0x07, 0x00, 0xFF});
    frames_until([] { return task() < 32; }, 500);
}

// From `far` steps of defocus (farther focus) to the focused state.
void BM_TimeToFocus(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    const bool tele = state.range(0) == 1;
    const double far = tele ? 400 : 80;
    zoom_to(tele ? 2450 : 100);
    double frames_sum = 0, reversals_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        visca({0x81, 1, 4, 0x38, 0x03, 0xFF});
        visca({0x81, 1, 4, 0x08, 0x27, 0xFF});
        frames_until([&] { return defocus() <= -far; }, 3000);
        visca({0x81, 1, 4, 0x08, 0x00, 0xFF});
        sim::frames_step(4);
        visca({0x81, 1, 4, 0x38, 0x02, 0xFF});
        frames_until([] { return task() != 12; }, 10);
        int reversals = 0;
        double last = focus_pos(), dir = 0;
        const int frames = frames_until(
            [&] {
                const double f = focus_pos();
                if (f != last) {
                    const double d = f > last ? 1 : -1;
                    reversals += dir != 0 && d != dir;
                    dir = d, last = f;
                }
                return task() == 12;
            },
            2000);
        if (frames < 0) {
            state.SkipWithError("did not focus");
            return;
        }
        frames_sum += frames, reversals_sum += reversals, ++runs;
    }
    const double frames = frames_sum / runs;
    state.counters["frames"] = frames;
    state.counters["s_at_25fps"] = frames / 25;
    state.counters["s_at_60fps"] = frames / 60;
    state.counters["reversals"] = reversals_sum / runs;
    state.counters["expected_s"] = tele ? 2 : 1;
}
BENCHMARK(BM_TimeToFocus)->Arg(0)->Arg(1)->ArgName("tele")->Iterations(3)->Unit(benchmark::kMillisecond);

// One AUTOFOCUS run on a frame's statistics: measurement, gate and an evaluation of the search.
void BM_AutofocusRun(benchmark::State &state)
{
    if (!block_up()) {
        state.SkipWithError("the ISP block did not come up");
        return;
    }
    static mpi_isp_statistics_s stats;
    HI_MPI_ISP_GetStatistics(0, &stats);
    af_run_info_s info{};
    info.af_statistics = &stats.stAfZone[0][0];
    info.focus_min = 0, info.focus_max = 0;
    info.task_id = 12;  // monitoring: measured and compared every run
    autofocus_result_s out{};
    for (auto _ : state) {
        g_autofocus.delay_count_now = 0;
        qf_autofocus_run(&info, &out);
        benchmark::DoNotOptimize(out.af_speed_index);
    }
}
BENCHMARK(BM_AutofocusRun);

}  // namespace

BENCHMARK_MAIN();
