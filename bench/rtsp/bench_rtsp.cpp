// The camera's RTSP server beside GStreamer's (gst-rtsp-server), both serving the same H.264 in
// the same run, each as a process of its own with a feeder thread handing it the access units at
// 30 frames per second (ours: rtsp_serve.cpp, the encoder stream thread's saveStream in a program
// linked with only what the server calls; GStreamer: an appsrc of one shared media, see
// gst_rtsp_server.py):
//   - CPU per client and per Mbit/s delivered with 1, 4 and 16 clients, over UDP and interleaved
//     TCP: the process's scheduler run time in nanoseconds over a window of several seconds;
//   - resident memory with 16 clients;
//   - PLAY to the first RTP packet and to the first picture a viewer decodes (ffmpeg's decoder),
//     joining while another viewer watches, at phases spread evenly over the picture group;
//   - the packetiser's own throughput.
// The stream is 1080p30 H.264 Baseline at 4 Mbit/s (ffmpeg's testsrc2 through libx264, an IDR
// picture every 30 with its SPS and PPS). Port 554 is fixed, so the program runs in a network
// namespace of its own (as root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_rtsp
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "camera_proc.h"
#include "cpu_account.h"
#include "figures.h"
#include "h264_frames.h"
#include "rtsp_client.h"
#include "test_stream.h"
#include "viewer.h"
#include "vo/rtsp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = qfb::Nal;
using Frame = qfb::AccessUnit;  // NAL units with their start codes

constexpr uint32_t kFps = qfb::kTestStreamFps;
constexpr uint16_t kGstPort = 8554;
constexpr auto kWarmUp = 1500ms;   // clients set up and the servers settled
constexpr auto kWindow = 5s;       // CPU counted over this much wall time
constexpr int kJoins = 16;         // first-picture samples per server per run

std::string g_dir, g_file;
std::vector<Frame> g_frames;

// ---- the stream ----------------------------------------------------------------------------

bool make_stream()
{
    g_file = g_dir + "/stream.h264";
    if (!qfb::make_test_stream(g_file)) return false;
    g_frames = qfb::load_access_units(g_file);
    size_t bytes = 0;
    for (const Frame &f : g_frames)
        for (const Bytes &b : f) bytes += b.size();
    std::fprintf(stderr, "stream: %zu frames, %.2f Mbit/s\n", g_frames.size(),
                 g_frames.empty() ? 0.0 : bytes * 8.0 * kFps / g_frames.size() / 1e6);
    return !g_frames.empty();
}

// ---- the servers ---------------------------------------------------------------------------

struct Server {
    const char *name;  // as the table names it
    uint16_t port;
    pid_t pid = -1;
};
Server g_ours{"qf", 554}, g_gst{"gst-rtsp-server", kGstPort};
// GStreamer's server as the table names it.
constexpr const char *kPeer = "gst-rtsp-server, one shared media of the same H.264";

pid_t spawn(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    std::vector<char *> a;
    for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
}

