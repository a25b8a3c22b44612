// From a video-format command to the first decodable picture at the new rate over RTSP: the real
// qf_camera in its own root and network namespace, a client playing its stream over UDP, and the
// format switched between 1080p25 and 1080p50 over the VISCA channel. The time runs from sending
// the register write to the arrival of the last packet of the first IDR picture whose next
// picture comes one frame period of the new rate later. Ports 3000 and 554 are fixed, so the
// program runs in a network and IPC namespace of its own (as root; scripts/bench does):
//     tests/support/netns build-bench/bin/bench_video_format
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera_proc.h"
#include "rtsp_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kUrl = "rtsp://127.0.0.1/stream1";
pid_t g_camera = -1;

bool start_camera()
{
    const std::string root = qfb::make_root("qf_bench_video_format");
    if (root.empty()) return false;
    g_camera = qfb::start_camera(root);
    return g_camera > 0 && qfb::camera_ready();
}

struct Viewer {
    rtsptest::RtpUdp udp;
    rtsptest::RtspConn conn;
    bool ok = false;
    Viewer()
    {
        std::string tr = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(udp.port()) + "-" + std::to_string(udp.port() + 1) + "\r\n";
        auto st = conn.request("SETUP", kUrl + "/trackID=0", tr);
        if (!st || st->status != 200) return;
        std::string session = st->header("session").substr(0, st->header("session").find(';'));
        auto pl = conn.request("PLAY", kUrl + "/", "Session: " + session + "\r\n");
        ok = pl && pl->status == 200;
    }
};

bool has_idr(const rtsptest::Picture &p)
{
    for (const auto &n : p.nals)
        if (!n.empty() && (n[0] & 0x1F) == 5) return true;
    return false;
}

void BM_VideoFormatToFirstPicture(benchmark::State &state)
{
    if (g_camera <= 0) return state.SkipWithError("qf_camera is not running");
    Viewer v;
    if (!v.ok) return state.SkipWithError("the client could not play");
    qfb::udp_host h;
    bool fifty = false;
    double worst = 0;
    for (auto _ : state) {
        fifty = !fifty;
        const uint32_t fps = fifty ? 50 : 25;
        while (v.udp.read(20ms)) {
        }
        auto t0 = Clock::now();
        h.send(3000, {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(fifty ? 0x01 : 0x00), uint8_t(fifty ? 0x04 : 0x08), 0xFF});
        rtsptest::Depacketiser d;
        size_t checked = 0;
        double t = -1;
        std::vector<double> arrival;
        while (t < 0) {
            auto p = v.udp.read(5000ms);
            if (!p) break;
            d.add(*p);
            while (arrival.size() < d.pictures.size())
                arrival.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            for (; checked + 1 < d.pictures.size(); ++checked) {
                const uint32_t dt = d.pictures[checked + 1].ts - d.pictures[checked].ts;
                if (has_idr(d.pictures[checked]) && dt == 90000 / fps) {
                    t = arrival[checked];
                    break;
                }
            }
        }
        h.send(3000, {0x81, 0x01, 0x00, 0x01, 0xFF});  // the format command keeps its socket
        uint8_t b[64];
        while (h.recv(b, sizeof b, 50) > 0) {
        }
        if (t < 0) {
            state.SkipWithError("no picture at the new rate");
            break;
        }
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_VideoFormatToFirstPicture)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!start_camera()) std::fprintf(stderr, "qf_camera did not come up\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qfb::stop_child(g_camera);
    return 0;
}
