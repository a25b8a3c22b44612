// What the picture and scene tests share: a frame of the default 1080p sensor picture, the scene
// back at its defaults after each test, and small readers of pictures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "picture.h"
#include "qf_test.h"

namespace pictest {

inline sim::FrameInfo frame(uint64_t n = 1, uint64_t time_ns = 1'000'000'000)
{
    sim::FrameInfo f;
    f.frame = n;
    f.time_ns = time_ns;
    f.width = 1920;
    f.height = 1080;
    return f;
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        reset();
    }
    void TearDown() override
    {
        for (int id : stages_) sim::picture_stage_remove(id);
        for (int id : yuv_stages_) sim::picture_yuv_stage_remove(id);
        reset();
    }
    static void reset()
    {
        sim::scene_reset();
        sim::scene_lens_view_set(nullptr);
        sim::picture_divisor_set(2);
    }
    void magnification(double m)
    {
        sim::scene_lens_view_set([m](uint64_t) {
            sim::LensView v;
            v.magnification = m;
            return v;
        });
    }
    int stage(int order, const std::string &name, sim::PictureStage fn)
    {
        stages_.push_back(sim::picture_stage_add(order, name, std::move(fn)));
        return stages_.back();
    }
    int yuv_stage(int order, const std::string &name, sim::YuvStage fn)
    {
        yuv_stages_.push_back(sim::picture_yuv_stage_add(order, name, std::move(fn)));
        return yuv_stages_.back();
    }
    void set(const std::function<void(sim::SceneParams &)> &change)
    {
        sim::SceneParams p = sim::scene_params();
        change(p);
        sim::scene_params_set(p);
    }

private:
    std::vector<int> stages_, yuv_stages_;
};

// The whole sensor picture through the stages before `until`, at w x h.
inline sim::LinearPicture linear(uint32_t w, uint32_t h, int until = sim::kStageRaw, const sim::FrameInfo &f = frame(),
                                 sim::PictureWindow win = {})
{
    sim::LinearPicture p;
    sim::picture_linear(f, win, w, h, until, p);
    return p;
}

// The means of the R, G, B and infrared planes of the whole picture at the sensor (at 64 x 36).
inline std::vector<double> sensor_plane_means()
{
    const sim::LinearPicture p = linear(64, 36, sim::kStageSensor);
    double m[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < p.r.size(); ++i) m[0] += p.r[i], m[1] += p.g[i], m[2] += p.b[i], m[3] += p.ir[i];
    for (double &v : m) v /= static_cast<double>(p.r.size());
    return std::vector<double>(m, m + 4);
}

// Mean of a plane over [x0, x1) x [y0, y1).
inline double mean(const std::vector<float> &plane, uint32_t w, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    double s = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) s += plane[static_cast<size_t>(y) * w + x];
    return s / (static_cast<double>(x1 - x0) * (y1 - y0));
}

inline sim::Picture render(const sim::PictureView &v, const sim::FrameInfo &f = frame(), uint32_t w = 1920, uint32_t h = 1080)
{
    sim::Picture p;
    p.resize(w, h);
    sim::picture_render(f, v, p);
    return p;
}

inline uint8_t Y(const sim::Picture &p, uint32_t x, uint32_t y) { return p.y[static_cast<size_t>(y) * p.w + x]; }
inline uint8_t U(const sim::Picture &p, uint32_t x, uint32_t y) { return p.u[static_cast<size_t>(y / 2) * (p.w / 2) + x / 2]; }
inline uint8_t V(const sim::Picture &p, uint32_t x, uint32_t y) { return p.v[static_cast<size_t>(y / 2) * (p.w / 2) + x / 2]; }

// Standard deviation of Y over a box: how much detail it shows.
inline double y_spread(const sim::Picture &p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    double s = 0, s2 = 0, n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const double v = Y(p, x, y);
            s += v;
            s2 += v * v;
            ++n;
        }
    const double m = s / n;
    return std::sqrt(std::max(0.0, s2 / n - m * m));
}

}  // namespace pictest
