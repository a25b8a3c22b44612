// Paints scene shapes, given in scene coordinates, onto working-picture planes. Each pixel takes
// the share of its footprint a shape covers (box filter), so fine detail averages out where a
// pixel is too coarse to resolve it, as on a sensor, and stays sharp where it is not.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sim {

// Linear reflectance (or relative radiance) per channel.
struct Colour {
    float r = 0, g = 0, b = 0;
};
// The reflectance that the default tone curve shows as display value v (0..255) at the
// reference light: the inverse of the sRGB curve.
Colour reflectance(uint8_t r, uint8_t g, uint8_t b);
inline Colour grey(uint8_t v) { return reflectance(v, v, v); }
inline Colour mix(const Colour &a, const Colour &b, double t)
{
    const float k = static_cast<float>(t);
    return {a.r + k * (b.r - a.r), a.g + k * (b.g - a.g), a.b + k * (b.b - a.b)};
}

// Share of [x - f/2, x + f/2) that [a, b) covers.
inline double cover(double a, double b, double x, double f)
{
    return std::clamp((std::min(b, x + f / 2) - std::max(a, x - f / 2)) / f, 0.0, 1.0);
}
// atan2 to within 1e-5 radians, cheaper than the library's.
inline double fast_atan2(double y, double x)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double mx = std::max(ax, ay), mn = std::min(ax, ay);
    if (mx == 0) return 0;
    const double a = mn / mx, s = a * a;
    // Minimax polynomial for atan on [0, 1].
    double r = ((((((-0.0040540580 * s + 0.0218612288) * s - 0.0559098861) * s + 0.0964200441) * s - 0.1390853351) * s +
                 0.1994653599) * s - 0.3332985605) * s * a + a;
    if (ay > ax) r = M_PI / 2 - r;
    if (x < 0) r = M_PI - r;
    return y < 0 ? -r : r;
}

// Share of [x - f/2, x + f/2) on which a square wave of period p is "on" (its first `on` of
// each period, counted from 0).
inline double wave_cover(double x, double f, double p, double on)
{
    if (f >= 64 * p) return on / p;  // far too coarse to see the stripes: their mean
    const double inv = 1 / p;
    auto integral = [p, on, inv](double t) {
        const double q = t * inv;
        double k = static_cast<double>(static_cast<int64_t>(q));  // floor, for |q| well inside int64
        if (k > q) k -= 1;
        return k * on + std::min(t - k * p, on);
    };
    return std::clamp((integral(x + f / 2) - integral(x - f / 2)) / f, 0.0, 1.0);
}

class Raster {
public:
    // Planes of w x h; ir may be null. Pixel (x, y) has its centre at scene point
    // (ax + x * dx, ay + y * dy) and covers dx by dy.
    Raster(float *r, float *g, float *b, float *ir, uint32_t w, uint32_t h, double ax, double ay, double dx, double dy);

    // Colours are multiplied by the light (per channel; infrared from the luminance) after their
    // contrast is scaled towards the mean by `detail`.
    void light(double r, double g, double b, double ir);
    void detail(double d);

    uint32_t w() const { return w_; }
    uint32_t h() const { return h_; }
    double px(int x) const { return ax_ + x * dx_; }
    double py(int y) const { return ay_ + y * dy_; }
    double footprint() const { return std::max(dx_, dy_); }
    // Scene rectangle the planes cover.
    double left() const { return ax_ - dx_ / 2; }
    double right() const { return ax_ + (w_ - 0.5) * dx_; }
    double top() const { return ay_ - dy_ / 2; }
    double bottom() const { return ay_ + (h_ - 0.5) * dy_; }

