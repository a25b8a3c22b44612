// Pictures out of the video-processing group: the crop window through the linear chain at the
// working size, BT.601 limited-range YUV, scaled (bilinear) to the channel's size with mirror
// and flip, then the YUV stages; and the uncompressed snapshot of such a picture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "picture.h"
#include "picture_kernels.h"
#include "qf_seam.h"
#include "sensor_model.h"
#include "sim.h"
#include "vpss_model.h"

namespace sim {
namespace {

// 0..1, NaN to 0.
inline float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
inline uint8_t to8(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Working-size Y, U and V planes (chroma at full working resolution).
void to_yuv(const LinearPicture &pic, std::vector<uint8_t> &y, std::vector<uint8_t> &u, std::vector<uint8_t> &v)
{
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    y.resize(n);
    u.resize(n);
    v.resize(n);
    kernel::to_yuv(pic.r.data(), pic.g.data(), pic.b.data(), n, y.data(), u.data(), v.data());
}

// A held frame's pixels: the whole group input at the working size, unmirrored, made once. Every
// picture of the frame is cut from them and scaled, as the group crops the frame it is sent, so a
// digital zoom moving meanwhile zooms into the frozen picture (what the group draws on it stays
// live).
struct HeldPicture {
    std::mutex mu;
    bool valid = false;
    uint64_t frame = 0, time_ns = 0;
    uint32_t sensor_w = 0, sensor_h = 0, w = 0, h = 0;
    std::vector<uint8_t> y, u, v;  // w x h each
};
HeldPicture &held_picture()
{
    static HeldPicture h;
    return h;
}

// Rows y0..y0+h of columns x0..x0+w of a w_all-wide plane.
void cut(const std::vector<uint8_t> &src, uint32_t w_all, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, std::vector<uint8_t> &out)
{
    out.resize(static_cast<size_t>(w) * h);
    for (uint32_t r = 0; r < h; ++r)
        std::memcpy(out.data() + static_cast<size_t>(r) * w, src.data() + static_cast<size_t>(y0 + r) * w_all + x0, w);
}

void held_render(const FrameInfo &frame, const PictureView &v, Picture &out)
{
    HeldPicture &h = held_picture();
    std::lock_guard lk(h.mu);
    const uint32_t div = picture_divisor();
    const uint32_t ww = std::max<uint32_t>(1, std::min(v.sensor_w, (out.w + div - 1) / div));
    const uint32_t wh = std::max<uint32_t>(1, std::min(v.sensor_h, (out.h + div - 1) / div));
    if (!h.valid || h.frame != frame.frame || h.time_ns != frame.time_ns || h.sensor_w != v.sensor_w || h.sensor_h != v.sensor_h ||
        h.w != ww || h.h != wh) {
        static thread_local LinearPicture pic;
        const PictureWindow whole{0, 0, static_cast<double>(v.sensor_w), static_cast<double>(v.sensor_h), v.sensor_w, v.sensor_h};
        picture_linear(frame, whole, ww, wh, INT_MAX, pic);
        to_yuv(pic, h.y, h.u, h.v);
        h.valid = true;
        h.frame = frame.frame;
        h.time_ns = frame.time_ns;
        h.sensor_w = v.sensor_w;
        h.sensor_h = v.sensor_h;
        h.w = ww;
        h.h = wh;
    }
    // The view's window in the held pixels.
    const uint32_t x0 = std::min(h.w - 1, static_cast<uint32_t>(static_cast<uint64_t>(v.x) * h.w / v.sensor_w));
    const uint32_t y0 = std::min(h.h - 1, static_cast<uint32_t>(static_cast<uint64_t>(v.y) * h.h / v.sensor_h));
    const uint32_t cw = std::clamp<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.w) * h.w / v.sensor_w), 1, h.w - x0);
    const uint32_t ch = std::clamp<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.h) * h.h / v.sensor_h), 1, h.h - y0);
    static thread_local std::vector<uint8_t> part;
    const std::pair<const std::vector<uint8_t> *, uint8_t *> planes[] = {{&h.y, out.y.data()}, {&h.u, out.u.data()}, {&h.v, out.v.data()}};
    for (size_t i = 0; i < 3; ++i) {
        cut(*planes[i].first, h.w, x0, y0, cw, ch, part);
        const uint32_t dw = i == 0 ? out.w : out.w / 2, dh = i == 0 ? out.h : out.h / 2;
        kernel::scale_plane(part.data(), cw, ch, planes[i].second, dw, dh, v.mirror, v.flip);
    }
}

}  // namespace

Yuv display_to_yuv(float r, float g, float b)
{
    const float R = unit(r), G = unit(g), B = unit(b);
    return {to8(16 + 65.481f * R + 128.553f * G + 24.966f * B), to8(128 - 37.797f * R - 74.203f * G + 112.0f * B),
            to8(128 + 112.0f * R - 93.786f * G - 18.214f * B)};
}

