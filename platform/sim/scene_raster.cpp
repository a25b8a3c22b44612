#include "scene_raster.h"

#include "scene.h"

namespace sim {

Colour reflectance(uint8_t r, uint8_t g, uint8_t b)
{
    auto lin = [](uint8_t v) {
        const double d = v / 255.0;
        return static_cast<float>(d <= 0.04045 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4));
    };
    return {lin(r), lin(g), lin(b)};
}

Raster::Raster(float *r, float *g, float *b, float *ir, uint32_t w, uint32_t h, double ax, double ay, double dx, double dy)
    : r_(r), g_(g), b_(b), ir_(ir), w_(w), h_(h), ax_(ax), ay_(ay), dx_(dx), dy_(dy)
{
    fold();
}

void Raster::light(double r, double g, double b, double ir)
{
    lr_ = r;
    lg_ = g;
    lb_ = b;
    lir_ = ir;
    fold();
}

void Raster::detail(double d)
{
    detail_ = d;
    fold();
}

// (m + d (c - m)) x light = m (1 - d) light + d light x c; infrared from the luminance.
void Raster::fold()
{
    const double m = kSceneMeanReflectance, d = detail_;
    const double l[4] = {lr_, lg_, lb_, lir_};
    for (int k = 0; k < 4; ++k) {
        base_[k] = static_cast<float>(m * (1 - d) * l[k]);
        gain_[k] = static_cast<float>(d * l[k]);
    }
}

// Pixels [i0, i1) along an axis (origin o, step d, n pixels) whose footprints touch [a, b).
void Raster::span(double a, double b, double o, double d, uint32_t n, int &i0, int &i1) const
{
    const double lo = std::floor((a - o) / d - 0.5), hi = std::ceil((b - o) / d + 0.5) + 1;
    i0 = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(n)));
    i1 = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(n)));
}

void Raster::fill(const Colour &c)
{
    float pc[4];
    prepare(c, pc);
    const size_t n = static_cast<size_t>(w_) * h_;
    std::fill(r_, r_ + n, pc[0]);
    std::fill(g_, g_ + n, pc[1]);
    std::fill(b_, b_ + n, pc[2]);
    if (ir_) std::fill(ir_, ir_ + n, pc[3]);
}

void Raster::rect(double x0, double y0, double x1, double y1, const Colour &c)
{
    int i0, i1, j0, j1;
    span(x0, x1, ax_, dx_, w_, i0, i1);
    span(y0, y1, ay_, dy_, h_, j0, j1);
    if (i0 >= i1 || j0 >= j1) return;
    float pc[4];
    prepare(c, pc);
    static thread_local std::vector<float> cx;
    cx.resize(static_cast<size_t>(i1 - i0));
    for (int x = i0; x < i1; ++x) cx[x - i0] = static_cast<float>(cover(x0, x1, px(x), dx_));
    for (int y = j0; y < j1; ++y) {
        const float cy = static_cast<float>(cover(y0, y1, py(y), dy_));
        if (cy <= 0) continue;
        const size_t row = static_cast<size_t>(y) * w_;
        for (int x = i0; x < i1; ++x) {
            const float a = cx[x - i0] * cy;
            if (a > 0) blend(row + x, pc, a);
        }
    }
}

void Raster::vstripes(double x0, double y0, double x1, double y1, double p, double on_len, const Colour &on, const Colour &off)
{
    int i0, i1, j0, j1;
    span(x0, x1, ax_, dx_, w_, i0, i1);
    span(y0, y1, ay_, dy_, h_, j0, j1);
    if (i0 >= i1 || j0 >= j1) return;
    static thread_local std::vector<float> cols;
    const size_t n = static_cast<size_t>(i1 - i0);
    cols.resize(n * 5);
    for (int x = i0; x < i1; ++x) {
        float *c = &cols[static_cast<size_t>(x - i0) * 5];
        prepare(mix(off, on, wave_cover(px(x), dx_, p, on_len)), c);
        c[4] = static_cast<float>(cover(x0, x1, px(x), dx_));
    }
    for (int y = j0; y < j1; ++y) {
        const float cy = static_cast<float>(cover(y0, y1, py(y), dy_));
        if (cy <= 0) continue;
        const size_t row = static_cast<size_t>(y) * w_;
        for (int x = i0; x < i1; ++x) {
            const float *c = &cols[static_cast<size_t>(x - i0) * 5];
            const float a = c[4] * cy;
            if (a > 0) blend(row + x, c, a);
        }
    }
}

void Raster::hstripes(double x0, double y0, double x1, double y1, double p, double on_len, const Colour &on, const Colour &off)
{
    int j0, j1;
    span(y0, y1, ay_, dy_, h_, j0, j1);
    for (int y = j0; y < j1; ++y) {
        const double yc = py(y);
        const double top = std::max(y0, yc - dy_ / 2), bottom = std::min(y1, yc + dy_ / 2);
        if (bottom <= top) continue;
        // The row's covered part, in the row's stripe colour.
        rect(x0, top, x1, bottom, mix(off, on, wave_cover(yc, dy_, p, on_len)));
    }
}

}  // namespace sim
