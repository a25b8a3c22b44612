// The privacy masks' trigonometry: fixed tables (made once from their rules) and the lens tables
// of the attribute library, looked up with linear interpolation.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "osd/pm/pm.h"

namespace {

struct Table {
    std::vector<int32_t> points, values;
};

int32_t angle_units(double deg) { return static_cast<int32_t>(std::lround(deg * PM_DEG)); }
double rad(double deg) { return deg * M_PI / 180.0; }
int32_t capped(double v) { return static_cast<int32_t>(std::min<double>(65535, std::lround(v))); }

// Points from `from` to `to` (inclusive) `step` apart, in degrees.
void run(std::vector<double> &out, double from, double to, double step)
{
    const int n = static_cast<int>(std::lround((to - from) / step));
    for (int i = 0; i <= n; ++i) out.push_back(from + i * step);
}

Table from_degrees(const std::vector<double> &deg, double (*value)(double))
{
    Table t;
    for (double d : deg) {
        t.points.push_back(angle_units(d));
        t.values.push_back(static_cast<int32_t>(value(d)));
    }
    return t;
}

Table tan_table()
{
    std::vector<double> d;
    run(d, 0, 72, 2);
    run(d, 73, 81, 1);
    run(d, 81.5, 87, 0.5);
    for (double v : {86.4, 86.8, 87.2, 87.6, 88.0}) d.push_back(v);  // 86.4 and 86.8 stand after 87
    run(d, 88.2, 89.4, 0.1);
    run(d, 89.55, 89.9, 0.05);
    Table t = from_degrees(d, [](double a) { return static_cast<double>(capped(256 * std::tan(rad(a)))); });
    t.points.push_back(368410);
    t.values.push_back(65535);
    t.points.push_back(PM_D90);
    t.values.push_back(65535);
    return t;
}

Table cot_table()
{
    std::vector<double> d{0.9, 1.0, 1.1, 1.25};
    run(d, 1.5, 3, 0.25);
    run(d, 3.5, 10, 0.5);
    run(d, 11, 34, 1);
    return from_degrees(d, [](double a) { return static_cast<double>(std::lround(1024 / std::tan(rad(a)))); });
}

Table sin_table()
{
    std::vector<double> d;
    run(d, 0, 90, 2.8125);
    return from_degrees(d, [](double a) { return static_cast<double>(std::lround(2048 * std::sin(rad(a)))); });
}

Table atan_table()
{
    Table t;
    std::vector<double> tans;
    for (int i = 0; i <= 40; ++i) tans.push_back(i * 12.8);
    for (double v : {640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192,
                     10240, 12288, 14336, 16384, 18432, 20480, 22528, 24576, 28672, 32768, 36864, 40960, 49152, 57344})
        tans.push_back(v);
    for (double v : tans) {
        t.points.push_back(static_cast<int32_t>(std::lround(v)));
        t.values.push_back(angle_units(std::atan(v / 256) * 180 / M_PI));
    }
    t.points.push_back(65535);
    t.values.push_back(367723);
    t.points.push_back(65535);
    t.values.push_back(PM_D90);
    return t;
}

Table csc_small_table()
{
    std::vector<double> d;
    run(d, 0.06, 9.96, 0.05);
    Table t = from_degrees(d, [](double a) { return static_cast<double>(capped(64 / std::sin(rad(a)))); });
    t.points.insert(t.points.begin(), 0);
    t.values.insert(t.values.begin(), 65535);
    t.points.push_back(angle_units(10));
    t.values.push_back(static_cast<int32_t>(std::lround(64 / std::sin(rad(10)))));
    return t;
}

Table csc_table()
{
    std::vector<double> d;
    run(d, 10, 20, 0.5);
    run(d, 21, 50, 1);
    run(d, 52, 90, 2);
    return from_degrees(d, [](double a) { return static_cast<double>(std::lround(4096 / std::sin(rad(a)))); });
}

struct Fixed {
    Table tan = tan_table(), cot = cot_table(), sin = sin_table(), atan = atan_table(), csc1 = csc_small_table(),
          csc2 = csc_table();
};
const Fixed &fixed()
{
    static const Fixed f;
    return f;
}

// The library's lists, as signed values.
struct Lens {
    std::array<int32_t, PM_ZOOM_POINTS> zoom{}, hfa{}, vfa{}, hsize{}, vsize{};
    std::array<int32_t, PM_PAN_LIMIT_POINTS> tilt{}, limit{};
};
Lens lens;

enum class Anchor { lower, upper };

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t lookup(const int32_t *p, const int32_t *v, uint32_t n, int32_t x, Anchor anchor, bool zero_above)
{
    uint32_t lo = 0, hi = 0;
    bool above = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] == x) return v[i];
        if (p[i] > x) {
            hi = i;
            lo = i ? i - 1 : 0;
            above = true;
            break;
        }
    }
    if (!above && zero_above) return 0;
    if (lo == hi) return v[hi];
    const int64_t span = int64_t(p[hi]) - p[lo];
    if (span == 0) return v[hi];
    if (anchor == Anchor::lower) return clamp32(v[lo] + (int64_t(x) - p[lo]) * (int64_t(v[hi]) - v[lo]) / span);
    return clamp32(v[hi] + (int64_t(p[hi]) - x) * (int64_t(v[lo]) - v[hi]) / span);
}

