// Frames of the simulated video-processing groups: the backup of a group's last input, frames
// taken from it and sent back into the group, and what a group passes on to its channels.
//
// A group passes on the live frames of the video input while the input is bound to it (or was
// never bound: models tested on their own). Unbound, it passes on only the frames sent to it,
// each once, so a frame held and sent on every tick shows a still picture.
#include <cstring>
#include <map>
#include <sstream>

#include "mmz.h"
#include "mpi/mpi_sys.h"
#include "mpi/mpi_vpss_frame.h"
#include "qf_seam.h"
#include "vpss_model.h"

namespace sim {
namespace {

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

struct Held {
    FrameInfo frame;  // the input frame it holds
    uint32_t size = 0;
};

struct GroupFrames {
    bool backup = false;
    std::map<uint32_t, Held> held;  // by the Y plane's physical address
    bool sent_pending = false;
    FrameInfo sent;
    uint64_t sends = 0, taken = 0, released = 0;
    uint32_t last_time_ref = 0;
    uint64_t last_pts = 0;
};

struct Frames {
    std::mutex mu;
    std::map<int, GroupFrames> grp;
};

Frames &fr()
{
    static Frames &f = *new Frames;  // never destroyed: platform threads use it until the process ends
    return f;
}

std::string vi_bind(int grp) { return std::to_string(HI_ID_VIU) + ":0:0 -> " + std::to_string(HI_ID_VPSS) + ":" + std::to_string(grp) + ":0"; }

const bool registered = [] {
    ctl_register("vpss_frames", "vpss_frames [GRP]: backup, held and sent frames of a group", [](const std::vector<std::string> &a) {
        int g = a.empty() ? 0 : std::stoi(a[0]);
        std::lock_guard lk(fr().mu);
        const GroupFrames &f = fr().grp[g];
        std::ostringstream o;
        o << "backup " << f.backup << " held " << f.held.size() << " taken " << f.taken << " released " << f.released << " sends "
          << f.sends << " time_ref " << f.last_time_ref << " pts " << f.last_pts;
        if (!f.held.empty()) o << " held_frame " << f.held.begin()->second.frame.frame;
        o << " source " << (bound(vi_bind(g)) ? "live" : "sent") << '\n';
        return o.str();
    });
    return true;
}();

// A group bound to the input, or never unbound from it, works on the live picture.
bool takes_live(int grp)
{
    const std::string b = vi_bind(grp);
    return bound(b) || !ever_bound(b);
}

}  // namespace

bool vpss_group_source(int grp, const FrameInfo &live, FrameInfo &out)
{
    if (takes_live(grp)) {
        out = live;
        return true;
    }
    std::lock_guard lk(fr().mu);
    GroupFrames &f = fr().grp[grp];
    if (!f.sent_pending) return false;
    f.sent_pending = false;
    out = f.sent;
    out.held = true;
    return true;
}

bool vpss_group_shown(int grp, const FrameInfo &live, FrameInfo &out)
{
    if (takes_live(grp)) {
        out = live;
        return true;
    }
    std::lock_guard lk(fr().mu);
    GroupFrames &f = fr().grp[grp];
    if (f.sends == 0) return false;
    out = f.sent;
    out.held = true;
    return true;
}

}  // namespace sim

using sim::err;
using sim::fr;

