// Pictures out of the video-processing group: the crop window through the linear chain at the
// working size, BT.601 limited-range YUV, scaled (bilinear) to the channel's size with mirror
// and flip, then the YUV stages; and the uncompressed snapshot of such a picture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "picture.h"
#include "vpss_model.h"

namespace sim {
namespace {

// 0..1, NaN to 0.
inline float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
inline uint8_t to8(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Working-size Y, U and V planes (chroma at full working resolution). Display values are
// clipped to 0..1 (NaN to 0) first; the results then lie in 16..240 by construction.
void to_yuv(const LinearPicture &pic, std::vector<uint8_t> &y, std::vector<uint8_t> &u, std::vector<uint8_t> &v)
{
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    y.resize(n);
    u.resize(n);
    v.resize(n);
    const float *r = pic.r.data(), *g = pic.g.data(), *b = pic.b.data();
    uint8_t *py = y.data(), *pu = u.data(), *pv = v.data();
    size_t i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time (max/min with the value first: NaN gives the limit).
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    auto unit4 = [&](const float *p) { return _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one); };
    auto comb = [](__m128 R, __m128 G, __m128 B, float k0, float kr, float kg, float kb) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_set1_ps(k0), _mm_mul_ps(R, _mm_set1_ps(kr))),
                                           _mm_add_ps(_mm_mul_ps(G, _mm_set1_ps(kg)), _mm_mul_ps(B, _mm_set1_ps(kb)))));
    };
    auto store8 = [](uint8_t *d, __m128i lo, __m128i hi) {
        const __m128i w = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(w, w));
    };
    for (; i + 8 <= n; i += 8) {
        const __m128 R0 = unit4(r + i), G0 = unit4(g + i), B0 = unit4(b + i);
        const __m128 R1 = unit4(r + i + 4), G1 = unit4(g + i + 4), B1 = unit4(b + i + 4);
        store8(py + i, comb(R0, G0, B0, 16.5f, 65.481f, 128.553f, 24.966f), comb(R1, G1, B1, 16.5f, 65.481f, 128.553f, 24.966f));
        store8(pu + i, comb(R0, G0, B0, 128.5f, -37.797f, -74.203f, 112.0f), comb(R1, G1, B1, 128.5f, -37.797f, -74.203f, 112.0f));
        store8(pv + i, comb(R0, G0, B0, 128.5f, 112.0f, -93.786f, -18.214f), comb(R1, G1, B1, 128.5f, 112.0f, -93.786f, -18.214f));
    }
#endif
    for (; i < n; ++i) {
        const Yuv c = display_to_yuv(r[i], g[i], b[i]);
        py[i] = c.y;
        pu[i] = c.u;
        pv[i] = c.v;
    }
}

// Source positions (index and 1/256 weight of the next sample) for each destination sample.
struct Taps {
    std::vector<uint32_t> i;
    std::vector<uint16_t> w;
};

void taps(uint32_t src, uint32_t dst, bool reverse, Taps &t)
{
    t.i.resize(dst);
    t.w.resize(dst);
    const double k = static_cast<double>(src) / dst;
    for (uint32_t d = 0; d < dst; ++d) {
        const double f = std::clamp((d + 0.5) * k - 0.5, 0.0, static_cast<double>(src - 1));
        uint32_t i = static_cast<uint32_t>(f);
        uint16_t w = static_cast<uint16_t>(std::lround((f - i) * 256));
        if (i + 1 >= src) {
            i = src - 1;
            w = 0;
        }
        const uint32_t at = reverse ? dst - 1 - d : d;
        t.i[at] = i;
        t.w[at] = w;
    }
}

