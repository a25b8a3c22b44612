// Renders a frame of the scene as video-processing channel 0 delivers it: the crop window of
// the input picture scaled to the channel size (nearest sample), mirrored or flipped, with the
// moving disc and the frame counter drawn in scene coordinates so that they go through the
// same window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scene.h"

namespace sim {
namespace {

// 3x5 digits, one row per 3 bits.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Mapper {
    const RenderView &v;
    uint32_t ow, oh;
    // Scene rectangle to output rectangle (half-open), after mirror and flip.
    bool rect(double x0, double y0, double x1, double y1, long &ox0, long &oy0, long &ox1, long &oy1) const
    {
        double ax = (x0 - v.x) * ow / v.w, bx = (x1 - v.x) * ow / v.w;
        double ay = (y0 - v.y) * oh / v.h, by = (y1 - v.y) * oh / v.h;
        if (v.mirror) {
            double t = ow - ax;
            ax = ow - bx;
            bx = t;
        }
        if (v.flip) {
            double t = oh - ay;
            ay = oh - by;
            by = t;
        }
        ox0 = std::max(0L, std::lround(ax));
        ox1 = std::min(static_cast<long>(ow), std::lround(bx));
        oy0 = std::max(0L, std::lround(ay));
        oy1 = std::min(static_cast<long>(oh), std::lround(by));
        return ox0 < ox1 && oy0 < oy1;
    }
};

void fill(Picture &out, long x0, long y0, long x1, long y1, Yuv c)
{
    for (long y = y0; y < y1; ++y) std::memset(&out.y[static_cast<size_t>(y) * out.w + x0], c.y, static_cast<size_t>(x1 - x0));
    const uint32_t cw = out.w / 2;
    for (long y = y0 / 2; y < (y1 + 1) / 2; ++y) {
        std::memset(&out.u[static_cast<size_t>(y) * cw + x0 / 2], c.u, static_cast<size_t>((x1 + 1) / 2 - x0 / 2));
        std::memset(&out.v[static_cast<size_t>(y) * cw + x0 / 2], c.v, static_cast<size_t>((x1 + 1) / 2 - x0 / 2));
    }
}

void draw_disc(Picture &out, const Mapper &m, const SceneDisc &d)
{
    const RenderView &v = m.v;
    double cx = (d.x - v.x) * m.ow / v.w, cy = (d.y - v.y) * m.oh / v.h;
    if (v.mirror) cx = m.ow - cx;
    if (v.flip) cy = m.oh - cy;
    const double rx = d.r * m.ow / v.w, ry = d.r * m.oh / v.h;
    if (rx < 0.5 || ry < 0.5) return;
    const Yuv white = rgb_to_yuv(235, 235, 235), red = rgb_to_yuv(235, 16, 16);
    long y0 = std::max(0L, std::lround(cy - ry)), y1 = std::min(static_cast<long>(m.oh) - 1, std::lround(cy + ry));
    long x0 = std::max(0L, std::lround(cx - rx)), x1 = std::min(static_cast<long>(m.ow) - 1, std::lround(cx + rx));
    const uint32_t cw = out.w / 2;
    for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x) {
            double nx = (x - cx) / rx, ny = (y - cy) / ry, q = nx * nx + ny * ny;
            if (q > 1) continue;
            Yuv c = q < 0.16 ? red : q > 0.8 ? Yuv{16, 128, 128} : white;
            out.y[static_cast<size_t>(y) * out.w + x] = c.y;
            if (!(x & 1) && !(y & 1)) {
                out.u[static_cast<size_t>(y / 2) * cw + x / 2] = c.u;
                out.v[static_cast<size_t>(y / 2) * cw + x / 2] = c.v;
            }
        }
}

void draw_counter(Picture &out, const Mapper &m, uint64_t frame)
{
    const double H = m.v.scene_h, W = m.v.scene_w, cell = 0.012 * H;
    char text[24];
    int n = std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(frame % 1000000));
    const double width = n * 4 * cell + cell, x0 = W / 2 - width / 2, y0 = 0.06 * H;
    long a, b, c, d;
    if (m.rect(x0, y0, x0 + width, y0 + 7 * cell, a, b, c, d)) fill(out, a, b, c, d, Yuv{16, 128, 128});
    const Yuv lit = rgb_to_yuv(235, 235, 16);
    for (int i = 0; i < n; ++i) {
        const uint8_t *g = kDigits[text[i] - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                if (!(g[row] >> (2 - col) & 1)) continue;
                double sx = x0 + cell + i * 4 * cell + col * cell, sy = y0 + cell + row * cell;
                if (m.rect(sx, sy, sx + cell, sy + cell, a, b, c, d)) fill(out, a, b, c, d, lit);
            }
    }
}

}  // namespace

