// The chain's source: the scene's radiance over a working picture, as the lens sees it. What does
// not move is painted once per view and kept (a few views: statistics, pictures, snapshots);
// each frame copies it under the light of the moment and paints the moving parts over it.
#include <algorithm>
#include <deque>
#include <mutex>

#include "picture.h"
#include "picture_kernels.h"
#include "scene_paint.h"

namespace sim {
namespace {

struct LayerKey {
    SceneLayout layout;
    double detail, backlight;
    uint32_t w, h;
    double ax, ay, dx, dy, chart_w, chart_h;
    bool operator==(const LayerKey &) const = default;
};

struct Layer {
    LayerKey key;
    std::vector<float> r, g, b;
};

constexpr size_t kLayers = 4;

// Layers are painted over, never given back: once kLayers exist, a new view takes the least
// recently used layer that nobody reads, buffers and all. Only when every one is being read
// (more readers at once than kLayers) is another made, and it too stays. A zoom in travel asks a
// new view every frame; giving back layers of several megabytes and taking them anew left the
// allocator holding a different amount from one minute to the next.
struct Cache {
    std::mutex mu;
    std::deque<std::shared_ptr<Layer>> layers;  // painted, most recent first
    size_t made = 0;                            // in the list or being painted
};

Cache &cache()
{
    static Cache &c = *new Cache;  // render threads use it until the process ends
    return c;
}

std::shared_ptr<const Layer> static_layer(const LayerKey &key, const SceneParams &p, const SceneMapping &m)
{
    Cache &c = cache();
    std::shared_ptr<Layer> layer;
    {
        std::lock_guard lk(c.mu);
        for (auto it = c.layers.begin(); it != c.layers.end(); ++it)
            if ((*it)->key == key) {
                auto hit = *it;
                c.layers.erase(it);
                c.layers.push_front(hit);
                return hit;
            }
        if (c.made >= kLayers)
            for (auto it = c.layers.end(); it != c.layers.begin();) {
                --it;
                if (it->use_count() == 1) {
                    layer = std::move(*it);
                    c.layers.erase(it);
                    break;
                }
            }
        if (!layer) {
            layer = std::make_shared<Layer>();
            ++c.made;
        }
    }
    layer->key = key;
    const size_t n = static_cast<size_t>(key.w) * key.h;
    layer->r.resize(n);
    layer->g.resize(n);
    layer->b.resize(n);
    Raster ras(layer->r.data(), layer->g.data(), layer->b.data(), nullptr, key.w, key.h, key.ax, key.ay, key.dx, key.dy);
    scene_paint_static(ras, p, m);
    std::lock_guard lk(c.mu);
    c.layers.push_front(layer);
    return layer;
}

}  // namespace

void scene_render(const FrameInfo &frame, LinearPicture &pic)
{
    const uint64_t t = frame.time_ns;
    const SceneParams p = scene_params();
    const SceneMapping m = scene_mapping(pic.sensor_w, pic.sensor_h, p, scene_lens_view(t));
    pic.scene = m;
    LayerKey key{p.layout, p.detail, p.backlight_ratio, pic.w, pic.h, 0, 0, 0, 0, m.chart_w, m.chart_h};
    key.ax = m.cx + (pic.sensor_x(0) - m.sensor_w / 2) * m.per_px;
    key.ay = m.cy + (pic.sensor_y(0) - m.sensor_h / 2) * m.per_px;
    key.dx = pic.scale_x * m.per_px;
    key.dy = pic.scale_y * m.per_px;
    if (p.layout == SceneLayout::flat) key.ax = key.ay = 0;  // the same everywhere
    const auto layer = static_layer(key, p, m);

    const SceneLight light = scene_light_at(t);
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    float *r = pic.r.data(), *g = pic.g.data(), *b = pic.b.data(), *ir = pic.ir.data();
    kernel::multiply(layer->r.data(), static_cast<float>(light.r), r, n);
    kernel::multiply(layer->g.data(), static_cast<float>(light.g), g, n);
    kernel::multiply(layer->b.data(), static_cast<float>(light.b), b, n);
    if (light.ir > 0)
        kernel::luma(layer->r.data(), layer->g.data(), layer->b.data(), static_cast<float>(light.ir), ir, n);
    else
        kernel::multiply(layer->r.data(), 0.0f, ir, n);

    Raster ras(r, g, b, ir, pic.w, pic.h, key.ax, key.ay, key.dx, key.dy);
    ras.light(light.r, light.g, light.b, light.ir);
    scene_paint_moving(ras, p, m, scene_disc_phase(t), frame.frame);
}

}  // namespace sim
