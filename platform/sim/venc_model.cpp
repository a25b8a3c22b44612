// H.264 encoder channels of the simulated module. Each frame that video-processing group 0,
// channel 0 delivers to a bound, receiving channel is rendered from the scene on one worker
// thread and encoded with a real encoder on another (the two overlap, frame after frame); the encoded frame waits in the channel's stream buffer
// (one pack per NAL unit, each with a 4-byte start code) until the firmware fetches and
// releases it. The channel's descriptor is readable exactly while a frame waits.
//
// Pixels cost time, so frames are rendered at the full rate only while they have a consumer: a
// connection on this process's stream server (qf_stream_clients), or "venc demand on". Otherwise
// one frame a second keeps the stream alive; a newly arriving consumer gets an IDR picture at once.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "mpi/mpi_sys.h"
#include "mpi/mpi_venc.h"
#include "qf_seam.h"
#include "picture.h"
#include "sensor_model.h"
#include "sim.h"
#include "timeline.h"
#include "venc_model.h"
#include "vpss_model.h"

namespace sim {
namespace {

constexpr uint32_t kDevMaxW = 4096, kDevMaxH = 4096;  // the device's largest picture
constexpr uint32_t kMinW = 64, kMinH = 64;
constexpr size_t kMaxJobs = 3;  // frames waiting to be rendered or encoded; later ones are dropped
constexpr size_t kMaxReady = 2;  // rendered pictures waiting for the encoder

struct EncodedFrame {
    uint64_t seq = 0;
    uint64_t pts_us = 0;
    bool idr = false;
    bool handed_out = false;
    std::vector<uint8_t> data;
    std::vector<mpi_venc_pack_s> packs;
};

struct Channel {
    bool created = false, receiving = false;
    mpi_venc_chn_attr_s attr{};
    int efd = -1;
    std::deque<std::unique_ptr<EncodedFrame>> frames;
    size_t bytes = 0;
    uint64_t seq = 0;
    bool force_idr = true;
    uint64_t in_frames = 0;  // pictures offered (for the frame-rate conversion)
    VencStats stats;
};

struct Job {
    VENC_CHN chn;
    FrameInfo frame;
    uint64_t pts_us;
    PictureView picture;  // the group's window, mirror and flip at the frame
    uint32_t width, height;  // the channel's picture size
};

struct Model {
    std::mutex mu;
    std::condition_variable cv;      // a frame waits / a job waits
    std::array<Channel, VENC_MAX_CHN_NUM> chn;
    std::deque<Job> jobs;  // waiting to be rendered
    struct Rendered {
        Job job;
        std::unique_ptr<Picture> pic;
    };
    std::deque<Rendered> ready;  // rendered, waiting to be encoded
    std::vector<std::unique_ptr<Picture>> spare;
    bool worker_started = false;
    int hook = 0;
    VencDemand demand = VencDemand::automatic;
    bool had_consumer = false;
    bool stalled = false;
    uint32_t pack_offset = 0;
    // Time stamps: regular from the sensor's frame count and rate, re-anchored to the clock
    // when the rate changes or frames stopped coming for a while.
    bool pts_valid = false;
    double pts_fps = 0;
    uint64_t pts_frame0 = 0, pts0_us = 0, last_pts_us = 0;
    // The worker's encoder, re-made when the channel's encoding parameters change.
    std::unique_ptr<H264Encoder> enc;
    H264Config enc_cfg{};
};

// Lives until the process ends: the worker thread waits on it to the last.
Model &m()
{
    static Model *v = new Model;
    return *v;
}

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }
bool chn_ok(VENC_CHN c) { return c >= 0 && c < VENC_MAX_CHN_NUM; }

std::string attr_text(const mpi_venc_chn_attr_s &a)
{
    const auto &h = a.stVeAttr.stAttrH264e;
    const auto &r = a.stRcAttr.stAttrH264Cbr;
    std::ostringstream o;
    o << "type=" << a.stVeAttr.enType << " max=" << h.u32MaxPicWidth << "x" << h.u32MaxPicHeight << " buf=" << h.u32BufSize
      << " profile=" << h.u32Profile << " byframe=" << h.bByFrame << " pic=" << h.u32PicWidth << "x" << h.u32PicHeight
      << " rc=" << a.stRcAttr.enRcMode << " gop=" << r.u32Gop << " stat=" << r.u32StatTime << " src=" << r.u32SrcFrmRate
      << " dst=" << r.fr32DstFrmRate << " bitrate=" << r.u32BitRate << " fluct=" << r.u32FluctuateLevel
      << " gopmode=" << a.stGopAttr.enGopMode << " ipqp=" << a.stGopAttr.stNormalP.s32IPQpDelta;
    return o.str();
}

// The checks the device makes on a channel record.
uint32_t check_attr(const mpi_venc_chn_attr_s &a)
{
    const auto &h = a.stVeAttr.stAttrH264e;
    const auto &r = a.stRcAttr.stAttrH264Cbr;
    if (a.stVeAttr.enType != PT_H264) return QF_ERR_ILLEGAL_PARAM;
    if (h.u32MaxPicWidth < kMinW || h.u32MaxPicHeight < kMinH || h.u32MaxPicWidth > kDevMaxW || h.u32MaxPicHeight > kDevMaxH)
        return QF_ERR_ILLEGAL_PARAM;
    if (h.u32PicWidth < kMinW || h.u32PicHeight < kMinH || h.u32PicWidth > h.u32MaxPicWidth || h.u32PicHeight > h.u32MaxPicHeight)
        return QF_ERR_ILLEGAL_PARAM;
    if (h.u32PicWidth % 2 || h.u32PicHeight % 2) return QF_ERR_ILLEGAL_PARAM;
    if (h.u32BufSize < h.u32MaxPicWidth * h.u32MaxPicHeight) return QF_ERR_ILLEGAL_PARAM;
    if (h.u32Profile != H264E_PROFILE_BASELINE) return QF_ERR_ILLEGAL_PARAM;  // the encoder makes Baseline only
    if (a.stRcAttr.enRcMode != VENC_RC_MODE_H264CBR) return QF_ERR_ILLEGAL_PARAM;
    if (r.u32Gop < 1 || r.u32Gop > 65536 || r.u32StatTime < 1 || r.u32StatTime > 60) return QF_ERR_ILLEGAL_PARAM;
    if (r.u32SrcFrmRate < 1 || r.u32SrcFrmRate > 240 || r.fr32DstFrmRate < 1 || r.fr32DstFrmRate > r.u32SrcFrmRate)
        return QF_ERR_ILLEGAL_PARAM;
    if (r.u32BitRate < 2 || r.u32BitRate > 40960 || r.u32FluctuateLevel > 5) return QF_ERR_ILLEGAL_PARAM;
    if (a.stGopAttr.enGopMode != VENC_GOPMODE_NORMALP || a.stGopAttr.stNormalP.s32IPQpDelta < -10 ||
        a.stGopAttr.stNormalP.s32IPQpDelta > 30)
        return QF_ERR_ILLEGAL_PARAM;
    return 0;
}

bool same_static(const mpi_venc_chn_attr_s &a, const mpi_venc_chn_attr_s &b)
{
    return std::memcmp(&a.stVeAttr, &b.stVeAttr, sizeof a.stVeAttr) == 0;
}

void efd_take(int fd)
{
    uint64_t v;
    if (fd >= 0 && read(fd, &v, sizeof v) < 0) {
        // Nothing was counted.
    }
}

void efd_give(int fd)
{
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // The counter is far from full: frames are bounded by the stream buffer.
    }
}