bool listening(uint16_t port)
{
    for (int i = 0; i < 300; ++i) {
        if (rtsptest::RtspConn("127.0.0.1", port).connected()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string transport_name(bool tcp) { return tcp ? "TCP" : "UDP"; }

// Records `value` for one server: our figure, or the peer's.
void record(benchmark::State &state, const Server &s, const std::string &row, double value)
{
    if (&s == &g_ours)
        qfb::figure(state, row, value);
    else
        qfb::against(state, qfb::against_kind::real_peer, kPeer, row, value);
}

// Several joins of one server: their median, and the slowest beside it.
void record_joins(benchmark::State &state, const Server &s, const std::string &row, const std::vector<double> &ms)
{
    if (&s == &g_ours)
        qfb::figure_runs(state, row, ms);
    else
        qfb::against_runs(state, qfb::against_kind::real_peer, kPeer, row, ms);
}

// ---- CPU per client ------------------------------------------------------------------------

struct Load {
    double cpu_pct = 0, mbit_s = 0, rss_mib = 0;
    std::string error;
};

// `n` clients play the stream; the server's run time is counted over the window.
Load measure_load(const Server &s, bool tcp, int n)
{
    Load out;
    std::vector<std::unique_ptr<qfb::Viewer>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<qfb::Viewer>(s.port, "/stream1", tcp));
        if (!clients.back()->ok()) {
            out.error = std::string(s.name) + ": a client could not set up: " + clients.back()->why();
            return out;
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (auto &c : clients) {
        c->play();
        readers.emplace_back([&stop, cl = c.get()] {
            while (!stop) cl->next(200ms);
        });
    }
    std::this_thread::sleep_for(kWarmUp);
    uint64_t b0 = 0;
    for (auto &c : clients) b0 += c->bytes();
    qfb::CpuWindow w(s.pid);
    std::this_thread::sleep_for(kWindow);
    qfb::CpuUse u = w.close();
    uint64_t b1 = 0;
    for (auto &c : clients) b1 += c->bytes();
    out.rss_mib = static_cast<double>(qfb::status_kib(s.pid, "VmRSS")) / 1024.0;
    stop = true;
    for (auto &t : readers) t.join();
    out.cpu_pct = u.percent(u.process_ns);
    out.mbit_s = static_cast<double>(b1 - b0) * 8.0 / u.wall_s / 1e6;
    return out;
}

// Both servers, one after the other, in an order that alternates from run to run.
void BM_ServerCpu(benchmark::State &state)
{
    static int turn = 0;
    const bool tcp = state.range(0) != 0;
    const int n = static_cast<int>(state.range(1));
    const std::string how = transport_name(tcp) + ", " + std::to_string(n) + (n == 1 ? " client" : " clients");
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const Server &s = (k + turn) % 2 ? g_gst : g_ours;
            std::this_thread::sleep_for(500ms);  // the clients before have gone
            Load l = measure_load(s, tcp, n);
            if (!l.error.empty()) return state.SkipWithError(l.error.c_str());
            record(state, s, "RTSP CPU per client, " + how + " [%]", l.cpu_pct / n);
            record(state, s, "RTSP CPU per Mbit/s delivered, " + how + " [%]", l.mbit_s > 0 ? l.cpu_pct / l.mbit_s : 0);
            if (n == 16) record(state, s, "RTSP server resident memory, " + how + " [MiB]", l.rss_mib);
            state.counters[std::string(s.name) + " Mbit/s per client"] = l.mbit_s / n;
        }
        ++turn;
    }
}
BENCHMARK(BM_ServerCpu)
    ->ArgNames({"tcp", "clients"})
    ->ArgsProduct({{0, 1}, {1, 4, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- PLAY to the first picture -------------------------------------------------------------

struct Joins {
    std::vector<double> packet_ms, picture_ms;
    std::string error;
};

// A viewer keeps the stream running (as on a camera someone watches); newcomers join it after
// pauses spread evenly over the one-second picture group (golden-ratio steps), so the wait for the
// next IDR picture is sampled alike for both servers.
Joins joins(const Server &s, bool tcp)
{
    Joins out;
    qfb::Viewer watcher(s.port, "/stream1", false);
    if (!watcher.ok()) {
        out.error = std::string(s.name) + ": the watching viewer could not set up: " + watcher.why();
        return out;
    }
    watcher.play();
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        auto alive = Clock::now();
        while (!stop) {
            watcher.next(200ms);
            if (Clock::now() - alive > 15s) watcher.keepalive(), alive = Clock::now();
        }
    });
    std::this_thread::sleep_for(500ms);
    double phase = 0;
    for (int i = 0; i < kJoins && out.error.empty(); ++i) {
        phase = phase + 0.6180339887;
        phase -= static_cast<int>(phase);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(phase * 1e6)));
        qfb::Viewer v(s.port, "/stream1", tcp);
        if (!v.ok()) {
            out.error = std::string(s.name) + ": a viewer could not set up: " + v.why();
            break;
        }
        const auto t0 = v.play();
        auto pic = v.first_picture(5000ms);
        if (!pic) {
            out.error = std::string(s.name) + ": no picture decoded";
            break;
        }
        out.packet_ms.push_back(std::chrono::duration<double, std::milli>(*v.first_packet() - t0).count());
        out.picture_ms.push_back(std::chrono::duration<double, std::milli>(*pic - t0).count());
    }
    stop = true;
    drain.join();
    return out;
}

