// What the sensor makes of the scene's light: integration x gain x iris transmission x light on
// the scene's reflectance, noise growing with the gain, clipping at full scale; and the ISP's
// 8-bit exposure statistics of it, zone by zone.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "exposure_model.h"
#include "scene.h"
#include "sim.h"

namespace sim {
namespace {

// Full scale for a white surface at 400 lux exposed 10 ms at 0 dB with the iris open.
constexpr double kFullScaleLuxSeconds = 4.0;
constexpr double kNoiseAtUnity = 0.0015, kNoiseMax = 0.1;
constexpr int kStatW = kAeZoneColumns * kAeZoneSamples, kStatH = kAeZoneRows * kAeZoneSamples;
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

using Reflectance = std::vector<float>;  // kStatW x kStatH

// The chart's reflectance at the statistics' sample points (its display values linearised).
std::shared_ptr<const Reflectance> chart_reflectance(uint32_t w, uint32_t h)
{
    static std::mutex mu;
    static auto &cache = *new std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Reflectance>>;
    std::lock_guard lk(mu);
    auto &slot = cache[{w, h}];
    if (!slot) {
        auto chart = scene_chart(w, h);
        auto r = std::make_shared<Reflectance>(static_cast<size_t>(kStatW) * kStatH);
        for (int y = 0; y < kStatH; ++y)
            for (int x = 0; x < kStatW; ++x) {
                const uint32_t cx = static_cast<uint32_t>((x + 0.5) * chart->w / kStatW);
                const uint32_t cy = static_cast<uint32_t>((y + 0.5) * chart->h / kStatH);
                const double v = std::clamp((chart->y[static_cast<size_t>(cy) * chart->w + cx] - 16.0) / 219.0, 0.0, 1.0);
                (*r)[static_cast<size_t>(y) * kStatW + x] = static_cast<float>(std::max(0.01, std::pow(v, 2.2)));
            }
        slot = r;
    }
    return slot;
}

// A window of daylight across the upper third, a dark subject in front of a wall below.
Reflectance backlit_reflectance(double ratio)
{
    Reflectance r(static_cast<size_t>(kStatW) * kStatH);
    for (int y = 0; y < kStatH; ++y)
        for (int x = 0; x < kStatW; ++x) {
            const int zr = y / kAeZoneSamples, zc = x / kAeZoneSamples;
            double v;
            if (zr < 5)
                v = 0.9 * ratio * 0.5;  // the window's light, against the room's
            else if (zc >= 5 && zc <= 11)
                v = 0.12;  // the subject
            else
                v = 0.35;  // the wall
            r[static_cast<size_t>(y) * kStatW + x] = static_cast<float>(v);
        }
    return r;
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

}  // namespace

FrameExposure exposure_of(const FrameInfo &f)
{
    FrameExposure e;
    e.lux = exposure_light_at(f.time_ns);
    const double sub = f.wdr_frames == 1 ? 1 : f.wdr_frames == 2 ? 2 : 4;
    const double line_s = f.fps > 0 && f.vmax ? 1.0 / (f.fps * f.vmax * sub) : 0;
    e.t_s = f.lines_long * line_s;
    e.t_short_s = f.lines_short * line_s;
    e.gain = std::pow(10.0, f.gain_db / 20.0);
    e.iris = iris_transmission();
    e.scale = e.lux * e.t_s * e.gain * e.iris / kFullScaleLuxSeconds;
    e.scale_short = e.lux * e.t_short_s * e.gain * e.iris / kFullScaleLuxSeconds;
    e.noise = std::min(kNoiseAtUnity * e.gain, kNoiseMax);
    return e;
}

void exposure_histogram(const FrameInfo &f, const uint8_t weights[kAeZoneRows][kAeZoneColumns], uint32_t hist[kAeHistEntries],
                        double *mean)
{
    std::fill(hist, hist + kAeHistEntries, 0u);
    const FrameExposure e = exposure_of(f);
    const LightLayout layout = exposure_layout();
    std::shared_ptr<const Reflectance> chart;
    Reflectance other;
    const float *refl = nullptr;
    if (layout == LightLayout::chart) {
        SensorState st = sensor_state();
        chart = chart_reflectance(st.width ? st.width : 1920, st.height ? st.height : 1080);
        refl = chart->data();
    } else if (layout == LightLayout::backlit) {
        other = backlit_reflectance(exposure_backlight_ratio());
        refl = other.data();
    } else {
        other.assign(static_cast<size_t>(kStatW) * kStatH, static_cast<float>(exposure_flat_reflectance()));
        refl = other.data();
    }
    const bool wdr = f.wdr_frames > 1;
    const auto &lut = tone_lut();
    const auto &noise = noise_table();
    const auto scale = static_cast<float>(e.scale), scale_short = static_cast<float>(e.scale_short);
    const auto sigma = static_cast<float>(e.noise);
    const uint32_t noise_at = static_cast<uint32_t>(f.frame * 40503u);
    uint64_t sum = 0;
    for (int y = 0; y < kStatH; ++y) {
        const uint8_t *zone_row = weights[y / kAeZoneSamples];
        for (int x = 0; x < kStatW; ++x) {
            const uint32_t i = static_cast<uint32_t>(y * kStatW + x);
            const float rho = refl[i];
            const float n = sigma * noise[(i + noise_at) & (kNoiseTable - 1)];
            const uint8_t v = stat_value(lut, rho * scale + n);
            sum += v;
            const uint32_t w = zone_row[x / kAeZoneSamples];
            if (!w) continue;
            if (wdr) {
                hist[256 + v] += w;
                hist[stat_value(lut, rho * scale_short + n)] += w;
            } else {
                hist[v] += w;
            }
        }
    }
    if (mean) *mean = static_cast<double>(sum) / (kStatW * kStatH);
}

}  // namespace sim