// Connections on the stream server, as the server tells them (qf_stream_clients).
std::atomic<unsigned> &stream_clients()
{
    static std::atomic<unsigned> &n = *new std::atomic<unsigned>(0);
    return n;
}

// The frame's journal entry only when it fails (the calls come every frame).
HI_S32 frame_call(const char *name, const std::function<HI_S32()> &body)
{
    if (uint32_t code = fault_take(name)) {
        journal(name, "injected", code);
        return static_cast<HI_S32>(code);
    }
    HI_S32 r = body();
    if (r) journal(name, "", static_cast<uint32_t>(r));
    return r;
}

void encode_job(const Job &job, const Picture &pic)
{
    Model &s = m();
    H264Config cfg;
    bool force;
    {
        std::lock_guard lk(s.mu);
        Channel &c = s.chn[job.chn];
        if (!c.created || !c.receiving) return;
        const auto &h = c.attr.stVeAttr.stAttrH264e;
        const auto &r = c.attr.stRcAttr.stAttrH264Cbr;
        if (job.width != h.u32PicWidth || job.height != h.u32PicHeight) {
            ++c.stats.size_mismatch;
            return;
        }
        cfg.width = h.u32PicWidth;
        cfg.height = h.u32PicHeight;
        cfg.fps = r.fr32DstFrmRate;
        cfg.gop = r.u32Gop;
        cfg.bitrate_kbps = r.u32BitRate;
        force = c.force_idr;
        c.force_idr = false;
    }
    if (!s.enc || std::memcmp(&cfg, &s.enc_cfg, sizeof cfg) != 0) {
        s.enc = std::make_unique<H264Encoder>(cfg);
        s.enc_cfg = cfg;
        force = false;  // a new encoder starts with an IDR picture
    }
    if (!s.enc->ok() || pic.w != cfg.width || pic.h != cfg.height) return;
    if (force) s.enc->force_idr();

    const uint64_t pts_us = job.pts_us;
    std::vector<std::vector<uint8_t>> nals = s.enc->encode(pic, pts_us / 1000);
    if (nals.empty()) return;

    auto f = std::make_unique<EncodedFrame>();
    f->pts_us = pts_us;
    size_t total = 0;
    for (const auto &n : nals) total += n.size() + s.pack_offset;
    f->data.reserve(total);
    std::vector<std::pair<size_t, size_t>> spans;
    for (const auto &n : nals) {
        size_t at = f->data.size();
        f->data.insert(f->data.end(), s.pack_offset, 0xFF);
        f->data.insert(f->data.end(), n.begin(), n.end());
        spans.emplace_back(at, n.size() + s.pack_offset);
        uint8_t type = n.size() > 4 ? n[4] & 0x1F : 0;
        if (type == 5) f->idr = true;
    }
    for (size_t i = 0; i < nals.size(); ++i) {
        mpi_venc_pack_s p{};
        p.pu8Addr = f->data.data() + spans[i].first;
        p.u32Len = static_cast<HI_U32>(spans[i].second);
        p.u32Offset = s.pack_offset;
        p.u64PTS = pts_us;
        p.bFrameEnd = i + 1 == nals.size() ? HI_TRUE : HI_FALSE;
        uint8_t type = nals[i].size() > 4 ? nals[i][4] & 0x1F : 0;
        p.enH264EType = static_cast<mpi_h264e_nalu_type_e>(type);
        f->packs.push_back(p);
    }

    std::lock_guard lk(s.mu);
    Channel &c = s.chn[job.chn];
    if (!c.created || !c.receiving) return;
    if (c.bytes + total > c.attr.stVeAttr.stAttrH264e.u32BufSize) {
        // The stream buffer is full: the frame is lost, and the next one starts afresh.
        ++c.stats.dropped_full;
        c.force_idr = true;
        return;
    }
    f->seq = c.seq++;
    c.bytes += total;
    ++c.stats.encoded;
    if (f->idr) ++c.stats.idr;
    c.stats.last_pts_us = pts_us;
    c.stats.last_bytes = total;
    c.frames.push_back(std::move(f));
    efd_give(c.efd);
    s.cv.notify_all();
}

