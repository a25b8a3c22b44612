// MENU: a text menu over the picture, worked with the lens keys while it is shown. The engine
// (navigation table, cursor, edit model, show and hide) and the pages with their items share
// these declarations.
//
// Keys arrive from the VISCA engine on a receive thread; an item's edit sends an ordinary camera
// command back through the engine's executor from inside the key's call. The menu's state is
// guarded by menu_lock(), which is recursive because such a nested command may come back into
// the menu; the OSD drawing lock is only ever taken inside each drawing operation.
#pragma once

#include <cstdint>
#include <mutex>

#include "osd/osd_block.h"
#include "qf_seam.h"
#include "value_sets.h"

typedef void (*menu_handler_t)(void);

struct menu_key_s {
    uint8_t id;      // page number << 4 | line
    uint8_t page;    // page number x 16
    uint8_t up;      // the id the cursor moves to
    uint8_t down;
    uint8_t parent;  // the main-page row that leads here (not consulted)
    uint8_t enter;   // the id enter moves to, or MENU_EDIT_IN_PLACE
    menu_handler_t handler;
};

constexpr uint8_t MENU_EDIT_IN_PLACE = 0xFF;
constexpr uint32_t MENU_KEY_ROWS = 58;
constexpr uint32_t MENU_CURSOR_COLUMN = 4;
constexpr uint32_t MENU_LABEL_COLUMN = 5;
constexpr uint32_t MENU_VALUE_COLUMN = 22;
constexpr uint32_t MENU_COLOUR_NORMAL = 0;
// Yellow: the text colours' blue lands in the canvas as pure blue, which the dark backdrop swallows.
constexpr uint32_t MENU_COLOUR_EDIT = 1;
// The value of a row that leads to a page: "»" in the font's Latin-1 (the font's "&" is an ampersand).
constexpr char MENU_PAGE_MARK[] = "\xBB";

// Keys as the engine applies them.
enum menu_key_code : uint8_t { MENU_KEY_UP = 1, MENU_KEY_DOWN = 2, MENU_KEY_LEAVE = 3, MENU_KEY_ENTER = 4 };
// What the current row's handler is asked to do.
enum menu_main_flag : uint8_t { MENU_DRAW = 0, MENU_STEP_DOWN = 1, MENU_STEP_UP = 2, MENU_LEAVE_EDIT = 3 };

extern const menu_key_s KeyTab[MENU_KEY_ROWS];
extern menu_key_s KeyInfo;
extern menu_key_s SaveKey;
extern uint8_t MainStart;
extern uint8_t MainFlag;
extern uint8_t CharColor;
extern uint8_t gMenuExitFlag;
extern menu_result_s menu_result;
extern menu_info_s menu_info;
extern menu_attr_s menu_attr;
extern menu_ctrl_func_s pst_menu_visca_ctrl;

qf_seam_mutex<std::recursive_mutex> &menu_lock();
// Copies the menu's record to `destination`.
int qf_menu_private_ctrl(const uint8_t *command, void *destination);

// Engine.
int Osd_Menu_Set(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi);
void Menu_Init(void);
void KeyFind(uint8_t id);
void KeyMove(uint8_t key, bool editing);
void KeyManage(uint8_t key, uint32_t length);
void MenuOnOff(uint32_t on);
void MenuExit(void);
void Back_Main(void);
// The menu's VISCA commands: show, hide and the four keys.
void menu_command(const uint8_t *packet, uint32_t length);

// Pages (the handlers of the rows that lead to them) and their values.
void MenuMain_Show(void);
void MenuFocus_Show(void);
void MenuZoom_Show(void);
void MenuWb_Show(void);
void MenuAe_Show(void);
void MenuImage_Show(void);
void MenuVideo_Show(void);
void MenuSet_Show(void);
void MenuFac_Show(void);
void ParameterGet(uint32_t page);
// The screen line of a row.
constexpr uint32_t menu_line(uint8_t id) { return (id & 0x0Fu) + 1u; }
// Draws the label and value of the row `id` in CharColor (a page's own rows only).
void menu_row_draw(uint8_t id);

// Item editors.
void MLanguage_Main(void);
void MSave_Main(void);
void FocusMode_Main(void);
void FocusAFMode_Main(void);
void FocusFNL_Main(void);
void ZSpeed_Main(void);
void DZMode_Main(void);
void DZEn_Main(void);
void WBMode_Main(void);
void WBRGain_Main(void);
void WBBGain_Main(void);
void AeMode_Main(void);
void AeGain_Main(void);
void AeShutter_Main(void);
void AeIris_Main(void);
void AeExpcomp_Main(void);
void AeHlc_Main(void);
void AeBright_Main(void);
void AeSlowShutterEn_Main(void);
void AeSlowShutterL_Main(void);
void ImageStr_Main(void);
void ImageSharp_Main(void);
void ImageCon_Main(void);
void Image3D_Main(void);
void ImageWdr_Main(void);
void ImageDefog_Main(void);
void ImageBc_Main(void);
void ImageMirror_Main(void);
void ImageFilp_Main(void);
void ImageFreeze_Main(void);
void ImageGAMMA_Main(void);
void ImageDIS_Main(void);
void VideoFrame_Main(void);
void SetIcr_Main(void);
void SetIcrThreshold_Main(void);
void SetIcrGap_Main(void);
void SetIcrDelay_Main(void);
void SetDisp_Main(void);
void FacVersion_Main(void);
void FacLenInit_Main(void);
void FacCamera_Main(void);

// The page values: positions in their lists (1-based, 0 the blank entry) or numbers.
extern uint8_t MenuLanguage, MenuSave, MenuFocusMode, MenuAFMode, MenuFNL, MenuZSpeed, MenuDZMode, MenuDZEn,
    MenuWBMode, MenuWBRGain, MenuWBBGain, MenuAEMode, MenuGain, MenuShutter, MenuIris, MenuExpcomp, MenuHlc,
    MenuBright, MenuSlowShutterEn, MenuSlowShutterL, MenuImageStr, MenuImageSharp, MenuImageCon, MenuImage3D,
    MenuImageWdr, MenuImageDefog, MenuImageBC, MenuImageFreeze, MenuImageMirror, MenuImageFilp, MenuImageGAMMA,
    MenuImageEIS, MenuVideoFrameSeq, MenuVideoFrame, MenuSetDisp, MenuSetIcr, MenuSetIcrThreshold, MenuIcrGap,
    MenuIcrDelay;
