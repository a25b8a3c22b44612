// The zoom-tracking curve model: the family of focus curves evaluated from the curve record in
// integer arithmetic, the line solve's pieces, the near limit, the autofocus search range and
// the VISCA position scales.
#include <algorithm>
#include <cstdio>

#include "base/qf_math.h"
#include "value_sets.h"
#include "zoomtrack.h"

const zoomtrack_curve_s *zoomtack_curve_data = nullptr;
zoomtrack_tables_s zoomtrack_tables{};

int32_t g_lIRFocusOffset = 0;
uint16_t ZoomPointNum = 0, LineNumCount = 0, SumLinenum = 0, SumLinenumGain = 0;
uint32_t FocusRangeShift = 9, FocusRangeOffset = 32;
int16_t fevx2d_max = 0, fevx2d_min = 0;
uint16_t ZOOMSTARTADDRMIN = 0, ZOOMSTARTADDRMAX = 0, ZOOMENDADDRMIN = 0, ZOOMENDADDRMAX = 0;
uint16_t g_uwFZLineOffset = 4, g_uwFZLineShift = 16;
uint8_t zoomtrack_alg_index = 0;
uint32_t stepmax = 0;

int16_t g_wLineNumber = 4;
uint16_t g_ulFocusNearLimit = 4;
fz_goal_out_s g_sFZGoalOutOffset{};
lens_init_info_s zoomtack_InitInfo{};
af_run_info_s zoomtrack_run_info{};
af_run_info_s *pst_isp_af_info = &zoomtrack_run_info;

namespace {

// Zoom positions are signed 16-bit throughout the tracking.
constexpr int32_t kZoomLimit = 0x7FFF;
// Enough zoom samples for any lens and enough line-table entries for every 16-bit line.
constexpr uint32_t kMaxZoomPoints = 1024, kMaxLineEntries = 8192;

const zoomtrack_tables_s &T() { return zoomtrack_tables; }

int32_t zoom_wide() { return 4 * T().ZOOMSTEP[0]; }
int32_t zoom_tele() { return 4 * T().ZOOMSTEP[ZoomPointNum - 1]; }

int32_t clamp_focus(int64_t f)
{
    const int64_t lo = zoomtack_InitInfo.focus_min, hi = zoomtack_InitInfo.focus_max;
    if (f >= hi) f = hi;
    if (f < lo) f = lo;
    return int32_t(f);
}

// Arithmetic right shift of a wide intermediate (the record's products may pass 32 bits).
constexpr int64_t asr(int64_t v, int s) { return v >> s; }

}  // namespace

const char *zoomtrack_curve_check(const zoomtrack_curve_s *c)
{
    if (!c) return "no curve record";
    const uint32_t n = c->ZoomPointNum, m = c->LineNumCount;
    if (n < 2 || n > kMaxZoomPoints) return "zoom sample count out of range";
    if (m < 2 || m > kMaxLineEntries) return "line-table count out of range";
    const auto at = zoomtrack_curve_layout::of(n, m);
    if (at.words > ZOOMTRACK_CURVE_TABLE_WORDS) return "tables run past the record";
    const int32_t *zs = c->tables + at.ZOOMSTEP;
    if (zs[0] < 0) return "zoom samples below zero";
    for (uint32_t i = 1; i < n; ++i)
        if (zs[i] != zs[0] + int32_t(4 * i)) return "zoom samples not 16 motor steps apart";
    const int64_t wide = 4LL * zs[0], tele = 4LL * zs[n - 1];
    if (tele > kZoomLimit) return "zoom samples beyond the zoom position range";
    const auto inside = [&](uint32_t lo, uint32_t hi) { return lo <= hi && lo >= wide && hi <= tele; };
    if (!inside(c->ZOOMSTARTADDRMIN & 0xFFFF, c->ZOOMSTARTADDRMAX & 0xFFFF) ||
        (c->ZOOMSTARTADDRMIN >> 16) || (c->ZOOMSTARTADDRMAX >> 16))
        return "direct-move bounds reversed or outside the curves";
    if (!inside(c->ZOOMENDADDRMIN & 0xFFFF, c->ZOOMENDADDRMAX & 0xFFFF) || (c->ZOOMENDADDRMIN >> 16) ||
        (c->ZOOMENDADDRMAX >> 16))
        return "running-range bounds reversed or outside the curves";
    if (c->SumLinenumGain > 0x7FFF || c->SumLinenum > 0x7FFF) return "line numbers beyond 16 bits";
    for (uint32_t k = 0; k < ZOOMTRACK_CURVE_NEAR_LIMITS; ++k) {
        const int64_t line = 4LL * c->tables[at.hd + k];
        if (line < 0 || line > c->SumLinenumGain) return "near-limit line outside the lines";
    }
    return nullptr;
}

