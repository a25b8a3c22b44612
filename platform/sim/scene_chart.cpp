// The test chart and the other layouts, in scene units (the chart is 1080 high). The chart's
// reflectances are those that the default tone curve shows, at the reference light, as the
// display values named here (0..255), so the picture looks as the chart was drawn.
//
// On the chart: a grid, a ruler along the top, a Siemens star at the centre whose middle holds
// smaller and smaller stars (detail for the long end of the zoom), rings, resolution wedges,
// grey steps, colour bars, corner markers that show mirror and flip; a disc that moves on an
// ellipse and a frame counter. Around the chart a wall with a coarse checker, seen when the head
// pans or tilts beyond it.
#include <cmath>
#include <cstdio>

#include "scene_paint.h"

namespace sim {
namespace {

// 3x5 digits, one row per 3 bits.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Palette {
    Colour white = grey(235), black = grey(16), dark = grey(70), mid = grey(128), ruler = grey(200), night = grey(0);
    Colour wall_a = grey(90), wall_b = grey(110), mullion = grey(48);
};
const Palette &pal()
{
    static const Palette p;
    return p;
}

// Middle of a star: grey, with a star of 0.9 its radius whose own middle (0.1) is the same
// again, a few levels down; each level with its own number of spokes, so that each looks its own.
Colour star_middle(double r, double ang, double f, double radius, int depth)
{
    static constexpr int kPeriods[] = {18, 12, 24, 9, 16};
    const Palette &c = pal();
    const double star = 0.9 * radius, hole = 0.1 * radius;
    if (r > star + f) return c.mid;
    const double p = 2 * M_PI / kPeriods[(depth - 1) % 5];
    const Colour spokes = mix(c.black, c.white, wave_cover(ang, f / std::max(r, 1e-12), p, p / 2));
    const Colour inner = depth < 5 && r < hole + f ? star_middle(r, ang, f, hole, depth + 1) : c.mid;
    const Colour v = mix(inner, spokes, std::clamp((r - hole) / f + 0.5, 0.0, 1.0));
    return mix(c.mid, v, std::clamp((star - r) / f + 0.5, 0.0, 1.0));
}

void paint_star(Raster &ras, double cx, double cy, double H)
{
    const Palette &c = pal();
    const double R = 0.18 * H, R1 = 0.03 * H;
    ras.round(cx, cy, 0, R, [&](double dx, double dy, double r, double f, Colour *out) {
        const double ang = fast_atan2(dy, dx) + M_PI;
        const Colour spokes = mix(c.black, c.white, wave_cover(ang, f / std::max(r, 1e-12), 2 * M_PI / 36, M_PI / 36));
        const Colour middle = r < R1 + f ? star_middle(r, ang, f, R1, 1) : c.mid;
        *out = mix(middle, spokes, std::clamp((r - R1) / f + 0.5, 0.0, 1.0));
        return std::clamp((R - r) / f + 0.5, 0.0, 1.0);
    });
    for (double rr : {R * 1.12, R * 1.24, R * 1.36})
        ras.round(cx, cy, rr - 0.75, rr + 0.75, [&](double, double, double r, double f, Colour *out) {
            *out = c.white;
            return cover(rr - 0.75, rr + 0.75, r, f);
        });
}

// The wall around the chart, where the view reaches beyond it.
void paint_wall(Raster &ras, double W, double H)
{
    const Palette &c = pal();
    auto checker = [&](double x, double y, double f) {
        const double a = wave_cover(x, f, 270, 135), b = wave_cover(y, f, 270, 135);
        return mix(c.wall_a, c.wall_b, a * b + (1 - a) * (1 - b));
    };
    const double l = ras.left(), r = ras.right(), t = ras.top(), b = ras.bottom();
    if (t < 0) ras.shade(l, t, r, 0, checker);
    if (b > H) ras.shade(l, H, r, b, checker);
    if (l < 0) ras.shade(l, 0, 0, H, checker);
    if (r > W) ras.shade(W, 0, r, H, checker);
}

void paint_chart(Raster &ras, double W, double H)
{
    const Palette &c = pal();
    const double cx = W / 2, cy = H / 2;
    ras.fill(grey(118));
    paint_wall(ras, W, H);

    // Grid: thin lines every 120 units, the centre lines double.
    const double step = 120;
    for (double x = std::fmod(cx, step); x < W; x += step) ras.rect(x, 0, x + (std::fabs(x - cx) < 1 ? 2 : 1), H, c.dark);
    for (double y = std::fmod(cy, step); y < H; y += step) ras.rect(0, y, W, y + (std::fabs(y - cy) < 1 ? 2 : 1), c.dark);

    // Ruler along the top: a tick every 10 units, longer every 50 and 100.
    ras.rect(0, 0, W, 40, c.ruler);
    for (long x = 0; x < static_cast<long>(W); x += 10) {
        const double len = x % 100 == 0 ? 36 : x % 50 == 0 ? 24 : 12;
        ras.rect(x, 0, x + 1, len, c.black);
    }

    paint_star(ras, cx, cy, H);

    // Resolution wedges: stripes of period 2, 3, 4, 6 and 8 units, vertical on the left,
    // horizontal on the right.
    const int periods[] = {2, 3, 4, 6, 8};
    for (int i = 0; i < 5; ++i) {
        const double y0 = (0.30 + i * 0.07) * H, y1 = y0 + 0.055 * H, p = periods[i], on = (periods[i] + 1) / 2;
        ras.vstripes(0.05 * W, y0, 0.22 * W, y1, p, on, c.white, c.black);
        ras.hstripes(0.78 * W, y0, 0.95 * W, y1, p, on, c.white, c.black);
    }

    // Grey steps and colour bars along the bottom.
    for (int i = 0; i < 8; ++i) ras.rect((0.10 + i * 0.1) * W, 0.70 * H, (0.20 + i * 0.1) * W, 0.76 * H, grey(static_cast<uint8_t>(16 + i * 31)));
    const Colour bars[] = {reflectance(235, 235, 235), reflectance(235, 235, 16), reflectance(16, 235, 235),
                           reflectance(16, 235, 16),   reflectance(235, 16, 235),  reflectance(235, 16, 16),
                           reflectance(16, 16, 235),   reflectance(16, 16, 16)};
    for (int i = 0; i < 8; ++i) ras.rect((0.10 + i * 0.1) * W, 0.78 * H, (0.20 + i * 0.1) * W, 0.92 * H, bars[i]);

    // Corner markers, each with a white square at its outer corner: red top left, green top
    // right, blue bottom left, yellow bottom right.
    const double m = 0.10 * H, in = 0.05 * H, k = 0.035 * H;
    struct Corner {
        double x, y;
        Colour col;
        int sx, sy;
    } corners[] = {{in, in + 40, reflectance(235, 16, 16), 0, 0},
                   {W - in - m, in + 40, reflectance(16, 235, 16), 1, 0},
                   {in, H - in - m, reflectance(16, 16, 235), 0, 1},
                   {W - in - m, H - in - m, reflectance(235, 235, 16), 1, 1}};
    for (const Corner &q : corners) {
        ras.rect(q.x, q.y, q.x + m, q.y + m, q.col);
        const double wx = q.sx ? q.x + m - k : q.x, wy = q.sy ? q.y + m - k : q.y;
        ras.rect(wx, wy, wx + k, wy + k, c.white);
    }
}

// A bright window (a light source: its detail does not fade) around the chart's centre, with
// dark window bars.
void paint_window(Raster &ras, const SceneParams &p, double W, double H, double detail)
{
    const double l = ras.left(), r = ras.right(), t = ras.top(), b = ras.bottom();
    const double x0 = 0.25 * W, x1 = 0.75 * W, y0 = 0.2 * H, y1 = 0.8 * H;
    const float v = static_cast<float>(kSceneMeanReflectance * p.backlight_ratio);
    const Colour sky{v, v, v};
    ras.detail(1);
    if (t < y0) ras.rect(l, t, r, y0, sky);
    if (b > y1) ras.rect(l, y1, r, b, sky);
    ras.rect(l, y0, x0, y1, sky);
    ras.rect(x1, y0, r, y1, sky);
    ras.detail(detail);
    const Colour bar = pal().mullion;
    for (double x : {0.125 * W, 0.875 * W}) ras.rect(x - 8, t, x + 8, b, bar);
    for (double y : {0.1 * H, 0.9 * H}) ras.rect(l, y - 8, r, y + 8, bar);
}

}  // namespace

