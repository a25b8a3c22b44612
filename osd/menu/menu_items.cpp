// The menu's item editors. Each call: the row turns to the edit colour; a step moves the value
// one place down (zoom tele) or up (zoom wide) and, unless the item says otherwise, sends it at
// once as a camera command; leaving the edit restores the colour. The row is then redrawn.
#include <iterator>

#include "menu.h"
#include "menu_lists.h"
#include "osd/osd_draw.h"
#include "qf_seam.h"
#include "visca_cmd_set.h"

namespace {


void send(visca_row row, uint32_t value) { Osd_Menu_Set(row, 0, value, 0); }

bool stepping() { return MainFlag == MENU_STEP_DOWN || MainFlag == MENU_STEP_UP; }

// One place down or up in lo..hi; a wrapping item goes round, the others hold at the ends. A
// value outside the range comes back in at the end it steps towards.
uint8_t step(uint8_t v, uint8_t lo, uint8_t hi, bool wrap)
{
    if (v < lo || v > hi) return MainFlag == MENU_STEP_DOWN ? hi : lo;
    if (MainFlag == MENU_STEP_DOWN) return v > lo ? v - 1 : (wrap ? hi : lo);
    return v < hi ? v + 1 : (wrap ? lo : hi);
}

// The colour of this call, a step of `v` when asked for, and whether the value moved.
bool edit(uint8_t &v, uint8_t lo, uint8_t hi, bool wrap)
{
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    if (!stepping()) return false;
    v = step(v, lo, hi, wrap);
    return true;
}

// An item whose every step sends the value made by `make` from its position.
template <typename Make>
void simple(uint8_t id, uint8_t &v, uint8_t lo, uint8_t hi, bool wrap, visca_row row, Make make)
{
    if (edit(v, lo, hi, wrap)) send(row, make(v));
    menu_row_draw(id);
}

uint32_t plus_one(uint8_t v) { return v + 1u; }
uint32_t minus_one(uint8_t v) { return v - 1u; }
uint32_t same(uint8_t v) { return v; }

void on_off(uint8_t id, uint8_t &v, visca_row row) { simple(id, v, 1, 2, true, row, plus_one); }

// A value offered as 0 or lo..hi: down from lo (or below) goes to 0, up from 0 to lo.
uint8_t step_gapped(uint8_t v, uint8_t lo, uint8_t hi)
{
    if (MainFlag == MENU_STEP_DOWN) return v <= lo ? 0 : (v > hi ? hi : v - 1);
    return v < lo ? lo : (v < hi ? v + 1 : hi);
}

// Sends the value only while `allowed`; the shown number moves regardless.
template <typename Make>
void guarded(uint8_t id, uint8_t &v, uint8_t lo, uint8_t hi, bool allowed, visca_row row, Make make)
{
    if (edit(v, lo, hi, false) && allowed) send(row, make(v));
    menu_row_draw(id);
}

uint32_t af_mode(void) { return sys_result_word(menu_info.af, AF_WORD_AF_MODE); }
uint8_t gamma_wd(void) { return sys_result_byte(menu_info.gamma, GAMMA_BYTE_WD); }

// LENS_INIT and CAMERA: entering the edit and every step start the initialisation again.
void initialise(uint8_t id, uint32_t what)
{
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    menu_row_draw(id);
    if (MainFlag == MENU_LEAVE_EDIT) return;
    qf_sleep_us(500);
    send(ROW_INITIALIZE, what);
}

}  // namespace

void MLanguage_Main(void)
{
    edit(MenuLanguage, 1, 1, true);
    MenuLanguage = 1;
    menu_row_draw(0x01);
}

void MSave_Main(void)
{
    edit(MenuSave, 1, 2, true);
    if (MainFlag == MENU_LEAVE_EDIT && MenuSave == 1) send(ROW_MEMORY_SET, 0);
    menu_row_draw(0x0A);
}

void FocusMode_Main(void) { simple(0x11, MenuFocusMode, 1, 2, true, ROW_FOCUS_MODE, plus_one); }

