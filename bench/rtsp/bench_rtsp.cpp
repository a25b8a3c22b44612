// The RTP packetiser and the RTSP server, with GStreamer's RTSP server (gst-rtsp-server) serving
// the same H.264 in the same run for comparison:
//   - packetiser throughput: packets and bytes per second, alone and with the UDP sends;
//   - the server's CPU at 4 Mbit/s with 1, 4 and 16 clients (UDP and interleaved TCP);
//   - the time from PLAY to the first decodable picture.
// The stream is 1080p30 H.264 Baseline at 4 Mbit/s (ffmpeg's testsrc2 through libx264, an IDR
// picture every 30 with its SPS and PPS). Each server runs as a child process fed at 30 frames
// per second; the clients run here and only drain what they get. The program makes its own
// network namespace (port 554), so run it as root:
//     build-x/bin/bench_rtsp
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <random>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rtsp_client.h"
#include "vo/rtsp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Frame = std::vector<Bytes>;  // NAL units with their start codes

constexpr uint32_t kFps = 30;
constexpr uint16_t kGstPort = 8554;

std::string g_dir;
std::string g_file;
std::vector<Frame> g_frames;
size_t g_bytes = 0;
pid_t g_ours = -1, g_gst = -1;

// ---- the stream ----------------------------------------------------------------------------

bool make_stream()
{
    g_file = g_dir + "/stream.h264";
    rtsptest::RunResult r = rtsptest::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "4", "-c:v",
         "libx264", "-profile:v", "baseline", "-preset", "veryfast", "-x264-params",
         "keyint=30:min-keyint=30:scenecut=0:repeat-headers=1:threads=1:nal-hrd=cbr", "-b:v", "4M", "-maxrate", "4M",
         "-bufsize", "1M", "-f", "h264", "-y", g_file},
        120000ms);
    if (r.status != 0) {
        std::fprintf(stderr, "ffmpeg could not make the stream: %s\n", r.err.c_str());
        return false;
    }
    std::ifstream f(g_file, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Frame cur;
    for (const Bytes &nal : rtsptest::split_annexb(all)) {
        Bytes with = {0, 0, 0, 1};
        with.insert(with.end(), nal.begin(), nal.end());
        cur.push_back(with);
        g_bytes += with.size();
        uint8_t type = nal[0] & 0x1F;
        if (type == 1 || type == 5) {
            g_frames.push_back(std::move(cur));
            cur.clear();
        }
    }
    std::fprintf(stderr, "stream: %zu frames, %.2f Mbit/s\n", g_frames.size(), g_bytes * 8.0 * kFps / g_frames.size() / 1e6);
    return !g_frames.empty();
}

// ---- the servers ---------------------------------------------------------------------------

// Our server in a child process: the encoder stream thread's part (saveStream) at 30 frames per
// second, the listener, the client threads and the send thread.
pid_t start_ours()
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    RtspServer_init(kFps);
    std::vector<mpi_venc_pack_s> packs;
    const auto t0 = Clock::now();
    for (uint64_t k = 0;; ++k) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(k * 1000000 / kFps));
        Frame &f = g_frames[k % g_frames.size()];
        packs.assign(f.size(), mpi_venc_pack_s{});
        for (size_t i = 0; i < f.size(); ++i) {
            packs[i].pu8Addr = f[i].data();
            packs[i].u32Len = static_cast<HI_U32>(f[i].size());
            packs[i].u64PTS = k * 1000000 / kFps;
        }
        mpi_venc_stream_s st{};
        st.pstPack = packs.data();
        st.u32PackCount = static_cast<HI_U32>(packs.size());
        saveStream(&st);
    }
}

pid_t start_gst()
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    std::string script = std::string(QF_SOURCE_DIR) + "/bench/rtsp/gst_rtsp_server.py";
    execl("/usr/bin/python3", "python3", script.c_str(), g_file.c_str(), std::to_string(kGstPort).c_str(),
          std::to_string(kFps).c_str(), static_cast<char *>(nullptr));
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

// CPU seconds a process has used (all its threads).
double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t p = s.rfind(')');
    if (p == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = p + 2;
    while (at < s.size()) {
        size_t sp = s.find(' ', at);
        fields.push_back(s.substr(at, sp - at));
        if (sp == std::string::npos) break;
        at = sp + 1;
    }
    // utime and stime are fields 14 and 15 of the line; fields[0] is field 3.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Server {
    const char *name;
    pid_t pid;
    uint16_t port;
};

Server server_of(int which) { return which == 0 ? Server{"camera", g_ours, 554} : Server{"gstreamer", g_gst, kGstPort}; }

std::string url_of(const Server &s) { return "rtsp://127.0.0.1:" + std::to_string(s.port) + "/stream1"; }

// One client: set up, play, and count what arrives until told to stop.
struct Client {
    std::unique_ptr<rtsptest::RtspConn> conn;
    std::unique_ptr<rtsptest::RtpUdp> udp;
    std::atomic<uint64_t> bytes{0};
    bool ok = false;

