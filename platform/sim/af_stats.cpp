// The focus statistics (see af_stats.h). Each frame the raw statistics picture, which carries
// the scene, the lens's field of view and blur, the exposure and the sensor's noise (growing with
// the gain), is cut into 15 x 17 zones. Per zone: the vertical and horizontal first differences
// (V1, H1) and second differences (V2, H2) of the luminance, which are the contrast energy of a
// coarser and a finer band, the mean luminance and the count of highlight pixels.
//
// The statistics picture is coarser than the sensor (a pixel covers about 7.5 sensor pixels), so
// a blur of a few sensor pixels does not reach it; the ISP's focus filters run on every sensor
// pixel. The band energies are therefore weighted by what a blur disc of the lens's present
// radius leaves of each band, averaged over the frame's exposure (a focus that moves during the
// frame smears it), and a zoom that moves during the frame smears the picture outward.
// The platform hands a frame's statistics on at the next vertical sync, once its exposure has
// ended: the lens is weighed over that exposure then, so a move started just after a vertical
// sync shows in the statistics handed on at the next one.
#include "af_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "awb_model.h"
#include "lens_optics.h"
#include "picture.h"
#include "scene.h"
#include "sim.h"

namespace sim {
namespace {

using Zones = std::array<std::array<mpi_isp_af_zone_s, ISP_AF_ZONE_COLUMNS>, ISP_AF_ZONE_ROWS>;

// Blur radii (sensor pixels) that halve the coarse and the fine band.
constexpr double kHalfCoarsePx = 6, kHalfFinePx = 3;
// Scale of the band sums and of the mean luminance (12 bits at full scale).
constexpr double kBandGain = 300, kLumaFull = 4095;
// A statistics pixel this bright counts as a highlight; each stands for many sensor pixels.
constexpr float kHighlight = 0.95f;
constexpr uint32_t kHighlightWeight = 16;
// The low-light filter: bits 13 and 14 of the filter field.
constexpr uint16_t kLowLightBits = 0x6000;

// One zone of a frame's picture before the lens's blur is weighed in.
struct RawZone {
    double v1 = 0, h1 = 0, v2 = 0, h2 = 0, y = 0;
    uint32_t hl = 0;
};
using RawZones = std::array<std::array<RawZone, ISP_AF_ZONE_COLUMNS>, ISP_AF_ZONE_ROWS>;

struct AfStats {
    std::mutex mu;
    AfLensFn lens;
    RawZones pending{};        // the frame under exposure
    uint64_t pending_from = 0;  // when the firmware saw it begin, on the module's clock
    bool have_pending = false;
    Zones latest{};
    uint64_t frames = 0;
    AfFocusState focus;
};

AfStats &st()
{
    static AfStats &s = *new AfStats;  // the frame thread uses it until the process ends
    return s;
}

double band_left(double blur_px, double half_px)
{
    const double x = blur_px / half_px;
    return 1 / (1 + x * x);
}

uint16_t u16(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }

// What the blur leaves of each band over a frame's exposure (`from_ns` to `to_ns`), from the
// lens's motors sampled across it, and the focus state at its end.
struct BandShare {
    double coarse = 1, fine = 1;
};

BandShare band_share(const AfLensFn &lens, uint64_t from_ns, uint64_t to_ns, AfFocusState *state)
{
    BandShare b;
    if (!lens) return b;
    const double span_ns = static_cast<double>(to_ns > from_ns ? to_ns - from_ns : 0);
    const double distance = scene_params().object_distance_m;
    constexpr int kSamples = 4;
    double coarse = 0, fine = 0, mag_lo = 1e9, mag_hi = 0;
    AfLensSample s;
    int got = 0;
    for (int i = 0; i < kSamples; ++i) {
        const auto t = static_cast<uint64_t>(static_cast<double>(from_ns) + span_ns * (i + 0.5) / kSamples);
        if (!lens(t, &s)) continue;
        const double in_focus = lens_in_focus_step(s.zoom_step, distance);
        const double r = lens_blur_radius_px_at(s.zoom_step, s.focus_step - in_focus);
        coarse += band_left(r, kHalfCoarsePx);
        fine += band_left(r, kHalfFinePx);
        const double m = lens_magnification(s.zoom_step);
        mag_lo = std::min(mag_lo, m), mag_hi = std::max(mag_hi, m);
        ++got;
        if (state) {
            state->lens = true;
            state->zoom_step = s.zoom_step, state->focus_step = s.focus_step;
            state->in_focus_step = in_focus;
            state->blur_px = r;
        }
    }
    if (!got) return b;
    b.coarse = coarse / got, b.fine = fine / got;
    // A zoom moving during the exposure streaks the picture outward, about a third of the way
    // from the centre to the edge on average.
    if (mag_hi > mag_lo) {
        const double smear = (mag_hi - mag_lo) / mag_hi * 640;
        b.coarse *= band_left(smear, kHalfCoarsePx);
        b.fine *= band_left(smear, kHalfFinePx);
    }
    return b;
}

// The picture's band energies, luminance and highlights per zone, before the lens is weighed in.
void raw_zones(const LinearPicture &pic, uint16_t filter, RawZones &z)
{
    const uint32_t w = pic.w, h = pic.h;
    // Luminance; the low-light filter smooths it first (less noise, less of the finest detail).
    std::vector<float> lum(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < lum.size(); ++i) lum[i] = 0.2126f * pic.r[i] + 0.7152f * pic.g[i] + 0.0722f * pic.b[i];
    if ((filter & kLowLightBits) == kLowLightBits) {
        std::vector<float> tmp(lum.size());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const float l = lum[x ? i - 1 : i], r = lum[x + 1 < w ? i + 1 : i];
                tmp[i] = 0.25f * l + 0.5f * lum[i] + 0.25f * r;
            }
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const float u = tmp[y ? i - w : i], d = tmp[y + 1 < h ? i + w : i];
                lum[i] = 0.25f * u + 0.5f * tmp[i] + 0.25f * d;
            }
    }
    for (int r = 0; r < ISP_AF_ZONE_ROWS; ++r) {
        const uint32_t y0 = r * h / ISP_AF_ZONE_ROWS, y1 = (r + 1) * h / ISP_AF_ZONE_ROWS;
        for (int c = 0; c < ISP_AF_ZONE_COLUMNS; ++c) {
            const uint32_t x0 = c * w / ISP_AF_ZONE_COLUMNS, x1 = (c + 1) * w / ISP_AF_ZONE_COLUMNS;
            RawZone o;
            double sum = 0;
            uint32_t n = 0;
            for (uint32_t y = y0; y < y1; ++y) {
                const float *row = lum.data() + static_cast<size_t>(y) * w;
                const float *up = y ? row - w : row, *down = y + 1 < h ? row + w : row;
                for (uint32_t x = x0; x < x1; ++x) {
                    const float p = row[x];
                    const float left = x ? row[x - 1] : p, right = x + 1 < w ? row[x + 1] : p;
                    o.h1 += std::fabs(right - p);
                    o.v1 += std::fabs(down[x] - p);
                    o.h2 += std::fabs(right - 2 * p + left);
                    o.v2 += std::fabs(down[x] - 2 * p + up[x]);
                    sum += p;
                    o.hl += p >= kHighlight;
                    ++n;
                }
            }
            o.y = n ? std::min(sum / n, 1.0) : 0;
            z[r][c] = o;
        }
    }
}

