// The menu engine: the navigation table, the cursor, the keys and the edit of an item sent as a
// camera command through the VISCA engine.
#include <cstdint>

#include "visca_cmd_set.h"
#include "menu.h"
#include "osd/osd_draw.h"
#include "osd/title/title.h"

// Rows of the menu: a page's rows form a ring through up and down; enter opens a page, returns
// from one (BACK) or edits the row in place.
const menu_key_s KeyTab[MENU_KEY_ROWS] = {
    {0x01, 0, 0x0C, 0x02, 0x0C, MENU_EDIT_IN_PLACE, MLanguage_Main},
    {0x02, 0, 0x01, 0x03, 0x0C, 0x11, MenuFocus_Show},
    {0x03, 0, 0x02, 0x04, 0x0C, 0x21, MenuZoom_Show},
    {0x04, 0, 0x03, 0x05, 0x0C, 0x31, MenuWb_Show},
    {0x05, 0, 0x04, 0x06, 0x0C, 0x41, MenuAe_Show},
    {0x06, 0, 0x05, 0x07, 0x0C, 0x51, MenuImage_Show},
    {0x07, 0, 0x06, 0x08, 0x0C, 0x61, MenuVideo_Show},
    {0x08, 0, 0x07, 0x09, 0x0C, 0x71, MenuSet_Show},
    {0x09, 0, 0x08, 0x0A, 0x0C, 0x81, MenuFac_Show},
    {0x0A, 0, 0x09, 0x0C, 0x0C, MENU_EDIT_IN_PLACE, MSave_Main},
    {0x0C, 0, 0x0A, 0x01, 0x0C, 0x0C, MenuExit},
    {0x11, 16, 0x15, 0x12, 0x02, MENU_EDIT_IN_PLACE, FocusMode_Main},
    {0x12, 16, 0x11, 0x13, 0x02, MENU_EDIT_IN_PLACE, FocusAFMode_Main},
    {0x13, 16, 0x12, 0x15, 0x02, MENU_EDIT_IN_PLACE, FocusFNL_Main},
    {0x15, 16, 0x13, 0x11, 0x02, 0x02, Back_Main},
    {0x21, 32, 0x25, 0x22, 0x03, MENU_EDIT_IN_PLACE, ZSpeed_Main},
    {0x22, 32, 0x21, 0x23, 0x03, MENU_EDIT_IN_PLACE, DZMode_Main},
    {0x23, 32, 0x22, 0x25, 0x03, MENU_EDIT_IN_PLACE, DZEn_Main},
    {0x25, 32, 0x23, 0x21, 0x03, 0x03, Back_Main},
    {0x31, 48, 0x35, 0x32, 0x04, MENU_EDIT_IN_PLACE, WBMode_Main},
    {0x32, 48, 0x31, 0x33, 0x04, MENU_EDIT_IN_PLACE, WBRGain_Main},
    {0x33, 48, 0x32, 0x35, 0x04, MENU_EDIT_IN_PLACE, WBBGain_Main},
    {0x35, 48, 0x33, 0x31, 0x04, 0x04, Back_Main},
    {0x41, 64, 0x4B, 0x42, 0x05, MENU_EDIT_IN_PLACE, AeMode_Main},
    {0x42, 64, 0x41, 0x43, 0x05, MENU_EDIT_IN_PLACE, AeGain_Main},
    {0x43, 64, 0x42, 0x44, 0x05, MENU_EDIT_IN_PLACE, AeShutter_Main},
    {0x44, 64, 0x43, 0x45, 0x05, MENU_EDIT_IN_PLACE, AeIris_Main},
    {0x45, 64, 0x44, 0x46, 0x05, MENU_EDIT_IN_PLACE, AeExpcomp_Main},
    {0x46, 64, 0x45, 0x47, 0x05, MENU_EDIT_IN_PLACE, AeHlc_Main},
    {0x47, 64, 0x46, 0x48, 0x05, MENU_EDIT_IN_PLACE, AeBright_Main},
    {0x48, 64, 0x47, 0x49, 0x05, MENU_EDIT_IN_PLACE, AeSlowShutterEn_Main},
    {0x49, 64, 0x48, 0x4B, 0x05, MENU_EDIT_IN_PLACE, AeSlowShutterL_Main},
    {0x4B, 64, 0x49, 0x41, 0x05, 0x05, Back_Main},
    {0x51, 80, 0x5D, 0x52, 0x06, MENU_EDIT_IN_PLACE, ImageStr_Main},
    {0x52, 80, 0x51, 0x53, 0x06, MENU_EDIT_IN_PLACE, ImageSharp_Main},
    {0x53, 80, 0x52, 0x54, 0x06, MENU_EDIT_IN_PLACE, ImageCon_Main},
    {0x54, 80, 0x53, 0x55, 0x06, MENU_EDIT_IN_PLACE, Image3D_Main},
    {0x55, 80, 0x54, 0x56, 0x06, MENU_EDIT_IN_PLACE, ImageWdr_Main},
    {0x56, 80, 0x55, 0x57, 0x06, MENU_EDIT_IN_PLACE, ImageDefog_Main},
    {0x57, 80, 0x56, 0x58, 0x06, MENU_EDIT_IN_PLACE, ImageBc_Main},
    {0x58, 80, 0x57, 0x59, 0x06, MENU_EDIT_IN_PLACE, ImageMirror_Main},
    {0x59, 80, 0x58, 0x5A, 0x06, MENU_EDIT_IN_PLACE, ImageFilp_Main},
    {0x5A, 80, 0x59, 0x5B, 0x06, MENU_EDIT_IN_PLACE, ImageFreeze_Main},
    {0x5B, 80, 0x5A, 0x5C, 0x06, MENU_EDIT_IN_PLACE, ImageGAMMA_Main},
    {0x5C, 80, 0x5B, 0x5D, 0x06, MENU_EDIT_IN_PLACE, ImageDIS_Main},
    {0x5D, 80, 0x5C, 0x51, 0x06, 0x06, Back_Main},
    {0x61, 96, 0x63, 0x63, 0x07, MENU_EDIT_IN_PLACE, VideoFrame_Main},
    {0x63, 96, 0x61, 0x61, 0x07, 0x07, Back_Main},
    {0x71, 112, 0x77, 0x72, 0x08, MENU_EDIT_IN_PLACE, SetIcr_Main},
    {0x72, 112, 0x71, 0x73, 0x08, MENU_EDIT_IN_PLACE, SetIcrThreshold_Main},
    {0x73, 112, 0x72, 0x74, 0x08, MENU_EDIT_IN_PLACE, SetIcrGap_Main},
    {0x74, 112, 0x73, 0x75, 0x08, MENU_EDIT_IN_PLACE, SetIcrDelay_Main},
    {0x75, 112, 0x74, 0x77, 0x08, MENU_EDIT_IN_PLACE, SetDisp_Main},
    {0x77, 112, 0x75, 0x71, 0x08, 0x08, Back_Main},
    {0x81, 128, 0x85, 0x82, 0x09, MENU_EDIT_IN_PLACE, FacVersion_Main},
    {0x82, 128, 0x81, 0x83, 0x09, MENU_EDIT_IN_PLACE, FacLenInit_Main},
    {0x83, 128, 0x82, 0x85, 0x09, MENU_EDIT_IN_PLACE, FacCamera_Main},
    {0x85, 128, 0x83, 0x81, 0x09, 0x09, Back_Main},
};

