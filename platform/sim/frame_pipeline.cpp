// The frame clock of the simulated module: one sensor frame period after another, a frame
// produced when sensor, receiver, ISP and video input agree, the per-frame hooks, and the
// vertical-sync wait. Real time for running programs; stepped for tests, where the frame
// boundaries are events on the module's clock beside the seam's sleepers (timeline.h), taken in
// turn by whoever advances the clock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <sstream>

#include "clock.h"
#include "hi_mipi.h"
#include "isp_thread_cpu.h"
#include "mpi/mpi_isp.h"
#include "qf_seam.h"
#include "sim.h"
#include "timeline.h"
#include "video_models.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kIdleTickNs = 40'000'000;  // while no valid mode streams
constexpr int kHookStages = 3;

struct Hook {
    int stage;
    std::function<void(const FrameInfo &)> fn;
};

struct Pipe {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false, stop = false;
    uint64_t frames = 0, sensor_frames = 0, vd_seq = 0;
    uint64_t next_frame_ns = 0;  // stepped: the next frame boundary (0: one period from now)
    FrameInfo last;
    uint64_t tokens = 0, tokens_done = 0;  // stepped: frame periods handed to the ISP loop, and done
    std::map<int, Hook> hooks;
    int next_hook = 1;
    std::string why = "no frame yet";
};

Pipe &pp()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Pipe &p = *new Pipe;
    return p;
}

uint32_t frames_of_mipi(uint32_t m) { return m == MIPI_WDR_MODE_DOL_3F ? 3 : m == MIPI_WDR_MODE_DOL_2F ? 2 : 1; }
uint32_t frames_of_isp(uint32_t m) { return m == ISP_WDR_MODE_3TO1_LINE ? 3 : m == ISP_WDR_MODE_2TO1_LINE ? 2 : 1; }

// Whether the chain passes the sensor's frames on; why not when it does not.
bool gate(const SensorState &st, std::string *why)
{
    auto no = [why](const std::string &w) {
        if (why) *why = w;
        return false;
    };
    if (!st.streaming || !st.valid_mode) return no(st.why);
    MipiView m = mipi_view();
    if (!m.configured) return no("receiver not set up");
    if (frames_of_mipi(m.wdr_mode) != st.wdr_frames)
        return no("receiver set up for " + std::to_string(frames_of_mipi(m.wdr_mode)) + "-frame, sensor sends " +
                  std::to_string(st.wdr_frames) + "-frame");
    IspView i = isp_view();
    if (!i.initialised) return no("ISP not initialised");
    if (frames_of_isp(i.wdr_mode) != st.wdr_frames)
        return no("ISP WDR mode " + std::to_string(i.wdr_mode) + " does not fit a " + std::to_string(st.wdr_frames) + "-frame sensor");
    ViView v = vi_view();
    if (!v.dev_enabled) return no("video input device disabled");
    if (!v.chn_enabled) return no("video input channel disabled");
    if (v.wdr_mode != i.wdr_mode) return no("video input WDR mode differs from the ISP's");
    if (static_cast<uint64_t>(v.dev_x) + v.dev_w > m.width || static_cast<uint64_t>(v.dev_y) + v.dev_h > m.height)
        return no("video input rectangle outside the receiver's picture");
    if (why) why->clear();
    return true;
}

uint64_t period_ns(const SensorState &st)
{
    if (!st.streaming || !st.valid_mode || st.fps <= 0) return kIdleTickNs;
    return static_cast<uint64_t>(1e9 / st.fps + 0.5);
}

// One sensor frame period: latch the sensor, then produce a frame when the chain agrees. The
// frame is stamped `at_ns`, its start on the module's clock, as the video input's own stamp is:
// a frame thread that a loaded host runs late does not shift the stamps.
// Returns whether a frame was produced.
bool frame_period(uint64_t at_ns)
{
    SensorState st = sensor_frame_latch();
    Pipe &p = pp();
    std::string why;
    bool ok = gate(st, &why);
    FrameInfo fi;
    std::vector<Hook> hooks;
    {
        std::lock_guard lk(p.mu);
        if (st.streaming && st.valid_mode) ++p.sensor_frames;
        p.why = why;
        if (!ok) return false;
        fi.frame = ++p.frames;
        fi.time_ns = at_ns;
        for (int stage = 0; stage < kHookStages; ++stage)
            for (const auto &[id, h] : p.hooks)
                if (h.stage == stage) hooks.push_back(h);
    }
    ViView v = vi_view();
    fi.width = v.dest_w;
    fi.height = v.dest_h;
    fi.cap_x = v.dev_x + v.cap_x;
    fi.cap_y = v.dev_y + v.cap_y;
    fi.cap_w = v.cap_w;
    fi.cap_h = v.cap_h;
    fi.fps = st.fps;
    fi.wdr_frames = st.wdr_frames;
    fi.vmax = st.vmax;
    fi.hmax = st.hmax;
    fi.lines_long = st.lines_long;
    fi.lines_middle = st.lines_middle;
    fi.lines_short = st.lines_short;
    fi.gain_db = st.gain_db;
    fi.hcg = st.hcg;
    fi.black_level = st.black_level;
    for (const auto &h : hooks) h.fn(fi);
    {
        std::lock_guard lk(p.mu);
        p.last = fi;
        ++p.vd_seq;
    }
    tl::signal(&p.vd_seq);
    p.cv.notify_all();
    return true;
}