void weigh(const RawZones &raw, const BandShare &share, Zones &z)
{
    for (int r = 0; r < ISP_AF_ZONE_ROWS; ++r)
        for (int c = 0; c < ISP_AF_ZONE_COLUMNS; ++c) {
            const RawZone &i = raw[r][c];
            mpi_isp_af_zone_s &o = z[r][c];
            o.u16V1 = u16(i.v1 * kBandGain * share.coarse);
            o.u16H1 = u16(i.h1 * kBandGain * share.coarse);
            o.u16V2 = u16(i.v2 * kBandGain * share.fine);
            o.u16H2 = u16(i.h2 * kBandGain * share.fine);
            o.u16Y = u16(i.y * kLumaFull);
            o.u16HlCnt = u16(static_cast<double>(i.hl) * kHighlightWeight);
        }
}

// At each frame's start the frame before it has ended: its statistics are weighed with the lens
// over its exposure and handed on; the new frame's picture waits for its own end. The exposure is
// the frame as the firmware sees it, from one vertical sync to the next (this hook runs last
// before each), not the frames' stamps: a frame thread that a loaded host runs late stamps a frame
// whose whole period may lie before the move the firmware made on its sync, and autofocus would
// meet each step's statistics a step late, ending its search a step beside the peak.
void frame_step(const FrameInfo &f)
{
    const auto pic = picture_frame_statistics(f);
    if (!pic || !pic->w || !pic->h) return;
    AfLensFn lens;
    uint64_t from;
    bool have_ended;
    {
        std::lock_guard lk(st().mu);
        lens = st().lens;
        from = st().pending_from;
        have_ended = st().have_pending;
    }
    const uint16_t filter = static_cast<uint16_t>(isp_stats_cfg().au32Af[14] & 0xFFFF);
    auto raw = std::make_unique<RawZones>();
    raw_zones(*pic, filter, *raw);
    AfFocusState state;
    state.filter = filter;
    Zones z{};
    const uint64_t now = scene_clock_ns();
    if (have_ended) {
        const BandShare share = band_share(lens, from, now, &state);
        std::lock_guard lk(st().mu);
        weigh(st().pending, share, z);
    }
    std::lock_guard lk(st().mu);
    if (have_ended) {
        st().latest = z;
        st().focus = state;
    }
    st().pending = *raw;
    st().pending_from = now;
    st().have_pending = true;
    ++st().frames;
}

