// What the OSD must have drawn for a text: the same font rendered here, each pixel turned into
// the canvas word of its colour (RGB565, whose top bit is the ARGB1555 alpha bit).
#pragma once

#include <SDL/SDL_ttf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace osdt {

struct Glyphs {
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> words;  // w x h
};

inline uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline Glyphs render(const std::string &font_path, const std::string &text, SDL_Color colour)
{
    Glyphs out;
    if (!TTF_WasInit() && TTF_Init() != 0) return out;
    static TTF_Font *font = TTF_OpenFont(font_path.c_str(), 40);
    if (!font) return out;
    SDL_Surface *s = TTF_RenderText_Solid(font, text.c_str(), colour);
    if (!s) return out;
    out.w = static_cast<uint32_t>(s->w);
    out.h = static_cast<uint32_t>(s->h);
    out.words.resize(size_t(out.w) * out.h);
    const SDL_Palette *pal = s->format->palette;
    for (uint32_t y = 0; y < out.h; ++y)
        for (uint32_t x = 0; x < out.w; ++x) {
            const uint8_t i = static_cast<const uint8_t *>(s->pixels)[size_t(y) * s->pitch + x];
            const SDL_Color c = pal->colors[i];
            out.words[size_t(y) * out.w + x] = rgb565(c.r, c.g, c.b);
        }
    SDL_FreeSurface(s);
    return out;
}

// Pixels of a 1920-wide canvas at (x, y) that differ from the glyphs (-1 when nothing rendered).
inline long mismatches(const std::vector<uint16_t> &canvas, const Glyphs &g, uint32_t x, uint32_t y)
{
    if (g.words.empty() || canvas.size() < size_t(1920) * 1080) return -1;
    long n = 0;
    for (uint32_t r = 0; r < g.h && y + r < 1080; ++r)
        for (uint32_t c = 0; c < g.w && x + c < 1920; ++c)
            n += canvas[size_t(y + r) * 1920 + x + c] != g.words[size_t(r) * g.w + c];
    return n;
}

}  // namespace osdt
