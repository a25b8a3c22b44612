// The menu's pages: what each shows (heading, rows, values), where its values come from, and the
// drawing of one row.
#include <cstddef>
#include <cstdio>

#include "menu.h"
#include "menu_lists.h"
#include "osd/osd_draw.h"
#include "osd/title/title.h"

uint8_t MenuLanguage = 1, MenuSave = 1, MenuFocusMode = 1, MenuAFMode = 1, MenuFNL = 3, MenuZSpeed = 7,
        MenuDZMode = 1, MenuDZEn = 1, MenuWBMode = 1, MenuWBRGain = 1, MenuWBBGain = 1, MenuAEMode = 1, MenuGain = 1,
        MenuShutter = 1, MenuIris = 1, MenuExpcomp = 1, MenuHlc = 1, MenuBright = 1, MenuSlowShutterEn = 1,
        MenuSlowShutterL = 1, MenuImageStr = 1, MenuImageSharp = 1, MenuImageCon = 1, MenuImage3D = 1,
        MenuImageWdr = 1, MenuImageDefog = 1, MenuImageBC = 1, MenuImageFreeze = 1, MenuImageMirror = 1,
        MenuImageFilp = 1, MenuImageGAMMA = 1, MenuImageEIS = 2, MenuVideoFrameSeq = 1, MenuVideoFrame = 1,
        MenuSetDisp = 2, MenuSetIcr = 1, MenuSetIcrThreshold = 1, MenuIcrGap = 1, MenuIcrDelay = 1;

