// qf_camera's resident memory over a long run with viewers and commands: 4 viewers over UDP and
// a VISCA command a second (zoom moves, picture settings, inquiries) for an hour. The figure is
// the growth after a warm-up, the slope of a least-squares line through the resident memory
// sampled every 10 s; beside it the memory at the end of the warm-up and at the end.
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

// Slope of the least-squares line through (t, v), per second of t.
double slope(const std::vector<std::pair<double, double>> &pts)
{
    if (pts.size() < 2) return 0;
    double st = 0, sv = 0;
    for (const auto &[t, v] : pts) st += t, sv += v;
    const double mt = st / static_cast<double>(pts.size()), mv = sv / static_cast<double>(pts.size());
    double num = 0, den = 0;
    for (const auto &[t, v] : pts) num += (t - mt) * (v - mv), den += (t - mt) * (t - mt);
    return den > 0 ? num / den : 0;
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
        qfb::figure(state, "qf_camera resident memory growth after " + std::to_string(warmup) + " min, " + load + ", " + span + " [KiB/s]",
                    slope(after));
        qfb::figure(state, "qf_camera resident memory after " + std::to_string(warmup) + " min, " + load + " [MiB]", at_warm / 1024.0);
        qfb::figure(state, "qf_camera resident memory after " + span + ", " + load + " [MiB]", at_end / 1024.0);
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
