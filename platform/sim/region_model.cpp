// Regions of the simulated module. An overlay keeps one persistent canvas that the firmware draws
// into through the address it is given, and a published copy taken at each canvas update: the
// pictures show the published copy, so a half-drawn canvas never reaches them. Attached regions of
// group 0, channel 0 are composited into that channel's pictures after the scaling, mirror and
// flip (the OSD is never mirrored or zoomed): covers first, then overlays by ascending layer.
#include "region_model.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "mpi/mpi_region.h"
#include "picture.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

constexpr uint32_t kMaxHandle = 1024;
constexpr uint32_t kMaxOverlaySide = 4096;

struct Published {
    std::vector<uint16_t> words;
    std::vector<uint8_t> rows;  // 1 where a row holds a non-zero word
};

struct Region {
    mpi_rgn_attr_s attr{};
    bool attached = false;
    mpi_chn_s chn{};
    mpi_rgn_chn_attr_s disp{};
    std::vector<uint16_t> canvas;  // drawn by the firmware; never reallocated
    std::shared_ptr<Published> published;  // shared with pictures only as const
    uint64_t updates = 0;
};

struct Regions {
    std::mutex mu;
    std::map<uint32_t, Region> by_handle;
};

Regions &rg()
{
    static Regions &r = *new Regions;
    return r;
}

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

bool overlay(uint32_t type) { return type == OVERLAY_RGN || type == OVERLAYEX_RGN; }
bool cover(uint32_t type) { return type == COVER_RGN || type == COVEREX_RGN; }

bool channel_ok(const mpi_chn_s *c) { return c && c->enModId == HI_ID_VPSS && c->s32DevId == 0 && c->s32ChnId == 0; }

std::string chn_text(const mpi_chn_s *c)
{
    if (!c) return "chn=null";
    return "chn=" + std::to_string(c->enModId) + ":" + std::to_string(c->s32DevId) + ":" + std::to_string(c->s32ChnId);
}

// Checks the display attributes against the region's type.
bool disp_ok(const Region &r, const mpi_rgn_chn_attr_s &d)
{
    if (d.enType != r.attr.enType || d.bShow > 1) return false;
    if (overlay(r.attr.enType))
        return d.stOverlayExChn.u32FgAlpha <= 255 && d.stOverlayExChn.u32BgAlpha <= 255 && d.stOverlayExChn.u32Layer <= 7;
    for (const auto &p : d.stCoverExChn.stQuadRangle.stPoint)
        if (p.s32X < -8190 || p.s32X > 8190 || p.s32Y < -8190 || p.s32Y > 8190) return false;
    return d.stCoverExChn.enCoverType == AREA_QUAD_RANGLE && d.stCoverExChn.u32Color <= 0xFFFFFF &&
           d.stCoverExChn.u32Layer <= 7;
}

bool row_zero(const uint16_t *row, uint32_t w)
{
    static const std::vector<uint16_t> zero(kMaxOverlaySide, 0);
    return std::memcmp(row, zero.data(), size_t(w) * 2) == 0;
}

// A picture may still hold the last published copy: then a new one is made; otherwise the rows
// that changed are copied into it in place (a text draw changes a few dozen of 1080).
void publish_locked(Region &r)
{
    const uint32_t w = r.attr.stOverlayEx.stSize.u32Width, h = r.attr.stOverlayEx.stSize.u32Height;
    const size_t row_bytes = size_t(w) * 2;
    std::shared_ptr<Published> p = r.published.use_count() == 1 ? r.published : nullptr;
    if (p) std::atomic_thread_fence(std::memory_order_acquire);  // the last picture's reads are done
    if (!p) {
        p = std::make_shared<Published>();
        p->words = r.canvas;
        p->rows.assign(h, 0);
        for (uint32_t y = 0; y < h; ++y) p->rows[y] = !row_zero(p->words.data() + size_t(y) * w, w);
    } else {
        for (uint32_t y = 0; y < h; ++y) {
            const uint16_t *from = r.canvas.data() + size_t(y) * w;
            uint16_t *to = p->words.data() + size_t(y) * w;
            if (std::memcmp(from, to, row_bytes) == 0) continue;
            std::memcpy(to, from, row_bytes);
            p->rows[y] = !row_zero(to, w);
        }
    }
    r.published = std::move(p);
    ++r.updates;
}