// Renders the frames' pictures for the encoder, one ahead of it at most kMaxReady.
void render_worker()
{
    Model &s = m();
    for (;;) {
        Job job;
        std::unique_ptr<Picture> pic;
        {
            std::unique_lock lk(s.mu);
            s.cv.wait(lk, [&] { return !s.jobs.empty() && s.ready.size() < kMaxReady; });
            job = s.jobs.front();
            s.jobs.pop_front();
            if (!s.spare.empty()) {
                pic = std::move(s.spare.back());
                s.spare.pop_back();
            }
        }
        if (!pic) pic = std::make_unique<Picture>();
        const uint32_t w = job.width & ~1u, h = job.height & ~1u;
        if (w && h) {
            if (pic->w != w || pic->h != h) pic->resize(w, h);
            picture_render(job.frame, job.picture, *pic);
        }
        std::lock_guard lk(s.mu);
        s.ready.push_back(Model::Rendered{job, std::move(pic)});
        s.cv.notify_all();
    }
}

void encode_worker()
{
    Model &s = m();
    for (;;) {
        Model::Rendered r;
        {
            std::unique_lock lk(s.mu);
            s.cv.wait(lk, [&] { return !s.ready.empty(); });
            r = std::move(s.ready.front());
            s.ready.pop_front();
            s.cv.notify_all();  // room for the next rendered picture
        }
        encode_job(r.job, *r.pic);
        std::lock_guard lk(s.mu);
        s.spare.push_back(std::move(r.pic));
    }
}

