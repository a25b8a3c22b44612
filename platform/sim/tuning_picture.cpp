// What the tuning the firmware sets does to the picture: the camera's shake and the
// stabilisation's output window, the lens's vignetting and the mesh correction of it, the tone
// (DRC, defog, gamma), noise reduction and sharpening, and the video input's colour space
// (brightness, contrast, hue, saturation). Each reads its attribute object as set now; an
// object the firmware never set leaves the picture as the chain makes it without it.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "camera_shake.h"
#include "isp_tuning.h"
#include "picture.h"
#include "picture_kernels.h"
#include "shading_model.h"
#include "vpss_model.h"

namespace sim {
namespace {

constexpr int kStageShake = kStageScene + 1;        // the scene as the shaking camera sees it
constexpr int kStageColourSpace = kStageIspDetail + 50;  // the video input's conversion, after the ISP

std::vector<float> *planes(LinearPicture &p, int c) { return c == 0 ? &p.r : c == 1 ? &p.g : &p.b; }

// The camera moves against the scene; with stabilisation on the group shows `keep` of its window,
// moved along with its estimate of the motion.
void shake_stage(const FrameInfo &f, LinearPicture &pic)
{
    double dx = 0, dy = 0;
    shake_offset(f.time_ns, dx, dy);
    const DisView dis = pic.statistics ? DisView{} : dis_view(f.time_ns);
    if (dx == 0 && dy == 0 && !dis.on) return;
    if (dis.on) {
        const double ww = pic.w * pic.scale_x, wh = pic.h * pic.scale_y;
        const double mx = (1 - dis.keep) / 2 * ww, my = (1 - dis.keep) / 2 * wh;
        pic.x0 += mx + std::clamp(dis.est_dx, -mx, mx);
        pic.y0 += my + std::clamp(dis.est_dy, -my, my);
        pic.scale_x *= dis.keep;
        pic.scale_y *= dis.keep;
    }
    // Sensor pixel p sees the scene point that p - d showed before the camera moved.
    const double x0 = pic.x0, y0 = pic.y0;
    pic.x0 -= dx;
    pic.y0 -= dy;
    scene_render(f, pic);
    pic.x0 = x0;
    pic.y0 = y0;
}

// Light falls off towards the corners of the sensor.
void vignette_stage(const FrameInfo &, LinearPicture &pic)
{
    float loss[3];
    for (int c = 0; c < 3; ++c) loss[c] = static_cast<float>(1 - lens_falloff_corner(c));
    if (loss[0] <= 0 && loss[1] <= 0 && loss[2] <= 0) return;
    if (pic.sensor_w < 2 || pic.sensor_h < 2) return;
    const double cx = (pic.sensor_w - 1) / 2.0, cy = (pic.sensor_h - 1) / 2.0, corner = cx * cx + cy * cy;
    static thread_local std::vector<float> ax;
    ax.resize(pic.w);
    for (uint32_t x = 0; x < pic.w; ++x) ax[x] = static_cast<float>((pic.sensor_x(x) - cx) * (pic.sensor_x(x) - cx) / corner);
    for (uint32_t y = 0; y < pic.h; ++y) {
        const float ay = static_cast<float>((pic.sensor_y(y) - cy) * (pic.sensor_y(y) - cy) / corner);
        float *r = pic.row(pic.r, y), *g = pic.row(pic.g, y), *b = pic.row(pic.b, y);
        for (uint32_t x = 0; x < pic.w; ++x) {
            const float shape = static_cast<float>(lens_falloff_shape(ax[x] + ay));
            r[x] *= 1 - loss[0] * shape;
            g[x] *= 1 - loss[1] * shape;
            b[x] *= 1 - loss[2] * shape;
        }
    }
}

// The ISP's mesh gains, where they are switched on: the 32 x 32 nodes spread over the sensor
// picture, interpolated between them (as MeshCorrection::gain, with the nodes and weights of each
// column and row worked out once per picture).
void mesh_stage(const FrameInfo &, LinearPicture &pic)
{
    if (isp_mesh_shading_store().status().sets == 0) return;
    const MeshCorrection m = MeshCorrection::current();
    if (!m.on || pic.sensor_w < 2 || pic.sensor_h < 2) return;
    constexpr int N = 32;
    struct Node {
        int i;
        float f;
    };
    auto node = [](double v, uint32_t size) {
        const double g = std::clamp(v * (N - 1) / (size - 1), 0.0, N - 1.0);
        const int i = std::min(static_cast<int>(g), N - 2);
        return Node{i, static_cast<float>(g - i)};
    };
    static thread_local std::vector<Node> cols;
    cols.resize(pic.w);
    for (uint32_t x = 0; x < pic.w; ++x) cols[x] = node(pic.sensor_x(x), pic.sensor_w);
    const float k = static_cast<float>(m.strength);
    for (uint32_t y = 0; y < pic.h; ++y) {
        const Node ry = node(pic.sensor_y(y), pic.sensor_h);
        for (int c = 0; c < 3; ++c) {
            const float *top = m.g[c].data() + ry.i * N, *bot = top + N;
            float *row = pic.row(*planes(pic, c), y);
            for (uint32_t x = 0; x < pic.w; ++x) {
                const Node cx = cols[x];
                const float t = top[cx.i] + (top[cx.i + 1] - top[cx.i]) * cx.f;
                const float b = bot[cx.i] + (bot[cx.i + 1] - bot[cx.i]) * cx.f;
                row[x] *= 1 + (t + (b - t) * ry.f - 1) * k;
            }
        }
    }
}

// DRC lifts the shadows (a global curve standing in for the local one), defog takes away the
// veil of light that lies over the darkest parts, then the gamma table turns linear light into
// display values. Without a gamma table set the chain's default curve does. All three act on
// each value alone, so they make one table over 0..1 (values beyond end as at the ends).
void tone_stage(const FrameInfo &, LinearPicture &pic)
{
    constexpr int kSize = 4096;
    StoreStatus gst;
    const mpi_isp_gamma_attr_s gamma = isp_gamma_store().value(gst);
    const mpi_isp_drc_attr_s drc = isp_drc_store().value();
    const mpi_isp_defog_attr_s defog = isp_defog_store().value();
    const size_t n = static_cast<size_t>(pic.w) * pic.h;

    float drc_s = 0;
    if (isp_drc_store().status().sets && drc.bEnable == 1)
        drc_s = static_cast<float>(std::min<uint32_t>(255, drc.enOpType == 1 ? drc.u32ManualStrength : drc.u32AutoStrength)) / 512.0f;
    float veil = 0;
    if (isp_defog_store().status().sets && defog.bEnable == 1) {
        const float s = (defog.enOpType == 1 ? defog.u8ManualStrength : defog.u8AutoStrength) / 255.0f;
        float floor = 1;
        for (size_t i = 0; i < n; i += 7) floor = std::min(floor, std::min({pic.r[i], pic.g[i], pic.b[i]}));
        veil = s * std::clamp(floor, 0.0f, 0.5f);
    }
    const bool table_set = gst.sets && gamma.bEnable == 1;

    static thread_local std::array<float, kSize + 1> lut;
    for (int i = 0; i <= kSize; ++i) {
        float v = static_cast<float>(i) / kSize;
        v = v * (1 + drc_s) / (1 + drc_s * v);
        v = std::clamp((v - veil) / (1 - veil), 0.0f, 1.0f);
        if (table_set) {
            const float x = v * 256;
            const int k = std::min(static_cast<int>(x), 255);
            const float t = x - static_cast<float>(k);
            v = (gamma.au16Table[k] * (1 - t) + gamma.au16Table[k + 1] * t) / 4095.0f;
        } else if (!gst.sets) {
            v = picture_default_tone(v);
        }  // a table set but switched off passes the values on
        lut[i] = v;
    }
    for (int c = 0; c < 3; ++c) kernel::table(planes(pic, c)->data(), n, lut.data(), kSize);
}

// 3 x 3 box mean of a plane, edges repeated: rows of three, then columns of three.
void box3(const float *src, uint32_t w, uint32_t h, std::vector<float> &out)
{
    static thread_local std::vector<float> rows;
    const size_t n = static_cast<size_t>(w) * h;
    rows.resize(n);
    out.resize(n);
    for (uint32_t y = 0; y < h; ++y) {
        const float *s = src + static_cast<size_t>(y) * w;
        float *o = rows.data() + static_cast<size_t>(y) * w;
        if (w == 1) {
            o[0] = 3 * s[0];
            continue;
        }
        o[0] = 2 * s[0] + s[1];
        for (uint32_t x = 1; x + 1 < w; ++x) o[x] = s[x - 1] + s[x] + s[x + 1];
        o[w - 1] = s[w - 2] + 2 * s[w - 1];
    }
    for (uint32_t y = 0; y < h; ++y) {
        const float *up = rows.data() + static_cast<size_t>(y ? y - 1 : 0) * w, *mid = rows.data() + static_cast<size_t>(y) * w,
                    *down = rows.data() + static_cast<size_t>(y + 1 < h ? y + 1 : y) * w;
        float *o = out.data() + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) o[x] = (up[x] + mid[x] + down[x]) * (1.0f / 9);
    }
}

// Noise reduction pulls each pixel towards its neighbourhood's mean (the group's 3D noise
// reduction by its spatial strength); sharpening adds back the
// difference of the brightness to its mean (the Bayer sharpener's edge strength).
void detail_stage(const FrameInfo &, LinearPicture &pic)
{
    const VpssGroupView g = vpss_group(0);
    const float nr = g.nr_enabled ? g.nr_strength / 255.0f : 0.0f;
    float sharpen = 0;
    if (isp_bayer_sharpen_store().status().sets) {
        const mpi_isp_bayer_sharpen_attr_s b = isp_bayer_sharpen_store().value();
        if (b.bEnable == 1 && b.bManual == 1) sharpen = std::max(0, static_cast<int>(b.u8SharpenD) - 32) / 160.0f;
    }
    if (nr <= 0 && sharpen <= 0) return;
    static thread_local std::vector<float> mean, luma;
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    if (nr > 0)
        for (int c = 0; c < 3; ++c) {
            float *p = planes(pic, c)->data();
            box3(p, pic.w, pic.h, mean);
            for (size_t i = 0; i < n; ++i) p[i] += nr * (mean[i] - p[i]);
        }
    if (sharpen > 0) {
        float *r = pic.r.data(), *gg = pic.g.data(), *b = pic.b.data();
        luma.resize(n);
        for (size_t i = 0; i < n; ++i) luma[i] = 0.299f * r[i] + 0.587f * gg[i] + 0.114f * b[i];
        box3(luma.data(), pic.w, pic.h, mean);
        for (size_t i = 0; i < n; ++i) {
            const float d = sharpen * (luma[i] - mean[i]);
            r[i] = std::clamp(r[i] + d, 0.0f, 1.0f);
            gg[i] = std::clamp(gg[i] + d, 0.0f, 1.0f);
            b[i] = std::clamp(b[i] + d, 0.0f, 1.0f);
        }
    }
}

// Brightness, contrast, hue and saturation of the video input's conversion (50 leaves each as it
// is): contrast about mid-grey, hue turns the colour around the grey axis, saturation 0 is black
// and white.
void colour_space_stage(const FrameInfo &, LinearPicture &pic)
{
    StoreStatus st;
    const mpi_vi_csc_attr_s csc = vi_csc_store().value(st);
    if (st.sets == 0) return;
    auto unit = [](uint32_t v) { return static_cast<float>(std::min<uint32_t>(v, 100)); };
    const float bright = (unit(csc.u32LumaVal) - 50) / 50 * 0.2f;
    // Contrast 0 is a flat grey; above 50 it steepens gently (100 is 1.67 times).
    const float contrast = csc.u32ContrVal <= 50 ? unit(csc.u32ContrVal) / 50 : 1 + (unit(csc.u32ContrVal) - 50) / 75;
    const float sat = unit(csc.u32SatuVal) / 50;
    const float turn = (unit(csc.u32HueVal) - 50) / 50 * static_cast<float>(M_PI) / 6;
    if (bright == 0 && contrast == 1 && sat == 1 && turn == 0) return;
    const float cs = std::cos(turn) * sat, sn = std::sin(turn) * sat;
    const size_t n = static_cast<size_t>(pic.w) * pic.h;
    float *r = pic.r.data(), *g = pic.g.data(), *b = pic.b.data();
    for (size_t i = 0; i < n; ++i) {
        const float Y = 0.299f * r[i] + 0.587f * g[i] + 0.114f * b[i];
        const float u = b[i] - Y, v = r[i] - Y;
        const float u2 = cs * u - sn * v, v2 = sn * u + cs * v;
        const float Y2 = 0.5f + (Y - 0.5f) * contrast + bright;
        const float R = Y2 + v2, B = Y2 + u2;
        r[i] = std::clamp(R, 0.0f, 1.0f);
        b[i] = std::clamp(B, 0.0f, 1.0f);
        g[i] = std::clamp((Y2 - 0.299f * R - 0.114f * B) / 0.587f, 0.0f, 1.0f);
    }
}

// The stages join the chain when the firmware first sets its tuning: a picture chain used
// without the firmware (its own tests) stays the bare scene through the default curve.
const bool registered = [] {
    store_on_first_set([] {
        picture_stage_add(kStageShake, "camera shake, stabilisation window", shake_stage);
        picture_stage_add(kStageOptics, "lens vignetting", vignette_stage);
        picture_stage_add(kStageIspRaw, "mesh shading correction", mesh_stage);
        picture_stage_add(kStageIspTone, "DRC, defog, gamma", tone_stage);
        picture_stage_add(kStageIspDetail, "noise reduction, sharpening", detail_stage);
        picture_stage_add(kStageColourSpace, "video input colour space", colour_space_stage);
    });
    return true;
}();

}  // namespace
}  // namespace sim