int32_t lookup(const Table &t, int32_t x, Anchor a)
{
    return lookup(t.points.data(), t.values.data(), static_cast<uint32_t>(t.points.size()), x, a, false);
}

template <size_t N>
int32_t lookup(const std::array<int32_t, N> &p, const std::array<int32_t, N> &v, int32_t x, Anchor a, bool zero_above)
{
    return lookup(p.data(), v.data(), N, x, a, zero_above);
}

}  // namespace

int32_t AngleChange(int32_t x, uint32_t selector)
{
    const Fixed &f = fixed();
    switch (selector) {
    case 1: return lookup(f.tan, x, Anchor::lower);
    case 2: return lookup(f.cot, x, Anchor::upper);
    case 3: return lookup(f.sin, x, Anchor::lower);
    case 5: return lookup(f.atan, x, Anchor::lower);
    case 6: return lookup(lens.zoom, lens.hfa, x, Anchor::upper, true);
    case 7: return lookup(lens.zoom, lens.vfa, x, Anchor::upper, true);
    case 8: return lookup(lens.zoom, lens.hsize, x, Anchor::lower, true);
    case 9: return lookup(lens.zoom, lens.vsize, x, Anchor::lower, true);
    case 10: return lookup(f.csc1, x, Anchor::upper);
    case 11: return lookup(f.csc2, x, Anchor::upper);
    case 12: return lookup(lens.tilt, lens.limit, x, Anchor::upper, false);
    default: return 0;
    }
}

int32_t SIN_TAN_Count(int32_t angle, uint32_t kind)
{
    int64_t a = angle;
    if (a < 0) a += PM_D360;
    if (a > PM_D360) a -= PM_D360;
    if (kind != 1 && kind != 3 && kind != 4) return clamp32(a);
    if (a < 0 || a > PM_D360) return 0;  // more than a turn away: no defined value
    const int32_t v = static_cast<int32_t>(a);
    int32_t r;       // the angle reduced into 0..90 degrees
    bool negative;   // the sign of the function in this quarter
    if (v <= PM_D90) {
        r = v;
        negative = false;
    } else if (v <= PM_D180) {
        r = PM_D180 - v;
        negative = kind == 1;
    } else if (v <= PM_D270) {
        r = v - PM_D180;
        negative = kind != 1;
    } else {
        r = PM_D360 - v;
        negative = true;
    }
    int32_t value;
    if (kind == 3)
        value = AngleChange(r, 3);
    else if (kind == 1)
        value = AngleChange(r, 1);
    else
        value = AngleChange(r, r < 10 * PM_DEG ? 10 : 11);
    return negative ? -value : value;
}

int32_t abc(int32_t v) { return v < 0 ? (v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v) : v; }

void pm_lens_tables_set(const privacymask_attr_s &a)
{
    for (uint32_t i = 0; i < PM_ZOOM_POINTS; ++i) {
        lens.zoom[i] = static_cast<int32_t>(a.zoom_list[i]);
        lens.hfa[i] = static_cast<int32_t>(a.h_field_angle[i]);
        lens.vfa[i] = static_cast<int32_t>(a.v_field_angle[i]);
        lens.hsize[i] = static_cast<int32_t>(a.h_size_factor[i]);
        lens.vsize[i] = static_cast<int32_t>(a.v_size_factor[i]);
    }
    for (uint32_t i = 0; i < PM_PAN_LIMIT_POINTS; ++i) {
        lens.tilt[i] = static_cast<int32_t>(a.pan_limit_tilt[i]);
        lens.limit[i] = static_cast<int32_t>(a.pan_limit[i]);
    }
}

int32_t pm_zoom_first(void) { return lens.zoom[0]; }
int32_t pm_zoom_last(void) { return lens.zoom[PM_ZOOM_POINTS - 1]; }

pm_table_view pm_fixed_table(uint32_t selector)
{
    const Fixed &f = fixed();
    const Table *t = nullptr;
    switch (selector) {
    case 1: t = &f.tan; break;
    case 2: t = &f.cot; break;
    case 3: t = &f.sin; break;
    case 5: t = &f.atan; break;
    case 10: t = &f.csc1; break;
    case 11: t = &f.csc2; break;
    default: return {nullptr, nullptr, 0};
    }
    return {t->points.data(), t->values.data(), static_cast<uint32_t>(t->points.size())};
}
