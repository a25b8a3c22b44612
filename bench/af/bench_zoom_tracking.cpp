// Zoom tracking in the running camera, each run on a qf_camera of its own started in a fresh
// root folder: the first zoom after start-up (how far the focus stands from the chart along the
// way and at the tele end, how far the autofocus after the stop takes it, and how long until it
// is sharp after the stop); the time of a full-range zoom from wide to tele at the top speed
// beside the motor's physical ceiling (every step at the AN41908's shortest step period), the
// focus's largest distance from the in-focus position of the chart along the way once on its
// curve, and the CPU the ISP frame thread (which pulses the lens and waits on its busy lines)
// spends per second of zooming beside the same thread with the lens standing still.
//
// The cameras run in the program's own network namespace:
//     tests/support/netns build-bench/bin/bench_zoom_tracking
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "cpu_account.h"
#include "figures.h"
#include "lens_optics.h"
#include "zoom_ceiling.h"

namespace {

using clk = std::chrono::steady_clock;
using sim::LensDesign;

std::string g_root;                 // the root of the camera running now
constexpr double kDistance = 10;    // the chart, in metres

// One line to the simulated module's control socket; its answer.
std::string ctl(const std::string &line)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/sim/ctl", g_root.c_str());
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const std::string msg = line + "\n";
        if (write(fd, msg.data(), msg.size()) == ssize_t(msg.size())) {
            shutdown(fd, SHUT_WR);
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        }
    }
    close(fd);
    return out;
}

struct Lens {
    double zoom = -1, focus = -1;
    bool busy = true;
};

Lens lens()
{
    Lens l;
    std::istringstream in(ctl("lens"));
    std::string axis, word;
    double pos;
    int busy;
    bool any_busy = false;
    while (in >> axis) {
        if ((axis == "zoom" || axis == "focus") && (in >> pos >> word >> busy)) {
            (axis == "zoom" ? l.zoom : l.focus) = pos;
            any_busy |= busy != 0;
        }
        std::getline(in, word);
    }
    l.busy = any_busy;
    return l;
}