int zoomtrack_curve_load(const zoomtrack_curve_s *c)
{
    zoomtrack_tables = {};
    if (!c) return -1;
    if (const char *why = zoomtrack_curve_check(c)) {
        std::printf("**** zoom tracking: curve record refused: %s\n", why);
        return -1;
    }
    g_lIRFocusOffset = c->g_lIRFocusOffset;
    ZoomPointNum = uint16_t(c->ZoomPointNum);
    LineNumCount = uint16_t(c->LineNumCount);
    SumLinenum = uint16_t(c->SumLinenum);
    SumLinenumGain = uint16_t(c->SumLinenumGain);
    FocusRangeShift = c->FocusRangeShift;
    FocusRangeOffset = c->FocusRangeOffset;
    fevx2d_max = int16_t(c->fevx2d_max & 0xFFFF);
    fevx2d_min = int16_t(c->fevx2d_min & 0xFFFF);
    ZOOMSTARTADDRMIN = uint16_t(c->ZOOMSTARTADDRMIN);
    ZOOMSTARTADDRMAX = uint16_t(c->ZOOMSTARTADDRMAX);
    ZOOMENDADDRMIN = uint16_t(c->ZOOMENDADDRMIN);
    ZOOMENDADDRMAX = uint16_t(c->ZOOMENDADDRMAX);
    g_uwFZLineOffset = uint16_t(c->g_uwFZLineOffset);
    g_uwFZLineShift = uint16_t(c->g_uwFZLineShift);
    zoomtrack_alg_index = uint8_t(c->zoomtrack_alg_index);
    stepmax = c->stepmax;
    const auto at = zoomtrack_curve_layout::of(ZoomPointNum, LineNumCount);
    zoomtrack_tables = {c->tables + at.fevcorr, c->tables + at.fevdelk, c->tables + at.fevfar, c->tables + at.ZOOMSTEP,
                        c->tables + at.ZOOMSTEP2, c->tables + at.fevx2, c->tables + at.hd};
    return 0;
}

bool zoomtrack_curve_present() { return zoomtrack_tables.ZOOMSTEP != nullptr; }

void zoomtrack_curve_unload() { zoomtrack_tables = {}; }

uint32_t GetNKp(int16_t zoom)
{
    const int32_t z = zoom / 4;
    const int32_t d = z - T().ZOOMSTEP[0];
    // Outside the samples the curve's end holds: the lookup never leaves the tables.
    if (d <= 0) return 0;
    uint32_t index = uint32_t(d / 4), fraction = uint32_t(d - 4 * int32_t(index));
    if (index >= uint32_t(ZoomPointNum - 1)) index = ZoomPointNum - 1, fraction = 0;
    return (fraction << 16) | (index & 0xFFFF);
}

int32_t GetDifValue(int kind, uint32_t locator)
{
    const int32_t *t;
    int32_t scale = 1;
    switch (kind) {
    case 1: t = T().fevcorr; break;
    case 2: t = T().fevdelk; break;
    case 3: t = T().fevfar; break;
    case 4: t = T().ZOOMSTEP2, scale = 4; break;
    default: return 0;
    }
    const uint32_t index = locator & 0xFFFF, fraction = locator >> 16;
    const int64_t a = int64_t(t[index]) * scale;
    if (fraction == 0) return int32_t(a);
    const int64_t b = int64_t(t[index + 1]) * scale;
    return int32_t((a * (4 - fraction) + b * fraction) / 4);
}

int32_t fevregn_func(uint16_t line, uint32_t locator)
{
    const int64_t corr = GetDifValue(1, locator), delk = GetDifValue(2, locator), far = GetDifValue(3, locator);
    const uint32_t j = std::min<uint32_t>(((line + 2u) & 0xFFFF) >> 2, LineNumCount);
    const uint32_t k = j == 0 ? 1 : j - 1;
    const int64_t a = asr(delk * (int64_t(SumLinenum) - line) + 2, 2);
    const int64_t b = asr(corr * T().fevx2[k] + 512, 10);
    int64_t r = asr(a - b + 128, 8);
    r = asr(r + far + 2, 2);
    // Infrared reaches the sensor whenever the filter is out: night, and the colour-keeping night.
    if (pst_isp_af_info->icr_state == 2 || pst_isp_af_info->icr_state == 5) r += g_lIRFocusOffset;
    return clamp_focus(r);
}

