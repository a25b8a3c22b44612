// Sample tuning of the exposure control (the AE slice of the ISP record), word by word.
// Tuned on the simulated module against a flat grey field and light steps of x4, x1/4 and x200
// with the sensor's two-frame latch delay and the DC iris's lag: each step settles within 5 % in
// about ten frames without swinging past.
#include <cstring>

#include "attr_lib.h"

#ifndef ATTR_SENSOR
#define ATTR_SENSOR 1  // IMX385
#endif

namespace {

constexpr uint32_t kSensorType = ATTR_SENSOR;
// The IMX290 and IMX327 count gain in 0.3 dB, the others in 0.1 dB.
constexpr uint32_t kGainUnit = kSensorType == 2 || kSensorType == 5 ? 3 : 1;
constexpr uint32_t kGainMax = 480 / kGainUnit;

}  // namespace

void sample_isp_ae_attr(ae_attr_s *ae)
{
    std::memset(ae, 0, sizeof *ae);
    uint32_t *w = ae->au32Word;
    w[0] = 111;                    // target, on the level of a flat field's bin
    w[1] = 0;                      // full auto
    w[2] = 160 * kGainUnit;        // gain Kp, Ki, Kd (divisors: coarser gain units take smaller steps;
                                   // the picture answers two frames late, so each step is a share)
    w[3] = 0;
    w[4] = 0;
    w[5] = 12;                     // shutter Kp, Ki, Kd below the knee
    w[6] = 0;
    w[7] = 0;
    w[8] = 150;                    // iris Kp, Ki, Kd: the blades lag the drive by a few frames, and
    w[9] = 0;                      // the error's change (Kd) takes back the drive that is still on
    w[10] = 60;                    // its way, so the iris does not swing past
    w[11] = 0;                     // target with gain and shutter offsets and its filter
    w[12] = 2;                     // a DC iris (used when the lens drives one)
    w[13] = 3;                     // automatic slow shutter off
    w[14] = 495;                   // shutter coefficient knee (AE init sets it by WDR mode)
    w[15] = 4;                     // and slope
    w[16] = 1000;                  // iris hardware range (closing)
    w[17] = 0;
    w[18] = 900;                   // iris range used: about nine stops
    w[19] = 0;
    w[20] = 0;
    w[21] = 500;                   // iris coefficient knee and slope
    w[22] = 4;
    w[23] = 0;                     // gain only once the exposure is longest
    w[24] = 0;                     // shutter limit step at the shutter maximum
    w[25] = 6;                     // dead band
    w[26] = 0;                     // tele-end iris minimum (as the wide end)
    w[27] = kGainMax;              // gain range
    w[28] = 0;
    w[29] = 1000;                  // exposure from 1/1000 s (shorter, the iris closes)
    w[30] = 25;                    // to a whole frame
    w[31] = 0;
    w[32] = 1;                     // the iris opens before the gain rises
    w[33] = 3;                     // spot metering off, at the centre zone
    w[34] = 8;
    w[35] = 7;
    w[36] = 3;                     // highlight compensation off
    w[37] = 300 / kGainUnit;       // gain offset span and factor
    w[38] = kGainMax;
    w[39] = 0;
    w[40] = 0;                     // shutter offset span and factor
    w[41] = 0;
    w[42] = 0;
    for (int k = 0; k < 16; ++k) w[43 + k] = 1;  // bin weights
    w[59] = 1000;                  // WDR long shutter
    w[88] = 100;                   // WDR target
}
