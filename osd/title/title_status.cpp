// The status display: readouts of the camera's state painted in white at fixed cells, each only
// when what it shows changed; the format and zoom texts are taken off again after a while.
#include <cstdio>
#include <cstring>

#include "osd/osd_draw.h"
#include "title.h"
#include "value_sets.h"

namespace {

constexpr const char *DisplayFormat[34] = {
    "1080/59.94i", "1080/60   i", "NTSC       ", "1080/50i   ", "PAL        ", "1080/30P   ", "1080/29.97P",
    "1080/25P   ", "720/60P    ", "720/59.94P ", "NTSC       ", "720/50P    ", "PAL        ", "720/30P    ",
    "720/29.97  ", "NTSC       ", "720/25P    ", "PAL        ", "1080/60P   ", "1080/50P   ", "960/25P    ",
    "960/30P    ", "960/50P    ", "960/60P    ", "960H_PAL   ", "960H_NTSC  ", "1280H_PAL  ", "1280H_NTSC ",
    "           ", "           ", "           ", "           ", "300W/25HZ  ", "300W/30HZ  "};
constexpr const char *DisplayIris[18] = {"CLOSE", "     ", "     ", "     ", "     ", "F14  ", "F11  ", "F9.6 ", "F8.0 ",
                                         "F6.8 ", "F5.6 ", "F4.8 ", "F4.0 ", "F3.4 ", "F2.8 ", "F2.4 ", "F2.0 ", "F1.6 "};
constexpr const char *DisplayGain[16] = {"-3dB", " 0dB", " 2dB", " 4dB", " 6dB", " 8dB", "10dB", "12dB",
                                         "14dB", "16dB", "18dB", "20dB", "22dB", "24dB", "26dB", "28dB"};
constexpr const char *DisplayShutter[2][22] = {
    {"    1", "    2", "    4", "    8", "   15", "   30", "   60", "   90", "  100", "  125", "  180",
     "  250", "  350", "  500", "  725", " 1000", " 1500", " 2000", " 3000", " 4000", " 6000", "10000"},
    {"    1", "    2", "    3", "    6", "   12", "   25", "   50", "   75", "  100", "  120", "  150",
     "  215", "  300", "  425", "  600", " 1000", " 1250", " 1750", " 2500", " 3500", " 6000", "10000"}};
constexpr const char *DisplayWB[9] = {"                ", "INDOOR          ", "OUTDOOR         ",
                                      "One Push WB     ", "ATW             ", "WB-MAN          ",
                                      "OUTDOOR AUTO    ", "SODIUM LAMP AUTO", "SODIUM LAMP     "};

constexpr uint32_t FORMAT_SHOWN_TICKS = 750;
constexpr uint32_t ZOOM_SHOWN_TICKS = 300;
constexpr uint32_t UNSHOWN = 0xFFFFFFFF;

// Last shown values (zero at load).
uint32_t formatLast, lrLast, flipLast, captureLast, pictureEffectLast, zoomLast, dzoomLast, zoom_mode, icrLast,
    expCompLast, expCompPosLast, brightAeModeLast, brightLast, irisAeModeLast, irisLast, gainAeModeLast, gainLast,
    shutterAeModeLast, shutterLast, focusLast, awbLast;
uint32_t osd_formatcount, osd_zoomcount;
uint8_t formatwrite, zoomwrite, osd_formatmode;

void paint(uint32_t row, uint32_t column, const char *text, uint32_t layer = 0)
{
    Display_Para_Refresh(column, row, 0, layer, text);
}

// Changed when the value differs from its last shown word, which then follows it.
bool changed(uint32_t &last, uint32_t now)
{
    if (last == now) return false;
    last = now;
    return true;
}

void Format_Disp()
{
    const uint32_t fmt = sys_result_word(title_info.vout, VOUT_WORD_OUTPUT_FORMAT);
    if (!changed(formatLast, fmt)) return;
    paint(0, 0, fmt >= 1 && fmt <= 34 ? DisplayFormat[fmt - 1] : "           ");
    osd_formatcount = 0;
    formatwrite = 1;
}

void Lr_Disp()
{
    const uint32_t m = sys_result_word(title_info.image, IMAGE_WORD_MIRROR);
    if (changed(lrLast, m)) paint(0, 25, m == 2 ? "LR" : "  ");
}

void Flip_Disp()
{
    const uint32_t f = sys_result_word(title_info.image, IMAGE_WORD_FLIP);
    if (changed(flipLast, f)) paint(0, 29, f == 2 ? "FLIP" : "    ");
}

void Capture_Disp()
{
    if (changed(captureLast, 3)) paint(0, 35, "       ");
}

// The optical ratio shown for zoom position z.
uint32_t optical_ratio(uint32_t z)
{
    const uint32_t n = title_attr.count > 50 ? 50 : title_attr.count;
    switch (title_result.zoom_ratio_style) {
    case 1: return ((z * 54u) >> 14) + 1;
    case 2: return ((z * 70u) >> 14) + 30;
    case 0:
        if (title_attr.zoom_table[0] != 0) return ((z * (n - 1)) >> 14) + 1;
        for (uint32_t i = 0; i < n; ++i) {
            if (title_attr.zoom_table[i] > z) return i;
            if (title_attr.zoom_table[i] == z) return i + 1;
        }
        return 0;
    default:
        return 0;
    }
}

void Zoom_Disp()
{
    const uint32_t z = sys_result_word(title_info.af, AF_WORD_ZOOM_POSITION);
    if (z > OPTICAL_ZOOM_MAX) return;
    const uint32_t mode = sys_result_word(title_info.scaler, SCALER_WORD_DZOOM_MODE);
    const uint32_t ratio = sys_result_word(title_info.scaler, SCALER_WORD_RATIO);
    const uint32_t d = ratio ? ratio : 1;
    const uint32_t watched = mode == DZOOM_COMBINE ? z + sys_result_word(title_info.scaler, SCALER_WORD_COMBINED_POSITION) : z;
    if (watched == zoomLast && d == dzoomLast && mode == zoom_mode) return;
    osd_zoomcount = 0;
    zoomLast = watched;
    zoom_mode = mode;

    const uint32_t v = optical_ratio(z);
    const bool combined_digital = mode == DZOOM_COMBINE && sys_result_word(title_info.scaler, SCALER_WORD_DZOOM_ENABLE) == ONOFF_ON;
    const uint32_t shown = combined_digital ? d * v : v;
    char text[32];
    std::snprintf(text, sizeof text, "%s%u%s", combined_digital ? "ZOOM(C) X" : "ZOOM    X", shown,
                  shown < 10 ? "  " : shown < 100 ? " " : "");
    paint(1, 0, text);
    if (mode == 1 && d != dzoomLast) {
        std::snprintf(text, sizeof text, "DZOOM   X%u%s", d, d < 10 ? " " : "");
        paint(2, 0, text);
    } else if (mode == 0) {
        Osd_Clear_Line(2);
    }
    dzoomLast = d;
    zoomwrite = 1;
}

void PictureEffect_Disp()
{
    const uint32_t pe = sys_result_word(title_info.image, IMAGE_WORD_PICTURE_EFFECT);
    if (!changed(pictureEffectLast, pe)) return;
    // Other effects have no text: the drawing refuses it and the cell stays as it was.
    paint(6, 0, pe == 0 ? "       " : pe == 2 ? "NEG.ART" : pe == 4 ? "B&W    " : nullptr);
}

void Icr_Disp()
{
    const uint32_t s = sys_result_word(title_info.icr, ICR_WORD_ICR_STATE);
    if (changed(icrLast, s)) paint(6, 15, s == 2 ? "ICR" : "   ");
}

void ExpComp_Disp()
{
    const ae_result_s ae = sys_result_read(title_info.ae);
    const uint32_t on = ae.expcomp_mode;
    const uint32_t level = ae.expcomp_level;
    const bool a = changed(expCompLast, on);
    const bool b = changed(expCompPosLast, level);
    if (!a && !b) return;
    char text[24];
    const int32_t v = static_cast<int32_t>(level) - 7;
    if (on == 2)
        std::snprintf(text, sizeof text, "%s%d", v >= 0 ? "AS+" : "AS", v);
    else
        std::snprintf(text, sizeof text, "     ");
    paint(3, 0, text);
}

void Focus_Disp()
{
    const uint32_t m = sys_result_word(title_info.af, AF_WORD_AF_MODE);
    if (changed(focusLast, m)) paint(11, 2, m == 3 ? "MF" : "   ");
}

void Awb_Disp()
{
    const uint32_t m = sys_result_word(title_info.awb, AWB_WORD_WB_MODE);
    if (changed(awbLast, m)) paint(12, 10, m <= 8 ? DisplayWB[m] : DisplayWB[0], m == 3 ? 1 : 0);
}

void Bright_Disp()
{
    const ae_result_s ae = sys_result_read(title_info.ae);
    const uint32_t mode = ae.ae_mode;
    const uint32_t level = ae.bright_level;
    const bool a = changed(brightAeModeLast, mode);
    const bool b = changed(brightLast, level);
    if (!a && !b) return;
    char text[24];
    if (mode == 13)
        std::snprintf(text, sizeof text, "BRIGHT %u%s", level, level < 10 ? " " : "");
    else
        std::snprintf(text, sizeof text, "            ");
    paint(5, 0, text);
}

// Iris, gain and shutter: a mode change paints the label or its blank; within a mode that shows
// it, a level change repaints the label.
void level_item(uint32_t &mode_last, uint32_t &level_last, uint32_t mode, uint32_t level, bool shows,
                const char *label, const char *blank, uint32_t row, uint32_t column)
{
    if (mode != mode_last) {
        mode_last = mode;
        level_last = level;
        paint(row, column, shows ? label : blank);
    } else if (shows && level != level_last) {
        level_last = level;
        paint(row, column, label);
    }
}

void Iris_Disp()
{
    const ae_result_s ae = sys_result_read(title_info.ae);
    const uint32_t mode = ae.ae_mode;
    const uint32_t level = ae.iris_level;
    level_item(irisAeModeLast, irisLast, mode, level, mode == 11 || mode == 3, level < 18 ? DisplayIris[level] : "     ",
               "     ", 10, 0);
}

void Gain_Disp()
{
    const ae_result_s ae = sys_result_read(title_info.ae);
    const uint32_t mode = ae.ae_mode;
    const uint32_t level = ae.gain_level;
    level_item(gainAeModeLast, gainLast, mode, level, mode == 3, level < 16 ? DisplayGain[level] : "    ", "    ", 10, 8);
}

void Shutter_Disp()
{
    const ae_result_s ae = sys_result_read(title_info.ae);
    const uint32_t mode = ae.ae_mode;
    const uint32_t level = ae.shutter_level;
    level_item(shutterAeModeLast, shutterLast, mode, level, mode == 10 || mode == 3,
               level < 22 ? DisplayShutter[osd_formatmode ? 1 : 0][level] : "     ", "     ", 12, 0);
}

void Osd_FormatModeSet()
{
    const uint32_t fmt = sys_result_word(sys_result.vout, VOUT_WORD_OUTPUT_FORMAT) & 0xFF;
    osd_formatmode = (fmt == 6 || fmt == 9 || fmt == 14 || fmt == 19 || fmt == 34) ? 0 : 1;
}

}  // namespace

