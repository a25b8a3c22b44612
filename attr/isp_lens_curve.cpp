// The lens's zoom-tracking curve family, fitted to the lens's optical model (platform/sim's
// lens_optics) when the library is loaded.
//
// Lines are object distances evenly spaced in dioptres: line 1000 is infinity, line 0 is 0.2 m.
// At every zoom sample the in-focus position of each reachable line is fitted with the record's
// terms: the far line's position (fevfar), a term linear in the line (fevdelk) and the line table
// fevx2 (shaped as the square of the dioptres) weighted by fevcorr, which takes up the thin
// lens's bend at near distances. The tracking code estimates its slope from the line table read
// back to front, so the bend's weight is held to a share of the linear term where that estimate
// would otherwise stray.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "attr_lib.h"
#include "lens_optics.h"
#include "zoomtrack_curve.h"

namespace {

using sim::LensDesign;

constexpr int kLines = 1000;                    // SumLinenumGain and SumLinenum
constexpr double kNearDioptres = 5.0;           // line 0: 0.2 m
constexpr int kZoomSamples = (LensDesign::zoom_tele_step - LensDesign::zoom_wide_step) / 16 + 1;
constexpr int kLineEntries = kLines / 4 + 1;    // one line-table entry per four lines
constexpr double kLineTableScale = 100000;      // fevx2 at line 0
constexpr double kBendShare = 1.0;              // bend's slope share the tracking copes with
constexpr double kCalibrationDistanceM = 10;
constexpr double kFitBend = 0.1;                // F/d up to which lines enter the fit    // the lens-offset chart

double line_dioptres(double line) { return kNearDioptres * (kLines - line) / kLines; }

// Line table entry k serves lines near 4 (k + 1).
double line_table(int k) { return kLineTableScale * std::pow(line_dioptres(4.0 * (k + 1)) / kNearDioptres, 2); }

int line_for_distance(double metres)
{
    const double line = kLines * (1 - 1 / (metres * kNearDioptres));
    return std::clamp(int(std::lround(line)), 0, kLines);
}

struct Fitted {
    int32_t fevcorr, fevdelk, fevfar;
};

Fitted fit_sample(double zoom_step, const std::array<int32_t, kLineEntries> &fevx2)
{
    const double far = sim::lens_infinity_step(zoom_step);
    // Least squares over the lines the focus motor can reach at this zoom.
    double aa = 0, ab = 0, bb = 0, ay = 0, by = 0;
    for (int line = 0; line <= kLines; ++line) {
        const double focus = sim::lens_in_focus_step(zoom_step, 1 / std::max(line_dioptres(line), 1e-6));
        // Only where the focus can reach and the thin lens has not yet bent far from the line.
        if (focus > LensDesign::focus_travel) continue;
        if (sim::lens_focal_length_mm(zoom_step) * line_dioptres(line) / 1000 > kFitBend) continue;
        const int j = std::min((line + 2) >> 2, kLineEntries);
        const int k = j == 0 ? 1 : j - 1;
        const double a = double(kLines - line) / 4096, b = -double(fevx2[k]) / (1024.0 * 1024.0);
        const double y = focus - far;
        aa += a * a, ab += a * b, bb += b * b, ay += a * y, by += b * y;
    }
    const double det = aa * bb - ab * ab;
    double delk = det != 0 ? (ay * bb - by * ab) / det : (aa > 0 ? ay / aa : 0);
    double corr = det != 0 ? (aa * by - ab * ay) / det : 0;
    // The largest line-table slope the tracking reads, against the linear term.
    double max_step = 0;
    for (int j = 2; j < kLineEntries; ++j) max_step = std::max(max_step, 4.0 * std::fabs(fevx2[j - 2] - fevx2[j]));
    const double limit = kBendShare * std::fabs(delk) * 8192 / std::max(max_step, 1.0);
    if (std::fabs(corr) > limit) {
        corr = std::copysign(limit, corr);
        delk = aa > 0 ? (ay - corr * ab) / aa : delk;
    }
    return {int32_t(std::lround(corr)), int32_t(std::lround(delk)), int32_t(std::lround(4 * far))};
}

zoomtrack_curve_s build_curve()
{
    zoomtrack_curve_s c{};
    constexpr auto at = zoomtrack_curve_layout::of(kZoomSamples, kLineEntries);
    static_assert(at.words <= ZOOMTRACK_CURVE_TABLE_WORDS);

    std::array<int32_t, kLineEntries> fevx2{};
    for (int k = 0; k < kLineEntries; ++k) fevx2[k] = int32_t(std::lround(line_table(k)));

    for (int i = 0; i < kZoomSamples; ++i) {
        const int zoom = LensDesign::zoom_wide_step + 16 * i;
        const Fitted f = fit_sample(zoom, fevx2);
        c.tables[at.fevcorr + i] = f.fevcorr;
        c.tables[at.fevdelk + i] = f.fevdelk;
        c.tables[at.fevfar + i] = f.fevfar;
        c.tables[at.ZOOMSTEP + i] = zoom / 4;
        c.tables[at.ZOOMSTEP2 + i] = zoom / 4;  // one zoom group: the second position is the first
    }
    std::copy(fevx2.begin(), fevx2.end(), c.tables + at.fevx2);

    // Near limits in the order of the host's near-limit values, 0xF000 (nearest) first.
    static constexpr double kNearLimitM[ZOOMTRACK_CURVE_NEAR_LIMITS] = {
        0.01, 0.08, 0.3, 1.0, 1.23, 1.5, 1.85, 2.3, 2.9, 3.7, 4.9, 7.0, 11.0, 25.0, 1e9, 1e9};
    for (uint32_t k = 0; k < ZOOMTRACK_CURVE_NEAR_LIMITS; ++k) c.tables[at.hd + k] = line_for_distance(kNearLimitM[k]) / 4;

    const double tele = LensDesign::zoom_tele_step, wide = LensDesign::zoom_wide_step;
    c.zoommax = 0x4000;
    c.focusfar = uint32_t(std::lround(sim::lens_in_focus_step(tele, kCalibrationDistanceM)));
    c.zoommin = 0;
    c.focusnear = uint32_t(std::lround(sim::lens_in_focus_step(wide, kCalibrationDistanceM)));
    // The tele curve falls about half a focus step per zoom step, so a divisor of 2 converges.
    c.lensZoomK = 2;
    c.g_lIRFocusOffset = 24;  // infrared comes to focus a little farther back
    c.ZoomPointNum = kZoomSamples;
    c.LineNumCount = kLineEntries;
    c.SumLinenum = kLines;
    c.SumLinenumGain = kLines;
    c.FocusRangeShift = 9;
    c.FocusRangeOffset = 32;
    c.fevx2d_max = uint32_t(int32_t(4 * (fevx2[kLineEntries - 3] - fevx2[kLineEntries - 1]))) & 0xFFFF;
    c.fevx2d_min = uint32_t(int32_t(4 * (fevx2[0] - fevx2[2]))) & 0xFFFF;
    c.ZOOMSTARTADDRMIN = LensDesign::zoom_wide_step;
    c.ZOOMSTARTADDRMAX = LensDesign::zoom_tele_step;
    c.ZOOMENDADDRMIN = LensDesign::zoom_wide_step;
    c.ZOOMENDADDRMAX = LensDesign::zoom_tele_step;
    c.g_uwFZLineOffset = 250;  // 4 lines of nudge at the wide end
    c.g_uwFZLineShift = 1;     // 1 line at the tele end
    c.zoomtrack_alg_index = 0;
    c.stepmax = 184;
    return c;
}

}  // namespace

zoomtrack_curve_s *sample_zoomtrack_curve()
{
    static zoomtrack_curve_s curve = build_curve();
    return &curve;
}
