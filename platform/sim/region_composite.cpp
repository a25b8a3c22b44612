// Drawing regions into a YUV picture: overlays blended by their ARGB1555 alpha bit, covers
// filled solid. Runs over every pixel of an overlay on every picture, so it is built optimised
// and without sanitizer instrumentation (platform/CMakeLists.txt); its caller owns the buffers
// and this file clips every write to the picture.
#include <algorithm>
#include <array>
#include <cmath>

#include "picture.h"
#include "region_model.h"

namespace sim {
namespace {

// YUV of every ARGB1555 colour (the alpha bit ignored): 5-bit channels expanded to 8 bits.
const std::array<Yuv, 32768> &argb1555_yuv()
{
    static const std::array<Yuv, 32768> &t = *[] {
        auto *a = new std::array<Yuv, 32768>;
        for (uint32_t w = 0; w < 32768; ++w) {
            auto ex = [](uint32_t v) { return static_cast<float>((v << 3) | (v >> 2)) / 255.0f; };
            (*a)[w] = display_to_yuv(ex((w >> 10) & 31), ex((w >> 5) & 31), ex(w & 31));
        }
        return a;
    }();
    return t;
}

inline uint8_t blend(uint8_t under, uint8_t over, uint32_t a)
{
    return static_cast<uint8_t>((under * (255 - a) + over * a + 127) / 255);
}

}  // namespace

void composite_overlay(Picture &pic, const uint16_t *words, const uint8_t *rows, uint32_t w, uint32_t h, int32_t x,
                       int32_t y, uint32_t fg_alpha, uint32_t bg_alpha)
{
    if (!words || pic.w == 0 || pic.h == 0) return;
    fg_alpha = std::min(fg_alpha, 255u);
    bg_alpha = std::min(bg_alpha, 255u);
    const auto &lut = argb1555_yuv();
    const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(pic.w, int64_t(x) + w);
    const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(pic.h, int64_t(y) + h);
    const uint32_t cw = pic.w / 2;
    for (int64_t py = y0; py < y1; ++py) {
        const uint32_t ry = static_cast<uint32_t>(py - y);
        if (bg_alpha == 0 && rows && !rows[ry]) continue;
        const uint16_t *src = words + static_cast<size_t>(ry) * w;
        uint8_t *yrow = pic.y.data() + static_cast<size_t>(py) * pic.w;
        const bool chroma = (py & 1) == 0;
        uint8_t *urow = pic.u.data() + static_cast<size_t>(py / 2) * cw;
        uint8_t *vrow = pic.v.data() + static_cast<size_t>(py / 2) * cw;
        for (int64_t px = x0; px < x1; ++px) {
            const uint16_t word = src[px - x];
            const uint32_t a = (word & 0x8000) ? fg_alpha : bg_alpha;
            if (a == 0) continue;
            const Yuv c = lut[word & 0x7FFF];
            yrow[px] = blend(yrow[px], c.y, a);
            if (chroma && (px & 1) == 0) {
                urow[px / 2] = blend(urow[px / 2], c.u, a);
                vrow[px / 2] = blend(vrow[px / 2], c.v, a);
            }
        }
    }
}

void composite_cover(Picture &pic, const std::array<std::pair<int32_t, int32_t>, 4> &corners, uint32_t rgb)
{
    if (pic.w == 0 || pic.h == 0) return;
    const Yuv c = display_to_yuv(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f);
    int64_t ymin = corners[0].second, ymax = ymin;
    for (const auto &p : corners) {
        ymin = std::min<int64_t>(ymin, p.second);
        ymax = std::max<int64_t>(ymax, p.second);
    }
    ymin = std::max<int64_t>(ymin, 0);
    ymax = std::min<int64_t>(ymax, pic.h);
    const uint32_t cw = pic.w / 2;
    for (int64_t py = ymin; py < ymax; ++py) {
        // Span of the convex shape on this row: where the row's centre crosses the edges (the
        // shape covers the pixels whose centres lie inside it).
        const double cy = py + 0.5;
        double lo = 1e18, hi = -1e18;
        for (int i = 0; i < 4; ++i) {
            const auto [ax, ay] = corners[i];
            const auto [bx, by] = corners[(i + 1) % 4];
            if (ay == by) continue;
            if (cy < std::min(ay, by) || cy > std::max(ay, by)) continue;
            const double ix = ax + (cy - ay) * double(bx - ax) / double(by - ay);
            lo = std::min(lo, ix);
            hi = std::max(hi, ix);
        }
        if (lo > hi) continue;
        const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(lo - 0.5)));
        const int64_t x1 = std::min<int64_t>(pic.w, static_cast<int64_t>(std::ceil(hi - 0.5)));
        if (x0 >= x1) continue;
        std::fill(pic.y.begin() + py * pic.w + x0, pic.y.begin() + py * pic.w + x1, c.y);
        if ((py & 1) == 0) {
            const int64_t c0 = (x0 + 1) / 2, c1 = (x1 + 1) / 2;
            for (int64_t cx = c0; cx < c1 && cx < cw; ++cx) {
                pic.u[static_cast<size_t>(py / 2) * cw + cx] = c.u;
                pic.v[static_cast<size_t>(py / 2) * cw + cx] = c.v;
            }
        }
    }
}

}  // namespace sim
