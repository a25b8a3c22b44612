// The picture the video output sends: its background colour over the whole 1920 x 1080 timing,
// and, while the output carries it, channel 0 of the video-processing group scaled into the
// channel's window (through the layer's image onto its display window).
#include <algorithm>
#include <cstring>

#include "picture.h"
#include "picture_kernels.h"
#include "vo_model.h"

namespace sim {
namespace {

constexpr uint32_t kOutW = 1920, kOutH = 1080;

// Even-aligned window of the output, clipped to it; empty when nothing of it is left.
struct Window {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

Window output_window(const VoView &v)
{
    if (v.image_w == 0 || v.image_h == 0 || v.disp_w == 0 || v.disp_h == 0) return {};
    // The channel's window on the image, carried onto the display window the image fills.
    auto map = [](int64_t at, uint32_t image, int64_t disp_at, uint32_t disp) {
        return disp_at + at * static_cast<int64_t>(disp) / image;
    };
    const int64_t x0 = map(v.chn_x, v.image_w, v.disp_x, v.disp_w);
    const int64_t y0 = map(v.chn_y, v.image_h, v.disp_y, v.disp_h);
    const int64_t x1 = map(int64_t(v.chn_x) + v.chn_w, v.image_w, v.disp_x, v.disp_w);
    const int64_t y1 = map(int64_t(v.chn_y) + v.chn_h, v.image_h, v.disp_y, v.disp_h);
    auto even = [](int64_t a, uint32_t limit) { return static_cast<uint32_t>(std::clamp<int64_t>(a, 0, limit) & ~int64_t(1)); };
    Window w;
    w.x = even(x0, kOutW);
    w.y = even(y0, kOutH);
    const uint32_t xe = even(x1, kOutW), ye = even(y1, kOutH);
    if (xe <= w.x || ye <= w.y) return {};
    w.w = xe - w.x;
    w.h = ye - w.y;
    return w;
}

void fill(Picture &out, uint32_t rgb)
{
    const Yuv c = display_to_yuv(static_cast<float>(rgb >> 16 & 0xFF) / 255, static_cast<float>(rgb >> 8 & 0xFF) / 255,
                                 static_cast<float>(rgb & 0xFF) / 255);
    std::fill(out.y.begin(), out.y.end(), c.y);
    std::fill(out.u.begin(), out.u.end(), c.u);
    std::fill(out.v.begin(), out.v.end(), c.v);
}

// Copies a w x h plane into `dst` (dst_w wide) at (x, y).
void blit(const uint8_t *src, uint32_t w, uint32_t h, uint8_t *dst, uint32_t dst_w, uint32_t x, uint32_t y)
{
    for (uint32_t r = 0; r < h; ++r) std::memcpy(dst + static_cast<size_t>(y + r) * dst_w + x, src + static_cast<size_t>(r) * w, w);
}

}  // namespace

bool vo_picture(Picture &out)
{
    const VoView v = vo_view();
    if (!v.dev_enabled) return false;
    out.resize(kOutW, kOutH);
    fill(out, v.bg_colour);
    const Window win = v.showing ? output_window(v) : Window{};
    if (win.w == 0) return true;

    Picture chn, scaled;
    picture_channel_now(chn);
    scaled.resize(win.w, win.h);
    kernel::scale_plane(chn.y.data(), chn.w, chn.h, scaled.y.data(), win.w, win.h, false, false);
    kernel::scale_plane(chn.u.data(), chn.w / 2, chn.h / 2, scaled.u.data(), win.w / 2, win.h / 2, false, false);
    kernel::scale_plane(chn.v.data(), chn.w / 2, chn.h / 2, scaled.v.data(), win.w / 2, win.h / 2, false, false);
    blit(scaled.y.data(), win.w, win.h, out.y.data(), kOutW, win.x, win.y);
    blit(scaled.u.data(), win.w / 2, win.h / 2, out.u.data(), kOutW / 2, win.x / 2, win.y / 2);
    blit(scaled.v.data(), win.w / 2, win.h / 2, out.v.data(), kOutW / 2, win.x / 2, win.y / 2);
    return true;
}

std::string vo_snapshot(const std::string &path)
{
    Picture pic;
    if (!vo_picture(pic)) return "error: the output is off";
    return picture_snapshot_reply(pic, path);
}

}  // namespace sim