void FocusAFMode_Main(void)
{
    if (edit(MenuAFMode, 1, 3, true) && af_mode() == 2) send(ROW_AF_MODE, MenuAFMode - 1u);
    menu_row_draw(0x12);
}

void FocusFNL_Main(void)
{
    simple(0x13, MenuFNL, 1, 15, false, ROW_FOCUS_NEAR_LIMIT, [](uint8_t v) { return uint32_t{FocusFNLV[v]}; });
}

void ZSpeed_Main(void) { simple(0x21, MenuZSpeed, 0, 7, false, ROW_EXT_ZOOM_SPEED, same); }
void DZMode_Main(void) { simple(0x22, MenuDZMode, 1, 2, true, ROW_DZOOM_MODE, minus_one); }
void DZEn_Main(void) { on_off(0x23, MenuDZEn, ROW_DZOOM_ONOFF); }

void WBMode_Main(void)
{
    constexpr uint8_t ATW = 5;
    if (edit(MenuWBMode, 1, 6, true)) {
        if (MenuWBMode == ATW) MenuWBMode = step(MenuWBMode, 1, 6, true);
        send(ROW_WB_MODE, MenuWBMode - 1u);
    }
    if (MainFlag == MENU_LEAVE_EDIT)
        MenuWb_Show();
    else
        menu_row_draw(0x31);
}

void WBRGain_Main(void) { guarded(0x32, MenuWBRGain, 0, 255, MenuWBMode == 6, ROW_R_GAIN, same); }
void WBBGain_Main(void) { guarded(0x33, MenuWBBGain, 0, 255, MenuWBMode == 6, ROW_B_GAIN, same); }

void AeMode_Main(void)
{
    constexpr uint8_t codes[] = {0x00, 0x0A, 0x0B, 0x03, 0x0D};
    if (edit(MenuAEMode, 1, 5, true)) send(ROW_AE_MODE, codes[MenuAEMode - 1]);
    if (MainFlag == MENU_LEAVE_EDIT)
        MenuAe_Show();
    else
        menu_row_draw(0x41);
}

void AeGain_Main(void) { guarded(0x42, MenuGain, 0, 15, MenuAEMode == 4, ROW_GAIN, same); }
void AeShutter_Main(void)
{
    guarded(0x43, MenuShutter, 3, 21, MenuAEMode == 2 || MenuAEMode == 4, ROW_SHUTTER, same);
}

void AeIris_Main(void)
{
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    if (stepping()) {
        MenuIris = step_gapped(MenuIris, 5, 17);
        if (MenuAEMode == 3 || MenuAEMode == 4) send(ROW_IRIS, MenuIris);
    }
    menu_row_draw(0x44);
}

void AeExpcomp_Main(void)
{
    send(ROW_EXPCOMP_ONOFF, ONOFF_ON);
    if (edit(MenuExpcomp, 0, 14, false)) send(ROW_EXPCOMP, MenuExpcomp);
    menu_row_draw(0x45);
}

void AeHlc_Main(void) { on_off(0x46, MenuHlc, ROW_EXT_HLC); }

void AeBright_Main(void)
{
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    if (stepping()) {
        MenuBright = step_gapped(MenuBright, 5, 31);
        send(ROW_BRIGHT, MenuBright);
    }
    if (MainFlag == MENU_LEAVE_EDIT)
        MenuAe_Show();
    else
        menu_row_draw(0x47);
}

void AeSlowShutterEn_Main(void) { on_off(0x48, MenuSlowShutterEn, ROW_SLOW_SHUTTER); }
void AeSlowShutterL_Main(void) { simple(0x49, MenuSlowShutterL, 1, 6, false, ROW_EXT_AUTO_SLOW_SHUTTER_LEVEL, same); }

