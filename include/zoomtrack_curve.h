// The lens's zoom-tracking curve record, as the attribute library lays it out: a header of 23
// words, then the tables without gaps, all 32-bit words:
//   fevcorr[N], fevdelk[N], fevfar[N], ZOOMSTEP[N], ZOOMSTEP2[N], fevx2[M], hd[16]
// with N = ZoomPointNum and M = LineNumCount. The table area has a fixed capacity so that a
// reader can tell whether the counts fit before it indexes anything.
#pragma once

#include "qf_common.h"

constexpr uint32_t ZOOMTRACK_CURVE_HEADER_WORDS = 23;
constexpr uint32_t ZOOMTRACK_CURVE_TABLE_WORDS = 2048;
constexpr uint32_t ZOOMTRACK_CURVE_NEAR_LIMITS = 16;

struct zoomtrack_curve_s {
    uint32_t zoommax;             // VISCA zoom of the lens-offset correction's tele point
    uint32_t focusfar;            // focus autofocus must find there
    uint32_t zoommin;             // VISCA zoom of the correction's wide point
    uint32_t focusnear;           // focus autofocus must find there
    uint32_t lensZoomK;           // divisor: tele focus error to zoom offset
    int32_t g_lIRFocusOffset;     // focus offset in infrared light (signed)
    uint32_t ZoomPointNum;        // N
    uint32_t LineNumCount;        // M
    uint32_t SumLinenum;          // reference line of the distance term
    uint32_t SumLinenumGain;      // the farthest line
    uint32_t FocusRangeShift;     // low 8 bits
    uint32_t FocusRangeOffset;    // low 16 bits
    uint32_t start_line;          // line the tracking starts on at power-up; 0: the nearest line (4)
    uint32_t fevx2d_max;          // low 16 bits, signed
    uint32_t fevx2d_min;          // low 16 bits, signed
    uint32_t ZOOMSTARTADDRMIN;    // bounds of a direct move's zoom target
    uint32_t ZOOMSTARTADDRMAX;
    uint32_t ZOOMENDADDRMIN;      // bounds of the running range
    uint32_t ZOOMENDADDRMAX;
    uint32_t g_uwFZLineOffset;
    uint32_t g_uwFZLineShift;
    uint32_t zoomtrack_alg_index;
    uint32_t stepmax;
    int32_t tables[ZOOMTRACK_CURVE_TABLE_WORDS];
};
QF_ASSERT_OFFSET(zoomtrack_curve_s, g_lIRFocusOffset, 5 * 4);
QF_ASSERT_OFFSET(zoomtrack_curve_s, stepmax, 22 * 4);
QF_ASSERT_OFFSET(zoomtrack_curve_s, tables, ZOOMTRACK_CURVE_HEADER_WORDS * 4);
QF_ASSERT_SIZE(zoomtrack_curve_s, (ZOOMTRACK_CURVE_HEADER_WORDS + ZOOMTRACK_CURVE_TABLE_WORDS) * 4);

// Word offsets of the tables inside `tables` for counts n and m.
struct zoomtrack_curve_layout {
    uint32_t fevcorr, fevdelk, fevfar, ZOOMSTEP, ZOOMSTEP2, fevx2, hd, words;
    static constexpr zoomtrack_curve_layout of(uint32_t n, uint32_t m)
    {
        return {0, n, 2 * n, 3 * n, 4 * n, 5 * n, 5 * n + m, 5 * n + m + ZOOMTRACK_CURVE_NEAR_LIMITS};
    }
};
