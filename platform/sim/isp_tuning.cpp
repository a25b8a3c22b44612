// The ISP's tuning attributes in the simulated module: gamma, DRC, defog, demosaic, 2D noise
// reduction and its noise profile, Bayer and YUV sharpening, mesh shading and the black levels,
// the colour space of the video input, and the statistics' exposure histogram.
#include "af_stats.h"
#include "isp_tuning.h"

#include <cmath>
#include <sstream>

#include "sensor_model.h"

namespace sim {
namespace {

HI_S32 err(uint32_t code) { return static_cast<HI_S32>(code); }

template <typename T>
Store<T> &make(const char *name, std::function<void(T &)> defaults)
{
    return *new Store<T>(name, std::move(defaults));  // never destroyed: the VPSS thread uses it to the end
}

struct Histogram {
    std::mutex mu;
    bool injected = false;
    uint32_t bins[ISP_AE_HIST_BINS] = {};
    std::function<bool(uint32_t *)> source;
};

Histogram &hist()
{
    static Histogram &h = *new Histogram;
    return h;
}

const bool registered = [] {
    ctl_register("hist", "hist [clear | BIN=COUNT ...]: the exposure histogram the ISP statistics report",
                 [](const std::vector<std::string> &a) -> std::string {
                     if (a.size() == 1 && a[0] == "clear") {
                         ae_histogram_clear_injection();
                         return "";
                     }
                     if (!a.empty()) {
                         uint32_t bins[ISP_AE_HIST_BINS] = {};
                         for (const auto &item : a) {
                             auto eq = item.find('=');
                             if (eq == std::string::npos) return "error: BIN=COUNT";
                             unsigned long b = std::stoul(item.substr(0, eq));
                             if (b >= ISP_AE_HIST_BINS) return "error: bin out of range";
                             bins[b] = static_cast<uint32_t>(std::stoul(item.substr(eq + 1)));
                         }
                         ae_histogram_inject(bins);
                         return "";
                     }
                     mpi_isp_statistics_s *st = new mpi_isp_statistics_s;
                     HI_MPI_ISP_GetStatistics(0, st);
                     std::ostringstream o;
                     for (int i = 0; i < ISP_AE_HIST_BINS; ++i)
                         if (st->au32AeHist256[i]) o << i << '=' << st->au32AeHist256[i] << '\n';
                     delete st;
                     return o.str();
                 });
    return true;
}();

}  // namespace

Store<mpi_isp_gamma_attr_s> &isp_gamma_store()
{
    static Store<mpi_isp_gamma_attr_s> &s = make<mpi_isp_gamma_attr_s>("isp.gamma", [](mpi_isp_gamma_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 1;
        r.enCurveType = 0;
        for (int i = 0; i < ISP_GAMMA_NODE_NUM; ++i)
            r.au16Table[i] = static_cast<HI_U16>(std::lround(std::pow(i / 256.0, 1 / 2.2) * 4095));
    });
    return s;
}

Store<mpi_isp_drc_attr_s> &isp_drc_store()
{
    static Store<mpi_isp_drc_attr_s> &s = make<mpi_isp_drc_attr_s>("isp.drc", [](mpi_isp_drc_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 0;
        r.enOpType = 0;
        r.u32ManualStrength = r.u32AutoStrength = 128;
    });
    return s;
}

Store<mpi_isp_defog_attr_s> &isp_defog_store()
{
    static Store<mpi_isp_defog_attr_s> &s = make<mpi_isp_defog_attr_s>("isp.defog", [](mpi_isp_defog_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 0;
        r.enOpType = 0;
        r.u8ManualStrength = r.u8AutoStrength = 0;
    });
    return s;
}

Store<mpi_isp_demosaic_attr_s> &isp_demosaic_store()
{
    static Store<mpi_isp_demosaic_attr_s> &s = make<mpi_isp_demosaic_attr_s>("isp.demosaic", [](mpi_isp_demosaic_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 1;
    });
    return s;
}

Store<mpi_isp_nr_attr_s> &isp_nr_store()
{
    static Store<mpi_isp_nr_attr_s> &s = make<mpi_isp_nr_attr_s>("isp.nr", [](mpi_isp_nr_attr_s &r) {
        sentinel_fill(r);
        r.bEnable = 1;
        r.enOpType = 0;
    });
    return s;
}

Store<mpi_isp_np_table_s> &isp_np_table_store()
{
    static Store<mpi_isp_np_table_s> &s = make<mpi_isp_np_table_s>("isp.nptable", [](mpi_isp_np_table_s &r) { sentinel_fill(r); });
    return s;
}

Store<mpi_isp_bayer_sharpen_attr_s> &isp_bayer_sharpen_store()
{
    static Store<mpi_isp_bayer_sharpen_attr_s> &s =
        make<mpi_isp_bayer_sharpen_attr_s>("isp.bayer_sharpen", [](mpi_isp_bayer_sharpen_attr_s &r) {
            sentinel_fill(r);
            r.bEnable = 1;
            r.bManual = 0;
        });
    return s;
}

Store<mpi_isp_yuv_sharpen_attr_s> &isp_yuv_sharpen_store()
{
    static Store<mpi_isp_yuv_sharpen_attr_s> &s =
        make<mpi_isp_yuv_sharpen_attr_s>("isp.yuv_sharpen", [](mpi_isp_yuv_sharpen_attr_s &r) {
            sentinel_fill(r);
            r.bEnable = 1;
            r.bManual = 0;
        });
    return s;
}

Store<mpi_isp_mesh_shading_attr_s> &isp_mesh_shading_store()
{
    static Store<mpi_isp_mesh_shading_attr_s> &s =
        make<mpi_isp_mesh_shading_attr_s>("isp.mesh_shading", [](mpi_isp_mesh_shading_attr_s &r) {
            std::memset(&r, 0, sizeof r);
            r.u8Reserved = 0xA5;
            r.u16MeshStrength = 1024;
            for (auto &t : r.au32MeshTable)
                for (auto &g : t) g = 1024;
        });
    return s;
}

Store<mpi_vi_csc_attr_s> &vi_csc_store()
{
    static Store<mpi_vi_csc_attr_s> &s = make<mpi_vi_csc_attr_s>("vi.csc", [](mpi_vi_csc_attr_s &r) {
        r.enCSCMatrix = 0xA5A5A5A5u;
        r.u32LumaVal = r.u32ContrVal = r.u32HueVal = r.u32SatuVal = 50;
    });
    return s;
}

void ae_histogram_inject(const uint32_t bins[ISP_AE_HIST_BINS])
{
    std::lock_guard lk(hist().mu);
    std::memcpy(hist().bins, bins, sizeof hist().bins);
    hist().injected = true;
}

void ae_histogram_clear_injection()
{
    std::lock_guard lk(hist().mu);
    hist().injected = false;
}

void ae_histogram_source(std::function<bool(uint32_t bins[ISP_AE_HIST_BINS])> fn)
{
    std::lock_guard lk(hist().mu);
    hist().source = std::move(fn);
}

}  // namespace sim

