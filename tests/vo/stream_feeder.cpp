#include "stream_feeder.h"

#include <chrono>

#include "mpi/mpi_venc.h"
#include "vo/rtp.h"
#include "picture.h"
#include "qf_seam.h"

namespace rtsptest {

StreamFeeder::StreamFeeder(uint32_t fps, uint32_t gop, uint32_t frames, uint32_t width, uint32_t height) : fps_(fps)
{
    sim::H264Config cfg;
    cfg.width = width;
    cfg.height = height;
    cfg.fps = fps;
    cfg.gop = gop;
    sim::H264Encoder enc(cfg);
    sim::Picture pic;
    pic.resize(width, height);
    for (uint32_t i = 0; i < frames; ++i) {
        sim::PictureView v;
        v.sensor_w = v.w = width;
        v.sensor_h = v.h = height;
        sim::FrameInfo fi;
        fi.frame = i;
        fi.time_ns = static_cast<uint64_t>(i) * 1000000000ull / fps;
        fi.width = width;
        fi.height = height;
        sim::picture_render(fi, v, pic);
        auto units = enc.encode(pic, i * 1000ull / fps);
        std::vector<std::vector<uint8_t>> bare;
        for (const auto &u : units) {
            bare.emplace_back(u.begin() + 4, u.end());
            uint8_t type = u[4] & 0x1F;
            if (type == 7 && sps_.empty()) sps_ = bare.back();
            if (type == 8 && pps_.empty()) pps_ = bare.back();
        }
        nals_.push_back(std::move(units));
        bare_.push_back(std::move(bare));
    }
}

StreamFeeder::~StreamFeeder() { stop(); }

void StreamFeeder::start()
{
    if (run_) return;
    run_ = true;
    th_ = std::thread([this] { loop(); });
}

void StreamFeeder::stop()
{
    run_ = false;
    if (th_.joinable()) th_.join();
}

int StreamFeeder::find(const std::vector<std::vector<uint8_t>> &units) const
{
    for (size_t i = 0; i < bare_.size(); ++i)
        if (bare_[i] == units) return static_cast<int>(i);
    return -1;
}

void StreamFeeder::loop()
{
    using namespace std::chrono;
    const auto t0 = steady_clock::now();
    const uint64_t pts0 = static_cast<uint64_t>(duration_cast<microseconds>(t0.time_since_epoch()).count());
    std::vector<mpi_venc_pack_s> packs;
    std::vector<std::vector<uint8_t>> data;
    const uint64_t period_ns = 1000000000u / fps_;
    bool following = false;
    uint64_t wall_k0 = 0, clock_due = 0;  // where the schedule on each clock starts again
    auto wall_t0 = t0;
    for (uint64_t k = 0; run_; ++k) {
        if (following != follow_module_clock) {
            following = !following;
            wall_k0 = k;
            wall_t0 = steady_clock::now();
            clock_due = qf_clock_ns();
        }
        if (following) {
            while (run_ && follow_module_clock && qf_clock_ns() < clock_due) std::this_thread::sleep_for(1ms);
            clock_due += period_ns;
        } else {
            std::this_thread::sleep_until(wall_t0 + microseconds((k - wall_k0) * 1000000 / fps_));
        }
        const auto &units = nals_[k % nals_.size()];
        const uint32_t offset = pack_offset;
        packs.assign(units.size(), mpi_venc_pack_s{});
        data.resize(units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            data[i].assign(offset, 0xAA);
            data[i].insert(data[i].end(), units[i].begin(), units[i].end());
            packs[i].pu8Addr = data[i].data();
            packs[i].u32Len = static_cast<HI_U32>(data[i].size());
            packs[i].u32Offset = offset;
            packs[i].u64PTS = pts0 + k * 1000000 / fps_;
            packs[i].bFrameEnd = i + 1 == units.size() ? HI_TRUE : HI_FALSE;
        }
        mpi_venc_stream_s st{};
        st.pstPack = packs.data();
        st.u32PackCount = static_cast<HI_U32>(packs.size());
        st.u32Seq = static_cast<HI_U32>(k);
        saveStream(&st);
        ++fed_;
    }
}

}  // namespace rtsptest
