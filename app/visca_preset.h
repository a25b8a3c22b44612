// The custom preset, the camera reset and the start-up restore of the saved settings, and the
// engine's periodic tasks on the APP tick. Everything here runs with the engine lock held.
#pragma once

#include <atomic>
#include <cstdint>

#include "visca_engine.h"

// Zoom-direct state shared by the zoom commands and the APP tick.
extern uint8_t g_ucZoomDirectFlag;      // 1 while a 9-byte zoom direct waits for its Completion
extern uint8_t g_ucZoomDirectFlag13;    // 1 while a 13-byte zoom-and-focus direct waits
extern uint8_t g_ucZoomCombineDirFlag;  // combined-mode continuous zoom: DIR_NONE, DIR_TELE or DIR_WIDE
constexpr uint8_t DIR_NONE = 0, DIR_TELE = 2, DIR_WIDE = 3;
// Combined mode: the part of the zoom (ZOOM_PART_OPTICAL, ZOOM_PART_DIGITAL) the engine last set
// moving with a continuous zoom, itself or by a hand-over on the tick; ZOOM_PART_NONE once stopped.
// A stop ends that part whatever the published position says: the scaler and the lens report a
// move only from their next frame on.
extern uint8_t g_ucZoomMovingPart;
constexpr uint8_t ZOOM_PART_NONE = 0, ZOOM_PART_OPTICAL = 1, ZOOM_PART_DIGITAL = 2;
// The IR-cut state the alarm task saw last; 3 (day) at start.
extern uint32_t icr_statu;

// A zoom direct of `form` bytes (9, or 13 with focus) has been acknowledged and u32ZoomTarget
// (and u32FocusTarget) set: the APP tick sends the later stage of a combined-mode move and the
// Completion once the lens stands at the target, on the channel of the command. A direct still
// pending is completed first, on its own channel.
void qf_visca_zoom_direct_wait(uint32_t form);

// The custom preset (8x 01 04 3F 0p 7F FF) and the camera reset (8x 01 04 19 03 FF).
int qf_visca_custom_set(void);        // save: the settings in effect into the mirror and the file
int qf_visca_custompara_reset(void);  // the defaults into the file for the next start; nothing sent
int qf_visca_custom_recall(void);     // the file into the mirror, re-applied to the blocks
int qf_visca_custom_reset(void);      // the defaults into the mirror, re-applied, written
// Each is 0 once its file is whole in place (the recall: once the saved settings are re-applied),
// -1 when it is not (nothing written over; the host is told Not Executable).

// The camera reset without its write: the defaults into the mirror and re-applied.
void visca_reset_apply(void);

// The exposure limits (gain 40 05, shutter 40 06, iris 40 07) the exposure control has been
// given since start, by a host or a replay: it keeps them until others come.
enum : uint8_t { VISCA_LIMITS_GAIN = 1, VISCA_LIMITS_SHUTTER = 2, VISCA_LIMITS_IRIS = 4 };
extern std::atomic<uint8_t> visca_limits_given;

// The shutter limits the defaults give for the sensor mode running now (u32ShutterMax/Min).
void visca_shutter_limits_live(uint32_t &shutter_max, uint32_t &shutter_min);

// The periodic tasks, in their order on the tick.
void qf_visca_preset_reply(void);
void qf_visca_zoomcombinemode_task(void);
void qf_visca_autoicralarmreplay(void);
void qf_visca_auto_icr_cut_task(void);
