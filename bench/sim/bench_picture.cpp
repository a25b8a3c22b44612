// Costs of the simulated module's picture chain: the channel's picture for the encoder (still,
// while the lens zooms, through a digital zoom), its parts, and the statistics picture that
// every frame may ask for. The per-frame ones stand in the table beside the frame period at 25
// frames per second: work the board does in hardware, which the simulated module must keep up with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <string>

#include "figures.h"
#include "picture.h"

namespace {

sim::FrameInfo frame(uint64_t n)
{
    sim::FrameInfo f;
    f.frame = n;
    f.time_ns = n * 40'000'000;
    f.width = 1920;
    f.height = 1080;
    return f;
}

void magnification(double m)
{
    sim::scene_lens_view_set([m](uint64_t) {
        sim::LensView v;
        v.magnification = m;
        return v;
    });
}

// The encoder's picture at the channel's size, the scene still but for the moving disc and the
// counter (the kept background serves every frame).
void BM_RenderChannel(benchmark::State &state)
{
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    magnification(1);
    sim::PictureView v;
    sim::Picture pic;
    pic.resize(w, h);
    uint64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sim::picture_render(frame(++n), v, pic);
        benchmark::DoNotOptimize(pic.y.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    qfb::frame_share(state, "Simulated module: the encoder's picture rendered, " + std::to_string(w) + "x" + std::to_string(h),
                     qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_RenderChannel)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// While the lens zooms every frame sees the scene anew.
void BM_RenderZooming(benchmark::State &state)
{
    sim::PictureView v;
    sim::Picture pic;
    pic.resize(1920, 1080);
    uint64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        magnification(1 + static_cast<double>(n % 300) / 10);  // 1x .. 30x
        sim::picture_render(frame(++n), v, pic);
        benchmark::DoNotOptimize(pic.y.data());
    }
    qfb::frame_share(state, "Simulated module: the encoder's picture rendered while the lens zooms, 1920x1080",
                     qfb::seconds_per_pass(state, t0), 25);
    magnification(1);
}
BENCHMARK(BM_RenderZooming)->Unit(benchmark::kMillisecond);

// A digital zoom of 4x: the crop's own size is the working size.
void BM_RenderDigitalZoom(benchmark::State &state)
{
    magnification(1);
    sim::PictureView v;
    v.x = 720;
    v.y = 405;
    v.w = 480;
    v.h = 270;
    sim::Picture pic;
    pic.resize(1920, 1080);
    uint64_t n = 0;
    for (auto _ : state) {
        sim::picture_render(frame(++n), v, pic);
        benchmark::DoNotOptimize(pic.y.data());
    }
}
BENCHMARK(BM_RenderDigitalZoom)->Unit(benchmark::kMillisecond);

// The linear chain alone at the encoder's working size: up to the scene (range 0) or through
// every stage and the tone curve (range 1).
void BM_LinearWorkingSize(benchmark::State &state)
{
    magnification(1);
    const int until = state.range(0) ? INT_MAX : sim::kStageScene + 1;
    sim::PictureWindow win;
    sim::LinearPicture pic;
    uint64_t n = 0;
    for (auto _ : state) {
        sim::picture_linear(frame(++n), win, 960, 540, until, pic);
        benchmark::DoNotOptimize(pic.r.data());
    }
}
BENCHMARK(BM_LinearWorkingSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The statistics picture of each frame (256 x 144 over the whole sensor picture).
void BM_FrameStatistics(benchmark::State &state)
{
    magnification(1);
    uint64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(sim::picture_frame_statistics(frame(++n)));
    qfb::frame_share(state, "Simulated module: the statistics picture", qfb::seconds_per_pass(state, t0), 25);
}
BENCHMARK(BM_FrameStatistics)->Unit(benchmark::kMicrosecond);

// The same while the lens zooms (nothing kept from frame to frame).
void BM_FrameStatisticsZooming(benchmark::State &state)
{
    uint64_t n = 0;
    for (auto _ : state) {
        magnification(1 + static_cast<double>(n % 300) / 10);
        benchmark::DoNotOptimize(sim::picture_frame_statistics(frame(++n)));
    }
    magnification(1);
}
BENCHMARK(BM_FrameStatisticsZooming)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
