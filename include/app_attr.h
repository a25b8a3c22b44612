// The APP block's attribute record: the VISCA settings defaults, then the factory slice.
#pragma once

#include <cstring>

#include "qf_common.h"

// The layout of the VISCA settings mirror, of its defaults and of the saved-settings file:
// 256 unsigned 32-bit words, word 0 first. The file is this image, little-endian.
struct visca_info_s {
    uint32_t u32VendorId;                   //       0: vendor id, 16 bits (version inquiry)
    uint32_t u32ModelId;                    //       1: model id, 16 bits (version inquiry)
    uint32_t u32MaxSocket;                  //       2: socket count (version inquiry)
    uint32_t visca_address;                 //       3: camera address 1..7, 1 after boot
    uint32_t visca_socket_now;              //       4: socket (1, 2) named by the next ACK, cancel or socket error
    uint32_t socket1_busy;                  //       5: 1 while socket 1 holds an ACKed command
    uint32_t socket1_cmd;                   //       6: command byte holding socket 1, 0xFF when free
    uint32_t socket2_busy;                  //       7: 1 while socket 2 holds an ACKed command
    uint32_t socket2_cmd;                   //       8: command byte holding socket 2, 0xFF when free
    uint32_t u32Power;                      //       9: 2 on, 3 off
    uint32_t au32Reserved10[3];             //   10-12: reserved; reset/recall 0
    uint32_t u32InhibitA;                   //      13: non-zero: guarded commands are not executable
    uint32_t u32InhibitB;                   //      14: non-zero: guarded commands are not executable
    uint32_t au32Reserved15[2];             //   15-16: reserved; reset/recall 0
    uint32_t u32Unused17;                   //      17: no use
    uint32_t u32BaudSel;                    //      18: baud selectors: bits 0-7 channel 0, bits 8-15 channel 1
    uint32_t u32Param22;                    //      19: 16-bit value of command 22
    uint32_t u32ZoomSpeed;                  //      20: zoom speed 0..7
    uint32_t au32Reserved21[2];             //   21-22: reserved; reset/recall 3, 60
    uint32_t u32ZoomTarget;                 //      23: zoom-direct target
    uint32_t u32FocusMode;                  //      24: 2 auto, 3 manual
    uint32_t u32AfModeSel;                  //      25: 0 normal, 1 interval, 2 zoom trigger
    uint32_t u32FocusSpeed;                 //      26: no meaning of its own
    uint32_t u32AfIntervalA;                //      27: first value of command 27
    uint32_t u32AfIntervalB;                //      28: second value of command 27
    uint32_t u32AfSensitivity;              //      29: 2 normal, 3 low
    uint32_t au32Reserved30[2];             //   30-31: reserved; reset/recall 3, 60
    uint32_t u32FocusTarget;                //      32: focus target
    uint32_t u32FocusNearLimit;             //      33: 0x1000..0xF000
    uint32_t u32DzoomMode;                  //      34: 0 combine, 1 separate
    uint32_t u32DzoomOnOff;                 //      35: 2 on, 3 off
    uint32_t u32DzoomSpeed;                 //      36: digital zoom speed
    uint32_t u32DzoomPos;                   //      37: digital position
    uint32_t u32AeMode;                     //      38: 0, 3, 10, 11, 13
    uint32_t u32SlowShutter;                //      39: 2 auto, 3 manual
    uint32_t u32GainLimit;                  //      40: 4..255 as received
    uint32_t u32ExpCompOnOff;               //      41: 2 on, 3 off
    uint32_t u32SpotAe;                     //      42: 2 on, 3 off
    uint32_t u32Reserved43;                 //      43: reserved; reset/recall 1
    uint32_t u32MinShutter;                 //      44: 2 on, 3 off
    uint32_t u32MinShutterLimit;            //      45: 16-bit value
    uint32_t u32SpotX;                      //      46: spot zone column 0..16
    uint32_t u32SpotY;                      //      47: spot zone row 0..14
    uint32_t u32ExpCompLevel;               //      48: 0..14
    uint32_t u32GainLevel;                  //      49: 0..15
    uint32_t u32ShutterLevel;               //      50: 0..21
    uint32_t u32IrisLevel;                  //      51: 0..17
    uint32_t u32BrightLevel;                //      52: 0 or 5..31
    uint32_t u32WbMode;                     //      53: wb_mode codes 0..8 except 4
    uint32_t u32RGain;                      //      54: 0..255
    uint32_t u32BGain;                      //      55: 0..255
    uint32_t u32BackLight;                  //      56: 2 on, 3 off
    uint32_t u32Wd;                         //      57: 2 on, 3 off
    uint32_t au32Reserved58[3];             //   58-60: reserved; reset/recall 3, 2, 1
    uint32_t u32Defog;                      //      61: 2 on, 3 off
    uint32_t u32Reserved62;                 //      62: reserved; reset/recall 3
    uint32_t u32NrLevel;                    //      63: 0..5
    uint32_t u32Gamma;                      //      64: byte as received
    uint32_t u32Reserved65;                 //      65: reserved; reset/recall 3
    uint32_t u32LrReverse;                  //      66: 2 on, 3 off
    uint32_t u32Freeze;                     //      67: 2 on, 3 off
    uint32_t u32PictureEffect;              //      68: 0 off, 4 black and white
    uint32_t u32PictureFlip;                //      69: 2 on, 3 off
    uint32_t u32Reserved70;                 //      70: reserved
    uint32_t u32Display;                    //      71: 2 on, 3 off
    uint32_t u32Aperture;                   //      72: 0..15
    uint32_t u32Icr;                        //      73: icr_state 2..5
    uint32_t u32AutoIcr;                    //      74: 2 on, 3 off, 4 on keeping colour
    uint32_t u32IcrAlarmReply;              //      75: 2 on, 3 off
    uint32_t u32IcrThreshold;               //      76: 0..28
    uint32_t u32Reserved77;                 //      77: reserved; reset/recall 1
    uint32_t u32Param23A;                   //      78: 0..7
    uint32_t u32Param23B;                   //      79: 16-bit value
    uint32_t u32Reserved80;                 //      80: reserved; reset/recall 3
    uint32_t u32VideoFormat;                //      81: visca_video_format
    uint32_t u32Reg56;                      //      82: register 56 value
    uint32_t u32Unused83;                   //      83: no use
    uint32_t u32DzoomMaxReg;                //      84: register 52 value
    uint32_t u32MaskX;                      //      85: privacy mask x
    uint32_t u32MaskY;                      //      86: privacy mask y
    uint32_t u32MaskWidth;                  //      87: privacy mask width
    uint32_t u32MaskHeight;                 //      88: privacy mask height
    uint32_t u32Unused89;                   //      89: no use
    uint32_t u32MaskDisplay;                //      90: 32 display bits
    uint32_t u32MaskColour;                 //      91: 16 mask bits
    uint32_t au32Unused92[2];               //   92-93: no use
    uint32_t u32MaskPan;                    //      94: 12-bit pan
    uint32_t u32MaskTilt;                   //      95: 12-bit tilt
    uint32_t au32Unused96[2];               //   96-97: no use
    uint32_t u32MaskZoom;                   //      98: 16-bit zoom
    uint32_t au32Reserved99[19];            //  99-117: reserved; reset/recall constants
    uint32_t u32ColourGain;                 //     118: 0..14
    uint32_t u32Hue;                        //     119: 0..14
    uint32_t au32Reserved120[2];            // 120-121: reserved; re-sent as one value
    uint32_t au32Reserved122[6];            // 122-127: reserved; reset/recall 0
    uint32_t au32Reserved128[2];            // 128-129: reserved; re-sent as one value
    uint32_t u32Menu;                       //     130: 1 show, 2 hide
    uint32_t u32DefogFixed;                 //     131: 2 on, 3 off
    uint32_t u32Hlc;                        //     132: 2 on, 3 off
    uint32_t u32Contrast;                   //     133: 0..15
    uint32_t u32AeTarget;                   //     134: exposure target
    uint32_t u32GainMax;                    //     135: gain limit maximum
    uint32_t u32GainMin;                    //     136: gain limit minimum
    uint32_t u32ShutterMax;                 //     137: 12 bits; in the defaults a shutter time of 1/x s
    uint32_t u32ShutterMin;                 //     138: 12 bits; in the defaults a shutter time of 1/x s
    uint32_t u32IrisMax;                    //     139: 12 bits
    uint32_t u32IrisMin;                    //     140: 12 bits
    uint32_t u32TableRow;                   //     141: row 0..6 of the last 40 08
    uint32_t au32StoredTable[49];           // 142-190: 7 rows of 7 values
    uint32_t u32Ext09;                      //     191: 2, 3
    uint32_t u32Ext0A;                      //     192: 0..3
    uint32_t u32AutoSlowShutterLevel;       //     193: 1..6
    uint32_t u32SlowShutterLimit;           //     194: 0..3
    uint32_t u32Ext0E;                      //     195: 2, 3
    uint32_t u32Ext0F;                      //     196: 0..5
    uint32_t au32Ext10[3];                  // 197-199: values of 40 10 sub-codes 00, 01, 02
    uint32_t au32Ext12[2];                  // 200-201: 12-bit values of 40 12
    uint32_t au32Ext13[2];                  // 202-203: 12-bit values of 40 13
    uint32_t u32Ext14;                      //     204: value of 40 14
    uint32_t au32Ext15to19[7];              // 205-211: values of 40 15 to 40 19
    uint32_t u32Ext1C;                      //     212: 2, 3
    uint32_t u32Ext1D;                      //     213: value of 40 1D
    uint32_t u32Ext1F;                      //     214: 2, 3
    uint32_t au32Ext20[4];                  // 215-218: four 16-bit values of 40 20
    uint32_t u32DzoomMax;                   //     219: digital zoom maximum 2..12
    uint32_t u32Ext22;                      //     220: byte
    uint32_t au32Unused221[4];              // 221-224: no use
    uint32_t u32Ext30;                      //     225: 2, 3
    uint32_t u32Ext40;                      //     226: value of 40 40
    uint32_t u32Ext41;                      //     227: value of 40 41
    uint32_t u32Ext4E;                      //     228: 16-bit value
    uint32_t u32AeTolerance;                //     229: 0..31
    uint32_t u32FormatWord;                 //     230: layout marker of the image
    uint32_t u32FormatCount;                //     231: codes in au32FormatList, at most 20
    uint32_t au32FormatList[20];            // 232-251: visca_video_format codes register 72 accepts
    uint32_t u32Reg5F;                      //     252: register 5F value; bit 3 selects the second threshold scale
    uint32_t u32IcrLowFactor;               //     253: saved ICR low_threshold_factor
    uint32_t u32IcrAltThreshold;            //     254: saved ICR alt_threshold
    uint32_t u32ZoomRatioStyle;             //     255: 0..2
};
QF_ASSERT_SIZE(visca_info_s, 1024);