int16_t fevx2d_func(uint16_t j)
{
    if (j >= LineNumCount) return fevx2d_max;
    if (j <= 1) return fevx2d_min;
    const int16_t d = int16_t(uint16_t(T().fevx2[j - 2] - T().fevx2[j]));
    return int16_t(uint16_t(d * 4));
}

int32_t redhndel_func(int32_t line, uint32_t locator)
{
    const int64_t corr = GetDifValue(1, locator), delk = GetDifValue(2, locator);
    int32_t i = line;
    int64_t r;
    for (;;) {
        i = std::clamp<int32_t>(int32_t(((uint32_t(i) + 2) & 0xFFFF) >> 2), 1, LineNumCount);
        r = asr(corr * fevx2d_func(uint16_t(LineNumCount - i + 1)) + 4096, 13) + delk;
        if (i > 4) {
            i -= 4;
            if (r < 0) continue;
        }
        break;
    }
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

uint16_t updata_linenumber_func(int32_t line, uint32_t error, uint32_t locator)
{
    const uint32_t d = uint32_t(redhndel_func(line, locator)) & 0xFFFF;
    if (d == 0) return 0;
    const uint64_t q = uint64_t(error) * 256 / d;
    return uint16_t((q + 32) >> 6);
}

int16_t FZ_SetLineNumber(int16_t line)
{
    int32_t l = line;
    if (l > SumLinenumGain) l = SumLinenumGain;
    if (l < g_ulFocusNearLimit) l = g_ulFocusNearLimit;
    g_wLineNumber = int16_t(l);
    return g_wLineNumber;
}

void FZ_SetNearLimit(uint16_t value)
{
    const uint32_t k = 15 - std::min<uint32_t>(value >> 12, 15);
    g_ulFocusNearLimit = uint16_t(T().hd[k] * 4);
}

void AutoFocusRange(uint32_t out[4])
{
    const uint32_t locator = GetNKp(g_sFZGoalOutOffset.zoom_goal);
    const uint32_t d = uint32_t(GetDifValue(2, locator)) & 0xFFFF;
    const uint32_t sh = FocusRangeShift & 0xFF;
    const uint32_t margin = ((((sh < 32 ? d >> sh : 0) + (FocusRangeOffset & 0xFFFF)) & 0xFFFF) * 4) & 0xFFFF;
    int32_t near = fevregn_func(g_ulFocusNearLimit, locator);
    int32_t far = fevregn_func(SumLinenumGain, locator);
    int32_t upper, lower;
    if (pst_isp_af_info->lenscorrection_flag == 1) {
        near = upper = zoomtack_InitInfo.focus_max;
        far = lower = zoomtack_InitInfo.focus_min;
    } else {
        upper = near + int32_t(margin);
        lower = far - int32_t(margin);
    }
    out[0] = uint32_t(clamp_focus(upper));
    out[1] = uint32_t(clamp_focus(lower));
    out[2] = uint32_t(clamp_focus(near));
    out[3] = uint32_t(clamp_focus(far));
}

uint16_t GetZoomSonyPos(int32_t zoom)
{
    const int32_t v = ipc_liner_caculate(static_cast<int32_t>(OPTICAL_ZOOM_MAX), 0, zoom_tele(), zoom_wide(), zoom, 0);
    return uint16_t(std::clamp(v, 0, static_cast<int32_t>(OPTICAL_ZOOM_MAX)));
}

uint16_t GetZoomRealPos(uint32_t visca_zoom)
{
    const int32_t v = int32_t(std::min<uint32_t>(visca_zoom, OPTICAL_ZOOM_MAX));
    const int32_t z = ipc_liner_caculate(zoom_tele(), zoom_wide(), static_cast<int32_t>(OPTICAL_ZOOM_MAX), 0, v, 0);
    return uint16_t(std::clamp(z, zoom_wide(), zoom_tele()));
}

uint16_t GetFocusSonyPos(int32_t focus)
{
    return uint16_t(ipc_liner_caculate(0xC000, 0x1000, zoomtack_InitInfo.focus_max, zoomtack_InitInfo.focus_min, focus, 0));
}

uint16_t GetFocusRealPos(uint32_t visca_focus)
{
    const int32_t v = int32_t(std::min<uint32_t>(visca_focus, 0xFFFF));
    const int32_t f = ipc_liner_caculate(zoomtack_InitInfo.focus_max, zoomtack_InitInfo.focus_min, 0xC000, 0x1000, v, 0);
    return uint16_t(clamp_focus(f));
}
