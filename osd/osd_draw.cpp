// The OSD's drawing layer: text rendered by SDL_ttf into the ARGB1555 canvases of the steady and
// blinking overlays, the blink cycle, the menu backdrop and the cover slots. Every canvas write is
// bounded to its canvas; every operation holds the one OSD drawing lock.
#include "osd_draw.h"

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/file_util.h"
#include "mpi/mpi_region.h"
#include "qf_seam.h"

namespace {

// Text colours; the canvas word of each is its RGB565 value, whose top bit (red >= 128) lands
// on the ARGB1555 alpha bit: every foreground is opaque and its complement, the background,
// transparent.
constexpr std::array<SDL_Color, 8> g_color = {{
    {255, 255, 255, 0},
    {255, 255, 0, 0},
    {238, 130, 238, 0},
    {255, 0, 0, 0},
    {128, 255, 255, 0},
    {128, 255, 0, 0},
    {128, 0, 255, 0},
    {128, 0, 0, 0},
}};

// Mask colours (0xRRGGBB) by VISCA colour code.
constexpr std::array<uint32_t, 14> PM_Color = {0x000000, 0x222222, 0x444444, 0x666666, 0x888888, 0xAAAAAA, 0xCCCCCC,
                                               0xFAFAFA, 0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFFFF00, 0xA020F0};

constexpr uint32_t kRegionW = 1920, kRegionH = 1080;
constexpr uint32_t kBackdropW = 800, kBackdropH = 650;
constexpr int32_t kBackdropX = 100, kBackdropY = 80;
constexpr uint32_t kBackdropAlpha = 130;
constexpr uint32_t kCoverColour = 0x00FF00;
constexpr int32_t kCoverLimit = 8190;

std::mutex osd_lock;  // the one OSD drawing lock

TTF_Font *font;
mpi_rgn_size_s RegionSize;
char DisplayAarry[OSD_TEXT_ROWS][OSD_TEXT_COLS + 1];
uint8_t RGN_flag;
mpi_rgn_canvas_info_s CanvasInfo[2];
uint16_t blink_counter;

const mpi_chn_s osd_chn = {HI_ID_VPSS, 0, 0};

SDL_Color colour_of(uint32_t colour) { return colour < g_color.size() ? g_color[colour] : g_color[0]; }
uint32_t pm_colour_of(uint32_t code) { return code < PM_Color.size() ? PM_Color[code] : PM_Color[0]; }

// A canvas seen through its descriptor: every write is clipped to it.
struct Canvas {
    uint16_t *words = nullptr;
    uint32_t w = 0, h = 0, pitch = 0;  // pitch in words

    explicit Canvas(const mpi_rgn_canvas_info_s &ci)
    {
        words = static_cast<uint16_t *>(ci.pVirtAddr);
        w = ci.stSize.u32Width;
        h = ci.stSize.u32Height;
        pitch = std::max(ci.u32Stride / 2, w);
        if (!words) w = h = 0;
    }
    // Copies a w x h block of words (rows `src_pitch` words apart) to (x, y); null fills zeros.
    void put(int64_t x, int64_t y, const uint16_t *src, uint32_t bw, uint32_t bh, uint32_t src_pitch)
    {
        const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + bw, w);
        const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + bh, h);
        if (x0 >= x1 || y0 >= y1) return;
        for (int64_t cy = y0; cy < y1; ++cy) {
            uint16_t *dst = words + static_cast<size_t>(cy) * pitch + x0;
            if (src)
                std::memcpy(dst, src + static_cast<size_t>(cy - y) * src_pitch + (x0 - x), (x1 - x0) * 2);
            else
                std::memset(dst, 0, (x1 - x0) * 2);
        }
    }
};

void canvas_info_read(uint32_t handle)
{
    const HI_S32 r = HI_MPI_RGN_GetCanvasInfo(handle, &CanvasInfo[handle]);
    if (r != 0) std::printf("HI_MPI_RGN_GetCanvasInfo is failed!:0x%x \n", static_cast<unsigned>(r));
}

void canvas_info_read()
{
    for (uint32_t i = 0; i < 2; ++i) canvas_info_read(i);
}

int canvas_update(uint32_t handle)
{
    const HI_S32 r = HI_MPI_RGN_UpdateCanvas(handle);
    if (r != 0) std::printf("HI_MPI_RGN_UpdateCanvas is failed!:0x%x \n", static_cast<unsigned>(r));
    return r;
}

// `draw` on each of the two canvases, read afresh, then shown; the last update's result.
template <class Draw>
int canvases_draw(Draw draw)
{
    int result = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        canvas_info_read(i);
        Canvas c(CanvasInfo[i]);
        draw(c);
        result = canvas_update(i);
    }
    return result;
}