#define VISCA_WORD(field, index) static_assert(offsetof(visca_info_s, field) == 4 * (index), #field " word")
VISCA_WORD(u32VendorId, 0);
VISCA_WORD(u32ModelId, 1);
VISCA_WORD(u32MaxSocket, 2);
VISCA_WORD(visca_address, 3);
VISCA_WORD(visca_socket_now, 4);
VISCA_WORD(socket1_busy, 5);
VISCA_WORD(socket1_cmd, 6);
VISCA_WORD(socket2_busy, 7);
VISCA_WORD(socket2_cmd, 8);
VISCA_WORD(u32Power, 9);
VISCA_WORD(au32Reserved10, 10);
VISCA_WORD(u32InhibitA, 13);
VISCA_WORD(u32InhibitB, 14);
VISCA_WORD(au32Reserved15, 15);
VISCA_WORD(u32Unused17, 17);
VISCA_WORD(u32BaudSel, 18);
VISCA_WORD(u32Param22, 19);
VISCA_WORD(u32ZoomSpeed, 20);
VISCA_WORD(au32Reserved21, 21);
VISCA_WORD(u32ZoomTarget, 23);
VISCA_WORD(u32FocusMode, 24);
VISCA_WORD(u32AfModeSel, 25);
VISCA_WORD(u32FocusSpeed, 26);
VISCA_WORD(u32AfIntervalA, 27);
VISCA_WORD(u32AfIntervalB, 28);
VISCA_WORD(u32AfSensitivity, 29);
VISCA_WORD(au32Reserved30, 30);
VISCA_WORD(u32FocusTarget, 32);
VISCA_WORD(u32FocusNearLimit, 33);
VISCA_WORD(u32DzoomMode, 34);
VISCA_WORD(u32DzoomOnOff, 35);
VISCA_WORD(u32DzoomSpeed, 36);
VISCA_WORD(u32DzoomPos, 37);
VISCA_WORD(u32AeMode, 38);
VISCA_WORD(u32SlowShutter, 39);
VISCA_WORD(u32GainLimit, 40);
VISCA_WORD(u32ExpCompOnOff, 41);
VISCA_WORD(u32SpotAe, 42);
VISCA_WORD(u32Reserved43, 43);
VISCA_WORD(u32MinShutter, 44);
VISCA_WORD(u32MinShutterLimit, 45);
VISCA_WORD(u32SpotX, 46);
VISCA_WORD(u32SpotY, 47);
VISCA_WORD(u32ExpCompLevel, 48);
VISCA_WORD(u32GainLevel, 49);
VISCA_WORD(u32ShutterLevel, 50);
VISCA_WORD(u32IrisLevel, 51);
VISCA_WORD(u32BrightLevel, 52);
VISCA_WORD(u32WbMode, 53);
VISCA_WORD(u32RGain, 54);
VISCA_WORD(u32BGain, 55);
VISCA_WORD(u32BackLight, 56);
VISCA_WORD(u32Wd, 57);
VISCA_WORD(au32Reserved58, 58);
VISCA_WORD(u32Defog, 61);
VISCA_WORD(u32Reserved62, 62);
VISCA_WORD(u32NrLevel, 63);
VISCA_WORD(u32Gamma, 64);
VISCA_WORD(u32Reserved65, 65);
VISCA_WORD(u32LrReverse, 66);
VISCA_WORD(u32Freeze, 67);
VISCA_WORD(u32PictureEffect, 68);
VISCA_WORD(u32PictureFlip, 69);
VISCA_WORD(u32Reserved70, 70);
VISCA_WORD(u32Display, 71);
VISCA_WORD(u32Aperture, 72);
VISCA_WORD(u32Icr, 73);
VISCA_WORD(u32AutoIcr, 74);
VISCA_WORD(u32IcrAlarmReply, 75);
VISCA_WORD(u32IcrThreshold, 76);
VISCA_WORD(u32Reserved77, 77);
VISCA_WORD(u32Param23A, 78);
VISCA_WORD(u32Param23B, 79);
VISCA_WORD(u32Reserved80, 80);
VISCA_WORD(u32VideoFormat, 81);
VISCA_WORD(u32Reg56, 82);
VISCA_WORD(u32Unused83, 83);
VISCA_WORD(u32DzoomMaxReg, 84);
VISCA_WORD(u32MaskX, 85);
VISCA_WORD(u32MaskY, 86);
VISCA_WORD(u32MaskWidth, 87);
VISCA_WORD(u32MaskHeight, 88);
VISCA_WORD(u32Unused89, 89);
VISCA_WORD(u32MaskDisplay, 90);
VISCA_WORD(u32MaskColour, 91);
VISCA_WORD(au32Unused92, 92);
VISCA_WORD(u32MaskPan, 94);
VISCA_WORD(u32MaskTilt, 95);
VISCA_WORD(au32Unused96, 96);
VISCA_WORD(u32MaskZoom, 98);
VISCA_WORD(au32Reserved99, 99);
VISCA_WORD(u32ColourGain, 118);
VISCA_WORD(u32Hue, 119);
VISCA_WORD(au32Reserved120, 120);
VISCA_WORD(au32Reserved122, 122);
VISCA_WORD(au32Reserved128, 128);
VISCA_WORD(u32Menu, 130);
VISCA_WORD(u32DefogFixed, 131);
VISCA_WORD(u32Hlc, 132);
VISCA_WORD(u32Contrast, 133);
VISCA_WORD(u32AeTarget, 134);
VISCA_WORD(u32GainMax, 135);
VISCA_WORD(u32GainMin, 136);
VISCA_WORD(u32ShutterMax, 137);
VISCA_WORD(u32ShutterMin, 138);
VISCA_WORD(u32IrisMax, 139);
VISCA_WORD(u32IrisMin, 140);
VISCA_WORD(u32TableRow, 141);
VISCA_WORD(au32StoredTable, 142);
VISCA_WORD(u32Ext09, 191);
VISCA_WORD(u32Ext0A, 192);
VISCA_WORD(u32AutoSlowShutterLevel, 193);
VISCA_WORD(u32SlowShutterLimit, 194);
VISCA_WORD(u32Ext0E, 195);
VISCA_WORD(u32Ext0F, 196);
VISCA_WORD(au32Ext10, 197);
VISCA_WORD(au32Ext12, 200);
VISCA_WORD(au32Ext13, 202);
VISCA_WORD(u32Ext14, 204);
VISCA_WORD(au32Ext15to19, 205);
VISCA_WORD(u32Ext1C, 212);
VISCA_WORD(u32Ext1D, 213);
VISCA_WORD(u32Ext1F, 214);
VISCA_WORD(au32Ext20, 215);
VISCA_WORD(u32DzoomMax, 219);
VISCA_WORD(u32Ext22, 220);
VISCA_WORD(au32Unused221, 221);
VISCA_WORD(u32Ext30, 225);
VISCA_WORD(u32Ext40, 226);
VISCA_WORD(u32Ext41, 227);
VISCA_WORD(u32Ext4E, 228);
VISCA_WORD(u32AeTolerance, 229);
VISCA_WORD(u32FormatWord, 230);
VISCA_WORD(u32FormatCount, 231);
VISCA_WORD(au32FormatList, 232);
VISCA_WORD(u32Reg5F, 252);
VISCA_WORD(u32IcrLowFactor, 253);
VISCA_WORD(u32IcrAltThreshold, 254);
VISCA_WORD(u32ZoomRatioStyle, 255);
#undef VISCA_WORD

// Word access by index (the replay and the reset name some reserved words only by number).
constexpr unsigned VISCA_INFO_WORDS = 256;
inline uint32_t visca_word_get(const visca_info_s &info, unsigned index)
{
    uint32_t v = 0;
    if (index < VISCA_INFO_WORDS)
        std::memcpy(&v, reinterpret_cast<const unsigned char *>(&info) + 4 * index, 4);
    return v;
}
inline void visca_word_set(visca_info_s &info, unsigned index, uint32_t value)
{
    if (index < VISCA_INFO_WORDS)
        std::memcpy(reinterpret_cast<unsigned char *>(&info) + 4 * index, &value, 4);
}

struct fac_attr_s {
    uint32_t fac_opt_num;
    uint32_t fac_opt_index[30];
};
QF_ASSERT_SIZE(fac_attr_s, 124);

struct app_attr_s {
    visca_info_s visca;
    fac_attr_s fac;
};
QF_ASSERT_SIZE(app_attr_s, 1148);
QF_ASSERT_OFFSET(app_attr_s, fac, 1024);
