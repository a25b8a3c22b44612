// The figures scripts/bench puts in its table (see bench/README.md). A benchmark names a row by a
// counter: "qf:<row>" for our figure ("qf(higher):<row>" when a larger figure is the better one),
// "vs(<kind>; <what>):<row>" for what the row is compared with, measured in the same run (in the
// same benchmark or another one of the same program), and "worst:<counter>" for the worst of
// several measurements that one run sums up in its figure. <row> is the title the table shows,
// ending in its unit in brackets: "RTSP CPU per client, UDP, 4 clients [%]".
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace qfb {

// Which way a row's figure is good: time, CPU, memory and distances off are better lower; rates and
// shares of what went right are better higher. The table takes a row's worst run by it.
enum class better { lower, higher };

// What a row's figure is set beside, so that a reader knows what the ratio means:
//   real_peer       another program doing the same work (GStreamer's RTSP server, lrzsz)
//   budget          the time the work has to fit into (a frame period, a thread's tick)
//   physical_limit  what the hardware allows at best (every motor step at the driver's shortest
//                   period, the sensor's frame rate)
//   baseline        the same path with the work taken out (a UDP echo in place of the camera,
//                   the lens standing still)
enum class against_kind { real_peer, budget, physical_limit, baseline };

inline const char *kind_name(against_kind k)
{
    switch (k) {
    case against_kind::real_peer: return "real peer";
    case against_kind::budget: return "budget";
    case against_kind::physical_limit: return "physical limit";
    case against_kind::baseline: return "baseline";
    }
    return "?";
}

inline std::string figure_counter(const std::string &row, better b = better::lower)
{
    return (b == better::higher ? "qf(higher):" : "qf:") + row;
}

inline std::string against_counter(against_kind k, const std::string &what, const std::string &row)
{
    return "vs(" + std::string(kind_name(k)) + "; " + what + "):" + row;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double worst_of(const std::vector<double> &v, better b)
{
    if (v.empty()) return 0;
    return b == better::higher ? *std::min_element(v.begin(), v.end()) : *std::max_element(v.begin(), v.end());
}

inline void figure(benchmark::State &state, const std::string &row, double value, better b = better::lower)
{
    state.counters[figure_counter(row, b)] = value;
}

inline void against(benchmark::State &state, against_kind kind, const std::string &what, const std::string &row,
                    double value)
{
    state.counters[against_counter(kind, what, row)] = value;
}

// The worst of the measurements a run's figure sums up (several zooms, searches, joins in one
// run), beside it: a median or a mean hides the one that went wrong.
inline void worst(benchmark::State &state, const std::string &counter, double value)
{
    state.counters["worst:" + counter] = value;
}

// Several measurements of the same thing in one run: their median as the figure, their worst beside it.
inline void figure_runs(benchmark::State &state, const std::string &row, const std::vector<double> &values,
                        better b = better::lower)
{
    figure(state, row, median(values), b);
    worst(state, figure_counter(row, b), worst_of(values, b));
}

inline void against_runs(benchmark::State &state, against_kind kind, const std::string &what, const std::string &row,
                         const std::vector<double> &values, better b = better::lower)
{
    against(state, kind, what, row, median(values));
    worst(state, against_counter(kind, what, row), worst_of(values, b));
}

// A loop's cost per pass beside the frame period it has to fit into (the ratio is the share of
// a frame it takes).
inline void frame_share(benchmark::State &state, const std::string &loop, double seconds_per_pass, double fps)
{
    const std::string row = loop + ", one pass, against a frame at " + std::to_string(static_cast<int>(fps)) + " fps [us]";
    figure(state, row, seconds_per_pass * 1e6);
    against(state, against_kind::budget, "one frame period at " + std::to_string(static_cast<int>(fps)) + " fps", row,
            1e6 / fps);
}

// Wall time per iteration of the benchmark loop that began at `t0`.
inline double seconds_per_pass(const benchmark::State &state, std::chrono::steady_clock::time_point t0)
{
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return state.iterations() ? s / static_cast<double>(state.iterations()) : 0;
}

}  // namespace qfb
