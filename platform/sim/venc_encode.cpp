// The encoding pipeline of the simulated encoder channels. Each frame that video-processing group
// 0, channel 0 delivers to a bound, receiving channel is stamped, rendered from the scene on one
// worker thread and encoded with a real encoder on another (the two overlap, frame after frame);
// the encoded frame goes into the channel's stream buffer (venc_model.cpp).
//
// Pixels cost time, so frames are rendered at the full rate only while they have a consumer: a
// connection on this process's stream server (qf_stream_clients), or "venc demand on". Otherwise
// one frame a second keeps the stream alive; a newly arriving consumer gets an IDR picture at once,
// of a frame taken after it came (the frames still in the pipeline are dropped).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>

#include "mpi/mpi_sys.h"
#include "qf_seam.h"
#include "sim.h"
#include "timeline.h"
#include "venc_state.h"
#include "vpss_model.h"

namespace sim::venc {
namespace {

constexpr size_t kMaxJobs = 3;  // frames waiting to be rendered or encoded; later ones are dropped
constexpr size_t kMaxReady = 2;  // rendered pictures waiting for the encoder

// Connections on the stream server, as the server tells them (qf_stream_clients).
std::atomic<unsigned> &stream_clients()
{
    static std::atomic<unsigned> &n = *new std::atomic<unsigned>(0);
    return n;
}

// A frame taken before a consumer came to a stream that had none: one taken at the idle rate, or
// left from a consumer that has gone. Behind a slow render it waits seconds, and it and those
// after it (idle ones a second apart) would open the newcomer's stream with an old IDR picture
// and then a gap to the live frames: it is dropped wherever it waits.
bool stale(const Model &s, const Job &job) { return job.arrival != s.arrivals; }

void encode_job(const Job &job, const Picture &pic)
{
    Model &s = m();
    H264Config cfg;
    bool force;
    {
        std::lock_guard lk(s.mu);
        Channel &c = s.chn[job.chn];
        if (!c.created || !c.receiving || stale(s, job)) return;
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
    if (!c.created || !c.receiving || stale(s, job)) return;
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
            ++s.busy;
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
        if (stale(s, job)) s.spare.push_back(std::move(pic));
        else s.ready.push_back(Model::Rendered{job, std::move(pic)});
        --s.busy;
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
            ++s.busy;
            s.cv.notify_all();  // room for the next rendered picture
        }
        encode_job(r.job, *r.pic);
        std::lock_guard lk(s.mu);
        s.spare.push_back(std::move(r.pic));
        --s.busy;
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
    if (consumer && !s.had_consumer) {
        ++s.arrivals;
        std::erase_if(s.jobs, [&](const Job &j) { return stale(s, j); });
        for (auto it = s.ready.begin(); it != s.ready.end();) {
            if (!stale(s, it->job)) {
                ++it;
                continue;
            }
            s.spare.push_back(std::move(it->pic));
            it = s.ready.erase(it);
        }
        s.cv.notify_all();
    }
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
        s.jobs.push_back(Job{ch, src, pts_us, picture_view_now(src), cv.width, cv.height, s.arrivals});
        s.cv.notify_all();
    }
    s.had_consumer = consumer;
}

// Nothing in hand: no picture waits to be rendered or encoded or is being so, and no frame is in
// a stream buffer.
bool settled_locked(const Model &s)
{
    if (!s.jobs.empty() || !s.ready.empty() || s.busy) return false;
    for (const Channel &c : s.chn)
        if (!c.frames.empty()) return false;
    return true;
}

std::string status_text()
{
    Model &s = m();
    std::lock_guard lk(s.mu);
    std::ostringstream o;
    o << "demand " << (s.demand == VencDemand::on ? "on" : s.demand == VencDemand::off ? "off" : "auto") << " consumer "
      << s.had_consumer << " stalled " << s.stalled << " pack_offset " << s.pack_offset << " settled " << settled_locked(s)
      << '\n';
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

void start_worker_locked()
{
    Model &s = m();
    if (s.worker_started) return;
    s.worker_started = true;
    tl::thread_start_untracked("sim_render", render_worker);
    tl::thread_start_untracked("sim_venc", encode_worker);
    s.hook = frame_hook_add(1, on_frame);
}

}  // namespace sim::venc

namespace sim {

VencStats venc_stats(int chn)
{
    if (!venc::chn_ok(chn)) return {};
    std::lock_guard lk(venc::m().mu);
    return venc::m().chn[chn].stats;
}

bool venc_settled()
{
    venc::Model &s = venc::m();
    std::lock_guard lk(s.mu);
    return venc::settled_locked(s);
}

void venc_demand_set(VencDemand d)
{
    std::lock_guard lk(venc::m().mu);
    venc::m().demand = d;
}

}  // namespace sim

void qf_stream_clients(unsigned count) { sim::venc::stream_clients() = count; }