namespace {

// ---- values as text -------------------------------------------------------------------------
void value_text(uint32_t line, const char *blank, const char *text, uint32_t column = MENU_VALUE_COLUMN)
{
    Menu_Para_Refresh(column, line, CharColor, 0, blank);
    if (text) Menu_Para_Refresh(column, line, CharColor, 0, text);
}

void list_value(uint32_t line, const menu_list &l, uint32_t position) { value_text(line, l.blank(), l.at(position)); }

void number_value(uint32_t line, uint32_t n)
{
    char text[12];
    std::snprintf(text, sizeof text, "%u", n);
    value_text(line, "   ", text);
}

template <size_t N>
void indexed_value(uint32_t line, const char *const (&texts)[N], uint32_t i, const char *blank)
{
    value_text(line, blank, i < N ? texts[i] : nullptr);
}

// "1/" and the denominator of the output format's family two cells on.
void shutter_value(uint32_t line)
{
    value_text(line, "       ", "1/");
    const auto &labels = DisplayShutter2[osd_formatmode_get() ? 1 : 0];
    value_text(line, "     ", MenuShutter < std::size(labels) ? labels[MenuShutter] : nullptr, MENU_VALUE_COLUMN + 2);
}

// The label of the VIDEO page's current format, or null when it has none.
const char *video_frame_text(void)
{
    const uint32_t count = menu_attr_count();
    if (MenuVideoFrameSeq < 1 || MenuVideoFrameSeq > count) return nullptr;
    const int i = frametemp_index(menu_attr.video_format[MenuVideoFrameSeq - 1]);
    return i < 0 ? nullptr : VideoFrame.at(static_cast<uint32_t>(i) + 1);
}

uint32_t output_format(void) { return sys_result_word(menu_info.vout, VOUT_WORD_OUTPUT_FORMAT); }

// ---- rows -----------------------------------------------------------------------------------
struct menu_row_view {
    uint8_t id;
    const char *label;
    void (*value)(uint32_t line);  // null: the label alone
};

void page_link(uint32_t line) { value_text(line, " ", MENU_PAGE_MARK); }

const menu_row_view rows[] = {
    {0x01, "LANGUAGE", [](uint32_t l) { list_value(l, language, MenuLanguage); }},
    {0x02, "FOCUS", page_link},
    {0x03, "ZOOM", page_link},
    {0x04, "WB", page_link},
    {0x05, "AE", page_link},
    {0x06, "IMAGE", page_link},
    {0x07, "VIDEO", page_link},
    {0x08, "SET", page_link},
    {0x09, "FAC", page_link},
    {0x0A, "SAVE", [](uint32_t l) { list_value(l, yesno, MenuSave); }},
    {0x0C, "EXIT", nullptr},
    {0x11, "FOCUS_MODE", [](uint32_t l) { list_value(l, FocusMode, MenuFocusMode); }},
    {0x12, "AFMODE", [](uint32_t l) { list_value(l, AFMode, MenuAFMode); }},
    {0x13, "FOCUS NEAR LIMIT", [](uint32_t l) { list_value(l, FocusFNL, MenuFNL); }},
    {0x15, "BACK", nullptr},
    {0x21, "SPEED", [](uint32_t l) { number_value(l, MenuZSpeed); }},
    {0x22, "DZOOM_MODE", [](uint32_t l) { list_value(l, DZMode, MenuDZMode); }},
    {0x23, "DZOOM_EN", [](uint32_t l) { list_value(l, onoff, MenuDZEn); }},
    {0x25, "BACK", nullptr},
    {0x31, "WB_MODE", [](uint32_t l) { list_value(l, WBMode, MenuWBMode); }},
    {0x32, "R_GAIN", [](uint32_t l) { number_value(l, MenuWBRGain); }},
    {0x33, "B_GAIN", [](uint32_t l) { number_value(l, MenuWBBGain); }},
    {0x35, "BACK", nullptr},
    {0x41, "AE_MODE", [](uint32_t l) { list_value(l, AEMode, MenuAEMode); }},
    {0x42, "GAIN", [](uint32_t l) { indexed_value(l, DisplayGain2, MenuGain, "    "); }},
    {0x43, "SHUTTER", shutter_value},
    {0x44, "IRIS", [](uint32_t l) { indexed_value(l, DisplayIris2, MenuIris, "     "); }},
    {0x45, "EXPCOMP", [](uint32_t l) { number_value(l, MenuExpcomp); }},
    {0x46, "HLC", [](uint32_t l) { list_value(l, onoff, MenuHlc); }},
    {0x47, "BRIGHT", [](uint32_t l) { number_value(l, MenuBright); }},
    {0x48, "SLOW SHUTTER", [](uint32_t l) { list_value(l, onoff, MenuSlowShutterEn); }},
    {0x49, "SLOW SHUTTER LEVEL", [](uint32_t l) { number_value(l, MenuSlowShutterL); }},
    {0x4B, "BACK", nullptr},
    {0x51, "SATURATION", [](uint32_t l) { number_value(l, MenuImageStr); }},
    {0x52, "SHARP", [](uint32_t l) { number_value(l, MenuImageSharp); }},
    {0x53, "CONTRAST", [](uint32_t l) { number_value(l, MenuImageCon); }},
    {0x54, "DENOISE", [](uint32_t l) { list_value(l, Image3D, MenuImage3D); }},
    {0x55, "WDR",
     [](uint32_t l) {
         const uint32_t f = output_format();
         if (f == 19 || f == 20)
             value_text(l, onoff.blank(), "NONE");
         else
             list_value(l, onoff, MenuImageWdr);
     }},
    {0x56, "DEFOG", [](uint32_t l) { list_value(l, lowmidhigh, MenuImageDefog); }},
    {0x57, "B&C", [](uint32_t l) { list_value(l, ImageBC, MenuImageBC); }},
    {0x58, "MIRROR", [](uint32_t l) { list_value(l, onoff, MenuImageMirror); }},
    {0x59, "FLIP", [](uint32_t l) { list_value(l, onoff, MenuImageFilp); }},
    {0x5A, "FREEZE", [](uint32_t l) { list_value(l, onoff, MenuImageFreeze); }},
    {0x5B, "GAMMA", [](uint32_t l) { list_value(l, ImageGAMMA, MenuImageGAMMA); }},
    {0x5C, "EIS", [](uint32_t l) { list_value(l, onoff, MenuImageEIS); }},
    {0x5D, "BACK", nullptr},
    {0x61, "FRAME", [](uint32_t l) { value_text(l, VideoFrame.blank(), video_frame_text()); }},
    {0x63, "BACK", nullptr},
    {0x71, "ICR", [](uint32_t l) { list_value(l, icr, MenuSetIcr); }},
    {0x72, "THRESHOLD", [](uint32_t l) { number_value(l, MenuSetIcrThreshold); }},
    {0x73, "ICR GAP", [](uint32_t l) { number_value(l, MenuIcrGap); }},
    {0x74, "ICR DELAY", [](uint32_t l) { number_value(l, MenuIcrDelay); }},
    {0x75, "DISPLAY", [](uint32_t l) { list_value(l, onoff, MenuSetDisp); }},
    {0x77, "BACK", nullptr},
    {0x81, "VERSION", [](uint32_t l) { value_text(l, "     ", "K1020"); }},
    {0x82, "LENS_INIT", nullptr},
    {0x83, "CAMERA", nullptr},
    {0x85, "BACK", nullptr},
};
static_assert(std::size(rows) == MENU_KEY_ROWS, "one view per row of the navigation table");

struct menu_page_view {
    const char *heading;
    uint32_t column;
};
constexpr menu_page_view pages[9] = {{"MENU", 15}, {"FOCUS", 15}, {"ZOOM", 15}, {"WB", 16}, {"AE", 16},
                                     {"IMAGE", 14}, {"VIDEO", 14}, {"SET", 15}, {"FAC", 15}};

// Reads the page's values, then draws it whole in the normal colour with the cursor on the
// current row.
void page_show(uint32_t page)
{
    ParameterGet(page * 16);
    Osd_Clear_All();
    CharColor = MENU_COLOUR_NORMAL;
    Menu_Para_Refresh(MENU_CURSOR_COLUMN, menu_line(KeyInfo.id), MENU_COLOUR_NORMAL, 0, ">");
    Menu_Para_Refresh(pages[page].column, 1, MENU_COLOUR_NORMAL, 0, pages[page].heading);
    for (const menu_row_view &r : rows)
        if (r.id >> 4 == page) menu_row_draw(r.id);
}

uint8_t low(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t at_most(uint32_t v, uint32_t limit) { return static_cast<uint8_t>(v > limit ? limit : v); }

}  // namespace

void menu_row_draw(uint8_t id)
{
    for (const menu_row_view &r : rows)
        if (r.id == id) {
            const uint32_t line = menu_line(id);
            Menu_Para_Refresh(MENU_LABEL_COLUMN, line, CharColor, 0, r.label);
            if (r.value) r.value(line);
            return;
        }
}

void ParameterGet(uint32_t page)
{
    const menu_info_s &in = menu_info;
    switch (page >> 4) {
    case 0:
        MenuLanguage = 1;
        MenuSave = 2;
        break;
    case 1: {
        MenuFocusMode = low(sys_result_word(in.af, AF_WORD_AF_MODE) - 1);
        MenuAFMode = low(sys_result_word(in.af, AF_WORD_ZOOM_TRIGGER_FLAG) + 1);
        const uint32_t limit = sys_result_word(in.af, AF_WORD_FOCUS_NEAR_LIMIT);
        for (uint8_t i = 1; i < std::size(FocusFNLV); ++i)
            if (FocusFNLV[i] == limit) {
                MenuFNL = i;
                break;
            }
        break;
    }
    case 2:
        MenuZSpeed = low(sys_result_word(in.af, AF_WORD_ZOOM_SPEED));
        MenuDZMode = low(sys_result_word(in.scaler, SCALER_WORD_DZOOM_MODE) + 1);
        MenuDZEn = low(sys_result_word(in.scaler, SCALER_WORD_DZOOM_ENABLE) - 1);
        break;
    case 3:
        MenuWBMode = low(sys_result_word(in.awb, AWB_WORD_WB_MODE) + 1);
        MenuWBRGain = low(sys_result_word(in.awb, AWB_WORD_R_GAIN_LEVEL));
        MenuWBBGain = low(sys_result_word(in.awb, AWB_WORD_B_GAIN_LEVEL));
        break;
    case 4: {
        const uint32_t mode = sys_result_word(in.ae, AE_WORD_AE_MODE);
        MenuAEMode = mode == 10 ? 2 : mode == 11 ? 3 : mode == 13 ? 5 : low(mode + 1);
        MenuGain = at_most(sys_result_word(in.ae, AE_WORD_GAIN_LEVEL), 15);
        const uint32_t shutter = sys_result_word(in.ae, AE_WORD_SHUTTER_LEVEL);
        MenuShutter = static_cast<uint8_t>(shutter < 3 ? 3 : shutter > 21 ? 21 : shutter);
        MenuIris = at_most(sys_result_word(in.ae, AE_WORD_IRIS_LEVEL), 17);
        MenuExpcomp = at_most(sys_result_word(in.ae, AE_WORD_EXPCOMP_LEVEL), 14);
        MenuHlc = low(sys_result_word(in.ae, AE_WORD_HLC) - 1);
        MenuBright = low(sys_result_word(in.ae, AE_WORD_BRIGHT_LEVEL));
        MenuSlowShutterEn = low(sys_result_word(in.ae, AE_WORD_SLOW_SHUTTER) - 1);
        MenuSlowShutterL = low(sys_result_word(in.ae, AE_WORD_AUTO_SLOW_SHUTTER_LEVEL));
        break;
    }
    case 5: {
        MenuImageStr = low(sys_result_word(in.awb, AWB_WORD_COLOUR_LEVEL));
        MenuImageSharp = sys_result_byte(in.sharp, SHARP_BYTE_SHARPNESS_LEVEL);
        MenuImageCon = sys_result_byte(in.gamma, GAMMA_BYTE_CONTRAST_LEVEL);
        MenuImage3D = low(sys_result_byte(in.denoise, DENOISE_BYTE_NR_LEVEL) + 1u);
        MenuImageWdr = low(sys_result_byte(in.gamma, GAMMA_BYTE_WD) - 1u);
        const uint8_t defog = sys_result_byte(in.gamma, GAMMA_BYTE_DEFOG);
        MenuImageDefog = (defog >> 4) == 3 ? 1 : low((defog & 0x0Fu) + 1u);
        const uint32_t effect = sys_result_word(in.image, IMAGE_WORD_PICTURE_EFFECT);
        MenuImageBC = effect == 0 ? 1 : effect == 4 ? 2 : 3;
        MenuImageFreeze = low(sys_result_word(in.image, IMAGE_WORD_FREEZE) - 1);
        MenuImageMirror = low(sys_result_word(in.image, IMAGE_WORD_MIRROR) - 1);
        MenuImageFilp = low(sys_result_word(in.image, IMAGE_WORD_FLIP) - 1);
        MenuImageEIS = low(sys_result_word(in.image, IMAGE_WORD_STABILIZER) - 1);
        MenuImageGAMMA = low(sys_result_byte(in.gamma, GAMMA_BYTE_GAMMA_LEVEL) + 1u);
        break;
    }
    case 6: {
        const uint32_t fmt = output_format();
        MenuVideoFrameSeq = 1;
        for (uint32_t i = 0; i < menu_attr_count(); ++i)
            if (menu_attr.video_format[i] == fmt) {
                MenuVideoFrameSeq = static_cast<uint8_t>(i + 1);
                break;
            }
        MenuVideoFrame = static_cast<uint8_t>(frametemp_index(fmt) + 1);
        break;
    }
    case 7:
        MenuSetDisp = low(sys_result_word(in.title, TITLE_WORD_DISPLAY_MODE) - 1);
        MenuSetIcr = sys_result_word(in.icr, ICR_WORD_ICR_AUTO_MODE) == 2 ? 1 : low(sys_result_word(in.icr, ICR_WORD_ICR_STATE));
        MenuSetIcrThreshold = low(sys_result_word(in.icr, ICR_WORD_THRESHOLD));
        MenuIcrGap = low(sys_result_word(in.icr, ICR_WORD_GAP));
        MenuIcrDelay = low(sys_result_word(in.icr, ICR_WORD_DELAY));
        break;
    default:
        break;
    }
}

void MenuMain_Show(void)
{
    page_show(0);
    gMenuExitFlag = 1;
}
void MenuFocus_Show(void) { page_show(1); }
void MenuZoom_Show(void) { page_show(2); }
void MenuWb_Show(void) { page_show(3); }
void MenuAe_Show(void) { page_show(4); }
void MenuImage_Show(void) { page_show(5); }
void MenuVideo_Show(void) { page_show(6); }
void MenuSet_Show(void) { page_show(7); }
void MenuFac_Show(void) { page_show(8); }