// Renders a text into a 16-bit surface: foreground and complementary background both converted.
SDL_Surface *SDL_STRtoBMP(const char *text, uint32_t colour)
{
    SDL_Surface *text_surface = TTF_RenderText_Solid(font, text, colour_of(colour));
    if (!text_surface) return nullptr;
    SDL_PixelFormat fmt{};
    fmt.BitsPerPixel = 16;
    fmt.BytesPerPixel = 2;
    fmt.colorkey = 0xFFFFFFFF;
    fmt.alpha = 255;
    SDL_Surface *out = SDL_ConvertSurface(text_surface, &fmt, 0);
    SDL_FreeSurface(text_surface);
    return out;
}

int add_osd_locked(uint32_t column, uint32_t row, const char *text, uint32_t colour, uint32_t layer)
{
    if (!font || !text) {
        std::printf("[%s][%d]set failed!\n", "OSD_RGN_AddOsdToVpss", 360);
        return -1;
    }
    const size_t len = std::strlen(text);
    const bool visible = std::any_of(text, text + len, [](char c) { return c != ' '; });
    SDL_Surface *s = SDL_STRtoBMP(text, colour);
    if (!s) return -1;
    const uint32_t w = s->pitch / 2, h = static_cast<uint32_t>(s->h);
    canvas_info_read();
    Canvas c0(CanvasInfo[0]), c1(CanvasInfo[1]);
    const int64_t x = OSD_MARGIN + int64_t(OSD_CELL_W) * column;
    if (visible || RGN_flag == 1) {
        const int64_t y = OSD_MARGIN + int64_t(h) * row;
        SDL_LockSurface(s);
        const auto *px = static_cast<const uint16_t *>(s->pixels);
        if (layer == 0) {
            c0.put(x, y, px, w, h, w);
            c1.put(x, y, px, w, h, w);
        } else {
            c1.put(x, y, px, w, h, w);
            c0.put(x, y, nullptr, w, h, w);
        }
        SDL_UnlockSurface(s);
    } else {
        const int64_t y = OSD_MARGIN + int64_t(OSD_LINE_H) * row;
        const uint32_t bw = OSD_CELL_W * static_cast<uint16_t>(len);
        c0.put(x, y, nullptr, bw, OSD_LINE_H, 0);
        c1.put(x, y, nullptr, bw, OSD_LINE_H, 0);
    }
    canvas_update(OSD_STEADY_REGION);
    const int r = canvas_update(OSD_BLINK_REGION);
    SDL_FreeSurface(s);
    return r;
}

// Reads a region's display attributes (keeping the last values read when that fails), lets
// `change` edit them and writes them back.
template <typename Fn>
int display_attr_change(uint32_t handle, Fn change)
{
    static mpi_rgn_chn_attr_s last[OSD_COVER_REGION_BASE + OSD_COVER_SLOTS];
    mpi_rgn_chn_attr_s &a = last[handle];
    mpi_rgn_chn_attr_s now{};
    const HI_S32 g = HI_MPI_RGN_GetDisplayAttr(handle, &osd_chn, &now);
    if (g != 0)
        std::printf("HI_MPI_RGN_GetDisplayAttr is failed!:0x%x \n", static_cast<unsigned>(g));
    else
        a = now;
    change(a);
    const HI_S32 r = HI_MPI_RGN_SetDisplayAttr(handle, &osd_chn, &a);
    if (r != 0) std::printf("HI_MPI_RGN_SetDisplayAttr is failed!:0x%0x \n", static_cast<unsigned>(r));
    return r;
}

int region_show_locked(uint32_t handle, uint32_t show)
{
    if (handle >= OSD_COVER_REGION_BASE + OSD_COVER_SLOTS) return -1;
    return display_attr_change(handle, [show](mpi_rgn_chn_attr_s &a) { a.bShow = show & 0xFF; });
}

void blank_shadow_row(uint32_t row)
{
    std::memset(DisplayAarry[row], ' ', OSD_TEXT_COLS);
    DisplayAarry[row][OSD_TEXT_COLS] = '\0';
}

}  // namespace

