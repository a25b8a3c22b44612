// What the sensor makes of the scene's light: integration x gain x iris transmission on the
// chain's relative radiance, noise growing with the gain, clipping at full scale (the picture
// chain's exposure stage); and the ISP's 8-bit exposure statistics of it, zone by zone.
#include <algorithm>
#include <array>
#include <cmath>

#include "exposure_model.h"
#include "picture.h"
#include "sim.h"

namespace sim {
namespace {

// A surface of reflectance 1 at kReferenceLux, exposed this long at 0 dB with the iris open,
// reaches full scale.
constexpr double kReferenceExposureS = 0.01;
constexpr double kNoiseAtUnity = 0.0015, kNoiseMax = 0.1;
// The ISP's noise reduction hides the sensor's own noise up to about this level: the pictures
// carry only what lies beyond it (the statistics see all of it).
constexpr double kNoiseHidden = 0.004;
constexpr int kRawLevels = 4096;

// The ISP's statistics see the raw signal through its tone curve (a 1/2.2 power).
const std::array<uint8_t, kRawLevels> &tone_lut()
{
    static const std::array<uint8_t, kRawLevels> t = [] {
        std::array<uint8_t, kRawLevels> a{};
        for (int q = 0; q < kRawLevels; ++q) a[q] = static_cast<uint8_t>(std::lround(255.0 * std::pow(q / (kRawLevels - 1.0), 1 / 2.2)));
        return a;
    }();
    return t;
}

// About normal, unit deviation: a fixed table walked from a different place each frame, so the
// noise is the same for the same frame and costs nothing per sample.
constexpr uint32_t kNoiseTable = 1u << 16;
const std::array<float, kNoiseTable> &noise_table()
{
    static const std::array<float, kNoiseTable> t = [] {
        std::array<float, kNoiseTable> a{};
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (auto &v : a) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                sum += static_cast<float>(x & 0xFFFFF) / 0xFFFFF;
            }
            v = (sum - 1.5f) * 2.0f;
        }
        return a;
    }();
    return t;
}

uint8_t stat_value(const std::array<uint8_t, kRawLevels> &lut, float s)
{
    const float c = s < 0 ? 0 : s > 1 ? 1 : s;
    return lut[static_cast<size_t>(c * (kRawLevels - 1) + 0.5f)];
}

// One plane: exposed, noise added, clipped to 0..ceiling. The noise table is walked in runs up
// to its end, so each run is a plain loop over two arrays.
void expose_plane(float *p, size_t n, float k, float sigma, uint32_t noise_at, float ceiling)
{
    if (sigma > 0) {
        const float *noise = noise_table().data();
        size_t i = 0;
        uint32_t j = noise_at & (kNoiseTable - 1);
        while (i < n) {
            const size_t run = std::min<size_t>(n - i, kNoiseTable - j);
            float *q = p + i;
            const float *z = noise + j;
            for (size_t m = 0; m < run; ++m) q[m] = std::clamp(q[m] * k + sigma * z[m], 0.0f, ceiling);
            i += run;
            j = 0;
        }
    } else {
        for (size_t i = 0; i < n; ++i) p[i] = std::clamp(p[i] * k, 0.0f, ceiling);
    }
}

// The fused WDR signal (0..range, range = long over short exposure) brought back into 0..1: the
// extended Reinhard curve, whose white is the short frame's full scale.
void compress_plane(float *p, size_t n, float range)
{
    const float inv_w2 = 1.0f / (range * range);
    for (size_t i = 0; i < n; ++i) p[i] = p[i] * (1 + p[i] * inv_w2) / (1 + p[i]);
}

