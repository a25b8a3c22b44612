// Curve records for the zoom-tracking tests: a small hand-made one whose values can be worked
// out by hand, and the sample library's lens.
#pragma once

#include <cstring>

#include "isp/af/zoomtrack.h"
#include "zoomtrack_curve.h"

zoomtrack_curve_s *sample_zoomtrack_curve();

namespace zt_fixture {

// Three zoom samples at 100, 116 and 132; lines 0..40 (reference line 40), four line-table
// entries; focus 0..3000.
inline zoomtrack_curve_s small_curve()
{
    zoomtrack_curve_s c{};
    c.ZoomPointNum = 3;
    c.LineNumCount = 4;
    c.SumLinenum = 40;
    c.SumLinenumGain = 40;
    c.FocusRangeShift = 9;
    c.FocusRangeOffset = 32;
    c.ZOOMSTARTADDRMIN = 100, c.ZOOMSTARTADDRMAX = 132;
    c.ZOOMENDADDRMIN = 100, c.ZOOMENDADDRMAX = 132;
    c.g_lIRFocusOffset = 30;
    c.stepmax = 184;
    const auto at = zoomtrack_curve_layout::of(3, 4);
    const int32_t fevdelk[3] = {4096 * 2, 4096 * 4, 4096 * 6};  // 2, 4, 6 focus steps per line
    const int32_t fevfar[3] = {4 * 500, 4 * 800, 4 * 1200};
    for (int i = 0; i < 3; ++i) {
        c.tables[at.fevcorr + i] = 0;
        c.tables[at.fevdelk + i] = fevdelk[i];
        c.tables[at.fevfar + i] = fevfar[i];
        c.tables[at.ZOOMSTEP + i] = 25 + 4 * i;
        c.tables[at.ZOOMSTEP2 + i] = 25 + 4 * i;
    }
    for (int k = 0; k < 16; ++k) c.tables[at.hd + k] = k < 10 ? k : 10;
    return c;
}

inline lens_init_info_s geometry(uint16_t focus_min = 0, uint16_t focus_max = 3000)
{
    lens_init_info_s g{};
    g.zoom_min = 0, g.zoom_max = 2600, g.focus_min = focus_min, g.focus_max = focus_max;
    g.zoom_down_dir = 0, g.zoom_up_dir = 1, g.focus_down_dir = 0, g.focus_up_dir = 1;
    return g;
}

// Loads a record with a geometry and a clean run information; true when the record was taken.
inline bool load(const zoomtrack_curve_s *c, const lens_init_info_s &g = geometry())
{
    zoomtack_InitInfo = g;
    zoomtrack_run_info = {};
    pst_isp_af_info = &zoomtrack_run_info;
    g_sFZGoalOutOffset = {};
    return zoomtrack_curve_load(c) == 0;
}

}  // namespace zt_fixture
