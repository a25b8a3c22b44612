// The video output of the simulated module: device 0 with its BT.1120 timing, video layer 0 and
// channel 0. Calls are checked in the order the device needs them, and the output counts the
// frames it sends at the timing's rate.
#include <sstream>

#include "qf_seam.h"
#include "mpi/mpi_sys.h"
#include "mpi/mpi_vo.h"
#include "sim.h"
#include "vo_model.h"

namespace sim {
namespace {

struct Vo {
    std::mutex mu;
    bool pub_set = false, dev_enabled = false;
    mpi_vo_pub_attr_s pub{};
    uint32_t buf_len = 0;
    bool layer_set = false, layer_enabled = false;
    mpi_vo_video_layer_attr_s layer{};
    bool chn_set = false, chn_enabled = false;
    mpi_vo_chn_attr_s chn{};
    // Frame accounting, advanced on every change of state and every read.
    uint64_t last_ns = qf_clock_ns();
    double frames = 0, picture_frames = 0;
};

Vo &o()
{
    static Vo &m = *new Vo;  // never destroyed: the VO thread uses it until the process ends
    return m;
}

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

uint32_t sync_fps(uint32_t sync)
{
    switch (sync) {
    case VO_OUTPUT_1080P25: return 25;
    case VO_OUTPUT_1080P30: return 30;
    case VO_OUTPUT_1080P50: return 50;
    case VO_OUTPUT_1080P60: return 60;
    default: return 0;
    }
}

std::string bind_text()
{
    return std::to_string(HI_ID_VPSS) + ":0:0 -> " + std::to_string(HI_ID_VOU) + ":0:0";
}

bool showing_locked(const Vo &m)
{
    return m.dev_enabled && m.layer_enabled && m.chn_enabled && bound(bind_text());
}

void advance_locked(Vo &m)
{
    const uint64_t now = qf_clock_ns();
    double dt = static_cast<double>(now - m.last_ns) / 1e9;
    m.last_ns = now;
    if (!m.dev_enabled) return;
    double n = dt * sync_fps(m.pub.enIntfSync);
    m.frames += n;
    if (showing_locked(m)) m.picture_frames += n;
}

std::string rect_text(const mpi_vo_rect_s &r)
{
    return std::to_string(r.s32X) + "," + std::to_string(r.s32Y) + "," + std::to_string(r.u32Width) + "," +
           std::to_string(r.u32Height);
}

std::string pub_text(const mpi_vo_pub_attr_s &p)
{
    std::ostringstream s;
    s << "bg=" << hex(p.u32BgColor) << " intf=" << p.enIntfType << " sync=" << p.enIntfSync;
    return s.str();
}

std::string layer_text(const mpi_vo_video_layer_attr_s &l)
{
    std::ostringstream s;
    s << "disp=" << rect_text(l.stDispRect) << " image=" << l.u32ImageWidth << "x" << l.u32ImageHeight
      << " fps=" << l.u32DispFrmRt << " pixfmt=" << l.enPixFormat << " double=" << l.bDoubleFrame
      << " cluster=" << l.bClusterMode;
    return s.str();
}

std::string chn_text(const mpi_vo_chn_attr_s &c)
{
    std::ostringstream s;
    s << "prio=" << c.u32Priority << " rect=" << rect_text(c.stRect) << " deflicker=" << c.bDeflicker;
    return s.str();
}

void record_state_locked(const Vo &m)
{
    std::ostringstream s;
    s << "dev=" << m.dev_enabled << " layer=" << m.layer_enabled << " chn=" << m.chn_enabled;
    object_set("vo.state", s.str());
}

VoView view_locked(Vo &m)
{
    advance_locked(m);
    VoView r;
    r.dev_enabled = m.dev_enabled;
    r.intf_type = m.pub.enIntfType;
    r.intf_sync = m.pub.enIntfSync;
    r.timing_fps = sync_fps(m.pub.enIntfSync);
    r.layer_enabled = m.layer_enabled;
    r.layer_fps = m.layer.u32DispFrmRt;
    r.image_w = m.layer.u32ImageWidth;
    r.image_h = m.layer.u32ImageHeight;
    r.chn_enabled = m.chn_enabled;
    r.bound = bound(bind_text());
    r.showing = showing_locked(m);
    r.frames = static_cast<uint64_t>(m.frames);
    r.picture_frames = static_cast<uint64_t>(m.picture_frames);
    r.bg_colour = m.pub.u32BgColor;
    r.disp_x = m.layer.stDispRect.s32X;
    r.disp_y = m.layer.stDispRect.s32Y;
    r.disp_w = m.layer.stDispRect.u32Width;
    r.disp_h = m.layer.stDispRect.u32Height;
    r.chn_x = m.chn.stRect.s32X;
    r.chn_y = m.chn.stRect.s32Y;
    r.chn_w = m.chn.stRect.u32Width;
    r.chn_h = m.chn.stRect.u32Height;
    return r;
}

const bool registered = [] {
    ctl_register("vo", "vo [snapshot FILE]: the video output's device, layer, channel, timing and frames sent; the picture it sends",
                 [](const std::vector<std::string> &a) {
        if (a.size() == 2 && a[0] == "snapshot") return vo_snapshot(a[1]);
        if (!a.empty()) return std::string("error: vo [snapshot FILE]");
        std::lock_guard lk(o().mu);
        VoView w = view_locked(o());
        std::ostringstream s;
        s << "dev " << w.dev_enabled << " intf " << w.intf_type << " sync " << w.intf_sync << " fps " << w.timing_fps
          << '\n'
          << "layer " << w.layer_enabled << " image " << w.image_w << "x" << w.image_h << " fps " << w.layer_fps << '\n'
          << "chn " << w.chn_enabled << " bound " << w.bound << " showing " << w.showing << '\n'
          << "frames " << w.frames << " picture " << w.picture_frames << '\n';
        return s.str();
    });
    return true;
}();

}  // namespace

VoView vo_view()
{
    std::lock_guard lk(o().mu);
    return view_locked(o());
}

}  // namespace sim