bool wait_for(const std::function<bool()> &pred, double seconds)
{
    const auto end = clk::now() + std::chrono::duration<double>(seconds);
    while (clk::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Sends a camera command and takes its replies up to the Completion (or an error).
bool command(qfb::udp_host &h, std::initializer_list<uint8_t> bytes, int ms = 20000)
{
    h.drain();
    h.send(3000, bytes);
    uint8_t b[32];
    for (;;) {
        const int n = h.recv(b, sizeof b, ms);
        if (n <= 0) return false;
        if (n == 3 && (b[1] & 0xF0) == 0x50) return true;
        if (n == 4 && (b[1] & 0xF0) == 0x60) return false;
    }
}

// qf_camera started as a user starts it, in a fresh root folder, the chart at 10 m; up once the
// lens has homed. One at a time (the ports are fixed): it is stopped and its root removed when
// it goes.
class Camera {
public:
    Camera()
    {
        g_root = root_ = qfb::make_root("qf_bench_zoom_tracking");
        if (root_.empty()) return;
        pid_ = qfb::start_camera(root_);
        if (pid_ <= 0 || !qfb::camera_ready()) return;
        ctl("scene distance 10");
        up_ = wait_for([] {
            const Lens l = lens();
            // Homing leaves the mechanism up to 4 steps from where the firmware counts it.
            return !l.busy && std::abs(l.zoom - LensDesign::zoom_wide_step) <= 4.5;
        }, 30);
    }
    ~Camera()
    {
        qfb::stop_child(pid_);
        if (!root_.empty()) qfb::remove_folder(root_);
        g_root.clear();
    }
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;
    bool up() const { return up_; }
    pid_t pid() const { return pid_; }

private:
    std::string root_;
    pid_t pid_ = -1;
    bool up_ = false;
};

// The depth of focus at the tele end: the focus error whose blur disc stays within a pixel's radius.
double tele_depth_of_focus()
{
    double e = 0;
    while (sim::lens_blur_radius_px_at(LensDesign::zoom_tele_step, e + 0.1) <= 1.0) e += 0.1;
    return e;
}

// The first zoom after start-up, as a user makes it on a fresh root: autofocus has searched once
// at the wide end, then wide to tele at the top speed. The focus against the chart's in-focus
// position where the mechanism stands (no firmware count involved).
struct FirstZoom {
    const char *failed = "not measured";  // why it could not be measured, or nullptr
    double within_share = 0;  // share of the travel's samples within the tele depth of focus
    double worst = 0, end = 0;  // steps
    double after_stop = 0;      // steps, the farthest from the stop until it stays sharp
    double sharp_s = -1;        // from the stop until the focus stays within the depth of focus; -1: never
};

FirstZoom first_zoom_after_start()
{
    FirstZoom r;
    qfb::udp_host h;
    // Autofocus's search after start-up has ended once the focus has stood still for a while.
    double last = -1;
    auto still_since = clk::now();
    if (!wait_for([&] {
            const Lens l = lens();
            if (l.busy || l.focus != last) last = l.focus, still_since = clk::now();
            return clk::now() - still_since > std::chrono::milliseconds(1500);
        }, 60))
        return r.failed = "autofocus did not settle after start-up", r;
    const double dof = tele_depth_of_focus();
    if (!command(h, {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF})) return r.failed = "tele refused", r;
    int samples = 0, within = 0;
    Lens l;
    if (!wait_for([&] {
            l = lens();
            const double e = std::abs(l.focus - sim::lens_in_focus_step(l.zoom, kDistance));
            ++samples, within += e <= dof;
            r.worst = std::max(r.worst, e);
            return l.zoom >= LensDesign::zoom_tele_step - 5 && !l.busy;
        }, 30))
        return r.failed = "the zoom did not reach the tele end", r;
    r.end = l.focus - sim::lens_in_focus_step(l.zoom, kDistance);
    r.within_share = samples ? double(within) / samples : 0;
    const auto stop = clk::now();
    command(h, {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF});
    // Sharp for good: within the depth of focus for a second on end.
    auto sharp_since = clk::now();
    bool was_sharp = false;
    const bool sharp = wait_for([&] {
        const Lens m = lens();
        const double e = std::abs(m.focus - sim::lens_in_focus_step(m.zoom, kDistance));
        r.after_stop = std::max(r.after_stop, e);
        const bool now = e <= dof;
        if (now && !was_sharp) sharp_since = clk::now();
        was_sharp = now;
        return now && clk::now() - sharp_since > std::chrono::seconds(1);
    }, 20);
    if (sharp) r.sharp_s = std::chrono::duration<double>(sharp_since - stop).count();
    r.failed = nullptr;
    return r;
}

// One first zoom per run: every run starts a camera of its own.
void BM_FirstZoomAfterStartUp(benchmark::State &state)
{
    FirstZoom z;
    for (auto _ : state) {
        state.PauseTiming();
        Camera cam;
        if (!cam.up()) return state.SkipWithError("qf_camera did not start or the lens did not home");
        state.ResumeTiming();
        z = first_zoom_after_start();
        if (z.failed) return state.SkipWithError(z.failed);
    }
    qfb::figure(state, "First zoom after start-up, focus off the chart at the tele end [steps]", std::abs(z.end));
    qfb::figure(state, "First zoom after start-up, focus off the chart while zooming, largest [steps]", z.worst);
    qfb::figure(state, "First zoom after start-up, share of the travel within the tele depth of focus [%]",
                100 * z.within_share, qfb::better::higher);
    // A run whose picture did not stay sharp within the bound adds no time (the table's runs say so).
    if (z.sharp_s >= 0) qfb::figure(state, "First zoom after start-up, sharp after the stop [s]", z.sharp_s);
    else std::fprintf(stderr, "first zoom: the picture did not stay sharp within 20 s of the stop\n");
    qfb::figure(state, "First zoom after start-up, focus off the chart after the stop, largest [steps]", z.after_stop);
}
BENCHMARK(BM_FirstZoomAfterStartUp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The answer to an inquiry 8x 09 04 cc FF: its bytes.
std::vector<uint8_t> inquire(qfb::udp_host &h, uint8_t cc)
{
    h.drain();
    h.send(3000, {0x81, 0x09, 0x04, cc, 0xFF});
    uint8_t b[32];
    const int n = h.recv(b, sizeof b, 2000);
    return n > 0 ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
}

// Homing finds each interrupter's edge to within its last 4-step approach: where the mechanism
// stands against where the firmware counts it.
double g_zoom_offset = 0, g_focus_offset = 0;

// The lens at the wide end with the focus on the chart, manual focus, the optical zoom alone.
bool to_wide_in_focus(qfb::udp_host &h)
{
    if (!command(h, {0x81, 0x01, 0x04, 0x36, 0x01, 0xFF})) return false;
    if (!command(h, {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF})) return false;
    // The direct-move guard reads the mode as the last frame published it.
    if (!wait_for([&] { return inquire(h, 0x38) == std::vector<uint8_t>{0x90, 0x50, 0x03, 0xFF}; }, 10)) return false;
    // Zoom and focus to the tele end in focus on the chart: there the curves lie far apart, so
    // the firmware takes the chart's curve from the focus exactly.
    const double f = sim::lens_in_focus_step(LensDesign::zoom_tele_step, kDistance);
    const uint32_t v = uint32_t(std::lround((f + 0.5 - 10) * 0xB000 / 3580.0)) + 0x1000;
    const double commanded = std::floor(10 + (double(v) - 0x1000) * 3580 / 0xB000);
    if (!command(h, {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, uint8_t(v >> 12 & 15), uint8_t(v >> 8 & 15),
                     uint8_t(v >> 4 & 15), uint8_t(v & 15), 0xFF}))
        return false;
    if (!wait_for([&] {
            const Lens l = lens();
            return !l.busy && std::abs(l.focus - commanded) <= 4.5;
        }, 20))
        return false;
    g_focus_offset = lens().focus - commanded;
    // The firmware has ended the move: the focus reported at its target (from the frame that
    // moved it there), then the lens block inquiry's direct-move byte back at 0.
    const std::vector<uint8_t> at = {0x90, 0x50, uint8_t(v >> 12 & 15), uint8_t(v >> 8 & 15), uint8_t(v >> 4 & 15), uint8_t(v & 15), 0xFF};
    if (!wait_for([&] { return inquire(h, 0x48) == at; }, 10)) return false;
    if (!wait_for([&] {
            h.drain();
            h.send(3000, {0x81, 0x09, 0x7E, 0x7E, 0x00, 0xFF});
            uint8_t b[32];
            return h.recv(b, sizeof b, 2000) == 16 && b[14] == 0;
        }, 10))
        return false;
    // Back to the wide end along that curve.
    if (!command(h, {0x81, 0x01, 0x04, 0x07, 0x37, 0xFF})) return false;
    if (!wait_for([] {
            const Lens l = lens();
            return !l.busy && l.zoom < LensDesign::zoom_wide_step + 5;
        }, 20))
        return false;
    g_zoom_offset = lens().zoom - LensDesign::zoom_wide_step;
    return command(h, {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF});
}

void BM_FullRangeZoom(benchmark::State &state)
{
    const Camera cam;
    if (!cam.up()) return state.SkipWithError("qf_camera did not start or the lens did not home");
    qfb::udp_host h;
    std::vector<double> ms, worst, spin;
    for (auto _ : state) {
        state.PauseTiming();
        if (!to_wide_in_focus(h)) return state.SkipWithError("could not bring the lens to the wide end in focus");
        state.ResumeTiming();
        qfb::CpuWindow cpu(cam.pid());
        const auto t0 = clk::now();
        if (!command(h, {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF})) return state.SkipWithError("tele refused");
        double err = 0;
        const bool arrived = wait_for([&] {
            const Lens l = lens();
            const double zoom = l.zoom - g_zoom_offset, focus = l.focus - g_focus_offset;
            err = std::max(err, std::abs(focus - sim::lens_in_focus_step(zoom, kDistance)));
            return zoom >= LensDesign::zoom_tele_step - 0.5 && !l.busy;
        }, 30);
        const double t = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
        const qfb::CpuUse use = cpu.close();
        if (!arrived) return state.SkipWithError("the zoom did not reach the tele end");
        command(h, {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF});
        ms.push_back(t);
        worst.push_back(err);
        const auto it = use.by_name.find("isp_run");
        spin.push_back(it == use.by_name.end() ? 0 : use.percent(it->second));
    }
    const std::string row = "Full-range zoom, wide to tele, top speed [ms]";
    qfb::figure_runs(state, row, ms);
    qfb::against(state, qfb::against_kind::physical_limit, qfb::full_zoom_ceiling_peer(), row, qfb::kFullZoomCeilingMs);
    qfb::figure_runs(state, "Focus off the chart's in-focus position while zooming, largest [steps]", worst);
    const std::string cpu_row = "ISP frame thread CPU while zooming [%]";
    qfb::figure_runs(state, cpu_row, spin);

    // The same thread with the lens standing still, for comparison.
    qfb::CpuWindow idle(cam.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const qfb::CpuUse use = idle.close();
    const auto it = use.by_name.find("isp_run");
    qfb::against(state, qfb::against_kind::baseline, "the same thread with the lens standing still", cpu_row,
                 it == use.by_name.end() ? 0 : use.percent(it->second));
}
BENCHMARK(BM_FullRangeZoom)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