HI_S32 HI_MPI_VPSS_EnableBackupFrame(VPSS_GRP g)
{
    return sim::mpi_call("HI_MPI_VPSS_EnableBackupFrame", "grp=" + std::to_string(g), [&]() -> HI_S32 {
        if (g < 0 || g >= VPSS_MAX_GRP_NUM) return err(QF_ERR_ILLEGAL_PARAM);
        if (!sim::vpss_group(g).created) return err(QF_ERR_UNEXIST);
        std::lock_guard lk(fr().mu);
        fr().grp[g].backup = true;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_DisableBackupFrame(VPSS_GRP g)
{
    return sim::mpi_call("HI_MPI_VPSS_DisableBackupFrame", "grp=" + std::to_string(g), [&]() -> HI_S32 {
        if (g < 0 || g >= VPSS_MAX_GRP_NUM) return err(QF_ERR_ILLEGAL_PARAM);
        if (!sim::vpss_group(g).created) return err(QF_ERR_UNEXIST);
        std::lock_guard lk(fr().mu);
        fr().grp[g].backup = false;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpFrame(VPSS_GRP g, mpi_video_frame_info_s *f, HI_U32 index)
{
    return sim::mpi_call("HI_MPI_VPSS_GetGrpFrame", "grp=" + std::to_string(g), [&]() -> HI_S32 {
        if (g < 0 || g >= VPSS_MAX_GRP_NUM || index != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!f) return err(QF_ERR_NULL_PTR);
        sim::VpssGroupView v = sim::vpss_group(g);
        if (!v.created || !v.started) return err(QF_ERR_UNEXIST);
        sim::FrameInfo live = sim::last_frame();
        std::lock_guard lk(fr().mu);
        sim::GroupFrames &gf = fr().grp[g];
        if (!gf.backup) return err(QF_ERR_NOT_PERM);
        if (live.frame == 0 || !sim::bound(sim::vi_bind(g))) return err(QF_ERR_BUSY);  // no input frame to back up
        const uint32_t w = v.max_w, h = v.max_h, size = w * h * 3 / 2;
        uint32_t phys = sim::mmz_alloc("vpss.backup", size);
        if (!phys) return err(QF_ERR_NOMEM);
        gf.held[phys] = sim::Held{live, size};
        ++gf.taken;
        std::memset(f, 0, sizeof *f);
        f->stVFrame.u32Width = w;
        f->stVFrame.u32Height = h;
        f->stVFrame.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        f->stVFrame.u32PhyAddr[0] = phys;
        f->stVFrame.u32PhyAddr[1] = phys + w * h;
        f->stVFrame.u32Stride[0] = f->stVFrame.u32Stride[1] = w;
        f->stVFrame.u32TimeRef = static_cast<HI_U32>(live.frame * 2);
        f->stVFrame.u64pts = live.time_ns / 1000;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_ReleaseGrpFrame(VPSS_GRP g, const mpi_video_frame_info_s *f)
{
    return sim::mpi_call("HI_MPI_VPSS_ReleaseGrpFrame", "grp=" + std::to_string(g), [&]() -> HI_S32 {
        if (g < 0 || g >= VPSS_MAX_GRP_NUM) return err(QF_ERR_ILLEGAL_PARAM);
        if (!f) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(fr().mu);
        sim::GroupFrames &gf = fr().grp[g];
        auto it = gf.held.find(f->stVFrame.u32PhyAddr[0]);
        if (it == gf.held.end()) return err(QF_ERR_ILLEGAL_PARAM);
        sim::mmz_free(it->first);
        gf.held.erase(it);
        ++gf.released;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SendFrame(VPSS_GRP g, const mpi_video_frame_info_s *f, HI_S32 ms)
{
    std::string args = "grp=" + std::to_string(g) + " ms=" + std::to_string(ms);
    if (f) args += " time_ref=" + std::to_string(f->stVFrame.u32TimeRef) + " pts=" + std::to_string(f->stVFrame.u64pts);
    return sim::mpi_call("HI_MPI_VPSS_SendFrame", args, [&]() -> HI_S32 {
        if (g < 0 || g >= VPSS_MAX_GRP_NUM) return err(QF_ERR_ILLEGAL_PARAM);
        if (!f) return err(QF_ERR_NULL_PTR);
        sim::VpssGroupView v = sim::vpss_group(g);
        if (!v.created || !v.started) return err(QF_ERR_UNEXIST);
        if (sim::bound(sim::vi_bind(g))) return err(QF_ERR_NOT_PERM);  // the live input feeds it
        std::lock_guard lk(fr().mu);
        sim::GroupFrames &gf = fr().grp[g];
        // Only frames of platform memory that the group handed out can come back.
        auto it = gf.held.find(f->stVFrame.u32PhyAddr[0]);
        if (it == gf.held.end()) return err(QF_ERR_ILLEGAL_PARAM);
        gf.sent = it->second.frame;
        gf.sent_pending = true;
        ++gf.sends;
        gf.last_time_ref = f->stVFrame.u32TimeRef;
        gf.last_pts = f->stVFrame.u64pts;
        return 0;
    });
}