menu_key_s KeyInfo;
menu_key_s SaveKey;
uint8_t MainStart;
uint8_t MainFlag;
uint8_t CharColor;
uint8_t gMenuExitFlag;

namespace {

void cursor(uint32_t line, const char *mark, uint32_t colour)
{
    Menu_Para_Refresh(MENU_CURSOR_COLUMN, line, colour, 0, mark);
}

void call(const menu_key_s &row)
{
    if (row.handler) row.handler();
}

// The title lines or the status display take the screen back from the menu.
void screen_restore(void)
{
    if (sys_result_word(sys_result.title, TITLE_WORD_LINES_ON) != 0)
        title_lines_redraw();
    else if (sys_result_word(sys_result.title, TITLE_WORD_DISPLAY_MODE) == 2)
        Disp_Mode_Set(2);
}

}  // namespace

int Osd_Menu_Set(uint32_t row, uint32_t, uint32_t value_lo, uint32_t value_hi)
{
    uint8_t cmd[256] = {};
    const int len = Visca_SetCmd_trans(row, 0, value_lo, value_hi, cmd, nullptr);
    if (len <= 0 || !pst_menu_visca_ctrl.pfn_visca_cmd_set) return len;
    return pst_menu_visca_ctrl.pfn_visca_cmd_set(cmd, static_cast<uint32_t>(len));
}