int OSD_Display_Init(void)
{
    std::lock_guard lk(osd_lock);
    if (TTF_Init() < 0) {
        std::fprintf(stderr, "Couldn't initialize TTF: %s\n", SDL_GetError());
        SDL_Quit();
    }
    if (!font) {
        // Opened through a descriptor that never waits (the font's own open would hang on a FIFO);
        // the font keeps the file open for as long as it lives.
        const std::string path = qf_path(OSD_FONT_PATH);
        const int fd = qf_file_open_regular(path);
        FILE *fp = fd < 0 ? nullptr : ::fdopen(fd, "rb");
        if (fd >= 0 && !fp) ::close(fd);
        SDL_RWops *rw = fp ? SDL_RWFromFP(fp, 1) : nullptr;
        if (fp && !rw) std::fclose(fp);
        if (rw)
            font = TTF_OpenFontRW(rw, 1, OSD_FONT_POINTS);
        else
            SDL_SetError("Couldn't open %s", path.c_str());
        if (!font) std::fprintf(stderr, "Couldn't load %d pt font from %s: %s\n", OSD_FONT_POINTS, OSD_FONT_PATH, SDL_GetError());
    }

    RegionSize = {kRegionW, kRegionH};
    for (uint32_t r = 0; r < OSD_TEXT_ROWS; ++r) blank_shadow_row(r);

    for (uint32_t handle : {OSD_STEADY_REGION, OSD_BLINK_REGION, OSD_MENU_BACKDROP_REGION}) {
        const bool backdrop = handle == OSD_MENU_BACKDROP_REGION;
        mpi_rgn_attr_s ra{};
        ra.enType = OVERLAYEX_RGN;
        ra.stOverlayEx.enPixelFmt = PIXEL_FORMAT_RGB_1555;
        ra.stOverlayEx.u32BgColor = 0;
        ra.stOverlayEx.stSize = backdrop ? mpi_rgn_size_s{kBackdropW, kBackdropH} : RegionSize;
        HI_S32 r = HI_MPI_RGN_Create(handle, &ra);
        if (r != 0) std::printf("HI_MPI_RGN_Create is failed! :0x%x \n", static_cast<unsigned>(r));
        mpi_rgn_chn_attr_s ca{};
        ca.bShow = backdrop ? 0 : 1;
        ca.enType = OVERLAYEX_RGN;
        ca.stOverlayExChn.stPoint = backdrop ? mpi_rgn_point_s{kBackdropX, kBackdropY} : mpi_rgn_point_s{0, 0};
        ca.stOverlayExChn.u32FgAlpha = 255;
        ca.stOverlayExChn.u32BgAlpha = backdrop ? kBackdropAlpha : 0;
        ca.stOverlayExChn.u32Layer = backdrop ? 0 : 1;
        r = HI_MPI_RGN_AttachToChn(handle, &osd_chn, &ca);
        if (r != 0) std::printf("HI_MPI_RGN_AttachToChn failed! s32Ret: 0x%x.\n", static_cast<unsigned>(r));
    }
    for (uint32_t slot = 0; slot < OSD_COVER_SLOTS; ++slot) {
        const uint32_t handle = OSD_COVER_REGION_BASE + slot;
        mpi_rgn_attr_s ra{};
        ra.enType = COVEREX_RGN;
        HI_S32 r = HI_MPI_RGN_Create(handle, &ra);
        if (r != 0) std::printf("HI_MPI_RGN_Create is failed! :0x%x \n", static_cast<unsigned>(r));
        mpi_rgn_chn_attr_s ca{};
        ca.bShow = 0;
        ca.enType = COVEREX_RGN;
        ca.stCoverExChn.enCoverType = AREA_QUAD_RANGLE;
        ca.stCoverExChn.stQuadRangle.bSolid = 1;
        ca.stCoverExChn.stQuadRangle.stPoint[0] = {0, 0};
        ca.stCoverExChn.stQuadRangle.stPoint[1] = {64, 0};
        ca.stCoverExChn.stQuadRangle.stPoint[2] = {64, 64};
        ca.stCoverExChn.stQuadRangle.stPoint[3] = {0, 64};
        ca.stCoverExChn.u32Color = kCoverColour;
        ca.stCoverExChn.u32Layer = 0;
        r = HI_MPI_RGN_AttachToChn(handle, &osd_chn, &ca);
        if (r != 0) std::printf("HI_MPI_RGN_AttachToChn is failed! :0x%x \n", static_cast<unsigned>(r));
    }
    return 0;
}

int OSD_RGN_AddOsdToVpss(uint32_t column, uint32_t row, const char *text, uint32_t colour, uint32_t layer)
{
    std::lock_guard lk(osd_lock);
    return add_osd_locked(column, row, text, colour, layer);
}

int Display_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text)
{
    std::lock_guard lk(osd_lock);
    RGN_flag = 0;
    add_osd_locked(column, row, text, colour, layer);
    return 0;
}

int Menu_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text)
{
    return Display_Para_Refresh(column, row, colour, layer, text);
}