void ImageStr_Main(void) { simple(0x51, MenuImageStr, 0, 14, false, ROW_COLOUR_GAIN, same); }
void ImageSharp_Main(void) { simple(0x52, MenuImageSharp, 0, 15, false, ROW_APERTURE, same); }
void ImageCon_Main(void) { simple(0x53, MenuImageCon, 0, 15, false, ROW_EXT_CONTRAST, same); }
void Image3D_Main(void) { simple(0x54, MenuImage3D, 1, 6, false, ROW_NR, minus_one); }
void ImageWdr_Main(void) { on_off(0x55, MenuImageWdr, ROW_WD); }

void ImageDefog_Main(void)
{
    // ONOFF_OFF is the switch off with level 0; LOW to HIGH the switch on with levels 1 to 3.
    simple(0x56, MenuImageDefog, 1, 4, true, ROW_DEFOG,
           [](uint8_t v) { return v == 1 ? (ONOFF_OFF << 4) : (ONOFF_ON << 4) | (v - 1u); });
}

void ImageBc_Main(void)
{
    simple(0x57, MenuImageBC, 1, 2, true, ROW_PICTURE_EFFECT, [](uint8_t v) { return v == 1 ? 0x00u : 0x04u; });
}

void ImageMirror_Main(void) { on_off(0x58, MenuImageMirror, ROW_LR_REVERSE); }
void ImageFilp_Main(void) { on_off(0x59, MenuImageFilp, ROW_FLIP); }
void ImageFreeze_Main(void) { on_off(0x5A, MenuImageFreeze, ROW_FREEZE); }
void ImageGAMMA_Main(void) { simple(0x5B, MenuImageGAMMA, 1, 5, false, ROW_GAMMA, minus_one); }
void ImageDIS_Main(void) { on_off(0x5C, MenuImageEIS, ROW_STABILIZER); }

void VideoFrame_Main(void)
{
    const uint32_t count = menu_attr_count();
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    if (stepping() && count > 0) {
        // While wide dynamic range is on, the formats it cannot run are passed over.
        const bool wd_on = gamma_wd() == ONOFF_ON;
        for (uint32_t tries = 0; tries <= count; ++tries) {
            MenuVideoFrameSeq = step(MenuVideoFrameSeq, 1, static_cast<uint8_t>(count), true);
            const uint32_t f = menu_attr.video_format[MenuVideoFrameSeq - 1];
            if (!(wd_on && (f == 19 || f == 20))) break;
        }
    }
    if (MainFlag == MENU_LEAVE_EDIT && MenuVideoFrameSeq >= 1 && MenuVideoFrameSeq <= count)
        send(ROW_REG_VIDEO_FORMAT, menu_attr.video_format[MenuVideoFrameSeq - 1]);
    menu_row_draw(0x61);
}

void SetIcr_Main(void)
{
    if (edit(MenuSetIcr, 1, 3, true)) {
        if (MenuSetIcr == 1) {
            send(ROW_AUTO_ICR, ONOFF_ON);
        } else {
            send(ROW_AUTO_ICR, ONOFF_OFF);
            send(ROW_ICR, MenuSetIcr == 2 ? ONOFF_ON : ONOFF_OFF);
        }
    }
    menu_row_draw(0x71);
}

void SetIcrThreshold_Main(void) { simple(0x72, MenuSetIcrThreshold, 0, 28, false, ROW_ICR_THRESHOLD, same); }
void SetIcrGap_Main(void) { simple(0x73, MenuIcrGap, 0, 4, false, ROW_EXT_ICR_GAP, same); }
void SetIcrDelay_Main(void) { simple(0x74, MenuIcrDelay, 6, 64, false, ROW_EXT_ICR_DELAY, same); }
void SetDisp_Main(void) { on_off(0x75, MenuSetDisp, ROW_DISPLAY); }

void FacVersion_Main(void)
{
    CharColor = MainFlag == MENU_LEAVE_EDIT ? MENU_COLOUR_NORMAL : MENU_COLOUR_EDIT;
    menu_row_draw(0x81);
}

void FacLenInit_Main(void) { initialise(0x82, 0x01); }
void FacCamera_Main(void) { initialise(0x83, 0x03); }