uint8_t osd_formatmode_get(void)
{
    std::lock_guard lk(title_lock());
    return osd_formatmode;
}

void DispLastStataInit(void)
{
    for (uint32_t *w : {&formatLast, &lrLast, &flipLast, &captureLast, &pictureEffectLast, &icrLast, &expCompLast,
                        &expCompPosLast, &brightAeModeLast, &brightLast, &irisAeModeLast, &irisLast, &gainAeModeLast,
                        &gainLast, &shutterAeModeLast, &shutterLast, &focusLast, &awbLast})
        *w = UNSHOWN;
}

int Disp_Mode_Set(uint32_t mode)
{
    std::lock_guard lk(title_lock());
    Osd_FormatModeSet();
    if (mode == 2)
        DispLastStataInit();
    else if (sys_result_word(sys_result.title, TITLE_WORD_LINES_ON) == 0 && title_menu_hidden())
        Osd_Clear_All();
    return 0;
}

void DispProc(void)
{
    std::lock_guard lk(title_lock());
    if (!title_info.menu || !title_info.title) return;
    // The title's own words, not their published copies: a line switched on since the last
    // publication must not be painted over (or blanked by the readouts' timeouts).
    if (sys_result_word(title_info.menu, MENU_WORD_MENU_STATE) != 2 || title_result.display_mode != 2 ||
        title_result.lines_on != 0)
        return;
    Format_Disp();
    Lr_Disp();
    Flip_Disp();
    Capture_Disp();
    Zoom_Disp();
    PictureEffect_Disp();
    Icr_Disp();
    ExpComp_Disp();
    Focus_Disp();
    Awb_Disp();
    Bright_Disp();
    Iris_Disp();
    Gain_Disp();
    Shutter_Disp();
    if (osd_formatcount++ > FORMAT_SHOWN_TICKS && formatwrite == 1) {
        formatwrite = 0;
        osd_formatcount = 0;
        paint(0, 0, "                ");
    }
    if (osd_zoomcount++ > ZOOM_SHOWN_TICKS && zoomwrite == 1) {
        zoomwrite = 0;
        osd_zoomcount = 0;
        paint(1, 0, "                ");
        paint(2, 0, "                ");
    }
}