void Menu_Init(void)
{
    KeyInfo = KeyTab[0];
    MainStart = 0;
}

void KeyFind(uint8_t id)
{
    for (const menu_key_s &row : KeyTab)
        if (row.id == id) {
            SaveKey = KeyInfo;
            KeyInfo = row;
            return;
        }
}

void KeyMove(uint8_t key, bool editing)
{
    uint8_t from = KeyInfo.id;
    if (key == MENU_KEY_UP) from = KeyInfo.down;
    if (key == MENU_KEY_DOWN) from = KeyInfo.up;
    cursor(menu_line(from), " ", MENU_COLOUR_NORMAL);
    if (editing)
        cursor(menu_line(KeyInfo.id), "*", MENU_COLOUR_EDIT);
    else
        cursor(menu_line(KeyInfo.id), ">", MENU_COLOUR_NORMAL);
}

void KeyManage(uint8_t key, uint32_t)
{
    switch (key) {
    case MENU_KEY_UP:
    case MENU_KEY_DOWN:
        if (MainStart) {
            MainFlag = key == MENU_KEY_UP ? MENU_STEP_DOWN : MENU_STEP_UP;
            call(KeyInfo);
            MainFlag = MENU_DRAW;
        } else {
            KeyFind(key == MENU_KEY_UP ? KeyInfo.up : KeyInfo.down);
            KeyMove(key, false);
        }
        break;
    case MENU_KEY_LEAVE:
        if (!MainStart) break;
        MainStart = 0;
        MainFlag = MENU_LEAVE_EDIT;
        call(KeyInfo);
        MainFlag = MENU_DRAW;
        KeyMove(MENU_KEY_LEAVE, false);
        break;
    case MENU_KEY_ENTER:
        if (KeyInfo.enter == MENU_EDIT_IN_PLACE) {
            MainStart = 1;
            KeyMove(MENU_KEY_ENTER, true);
            MainFlag = MENU_DRAW;
            call(KeyInfo);
        } else {
            KeyFind(KeyInfo.enter);
            call(SaveKey);
        }
        break;
    default:
        break;
    }
}

void MenuOnOff(uint32_t on)
{
    Menu_Init();
    if (on == 1) {
        MenuMain_Show();
    } else {
        Osd_Clear_All();
        gMenuExitFlag = 0;
    }
}

void MenuExit(void)
{
    Osd_Clear_All();
    screen_restore();
    menu_result.menu_state = MENU_HIDDEN;
    OSD_RGN_Set(2);
    gMenuExitFlag = 0;
}

void Back_Main(void)
{
    if (KeyInfo.page == 0) MenuMain_Show();
}

// Show and hide always; the keys only while the menu is up (a key that slips in just after a
// close would otherwise draw onto the closed menu).
void menu_command(const uint8_t *f, uint32_t len)
{
    const uint8_t cc = f[3], p = f[4];
    const bool first = p == 0x02 || (p >> 4) == 0x2;
    const bool second = p == 0x03 || (p >> 4) == 0x3;
    switch (cc) {
    case 0x07:
    case 0x08:
        if (menu_result.menu_state != MENU_SHOWN || !(first || second)) return;
        if (cc == 0x07)
            KeyManage(first ? MENU_KEY_UP : MENU_KEY_DOWN, len);
        else
            KeyManage(first ? MENU_KEY_LEAVE : MENU_KEY_ENTER, len);
        break;
    case 0xDF:
        if (p == 0x01) {
            menu_result.menu_state = MENU_SHOWN;
            MenuOnOff(1);
            OSD_RGN_Set(1);
        } else {
            if (gMenuExitFlag == 1) {
                MenuOnOff(0);
                screen_restore();
            }
            menu_result.menu_state = MENU_HIDDEN;
            OSD_RGN_Set(2);
        }
        break;
    default:
        break;
    }
}