// Exactly twice the size each way (the usual working size): each output sample is 3/4 of its
// nearer source sample and 1/4 of the next one, in 16-bit sums the compiler vectorises.
void scale_plane_x2(const uint8_t *src, uint32_t sw, uint32_t sh, uint8_t *dst, bool mirror, bool flip)
{
    const uint32_t dw = 2 * sw, dh = 2 * sh;
    static thread_local std::vector<uint16_t> across, prev, next;
    across.resize(static_cast<size_t>(sh) * dw);
    prev.resize(sw);
    next.resize(sw);
    // Across, times 4: out[2i] = s[i-1] + 3 s[i], out[2i+1] = 3 s[i] + s[i+1] (edges repeated).
    for (uint32_t y = 0; y < sh; ++y) {
        const uint8_t *s = src + static_cast<size_t>(y) * sw;
        uint16_t *a = across.data() + static_cast<size_t>(y) * dw;
        uint16_t *p = prev.data(), *n = next.data();
        p[0] = s[0];
        for (uint32_t i = 1; i < sw; ++i) p[i] = s[i - 1];
        for (uint32_t i = 0; i + 1 < sw; ++i) n[i] = s[i + 1];
        n[sw - 1] = s[sw - 1];
        if (!mirror) {
            for (uint32_t i = 0; i < sw; ++i) {
                a[2 * i] = static_cast<uint16_t>(p[i] + 3 * s[i]);
                a[2 * i + 1] = static_cast<uint16_t>(3 * s[i] + n[i]);
            }
        } else {
            for (uint32_t i = 0; i < sw; ++i) {
                a[dw - 1 - 2 * i] = static_cast<uint16_t>(p[i] + 3 * s[i]);
                a[dw - 2 - 2 * i] = static_cast<uint16_t>(3 * s[i] + n[i]);
            }
        }
    }
    // Down, times 4 again: rows 2j and 2j+1 from rows j-1, j and j+1.
    for (uint32_t j = 0; j < sh; ++j) {
        const uint16_t *up = across.data() + static_cast<size_t>(j ? j - 1 : 0) * dw;
        const uint16_t *mid = across.data() + static_cast<size_t>(j) * dw;
        const uint16_t *down = across.data() + static_cast<size_t>(j + 1 < sh ? j + 1 : j) * dw;
        uint8_t *d0 = dst + static_cast<size_t>(flip ? dh - 1 - 2 * j : 2 * j) * dw;
        uint8_t *d1 = dst + static_cast<size_t>(flip ? dh - 2 - 2 * j : 2 * j + 1) * dw;
        for (uint32_t x = 0; x < dw; ++x) d0[x] = static_cast<uint8_t>((up[x] + 3 * mid[x] + 8) >> 4);
        for (uint32_t x = 0; x < dw; ++x) d1[x] = static_cast<uint8_t>((3 * mid[x] + down[x] + 8) >> 4);
    }
}

// Separable: each source row is scaled across into 8.8 fixed point, then rows are blended down.
void scale_plane(const uint8_t *src, uint32_t sw, uint32_t sh, uint8_t *dst, uint32_t dw, uint32_t dh, bool mirror, bool flip)
{
    if (dw == 2 * sw && dh == 2 * sh && sw > 1 && sh > 1) return scale_plane_x2(src, sw, sh, dst, mirror, flip);
    if (dw == sw && dh == sh) {
        for (uint32_t y = 0; y < sh; ++y) {
            const uint8_t *s = src + static_cast<size_t>(y) * sw;
            uint8_t *d = dst + static_cast<size_t>(flip ? dh - 1 - y : y) * dw;
            if (mirror)
                std::reverse_copy(s, s + sw, d);
            else
                std::memcpy(d, s, sw);
        }
        return;
    }
    static thread_local Taps tx, ty;
    static thread_local std::vector<uint16_t> across;
    taps(sw, dw, mirror, tx);
    taps(sh, dh, flip, ty);
    const bool same_w = sw == dw && !mirror;
    across.resize(static_cast<size_t>(sh) * dw);
    // Only the source rows some destination row uses.
    static thread_local std::vector<uint8_t> used;
    used.assign(sh, 0);
    for (uint32_t y = 0; y < dh; ++y) {
        used[ty.i[y]] = 1;
        if (ty.w[y]) used[ty.i[y] + 1] = 1;
    }
    const uint32_t *xi = tx.i.data();
    const uint16_t *xw = tx.w.data();
    for (uint32_t y = 0; y < sh; ++y) {
        if (!used[y]) continue;
        const uint8_t *s = src + static_cast<size_t>(y) * sw;
        uint16_t *a = across.data() + static_cast<size_t>(y) * dw;
        if (same_w) {
            for (uint32_t x = 0; x < dw; ++x) a[x] = static_cast<uint16_t>(s[x] << 8);
            continue;
        }
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t i = xi[x], wx = xw[x];
            const uint32_t j = wx ? i + 1 : i;
            a[x] = static_cast<uint16_t>(s[i] * (256 - wx) + s[j] * wx);
        }
    }
    for (uint32_t y = 0; y < dh; ++y) {
        const uint16_t *a0 = across.data() + static_cast<size_t>(ty.i[y]) * dw;
        const uint32_t wy = ty.w[y];
        const uint16_t *a1 = wy ? a0 + dw : a0;
        uint8_t *d = dst + static_cast<size_t>(y) * dw;
        for (uint32_t x = 0; x < dw; ++x) d[x] = static_cast<uint8_t>((a0[x] * (256 - wy) + a1[x] * wy + 32768) >> 16);
    }
}

}  // namespace

