// H.264 encoder channels of the simulated module, as the platform's calls see them: a channel's
// record is checked as the device would, encoded frames wait in its stream buffer (one pack per
// NAL unit, each with a 4-byte start code) until the firmware fetches and releases them, and the
// channel's descriptor is readable exactly while a frame waits. The frames come from the encoding
// pipeline (venc_encode.cpp).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

#include "mpi/mpi_sys.h"
#include "mpi/mpi_venc.h"
#include "sim.h"
#include "venc_state.h"

namespace sim::venc {
namespace {

constexpr uint32_t kDevMaxW = 4096, kDevMaxH = 4096;  // the device's largest picture
constexpr uint32_t kMinW = 64, kMinH = 64;

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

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

}  // namespace

Model &m()
{
    static Model *v = new Model;
    return *v;
}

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

}  // namespace sim::venc

namespace venc = sim::venc;
using venc::err;
using venc::m;

HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN ch, const mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_CreateChn", "chn=" + std::to_string(ch) + (a ? " " + venc::attr_text(*a) : " null"), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        if (uint32_t e = venc::check_attr(*a)) return err(e);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (c.created) return err(QF_ERR_EXIST);
        c = venc::Channel{};
        c.created = true;
        c.attr = *a;
        c.efd = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
        sim::object_set("venc.chn" + std::to_string(ch), venc::attr_text(*a));
        venc::start_worker_locked();
        return 0;
    });
}

HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_DestroyChn", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (c.receiving) return err(QF_ERR_NOT_PERM);
        if (c.efd >= 0) close(c.efd);
        c = venc::Channel{};
        return 0;
    });
}

HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_StartRecvPic", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (!c.receiving) c.force_idr = true;
        c.receiving = true;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_StopRecvPic", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        c.receiving = false;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN ch)
{
    return sim::mpi_call("HI_MPI_VENC_ResetChn", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        if (c.receiving) return err(QF_ERR_NOT_PERM);
        // Frames not yet fetched are discarded; one handed out stays until it is released.
        for (auto it = c.frames.begin(); it != c.frames.end();) {
            if ((*it)->handed_out) {
                ++it;
                continue;
            }
            c.bytes -= (*it)->data.size();
            venc::efd_take(c.efd);
            it = c.frames.erase(it);
        }
        c.force_idr = true;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN ch, mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_GetChnAttr", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        const venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        *a = c.attr;
        return 0;
    });
}

HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN ch, const mpi_venc_chn_attr_s *a)
{
    return sim::mpi_call("HI_MPI_VENC_SetChnAttr", "chn=" + std::to_string(ch) + (a ? " " + venc::attr_text(*a) : " null"), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        if (uint32_t e = venc::check_attr(*a)) return err(e);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        // The picture size and the other static attributes change only while the intake is off.
        if (c.receiving && !venc::same_static(c.attr, *a)) return err(QF_ERR_NOT_PERM);
        if (std::memcmp(&c.attr, a, sizeof *a) != 0) c.force_idr = true;
        c.attr = *a;
        sim::object_set("venc.chn" + std::to_string(ch), venc::attr_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VENC_GetFd(VENC_CHN ch)
{
    HI_S32 fd = -1;
    HI_S32 r = sim::mpi_call("HI_MPI_VENC_GetFd", "chn=" + std::to_string(ch), [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        const venc::Channel &c = m().chn[ch];
        if (!c.created || c.efd < 0) return err(QF_ERR_UNEXIST);
        fd = c.efd;
        return 0;
    });
    return r ? r : fd;
}

HI_S32 HI_MPI_VENC_Query(VENC_CHN ch, mpi_venc_chn_stat_s *st)
{
    return venc::frame_call("HI_MPI_VENC_Query", [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!st) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        const venc::Channel &c = m().chn[ch];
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
    return venc::frame_call("HI_MPI_VENC_GetStream", [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!stream || !stream->pstPack) return err(QF_ERR_NULL_PTR);
        std::unique_lock lk(m().mu);
        venc::Channel &c = m().chn[ch];
        auto next = [&]() -> venc::EncodedFrame * {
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
        venc::EncodedFrame *f = next();
        if (stream->u32PackCount < f->packs.size()) return err(QF_ERR_ILLEGAL_PARAM);
        std::copy(f->packs.begin(), f->packs.end(), stream->pstPack);
        stream->u32PackCount = static_cast<HI_U32>(f->packs.size());
        stream->u32Seq = static_cast<HI_U32>(f->seq);
        f->handed_out = true;
        venc::efd_take(c.efd);
        return 0;
    });
}

HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN ch, mpi_venc_stream_s *stream)
{
    return venc::frame_call("HI_MPI_VENC_ReleaseStream", [&]() -> HI_S32 {
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!stream || !stream->pstPack) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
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
        if (!venc::chn_ok(ch)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(m().mu);
        venc::Channel &c = m().chn[ch];
        if (!c.created) return err(QF_ERR_UNEXIST);
        c.force_idr = true;
        return 0;
    });
}

