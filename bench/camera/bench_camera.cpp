// The whole qf_camera on the simulated module, started as a user starts it (a fresh root folder),
// once per run:
//   - start-up: from exec to the first VISCA reply (the ready poll on port 3000) and to the first
//     picture a viewer decodes; peers: a UDP echo's start to its first echo, and GStreamer's RTSP
//     server's start to its first decoded picture (it serves a file: nothing to encode);
//   - the stream's rate as one viewer receives it, against the frame period;
//   - CPU with one viewer and idle, the whole process split in two by thread name: the
//     firmware's part and the simulated module's ("sim_*": rendering and H.264 encoding, which
//     the board does in hardware); with a viewer also each thread on its own;
//   - resident memory.
// The frame clock of the simulated module runs on the firmware's ISP thread (HI_MPI_ISP_Run); the
// module tells its share there (sim_ctl "cpu": sensor timing, statistics, frame hooks, less the
// firmware's exposure callbacks), and that share counts as the module's.
// Runs in its own network and IPC namespace (ports 554, 3000, 3001, the log queue), as root
// (scripts/bench does):
//     tests/support/netns build-bench/bin/bench_camera
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "cpu_account.h"
#include "figures.h"
#include "qf_test.h"
#include "test_stream.h"
#include "viewer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 60s;        // start-up bound (generous: a loaded machine)
constexpr auto kSettle = 2s;        // before a CPU window
constexpr auto kWindow = 5s;        // CPU counted over this much wall time
constexpr uint16_t kEchoPort = 3005;
constexpr uint16_t kGstPort = 8554;
constexpr const char *kIspThread = "isp_hisi_run";  // runs the module's frame clock (HI_MPI_ISP_Run)

std::string g_stream;

double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Sends `packet` to the port every 200 us until a datagram that `accept`s comes back: when it did.
template <typename Accept>
std::optional<Clock::time_point> first_reply(uint16_t port, const qft::Bytes &packet, Accept accept)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto until = Clock::now() + kLimit;
    std::optional<Clock::time_point> got;
    while (!got && Clock::now() < until) {
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (ppoll(&p, 1, std::array<timespec, 1>{timespec{0, 200000}}.data(), nullptr) <= 0) continue;
        uint8_t b[64];
        ssize_t n = recv(fd, b, sizeof b, 0);
        if (n > 0 && accept(b, static_cast<size_t>(n))) got = Clock::now();
    }
    close(fd);
    return got;
}

bool ready_notice(const uint8_t *b, size_t n) { return n >= 3 && b[0] == 0x90 && b[1] == 0x38; }