std::string status()
{
    const AfFocusState s = af_focus_state();
    Zones z;
    uint64_t frames;
    {
        std::lock_guard lk(st().mu);
        z = st().latest;
        frames = st().frames;
    }
    uint64_t v1 = 0, h1 = 0, v2 = 0, h2 = 0, y = 0, hl = 0;
    for (const auto &row : z)
        for (const auto &o : row) v1 += o.u16V1, h1 += o.u16H1, v2 += o.u16V2, h2 += o.u16H2, y += o.u16Y, hl += o.u16HlCnt;
    std::ostringstream o;
    o.setf(std::ios::fixed);
    o.precision(1);
    if (s.lens)
        o << "zoom " << s.zoom_step << "\nfocus " << s.focus_step << "\nin_focus " << s.in_focus_step << "\ndefocus "
          << s.focus_step - s.in_focus_step << "\nblur_px " << s.blur_px << '\n';
    else
        o << "lens none\n";
    o << "distance " << scene_params().object_distance_m << "\nfilter 0x" << std::hex << s.filter << std::dec
      << ((s.filter & kLowLightBits) == kLowLightBits ? " low-light" : " normal") << "\nsums " << v1 << ' ' << h1 << ' ' << v2
      << ' ' << h2 << ' ' << y << ' ' << hl << "\nframes " << frames << '\n';
    return o.str();
}

const bool registered = [] {
    frame_hook_add(2, frame_step);
    ctl_register("af",
                 "af: the focus statistics' view: the zoom and focus motor positions, the focus step that brings the "
                 "object (scene distance) into focus at this zoom, the defocus and its blur, the statistics filter, and "
                 "the zone sums V1 H1 V2 H2 Y highlight the ISP reports",
                 [](const std::vector<std::string> &) { return status(); });
    return true;
}();

}  // namespace

void af_lens_provider_set(AfLensFn fn)
{
    std::lock_guard lk(st().mu);
    st().lens = std::move(fn);
}

void af_stats_copy(mpi_isp_af_zone_s zones[ISP_AF_ZONE_ROWS][ISP_AF_ZONE_COLUMNS])
{
    std::lock_guard lk(st().mu);
    for (int r = 0; r < ISP_AF_ZONE_ROWS; ++r)
        for (int c = 0; c < ISP_AF_ZONE_COLUMNS; ++c) zones[r][c] = st().latest[r][c];
}

AfFocusState af_focus_state()
{
    AfFocusState s;
    AfLensFn lens;
    {
        std::lock_guard lk(st().mu);
        s = st().focus;
        lens = st().lens;
    }
    if (!lens) s = AfFocusState{};
    // Between frames the lens may have moved: read it now.
    AfLensSample now;
    if (lens && lens(scene_clock_ns(), &now)) {
        s.lens = true;
        s.zoom_step = now.zoom_step, s.focus_step = now.focus_step;
        s.in_focus_step = lens_in_focus_step(now.zoom_step, scene_params().object_distance_m);
        s.blur_px = lens_blur_radius_px_at(now.zoom_step, now.focus_step - s.in_focus_step);
    }
    s.filter = af_stats_filter();
    return s;
}

uint16_t af_stats_filter() { return static_cast<uint16_t>(isp_stats_cfg().au32Af[14] & 0xFFFF); }

}  // namespace sim