int Title_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text,
                       uint32_t row_offset)
{
    std::lock_guard lk(osd_lock);
    const uint32_t r = row + row_offset;
    if (r >= OSD_TEXT_ROWS) return 0;  // below the shadow and the canvas: nothing to draw
    char *line = DisplayAarry[r];
    blank_shadow_row(r);
    // Characters only up to the last column; the row's terminator stays.
    const size_t len = text ? std::min<size_t>(std::strlen(text) % 256, 20) : 0;
    for (size_t i = 0; i < len && column + i < OSD_TEXT_COLS; ++i) line[column + i] = text[i];
    RGN_flag = 1;
    add_osd_locked(0, r, line, colour, layer);
    return 0;
}

int Osd_Clear_Line(uint32_t row)
{
    std::lock_guard lk(osd_lock);
    const int result = canvases_draw([row](Canvas &c) {
        // The text row's 47 pixel rows from column 32 on, up to the canvas end.
        const int64_t y = OSD_MARGIN + int64_t(OSD_LINE_H) * row;
        c.put(OSD_MARGIN, y, nullptr, c.w > OSD_MARGIN ? c.w - OSD_MARGIN : 0, 1, 0);
        c.put(0, y + 1, nullptr, c.w, OSD_LINE_H - 1, 0);
        c.put(0, y + OSD_LINE_H, nullptr, OSD_MARGIN, 1, 0);
    });
    if (row < OSD_TEXT_ROWS) blank_shadow_row(row);
    return result;
}

int Osd_Clear_All(void)
{
    std::lock_guard lk(osd_lock);
    return canvases_draw([](Canvas &c) { c.put(0, 0, nullptr, c.w, c.h, 0); });
}

int Osd_RGN_BShow(uint32_t handle, uint32_t show)
{
    std::lock_guard lk(osd_lock);
    return region_show_locked(handle, show);
}

int OSD_RGN_Set(uint32_t state)
{
    std::lock_guard lk(osd_lock);
    if (state == 1) region_show_locked(OSD_MENU_BACKDROP_REGION, 1);
    if (state == 2) region_show_locked(OSD_MENU_BACKDROP_REGION, 0);
    return 0;
}

int Osd_blink_task(void)
{
    std::lock_guard lk(osd_lock);
    const uint16_t v = blink_counter++;
    switch (v / 100) {
    case 0: region_show_locked(OSD_BLINK_REGION, 0); break;
    case 1: region_show_locked(OSD_BLINK_REGION, 1); break;
    default: blink_counter = 0; break;
    }
    return 0;
}

int PM_RGN_Display(uint32_t slot, uint32_t show)
{
    if (slot >= OSD_COVER_SLOTS) return -1;
    std::lock_guard lk(osd_lock);
    return region_show_locked(OSD_COVER_REGION_BASE + slot, show);
}

int PM_RGN_ColorSet(uint32_t slot, uint32_t colour_code)
{
    if (slot >= OSD_COVER_SLOTS) return -1;
    std::lock_guard lk(osd_lock);
    return display_attr_change(OSD_COVER_REGION_BASE + slot,
                               [&](mpi_rgn_chn_attr_s &a) { a.stCoverExChn.u32Color = pm_colour_of(colour_code); });
}

int PM_RGN_Set(uint32_t slot, uint16_t height, uint16_t width, int16_t x, int16_t y, uint32_t colour_code)
{
    if (slot >= OSD_COVER_SLOTS) return -1;
    const int32_t hw = width / 2, hh = height / 2;
    const int32_t xs[4] = {x - hw, x + hw, x + hw, x - hw};
    const int32_t ys[4] = {y - hh, y - hh, y + hh, y + hh};
    auto even_clamped = [](int32_t v) { return std::clamp(v % 2 != 0 ? v + 1 : v, -kCoverLimit, kCoverLimit); };
    std::lock_guard lk(osd_lock);
    return display_attr_change(OSD_COVER_REGION_BASE + slot, [&](mpi_rgn_chn_attr_s &a) {
        a.stCoverExChn.enCoverType = AREA_QUAD_RANGLE;
        a.stCoverExChn.stQuadRangle.bSolid = 1;
        for (int i = 0; i < 4; ++i) a.stCoverExChn.stQuadRangle.stPoint[i] = {even_clamped(xs[i]), even_clamped(ys[i])};
        a.stCoverExChn.u32Color = pm_colour_of(colour_code);
    });
}

bool osd_font_loaded(void)
{
    std::lock_guard lk(osd_lock);
    return font != nullptr;
}

const char *osd_shadow_row(uint32_t row)
{
    return row < OSD_TEXT_ROWS ? DisplayAarry[row] : nullptr;
}
