// qf_camera's resident memory over a long run with viewers and commands: 4 viewers over UDP and
// a VISCA command a second (zoom moves, picture settings, inquiries) for an hour, sampled every
// 10 s. The figures: the growth after a warm-up (the median slope between samples), how far it
// swings (highest less lowest), and the memory at the end beside the same camera's at the end of
// the warm-up (a ratio of 1 is flat).
// A soak, run on demand only (scripts/bench leaves programs named bench_*_soak out unless
// QF_BENCH_SOAK=1), in its own network and IPC namespace, as root:
//     QF_BENCH_SOAK=1 scripts/bench soak
//     tests/support/netns build-bench/bin/bench_camera_soak
// QF_SOAK_MINUTES (default 60) and QF_SOAK_WARMUP_MINUTES (default 5) shorten it for a quick
// look; the row titles carry the length, so a shorter soak makes rows of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "cpu_account.h"
#include "figures.h"
#include "qf_test.h"
#include "viewer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kViewers = 4;
constexpr auto kSample = 10s;
constexpr auto kCommandEvery = 1s;
constexpr auto kKeepAliveEvery = 20s;  // well within the server's 60 s for a silent session

// What a controller sends over an hour: zoom moves across the range (the lens, the tracking
// curve, the picture's field of view), picture settings up and down, white-balance modes,
// inquiries.
const char *const kCommands[] = {
    "81 01 04 47 01 00 00 00 FF", "81 01 04 0D 02 FF", "81 09 04 47 FF", "81 01 04 47 02 00 00 00 FF",
    "81 01 04 0D 03 FF",          "81 01 04 35 00 FF", "81 09 04 0D FF", "81 01 04 47 00 00 00 00 FF",
    "81 01 04 02 02 FF",          "81 01 04 02 03 FF", "81 09 04 02 FF", "81 01 04 35 01 FF",
};

int minutes_from_env(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    const int m = v ? std::atoi(v) : 0;
    return m > 0 ? m : fallback;
}

// Growth per second of t: the median of the slopes between every two samples (Theil and Sen).
// The resident memory also steps up and down by megabytes as the allocator takes and gives back
// whole regions; a least-squares line follows wherever the last steps happen to fall, the median
// follows the trend underneath.
double growth(const std::vector<std::pair<double, double>> &pts)
{
    std::vector<double> slopes;
    slopes.reserve(pts.size() * pts.size() / 2);
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            if (pts[j].first > pts[i].first) slopes.push_back((pts[j].second - pts[i].second) / (pts[j].first - pts[i].first));
    return qfb::median(std::move(slopes));
}

void BM_CameraMemorySoak(benchmark::State &state)
{
    const int minutes = minutes_from_env("QF_SOAK_MINUTES", 60);
    const int warmup = std::min(minutes_from_env("QF_SOAK_WARMUP_MINUTES", 5), minutes - 1);
    const std::string load = std::to_string(kViewers) + " viewers over UDP and a VISCA command a second";
    const std::string span = std::to_string(minutes) + " min";

    for (auto _ : state) {
        qft::Root root;
        auto cam = qft::start_camera(root);
        if (!cam || !qft::camera_ready(*cam)) return state.SkipWithError("qf_camera did not come up");
        const pid_t pid = cam->pid();

        std::vector<std::unique_ptr<qfb::Viewer>> viewers;
        for (int i = 0; i < kViewers; ++i) {
            auto v = std::make_unique<qfb::Viewer>(554, "/stream1", false);
            if (!v->ok()) return state.SkipWithError(("a viewer could not set up: " + v->why()).c_str());
            v->play();
            viewers.push_back(std::move(v));
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> drains;
        for (auto &v : viewers)
            drains.emplace_back([&stop, viewer = v.get()] {
                auto keep = Clock::now() + kKeepAliveEvery;
                while (!stop) {
                    viewer->next(200ms);
                    if (Clock::now() >= keep) {
                        viewer->keepalive();
                        keep += kKeepAliveEvery;
                    }
                }
            });

        qfb::udp_host host;
        const auto t0 = Clock::now(), until = t0 + std::chrono::minutes(minutes);
        const auto warm = t0 + std::chrono::minutes(warmup);
        std::vector<std::pair<double, double>> after;  // seconds, KiB
        double at_warm = 0, at_end = 0;
        std::vector<uint64_t> bytes0;
        for (auto &v : viewers) bytes0.push_back(v->bytes());
        auto next_sample = t0 + kSample;
        size_t sent = 0;
        bool ended = false, starved = false;
        for (auto next_cmd = t0; Clock::now() < until;) {
            std::this_thread::sleep_until(std::min(next_cmd, next_sample));
            const auto now = Clock::now();
            if (now >= next_cmd) {
                const qft::Bytes b = qft::hex_bytes(kCommands[sent++ % std::size(kCommands)]);
                host.drain();
                host.send(3001, b.data(), b.size());
                next_cmd += kCommandEvery;
            }
            if (now >= next_sample) {
                next_sample += kSample;
                if (!cam->running()) {
                    ended = true;
                    break;
                }
                // Every viewer still receives the stream.
                for (size_t i = 0; i < viewers.size(); ++i) {
                    starved = starved || viewers[i]->bytes() == bytes0[i];
                    bytes0[i] = viewers[i]->bytes();
                }
                const double kib = static_cast<double>(qfb::status_kib(pid, "VmRSS"));
                if (now >= warm) {
                    if (after.empty()) at_warm = kib;
                    after.emplace_back(std::chrono::duration<double>(now - t0).count(), kib);
                }
                at_end = kib;
            }
        }
        stop = true;
        for (auto &t : drains) t.join();
        if (ended) return state.SkipWithError(("qf_camera ended:\n" + cam->output()).c_str());
        if (starved) return state.SkipWithError("a viewer received nothing for 10 s");
        const std::string warm_span = std::to_string(warmup) + " min warm-up";
        double lo = at_warm, hi = at_warm;
        for (const auto &[t, kib] : after) lo = std::min(lo, kib), hi = std::max(hi, kib);
        qfb::figure(state, "qf_camera resident memory growth after a " + warm_span + ", " + load + ", " + span + " [KiB/s]",
                    growth(after));
        qfb::figure(state, "qf_camera resident memory, highest less lowest after a " + warm_span + ", " + load + ", " + span + " [MiB]",
                    (hi - lo) / 1024.0);
        const std::string end_row = "qf_camera resident memory at the end, " + load + ", " + span + " [MiB]";
        qfb::figure(state, end_row, at_end / 1024.0);
        qfb::against(state, qfb::against_kind::baseline, "the same qf_camera at the end of its " + warm_span, end_row, at_warm / 1024.0);
        state.counters["samples"] = static_cast<double>(after.size());
    }
}
BENCHMARK(BM_CameraMemorySoak)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
