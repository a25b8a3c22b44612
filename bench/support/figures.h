// The figures scripts/bench puts in its table (see bench/README.md). A benchmark names a row by a
// counter: "qf:<row>" for our figure, "peer(<who>):<row>" for the peer's figure on the same row,
// measured in the same run (in the same benchmark or another one of the same program). <row> is
// the title the table shows, ending in its unit in brackets: "RTSP CPU per client, UDP, 4 clients [%]".
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace qfb {

inline void figure(benchmark::State &state, const std::string &row, double value)
{
    state.counters["qf:" + row] = value;
}

inline void peer(benchmark::State &state, const std::string &who, const std::string &row, double value)
{
    state.counters["peer(" + who + "):" + row] = value;
}

// A loop's cost per pass beside the frame period it has to fit into (the ratio is the share of
// a frame it takes).
inline void frame_share(benchmark::State &state, const std::string &loop, double seconds_per_pass, double fps)
{
    const std::string row = loop + ", one pass, against a frame at " + std::to_string(static_cast<int>(fps)) + " fps [us]";
    figure(state, row, seconds_per_pass * 1e6);
    peer(state, "frame period", row, 1e6 / fps);
}

// Wall time per iteration of the benchmark loop that began at `t0`.
inline double seconds_per_pass(const benchmark::State &state, std::chrono::steady_clock::time_point t0)
{
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return state.iterations() ? s / static_cast<double>(state.iterations()) : 0;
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

}  // namespace qfb
