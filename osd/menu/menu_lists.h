// The menu's value lists: 1-based lists whose entry 0 is the blank that clears the field, and
// the lists indexed from 0 (gain, iris, shutter) shared with the status display's wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "menu.h"

struct menu_list {
    const char *const *texts;  // entries 1..count
    uint32_t count;
    const char *blank_text;  // entry 0, as wide as the widest entry
    const char *blank() const { return blank_text; }
    // Entry `position`, or null for the blank entry and positions past the list.
    const char *at(uint32_t position) const { return position >= 1 && position <= count ? texts[position - 1] : nullptr; }
};

namespace menu_text {
inline constexpr const char *language[] = {"ENGLISH", "CHINESE"};
inline constexpr const char *yesno[] = {"YES", "NO"};
inline constexpr const char *onoff[] = {"ON", "OFF"};
inline constexpr const char *FocusMode[] = {"AUTO", "MANUAL"};
inline constexpr const char *AFMode[] = {"NORMAL", "INTERVAL", "ZOOM_TRIGGER"};
inline constexpr const char *FocusFNL[] = {"1CM",   "11CM", "30CM", "0.8M", "1.2M", "1.4M", "1.65M",   "2.0M",
                                           "2.5M",  "3.1M", "4.2M", "6M",   "10M",  "20M",  "OVER INF"};
inline constexpr const char *DZMode[] = {"COMBINE", "SEPARATE"};
inline constexpr const char *WBMode[] = {"AUTO", "INDOOR", "OUTDOOR", "ONE_PUSH_WB", "ATW", "MANUAL"};
inline constexpr const char *AEMode[] = {"AUTO", "SHUTTER_P", "IRIS_P", "MANUAL", "BRIGHT"};
inline constexpr const char *Image3D[] = {"CLOSE", "1", "2", "3", "4", "5"};
inline constexpr const char *lowmidhigh[] = {"OFF   ", "LOW   ", "MIDDLE", "HIGH  "};
inline constexpr const char *ImageBC[] = {"COLOR  ", "BLACK  "};
inline constexpr const char *ImageGAMMA[] = {"0", "1", "2", "3", "4"};
inline constexpr const char *icr[] = {"AUTO", "NIGHT", "DAY"};
inline constexpr const char *VideoFrame[] = {"720P/25  ", "720P/30  ", "720P/50  ", "720P/60  ", "1080P/25 ",
                                             "1080P/30 ", "1080P/50 ", "1080P/60 ", "300W/25HZ", "300W/30HZ"};
}  // namespace menu_text

#define QF_MENU_LIST(name, blank) \
    inline constexpr menu_list name{menu_text::name, static_cast<uint32_t>(std::size(menu_text::name)), blank}
QF_MENU_LIST(language, "       ");
QF_MENU_LIST(yesno, "   ");
QF_MENU_LIST(onoff, "   ");
QF_MENU_LIST(FocusMode, "      ");
QF_MENU_LIST(AFMode, "            ");
QF_MENU_LIST(FocusFNL, "        ");
QF_MENU_LIST(DZMode, "        ");
QF_MENU_LIST(WBMode, "           ");
QF_MENU_LIST(AEMode, "         ");
QF_MENU_LIST(Image3D, "     ");
QF_MENU_LIST(lowmidhigh, "      ");
QF_MENU_LIST(ImageBC, "       ");
QF_MENU_LIST(ImageGAMMA, " ");
QF_MENU_LIST(icr, "     ");
QF_MENU_LIST(VideoFrame, "         ");
#undef QF_MENU_LIST

inline constexpr const char *DisplayGain2[16] = {"-3dB", "0dB ", "2dB ", "4dB ", "6dB ", "8dB ", "10dB", "12dB",
                                                 "14dB", "16dB", "18dB", "20dB", "22dB", "24dB", "26dB", "28dB"};
inline constexpr const char *DisplayIris2[18] = {"CLOSE", "     ", "     ", "     ", "     ", "F14  ",
                                                 "F11  ", "F9.6 ", "F8.0 ", "F6.8 ", "F5.6 ", "F4.8 ",
                                                 "F4.0 ", "F3.4 ", "F2.8 ", "F2.4 ", "F2.0 ", "F1.6 "};
// Row 0 the 30 and 60 frames-per-second family, row 1 the 25 and 50 family.
inline constexpr const char *DisplayShutter2[2][22] = {
    {"1    ", "2    ", "4    ", "8    ", "15   ", "30   ", "60   ", "90   ", "100  ", "125  ", "180  ",
     "250  ", "350  ", "500  ", "725  ", "1000 ", "1500 ", "2000 ", "3000 ", "4000 ", "6000 ", "10000"},
    {"1    ", "2    ", "3    ", "6    ", "12   ", "25   ", "50   ", "75   ", "100  ", "120  ", "150  ",
     "215  ", "300  ", "425  ", "600  ", "1000 ", "1250 ", "1750 ", "2500 ", "3500 ", "6000 ", "10000"}};

// Focus near limits of the FOCUS NEAR LIMIT positions 1..15 (entry 0 is not offered).
inline constexpr uint16_t FocusFNLV[16] = {0xF000, 0xF000, 0xE000, 0xD000, 0xC000, 0xB000, 0xA000, 0x9000,
                                          0x8000, 0x7000, 0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x1000};
// The video formats of the VideoFrame entries 1..10.
inline constexpr uint8_t frametemp[10] = {17, 14, 12, 9, 8, 6, 20, 19, 33, 34};

// The VideoFrame entry (0-based) of a format, -1 when it has none.
inline int frametemp_index(uint32_t format)
{
    for (size_t i = 0; i < std::size(frametemp); ++i)
        if (frametemp[i] == format) return static_cast<int>(i);
    return -1;
}

// The formats the VIDEO page offers, bounded by the record.
inline uint32_t menu_attr_count(void)
{
    const uint32_t n = menu_attr.count;
    return n > std::size(menu_attr.video_format) ? static_cast<uint32_t>(std::size(menu_attr.video_format)) : n;
}
