// The static test chart of the simulated scene, drawn once per picture size.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "scene.h"

namespace sim {

Yuv rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b)
{
    const double R = r, G = g, B = b;
    auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {clip(16 + (65.481 * R + 128.553 * G + 24.966 * B) / 255),
            clip(128 + (-37.797 * R - 74.203 * G + 112.0 * B) / 255),
            clip(128 + (112.0 * R - 93.786 * G - 18.214 * B) / 255)};
}

namespace {

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(uint32_t w, uint32_t h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, Rgb{118, 118, 118}) {}
    void set(long x, long y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < static_cast<long>(w_) && y < static_cast<long>(h_)) px_[static_cast<size_t>(y) * w_ + x] = c;
    }
    void rect(double x0, double y0, double x1, double y1, Rgb c)
    {
        for (long y = std::lround(y0); y < std::lround(y1); ++y)
            for (long x = std::lround(x0); x < std::lround(x1); ++x) set(x, y, c);
    }
    Picture to_i420() const
    {
        Picture p;
        p.resize(w_, h_);
        for (uint32_t y = 0; y < h_; ++y)
            for (uint32_t x = 0; x < w_; ++x) {
                const Rgb &c = px_[static_cast<size_t>(y) * w_ + x];
                p.y[static_cast<size_t>(y) * w_ + x] = rgb_to_yuv(c.r, c.g, c.b).y;
            }
        const uint32_t cw = w_ / 2, ch = h_ / 2;
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x) {
                int r = 0, g = 0, b = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        const Rgb &c = px_[static_cast<size_t>(2 * y + dy) * w_ + 2 * x + dx];
                        r += c.r;
                        g += c.g;
                        b += c.b;
                    }
                Yuv yuv = rgb_to_yuv(static_cast<uint8_t>(r / 4), static_cast<uint8_t>(g / 4), static_cast<uint8_t>(b / 4));
                p.u[static_cast<size_t>(y) * cw + x] = yuv.u;
                p.v[static_cast<size_t>(y) * cw + x] = yuv.v;
            }
        return p;
    }
    uint32_t w() const { return w_; }
    uint32_t h() const { return h_; }

private:
    uint32_t w_, h_;
    std::vector<Rgb> px_;
};

constexpr Rgb kBlack{16, 16, 16}, kWhite{235, 235, 235}, kDark{70, 70, 70};

void draw_chart(Canvas &c)
{
    const double W = c.w(), H = c.h(), s = H / 1080.0;
    const double cx = W / 2, cy = H / 2;

    // Grid: thin lines every 120 lines' worth, the centre lines double.
    const double step = 120 * s;
    for (double x = std::fmod(cx, step); x < W; x += step) c.rect(x, 0, x + (std::fabs(x - cx) < 1 ? 2 : 1), H, kDark);
    for (double y = std::fmod(cy, step); y < H; y += step) c.rect(0, y, W, y + (std::fabs(y - cy) < 1 ? 2 : 1), kDark);

    // Ruler along the top: a tick every 10 pixels, longer every 50 and 100.
    c.rect(0, 0, W, 40 * s, Rgb{200, 200, 200});
    for (long x = 0; x < static_cast<long>(W); x += 10) {
        double len = x % 100 == 0 ? 36 : x % 50 == 0 ? 24 : 12;
        c.rect(x, 0, x + 1, len * s, kBlack);
    }

    // Siemens star at the centre with rings around it.
    const double R = 0.18 * H;
    for (long y = std::lround(cy - R); y <= std::lround(cy + R); ++y)
        for (long x = std::lround(cx - R); x <= std::lround(cx + R); ++x) {
            double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            if (d > R) continue;
            if (d < 0.03 * H) {
                c.set(x, y, Rgb{128, 128, 128});
                continue;
            }
            double a = std::atan2(dy, dx) + M_PI;
            int spoke = static_cast<int>(a / (2 * M_PI) * 72);
            c.set(x, y, spoke % 2 ? kBlack : kWhite);
        }
    for (double rr : {R * 1.12, R * 1.24, R * 1.36})
        for (int i = 0; i < 4000; ++i) {
            double a = i * 2 * M_PI / 4000;
            c.set(std::lround(cx + rr * std::cos(a)), std::lround(cy + rr * std::sin(a)), kWhite);
        }

    // Resolution wedges: groups of stripes of period 2, 3, 4, 6 and 8 pixels, vertical on the
    // left, horizontal on the right.
    const int periods[] = {2, 3, 4, 6, 8};
    for (int i = 0; i < 5; ++i) {
        double y0 = (0.30 + i * 0.07) * H, y1 = y0 + 0.055 * H;
        double x0 = 0.05 * W, x1 = 0.22 * W;
        for (long x = std::lround(x0); x < std::lround(x1); ++x) {
            bool on = (x % periods[i]) < (periods[i] + 1) / 2;
            c.rect(x, y0, x + 1, y1, on ? kWhite : kBlack);
        }
        double hx0 = 0.78 * W, hx1 = 0.95 * W;
        for (long y = std::lround(y0); y < std::lround(y1); ++y) {
            bool on = (y % periods[i]) < (periods[i] + 1) / 2;
            c.rect(hx0, y, hx1, y + 1, on ? kWhite : kBlack);
        }
    }

    // Grey steps and colour patches along the bottom.
    for (int i = 0; i < 8; ++i) {
        uint8_t g = static_cast<uint8_t>(16 + i * 31);
        c.rect((0.10 + i * 0.1) * W, 0.70 * H, (0.20 + i * 0.1) * W, 0.76 * H, Rgb{g, g, g});
    }
    const Rgb bars[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    for (int i = 0; i < 8; ++i) c.rect((0.10 + i * 0.1) * W, 0.78 * H, (0.20 + i * 0.1) * W, 0.92 * H, bars[i]);

    // Corner markers, each with a white square at its outer corner: red top left, green top
    // right, blue bottom left, yellow bottom right.
    const double m = 0.10 * H, in = 0.05 * H, k = 0.035 * H;
    struct Corner {
        double x, y;
        Rgb col;
        int sx, sy;
    } corners[] = {{in, in + 40 * s, Rgb{235, 16, 16}, 0, 0},
                   {W - in - m, in + 40 * s, Rgb{16, 235, 16}, 1, 0},
                   {in, H - in - m, Rgb{16, 16, 235}, 0, 1},
                   {W - in - m, H - in - m, Rgb{235, 235, 16}, 1, 1}};
    for (const Corner &q : corners) {
        c.rect(q.x, q.y, q.x + m, q.y + m, q.col);
        double wx = q.sx ? q.x + m - k : q.x, wy = q.sy ? q.y + m - k : q.y;
        c.rect(wx, wy, wx + k, wy + k, kWhite);
    }
}

}  // namespace

std::shared_ptr<const Picture> scene_chart(uint32_t w, uint32_t h)
{
    static std::mutex mu;
    static auto &cache = *new std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Picture>>;  // lives until the process ends
    w &= ~1u;
    h &= ~1u;
    std::lock_guard lk(mu);
    auto &slot = cache[{w, h}];
    if (!slot) {
        Canvas c(w, h);
        draw_chart(c);
        slot = std::make_shared<const Picture>(c.to_i420());
    }
    return slot;
}

SceneDisc scene_disc(uint32_t w, uint32_t h, double t_s)
{
    const double a = 2 * M_PI * t_s / 4.0;  // one turn in four seconds
    return {w / 2.0 + 0.33 * w * std::cos(a), h / 2.0 + 0.30 * h * std::sin(a), 0.045 * h};
}

}  // namespace sim
