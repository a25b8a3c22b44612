// Sample defaults of the APP record: the VISCA settings defaults and the factory slice.
#include <cstring>

#include "attr_lib.h"

namespace {

void sample_visca_info(visca_info_s &v)
{
    std::memset(&v, 0, sizeof v);
    v.u32VendorId = 0x0051;  // "Q"
    v.u32ModelId = 0x0470;
    v.u32MaxSocket = 2;

    // Link state as the boot leaves it.
    v.visca_address = 1;
    v.visca_socket_now = 1;
    v.socket1_busy = 0;
    v.socket1_cmd = 0xFF;
    v.socket2_busy = 0;
    v.socket2_cmd = 0xFF;
    v.u32Power = 2;
    v.u32InhibitA = 0;
    v.u32InhibitB = 0;
    v.u32BaudSel = 0;  // 9600 on both channels

    // Lens and digital zoom.
    v.u32ZoomSpeed = 4;
    v.au32Reserved21[0] = 3;
    v.au32Reserved21[1] = 60;
    v.au32Reserved30[0] = 3;
    v.au32Reserved30[1] = 60;
    v.u32FocusMode = 2;
    v.u32AfModeSel = 0;
    v.u32AfIntervalA = 1;
    v.u32AfIntervalB = 5;
    v.u32AfSensitivity = 2;
    v.u32FocusNearLimit = 0x1000;
    v.u32DzoomMode = 0;
    v.u32DzoomOnOff = 2;  // on: the digital zoom follows the optical one, as the scaler starts
    v.u32DzoomSpeed = 4;

    // Exposure.
    v.u32AeMode = 0;
    v.u32SlowShutter = 3;
    v.u32GainLimit = 15;
    v.u32ExpCompOnOff = 3;
    v.u32SpotAe = 3;
    v.u32Reserved43 = 1;
    v.u32MinShutter = 3;
    v.u32MinShutterLimit = 10;
    v.u32SpotX = 8;
    v.u32SpotY = 7;
    v.u32ExpCompLevel = 7;
    // The levels the exposure control starts with: a manual mode chosen later begins there.
    v.u32GainLevel = 0;
    v.u32ShutterLevel = 0;
    v.u32IrisLevel = 0;
    v.u32BrightLevel = 0;

    // White balance and picture.
    v.u32WbMode = 0;
    v.u32RGain = 128;
    v.u32BGain = 128;
    v.u32BackLight = 3;
    v.u32Wd = 3;
    v.au32Reserved58[0] = 3;
    v.au32Reserved58[1] = 2;
    v.au32Reserved58[2] = 1;
    v.u32Defog = 3;
    v.u32Reserved62 = 3;
    v.u32NrLevel = 2;
    v.u32Gamma = 0;
    v.u32Reserved65 = 3;
    v.u32LrReverse = 3;
    v.u32Freeze = 3;
    v.u32PictureEffect = 0;
    v.u32PictureFlip = 3;
    v.u32Display = 3;
    v.u32Aperture = 10;

    // Day and night.
    v.u32Icr = 3;
    v.u32AutoIcr = 3;
    v.u32IcrAlarmReply = 3;
    v.u32IcrThreshold = 14;
    v.u32Reserved77 = 1;
    v.u32Reserved80 = 3;

    v.u32VideoFormat = 8;  // 1080p25, the mode the sensor starts in
    v.u32DzoomMaxReg = 0xEB;  // 256 / (256 - 0xEB): the digital zoom's whole x12

    // Reserved words with the values the reset stores.
    static constexpr uint32_t reserved99[19] = {3, 3, 0, 16, 1, 0, 0, 0, 0, 0, 3, 48, 0, 64, 64, 100, 71, 20, 2};
    std::memcpy(v.au32Reserved99, reserved99, sizeof reserved99);

    v.u32ColourGain = 7;  // the white balance starts in the middle of its range
    v.u32Hue = 7;
    v.u32Menu = 2;

    // Extension settings.
    v.u32DefogFixed = 3;
    v.u32Hlc = 3;
    v.u32Contrast = 7;
    v.u32AeTarget = 0x80;     // neutral: the exposure's own target
    v.u32GainMax = 0xFF;      // the sensor's whole gain range
    v.u32GainMin = 0x00;
    // The exposure control's own times (1/1000 s to a whole frame at 25 fps): the limits a reset
    // derives are the ones it starts with, in every sensor mode.
    v.u32ShutterMax = 1000;
    v.u32ShutterMin = 25;
    v.u32IrisMax = 0x384;     // iris closing 900, as the exposure's own limit
    v.u32IrisMin = 0x000;
    v.u32Ext09 = 3;
    v.u32Ext0A = 0;
    v.u32AutoSlowShutterLevel = 3;
    v.u32SlowShutterLimit = 1;
    v.u32Ext0E = 3;
    v.u32Ext0F = 0;
    v.u32Ext1C = 3;
    v.u32Ext1D = 0;
    v.u32Ext1F = 3;
    v.u32DzoomMax = 12;
    v.u32Ext22 = 0;
    v.u32Ext30 = 3;
    v.u32Ext40 = 0;
    v.u32Ext41 = 0;
    v.u32Ext4E = 0x0100;
    v.u32AeTolerance = 0;     // a settled exposure follows every error, as the exposure control starts

    // Layout marker of the saved-settings image (never 0) and the formats register 72 takes.
    v.u32FormatWord = 0x51460001;
    static constexpr uint32_t formats[] = {8, 6, 20, 19};
    v.u32FormatCount = sizeof formats / sizeof formats[0];
    std::memcpy(v.au32FormatList, formats, sizeof formats);

    v.u32Reg5F = 0;
    v.u32IcrLowFactor = 0;
    v.u32IcrAltThreshold = 0;
    v.u32ZoomRatioStyle = 0;
}

}  // namespace

void sample_app_attr(app_attr_s *attr)
{
    std::memset(attr, 0, sizeof *attr);
    sample_visca_info(attr->visca);
    attr->fac = {2, {5, 7}};  // production: operations 5 and 7, in that order
}