using sim::err;

namespace {

bool dev_ok(ISP_DEV d) { return d == 0; }

}  // namespace

#define QF_ISP_STORE_CALLS(Name, Type, store, check)                                                   \
    HI_S32 HI_MPI_ISP_Set##Name(ISP_DEV d, const Type *p)                                              \
    {                                                                                                  \
        if (!dev_ok(d)) return err(QF_ERR_ILLEGAL_PARAM);                                              \
        return sim::store().set("HI_MPI_ISP_Set" #Name, p, check);                                     \
    }                                                                                                  \
    HI_S32 HI_MPI_ISP_Get##Name(ISP_DEV d, Type *p)                                                    \
    {                                                                                                  \
        if (!dev_ok(d)) return err(QF_ERR_ILLEGAL_PARAM);                                              \
        return sim::store().get("HI_MPI_ISP_Get" #Name, p);                                            \
    }

QF_ISP_STORE_CALLS(GammaAttr, mpi_isp_gamma_attr_s, isp_gamma_store, [](const mpi_isp_gamma_attr_s &r) {
    for (auto v : r.au16Table)
        if (v > 4095) return false;
    return r.bEnable <= 1;
})
QF_ISP_STORE_CALLS(DRCAttr, mpi_isp_drc_attr_s, isp_drc_store, [](const mpi_isp_drc_attr_s &r) {
    return r.bEnable <= 1 && r.u32ManualStrength <= 255 && r.u32AutoStrength <= 255;
})
QF_ISP_STORE_CALLS(DeFogAttr, mpi_isp_defog_attr_s, isp_defog_store,
                   [](const mpi_isp_defog_attr_s &r) { return r.bEnable <= 1 && r.enOpType <= 1; })
QF_ISP_STORE_CALLS(DemosaicAttr, mpi_isp_demosaic_attr_s, isp_demosaic_store, nullptr)
QF_ISP_STORE_CALLS(NRAttr, mpi_isp_nr_attr_s, isp_nr_store, nullptr)
QF_ISP_STORE_CALLS(NPTable, mpi_isp_np_table_s, isp_np_table_store, nullptr)
QF_ISP_STORE_CALLS(BayerSharpenAttr, mpi_isp_bayer_sharpen_attr_s, isp_bayer_sharpen_store, nullptr)
QF_ISP_STORE_CALLS(YuvSharpenAttr, mpi_isp_yuv_sharpen_attr_s, isp_yuv_sharpen_store, nullptr)
QF_ISP_STORE_CALLS(MeshShadingAttr, mpi_isp_mesh_shading_attr_s, isp_mesh_shading_store, [](const mpi_isp_mesh_shading_attr_s &r) {
    for (const auto &t : r.au32MeshTable)
        for (auto g : t)
            if (g > 0xFFFF) return false;
    return true;
})

#undef QF_ISP_STORE_CALLS

HI_S32 HI_MPI_VI_SetCSCAttr(VI_DEV d, const mpi_vi_csc_attr_s *p)
{
    if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
    return sim::vi_csc_store().set("HI_MPI_VI_SetCSCAttr", p, [](const mpi_vi_csc_attr_s &r) {
        return r.u32LumaVal <= 100 && r.u32ContrVal <= 100 && r.u32HueVal <= 100 && r.u32SatuVal <= 100;
    });
}

HI_S32 HI_MPI_VI_GetCSCAttr(VI_DEV d, mpi_vi_csc_attr_s *p)
{
    if (d != 0) return err(QF_ERR_ILLEGAL_PARAM);
    return sim::vi_csc_store().get("HI_MPI_VI_GetCSCAttr", p);
}

HI_S32 HI_MPI_ISP_GetBlackLevelAttr(ISP_DEV d, mpi_isp_black_level_s *p)
{
    if (!dev_ok(d)) return err(QF_ERR_ILLEGAL_PARAM);
    if (!p) return err(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_GetBlackLevelAttr")) return err(code);
    sim::IspView v = sim::isp_view();
    if (!v.initialised) return err(QF_ERR_NOT_READY);
    for (auto &b : p->au16BlackLevel) b = static_cast<HI_U16>(v.black_level);
    return 0;
}

HI_S32 HI_MPI_ISP_GetStatistics(ISP_DEV d, mpi_isp_statistics_s *p)
{
    if (!dev_ok(d)) return err(QF_ERR_ILLEGAL_PARAM);
    if (!p) return err(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_GetStatistics")) return err(code);
    std::memset(p, 0, sizeof *p);
    sim::af_stats_copy(p->stAfZone);
    std::function<bool(uint32_t *)> source;
    {
        std::lock_guard lk(sim::hist().mu);
        if (sim::hist().injected) {
            std::memcpy(p->au32AeHist256, sim::hist().bins, sizeof p->au32AeHist256);
            return 0;
        }
        source = sim::hist().source;
    }
    if (source && source(p->au32AeHist256)) return 0;
    // Without a picture model: an even mid-grey frame (1/16 of 1080p sampled).
    p->au32AeHist256[80] = 1920 * 1080 / 16;
    return 0;
}
