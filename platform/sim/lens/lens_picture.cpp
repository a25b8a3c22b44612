// What the lens does to the picture: the zoom group's position sets the field of view (the scene
// is rendered from its description at that magnification, so tele shows detail), and the focus
// group's distance from the in-focus position for the scene's object distance sets the blur.
#include <algorithm>
#include <cmath>
#include <vector>

#include "af_stats.h"
#include "an41908_chip.h"
#include "lens_blur.h"
#include "lens_optics.h"
#include "picture.h"
#include "scene.h"

namespace sim::lens {
namespace {

void blur_stage(const FrameInfo &frame, LinearPicture &pic)
{
    // The focus statistics weigh the blur themselves.
    if (pic.statistics || pic.w == 0 || pic.h == 0) return;
    const double zoom = optical_position(Axis::zoom, frame.time_ns), focus = optical_position(Axis::focus, frame.time_ns);
    const double in_focus = lens_in_focus_step(zoom, scene_params().object_distance_m);
    const double radius_px = lens_blur_radius_px_at(zoom, focus - in_focus);
    const double radius = radius_px / std::max(pic.scale_x, 1e-6);
    if (radius < 0.5) return;
    std::vector<float> scratch(std::max(pic.w, pic.h));
    for (std::vector<float> *plane : {&pic.r, &pic.g, &pic.b, &pic.ir})
        if (plane->size() == static_cast<size_t>(pic.w) * pic.h) blur_plane(plane->data(), pic.w, pic.h, radius, scratch.data());
}

const bool registered = [] {
    scene_lens_view_set([](uint64_t t) {
        LensView v;
        v.magnification = lens_magnification(optical_position(Axis::zoom, t));
        return v;
    });
    af_lens_provider_set([](uint64_t t, AfLensSample *out) {
        out->zoom_step = optical_position(Axis::zoom, t);
        out->focus_step = optical_position(Axis::focus, t);
        return true;
    });
    picture_stage_add(kStageOptics, "lens defocus blur", blur_stage);
    return true;
}();

}  // namespace
}  // namespace sim::lens