// Stepped: one frame boundary, run by the ISP loop when it runs (as on the board), else here.
// Returns whether a frame was produced.
bool frame_event()
{
    Pipe &p = pp();
    std::unique_lock lk(p.mu);
    if (!p.running) {
        lk.unlock();
        return frame_period(qf_clock_ns());
    }
    const uint64_t seq = p.vd_seq, want = p.tokens_done + 1;
    ++p.tokens;
    lk.unlock();
    tl::signal(&p.tokens);
    lk.lock();
    // Bounded: a loop that stopped never hangs the caller.
    if (!p.cv.wait_for(lk, std::chrono::seconds(5), [&] { return p.tokens_done >= want || !p.running; }))
        std::fprintf(stderr, "sim clock: the ISP loop did not take its frame period within 5 s\n");
    return p.vd_seq != seq;
}

// Takes the clock, runs an advance, lets waiting test threads try again.
uint64_t step(bool by_time, uint64_t amount)
{
    if (!tl::stepped() || tl::stepping_here()) return 0;
    std::lock_guard s(tl::stepper_mutex());
    tl::stepping_here() = true;
    const uint64_t now = tl::now_ns();
    const uint64_t target = !by_time ? tl::kNever : amount > tl::kNever - now ? tl::kNever : now + amount;
    uint64_t produced = advance_locked(target, by_time ? tl::kNever : amount, {});
    tl::stepping_here() = false;
    tl::advance_ended();
    return produced;
}

std::string frames_text()
{
    std::string why;
    bool flowing = frames_flowing(&why);
    FrameInfo f = last_frame();
    SensorState st = sensor_state();
    std::ostringstream o;
    o << std::fixed << std::setprecision(3);
    o << "flowing " << flowing << "\nwhy " << (why.empty() ? "-" : why) << "\nframes " << frame_count() << "\nsensor_frames "
      << sensor_frame_count() << "\nfps " << (st.streaming && st.valid_mode ? st.fps : 0.0) << "\nsize " << f.width << "x"
      << f.height << "\ncapture " << f.cap_x << "," << f.cap_y << "," << f.cap_w << "x" << f.cap_h << "\nclock "
      << (clock_mode() == ClockMode::stepped ? "step" : "realtime") << '\n';
    return o.str();
}

const bool registered = [] {
    ctl_register("frames", "frames: whether frames flow, their count, rate and size", [](const std::vector<std::string> &) {
        return frames_text();
    });
    ctl_register("clock", "clock [realtime|step]: the frame clock's mode", [](const std::vector<std::string> &a) {
        if (a.size() == 1 && a[0] == "realtime")
            clock_set(ClockMode::realtime);
        else if (a.size() == 1 && a[0] == "step")
            clock_set(ClockMode::stepped);
        else if (!a.empty())
            return std::string("error: clock [realtime|step]");
        return std::string(clock_mode() == ClockMode::stepped ? "step" : "realtime");
    });
    ctl_register("step", "step [N]: run N frame periods (stepped clock)", [](const std::vector<std::string> &a) {
        uint64_t n = a.empty() ? 1 : std::stoull(a[0]);
        if (clock_mode() != ClockMode::stepped) return std::string("error: the clock is not stepped");
        if (n > 100000) return std::string("error: at most 100000 frames");
        return std::to_string(frames_step(n));
    });
    ctl_register("advance", "advance MS: advance the stepped clock by MS milliseconds; answers the frames produced",
                 [](const std::vector<std::string> &a) {
                     if (a.size() != 1 || a[0].empty() || a[0].find_first_not_of("0123456789") != std::string::npos)
                         return std::string("error: advance MS");
                     if (clock_mode() != ClockMode::stepped) return std::string("error: the clock is not stepped");
                     if (a[0].size() > 7 || std::stoull(a[0]) > 3600000) return std::string("error: at most 3600000 ms");
                     return std::to_string(time_advance_ms(std::stoull(a[0])));
                 });
    return true;
}();

}  // namespace

bool frames_flowing(std::string *why) { return gate(sensor_state(), why); }

uint64_t frame_count()
{
    std::lock_guard lk(pp().mu);
    return pp().frames;
}