// Per frame of the sensor (stage 1 of the frame clock): offer the picture to every receiving
// channel bound to group 0, channel 0.
void on_frame(const FrameInfo &fi)
{
    Model &s = m();
    VpssGroupView g = vpss_group(0);
    VpssChnView cv = vpss_channel(0, 0);
    if (!g.started || !cv.enabled) return;
    // Unbound from the video input (a freeze), the group passes on only the frames sent to it.
    FrameInfo src;
    if (!vpss_group_source(0, fi, src)) return;
    VencDemand demand;
    {
        std::lock_guard lk(s.mu);
        demand = s.demand;
    }
    bool consumer = demand == VencDemand::on;
    if (demand == VencDemand::automatic) consumer = stream_clients().load() > 0;
    // The frame clock stamps each frame at its start, so the sensor's exact rate holds in these
    // stamps; a re-anchor is left for a rate change or a clock that started afresh.
    const uint64_t now_us = fi.time_ns / 1000;
    uint64_t pts_us = now_us;
    if (fi.fps > 0) {
        if (s.pts_valid && fi.fps == s.pts_fps && fi.frame > s.pts_frame0)
            pts_us = s.pts0_us + static_cast<uint64_t>(static_cast<double>(fi.frame - s.pts_frame0) * 1e6 / fi.fps);
        const uint64_t drift = pts_us > now_us ? pts_us - now_us : now_us - pts_us;
        if (!s.pts_valid || fi.fps != s.pts_fps || fi.frame <= s.pts_frame0 || drift > 100000) {
            pts_us = std::max(now_us, s.pts_valid ? s.last_pts_us + static_cast<uint64_t>(1e6 / fi.fps) : 0);
            if (s.pts_valid && fi.fps == s.pts_fps && pts_us > s.last_pts_us) {
                // At an unchanged rate the sensor keeps its phase, however late this thread got
                // to the frame: the stamp is the next whole period after the last one.
                const double period = 1e6 / fi.fps;
                const double k = std::ceil(static_cast<double>(pts_us - s.last_pts_us) / period - 1e-6);
                pts_us = s.last_pts_us + static_cast<uint64_t>(std::llround(k * period));
            }
            s.pts_valid = true;
            s.pts_fps = fi.fps;
            s.pts_frame0 = fi.frame;
            s.pts0_us = pts_us;
        }
    }
    s.last_pts_us = pts_us;

    std::lock_guard lk(s.mu);
    if (s.stalled) return;
    for (VENC_CHN ch = 0; ch < VENC_MAX_CHN_NUM; ++ch) {
        Channel &c = s.chn[ch];
        if (!c.created || !c.receiving) continue;
        if (!bound(std::to_string(HI_ID_VPSS) + ":0:0 -> " + std::to_string(HI_ID_VENC) + ":0:" + std::to_string(ch))) continue;
        const auto &r = c.attr.stRcAttr.stAttrH264Cbr;
        // Frame-rate conversion from the source to the target rate.
        uint64_t k = c.in_frames++;
        if (r.fr32DstFrmRate < r.u32SrcFrmRate && (k * r.fr32DstFrmRate) / r.u32SrcFrmRate == ((k + 1) * r.fr32DstFrmRate) / r.u32SrcFrmRate)
            continue;
        if (consumer && !s.had_consumer) c.force_idr = true;
        if (!consumer) {
            uint32_t fps = r.fr32DstFrmRate ? r.fr32DstFrmRate : 1;
            if (++c.stats.idle_offered % fps != 1 % fps) continue;
        }
        if (s.jobs.size() + s.ready.size() >= kMaxJobs) {
            // The picture is not encoded; the references of the next one stay intact.
            ++c.stats.dropped_busy;
            continue;
        }
        s.jobs.push_back(Job{ch, src, pts_us, picture_view_now(src), cv.width, cv.height});
        s.cv.notify_all();
    }
    s.had_consumer = consumer;
}

