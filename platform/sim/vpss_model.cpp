// Video-processing groups and channels of the simulated module: their attributes, crop and
// noise parameters, checked as the device would and recorded for tests.
#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "mpi/mpi_vpss.h"
#include "sim.h"
#include "vpss_model.h"

namespace sim {
namespace {

constexpr uint32_t kMaxPictureW = 4096, kMaxPictureH = 4096;
constexpr uint32_t kMinCrop = 32;

struct Channel {
    bool attr_set = false, mode_set = false, ext_set = false, enabled = false;
    mpi_vpss_chn_attr_s attr{};
    mpi_vpss_chn_mode_s mode{};
    mpi_vpss_ext_chn_attr_s ext{};
};

struct Group {
    bool created = false, started = false;
    mpi_vpss_grp_attr_s attr{};
    mpi_vpss_crop_info_s crop{};
    mpi_vpss_grp_nrs_param_s nrs{};
    std::array<Channel, VPSS_MAX_CHN_NUM> chn{};
};

struct Vpss {
    std::mutex mu;
    std::array<Group, VPSS_MAX_GRP_NUM> grp{};
};

Vpss &v()
{
    static Vpss &m = *new Vpss;  // never destroyed: the VPSS thread uses it until the process ends
    return m;
}

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

bool grp_ok(VPSS_GRP g) { return g >= 0 && g < VPSS_MAX_GRP_NUM; }
bool chn_ok(VPSS_CHN c) { return c >= 0 && c < VPSS_MAX_CHN_NUM; }
bool phys_chn(VPSS_CHN c) { return c >= 0 && c < VPSS_MAX_PHY_CHN_NUM; }

std::string grp_name(VPSS_GRP g) { return "vpss.grp" + std::to_string(g); }
std::string chn_name(VPSS_GRP g, VPSS_CHN c) { return grp_name(g) + ".chn" + std::to_string(c); }

std::string words_text(const void *rec, size_t size)
{
    std::ostringstream o;
    const auto *w = static_cast<const uint32_t *>(rec);
    for (size_t i = 0; i < size / 4; ++i) o << (i ? "," : "") << w[i];
    return o.str();
}

std::string grp_attr_text(const mpi_vpss_grp_attr_s &a)
{
    std::ostringstream o;
    o << "maxw=" << a.u32MaxW << " maxh=" << a.u32MaxH << " pixfmt=" << a.enPixFmt << " ie=" << a.bIeEn
      << " dci=" << a.bDciEn << " nr=" << a.bNrEn << " hist=" << a.bHistEn << " die=" << a.enDieMode
      << " words=" << words_text(&a, sizeof a);
    return o.str();
}

std::string crop_text(const mpi_vpss_crop_info_s &c)
{
    std::ostringstream o;
    o << "enable=" << c.bEnable << " coor=" << c.enCropCoordinate << " x=" << c.s32X << " y=" << c.s32Y
      << " w=" << c.u32Width << " h=" << c.u32Height;
    return o.str();
}

std::string chn_attr_text(const mpi_vpss_chn_attr_s &a)
{
    std::ostringstream o;
    o << "sp=" << a.bSpEn << " border=" << a.bBorderEn << " mirror=" << a.bMirror << " flip=" << a.bFlip
      << " srcfr=" << a.s32SrcFrameRate << " dstfr=" << a.s32DstFrameRate << " borderw=" << a.u32BorderWidth
      << " bordercolor=" << a.u32BorderColor;
    return o.str();
}

std::string chn_mode_text(const mpi_vpss_chn_mode_s &m)
{
    std::ostringstream o;
    o << "mode=" << m.enChnMode << " w=" << m.u32Width << " h=" << m.u32Height << " double=" << m.bDouble
      << " pixfmt=" << m.enPixelFormat << " compress=" << m.enCompressMode;
    return o.str();
}

std::string state_text(const Group &g)
{
    std::ostringstream o;
    o << "created=" << g.created << " started=" << g.started;
    for (int c = 0; c < VPSS_MAX_CHN_NUM; ++c)
        if (g.chn[c].enabled) o << " chn" << c << "=enabled";
    return o.str();
}

// The window (absolute) that the crop selects, or false when it does not fit the input.
bool crop_window(const mpi_vpss_grp_attr_s &a, const mpi_vpss_crop_info_s &c, VpssWindow &w)
{
    if (c.enCropCoordinate == VPSS_CROP_ABS_COOR) {
        w = {c.s32X, c.s32Y, c.u32Width, c.u32Height};
    } else if (c.enCropCoordinate == VPSS_CROP_RATIO_COOR) {
        if (c.s32X < 0 || c.s32Y < 0 || c.u32Width > 1000 || c.u32Height > 1000) return false;
        w = {static_cast<int32_t>(uint64_t(c.s32X) * a.u32MaxW / 1000 & ~1ull),
             static_cast<int32_t>(uint64_t(c.s32Y) * a.u32MaxH / 1000 & ~1ull),
             static_cast<uint32_t>(uint64_t(c.u32Width) * a.u32MaxW / 1000 & ~1ull),
             static_cast<uint32_t>(uint64_t(c.u32Height) * a.u32MaxH / 1000 & ~1ull)};
    } else {
        return false;
    }
    if (w.x < 0 || w.y < 0 || (w.x & 1) || (w.y & 1) || (w.w & 1) || (w.h & 1)) return false;
    if (w.w < kMinCrop || w.h < kMinCrop) return false;
    return uint64_t(w.x) + w.w <= a.u32MaxW && uint64_t(w.y) + w.h <= a.u32MaxH;
}

// The spatial strength is byte 20 of the record counted from its start, the version word
// included: the firmware fills the record by those offsets.
constexpr size_t kNrStrengthByte = 20;
uint8_t nr_strength(const mpi_vpss_grp_nrs_param_s &n) { return n.au8Param[kNrStrengthByte - sizeof n.u32Version]; }

void default_nrs(mpi_vpss_grp_nrs_param_s &n)
{
    // Sentinels in every byte, so a read-modify-write that loses a field shows.
    n.u32Version = VPSS_NRS_PARAM_VERSION;
    for (size_t i = 0; i < sizeof n.au8Param; ++i) n.au8Param[i] = static_cast<HI_U8>(0xA0 + i);
}

const bool registered = [] {
    ctl_register("vpss", "vpss [GRP]: a video-processing group's state, crop and channels", [](const std::vector<std::string> &a) {
        int gi = a.empty() ? 0 : std::stoi(a[0]);
        if (!grp_ok(gi)) return std::string("error: no such group");
        std::lock_guard lk(v().mu);
        const Group &g = v().grp[gi];
        std::ostringstream o;
        o << "grp " << gi << " created " << g.created << " started " << g.started << " max " << g.attr.u32MaxW << "x"
          << g.attr.u32MaxH << " crop " << g.crop.bEnable << " " << g.crop.s32X << "," << g.crop.s32Y << " "
          << g.crop.u32Width << "x" << g.crop.u32Height << '\n';
        // The 3D noise reduction as the picture applies it (its strength, 0..255).
        o << "nr " << g.attr.bNrEn << " strength " << unsigned(nr_strength(g.nrs)) << '\n';
        for (int c = 0; c < VPSS_MAX_CHN_NUM; ++c) {
            const Channel &ch = g.chn[c];
            if (!ch.attr_set && !ch.mode_set && !ch.ext_set && !ch.enabled) continue;
            o << "chn " << c << " enabled " << ch.enabled << " mirror " << ch.attr.bMirror << " flip " << ch.attr.bFlip;
            if (ch.mode_set) o << " mode " << ch.mode.enChnMode << " " << ch.mode.u32Width << "x" << ch.mode.u32Height;
            o << '\n';
        }
        return o.str();
    });
    return true;
}();

}  // namespace

VpssGroupView vpss_group(int gi)
{
    VpssGroupView r;
    if (!grp_ok(gi)) return r;
    std::lock_guard lk(v().mu);
    const Group &g = v().grp[gi];
    r.created = g.created;
    r.started = g.started;
    r.max_w = g.attr.u32MaxW;
    r.max_h = g.attr.u32MaxH;
    r.crop_enabled = g.crop.bEnable != 0;
    r.nr_enabled = g.attr.bNrEn != 0;
    r.nr_strength = nr_strength(g.nrs);
    if (r.crop_enabled) {
        VpssWindow w;
        crop_window(g.attr, g.crop, w);
        r.crop_x = w.x;
        r.crop_y = w.y;
        r.crop_w = w.w;
        r.crop_h = w.h;
    }
    return r;
}

VpssChnView vpss_channel(int gi, int ci)
{
    VpssChnView r;
    if (!grp_ok(gi) || !chn_ok(ci)) return r;
    std::lock_guard lk(v().mu);
    const Group &g = v().grp[gi];
    const Channel &c = g.chn[ci];
    r.enabled = g.created && c.enabled;
    if (phys_chn(ci)) {
        bool user = c.mode_set && c.mode.enChnMode == VPSS_CHN_MODE_USER;
        r.width = user ? c.mode.u32Width : g.attr.u32MaxW;
        r.height = user ? c.mode.u32Height : g.attr.u32MaxH;
        r.mirror = c.attr.bMirror != 0;
        r.flip = c.attr.bFlip != 0;
    } else {
        r.width = c.ext.u32Width;
        r.height = c.ext.u32Height;
    }
    return r;
}

VpssWindow vpss_window(int gi)
{
    VpssGroupView g = vpss_group(gi);
    if (g.crop_enabled) return {g.crop_x, g.crop_y, g.crop_w, g.crop_h};
    return {0, 0, g.max_w, g.max_h};
}

}  // namespace sim

