// The ISP block brought up in-process with the sample attribute library on the simulated
// module's stepped clock, and a recorder of the exposure frame by frame: what the AE area
// publishes and what the simulated sensor really exposed. The block's threads live as long as
// the process, so a test program brings it up once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_entries.h"
#include "exposure_model.h"
#include "frames_until.h"
#include "isp/af/motor.h"
#include "isp/isp_block.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "scene.h"
#include "sample_records.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"

namespace ae_rig {

struct Frame {
    uint64_t frame = 0;
    uint32_t gain = 0, shutter = 0, iris = 0, brightness = 0, state = 0, mode = 0;
    int32_t error = 0;
    double mean = 0, gain_db = 0, fps = 0, t_ms = 0;
    uint32_t lines = 0, vmax = 0, iso = 0;
    bool shutter_error = false;
};

inline Frame sample()
{
    Frame f;
    const ae_result_s &a = sys_result.ae;
    f.gain = a.gain;
    f.shutter = a.shutter;
    f.iris = a.iris;
    f.brightness = a.brightness;
    f.state = a.ae_state;
    f.mode = a.ae_mode;
    f.error = static_cast<int32_t>(a.bright_error);
    auto t = sim::ae_trace(1);
    if (!t.empty()) {
        f.frame = t.back().frame;
        f.mean = t.back().mean;
        f.gain_db = t.back().gain_db;
        f.fps = t.back().fps;
        f.t_ms = t.back().t_ms;
        f.lines = t.back().lines;
        f.vmax = t.back().vmax;
        f.iso = t.back().iso;
        f.shutter_error = t.back().shutter_error;
    }
    return f;
}

using qft::frames_until;

// Runs n frames, one at a time, recording each.
inline std::vector<Frame> run(int n)
{
    std::vector<Frame> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (sim::frames_step(1) != 1) break;
        v.push_back(sample());
    }
    return v;
}

inline bool moved(const Frame &a, const Frame &b) { return a.gain != b.gain || a.shutter != b.shutter || a.iris != b.iris; }

// The first frame from which no actuator moves to the end of the run (size when the last frame
// moved).
inline size_t settle_index(const std::vector<Frame> &v)
{
    size_t last = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (moved(v[i - 1], v[i])) last = i;
    return v.empty() ? 0 : last + 1;
}

// Largest excursion of the picture's mean beyond `final_mean` on the side opposite to where it
// started (overshoot), in statistics units.
inline double overshoot(const std::vector<Frame> &v, double start_mean, double final_mean)
{
    double o = 0;
    for (const Frame &f : v) o = std::max(o, start_mean < final_mean ? f.mean - final_mean : final_mean - f.mean);
    return o;
}

// The scene in `layout`, its moving parts still (the disc would stir the metering a little).
inline void scene(sim::SceneLayout layout)
{
    sim::SceneParams p = sim::scene_params();
    p.layout = layout;
    p.motion = 0;
    sim::scene_params_set(p);
}

inline int visca(const std::vector<uint8_t> &cmd) { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); }

// Brings the ISP block up once with the sample library's record (tweaked by `edit`). Later calls
// in the same program (gtest sets up each suite derived from a fixture again) leave the running
// block alone: initialising it again would wait on the lens while the ISP loop holds it, with the
// stepped clock standing still.
template <typename Edit>
void bring_up(Edit edit)
{
    static bool up = false;
    if (up) return;
    qft::unit_root();
    sim::clock_set(sim::ClockMode::stepped);
    qft::SampleRecords rec{};
    std::string why;
    ASSERT_TRUE(qft::load_sample_records(rec, why)) << why;
    static isp_attr_s attr;
    attr = rec.isp;
    // These rigs look at exposure, colour, defects and statistics with the lens standing still:
    // no lens driver, so no DC iris either (a test's edit may put them back).
    attr.af.motor.au32Word[MOTOR_ATTR_MOTOR_TYPE] = 2;
    attr.ae.au32Word[12] = 0;
    edit(attr);
    ASSERT_EQ(qf_gpio_init(), 0);
    ASSERT_EQ(qf_an41908_spi_init(), 0);  // the lens driver's device, which also drives the iris
    ASSERT_EQ(qf_isp_block_register(), 0);
    ASSERT_EQ(qf_isp_attr_set(&attr), 0);
    ASSERT_EQ(qf_isp_init(), 0);
    std::string w;
    ASSERT_TRUE(sim::frames_flowing(&w)) << w;
    up = true;
}

// The rig with the AN41908 lens driver in, for the tests of focus and zoom.
inline void bring_up_with_lens()
{
    bring_up([](isp_attr_s &a) { a.af.motor.au32Word[MOTOR_ATTR_MOTOR_TYPE] = 0; });
}

// A fresh chart scene, with the exposure settled on the room's light.
inline void chart_settled()
{
    sim::scene_reset();
    scene(sim::SceneLayout::chart);
    sim::frames_step(60);
}

}  // namespace ae_rig