void picture_render(const FrameInfo &frame, const PictureView &in, Picture &out)
{
    const uint32_t ow = out.w & ~1u, oh = out.h & ~1u;
    if (ow == 0 || oh == 0 || ow != out.w || oh != out.h || out.y.size() < static_cast<size_t>(ow) * oh) return;
    PictureView v = in;
    v.sensor_w = std::max<uint32_t>(v.sensor_w, 2);
    v.sensor_h = std::max<uint32_t>(v.sensor_h, 2);
    // Keep the window inside the picture.
    v.w = std::clamp<uint32_t>(v.w, 2, v.sensor_w);
    v.h = std::clamp<uint32_t>(v.h, 2, v.sensor_h);
    v.x = std::clamp<int32_t>(v.x, 0, static_cast<int32_t>(v.sensor_w - v.w));
    v.y = std::clamp<int32_t>(v.y, 0, static_cast<int32_t>(v.sensor_h - v.h));

    if (frame.held) {
        held_render(frame, v, out);
        picture_yuv_stages_run(frame, out);
        return;
    }

    const uint32_t div = picture_divisor();
    const uint32_t ww = std::max<uint32_t>(1, std::min(v.w, (ow + div - 1) / div));
    const uint32_t wh = std::max<uint32_t>(1, std::min(v.h, (oh + div - 1) / div));
    static thread_local LinearPicture pic;
    static thread_local std::vector<uint8_t> y, u, vv;
    PictureWindow win{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.w), static_cast<double>(v.h),
                      v.sensor_w, v.sensor_h};
    picture_linear(frame, win, ww, wh, INT_MAX, pic);
    to_yuv(pic, y, u, vv);
    kernel::scale_plane(y.data(), ww, wh, out.y.data(), ow, oh, v.mirror, v.flip);
    kernel::scale_plane(u.data(), ww, wh, out.u.data(), ow / 2, oh / 2, v.mirror, v.flip);
    kernel::scale_plane(vv.data(), ww, wh, out.v.data(), ow / 2, oh / 2, v.mirror, v.flip);
    picture_yuv_stages_run(frame, out);
}

PictureView picture_view_now(const FrameInfo &frame)
{
    const VpssGroupView g = vpss_group(0);
    const VpssChnView c = vpss_channel(0, 0);
    const VpssWindow win = vpss_window(0);
    PictureView v;
    v.sensor_w = g.max_w ? g.max_w : (frame.width ? frame.width : 1920);
    v.sensor_h = g.max_h ? g.max_h : (frame.height ? frame.height : 1080);
    if (win.w && win.h) {
        v.x = win.x;
        v.y = win.y;
        v.w = win.w;
        v.h = win.h;
    } else {
        v.w = v.sensor_w;
        v.h = v.sensor_h;
    }
    v.mirror = c.mirror;
    v.flip = c.flip;
    return v;
}

bool picture_write_ppm(const Picture &pic, const std::string &file)
{
    std::string out = "P6\n" + std::to_string(pic.w) + ' ' + std::to_string(pic.h) + "\n255\n";
    const size_t head = out.size();
    out.resize(head + static_cast<size_t>(pic.w) * pic.h * 3);
    auto clip = [](double c) { return static_cast<char>(std::clamp(std::lround(c), 0L, 255L)); };
    char *rgb = out.data() + head;
    for (uint32_t y = 0; y < pic.h; ++y) {
        for (uint32_t x = 0; x < pic.w; ++x, rgb += 3) {
            const double Y = 1.164 * (pic.y[static_cast<size_t>(y) * pic.w + x] - 16);
            const double U = pic.u[static_cast<size_t>(y / 2) * (pic.w / 2) + x / 2] - 128.0;
            const double V = pic.v[static_cast<size_t>(y / 2) * (pic.w / 2) + x / 2] - 128.0;
            rgb[0] = clip(Y + 1.596 * V);
            rgb[1] = clip(Y - 0.392 * U - 0.813 * V);
            rgb[2] = clip(Y + 2.017 * U);
        }
    }
    // Whole, through a temporary file: a reader never sees half a picture.
    return ctl_write_file(file, out.data(), out.size());
}

void picture_channel_now(Picture &out)
{
    const VpssChnView cv = vpss_channel(0, 0);
    FrameInfo fi = last_frame();
    vpss_group_shown(0, fi, fi);  // frozen: the frame the group holds
    const uint32_t w = cv.width ? cv.width : 1920, h = cv.height ? cv.height : 1080;
    out.resize(std::max(2u, w & ~1u), std::max(2u, h & ~1u));
    picture_render(fi, picture_view_now(fi), out);
}

std::string picture_snapshot_reply(const Picture &pic, const std::string &path)
{
    std::string why;
    const std::string file = ctl_output_file(path, &why);
    if (file.empty()) return why;
    if (!picture_write_ppm(pic, file)) return "error: cannot write " + file;
    return file + "\n";
}

}  // namespace sim