// What one picture draws: copied under the lock, drawn without it.
struct Drawn {
    uint32_t handle, layer;
    bool is_cover;
    mpi_rgn_chn_attr_s disp;
    uint32_t w, h;
    std::shared_ptr<const Published> canvas;
};

void composite(const FrameInfo &, Picture &pic)
{
    std::vector<Drawn> list;
    {
        std::lock_guard lk(rg().mu);
        for (auto &[h, r] : rg().by_handle) {
            if (!r.attached || !r.disp.bShow || !channel_ok(&r.chn)) continue;
            const bool c = cover(r.attr.enType);
            if (!c && !r.published) continue;
            list.push_back({h, c ? r.disp.stCoverExChn.u32Layer : r.disp.stOverlayExChn.u32Layer, c, r.disp,
                            r.attr.stOverlayEx.stSize.u32Width, r.attr.stOverlayEx.stSize.u32Height, r.published});
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const Drawn &a, const Drawn &b) {
        if (a.is_cover != b.is_cover) return a.is_cover;
        return a.layer != b.layer ? a.layer < b.layer : a.handle < b.handle;
    });
    for (const Drawn &d : list) {
        if (d.is_cover) {
            std::array<std::pair<int32_t, int32_t>, 4> q;
            for (int i = 0; i < 4; ++i)
                q[i] = {d.disp.stCoverExChn.stQuadRangle.stPoint[i].s32X, d.disp.stCoverExChn.stQuadRangle.stPoint[i].s32Y};
            composite_cover(pic, q, d.disp.stCoverExChn.u32Color);
        } else {
            const auto &o = d.disp.stOverlayExChn;
            composite_overlay(pic, d.canvas->words.data(), d.canvas->rows.data(), d.w, d.h, o.stPoint.s32X,
                              o.stPoint.s32Y, o.u32FgAlpha, o.u32BgAlpha);
        }
    }
}

std::string describe()
{
    std::lock_guard lk(rg().mu);
    std::ostringstream o;
    for (auto &[h, r] : rg().by_handle) {
        o << "rgn " << h << " type " << r.attr.enType << " attached " << r.attached << " shown " << r.disp.bShow;
        if (overlay(r.attr.enType)) {
            const auto &d = r.disp.stOverlayExChn;
            o << " size " << r.attr.stOverlayEx.stSize.u32Width << "x" << r.attr.stOverlayEx.stSize.u32Height << " at "
              << d.stPoint.s32X << "," << d.stPoint.s32Y << " fg " << d.u32FgAlpha << " bg " << d.u32BgAlpha << " layer "
              << d.u32Layer << " updates " << r.updates;
        } else {
            const auto &d = r.disp.stCoverExChn;
            o << " corners";
            for (const auto &p : d.stQuadRangle.stPoint) o << " " << p.s32X << "," << p.s32Y;
            o << " colour " << hex(d.u32Color) << " layer " << d.u32Layer;
        }
        o << "\n";
    }
    return o.str();
}

// The published canvas of an overlay written lossless: 16-bit little-endian words, row by row.
std::string canvas_dump(uint32_t handle, const std::string &path)
{
    std::shared_ptr<const Published> p;
    {
        std::lock_guard lk(rg().mu);
        auto it = rg().by_handle.find(handle);
        if (it == rg().by_handle.end() || !overlay(it->second.attr.enType)) return "error: no overlay " + std::to_string(handle);
        p = it->second.published;
    }
    if (!p) return "error: canvas never updated";
    std::string why;
    const std::string file = ctl_output_file(path, &why);
    if (file.empty()) return why;
    std::vector<uint8_t> bytes(p->words.size() * 2);
    for (size_t i = 0; i < p->words.size(); ++i) {
        bytes[2 * i] = p->words[i] & 0xFF;
        bytes[2 * i + 1] = p->words[i] >> 8;
    }
    if (!ctl_write_file(file, bytes.data(), bytes.size())) return "error: cannot write " + file;
    return file + "\n";
}

