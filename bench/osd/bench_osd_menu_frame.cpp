// From the menu's show command to the first picture a client decodes with the menu in it: the
// real qf_camera in its own root and network namespace, ffmpeg playing its stream over RTSP
// (TCP, no input buffering) and writing every decoded picture as grey levels, and the menu shown
// and hidden over the VISCA channel. A picture shows the menu when the box behind it has darkened
// the picture in its margins. The time includes the command, the drawing, the next composed
// frame, the encoder, the stream and the decoder: what a person watching sees. Ports 3000 and
// 554 are fixed, so the program runs in a network and IPC namespace of its own (as root;
// scripts/bench does):
//     tests/support/netns build-bench/bin/bench_osd_menu_frame
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "figures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;

pid_t g_camera = -1;

// Mean grey level in the menu box's margins, where no text is drawn.
double margins(const std::vector<uint8_t> &g)
{
    double sum = 0;
    size_t n = 0;
    for (int y = 90; y < 720; y += 2) {
        for (int x = 105; x < 130; ++x, ++n) sum += g[size_t(y) * W + x];
        for (int x = 860; x < 895; ++x, ++n) sum += g[size_t(y) * W + x];
    }
    return sum / double(n);
}

// ffmpeg decoding the stream; each picture's margins with its arrival time.
struct Client {
    FILE *in = nullptr;
    std::thread reader;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<Clock::time_point, double>> pictures;
    std::atomic<bool> done{false};

    pid_t pid = -1;

    Client()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-fflags", "nobuffer",
                   "-flags", "low_delay", "-i", "rtsp://127.0.0.1/stream1", "-f", "rawvideo", "-pix_fmt", "gray", "-",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        in = fdopen(fds[0], "r");
        reader = std::thread([this] {
            std::vector<uint8_t> g(size_t(W) * H);
            while (in && std::fread(g.data(), 1, g.size(), in) == g.size()) {
                const auto at = Clock::now();
                const double m = margins(g);
                std::lock_guard lk(mu);
                pictures.emplace_back(at, m);
                cv.notify_all();
            }
            done = true;
            cv.notify_all();
        });
    }
    ~Client()
    {
        qfb::stop_child(pid);
        if (reader.joinable()) reader.join();
        if (in) fclose(in);
    }
    // The first picture arriving after `from` whose margins satisfy `pred`: its arrival time.
    template <typename Pred>
    std::optional<Clock::time_point> wait(Clock::time_point from, Pred pred, std::chrono::seconds limit)
    {
        std::unique_lock lk(mu);
        size_t seen = 0;
        const auto end = Clock::now() + limit;
        for (;;) {
            for (; seen < pictures.size(); ++seen)
                if (pictures[seen].first > from && pred(pictures[seen].second)) return pictures[seen].first;
            if (done || cv.wait_until(lk, end) == std::cv_status::timeout) return std::nullopt;
        }
    }
    double last_margins()
    {
        std::lock_guard lk(mu);
        return pictures.empty() ? -1 : pictures.back().second;
    }
};

void show(const qfb::udp_host &h, bool on)
{
    h.send(3000, {0x81, 0x01, 0x04, 0xDF, uint8_t(on ? 0x01 : 0x02), 0xFF});
    uint8_t b[16];
    while (h.recv(b, sizeof b, 200) > 0 && !(b[1] >> 4 == 5)) {
    }
}

void BM_MenuShowToDecodedPicture(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    Client c;
    const auto started = Clock::now();
    if (!c.wait(started, [](double) { return true; }, std::chrono::seconds(30)))
        return state.SkipWithError("no decoded picture");
    qfb::udp_host h;
    std::vector<double> ms;
    for (auto _ : state) {
        show(h, false);
        // The plain picture, once the last hide has reached the client.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double plain = c.last_margins();
        const auto t0 = Clock::now();
        show(h, true);
        auto t = c.wait(t0, [&](double m) { return m < plain * 0.75; }, std::chrono::seconds(10));
        if (!t) {
            std::lock_guard lk(c.mu);
            std::fprintf(stderr, "plain %.1f, %zu pictures, last ones:", plain, c.pictures.size());
            for (size_t i = c.pictures.size() > 8 ? c.pictures.size() - 8 : 0; i < c.pictures.size(); ++i)
                std::fprintf(stderr, " %.1f@%.0fms", c.pictures[i].second,
                             std::chrono::duration<double, std::milli>(c.pictures[i].first - t0).count());
            std::fprintf(stderr, "\n");
            state.SkipWithError("the menu never reached the client");
            break;
        }
        const double s = std::chrono::duration<double>(*t - t0).count();
        ms.push_back(s * 1000);
        state.SetIterationTime(s);
    }
    show(h, false);
    const std::string row = "Menu show command to the first decoded picture with the menu, TCP, median [ms]";
    qfb::figure_runs(state, row, ms);
    qfb::against(state, qfb::against_kind::budget, "one frame period at 25 fps", row, 40);
}
BENCHMARK(BM_MenuShowToDecodedPicture)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string root = qfb::make_root("qf_bench_osd_menu_frame");
    if (!root.empty()) g_camera = qfb::start_camera(root);
    if (g_camera > 0 && !qfb::camera_ready()) qfb::stop_child(g_camera);
    benchmark::RunSpecifiedBenchmarks();
    qfb::stop_child(g_camera);
    benchmark::Shutdown();
    return 0;
}