// The exposure stage: the sensor's exposure of the frame on the chain's radiance. A WDR frame
// is the fusion of its long and short exposures: signal up to the short frame's full scale,
// kept whole in the statistics picture (its histogram reads both frames from it) and
// compressed into the picture's range elsewhere.
void exposure_stage(const FrameInfo &f, LinearPicture &pic)
{
    const FrameExposure e = exposure_of(f);
    if (!e.exposed) return;
    const bool wdr = f.wdr_frames > 1 && e.t_short_s > 0 && e.t_s > e.t_short_s;
    const float range = wdr ? static_cast<float>(e.t_s / e.t_short_s) : 1.0f;
    double sigma = e.noise;
    if (!pic.statistics) sigma = sigma > kNoiseHidden ? std::sqrt(sigma * sigma - kNoiseHidden * kNoiseHidden) : 0;
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    const auto k = static_cast<float>(e.factor);
    const uint32_t at = static_cast<uint32_t>(f.frame * 40503u);
    expose_plane(pic.r.data(), n, k, static_cast<float>(sigma), at, range);
    expose_plane(pic.g.data(), n, k, static_cast<float>(sigma), at + 21011u, range);
    expose_plane(pic.b.data(), n, k, static_cast<float>(sigma), at + 39119u, range);
    expose_plane(pic.ir.data(), n, k, 0, 0, range);
    if (wdr && !pic.statistics)
        for (std::vector<float> *plane : {&pic.r, &pic.g, &pic.b}) compress_plane(plane->data(), n, range);
}

const bool registered = [] {
    picture_stage_add(kStageSensor, "exposure", exposure_stage);
    return true;
}();

}  // namespace

FrameExposure exposure_of(const FrameInfo &f)
{
    FrameExposure e;
    e.lux = scene_lux_at(f.time_ns);
    const double sub = f.wdr_frames == 1 ? 1 : f.wdr_frames == 2 ? 2 : 4;
    const double line_s = f.fps > 0 && f.vmax ? 1.0 / (f.fps * f.vmax * sub) : 0;
    e.exposed = line_s > 0;
    e.t_s = f.lines_long * line_s;
    e.t_short_s = f.lines_short * line_s;
    e.gain = std::pow(10.0, f.gain_db / 20.0);
    e.iris = iris_transmission_of(f.frame);
    e.factor = e.t_s * e.gain * e.iris / kReferenceExposureS;
    e.scale = e.lux / kReferenceLux * e.factor;
    e.scale_short = e.lux / kReferenceLux * e.t_short_s * e.gain * e.iris / kReferenceExposureS;
    e.noise = std::min(kNoiseAtUnity * e.gain, kNoiseMax);
    return e;
}

void exposure_histogram(const FrameInfo &f, const uint8_t weights[kAeZoneRows][kAeZoneColumns], uint32_t hist[kAeHistEntries],
                        double *mean)
{
    std::fill(hist, hist + kAeHistEntries, 0u);
    const auto pic = picture_frame_statistics(f);
    const FrameExposure e = exposure_of(f);
    const bool wdr = f.wdr_frames > 1 && e.t_s > e.t_short_s && e.t_short_s > 0;
    const auto short_k = static_cast<float>(wdr ? e.t_short_s / e.t_s : 1);
    const auto &lut = tone_lut();
    const uint32_t w = pic->w, h = pic->h;
    std::array<uint8_t, 4096> zone_col{};
    for (uint32_t x = 0; x < w && x < zone_col.size(); ++x) zone_col[x] = static_cast<uint8_t>(x * kAeZoneColumns / w);
    uint64_t sum = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *zone_row = weights[y * kAeZoneRows / h];
        const size_t row = static_cast<size_t>(y) * w;
        const float *r = pic->r.data() + row, *g = pic->g.data() + row, *b = pic->b.data() + row;
        for (uint32_t x = 0; x < w && x < zone_col.size(); ++x) {
            const float s = 0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x];
            const uint8_t v = stat_value(lut, s);
            sum += v;
            const uint32_t wt = zone_row[zone_col[x]];
            if (!wt) continue;
            if (wdr) {
                hist[256 + v] += wt;
                hist[stat_value(lut, s * short_k)] += wt;
            } else {
                hist[v] += wt;
            }
        }
    }
    if (mean) *mean = w && h ? static_cast<double>(sum) / (static_cast<double>(w) * h) : 0;
}

}  // namespace sim
