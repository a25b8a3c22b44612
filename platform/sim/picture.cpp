// The picture chain: the stage registry, the linear chain with its default tone curve, the
// statistics pictures, and the control-socket word "picture".
#include "picture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>
#include <sstream>

#include "picture_kernels.h"
#include "sim.h"

namespace sim {
namespace {

struct Stage {
    int id;
    int order;
    std::string name;
    PictureStage fn;
};
struct YuvEntry {
    int id;
    int order;
    std::string name;
    YuvStage fn;
};

// Readers take the current list (a shared, unchanging vector) and run it without the lock.
struct Registry {
    std::mutex mu;
    std::shared_ptr<const std::vector<Stage>> stages = std::make_shared<std::vector<Stage>>();
    std::shared_ptr<const std::vector<YuvEntry>> yuv = std::make_shared<std::vector<YuvEntry>>();
    int next_id = 1;
    uint32_t divisor = 2;
};

Registry &reg()
{
    static Registry &r = *new Registry;  // render threads use it until the process ends
    return r;
}

template <class T>
std::shared_ptr<const std::vector<T>> sorted(std::vector<T> v)
{
    std::stable_sort(v.begin(), v.end(), [](const T &a, const T &b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    return std::make_shared<const std::vector<T>>(std::move(v));
}

std::shared_ptr<const std::vector<Stage>> stages_now()
{
    std::lock_guard lk(reg().mu);
    return reg().stages;
}

bool tone_stage_added(const std::vector<Stage> &st)
{
    return std::any_of(st.begin(), st.end(), [](const Stage &s) { return s.order >= kStageIspTone && s.order < kStageIspDetail; });
}

constexpr int kToneSize = 4096;  // small enough to stay in the first-level cache

const std::array<float, kToneSize + 1> &tone_table()
{
    static const auto t = [] {
        std::array<float, kToneSize + 1> a{};
        for (int i = 0; i <= kToneSize; ++i) a[i] = kernel::srgb(static_cast<float>(i) / kToneSize);
        return a;
    }();
    return t;
}

void default_tone(LinearPicture &pic)
{
    for (std::vector<float> *plane : {&pic.r, &pic.g, &pic.b}) kernel::table(plane->data(), plane->size(), tone_table().data(), kToneSize);
}

}  // namespace

void LinearPicture::resize(uint32_t width, uint32_t height)
{
    w = width;
    h = height;
    const size_t n = static_cast<size_t>(w) * h;
    r.resize(n);
    g.resize(n);
    b.resize(n);
    ir.resize(n);
}

int picture_stage_add(int order, const std::string &name, PictureStage fn)
{
    Registry &r = reg();
    std::lock_guard lk(r.mu);
    std::vector<Stage> v = *r.stages;
    const int id = r.next_id++;
    v.push_back(Stage{id, order, name, std::move(fn)});
    r.stages = sorted(std::move(v));
    return id;
}

void picture_stage_remove(int id)
{
    Registry &r = reg();
    std::lock_guard lk(r.mu);
    std::vector<Stage> v = *r.stages;
    std::erase_if(v, [id](const Stage &s) { return s.id == id; });
    r.stages = sorted(std::move(v));
}

int picture_yuv_stage_add(int order, const std::string &name, YuvStage fn)
{
    Registry &r = reg();
    std::lock_guard lk(r.mu);
    std::vector<YuvEntry> v = *r.yuv;
    const int id = r.next_id++;
    v.push_back(YuvEntry{id, order, name, std::move(fn)});
    r.yuv = sorted(std::move(v));
    return id;
}

void picture_yuv_stage_remove(int id)
{
    Registry &r = reg();
    std::lock_guard lk(r.mu);
    std::vector<YuvEntry> v = *r.yuv;
    std::erase_if(v, [id](const YuvEntry &s) { return s.id == id; });
    r.yuv = sorted(std::move(v));
}

void picture_yuv_stages_run(const FrameInfo &frame, Picture &pic)
{
    std::shared_ptr<const std::vector<YuvEntry>> st;
    {
        std::lock_guard lk(reg().mu);
        st = reg().yuv;
    }
    for (const YuvEntry &s : *st) s.fn(frame, pic);
}

uint32_t picture_divisor()
{
    std::lock_guard lk(reg().mu);
    return reg().divisor;
}

void picture_divisor_set(uint32_t divisor)
{
    std::lock_guard lk(reg().mu);
    reg().divisor = std::clamp<uint32_t>(divisor, 1, 8);
}

float picture_default_tone(float linear)
{
    float v = linear;
    kernel::table(&v, 1, tone_table().data(), kToneSize);
    return v;
}

void picture_linear(const FrameInfo &frame, const PictureWindow &window, uint32_t w, uint32_t h, int until, LinearPicture &pic)
{
    w = std::max<uint32_t>(w, 1);
    h = std::max<uint32_t>(h, 1);
    pic.resize(w, h);
    pic.sensor_w = window.sensor_w ? window.sensor_w : 1920;
    pic.sensor_h = window.sensor_h ? window.sensor_h : 1080;
    pic.x0 = window.x;
    pic.y0 = window.y;
    pic.scale_x = (window.w > 0 ? window.w : pic.sensor_w) / w;
    pic.scale_y = (window.h > 0 ? window.h : pic.sensor_h) / h;
    pic.statistics = until <= kStageRaw;
    scene_render(frame, pic);

    const auto st = stages_now();
    const bool own_tone = tone_stage_added(*st);
    bool toned = own_tone;
    for (const Stage &s : *st) {
        if (s.order >= until) break;
        if (!toned && s.order >= kStageIspTone) {
            default_tone(pic);
            toned = true;
        }
        s.fn(frame, pic);
    }
    if (!toned && until > kStageIspTone) default_tone(pic);
}

void picture_statistics(const FrameInfo &frame, uint32_t w, uint32_t h, LinearPicture &out)
{
    PictureWindow win;
    win.sensor_w = frame.width ? frame.width : 1920;
    win.sensor_h = frame.height ? frame.height : 1080;
    win.w = win.sensor_w;
    win.h = win.sensor_h;
    picture_linear(frame, win, w, h, kStageRaw, out);
}

std::shared_ptr<const LinearPicture> picture_frame_statistics(const FrameInfo &frame)
{
    static std::mutex &mu = *new std::mutex;  // the frame thread may ask until the process ends
    static auto &last = *new std::shared_ptr<LinearPicture>;
    static FrameInfo last_frame_info;
    std::lock_guard lk(mu);
    if (last && last_frame_info.frame == frame.frame && last_frame_info.time_ns == frame.time_ns &&
        last_frame_info.width == frame.width && last_frame_info.height == frame.height)
        return last;
    // Reuse the buffers when no reader holds the last picture any more.
    std::shared_ptr<LinearPicture> pic = last && last.use_count() == 1 ? last : std::make_shared<LinearPicture>();
    const uint32_t sw = frame.width ? frame.width : 1920, sh = frame.height ? frame.height : 1080;
    const uint32_t h = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(static_cast<double>(kStatsW) * sh / sw)));
    picture_statistics(frame, kStatsW, h, *pic);
    last = pic;
    last_frame_info = frame;
    return pic;
}

namespace {

std::string picture_text()
{
    std::ostringstream o;
    const auto st = stages_now();
    o << "divisor " << picture_divisor() << '\n';
    o << "stage " << 0 << " scene (source)\n";
    bool tone = tone_stage_added(*st), shown = tone;
    for (const Stage &s : *st) {
        if (!shown && s.order >= kStageIspTone) {
            o << "stage " << kStageIspTone << " default tone\n";
            shown = true;
        }
        o << "stage " << s.order << ' ' << s.name << '\n';
    }
    if (!shown) o << "stage " << kStageIspTone << " default tone\n";
    std::shared_ptr<const std::vector<YuvEntry>> yuv;
    {
        std::lock_guard lk(reg().mu);
        yuv = reg().yuv;
    }
    for (const YuvEntry &s : *yuv) o << "yuv " << s.order << ' ' << s.name << '\n';
    return o.str();
}

// Means of the last frame's statistics picture, and of its 3 x 3 zones (row by row).
std::string stats_text()
{
    FrameInfo fi = last_frame();
    auto pic = picture_frame_statistics(fi);
    std::ostringstream o;
    auto mean = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const char *label) {
        double s[4] = {};
        const double n = static_cast<double>(x1 - x0) * (y1 - y0);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const size_t i = static_cast<size_t>(y) * pic->w + x;
                s[0] += pic->r[i];
                s[1] += pic->g[i];
                s[2] += pic->b[i];
                s[3] += pic->ir[i];
            }
        o << label << ' ' << s[0] / n << ' ' << s[1] / n << ' ' << s[2] / n << ' ' << s[3] / n << '\n';
    };
    o << "frame " << fi.frame << "\nsize " << pic->w << 'x' << pic->h << '\n';
    mean(0, 0, pic->w, pic->h, "mean");
    for (uint32_t zy = 0; zy < 3; ++zy)
        for (uint32_t zx = 0; zx < 3; ++zx) {
            const std::string label = "zone" + std::to_string(zy * 3 + zx);
            mean(pic->w * zx / 3, pic->h * zy / 3, pic->w * (zx + 1) / 3, pic->h * (zy + 1) / 3, label.c_str());
        }
    return o.str();
}

const bool registered = [] {
    ctl_register("picture", "picture [divisor N | stats]: the picture chain's stages, its working size divisor, the statistics picture (r g b ir means)",
                 [](const std::vector<std::string> &a) -> std::string {
                     if (a.empty()) return picture_text();
                     if (a.size() == 2 && a[0] == "divisor") {
                         char *end = nullptr;
                         unsigned long d = std::strtoul(a[1].c_str(), &end, 10);
                         if (a[1].empty() || *end || d < 1 || d > 8) return "error: divisor is 1..8";
                         picture_divisor_set(static_cast<uint32_t>(d));
                         return "";
                     }
                     if (a.size() == 1 && a[0] == "stats") return stats_text();
                     return "error: picture [divisor N | stats]";
                 });
    return true;
}();

}  // namespace
}  // namespace sim