// The display-attribute calls run on every OSD tick (the blink cycle): they are journalled only
// when they fail or change something, so they do not crowd the journal.
HI_S32 display_call(const char *name, const std::string &args, const std::function<HI_S32(bool &)> &body)
{
    start();
    bool changed = false;
    HI_S32 r;
    if (uint32_t code = fault_take(name))
        r = static_cast<HI_S32>(code);
    else
        r = body(changed);
    if (r != 0 || changed) journal(name, args, static_cast<uint32_t>(r));
    return r;
}

const bool registered = [] {
    picture_yuv_stage_add(900, "regions", composite);
    ctl_register("rgn", "rgn [canvas HANDLE FILE]: the regions (overlays and covers) and their display; an overlay's canvas as shown, raw 16-bit words",
                 [](const std::vector<std::string> &a) -> std::string {
                     if (a.empty()) return describe();
                     if (a.size() == 3 && a[0] == "canvas") return canvas_dump(static_cast<uint32_t>(std::stoul(a[1])), a[2]);
                     return "error: rgn [canvas HANDLE FILE]";
                 });
    return true;
}();

}  // namespace

RegionView region_view(uint32_t handle)
{
    std::lock_guard lk(rg().mu);
    RegionView v;
    auto it = rg().by_handle.find(handle);
    if (it == rg().by_handle.end()) return v;
    const Region &r = it->second;
    v.exists = true;
    v.attached = r.attached;
    v.shown = r.disp.bShow != 0;
    v.type = r.attr.enType;
    v.w = r.attr.stOverlayEx.stSize.u32Width;
    v.h = r.attr.stOverlayEx.stSize.u32Height;
    v.x = r.disp.stOverlayExChn.stPoint.s32X;
    v.y = r.disp.stOverlayExChn.stPoint.s32Y;
    v.fg_alpha = r.disp.stOverlayExChn.u32FgAlpha;
    v.bg_alpha = r.disp.stOverlayExChn.u32BgAlpha;
    v.layer = overlay(r.attr.enType) ? r.disp.stOverlayExChn.u32Layer : r.disp.stCoverExChn.u32Layer;
    for (int i = 0; i < 4; ++i)
        v.corners[i] = {r.disp.stCoverExChn.stQuadRangle.stPoint[i].s32X, r.disp.stCoverExChn.stQuadRangle.stPoint[i].s32Y};
    v.colour = r.disp.stCoverExChn.u32Color;
    v.solid = r.disp.stCoverExChn.stQuadRangle.bSolid != 0;
    v.updates = r.updates;
    return v;
}

std::vector<uint16_t> region_canvas(uint32_t handle)
{
    std::lock_guard lk(rg().mu);
    auto it = rg().by_handle.find(handle);
    if (it == rg().by_handle.end() || !it->second.published) return {};
    return it->second.published->words;
}

}  // namespace sim

using sim::err;
using sim::mpi_call;
using sim::rg;

HI_S32 HI_MPI_RGN_Create(RGN_HANDLE handle, const mpi_rgn_attr_s *a)
{
    const std::string args = "handle=" + std::to_string(handle) + (a ? " type=" + std::to_string(a->enType) : "");
    return mpi_call("HI_MPI_RGN_Create", args, [handle, a]() -> HI_S32 {
        if (!a) return err(QF_ERR_NULL_PTR);
        if (handle >= sim::kMaxHandle) return err(QF_ERR_ILLEGAL_PARAM);
        if (!sim::overlay(a->enType) && !sim::cover(a->enType)) return err(QF_ERR_ILLEGAL_PARAM);
        const auto &o = a->stOverlayEx;
        if (sim::overlay(a->enType) &&
            (o.enPixelFmt != PIXEL_FORMAT_RGB_1555 || o.stSize.u32Width == 0 || o.stSize.u32Height == 0 ||
             o.stSize.u32Width > sim::kMaxOverlaySide || o.stSize.u32Height > sim::kMaxOverlaySide || (o.stSize.u32Width & 1)))
            return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(rg().mu);
        if (rg().by_handle.count(handle)) return err(QF_ERR_EXIST);
        sim::Region &r = rg().by_handle[handle];
        r.attr = *a;
        r.disp.enType = a->enType;
        if (sim::overlay(a->enType)) {
            // A new canvas is all zero, and shows so until it is first updated.
            r.canvas.assign(static_cast<size_t>(o.stSize.u32Width) * o.stSize.u32Height, 0);
            sim::publish_locked(r);
            r.updates = 0;
        }
        return 0;
    });
}

HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE handle, const mpi_chn_s *c, const mpi_rgn_chn_attr_s *d)
{
    return mpi_call("HI_MPI_RGN_AttachToChn", "handle=" + std::to_string(handle) + " " + sim::chn_text(c), [=]() -> HI_S32 {
        if (!c || !d) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(rg().mu);
        auto it = rg().by_handle.find(handle);
        if (it == rg().by_handle.end()) return err(QF_ERR_UNEXIST);
        sim::Region &r = it->second;
        if (r.attached) return err(QF_ERR_EXIST);
        if (!sim::channel_ok(c) || !sim::disp_ok(r, *d)) return err(QF_ERR_ILLEGAL_PARAM);
        r.attached = true;
        r.chn = *c;
        r.disp = *d;
        return 0;
    });
}

HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE handle, const mpi_chn_s *c, mpi_rgn_chn_attr_s *d)
{
    return sim::display_call("HI_MPI_RGN_GetDisplayAttr", "handle=" + std::to_string(handle), [=](bool &) -> HI_S32 {
        if (!c || !d) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(rg().mu);
        auto it = rg().by_handle.find(handle);
        if (it == rg().by_handle.end()) return err(QF_ERR_UNEXIST);
        if (!it->second.attached || !sim::channel_ok(c)) return err(QF_ERR_NOT_READY);
        *d = it->second.disp;
        return 0;
    });
}

HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE handle, const mpi_chn_s *c, const mpi_rgn_chn_attr_s *d)
{
    return sim::display_call("HI_MPI_RGN_SetDisplayAttr", "handle=" + std::to_string(handle) + (d ? " show=" + std::to_string(d->bShow) : ""),
                    [=](bool &changed) -> HI_S32 {
                        if (!c || !d) return err(QF_ERR_NULL_PTR);
                        std::lock_guard lk(rg().mu);
                        auto it = rg().by_handle.find(handle);
                        if (it == rg().by_handle.end()) return err(QF_ERR_UNEXIST);
                        sim::Region &r = it->second;
                        if (!r.attached || !sim::channel_ok(c)) return err(QF_ERR_NOT_READY);
                        if (!sim::disp_ok(r, *d)) return err(QF_ERR_ILLEGAL_PARAM);
                        changed = std::memcmp(&r.disp, d, sizeof *d) != 0;
                        r.disp = *d;
                        return 0;
                    });
}

HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE handle, mpi_rgn_canvas_info_s *info)
{
    return mpi_call("HI_MPI_RGN_GetCanvasInfo", "handle=" + std::to_string(handle), [=]() -> HI_S32 {
        if (!info) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(rg().mu);
        auto it = rg().by_handle.find(handle);
        if (it == rg().by_handle.end()) return err(QF_ERR_UNEXIST);
        sim::Region &r = it->second;
        if (!sim::overlay(r.attr.enType)) return err(QF_ERR_NOT_PERM);
        info->u32PhyAddr = 0x90000000u + (handle << 23);
        info->pVirtAddr = r.canvas.data();
        info->stSize = r.attr.stOverlayEx.stSize;
        info->u32Stride = r.attr.stOverlayEx.stSize.u32Width * 2;
        info->enPixelFmt = r.attr.stOverlayEx.enPixelFmt;
        return 0;
    });
}

HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE handle)
{
    return mpi_call("HI_MPI_RGN_UpdateCanvas", "handle=" + std::to_string(handle), [=]() -> HI_S32 {
        std::lock_guard lk(rg().mu);
        auto it = rg().by_handle.find(handle);
        if (it == rg().by_handle.end()) return err(QF_ERR_UNEXIST);
        if (!sim::overlay(it->second.attr.enType)) return err(QF_ERR_NOT_PERM);
        sim::publish_locked(it->second);
        return 0;
    });
}
