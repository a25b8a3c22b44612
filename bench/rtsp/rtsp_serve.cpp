// `rtsp_serve FILE FPS`: the camera's RTSP server alone, fed by the encoder stream thread's part
// (saveStream) at FPS pictures per second, as the process bench_rtsp measures. A program of its
// own, so its memory is the server's and not the benchmark's libraries'.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "h264_frames.h"
#include "vo/rtsp.h"

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    const std::vector<qfb::AccessUnit> frames = qfb::load_access_units(argv[1]);
    const uint64_t fps = std::strtoul(argv[2], nullptr, 10);
    if (frames.empty() || fps == 0 || RtspServer_init(static_cast<uint32_t>(fps)) != 0) return 1;
    std::vector<mpi_venc_pack_s> packs;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t k = 0;; ++k) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(k * 1000000 / fps));
        const qfb::AccessUnit &f = frames[k % frames.size()];
        packs.assign(f.size(), mpi_venc_pack_s{});
        for (size_t i = 0; i < f.size(); ++i) {
            packs[i].pu8Addr = const_cast<uint8_t *>(f[i].data());
            packs[i].u32Len = static_cast<HI_U32>(f[i].size());
            packs[i].u64PTS = k * 1000000 / fps;
        }
        mpi_venc_stream_s st{};
        st.pstPack = packs.data();
        st.u32PackCount = static_cast<HI_U32>(packs.size());
        saveStream(&st);
    }
}