void scene_paint_static(Raster &ras, const SceneParams &p, const SceneMapping &m)
{
    ras.detail(p.detail);
    if (p.layout == SceneLayout::flat) {
        const float v = static_cast<float>(kSceneMeanReflectance);
        ras.fill(Colour{v, v, v});
        return;
    }
    paint_chart(ras, m.chart_w, m.chart_h);
    if (p.layout == SceneLayout::backlit) paint_window(ras, p, m.chart_w, m.chart_h, p.detail);
}

void scene_paint_moving(Raster &ras, const SceneParams &p, const SceneMapping &m, double phase, uint64_t frame)
{
    if (p.layout == SceneLayout::flat) return;
    const Palette &c = pal();
    const double W = m.chart_w, H = m.chart_h;
    ras.detail(p.detail);

    // The disc: one turn of an ellipse; red middle, white, black rim.
    const double a = 2 * M_PI * phase;
    const double dx = W / 2 + 0.33 * W * std::cos(a), dy = H / 2 + 0.30 * H * std::sin(a), R = 0.045 * H;
    const Colour red = reflectance(235, 16, 16);
    ras.round(dx, dy, 0, R, [&](double, double, double r, double f, Colour *out) {
        const double inner = std::clamp((0.4 * R - r) / f + 0.5, 0.0, 1.0);
        const double rim = std::clamp((r - 0.894 * R) / f + 0.5, 0.0, 1.0);
        *out = mix(mix(c.white, red, inner), c.night, rim);
        return std::clamp((R - r) / f + 0.5, 0.0, 1.0);
    });

    // The frame counter: six digits on a black plate near the top.
    const double cell = 0.012 * H;
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(frame % 1000000));
    const double width = n * 4 * cell + cell, x0 = W / 2 - width / 2, y0 = 0.06 * H;
    if (x0 + width < ras.left() || x0 > ras.right() || y0 + 7 * cell < ras.top() || y0 > ras.bottom()) return;
    ras.rect(x0, y0, x0 + width, y0 + 7 * cell, c.night);
    const Colour lit = reflectance(235, 235, 16);
    for (int i = 0; i < n; ++i) {
        const uint8_t *g = kDigits[text[i] - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                if (!(g[row] >> (2 - col) & 1)) continue;
                const double sx = x0 + cell + i * 4 * cell + col * cell, sy = y0 + cell + row * cell;
                ras.rect(sx, sy, sx + cell, sy + cell, lit);
            }
    }
}

}  // namespace sim
