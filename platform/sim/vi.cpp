// The video input of the simulated platform: device 0 (attribute, WDR attribute, enable),
// channel 0 (capture rectangle, output size, enable) and its DCI parameters.
#include <sstream>

#include "mpi/mpi_isp.h"
#include "mpi/mpi_vi.h"
#include "sim.h"
#include "video_models.h"

namespace sim {
namespace {

struct Vi {
    std::mutex mu;
    bool dev_attr_set = false, dev_enabled = false;
    mpi_vi_dev_attr_s dev{};
    mpi_vi_wdr_attr_s wdr{};
    bool chn_attr_set = false, chn_enabled = false;
    mpi_vi_chn_attr_s chn{};
    mpi_vi_dci_param_s dci{0, 32, 32, 32, 0, {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u}};
};

Vi &vi()
{
    // Never destroyed: the ISP threads run until the process ends.
    static Vi &s = *new Vi;
    return s;
}

constexpr HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

std::string rect_text(const mpi_vi_rect_s &r)
{
    return std::to_string(r.s32X) + "," + std::to_string(r.s32Y) + "," + std::to_string(r.u32Width) + "x" +
           std::to_string(r.u32Height);
}

const bool registered = [] {
    ctl_register("vi", "vi: the video input's device and channel", [](const std::vector<std::string> &) {
        ViView v = vi_view();
        std::ostringstream o;
        o << "dev_enabled " << v.dev_enabled << "\nwdr_mode " << v.wdr_mode << "\ndev_rect " << v.dev_x << "," << v.dev_y << ","
          << v.dev_w << "x" << v.dev_h << "\nchn_enabled " << v.chn_enabled << "\ncap_rect " << v.cap_x << "," << v.cap_y << ","
          << v.cap_w << "x" << v.cap_h << "\ndest " << v.dest_w << "x" << v.dest_h << "\ndci " << v.dci_enabled << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

ViView vi_view()
{
    Vi &s = vi();
    std::lock_guard lk(s.mu);
    ViView v;
    v.dev_attr_set = s.dev_attr_set;
    v.dev_enabled = s.dev_enabled;
    v.wdr_mode = s.wdr.enWDRMode;
    v.dev_x = s.dev.stDevRect.s32X;
    v.dev_y = s.dev.stDevRect.s32Y;
    v.dev_w = s.dev.stDevRect.u32Width;
    v.dev_h = s.dev.stDevRect.u32Height;
    v.chn_attr_set = s.chn_attr_set;
    v.chn_enabled = s.chn_enabled;
    v.cap_x = s.chn.stCapRect.s32X;
    v.cap_y = s.chn.stCapRect.s32Y;
    v.cap_w = s.chn.stCapRect.u32Width;
    v.cap_h = s.chn.stCapRect.u32Height;
    v.dest_w = s.chn.stDestSize.u32Width;
    v.dest_h = s.chn.stDestSize.u32Height;
    v.dci_enabled = s.dci.bEnable != 0;
    return v;
}

}  // namespace sim

using sim::err;
using sim::mpi_call;
using sim::vi;

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV dev, const mpi_vi_dev_attr_s *a)
{
    std::string t = a ? "rect=" + sim::rect_text(a->stDevRect) + " bas=" + std::to_string(a->stBasSize.u32Width) + "x" +
                            std::to_string(a->stBasSize.u32Height)
                      : "null";
    return mpi_call("HI_MPI_VI_SetDevAttr", t, [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        const auto &r = a->stDevRect;
        if (r.s32X < 0 || r.s32Y < 0 || r.u32Width == 0 || r.u32Height == 0 || r.u32Width > 4096 || r.u32Height > 4096 ||
            a->stBasSize.u32Width == 0 || a->stBasSize.u32Height == 0)
            return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (vi().dev_enabled) return err(QF_ERR_NOT_PERM);
        vi().dev = *a;
        vi().dev_attr_set = true;
        sim::object_set("vi.dev0", t);
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV dev, mpi_vi_dev_attr_s *a)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!a) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(vi().mu);
    if (!vi().dev_attr_set) return err(QF_ERR_NOT_READY);
    *a = vi().dev;
    return 0;
}

HI_S32 HI_MPI_VI_EnableDev(VI_DEV dev)
{
    return mpi_call("HI_MPI_VI_EnableDev", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (!vi().dev_attr_set) return err(QF_ERR_NOT_READY);
        vi().dev_enabled = true;
        return 0;
    });
}

HI_S32 HI_MPI_VI_DisableDev(VI_DEV dev)
{
    return mpi_call("HI_MPI_VI_DisableDev", "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (vi().chn_enabled) return err(QF_ERR_NOT_PERM);  // its channel still runs
        vi().dev_enabled = false;
        return 0;
    });
}

HI_S32 HI_MPI_VI_SetWDRAttr(VI_DEV dev, const mpi_vi_wdr_attr_s *a)
{
    std::string t = a ? "mode=" + std::to_string(a->enWDRMode) + " compress=" + std::to_string(a->bCompress) : "null";
    return mpi_call("HI_MPI_VI_SetWDRAttr", t, [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        if (a->enWDRMode != ISP_WDR_MODE_NONE && a->enWDRMode != ISP_WDR_MODE_2TO1_LINE && a->enWDRMode != ISP_WDR_MODE_3TO1_LINE)
            return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (vi().dev_enabled) return err(QF_ERR_NOT_PERM);
        vi().wdr = *a;
        sim::object_set("vi.dev0.wdr", t);
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetWDRAttr(VI_DEV dev, mpi_vi_wdr_attr_s *a)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!a) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(vi().mu);
    *a = vi().wdr;
    return 0;
}

HI_S32 HI_MPI_VI_SetChnAttr(VI_CHN chn, const mpi_vi_chn_attr_s *a)
{
    std::string t = a ? "cap=" + sim::rect_text(a->stCapRect) + " dest=" + std::to_string(a->stDestSize.u32Width) + "x" +
                            std::to_string(a->stDestSize.u32Height) + " pixfmt=" + std::to_string(a->enPixFormat)
                      : "null";
    return mpi_call("HI_MPI_VI_SetChnAttr", t, [&]() -> HI_S32 {
        if (chn != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!a) return err(QF_ERR_NULL_PTR);
        const auto &c = a->stCapRect;
        const auto &d = a->stDestSize;
        if (c.s32X < 0 || c.s32Y < 0 || c.u32Width == 0 || c.u32Height == 0 || d.u32Width == 0 || d.u32Height == 0 ||
            d.u32Width > c.u32Width || d.u32Height > c.u32Height || a->enCapSel > VI_CAPSEL_BOTH ||
            (a->enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && a->enPixFormat != 22))
            return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (vi().chn_enabled) return err(QF_ERR_NOT_PERM);
        // The capture rectangle lies in the device's rectangle.
        const auto &r = vi().dev.stDevRect;
        if (!vi().dev_attr_set || static_cast<uint64_t>(c.s32X) + c.u32Width > r.u32Width ||
            static_cast<uint64_t>(c.s32Y) + c.u32Height > r.u32Height)
            return err(QF_ERR_ILLEGAL_PARAM);
        vi().chn = *a;
        vi().chn_attr_set = true;
        sim::object_set("vi.chn0", t);
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetChnAttr(VI_CHN chn, mpi_vi_chn_attr_s *a)
{
    if (chn != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!a) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(vi().mu);
    if (!vi().chn_attr_set) return err(QF_ERR_NOT_READY);
    *a = vi().chn;
    return 0;
}

HI_S32 HI_MPI_VI_EnableChn(VI_CHN chn)
{
    return mpi_call("HI_MPI_VI_EnableChn", "chn=" + std::to_string(chn), [&]() -> HI_S32 {
        if (chn != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        if (!vi().chn_attr_set || !vi().dev_enabled) return err(QF_ERR_NOT_READY);
        vi().chn_enabled = true;
        return 0;
    });
}

HI_S32 HI_MPI_VI_DisableChn(VI_CHN chn)
{
    return mpi_call("HI_MPI_VI_DisableChn", "chn=" + std::to_string(chn), [&]() -> HI_S32 {
        if (chn != 0) return err(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(vi().mu);
        vi().chn_enabled = false;
        return 0;
    });
}

HI_S32 HI_MPI_VI_GetDCIParam(VI_DEV dev, mpi_vi_dci_param_s *p)
{
    if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
    if (!p) return err(QF_ERR_NULL_PTR);
    std::lock_guard lk(vi().mu);
    *p = vi().dci;
    return 0;
}

HI_S32 HI_MPI_VI_SetDCIParam(VI_DEV dev, const mpi_vi_dci_param_s *p)
{
    std::string t = p ? "enable=" + std::to_string(p->bEnable) : "null";
    return mpi_call("HI_MPI_VI_SetDCIParam", t, [&]() -> HI_S32 {
        if (dev != 0) return err(QF_ERR_ILLEGAL_PARAM);
        if (!p) return err(QF_ERR_NULL_PTR);
        std::lock_guard lk(vi().mu);
        vi().dci = *p;
        return 0;
    });
}
