// Day/night: the ICR child's share of a VPSS tick (the automatic decision on the mean gain), and
// the time from the host's night command to the first grey picture a viewer decodes, beside the
// same viewer's time for the black-and-white picture effect (a colour change alone, no filter to
// move). The second runs the whole qf_camera in its own namespace, as root (scripts/bench does):
//     tests/support/netns build-bench/bin/bench_vpss_icr
// Beside them the QT17R filter changer's move between the day and the night slot (2720 steps in
// runs of 240, one vertical-drive pulse each, at the chip's programmed step period), in-process
// against the simulated mechanism on the real clock: what a host's IR-cut command waits on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "decoded_stream.h"
#include "figures.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "vpss/icr/icr.h"
#include "vpss/icr/icr_qt17r.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void BM_IcrRun(benchmark::State &state)
{
    icr_attr_s a{};
    a.driver_type = 99;  // the decision alone
    a.gain_high_base = 300;
    a.gain_hysteresis = 120;
    a.threshold_ref = 14;
    a.threshold_slope = 10;
    a.delay_default = 6;
    ipc_icr_reset();
    ipc_icr_attr_set(&a);
    ipc_icr_init(nullptr, nullptr, nullptr);
    const uint8_t on[] = {0x81, 0x01, 0x04, 0x51, 0x02, 0xFF};
    ipc_icr_visca_ctrl(on, sizeof on, nullptr);
    static icr_result_s area;
    uint32_t gain = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        gain = (gain + 37) % 480;
        ipc_icr_run(&gain, &area);
    }
    qfb::frame_share(state, "VPSS ICR child run", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_IcrRun);

void BM_Qt17rDayNightMove(benchmark::State &state)
{
    qft::unit_root();
    if (qf_gpio_init() != 0) return state.SkipWithError("no GPIO device");
    icr_attr_s a{};
    a.driver_type = 3;
    a.travel_max = 5800;
    a.home_position = 2900;
    a.dir_up = 1;
    a.pi_level_a = 1;
    a.gain_high_base = 300;
    a.gain_hysteresis = 120;
    a.threshold_ref = 14;
    a.delay_default = 6;
    static const icr_ctrl_s gpio{qf_gpio_reuse_set, qf_gpio_reuse_get, qf_gpio_dir_set, qf_gpio_dir_get, qf_gpio_value_set, qf_gpio_value_get};
    ipc_icr_reset();
    ipc_icr_attr_set(&a);
    ipc_icr_init(const_cast<icr_ctrl_s *>(&gpio), nullptr, nullptr);
    if (!icr_QT17R_status().homed) return state.SkipWithError("the QT17R did not home");
    uint32_t position = ICR_POS_NIGHT;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (ipc_icr_defog_cut(position) != 0) return state.SkipWithError("the move failed");
        position = position == ICR_POS_NIGHT ? ICR_POS_DAY : ICR_POS_NIGHT;
    }
    const std::string row = "QT17R move between the day and the night slot [ms]";
    qfb::figure(state, row, qfb::seconds_per_pass(state, t0) * 1000);
    // The chip's own pace: the steps at the step period the driver programs (0x25 = 468 us).
    qfb::against(state, qfb::against_kind::physical_limit, "its steps at the step period the driver programs", row,
                 (QT17R_DAY_STEPS - QT17R_NIGHT_STEPS) * 0.468);
}
BENCHMARK(BM_Qt17rDayNightMove)->Iterations(4)->Unit(benchmark::kMillisecond);

// The camera, once for the program, with a viewer decoding its stream.
struct Camera {
    qft::Root root;
    std::unique_ptr<qft::Process> cam;
    std::unique_ptr<qft::DecodedStream> stream;
    bool ok = false;
    Camera()
    {
        cam = qft::start_camera(root);
        if (!cam) return;
        stream = std::make_unique<qft::DecodedStream>();
        qft::FrameLook f;
        ok = stream->until([](const qft::FrameLook &l) { return l.chroma > 12; }, f, 60000ms);
    }
};

Camera &camera()
{
    static Camera c;
    return c;
}

// Sends a command without waiting for its answers; the answers are drained after.
void send(qft::Udp &u, const char *hex) { u.send(3001, qft::hex_bytes(hex)); }

// From the command to the first decoded grey picture, and back to colour (untimed) after.
double grey_after(const char *on, const char *off)
{
    Camera &c = camera();
    qft::Udp u;
    qft::FrameLook f;
    const auto t0 = Clock::now();
    send(u, on);
    if (!c.stream->until([](const qft::FrameLook &l) { return l.chroma < 3; }, f, 20000ms)) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    send(u, off);
    if (!c.stream->until([](const qft::FrameLook &l) { return l.chroma > 12; }, f, 20000ms)) return -1;
    u.drain();
    return ms;
}

void latency(benchmark::State &state, const char *on, const char *off, bool ours)
{
    if (!camera().ok) return state.SkipWithError("the camera or its viewer did not come up");
    double sum = 0, slowest = 0;
    for (auto _ : state) {
        const double ms = grey_after(on, off);
        if (ms < 0) return state.SkipWithError("no grey picture within 20 s");
        state.SetIterationTime(ms / 1000);
        sum += ms;
        slowest = std::max(slowest, ms);
    }
    const std::string row = "Command to the first decoded grey picture [ms]";
    const double mean = state.iterations() ? sum / static_cast<double>(state.iterations()) : 0;
    const qfb::against_kind kind = qfb::against_kind::baseline;
    const char *what = "the picture effect black and white, the same grey picture";
    if (ours)
        qfb::figure(state, row, mean);
    else
        qfb::against(state, kind, what, row, mean);
    qfb::worst(state, ours ? qfb::figure_counter(row) : qfb::against_counter(kind, what, row), slowest);
}

void BM_NightCommandToGreyPicture(benchmark::State &state)
{
    latency(state, "81 01 04 01 02 FF", "81 01 04 01 03 FF", true);
}
BENCHMARK(BM_NightCommandToGreyPicture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_BlackAndWhiteEffectToGreyPicture(benchmark::State &state)
{
    latency(state, "81 01 04 63 04 FF", "81 01 04 63 00 FF", false);
}
BENCHMARK(BM_BlackAndWhiteEffectToGreyPicture)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