void BM_PlayToFirstPicture(benchmark::State &state)
{
    static int turn = 0;
    const bool tcp = state.range(0) != 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const Server &s = (k + turn) % 2 ? g_gst : g_ours;
            Joins j = joins(s, tcp);
            if (!j.error.empty()) return state.SkipWithError(j.error.c_str());
            record_joins(state, s, "PLAY to first RTP packet, " + transport_name(tcp) + ", median [ms]", j.packet_ms);
            record_joins(state, s, "PLAY to first decoded picture, " + transport_name(tcp) + ", median [ms]", j.picture_ms);
        }
        ++turn;
    }
}
BENCHMARK(BM_PlayToFirstPicture)->ArgName("tcp")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// ---- the packetiser alone ------------------------------------------------------------------

std::vector<rtsp_nal_node_s> nodes()
{
    std::vector<rtsp_nal_node_s> out;
    for (size_t k = 0; k < g_frames.size(); ++k)
        for (size_t i = 0; i < g_frames[k].size(); ++i) {
            const Bytes &b = g_frames[k][i];
            rtsp_nal_node_s n;
            auto buf = std::make_shared<std::vector<uint8_t>>(b.begin() + 4, b.end());
            n.buf = buf;
            n.data = buf->data();
            n.length = static_cast<uint32_t>(buf->size());
            n.pts_us = k * 1000000 / kFps;
            n.frame_last = i + 1 == g_frames[k].size();
            out.push_back(std::move(n));
        }
    return out;
}

void BM_Packetise(benchmark::State &state)
{
    std::vector<rtsp_nal_node_s> units = nodes();
    rtsp_client_s c;
    c.state = RTSP_STATE_PLAYING;
    c.transport = static_cast<uint32_t>(state.range(0));
    uint64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        for (const rtsp_nal_node_s &n : units) {
            VENC_Sent(&n, &c);
            for (const rtsp_out_item_s &it : c.out.rtp) bytes += it.size();
            packets += c.out.rtp.size();
            rtsp_out_drop_rtp(&c);
        }
    }
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Packetise)->Arg(RTSP_TRANSPORT_UDP)->Arg(RTSP_TRANSPORT_TCP)->ArgName("interleaved");

void BM_PacketiseAndSendUdp(benchmark::State &state)
{
    std::vector<rtsp_nal_node_s> units = nodes();
    int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int big = 8 << 20;
    setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(rx, reinterpret_cast<sockaddr *>(&a), &l);
    connect(tx, reinterpret_cast<sockaddr *>(&a), sizeof a);
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        char buf[2048];
        timeval tv{0, 100000};
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (!stop) recv(rx, buf, sizeof buf, 0);
    });
    rtsp_client_s c;
    c.state = RTSP_STATE_PLAYING;
    c.data_socket = tx;
    uint64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        for (const rtsp_nal_node_s &n : units) {
            uint64_t before = c.out.rtp_packets;
            VENC_Sent(&n, &c);
            packets += c.out.rtp_packets - before;
            bytes += c.out.rtp_bytes;
            while (!c.out.rtp.empty()) rtsp_out_flush_udp(&c);
        }
    }
    stop = true;
    drain.join();
    close(rx);
    close(tx);
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PacketiseAndSendUdp);

void stop_servers()
{
    for (Server *s : {&g_ours, &g_gst})
        if (s->pid > 0) {
            kill(s->pid, SIGKILL);
            waitpid(s->pid, nullptr, 0);
            s->pid = -1;
        }
}

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    g_dir = qfb::run_folder("qf_bench_rtsp");
    if (g_dir.empty()) return 1;
    if (!make_stream()) return 1;
    g_ours.pid = spawn({(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rtsp_serve").string(), g_file,
                        std::to_string(kFps)});
    g_gst.pid = qfb::start_gst_rtsp_server(g_file, kGstPort);
    if (!listening(g_ours.port) || !listening(g_gst.port)) {
        std::fprintf(stderr, "a server does not listen\n");
        stop_servers();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stop_servers();
    qfb::remove_folder(g_dir);
    return 0;
}