    Client(const Server &s, bool tcp)
    {
        conn = std::make_unique<rtsptest::RtspConn>("127.0.0.1", s.port);
        if (!tcp) udp = std::make_unique<rtsptest::RtpUdp>();
        const std::string url = url_of(s);
        auto d = conn->request("DESCRIBE", url, "Accept: application/sdp\r\n");
        if (!d || d->status != 200) return;
        std::string base = d->header("content-base");
        if (base.empty()) base = url + "/";
        std::string control = "trackID=0";
        size_t at = d->body.find("m=video");
        if (at != std::string::npos) {
            size_t c = d->body.find("a=control:", at);
            if (c != std::string::npos) control = d->body.substr(c + 10, d->body.find("\r\n", c) - c - 10);
        }
        std::string track = control.rfind("rtsp://", 0) == 0 ? control : base + control;
        std::string tr = tcp ? "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                             : "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp->port()) + "-" +
                                   std::to_string(udp->port() + 1) + "\r\n";
        auto st = conn->request("SETUP", track, tr);
        if (!st || st->status != 200) return;
        std::string session = st->header("session");
        session = session.substr(0, session.find(';'));
        play_url = base;
        session_ = session;
        ok = true;
    }
    // Sends PLAY; the time it went.
    Clock::time_point play()
    {
        auto t = Clock::now();
        conn->send_raw("PLAY " + play_url + " RTSP/1.0\r\nCSeq: 99\r\nSession: " + session_ + "\r\nRange: npt=0.000-\r\n\r\n");
        return t;
    }
    std::optional<rtsptest::RtpPacket> next(std::chrono::milliseconds limit)
    {
        return udp ? udp->read(limit) : conn->read_rtp(limit);
    }
    std::string play_url, session_;
};

// ---- benchmarks ----------------------------------------------------------------------------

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

// The server's CPU while N clients receive the 4 Mbit/s stream for four seconds.
void BM_ServerCpu(benchmark::State &state)
{
    const Server s = server_of(static_cast<int>(state.range(0)));
    const bool tcp = state.range(1) != 0;
    const int n = static_cast<int>(state.range(2));
    state.SetLabel(std::string(s.name) + (tcp ? " tcp" : " udp"));
    std::this_thread::sleep_for(1s);  // the clients of the run before have gone
    for (auto _ : state) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < n; ++i) clients.push_back(std::make_unique<Client>(s, tcp));
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (auto &c : clients) {
            if (!c->ok) {
                state.SkipWithError("a client could not set up");
                return;
            }
            c->play();
            readers.emplace_back([&stop, cl = c.get()] {
                while (!stop)
                    if (auto p = cl->next(200ms)) cl->bytes += p->size;
            });
        }
        std::this_thread::sleep_for(1s);
        uint64_t b0 = 0;
        for (auto &c : clients) b0 += c->bytes;
        const double cpu0 = cpu_seconds(s.pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(4s);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = cpu_seconds(s.pid) - cpu0;
        uint64_t b1 = 0;
        for (auto &c : clients) b1 += c->bytes;
        stop = true;
        for (auto &t : readers) t.join();
        state.SetIterationTime(wall);
        state.counters["cpu_%"] = 100.0 * cpu / wall;
        state.counters["cpu_%_per_client"] = 100.0 * cpu / wall / n;
        state.counters["Mbit/s_per_client"] = (b1 - b0) * 8.0 / wall / n / 1e6;
    }
}
BENCHMARK(BM_ServerCpu)
    ->ArgNames({"gst", "tcp", "clients"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 4, 16}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// From PLAY to the last packet of the first IDR picture (SPS, PPS and slice complete), for a
// client that joins at a random moment while another one watches (so the server's pipeline
// runs, as it does on a camera with a viewer).
void BM_PlayToFirstPicture(benchmark::State &state)
{
    const Server s = server_of(static_cast<int>(state.range(0)));
    const bool tcp = state.range(1) != 0;
    state.SetLabel(std::string(s.name) + (tcp ? " tcp" : " udp"));
    std::this_thread::sleep_for(1s);
    Client viewer(s, false);
    if (!viewer.ok) {
        state.SkipWithError("the viewer could not set up");
        return;
    }
    viewer.play();
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        while (!stop) viewer.next(200ms);
    });
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pause_ms(0, 1000);
    double worst = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(rng)));
        Client c(s, tcp);
        if (!c.ok) {
            state.SkipWithError("the client could not set up");
            break;
        }
        auto t0 = c.play();
        rtsptest::Depacketiser d;
        bool got = false;
        while (!got) {
            auto p = c.next(3000ms);
            if (!p) break;
            d.add(*p);
            for (const auto &pic : d.pictures)
                for (const auto &nal : pic.nals) got = got || (nal[0] & 0x1F) == 5;
        }
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!got) {
            state.SkipWithError("no IDR picture");
            break;
        }
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    stop = true;
    drain.join();
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_PlayToFirstPicture)
    ->ArgNames({"gst", "tcp"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

bool loopback_up()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (unshare(CLONE_NEWNET) != 0 || !loopback_up()) {
        std::perror("a network namespace of its own (run as root)");
        return 1;
    }
    char tmpl[] = "/tmp/bench_rtsp.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    if (!make_stream()) return 1;
    std::signal(SIGPIPE, SIG_IGN);
    g_ours = start_ours();
    g_gst = start_gst();
    if (!listening(554) || !listening(kGstPort)) {
        std::fprintf(stderr, "a server does not listen\n");
        kill(g_ours, SIGKILL);
        kill(g_gst, SIGKILL);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(g_ours, SIGKILL);
    kill(g_gst, SIGKILL);
    waitpid(g_ours, nullptr, 0);
    waitpid(g_gst, nullptr, 0);
    std::filesystem::remove_all(g_dir);
    return 0;
}
