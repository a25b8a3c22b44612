// The picture of the simulated module as physics: light from the scene goes through the lens,
// the IR-cut filter and the iris onto the sensor, is exposed, gained, clipped and read out, then
// the ISP and the video-processing group turn it into the YUV pictures that the encoder, the
// output and the snapshots take. Each model of the module (lens, exposure, white balance, IR-cut,
// tuning, shading, defects, overlays) adds its own stage here, from its own file, so the picture
// carries what the firmware set.
//
// One chain serves two uses:
//  - statistics: a small picture of the whole sensor picture goes through the stages before
//    `kStageRaw` (what the ISP's statistics see), for the exposure histogram, the white-balance
//    zones and the focus zones; once per frame, only when asked for;
//  - pictures: when something consumes them (an encoder with a client, a snapshot), the crop
//    window of the video-processing group goes through every stage at a working size, is turned
//    into YUV, scaled to the channel's size, mirrored or flipped, and the YUV stages (overlays)
//    draw on it.
//
// Stages are called once per picture (never per pixel) and may run on several threads at once
// (statistics on the frame thread, pictures on the encoder's and the control socket's): a stage
// reads its model's state under the model's own lock and works on the picture it is handed.
// Work row by row over the planes; the working picture is small, so keep per-pixel work cheap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h264_encoder.h"   // Picture (I420)
#include "scene.h"
#include "sensor_model.h"   // FrameInfo

namespace sim {

// ---- pictures in linear light --------------------------------------------------------------
// Planar RGB plus infrared, linear, covering a window of the sensor picture (the picture the
// video input hands on, FrameInfo width x height; the group's crop is a window of it). Before
// `kStageRaw` values are relative signal: without exposure model, the scene's relative radiance
// (lux / kReferenceLux x reflectance); 1.0 is the sensor's full scale once an exposure stage
// scales it. From the tone stages on they are display values 0..1.
struct LinearPicture {
    uint32_t w = 0, h = 0;             // working size
    std::vector<float> r, g, b;        // w * h each, row by row
    std::vector<float> ir;             // infrared part of the light (until an IR-cut stage uses it)
    // Working pixel (x, y) covers sensor pixels [x0 + x * scale_x, x0 + (x + 1) * scale_x) and
    // likewise in y.
    double x0 = 0, y0 = 0, scale_x = 1, scale_y = 1;
    uint32_t sensor_w = 1920, sensor_h = 1080;  // the sensor picture it lies in
    bool statistics = false;           // a statistics picture (only the stages before kStageRaw run)
    SceneMapping scene;                // where its pixels look in the scene (set by the scene stage)

    void resize(uint32_t width, uint32_t height);
    // Centre of working pixel x (or y) in sensor-picture coordinates.
    double sensor_x(double x) const { return x0 + (x + 0.5) * scale_x; }
    double sensor_y(double y) const { return y0 + (y + 0.5) * scale_y; }
    float *row(std::vector<float> &plane, uint32_t y) { return plane.data() + static_cast<size_t>(y) * w; }
};

// Stage places. A model adds its stage at a place in this chain; stages at the same place run in
// the order they were added.
constexpr int kStageScene = 100;      // radiance of the scene in the lens's field of view
constexpr int kStageOptics = 200;     // defocus blur, IR-cut filter, iris transmission
constexpr int kStageSensor = 300;     // exposure, shading, defects, noise, clipping
constexpr int kStageRaw = 400;        // -- statistics are taken here --
constexpr int kStageIspRaw = 450;     // defect correction, shading correction, white-balance gains
constexpr int kStageIspColour = 500;  // colour matrix, saturation, monochrome
constexpr int kStageIspTone = 600;    // gamma, DRC, defog, contrast (the default curve while none is added)
constexpr int kStageIspDetail = 700;  // noise reduction, sharpening

using PictureStage = std::function<void(const FrameInfo &frame, LinearPicture &pic)>;
// Adds a stage at `order`; returns its id.
int picture_stage_add(int order, const std::string &name, PictureStage fn);
void picture_stage_remove(int id);

// The chain's source, before every stage: the scene's radiance over the picture's window as the
// lens sees it (sets `scene`). Stages at kStageScene add to it.
void scene_render(const FrameInfo &frame, LinearPicture &pic);

// The default display tone curve (the sRGB curve on values clipped to 0..1): runs at
// kStageIspTone while no stage is added at kStageIspTone..kStageIspDetail-1.
float picture_default_tone(float linear);

// The linear chain for a window of the sensor picture at w x h: the picture is laid out over the
// window, then every stage with order < `until` runs (with the default tone curve at its place).
struct PictureWindow {
    double x = 0, y = 0, w = 1920, h = 1080;     // in the sensor picture
    uint32_t sensor_w = 1920, sensor_h = 1080;
};
void picture_linear(const FrameInfo &frame, const PictureWindow &window, uint32_t w, uint32_t h, int until,
                    LinearPicture &pic);

// The statistics picture of a frame: the whole sensor picture at w x h, through the stages
// before kStageRaw (`statistics` set).
void picture_statistics(const FrameInfo &frame, uint32_t w, uint32_t h, LinearPicture &out);
// The statistics picture of `frame` at kStatsW x kStatsH (height by the sensor's aspect), made
// once per frame and shared by every statistics model that asks for it.
constexpr uint32_t kStatsW = 256, kStatsH = 144;
std::shared_ptr<const LinearPicture> picture_frame_statistics(const FrameInfo &frame);

// ---- pictures out of the video-processing group ------------------------------------------------
// After the YUV conversion, at the channel's size (overlays, covers). Runs in order of `order`.
using YuvStage = std::function<void(const FrameInfo &frame, Picture &pic)>;
int picture_yuv_stage_add(int order, const std::string &name, YuvStage fn);
void picture_yuv_stage_remove(int id);
// Runs the YUV stages on a picture at the channel's size (picture_render does).
void picture_yuv_stages_run(const FrameInfo &frame, Picture &pic);

// What the group makes of a frame: its crop window on the sensor picture, mirror and flip.
struct PictureView {
    int32_t x = 0, y = 0;              // crop window on the sensor picture
    uint32_t w = 1920, h = 1080;
    uint32_t sensor_w = 1920, sensor_h = 1080;
    bool mirror = false, flip = false;
};
// Working size divisor: the window is rendered at the channel's size / divisor (or its own size
// when smaller) before it is scaled to the channel's size. 2 by default ("picture divisor N").
uint32_t picture_divisor();
void picture_divisor_set(uint32_t divisor);
// Renders channel 0's picture for `frame` into `out`, whose size (even) is the channel's size.
void picture_render(const FrameInfo &frame, const PictureView &view, Picture &out);
// The view of channel 0 of group 0 as the video-processing group has it now.
PictureView picture_view_now(const FrameInfo &frame);

// BT.601 limited range from display RGB 0..1, as the chain converts it.
struct Yuv {
    uint8_t y, u, v;
};
Yuv display_to_yuv(float r, float g, float b);
// A picture written whole as binary PPM (RGB), lossless from its YUV (ctl_write_file); false
// when it cannot be written.
bool picture_write_ppm(const Picture &pic, const std::string &file);

// Channel 0's picture as it is now (the latest frame, the group's view), at the channel's size
// (1920 x 1080 while the channel has none).
void picture_channel_now(Picture &out);
// The reply of the control words that write a snapshot: the file written (below the root's
// "sim" folder, ctl_output_file) with a new line, or "error: ...".
std::string picture_snapshot_reply(const Picture &pic, const std::string &path);

}  // namespace sim