// A viewer that keeps trying until the server has a stream; it is returned playing, with the
// time of its first decoded picture.
std::unique_ptr<qfb::Viewer> first_picture(uint16_t port, std::optional<Clock::time_point> *at)
{
    const auto until = Clock::now() + kLimit;
    while (Clock::now() < until) {
        auto v = std::make_unique<qfb::Viewer>(port, "/stream1", false);
        if (!v->ok()) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        v->play();
        *at = v->first_picture(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        return v;
    }
    return nullptr;
}

// The simulated module's CPU time on the firmware's threads so far, as it tells it (0 when it
// cannot: the whole thread then counts as the firmware's).
uint64_t sim_on_firmware_ns(const qft::Root &root)
{
    std::string a;
    try {
        a = qft::sim_ctl(root, "cpu");
    } catch (const std::exception &) {
        return 0;
    }
    const auto at = a.find("module_on_firmware_threads_ns ");
    return at == std::string::npos ? 0 : std::strtoull(a.c_str() + at + 30, nullptr, 10);
}

// A CPU window on the camera that also counts the module's work on the firmware's threads.
struct CameraWindow {
    const qft::Root &root;
    uint64_t sim0 = sim_on_firmware_ns(root);
    qfb::CpuWindow cpu;
    CameraWindow(const qft::Root &r, pid_t pid) : root(r), cpu(pid) {}
    qfb::CpuUse close() const
    {
        qfb::CpuUse u = cpu.close();
        const uint64_t sim1 = sim_on_firmware_ns(root);
        u.sim_on_firmware_ns = sim1 > sim0 ? sim1 - sim0 : 0;
        return u;
    }
};

// What the camera's threads ran over one window, as table rows: the whole process and its two
// parts, which add up to it (the module is not a peer of the firmware: it stands in for the
// board's hardware, so a ratio of the two would mean nothing). The ISP thread's row is the
// firmware's part of it; the module's frame clock on it is a row of its own.
void record_cpu(benchmark::State &state, const qfb::CpuUse &u, const std::string &when, bool per_thread)
{
    const std::string row = "qf_camera CPU, " + when;
    qfb::figure(state, row + ", all of it [%]", u.percent(u.process_ns));
    qfb::figure(state, row + ", the firmware's part [%]", u.percent(u.firmware_ns()));
    qfb::figure(state, row + ", the simulated module's part [%]", u.percent(u.sim_ns()));
    if (!per_thread) return;
    for (const auto &[name, ns] : u.by_name) {
        const uint64_t own = name == kIspThread ? (ns > u.sim_on_firmware_ns ? ns - u.sim_on_firmware_ns : 0) : ns;
        qfb::figure(state, "qf_camera thread " + name + (qfb::is_sim_thread(name) ? " (simulated module)" : "") + ", " + when + " [%]",
                    u.percent(own));
    }
    qfb::figure(state, "qf_camera thread " + std::string(kIspThread) + ", the simulated module's frame clock on it, " + when + " [%]",
                u.percent(u.sim_on_firmware_ns));
    if (u.ended_ns) qfb::figure(state, "qf_camera threads that ended, " + when + " [%]", u.percent(u.ended_ns));
}

// The stream's rate as one viewer receives it, against the frame period (1080p25): pictures per
// second, and the share of picture intervals that are one frame period (the simulated encoder
// skips a picture it has no time for, more often on a busy machine).
void record_rate(benchmark::State &state, std::mutex &lock, const std::vector<uint32_t> &ends, double seconds)
{
    constexpr uint32_t kFps = 25, kTicks = 90000 / kFps;
    std::lock_guard lk(lock);
    size_t one = 0;
    for (size_t i = 1; i < ends.size(); ++i) {
        const uint32_t dt = ends[i] - ends[i - 1];
        if (dt + 2 >= kTicks && dt <= kTicks + 2) ++one;
    }
    const std::string rate = "Stream pictures a viewer receives, 1080p25, one viewer over UDP [1/s]";
    qfb::figure(state, rate, seconds > 0 ? static_cast<double>(ends.size()) / seconds : 0.0, qfb::better::higher);
    qfb::against(state, qfb::against_kind::physical_limit, "the sensor's 25 frames a second", rate, kFps);
    const std::string spaced = "Stream picture intervals of one frame period, 1080p25, one viewer over UDP [%]";
    qfb::figure(state, spaced, ends.size() > 1 ? 100.0 * static_cast<double>(one) / static_cast<double>(ends.size() - 1) : 0.0,
                qfb::better::higher);
    qfb::against(state, qfb::against_kind::physical_limit, "every interval one frame period", spaced, 100);
}

void BM_Camera(benchmark::State &state)
{
    for (auto _ : state) {
        qft::Root root;
        // Start-up.
        const auto t0 = Clock::now();
        qft::Process cam(root, qft::bin("qf_camera"));
        std::optional<Clock::time_point> reply;
        std::thread poller([&] { reply = first_reply(3000, qft::hex_bytes("81 09 04 40 31 FF"), ready_notice); });
        std::optional<Clock::time_point> pic;
        auto viewer = first_picture(554, &pic);
        poller.join();
        if (!reply || !pic) return state.SkipWithError(("qf_camera did not come up:\n" + cam.output()).c_str());
        qfb::figure(state, "Start-up to first VISCA reply [ms]", ms_between(t0, *reply));
        qfb::figure(state, "Start-up to first decoded picture [ms]", ms_between(t0, *pic));

        // One viewer; the ends of the pictures it receives over the window are kept (their RTP
        // time stamps) for the stream's rate.
        std::atomic<bool> stop{false}, counting{false};
        std::mutex ends_lock;
        std::vector<uint32_t> ends;
        std::thread drain([&] {
            while (!stop) {
                auto p = viewer->next(200ms);
                if (p && p->marker && counting) {
                    std::lock_guard lk(ends_lock);
                    ends.push_back(p->ts);
                }
            }
        });
        std::this_thread::sleep_for(kSettle);
        CameraWindow watched(root, cam.pid());
        counting = true;
        const auto w0 = Clock::now();
        std::this_thread::sleep_for(kWindow);
        counting = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - w0).count();
        record_cpu(state, watched.close(), "one viewer over UDP", true);
        record_rate(state, ends_lock, ends, seconds);
        qfb::figure(state, "qf_camera resident memory, one viewer [MiB]",
                    static_cast<double>(qfb::status_kib(cam.pid(), "VmRSS")) / 1024.0);
        stop = true;
        drain.join();
        viewer.reset();

        // Nobody watching.
        std::this_thread::sleep_for(kSettle);
        CameraWindow idle(root, cam.pid());
        std::this_thread::sleep_for(kWindow);
        record_cpu(state, idle.close(), "nobody watching", false);
        if (!cam.running()) return state.SkipWithError(("qf_camera ended:\n" + cam.output()).c_str());
        cam.kill();
        cam.wait_exit();

        // The peers' start-up, measured the same way.
        const auto e0 = Clock::now();
        qft::Process echo(root, qft::bin("udp_echo_peer"), {std::to_string(kEchoPort)});
        auto echoed = first_reply(kEchoPort, qft::hex_bytes("81 09 04 40 31 FF"), [](const uint8_t *, size_t n) { return n == 6; });
        if (!echoed) return state.SkipWithError("the UDP echo did not answer");
        qfb::against(state, qfb::against_kind::baseline, "a UDP echo program, exec to its first echo",
                     "Start-up to first VISCA reply [ms]", ms_between(e0, *echoed));

        const auto g0 = Clock::now();
        pid_t gst = qfb::start_gst_rtsp_server(g_stream, kGstPort);
        std::optional<Clock::time_point> gpic;
        auto gv = first_picture(kGstPort, &gpic);
        gv.reset();
        kill(gst, SIGKILL);
        waitpid(gst, nullptr, 0);
        if (!gpic) return state.SkipWithError("GStreamer's server showed no picture");
        qfb::against(state, qfb::against_kind::real_peer, "gst-rtsp-server serving the same H.264 from a file",
                     "Start-up to first decoded picture [ms]", ms_between(g0, *gpic));
    }
}
BENCHMARK(BM_Camera)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string dir = qfb::run_folder("qf_bench_camera");
    if (dir.empty()) return 1;
    g_stream = dir + "/stream.h264";
    if (!qfb::make_test_stream(g_stream)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qfb::remove_folder(dir);
    return 0;
}
