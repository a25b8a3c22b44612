// The lens's zoom-tracking curve family, fitted to the lens's optical model (platform/sim's
// lens_optics) when the library is loaded.
//
// Lines are object distances evenly spaced in dioptres: line 2000 is infinity, line 0 is 0.2 m.
// At every zoom sample the in-focus positions of the reachable lines are fitted with the record's
// three terms: a constant (fevfar), a term linear in the line (fevdelk) and the line table fevx2
// weighted by fevcorr, which takes up the thin lens's bend toward near distances. The line table
// is a parabola about its middle entry: the tracking estimates a line's slope from the table read
// from its far end with the opposite sign, which is the true slope exactly for such a table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "attr_lib.h"
#include "lens_optics.h"
#include "zoomtrack_curve.h"

namespace {

using sim::LensDesign;

constexpr int kLines = 2000;                    // SumLinenumGain and SumLinenum
constexpr double kNearDioptres = 5.0;           // line 0: 0.2 m
constexpr int kZoomSamples = (LensDesign::zoom_tele_step - LensDesign::zoom_wide_step) / 16 + 1;
constexpr int kLineEntries = kLines / 4 + 1;    // one line-table entry per four lines
constexpr int kLineTableScale = 4;             // fevx2[k] = 4 (k - middle)^2
constexpr double kCalibrationDistanceM = 10;
constexpr double kFitBend = 0.1;                // F/d up to which lines enter the fit    // the lens-offset chart

double line_dioptres(double line) { return kNearDioptres * (kLines - line) / kLines; }

// Line table entry k serves lines near 4 (k + 1); the parabola's vertex is the middle entry.
int32_t line_table(int k)
{
    const int twice = 2 * k - (kLineEntries - 1);
    return kLineTableScale * twice * twice / 4;
}

int line_for_distance(double metres)
{
    const double line = kLines * (1 - 1 / (metres * kNearDioptres));
    return std::clamp(int(std::lround(line)), 0, kLines);
}

struct Fitted {
    int32_t fevcorr, fevdelk, fevfar;
};

// Least squares of the three terms (constant, linear, line table) over the lines the focus motor
// can reach at this zoom and where the thin lens has not yet bent far from a parabola.
Fitted fit_sample(double zoom_step, const std::array<int32_t, kLineEntries> &fevx2)
{
    double m[3][4] = {};
    for (int line = 0; line <= kLines; ++line) {
        const double focus = sim::lens_in_focus_step(zoom_step, 1 / std::max(line_dioptres(line), 1e-6));
        if (focus > LensDesign::focus_travel) continue;
        if (sim::lens_focal_length_mm(zoom_step) * line_dioptres(line) / 1000 > kFitBend) continue;
        const int j = std::min((line + 2) >> 2, kLineEntries);
        const int k = j == 0 ? 1 : j - 1;
        const double basis[3] = {1, double(kLines - line) / 4096, -double(fevx2[k]) / (1024.0 * 1024.0)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * focus;
        }
    }
    // Gauss-Jordan on the normal equations (well conditioned: the terms differ in shape).
    for (int c = 0; c < 3; ++c) {
        int p = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        if (m[c][c] == 0) return {0, 0, int32_t(std::lround(4 * sim::lens_infinity_step(zoom_step)))};
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int q = c; q < 4; ++q) m[r][q] -= f * m[c][q];
        }
    }
    const double far = m[0][3] / m[0][0], delk = m[1][3] / m[1][1], corr = m[2][3] / m[2][2];
    return {int32_t(std::lround(corr)), int32_t(std::lround(delk)), int32_t(std::lround(4 * far))};
}

zoomtrack_curve_s build_curve()
{
    zoomtrack_curve_s c{};
    constexpr auto at = zoomtrack_curve_layout::of(kZoomSamples, kLineEntries);
    static_assert(at.words <= ZOOMTRACK_CURVE_TABLE_WORDS);

    std::array<int32_t, kLineEntries> fevx2{};
    for (int k = 0; k < kLineEntries; ++k) fevx2[k] = line_table(k);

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

    // Near limits by the host's near-limit value, 0xF000 first: from infinity down to the nearest
    // line at 0x1000, so the product's default (0x1000) leaves the whole range open.
    static constexpr double kNearLimitM[ZOOMTRACK_CURVE_NEAR_LIMITS] = {
        1e9, 50, 20, 10, 7, 5, 4, 3, 2, 1.5, 1.0, 0.8, 0.5, 0.3, 0.2, 0.2};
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
    // The tracking starts on the curve of the calibration chart's distance. At the wide end every
    // distance beyond a few metres comes into focus within a step or two, so the start-up search
    // there cannot tell the curves apart; the line it would solve is the search's end, not the
    // scene's distance, and a zoom to tele on it ends hundreds of steps off.
    c.start_line = uint32_t(line_for_distance(kCalibrationDistanceM));
    c.FocusRangeShift = 9;
    // The search range reaches (FocusRangeOffset + fevdelk >> 9) * 4 steps beyond the near and far
    // curves: 32 at the wide end, about 260 at tele. Room enough for the homing's last approach and a
    // corrected lens, not so much that a search from beyond the far curve crawls back from afar.
    c.FocusRangeOffset = 8;
    // The table's slope beyond its ends, as the parabola goes on: 4 (fevx2[j-2] - fevx2[j]).
    constexpr int32_t kEndSlope = 16 * kLineTableScale * (kLineEntries - 1) / 2;
    c.fevx2d_max = uint32_t(-kEndSlope) & 0xFFFF;
    c.fevx2d_min = uint32_t(kEndSlope) & 0xFFFF;
    c.ZOOMSTARTADDRMIN = LensDesign::zoom_wide_step;
    c.ZOOMSTARTADDRMAX = LensDesign::zoom_tele_step;
    c.ZOOMENDADDRMIN = LensDesign::zoom_wide_step;
    c.ZOOMENDADDRMAX = LensDesign::zoom_tele_step;
    // No line nudge while zooming tele: the curves are this lens's own, and the centre's
    // sharpness changes with the magnification as much as with the focus, so a nudge on it only
    // walks the focus off the curve.
    c.g_uwFZLineOffset = 0;
    c.g_uwFZLineShift = 0;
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