    void fill(const Colour &c);
    void rect(double x0, double y0, double x1, double y1, const Colour &c);
    // Stripes across x (vertical stripes): `on` where the wave of period p is on, else `off`.
    void vstripes(double x0, double y0, double x1, double y1, double p, double on_len, const Colour &on, const Colour &off);
    void hstripes(double x0, double y0, double x1, double y1, double p, double on_len, const Colour &on, const Colour &off);
    // Pixels whose centres lie from r_in - f to r_out + f from (cx, cy): fn(dx, dy, r, f, &colour)
    // returns the share (0..1) with which `colour` covers the pixel.
    template <class Fn>
    void round(double cx, double cy, double r_in, double r_out, Fn fn);
    // A rectangle whose colour varies: fn(x, y, f) gives the colour at a pixel's centre.
    template <class Fn>
    void shade(double x0, double y0, double x1, double y1, Fn fn);

private:
    void span(double a, double b, double o, double d, uint32_t n, int &i0, int &i1) const;
    void blend(size_t i, const float *c, float a)
    {
        if (a >= 1) {
            r_[i] = c[0];
            g_[i] = c[1];
            b_[i] = c[2];
            if (ir_) ir_[i] = c[3];
            return;
        }
        r_[i] += a * (c[0] - r_[i]);
        g_[i] += a * (c[1] - g_[i]);
        b_[i] += a * (c[2] - b_[i]);
        if (ir_) ir_[i] += a * (c[3] - ir_[i]);
    }
    void prepare(const Colour &c, float *out) const
    {
        out[0] = base_[0] + gain_[0] * c.r;
        out[1] = base_[1] + gain_[1] * c.g;
        out[2] = base_[2] + gain_[2] * c.b;
        out[3] = base_[3] + gain_[3] * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b);
    }

    float *r_, *g_, *b_, *ir_;
    uint32_t w_, h_;
    double ax_, ay_, dx_, dy_;
    double lr_ = 1, lg_ = 1, lb_ = 1, lir_ = 0;
    double detail_ = 1;
    // Plane value = base + gain x colour (contrast and light folded together).
    float base_[4] = {0, 0, 0, 0}, gain_[4] = {1, 1, 1, 0};
    void fold();
};

template <class Fn>
void Raster::round(double cx, double cy, double r_in, double r_out, Fn fn)
{
    const double f = footprint();
    const double ro = r_out + f, ri = std::max(0.0, r_in - f);
    int y0, y1;
    span(cy - ro, cy + ro, ay_, dy_, h_, y0, y1);
    float pc[4];
    for (int y = y0; y < y1; ++y) {
        const double dyc = py(y) - cy, dy2 = dyc * dyc;
        if (dy2 > ro * ro) continue;
        const double outer = std::sqrt(ro * ro - dy2);
        const double inner = dy2 < ri * ri ? std::sqrt(ri * ri - dy2) : 0;
        // Left arc [-outer, -inner], right arc [inner, outer] (one span when inner is 0).
        for (int side = 0; side < (inner > 0 ? 2 : 1); ++side) {
            double a = side == 0 ? cx - outer : cx + inner;
            double b = inner > 0 && side == 0 ? cx - inner : cx + outer;
            int x0 = static_cast<int>(std::clamp(std::floor((a - ax_) / dx_), -1.0, static_cast<double>(w_)));
            int x1 = static_cast<int>(std::clamp(std::ceil((b - ax_) / dx_) + 1, -1.0, static_cast<double>(w_)));
            x0 = std::max(x0, 0);
            for (int x = x0; x < x1; ++x) {
                const double dxc = px(x) - cx;
                const double r = std::sqrt(dxc * dxc + dy2);
                if (r > ro || r < ri) continue;
                Colour c;
                double alpha = fn(dxc, dyc, r, f, &c);
                if (alpha <= 0) continue;
                prepare(c, pc);
                blend(static_cast<size_t>(y) * w_ + x, pc, static_cast<float>(std::min(alpha, 1.0)));
            }
        }
    }
}

template <class Fn>
void Raster::shade(double x0, double y0, double x1, double y1, Fn fn)
{
    int i0, i1, j0, j1;
    span(x0, x1, ax_, dx_, w_, i0, i1);
    span(y0, y1, ay_, dy_, h_, j0, j1);
    const double f = footprint();
    float pc[4];
    for (int y = j0; y < j1; ++y) {
        const double cy = cover(y0, y1, py(y), dy_);
        if (cy <= 0) continue;
        for (int x = i0; x < i1; ++x) {
            const double a = cover(x0, x1, px(x), dx_) * cy;
            if (a <= 0) continue;
            prepare(fn(px(x), py(y), f), pc);
            blend(static_cast<size_t>(y) * w_ + x, pc, static_cast<float>(a));
        }
    }
}

}  // namespace sim
