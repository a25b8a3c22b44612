// The picture chain's per-pixel kernels against plain per-pixel references, at sizes that leave
// the vector loops' tails and edges something to do.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picture.h"
#include "picture_kernels.h"

namespace {

using namespace sim;

std::vector<float> values(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.2f, 1.3f);  // some out of range on both sides
    std::vector<float> v(n);
    for (float &x : v) x = d(rng);
    if (n > 2) v[n / 2] = std::nanf("");
    return v;
}

const size_t kSizes[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1001};

TEST(PictureKernels, MultiplyAndLuminance)
{
    for (size_t n : kSizes) {
        const auto r = values(n, 1), g = values(n, 2), b = values(n, 3);
        std::vector<float> out(n + 1, -7);
        kernel::multiply(r.data(), 0.75f, out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(r[i])) continue;
            EXPECT_FLOAT_EQ(out[i], r[i] * 0.75f) << n << " " << i;
        }
        EXPECT_EQ(out[n], -7) << "nothing written past the end";
        kernel::luma(r.data(), g.data(), b.data(), 2.0f, out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(r[i])) continue;
            EXPECT_NEAR(out[i], (0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i]) * 2, 1e-5) << n << " " << i;
        }
        EXPECT_EQ(out[n], -7);
    }
}

TEST(PictureKernels, ToneTableClipsAndTakesNaNAsBlack)
{
    std::vector<float> table(1025);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 1024;  // identity
    for (size_t n : kSizes) {
        const auto in = values(n, 4);
        auto p = in;
        p.push_back(-7);
        kernel::table(p.data(), n, table.data(), 1024);
        for (size_t i = 0; i < n; ++i) {
            const float want = std::isnan(in[i]) ? 0 : std::clamp(in[i], 0.0f, 1.0f);
            EXPECT_NEAR(p[i], want, 0.5 / 1024 + 1e-6) << n << " " << i;
        }
        EXPECT_EQ(p[n], -7);
    }
    EXPECT_NEAR(kernel::srgb(0.18f), 0.4614, 1e-3);
    EXPECT_NEAR(kernel::srgb(0.002f), 0.02584, 1e-5);
}

TEST(PictureKernels, YuvMatchesThePixelConversion)
{
    for (size_t n : kSizes) {
        const auto r = values(n, 5), g = values(n, 6), b = values(n, 7);
        std::vector<uint8_t> y(n + 1, 7), u(n + 1, 7), v(n + 1, 7);
        kernel::to_yuv(r.data(), g.data(), b.data(), n, y.data(), u.data(), v.data());
        for (size_t i = 0; i < n; ++i) {
            const Yuv c = display_to_yuv(r[i], g[i], b[i]);
            EXPECT_NEAR(y[i], c.y, 1) << n << " " << i;
            EXPECT_NEAR(u[i], c.u, 1) << n << " " << i;
            EXPECT_NEAR(v[i], c.v, 1) << n << " " << i;
        }
        EXPECT_EQ(y[n], 7);
        EXPECT_EQ(u[n], 7);
        EXPECT_EQ(v[n], 7);
    }
}

// Bilinear with pixel centres aligned, edges repeated, in doubles.
std::vector<uint8_t> reference(const std::vector<uint8_t> &s, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    std::vector<uint8_t> d(static_cast<size_t>(dw) * dh);
    auto at = [&](double f, uint32_t n, uint32_t &i0, uint32_t &i1, double &w) {
        f = std::clamp(f, 0.0, static_cast<double>(n - 1));
        i0 = static_cast<uint32_t>(f);
        i1 = std::min(i0 + 1, n - 1);
        w = f - i0;
    };
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            uint32_t x0, x1, y0, y1;
            double wx, wy;
            at((x + 0.5) * sw / dw - 0.5, sw, x0, x1, wx);
            at((y + 0.5) * sh / dh - 0.5, sh, y0, y1, wy);
            auto p = [&](uint32_t xx, uint32_t yy) { return static_cast<double>(s[static_cast<size_t>(yy) * sw + xx]); };
            const double v = (p(x0, y0) * (1 - wx) + p(x1, y0) * wx) * (1 - wy) + (p(x0, y1) * (1 - wx) + p(x1, y1) * wx) * wy;
            d[static_cast<size_t>(y) * dw + x] = static_cast<uint8_t>(std::lround(v));
        }
    return d;
}

TEST(PictureKernels, ScalingWithMirrorAndFlip)
{
    struct Case {
        uint32_t sw, sh, dw, dh;
    } cases[] = {{8, 4, 16, 8}, {9, 5, 18, 10}, {17, 3, 34, 6}, {37, 11, 74, 22}, {10, 6, 10, 6},
                 {7, 5, 20, 13}, {30, 20, 16, 9}, {2, 2, 4, 4}, {1, 1, 6, 2}};
    std::mt19937 rng(9);
    for (const Case &c : cases) {
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (uint8_t &v : src) v = static_cast<uint8_t>(rng());
        const auto want = reference(src, c.sw, c.sh, c.dw, c.dh);
        for (int mf = 0; mf < 4; ++mf) {
            const bool mirror = mf & 1, flip = mf & 2;
            std::vector<uint8_t> out(static_cast<size_t>(c.dw) * c.dh + 1, 7);
            kernel::scale_plane(src.data(), c.sw, c.sh, out.data(), c.dw, c.dh, mirror, flip);
            EXPECT_EQ(out.back(), 7) << c.sw << "x" << c.sh;
            int worst = 0;
            for (uint32_t y = 0; y < c.dh; ++y)
                for (uint32_t x = 0; x < c.dw; ++x) {
                    const uint32_t sx = mirror ? c.dw - 1 - x : x, sy = flip ? c.dh - 1 - y : y;
                    worst = std::max(worst, std::abs(out[static_cast<size_t>(y) * c.dw + x] - want[static_cast<size_t>(sy) * c.dw + sx]));
                }
            EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " mirror " << mirror << " flip " << flip;
        }
    }
}

}  // namespace