uint64_t sensor_frame_count()
{
    std::lock_guard lk(pp().mu);
    return pp().sensor_frames;
}

FrameInfo last_frame()
{
    std::lock_guard lk(pp().mu);
    return pp().last;
}

int frame_hook_add(int stage, std::function<void(const FrameInfo &)> fn)
{
    std::lock_guard lk(pp().mu);
    int id = pp().next_hook++;
    pp().hooks[id] = Hook{stage, std::move(fn)};
    return id;
}

void frame_hook_remove(int id)
{
    std::lock_guard lk(pp().mu);
    pp().hooks.erase(id);
}

void clock_set(ClockMode mode)
{
    tl::mode_set(mode == ClockMode::stepped);
    {
        std::lock_guard lk(pp().mu);
        pp().next_frame_ns = 0;
    }
    pp().cv.notify_all();
}

ClockMode clock_mode() { return tl::stepped() ? ClockMode::stepped : ClockMode::realtime; }

uint64_t frames_step(uint64_t n) { return n ? step(false, n) : 0; }

uint64_t time_advance(uint64_t ns) { return step(true, ns); }

uint64_t advance_locked(uint64_t target_ns, uint64_t max_frames, const std::function<bool()> &stop)
{
    Pipe &p = pp();
    uint64_t produced = 0, boundaries = 0;
    tl::stalled_clear();
    tl::wait_idle();
    while (tl::stepped()) {
        const uint64_t period = period_ns(sensor_state());
        uint64_t frame_at;
        {
            std::lock_guard lk(p.mu);
            if (!p.next_frame_ns) p.next_frame_ns = tl::now_ns() + period;
            frame_at = p.next_frame_ns;
        }
        const uint64_t wake_at = tl::earliest_wake();
        if (std::min(frame_at, wake_at) > target_ns) {
            tl::set_now_release(target_ns);
            break;
        }
        if (frame_at <= wake_at) {  // a frame boundary goes before the sleepers due with it
            tl::set_now(frame_at);
            produced += frame_event() ? 1 : 0;
            const uint64_t next = frame_at + period_ns(sensor_state());
            {
                std::lock_guard lk(p.mu);
                p.next_frame_ns = next;
            }
            ++boundaries;
        } else {
            tl::set_now_release(wake_at);
        }
        tl::wait_idle();
        if (boundaries >= max_frames || (stop && stop())) break;
    }
    return produced;
}

void pipeline_run()
{
    Pipe &p = pp();
    std::unique_lock lk(p.mu);
    p.running = true;
    p.stop = false;
    // `next` is when the next frame starts, `next_at` the same instant on the module's clock.
    auto next = Clock::now();
    uint64_t next_at = qf_clock_ns();
    while (!p.stop) {
        if (!tl::stepped()) {
            lk.unlock();
            uint64_t ns = period_ns(sensor_state());
            lk.lock();
            next += std::chrono::nanoseconds(ns);
            next_at += ns;
            auto now = Clock::now();
            if (next < now - std::chrono::seconds(1)) {  // fell far behind: start afresh
                next = now;
                next_at = qf_clock_ns();
            }
            if (p.cv.wait_until(lk, next, [&] { return p.stop || tl::stepped(); })) continue;
            lk.unlock();
            {
                ModuleWork mine;
                frame_period(next_at);
            }
            lk.lock();
        } else if (p.tokens == 0) {
            tl::wait(tl::kNever, &p.tokens, &lk);  // idle until a stepper hands a frame period over
            next = Clock::now();
            next_at = qf_clock_ns();
        } else {
            --p.tokens;
            lk.unlock();
            // The loop does the stepper's frame while the stepper waits for it: its own waits on
            // the clock (a lens pulse driven from the exposure callbacks) cannot be served.
            tl::stepping_here() = true;
            {
                ModuleWork mine;
                frame_period(qf_clock_ns());
            }
            tl::stepping_here() = false;
            lk.lock();
            ++p.tokens_done;
            p.cv.notify_all();
        }
    }
    p.running = false;
    p.tokens = 0;
    p.cv.notify_all();
}

void pipeline_stop()
{
    {
        std::lock_guard lk(pp().mu);
        pp().stop = true;
    }
    tl::signal(&pp().tokens);
    pp().cv.notify_all();
}

bool pipeline_vd_wait(uint32_t timeout_ms)
{
    Pipe &p = pp();
    const uint64_t wake = tl::now_ns() + static_cast<uint64_t>(timeout_ms ? timeout_ms : 1) * 1000000u;
    std::unique_lock lk(p.mu);
    const uint64_t seq = p.vd_seq;
    while (p.vd_seq == seq && tl::now_ns() < wake) tl::wait(wake, &p.vd_seq, &lk);
    return p.vd_seq != seq;
}

}  // namespace sim