Yuv display_to_yuv(float r, float g, float b)
{
    const float R = unit(r), G = unit(g), B = unit(b);
    return {to8(16 + 65.481f * R + 128.553f * G + 24.966f * B), to8(128 - 37.797f * R - 74.203f * G + 112.0f * B),
            to8(128 + 112.0f * R - 93.786f * G - 18.214f * B)};
}

void picture_render(const FrameInfo &frame, const PictureView &in, Picture &out)
{
    const uint32_t ow = out.w & ~1u, oh = out.h & ~1u;
    if (ow == 0 || oh == 0 || ow != out.w || oh != out.h || out.y.size() < static_cast<size_t>(ow) * oh) return;
    PictureView v = in;
    v.sensor_w = std::max<uint32_t>(v.sensor_w, 2);
    v.sensor_h = std::max<uint32_t>(v.sensor_h, 2);
    // Keep the window inside the picture.
    v.w = std::clamp<uint32_t>(v.w, 2, v.sensor_w);
    v.h = std::clamp<uint32_t>(v.h, 2, v.sensor_h);
    v.x = std::clamp<int32_t>(v.x, 0, static_cast<int32_t>(v.sensor_w - v.w));
    v.y = std::clamp<int32_t>(v.y, 0, static_cast<int32_t>(v.sensor_h - v.h));

    const uint32_t div = picture_divisor();
    const uint32_t ww = std::max<uint32_t>(1, std::min(v.w, (ow + div - 1) / div));
    const uint32_t wh = std::max<uint32_t>(1, std::min(v.h, (oh + div - 1) / div));
    static thread_local LinearPicture pic;
    static thread_local std::vector<uint8_t> y, u, vv;
    PictureWindow win{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.w), static_cast<double>(v.h),
                      v.sensor_w, v.sensor_h};
    picture_linear(frame, win, ww, wh, INT_MAX, pic);
    to_yuv(pic, y, u, vv);
    scale_plane(y.data(), ww, wh, out.y.data(), ow, oh, v.mirror, v.flip);
    scale_plane(u.data(), ww, wh, out.u.data(), ow / 2, oh / 2, v.mirror, v.flip);
    scale_plane(vv.data(), ww, wh, out.v.data(), ow / 2, oh / 2, v.mirror, v.flip);
    picture_yuv_stages_run(frame, out);
}

PictureView picture_view_now(const FrameInfo &frame)
{
    const VpssGroupView g = vpss_group(0);
    const VpssChnView c = vpss_channel(0, 0);
    const VpssWindow win = vpss_window(0);
    PictureView v;
    v.sensor_w = g.max_w ? g.max_w : (frame.width ? frame.width : 1920);
    v.sensor_h = g.max_h ? g.max_h : (frame.height ? frame.height : 1080);
    if (win.w && win.h) {
        v.x = win.x;
        v.y = win.y;
        v.w = win.w;
        v.h = win.h;
    } else {
        v.w = v.sensor_w;
        v.h = v.sensor_h;
    }
    v.mirror = c.mirror;
    v.flip = c.flip;
    return v;
}

bool picture_write_ppm(const Picture &pic, const std::string &file)
{
    // Whole to a temporary file, then renamed: a reader never sees half a picture.
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "P6\n" << pic.w << ' ' << pic.h << "\n255\n";
        std::vector<uint8_t> row(static_cast<size_t>(pic.w) * 3);
        auto clip = [](double c) { return static_cast<uint8_t>(std::clamp(std::lround(c), 0L, 255L)); };
        for (uint32_t y = 0; y < pic.h; ++y) {
            for (uint32_t x = 0; x < pic.w; ++x) {
                const double Y = 1.164 * (pic.y[static_cast<size_t>(y) * pic.w + x] - 16);
                const double U = pic.u[static_cast<size_t>(y / 2) * (pic.w / 2) + x / 2] - 128.0;
                const double V = pic.v[static_cast<size_t>(y / 2) * (pic.w / 2) + x / 2] - 128.0;
                row[3 * x] = clip(Y + 1.596 * V);
                row[3 * x + 1] = clip(Y - 0.392 * U - 0.813 * V);
                row[3 * x + 2] = clip(Y + 2.017 * U);
            }
            out.write(reinterpret_cast<const char *>(row.data()), static_cast<std::streamsize>(row.size()));
        }
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
