// The platform ISP's white balance and colour stages on the simulated module. The white-balance
// library estimates the light's colour from the raw statistics picture once per frame (grey world
// within the statistics' black and white levels, the colour temperature held inside the automatic
// range, or the indoor/outdoor half of it) and moves its gains a share of the way each frame; in
// manual it keeps the manual gains, bypassed it gives x1. The picture takes the gains in effect,
// then the colour matrix, the saturation (0 is grey) and the adaptive colour's gains.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

#include "awb_model.h"
#include "mpi/mpi_isp_awb.h"
#include "picture.h"
#include "scene.h"
#include "sim.h"

namespace sim {

bool awb_lib_registered();  // awb_lib.cpp

namespace {

constexpr double kCtMin = 2500, kCtMax = 10000, kCtInOut = 4500;

struct Awb {
    std::mutex mu;
    mpi_isp_wb_attr_s wb{};
    mpi_isp_wb_ex_attr_s ex{};
    mpi_isp_ccm_attr_s ccm{};
    mpi_isp_acm_attr_s acm{};
    mpi_isp_acm_coeff_s coeff{};
    mpi_isp_saturation_attr_s sat{};
    mpi_isp_stats_cfg_s stats{};
    double r = 256, b = 256;     // automatic gains, unrounded
    double ct = kNeutralKelvin;  // the automatic estimate
    uint64_t frames = 0;
    Awb()
    {
        wb.u16Rgain = wb.u16Grgain = wb.u16Gbgain = wb.u16Bgain = 256;
        for (int i = 0; i < 3; ++i) ccm.as16ManualCCM[i * 4] = 256;
        sat.enOpType = ISP_WB_OP_MANUAL;
        sat.u8ManualSat = 128;
        std::fill(std::begin(sat.au8Sat), std::end(sat.au8Sat), 128);
    }
};

Awb &awb()
{
    // Never destroyed: the frame thread and the encoders use it until the process ends.
    static Awb &a = *new Awb;
    return a;
}

// The gains that make a grey under a light of `kelvin` grey (G fixed at x1).
void gains_for(double kelvin, double *r, double *b)
{
    const LightColour c = light_colour(kelvin);
    *r = 256.0 * c.g / c.r;
    *b = 256.0 * c.g / c.b;
}

// The colour temperature whose light has the red/blue balance of gains r, b (the curve is monotonic
// in that ratio), by bisection.
double ct_for(double r, double b)
{
    const double want = std::log(r / b);
    double lo = 1700, hi = 20000;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        double mr, mb;
        gains_for(mid, &mr, &mb);
        // Warmer light (lower K) needs more blue than red gain: log(r/b) rises with K.
        if (std::log(mr / mb) < want) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

// In effect: gains R, Gr, Gb, B as the platform applies them now.
void gains_now(const Awb &a, uint16_t g[4])
{
    if (a.wb.bByPass) {
        g[0] = g[1] = g[2] = g[3] = 256;
    } else if (a.wb.enOpType == ISP_WB_OP_MANUAL) {
        g[0] = a.wb.u16Rgain, g[1] = a.wb.u16Grgain, g[2] = a.wb.u16Gbgain, g[3] = a.wb.u16Bgain;
    } else {
        g[0] = static_cast<uint16_t>(std::lround(std::clamp(a.r, 0.0, 4095.0)));
        g[1] = g[2] = 256;
        g[3] = static_cast<uint16_t>(std::lround(std::clamp(a.b, 0.0, 4095.0)));
    }
}

void ct_range(const Awb &a, double *lo, double *hi)
{
    *lo = a.wb.u16LowColorTemp ? a.wb.u16LowColorTemp : kCtMin;
    *hi = a.wb.u16HighColorTemp ? a.wb.u16HighColorTemp : kCtMax;
    if (a.ex.au32Word[ISP_WB_EX_INOUT_EN] && a.ex.au32Word[ISP_WB_EX_INOUT_OP] == 1) {
        const double split = a.ex.au32Word[0] ? a.ex.au32Word[0] : kCtInOut;
        if (a.ex.au32Word[ISP_WB_EX_INOUT_STATUS]) *lo = std::max(*lo, split);
        else *hi = std::min(*hi, split);
    }
    if (*hi < *lo) *hi = *lo;
}

// The grey colours of the lights along the colour-temperature range, in log(b/r) -> log(g/r),
// rising in temperature: a pixel near this curve may be a grey under some light.
struct Locus {
    static constexpr int kN = 96;
    float t[kN], u[kN];
    Locus()
    {
        for (int i = 0; i < kN; ++i) {
            const double k = 1700 * std::pow(20000.0 / 1700, i / double(kN - 1));
            const LightColour c = light_colour(k);
            t[i] = static_cast<float>(std::log(c.b / c.r));
            u[i] = static_cast<float>(std::log(c.g / c.r));
        }
    }
    // How far log(g/r) lies from the grey of the light with that log(b/r); large when none.
    float off(float tb, float ug) const
    {
        if (tb <= t[0] || tb >= t[kN - 1]) return 1e9f;
        const float *hi = std::upper_bound(t, t + kN, tb);
        const int j = static_cast<int>(hi - t);
        const float a = (tb - t[j - 1]) / (t[j] - t[j - 1]);
        return std::fabs(ug - (u[j - 1] + a * (u[j] - u[j - 1])));
    }
};

// One frame of the automatic estimator, on the raw statistics picture: the pixels that can be
// grey (inside the black and white levels, near the lights' curve) are averaged.
void frame_step(const FrameInfo &f)
{
    static const Locus locus;
    if (!awb_lib_registered()) return;  // no library, no estimate: the gains stay where they are
    double white, black;
    {
        std::lock_guard lk(awb().mu);
        ++awb().frames;
        if (awb().wb.bByPass || awb().wb.enOpType != ISP_WB_OP_AUTO) return;
        const uint32_t w = awb().stats.au32Wb[0], bl = awb().stats.au32Wb[1];
        white = (w && w <= 255 ? w : 240) / 255.0;
        black = (bl < 255 ? bl : 0) / 255.0;
    }
    const auto pic = picture_frame_statistics(f);
    if (!pic) return;
    double sr = 0, sg = 0, sb = 0;
    size_t used = 0;
    const size_t n = static_cast<size_t>(pic->w) * pic->h;
    for (size_t i = 0; i < n; ++i) {
        const float r = pic->r[i], g = pic->g[i], b = pic->b[i];
        const float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        if (hi >= white || lo <= black) continue;
        if (locus.off(std::log(b / r), std::log(g / r)) > 0.12f) continue;
        sr += r, sg += g, sb += b, ++used;
    }
    if (used < n / 64 || sr <= 0 || sb <= 0) return;  // nothing grey enough to go by: keep the gains
    double tr = 256.0 * sg / sr, tb = 256.0 * sg / sb;
    std::lock_guard lk(awb().mu);
    Awb &a = awb();
    double lo, hi;
    ct_range(a, &lo, &hi);
    double ct = ct_for(tr, tb);
    if (ct < lo || ct > hi) {
        ct = std::clamp(ct, lo, hi);
        gains_for(ct, &tr, &tb);
    }
    const double k = (a.wb.u16Speed ? std::min<double>(a.wb.u16Speed, 256) : 64) / 256.0;
    a.r += (std::clamp(tr, 0.0, 4095.0) - a.r) * k;
    a.b += (std::clamp(tb, 0.0, 4095.0) - a.b) * k;
    a.ct = ct;
}

// The gains in effect on the raw picture.
void gain_stage(const FrameInfo &, LinearPicture &pic)
{
    uint16_t g[4];
    {
        std::lock_guard lk(awb().mu);
        gains_now(awb(), g);
    }
    const float kr = g[0] / 256.0f, kg = (g[1] + g[2]) / 512.0f, kb = g[3] / 256.0f;
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    for (size_t i = 0; i < n; ++i) {
        pic.r[i] *= kr;
        pic.g[i] *= kg;
        pic.b[i] *= kb;
    }
}

// The colour matrix (manual only: the automatic one is the identity on this sensor), then the
// saturation around each pixel's luminance, then the adaptive colour while it is enabled: its
// gains (128 = as the coefficients leave it) take the colour down or up, turn its hue
// ((gain - 128) / 4 degrees) and lighten or darken coloured pixels.
void colour_stage(const FrameInfo &, LinearPicture &pic)
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool matrix, acm;
    float s, acm_luma, hue_cos, hue_sin;
    {
        std::lock_guard lk(awb().mu);
        const Awb &a = awb();
        matrix = a.ccm.enOpType == 1;
        if (matrix)
            for (int i = 0; i < 9; ++i) m[i] = a.ccm.as16ManualCCM[i] / 256.0f;
        s = (a.sat.enOpType == 1 ? a.sat.u8ManualSat : a.sat.au8Sat[0]) / 128.0f;
        acm = a.acm.au32Word[0] != 0;
        const auto gain = [&](int w) { return static_cast<float>(std::min<HI_U32>(a.acm.au32Word[w], 1024)) / 128.0f; };
        s *= acm ? gain(ISP_ACM_SAT_GAIN) : 1.0f;
        acm_luma = acm ? gain(ISP_ACM_LUMA_GAIN) - 1.0f : 0.0f;
        const double turn = acm ? (gain(ISP_ACM_HUE_GAIN) - 1.0) * 32.0 * 3.14159265358979 / 180.0 : 0.0;
        hue_cos = static_cast<float>(std::cos(turn));
        hue_sin = static_cast<float>(std::sin(turn));
    }
    const bool turning = hue_sin != 0.0f;
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    for (size_t i = 0; i < n; ++i) {
        float r = pic.r[i], g = pic.g[i], b = pic.b[i];
        if (matrix) {
            const float r2 = m[0] * r + m[1] * g + m[2] * b, g2 = m[3] * r + m[4] * g + m[5] * b, b2 = m[6] * r + m[7] * g + m[8] * b;
            r = r2, g = g2, b = b2;
        }
        float y = 0.299f * r + 0.587f * g + 0.114f * b;
        float cr = r - y, cb = b - y;
        if (turning) {
            const float cr2 = hue_cos * cr - hue_sin * cb, cb2 = hue_sin * cr + hue_cos * cb;
            cr = cr2, cb = cb2;
        }
        if (acm_luma != 0.0f && y > 0.0f) {
            // Grey stays as it is; the more colour a pixel has, the more its luminance moves.
            const float colour = std::min(1.0f, (std::fabs(cr) + std::fabs(cb)) / y);
            y *= 1.0f + acm_luma * colour;
        }
        cr *= s, cb *= s;
        const float r3 = y + cr, b3 = y + cb;
        pic.r[i] = std::max(0.0f, r3);
        pic.g[i] = std::max(0.0f, (y - 0.299f * r3 - 0.114f * b3) / 0.587f);
        pic.b[i] = std::max(0.0f, b3);
    }
}

std::string status()
{
    std::lock_guard lk(awb().mu);
    const Awb &a = awb();
    uint16_t g[4];
    gains_now(a, g);
    double lo, hi;
    ct_range(a, &lo, &hi);
    std::ostringstream o;
    o << "mode " << (a.wb.bByPass ? "bypass" : a.wb.enOpType == ISP_WB_OP_MANUAL ? "manual" : "auto") << "\ngains " << g[0] << ' ' << g[1]
      << ' ' << g[2] << ' ' << g[3] << "\nmanual " << a.wb.u16Rgain << ' ' << a.wb.u16Grgain << ' ' << a.wb.u16Gbgain << ' '
      << a.wb.u16Bgain << "\nct " << std::lround(a.ct) << "\nct_range " << lo << ' ' << hi << "\nccm "
      << (a.ccm.enOpType == 1 ? "manual" : "auto") << "\nsaturation " << (a.sat.enOpType == 1 ? "manual " : "auto ")
      << unsigned(a.sat.enOpType == 1 ? a.sat.u8ManualSat : a.sat.au8Sat[0]) << "\nacm " << a.acm.au32Word[ISP_ACM_LUMA_GAIN] << ' '
      << a.acm.au32Word[ISP_ACM_HUE_GAIN] << ' ' << a.acm.au32Word[ISP_ACM_SAT_GAIN] << "\nframes " << a.frames << '\n';
    return o.str();
}

const bool registered = [] {
    frame_hook_add(0, frame_step);
    picture_stage_add(kStageIspRaw, "white balance", gain_stage);
    picture_stage_add(kStageIspColour, "colour", colour_stage);
    ctl_register("awb",
                 "awb: the white balance in effect (mode, gains R Gr Gb B, the light's estimated colour temperature and its "
                 "range), the colour matrix, saturation and ACM gains",
                 [](const std::vector<std::string> &) { return status(); });
    return true;
}();

// Gets are not journalled (the sub-block reads several per frame) but take injected failures.
template <typename Rec>
HI_S32 get(const char *name, Rec *out, Rec Awb::*field)
{
    if (!out) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = fault_take(name)) return static_cast<HI_S32>(code);
    std::lock_guard lk(awb().mu);
    *out = awb().*field;
    return 0;
}

template <typename Rec>
HI_S32 set(const char *name, ISP_DEV dev, const Rec *in, Rec Awb::*field)
{
    return mpi_call(name, "dev=" + std::to_string(dev), [&]() -> HI_S32 {
        if (!in) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (dev != 0) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
        std::lock_guard lk(awb().mu);
        awb().*field = *in;
        return 0;
    });
}

// Not journalled: the white-balance sub-block sets these every frame (failures still injectable).
template <typename Rec>
HI_S32 set_quiet(const char *name, ISP_DEV dev, const Rec *in, Rec Awb::*field)
{
    if (!in) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = fault_take(name)) return static_cast<HI_S32>(code);
    if (dev != 0) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
    std::lock_guard lk(awb().mu);
    awb().*field = *in;
    return 0;
}

}  // namespace