void start_worker_locked()
{
    Model &s = m();
    if (s.worker_started) return;
    s.worker_started = true;
    tl::thread_start_untracked("sim_render", render_worker);
    tl::thread_start_untracked("sim_venc", encode_worker);
    s.hook = frame_hook_add(1, on_frame);
}

std::string status_text()
{
    Model &s = m();
    std::lock_guard lk(s.mu);
    std::ostringstream o;
    o << "demand " << (s.demand == VencDemand::on ? "on" : s.demand == VencDemand::off ? "off" : "auto") << " consumer "
      << s.had_consumer << " stalled " << s.stalled << " pack_offset " << s.pack_offset << '\n';
    for (VENC_CHN ch = 0; ch < VENC_MAX_CHN_NUM; ++ch) {
        const Channel &c = s.chn[ch];
        if (!c.created) continue;
        o << "chn " << ch << " receiving " << c.receiving << " waiting " << c.frames.size() << " bytes " << c.bytes
          << " encoded " << c.stats.encoded << " idr " << c.stats.idr << " dropped_full " << c.stats.dropped_full
          << " dropped_busy " << c.stats.dropped_busy << " size_mismatch " << c.stats.size_mismatch << '\n'
          << "attr " << attr_text(c.attr) << '\n';
    }
    return o.str();
}

// Writes the picture channel 0 shows now as a binary PPM.
std::string snapshot(const std::string &path)
{
    Picture pic;
    picture_channel_now(pic);
    return picture_snapshot_reply(pic, path);
}

const bool registered = [] {
    ctl_register("venc", "venc [demand on|off|auto | stall on|off | offset N | snapshot FILE]: the encoder channels",
                 [](const std::vector<std::string> &a) -> std::string {
                     Model &s = m();
                     if (a.empty()) return status_text();
                     if (a.size() == 2 && a[0] == "demand") {
                         std::lock_guard lk(s.mu);
                         s.demand = a[1] == "on" ? VencDemand::on : a[1] == "off" ? VencDemand::off : VencDemand::automatic;
                         return "";
                     }
                     if (a.size() == 2 && a[0] == "stall") {
                         std::lock_guard lk(s.mu);
                         s.stalled = a[1] == "on";
                         return "";
                     }
                     if (a.size() == 2 && a[0] == "offset") {
                         std::lock_guard lk(s.mu);
                         s.pack_offset = static_cast<uint32_t>(std::min(64UL, std::stoul(a[1])));
                         return "";
                     }
                     if (a.size() == 2 && a[0] == "snapshot") return snapshot(a[1]);
                     return "error: venc [demand on|off|auto | stall on|off | offset N | snapshot FILE]";
                 });
    return true;
}();

}  // namespace

VencStats venc_stats(int chn)
{
    if (!chn_ok(chn)) return {};
    std::lock_guard lk(m().mu);
    return m().chn[chn].stats;
}

void venc_demand_set(VencDemand d)
{
    std::lock_guard lk(m().mu);
    m().demand = d;
}

}  // namespace sim

using sim::err;
using sim::m;

HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN ch, const mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_CreateChn", "chn=" + std::to_string(ch) + (a ? " " + sim::attr_text(*a) : " null"), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        if (uint32_t e = sim::check_attr(*a)) return err(e);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (c.created) return err(QF_ERR_EXIST);
        c = sim::Channel{};
        c.created = true;
        c.attr = *a;
        c.efd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
        sim::object_set("venc.chn" + std::to_string(ch), sim::attr_text(*a));
        sim::start_worker_locked();
        return 0;
    });
}

HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_DestroyChn", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (c.receiving) return err(QF_ERR_NOT_PERM);
        if (c.efd >= 0) close(c.efd);
        c = sim::Channel{};
        return 0;
    });
}

HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_StartRecvPic", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (!c.receiving) c.force_idr = true;
        c.receiving = true;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_StopRecvPic", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        c.receiving = false;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_ResetChn", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (c.receiving) return err(QF_ERR_NOT_PERM);
        // Frames not yet fetched are discarded; one handed out stays until it is released.
        for (auto it = c.frames.begin(); it != c.frames.end();) {
            if ((*it)->handed_out) {
                ++it;
                continue;
            }
            c.bytes -= (*it)->data.size();
            sim::efd_take(c.efd);
            it = c.frames.erase(it);
        }
        c.force_idr = true;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN ch, mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_GetChnAttr", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        const sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        *a = c.attr;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN ch, const mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_SetChnAttr", "chn=" + std::to_string(ch) + (a ? " " + sim::attr_text(*a) : " null"), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        if (uint32_t e = sim::check_attr(*a)) return err(e);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        // The picture size and the other static attributes change only while the intake is off.
        if (c.receiving && !sim::same_static(c.attr, *a)) return err(QF_ERR_NOT_PERM);
        if (std::memcmp(&c.attr, a, sizeof *a) != 0) c.force_idr = true;
        c.attr = *a;
        sim::object_set("venc.chn" + std::to_string(ch), sim::attr_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VENC_GetFd(VENC_CHN ch)
{
    HI_S32 fd = -1;
    HI_S32 r = sim::mpi_call("HI_MPI_VENC_GetFd", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        const sim::Channel &c = m().chn[ch];
        if (!c.created || c.efd < 0) return err(QF_ERR_UNEXIST);
        fd = c.efd;
        return 0;
    });
    return r ? r : fd;
}

HI_S32 HI_MPI_VENC_Query(VENC_CHN ch, mpi_venc_chn_stat_s *st)
{
    return sim::frame_call("HI_MPI_VENC_Query", [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!st) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        const sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        *st = mpi_venc_chn_stat_s{};
        for (const auto &f : c.frames) {
            if (f->handed_out) continue;
            if (st->u32LeftStreamFrames == 0) st->u32CurPacks = static_cast<HI_U32>(f->packs.size());
            ++st->u32LeftStreamFrames;
            st->u32LeftStreamBytes += static_cast<HI_U32>(f->data.size());
        }
        st->u32LeftPics = static_cast<HI_U32>(m().jobs.size() + m().ready.size());
        return 0;
    });
}

HI_S32 HI_MPI_VENC_GetStream(VENC_CHN ch, mpi_venc_stream_s *stream, HI_S32 ms)
{
    return sim::frame_call("HI_MPI_VENC_GetStream", [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!stream || !stream->pstPack) return err(QF_ERR_NULL_PTR);
        std::unique_lock lk(m().mu);
        sim::Channel &c = m().chn[ch];
        auto next = [&]() -> sim::EncodedFrame * {
            for (auto &f : c.frames)
                if (!f->handed_out) return f.get();
            return nullptr;
        };
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (!next()) {
            if (ms == 0) return err(QF_ERR_BUSY);
            auto ready = [&] { return !c.created || next() != nullptr; };
            if (ms < 0) m().cv.wait(lk, ready);
            else if (!m().cv.wait_for(lk, std::chrono::milliseconds(ms), ready)) return err(QF_ERR_TIMEOUT);
            if (!c.created) return err(QF_ERR_UNEXIST);
        }
        sim::EncodedFrame *f = next();
        if (stream->u32PackCount < f->packs.size()) return err(QF_ERR_ILLEGAL_PARAM);
        std::copy(f->packs.begin(), f->packs.end(), stream->pstPack);
        stream->u32PackCount = static_cast<HI_U32>(f->packs.size());
        stream->u32Seq = static_cast<HI_U32>(f->seq);
        f->handed_out = true;
        sim::efd_take(c.efd);
        return 0;
    });
}

HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN ch, mpi_venc_stream_s *stream)
{
    return sim::frame_call("HI_MPI_VENC_ReleaseStream", [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!stream || !stream->pstPack) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        // Frames go back in the order they were fetched, each exactly once.
        for (auto it = c.frames.begin(); it != c.frames.end(); ++it) {
            if (!(*it)->handed_out) break;
            if ((*it)->seq != stream->u32Seq || stream->u32PackCount == 0 || stream->pstPack[0].pu8Addr != (*it)->packs[0].pu8Addr)
                continue;
            if (it != c.frames.begin()) return err(QF_ERR_ILLEGAL_PARAM);
            c.bytes -= (*it)->data.size();
            c.frames.erase(it);
            return 0;
        }
        return err(QF_ERR_ILLEGAL_PARAM);
    });
}

HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN ch, HI_BOOL)
{
    return sim::mpi_call("HI_MPI_VENC_RequestIDR", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!sim::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        sim::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        c.force_idr = true;
        return 0;
    });
}

void qf_stream_clients(unsigned count) { sim::stream_clients() = count; }