using sim::err;
using sim::mpi_call;
using sim::v;

HI_S32 HI_MPI_VPSS_CreateGrp(VPSS_GRP g, const mpi_vpss_grp_attr_s *a)
{
    std::string args = "grp=" + std::to_string(g) + (a ? " " + sim::grp_attr_text(*a) : " null");
    return mpi_call("HI_MPI_VPSS_CreateGrp", args, [g, a]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (gr.created) return err(QF_ERR_EXIST);
        if (a->u32MaxW == 0 || a->u32MaxH == 0 || a->u32MaxW > sim::kMaxPictureW || a->u32MaxH > sim::kMaxPictureH ||
            (a->u32MaxW & 1) || (a->u32MaxH & 1) || a->enPixFmt != PIXEL_FORMAT_YUV_SEMIPLANAR_420 || a->enDieMode > 2)
            return err(QF_ERR_ILLEGAL_PARAM);
        gr = sim::Group{};
        gr.created = true;
        gr.attr = *a;
        sim::default_nrs(gr.nrs);
        sim::object_set(sim::grp_name(g) + ".attr", sim::grp_attr_text(*a));
        sim::object_set(sim::grp_name(g) + ".crop", sim::crop_text(gr.crop));
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_DestroyGrp(VPSS_GRP g)
{
    return mpi_call("HI_MPI_VPSS_DestroyGrp", "grp=" + std::to_string(g), [g]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        if (gr.started) return err(QF_ERR_NOT_PERM);
        gr = sim::Group{};
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_StartGrp(VPSS_GRP g)
{
    return mpi_call("HI_MPI_VPSS_StartGrp", "grp=" + std::to_string(g), [g]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        gr.started = true;
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_StopGrp(VPSS_GRP g)
{
    return mpi_call("HI_MPI_VPSS_StopGrp", "grp=" + std::to_string(g), [g]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        gr.started = false;
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpAttr(VPSS_GRP g, mpi_vpss_grp_attr_s *a)
{
    return mpi_call("HI_MPI_VPSS_GetGrpAttr", "grp=" + std::to_string(g), [g, a]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *a = gr.attr;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpAttr(VPSS_GRP g, const mpi_vpss_grp_attr_s *a)
{
    std::string args = "grp=" + std::to_string(g) + (a ? " " + sim::grp_attr_text(*a) : " null");
    return mpi_call("HI_MPI_VPSS_SetGrpAttr", args, [g, a]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        // The picture size is fixed at creation.
        if (a->u32MaxW != gr.attr.u32MaxW || a->u32MaxH != gr.attr.u32MaxH) return err(QF_ERR_NOT_PERM);
        if (a->enPixFmt != PIXEL_FORMAT_YUV_SEMIPLANAR_420 || a->enDieMode > 2) return err(QF_ERR_ILLEGAL_PARAM);
        gr.attr = *a;
        sim::object_set(sim::grp_name(g) + ".attr", sim::grp_attr_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpCrop(VPSS_GRP g, const mpi_vpss_crop_info_s *c)
{
    std::string args = "grp=" + std::to_string(g) + (c ? " " + sim::crop_text(*c) : " null");
    return mpi_call("HI_MPI_VPSS_SetGrpCrop", args, [g, c]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!c) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        sim::VpssWindow w;
        if (c->bEnable && !sim::crop_window(gr.attr, *c, w)) return err(QF_ERR_ILLEGAL_PARAM);
        gr.crop = *c;
        sim::object_set(sim::grp_name(g) + ".crop", sim::crop_text(*c));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpCrop(VPSS_GRP g, mpi_vpss_crop_info_s *c)
{
    return mpi_call("HI_MPI_VPSS_GetGrpCrop", "grp=" + std::to_string(g), [g, c]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!c) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *c = gr.crop;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetGrpNRSParam(VPSS_GRP g, mpi_vpss_grp_nrs_param_s *p)
{
    return mpi_call("HI_MPI_VPSS_GetGrpNRSParam", "grp=" + std::to_string(g), [g, p]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        if (p->u32Version != VPSS_NRS_PARAM_VERSION) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *p = gr.nrs;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetGrpNRSParam(VPSS_GRP g, const mpi_vpss_grp_nrs_param_s *p)
{
    std::string args = "grp=" + std::to_string(g) + (p ? " bytes=" + sim::words_text(p, sizeof *p) : " null");
    return mpi_call("HI_MPI_VPSS_SetGrpNRSParam", args, [g, p]() -> HI_S32 {
        if (!sim::grp_ok(g)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        if (p->u32Version != VPSS_NRS_PARAM_VERSION) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        gr.nrs = *p;
        sim::object_set(sim::grp_name(g) + ".nrs", sim::words_text(p, sizeof *p));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetChnAttr(VPSS_GRP g, VPSS_CHN c, const mpi_vpss_chn_attr_s *a)
{
    std::string args = "grp=" + std::to_string(g) + " chn=" + std::to_string(c) + (a ? " " + sim::chn_attr_text(*a) : " null");
    return mpi_call("HI_MPI_VPSS_SetChnAttr", args, [g, c, a]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        if (a->s32SrcFrameRate < -1 || a->s32DstFrameRate < -1 ||
            (a->s32DstFrameRate > 0 && a->s32SrcFrameRate > 0 && a->s32DstFrameRate > a->s32SrcFrameRate))
            return err(QF_ERR_ILLEGAL_PARAM);
        gr.chn[c].attr = *a;
        gr.chn[c].attr_set = true;
        sim::object_set(sim::chn_name(g, c) + ".attr", sim::chn_attr_text(*a));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetChnAttr(VPSS_GRP g, VPSS_CHN c, mpi_vpss_chn_attr_s *a)
{
    return mpi_call("HI_MPI_VPSS_GetChnAttr", "grp=" + std::to_string(g) + " chn=" + std::to_string(c), [g, c, a]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *a = gr.chn[c].attr;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetChnMode(VPSS_GRP g, VPSS_CHN c, const mpi_vpss_chn_mode_s *m)
{
    std::string args = "grp=" + std::to_string(g) + " chn=" + std::to_string(c) + (m ? " " + sim::chn_mode_text(*m) : " null");
    return mpi_call("HI_MPI_VPSS_SetChnMode", args, [g, c, m]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!m) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        if (m->enChnMode > VPSS_CHN_MODE_USER) return err(QF_ERR_ILLEGAL_PARAM);
        if (m->enChnMode == VPSS_CHN_MODE_USER &&
            (m->u32Width == 0 || m->u32Height == 0 || (m->u32Width & 1) || (m->u32Height & 1) ||
             m->u32Width > sim::kMaxPictureW || m->u32Height > sim::kMaxPictureH ||
             m->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 || m->enCompressMode > COMPRESS_MODE_SEG))
            return err(QF_ERR_ILLEGAL_PARAM);
        gr.chn[c].mode = *m;
        gr.chn[c].mode_set = true;
        sim::object_set(sim::chn_name(g, c) + ".mode", sim::chn_mode_text(*m));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetChnMode(VPSS_GRP g, VPSS_CHN c, mpi_vpss_chn_mode_s *m)
{
    return mpi_call("HI_MPI_VPSS_GetChnMode", "grp=" + std::to_string(g) + " chn=" + std::to_string(c), [g, c, m]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!m) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *m = gr.chn[c].mode;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_SetExtChnAttr(VPSS_GRP g, VPSS_CHN c, const mpi_vpss_ext_chn_attr_s *a)
{
    std::string args = "grp=" + std::to_string(g) + " chn=" + std::to_string(c) +
                       (a ? " words=" + sim::words_text(a, sizeof *a) : " null");
    return mpi_call("HI_MPI_VPSS_SetExtChnAttr", args, [g, c, a]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::chn_ok(c) || sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        if (!sim::phys_chn(a->s32BindChn) || a->u32Width == 0 || a->u32Height == 0) return err(QF_ERR_ILLEGAL_PARAM);
        gr.chn[c].ext = *a;
        gr.chn[c].ext_set = true;
        sim::object_set(sim::chn_name(g, c) + ".ext", sim::words_text(a, sizeof *a));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_GetExtChnAttr(VPSS_GRP g, VPSS_CHN c, mpi_vpss_ext_chn_attr_s *a)
{
    return mpi_call("HI_MPI_VPSS_GetExtChnAttr", "grp=" + std::to_string(g) + " chn=" + std::to_string(c), [g, c, a]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::chn_ok(c) || sim::phys_chn(c)) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(v().mu);
        const sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        *a = gr.chn[c].ext;
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_EnableChn(VPSS_GRP g, VPSS_CHN c)
{
    return mpi_call("HI_MPI_VPSS_EnableChn", "grp=" + std::to_string(g) + " chn=" + std::to_string(c), [g, c]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::chn_ok(c)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        sim::Channel &ch = gr.chn[c];
        if (sim::phys_chn(c) ? !ch.attr_set : !ch.ext_set) return err(QF_ERR_NOT_READY);
        ch.enabled = true;
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}

HI_S32 HI_MPI_VPSS_DisableChn(VPSS_GRP g, VPSS_CHN c)
{
    return mpi_call("HI_MPI_VPSS_DisableChn", "grp=" + std::to_string(g) + " chn=" + std::to_string(c), [g, c]() -> HI_S32 {
        if (!sim::grp_ok(g) || !sim::chn_ok(c)) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(v().mu);
        sim::Group &gr = v().grp[g];
        if (!gr.created) return err(QF_ERR_UNEXIST);
        gr.chn[c].enabled = false;
        sim::object_set(sim::grp_name(g) + ".state", sim::state_text(gr));
        return 0;
    });
}