using sim::err;
using sim::mpi_call;
using sim::o;

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV d, const mpi_vo_pub_attr_s *p)
{
    std::string args = "dev=" + std::to_string(d) + (p ? " " + sim::pub_text(*p) : " null");
    return mpi_call("HI_MPI_VO_SetPubAttr", args, [d, p]() -> HI_S32 {
        if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (o().dev_enabled) return err(QF_ERR_NOT_PERM);
        if (p->enIntfType != VO_INTF_BT1120 || sim::sync_fps(p->enIntfSync) == 0 || p->u32BgColor > 0xFFFFFF)
            return err(QF_ERR_ILLEGAL_PARAM);
        o().pub = *p;
        o().pub_set = true;
        sim::object_set("vo.dev0.pub", sim::pub_text(*p));
        return 0;
    });
}

HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV d, mpi_vo_pub_attr_s *p)
{
    return mpi_call("HI_MPI_VO_GetPubAttr", "dev=" + std::to_string(d), [d, p]() -> HI_S32 {
        if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (!o().pub_set) return err(QF_ERR_NOT_READY);
        *p = o().pub;
        return 0;
    });
}

HI_S32 HI_MPI_VO_Enable(VO_DEV d)
{
    return mpi_call("HI_MPI_VO_Enable", "dev=" + std::to_string(d), [d]() -> HI_S32 {
        if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (!o().pub_set) return err(QF_ERR_NOT_READY);
        if (o().dev_enabled) return err(QF_ERR_NOT_PERM);
        sim::advance_locked(o());
        o().dev_enabled = true;
        sim::record_state_locked(o());
        return 0;
    });
}

HI_S32 HI_MPI_VO_Disable(VO_DEV d)
{
    return mpi_call("HI_MPI_VO_Disable", "dev=" + std::to_string(d), [d]() -> HI_S32 {
        if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (o().layer_enabled) return err(QF_ERR_NOT_PERM);  // layers go down first
        sim::advance_locked(o());
        o().dev_enabled = false;
        sim::record_state_locked(o());
        return 0;
    });
}

HI_S32 HI_MPI_VO_SetDispBufLen(VO_LAYER l, HI_U32 n)
{
    return mpi_call("HI_MPI_VO_SetDispBufLen", "layer=" + std::to_string(l) + " len=" + std::to_string(n), [l, n]() -> HI_S32 {
        if (l != 0 || n < 3 || n > 15) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (o().layer_enabled) return err(QF_ERR_NOT_PERM);
        o().buf_len = n;
        sim::object_set("vo.layer0.buflen", std::to_string(n));
        return 0;
    });
}

HI_S32 HI_MPI_VO_GetDispBufLen(VO_LAYER l, HI_U32 *n)
{
    return mpi_call("HI_MPI_VO_GetDispBufLen", "layer=" + std::to_string(l), [l, n]() -> HI_S32 {
        if (l != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!n) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        *n = o().buf_len;
        return 0;
    });
}

HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_LAYER l, const mpi_vo_video_layer_attr_s *a)
{
    std::string args = "layer=" + std::to_string(l) + (a ? " " + sim::layer_text(*a) : " null");
    return mpi_call("HI_MPI_VO_SetVideoLayerAttr", args, [l, a]() -> HI_S32 {
        if (l != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (!o().dev_enabled) return err(QF_ERR_NOT_READY);
        if (o().layer_enabled) return err(QF_ERR_NOT_PERM);
        // A 1080p timing: the display window inside 1920x1080, the image no larger than it, and
        // no more frames per second than the timing sends.
        const mpi_vo_rect_s &r = a->stDispRect;
        if (r.s32X < 0 || r.s32Y < 0 || r.u32Width == 0 || r.u32Height == 0 || uint64_t(r.s32X) + r.u32Width > 1920 ||
            uint64_t(r.s32Y) + r.u32Height > 1080 || a->u32ImageWidth == 0 || a->u32ImageHeight == 0 ||
            a->u32ImageWidth > 1920 || a->u32ImageHeight > 1080 ||
            a->u32DispFrmRt > sim::sync_fps(o().pub.enIntfSync) || a->enPixFormat != 23)
            return err(QF_ERR_ILLEGAL_PARAM);
        o().layer = *a;
        o().layer_set = true;
        sim::object_set("vo.layer0.attr", sim::layer_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_LAYER l, mpi_vo_video_layer_attr_s *a)
{
    return mpi_call("HI_MPI_VO_GetVideoLayerAttr", "layer=" + std::to_string(l), [l, a]() -> HI_S32 {
        if (l != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (!o().layer_set) return err(QF_ERR_NOT_READY);
        *a = o().layer;
        return 0;
    });
}

HI_S32 HI_MPI_VO_EnableVideoLayer(VO_LAYER l)
{
    return mpi_call("HI_MPI_VO_EnableVideoLayer", "layer=" + std::to_string(l), [l]() -> HI_S32 {
        if (l != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (!o().dev_enabled || !o().layer_set) return err(QF_ERR_NOT_READY);
        sim::advance_locked(o());
        o().layer_enabled = true;
        sim::record_state_locked(o());
        return 0;
    });
}

HI_S32 HI_MPI_VO_DisableVideoLayer(VO_LAYER l)
{
    return mpi_call("HI_MPI_VO_DisableVideoLayer", "layer=" + std::to_string(l), [l]() -> HI_S32 {
        if (l != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (o().chn_enabled) return err(QF_ERR_NOT_PERM);  // channels go down first
        sim::advance_locked(o());
        o().layer_enabled = false;
        sim::record_state_locked(o());
        return 0;
    });
}

HI_S32 HI_MPI_VO_SetChnAttr(VO_LAYER l, VO_CHN c, const mpi_vo_chn_attr_s *a)
{
    std::string args = "layer=" + std::to_string(l) + " chn=" + std::to_string(c) + (a ? " " + sim::chn_text(*a) : " null");
    return mpi_call("HI_MPI_VO_SetChnAttr", args, [l, c, a]() -> HI_S32 {
        if (l != 0 || c != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (!o().layer_set) return err(QF_ERR_NOT_READY);
        const mpi_vo_rect_s &r = a->stRect;
        if (r.s32X < 0 || r.s32Y < 0 || (r.s32X & 1) || (r.s32Y & 1) || (r.u32Width & 1) || (r.u32Height & 1) ||
            r.u32Width == 0 || r.u32Height == 0 || uint64_t(r.s32X) + r.u32Width > o().layer.u32ImageWidth ||
            uint64_t(r.s32Y) + r.u32Height > o().layer.u32ImageHeight || a->u32Priority > 15)
            return err(QF_ERR_ILLEGAL_PARAM);
        o().chn = *a;
        o().chn_set = true;
        sim::object_set("vo.chn0.attr", sim::chn_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VO_GetChnAttr(VO_LAYER l, VO_CHN c, mpi_vo_chn_attr_s *a)
{
    return mpi_call("HI_MPI_VO_GetChnAttr", "layer=" + std::to_string(l) + " chn=" + std::to_string(c), [l, c, a]() -> HI_S32 {
        if (l != 0 || c != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(o().mu);
        if (!o().chn_set) return err(QF_ERR_NOT_READY);
        *a = o().chn;
        return 0;
    });
}

HI_S32 HI_MPI_VO_EnableChn(VO_LAYER l, VO_CHN c)
{
    return mpi_call("HI_MPI_VO_EnableChn", "layer=" + std::to_string(l) + " chn=" + std::to_string(c), [l, c]() -> HI_S32 {
        if (l != 0 || c != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        if (!o().layer_enabled || !o().chn_set) return err(QF_ERR_NOT_READY);
        sim::advance_locked(o());
        o().chn_enabled = true;
        sim::record_state_locked(o());
        return 0;
    });
}

HI_S32 HI_MPI_VO_DisableChn(VO_LAYER l, VO_CHN c)
{
    return mpi_call("HI_MPI_VO_DisableChn", "layer=" + std::to_string(l) + " chn=" + std::to_string(c), [l, c]() -> HI_S32 {
        if (l != 0 || c != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(o().mu);
        sim::advance_locked(o());
        o().chn_enabled = false;
        sim::record_state_locked(o());
        return 0;
    });
}