namespace {

// The chart as one view shows it (window, scaling, mirror and flip), kept while the view stays:
// only the moving parts are drawn anew for each frame.
struct Background {
    uint32_t scene_w = 0, scene_h = 0, ow = 0, oh = 0;
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    bool mirror = false, flip = false;
    Picture pic;
    bool same(const RenderView &v, uint32_t out_w, uint32_t out_h) const
    {
        return scene_w == v.scene_w && scene_h == v.scene_h && ow == out_w && oh == out_h && x == v.x && y == v.y &&
               w == v.w && h == v.h && mirror == v.mirror && flip == v.flip && pic.w == out_w;
    }
};

void scale_chart(const RenderView &v, const Picture &chart, Picture &out)
{
    const uint32_t sw = chart.w, ow = out.w, oh = out.h;
    std::vector<uint32_t> xmap(ow), ymap(oh);
    for (uint32_t x = 0; x < ow; ++x) {
        uint32_t sx = v.x + static_cast<uint32_t>(static_cast<uint64_t>(x) * v.w / ow);
        xmap[v.mirror ? ow - 1 - x : x] = sx;
    }
    for (uint32_t y = 0; y < oh; ++y) {
        uint32_t sy = v.y + static_cast<uint32_t>(static_cast<uint64_t>(y) * v.h / oh);
        ymap[v.flip ? oh - 1 - y : y] = sy;
    }
    for (uint32_t y = 0; y < oh; ++y) {
        const uint8_t *src = &chart.y[static_cast<size_t>(ymap[y]) * sw];
        uint8_t *dst = &out.y[static_cast<size_t>(y) * ow];
        for (uint32_t x = 0; x < ow; ++x) dst[x] = src[xmap[x]];
    }
    const uint32_t scw = sw / 2, ocw = ow / 2;
    for (uint32_t y = 0; y < oh / 2; ++y) {
        const size_t srow = static_cast<size_t>(ymap[2 * y] / 2) * scw, drow = static_cast<size_t>(y) * ocw;
        for (uint32_t x = 0; x < ocw; ++x) {
            const uint32_t sx = xmap[2 * x] / 2;
            out.u[drow + x] = chart.u[srow + sx];
            out.v[drow + x] = chart.v[srow + sx];
        }
    }
}

}  // namespace

void render_frame(const RenderView &in, Picture &out)
{
    RenderView v = in;
    std::shared_ptr<const Picture> chart = scene_chart(v.scene_w, v.scene_h);
    const uint32_t sw = chart->w, sh = chart->h;
    v.scene_w = sw;
    v.scene_h = sh;
    // Keep the window inside the picture.
    v.w = std::clamp<uint32_t>(v.w, 2, sw);
    v.h = std::clamp<uint32_t>(v.h, 2, sh);
    v.x = std::clamp<int32_t>(v.x, 0, static_cast<int32_t>(sw - v.w));
    v.y = std::clamp<int32_t>(v.y, 0, static_cast<int32_t>(sh - v.h));
    const uint32_t ow = out.w & ~1u, oh = out.h & ~1u;
    if (ow == 0 || oh == 0 || ow != out.w || oh != out.h) return;

    static thread_local Background bg;
    if (!bg.same(v, ow, oh)) {
        bg.pic.resize(ow, oh);
        scale_chart(v, *chart, bg.pic);
        bg.scene_w = sw;
        bg.scene_h = sh;
        bg.ow = ow;
        bg.oh = oh;
        bg.x = v.x;
        bg.y = v.y;
        bg.w = v.w;
        bg.h = v.h;
        bg.mirror = v.mirror;
        bg.flip = v.flip;
    }
    std::memcpy(out.y.data(), bg.pic.y.data(), out.y.size());
    std::memcpy(out.u.data(), bg.pic.u.data(), out.u.size());
    std::memcpy(out.v.data(), bg.pic.v.data(), out.v.size());

    Mapper m{v, ow, oh};
    draw_disc(out, m, scene_disc(v.scene_w, v.scene_h, v.t_s));
    draw_counter(out, m, v.frame);
}

}  // namespace sim