WbState wb_state()
{
    std::lock_guard lk(awb().mu);
    WbState s;
    uint16_t g[4];
    gains_now(awb(), g);
    s.r = g[0], s.g = g[1], s.b = g[3];
    s.ct = awb().ct;
    s.saturation = awb().sat.enOpType == 1 ? awb().sat.u8ManualSat : awb().sat.au8Sat[0];
    return s;
}

mpi_isp_stats_cfg_s isp_stats_cfg()
{
    std::lock_guard lk(awb().mu);
    return awb().stats;
}

}  // namespace sim

using sim::Awb;

HI_S32 HI_MPI_ISP_GetWBAttr(ISP_DEV, mpi_isp_wb_attr_s *p) { return sim::get("HI_MPI_ISP_GetWBAttr", p, &Awb::wb); }
HI_S32 HI_MPI_ISP_SetWBAttr(ISP_DEV d, const mpi_isp_wb_attr_s *p) { return sim::set("HI_MPI_ISP_SetWBAttr", d, p, &Awb::wb); }
HI_S32 HI_MPI_ISP_GetAWBAttrEx(ISP_DEV, mpi_isp_wb_ex_attr_s *p) { return sim::get("HI_MPI_ISP_GetAWBAttrEx", p, &Awb::ex); }
HI_S32 HI_MPI_ISP_SetAWBAttrEx(ISP_DEV d, const mpi_isp_wb_ex_attr_s *p) { return sim::set("HI_MPI_ISP_SetAWBAttrEx", d, p, &Awb::ex); }
HI_S32 HI_MPI_ISP_GetCCMAttr(ISP_DEV, mpi_isp_ccm_attr_s *p) { return sim::get("HI_MPI_ISP_GetCCMAttr", p, &Awb::ccm); }
HI_S32 HI_MPI_ISP_SetCCMAttr(ISP_DEV d, const mpi_isp_ccm_attr_s *p) { return sim::set("HI_MPI_ISP_SetCCMAttr", d, p, &Awb::ccm); }
HI_S32 HI_MPI_ISP_GetAcmAttr(ISP_DEV, mpi_isp_acm_attr_s *p) { return sim::get("HI_MPI_ISP_GetAcmAttr", p, &Awb::acm); }
HI_S32 HI_MPI_ISP_SetAcmAttr(ISP_DEV d, const mpi_isp_acm_attr_s *p) { return sim::set_quiet("HI_MPI_ISP_SetAcmAttr", d, p, &Awb::acm); }
HI_S32 HI_MPI_ISP_GetAcmCoeff(ISP_DEV, mpi_isp_acm_coeff_s *p) { return sim::get("HI_MPI_ISP_GetAcmCoeff", p, &Awb::coeff); }
HI_S32 HI_MPI_ISP_SetAcmCoeff(ISP_DEV d, const mpi_isp_acm_coeff_s *p) { return sim::set("HI_MPI_ISP_SetAcmCoeff", d, p, &Awb::coeff); }
HI_S32 HI_MPI_ISP_GetSaturationAttr(ISP_DEV, mpi_isp_saturation_attr_s *p) { return sim::get("HI_MPI_ISP_GetSaturationAttr", p, &Awb::sat); }
HI_S32 HI_MPI_ISP_SetSaturationAttr(ISP_DEV d, const mpi_isp_saturation_attr_s *p)
{
    return sim::set_quiet("HI_MPI_ISP_SetSaturationAttr", d, p, &Awb::sat);
}
HI_S32 HI_MPI_ISP_GetStatisticsConfig(ISP_DEV, mpi_isp_stats_cfg_s *p) { return sim::get("HI_MPI_ISP_GetStatisticsConfig", p, &Awb::stats); }
HI_S32 HI_MPI_ISP_SetStatisticsConfig(ISP_DEV d, const mpi_isp_stats_cfg_s *p)
{
    return sim::set("HI_MPI_ISP_SetStatisticsConfig", d, p, &Awb::stats);
}

// Not journalled: the white-balance sub-block asks once per frame.
HI_S32 HI_MPI_ISP_QueryWBInfo(ISP_DEV, mpi_isp_wb_info_s *p)
{
    if (!p) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
    if (uint32_t code = sim::fault_take("HI_MPI_ISP_QueryWBInfo")) return static_cast<HI_S32>(code);
    std::lock_guard lk(sim::awb().mu);
    const Awb &a = sim::awb();
    std::memset(p, 0, sizeof *p);
    uint16_t g[4];
    sim::gains_now(a, g);
    p->u16Rgain = g[0], p->u16Grgain = g[1], p->u16Gbgain = g[2], p->u16Bgain = g[3];
    p->u16Saturation = a.sat.enOpType == 1 ? a.sat.u8ManualSat : a.sat.au8Sat[0];
    p->u16ColorTemp = static_cast<uint16_t>(std::lround(a.ct));
    return 0;
}
