// The picture chain's per-pixel loops, kept together: they run over every pixel of every
// rendered frame, on raw planes whose sizes the callers own.
#include "picture_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "picture.h"

namespace sim::kernel {
namespace {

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

#if defined(__SSE2__)
// Eight 16-bit lanes in reverse order.
inline __m128i reverse16(__m128i v)
{
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}
#endif

// One source row across, twice as wide, times 4: out[2i] = s[i-1] + 3 s[i],
// out[2i+1] = 3 s[i] + s[i+1] (edges repeated); right to left when mirrored.
void across_x2(const uint8_t *s, uint32_t sw, uint16_t *a, bool mirror)
{
    const uint32_t dw = 2 * sw;
    auto put = [&](uint32_t i, uint16_t even, uint16_t odd) {
        if (mirror) {
            a[dw - 1 - 2 * i] = even;
            a[dw - 2 - 2 * i] = odd;
        } else {
            a[2 * i] = even;
            a[2 * i + 1] = odd;
        }
    };
    auto one = [&](uint32_t i) {
        const uint32_t p = s[i ? i - 1 : 0], c = s[i], n = s[i + 1 < sw ? i + 1 : i];
        put(i, static_cast<uint16_t>(p + 3 * c), static_cast<uint16_t>(3 * c + n));
    };
    uint32_t i = 0;
    one(i++);
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    for (; i + 9 <= sw; i += 8) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i - 1)), z);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i)), z);
        const __m128i n = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i + 1)), z);
        const __m128i c3 = _mm_add_epi16(c, _mm_add_epi16(c, c));
        const __m128i even = _mm_add_epi16(p, c3), odd = _mm_add_epi16(c3, n);
        const __m128i lo = _mm_unpacklo_epi16(even, odd), hi = _mm_unpackhi_epi16(even, odd);
        if (mirror) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a + dw - 2 * i - 8), reverse16(lo));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a + dw - 2 * i - 16), reverse16(hi));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a + 2 * i), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a + 2 * i + 8), hi);
        }
    }
#endif
    for (; i < sw; ++i) one(i);
}

// (x + 3 y + 8) / 16 of two rows of 4x samples, to bytes.
void down_x2(const uint16_t *x, const uint16_t *y, uint8_t *d, uint32_t n)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(8);
    for (; i + 16 <= n; i += 16) {
        __m128i v[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i + 8 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + i + 8 * k));
            v[k] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, eight), _mm_add_epi16(b, _mm_add_epi16(b, b))), 4);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(v[0], v[1]));
    }
#endif
    for (; i < n; ++i) d[i] = static_cast<uint8_t>((x[i] + 3 * y[i] + 8) >> 4);
}

// Exactly twice the size each way (the usual working size): each output sample is 3/4 of its
// nearer source sample and 1/4 of the next one.
void scale_x2(const uint8_t *src, uint32_t sw, uint32_t sh, uint8_t *dst, bool mirror, bool flip)
{
    const uint32_t dw = 2 * sw, dh = 2 * sh;
    static thread_local std::vector<uint16_t> across;
    across.resize(static_cast<size_t>(sh) * dw);
    for (uint32_t y = 0; y < sh; ++y) across_x2(src + static_cast<size_t>(y) * sw, sw, across.data() + static_cast<size_t>(y) * dw, mirror);
    // Down: rows 2j and 2j+1 from rows j-1, j and j+1.
    for (uint32_t j = 0; j < sh; ++j) {
        const uint16_t *up = across.data() + static_cast<size_t>(j ? j - 1 : 0) * dw;
        const uint16_t *mid = across.data() + static_cast<size_t>(j) * dw;
        const uint16_t *down = across.data() + static_cast<size_t>(j + 1 < sh ? j + 1 : j) * dw;
        down_x2(up, mid, dst + static_cast<size_t>(flip ? dh - 1 - 2 * j : 2 * j) * dw, dw);
        down_x2(down, mid, dst + static_cast<size_t>(flip ? dh - 2 - 2 * j : 2 * j + 1) * dw, dw);
    }
}

}  // namespace

void scale_plane(const uint8_t *src, uint32_t sw, uint32_t sh, uint8_t *dst, uint32_t dw, uint32_t dh, bool mirror, bool flip)
{
    if (dw == 2 * sw && dh == 2 * sh && sw > 1 && sh > 1) return scale_x2(src, sw, sh, dst, mirror, flip);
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

void multiply(const float *src, float k, float *dst, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 kk = _mm_set1_ps(k);
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), kk));
#endif
    for (; i < n; ++i) dst[i] = src[i] * k;
}

void luma(const float *r, const float *g, const float *b, float k, float *dst, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 kr = _mm_set1_ps(0.2126f * k), kg = _mm_set1_ps(0.7152f * k), kb = _mm_set1_ps(0.0722f * k);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r + i), kr), _mm_mul_ps(_mm_loadu_ps(g + i), kg)),
                                         _mm_mul_ps(_mm_loadu_ps(b + i), kb)));
#endif
    for (; i < n; ++i) dst[i] = (0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i]) * k;
}

void table(float *p, size_t n, const float *t, int size)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Four indices at a time without branches (max/min with the value first: NaN gives 0).
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(static_cast<float>(size)), half = _mm_set1_ps(0.5f);
    alignas(16) int32_t k[4];
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(p + i), top), zero), top);
        _mm_store_si128(reinterpret_cast<__m128i *>(k), _mm_cvttps_epi32(_mm_add_ps(v, half)));
        p[i] = t[k[0]];
        p[i + 1] = t[k[1]];
        p[i + 2] = t[k[2]];
        p[i + 3] = t[k[3]];
    }
#endif
    for (; i < n; ++i) {
        const float v = p[i];
        p[i] = t[v > 0 ? (v < 1 ? static_cast<int>(v * size + 0.5f) : size) : 0];
    }
}

float srgb(float v)
{
    const double x = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN to 0
    return static_cast<float>(x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
}

void to_yuv(const float *r, const float *g, const float *b, size_t n, uint8_t *py, uint8_t *pu, uint8_t *pv)
{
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

}  // namespace sim::kernel
