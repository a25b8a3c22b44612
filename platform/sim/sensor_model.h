// The simulated image sensor, MIPI receiver, ISP and video input, as other models of the
// simulated module (picture renderer, encoder, exposure statistics) and tests see them.
//
// The sensor's register file is written by the firmware over SPI ("/dev/spidev0.0") or I2C
// ("/dev/i2c-0"); frame timing and exposure are decoded from those registers with per-group
// latch delays. A frame is produced once per sensor frame period, and only while the sensor
// streams in a valid mode and the receiver, the ISP and the video input are set up for that same
// mode. No pixels are made here: consumers render pictures from FrameInfo when they need one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// ---- sensor --------------------------------------------------------------------------------
// The values are the firmware's sensor_type codes.
enum class SensorKind : int { imx265 = 0, imx385 = 1, imx290 = 2, imx327 = 5 };

// The sensor on the board: from QF_SIM_SENSOR ("imx385", "imx327", ... or the type number) when
// set, else the IMX385. Selecting another one powers the new sensor up in standby.
SensorKind sensor_kind();
void sensor_select(SensorKind kind);
const char *sensor_name(SensorKind kind);
bool sensor_kind_parse(const std::string &text, SensorKind *out);
// The sensor's 7-bit I2C address (IMX327 only; 0x34 in the 8-bit write form).
constexpr uint8_t kSensorI2cAddress = 0x1A;

// Power-on state: every register 0, standby and master stop set, empty write log.
void sensor_reset();

// A register as last written (not yet necessarily in effect).
uint8_t sensor_reg(uint16_t addr);
// A little-endian quantity over consecutive registers, as last written.
uint32_t sensor_reg_le(uint16_t addr, int bytes);

struct SensorWrite {
    uint64_t frame;  // sensor frame during which it was written
    uint16_t addr;
    uint8_t value;
};
// Every register write in order (the most recent 50000), and a count of all writes.
std::vector<SensorWrite> sensor_writes();
uint64_t sensor_write_count();
// Times the sensor began to stream (left standby or stop), since the program started.
uint64_t sensor_start_count();
void sensor_writes_clear();
// Transfers the sensor refused or could not decode (bus not set up, wrong chip id or length).
uint64_t sensor_bad_transfers();

// Register groups with their own latch delay, in sensor frames: a value written during frame n
// takes effect at frame n + delay. The mode registers (standby, start, WDR mode, line length)
// take effect at once; all groups latch at once while the sensor does not stream.
enum class LatchGroup { gain = 0, hcg = 1, shutter = 2, vmax = 3 };
constexpr int kLatchGroups = 4;
void sensor_latency_set(LatchGroup group, int frames);  // 1..4
int sensor_latency(LatchGroup group);

// The sensor's state in effect for the current frame.
struct SensorState {
    SensorKind kind = SensorKind::imx385;
    bool streaming = false;     // out of standby and started
    bool valid_mode = false;    // readout, line length and frame length form a mode the sensor runs
    std::string why;            // why it does not stream or its mode is not valid
    uint32_t wdr_frames = 1;    // 1 linear, 2 two-frame, 3 three-frame interleaving
    uint32_t frsel = 0;         // frame-rate select register (bit 4: high conversion gain)
    uint32_t vmax = 0;          // lines per frame (per sub-frame in WDR)
    uint32_t hmax = 0;          // line length in clocks
    double fps = 0;             // frame rate the registers give
    uint32_t lines_long = 0;    // exposed lines: the linear frame, or WDR long frame
    uint32_t lines_middle = 0;  // three-frame WDR
    uint32_t lines_short = 0;   // WDR short frame
    bool shutter_error = false; // a shutter register at or beyond the frame length
    uint32_t gain_reg = 0;      // gain register value
    double gain_db = 0;         // analogue gain including high conversion gain
    bool hcg = false;
    uint32_t black_level = 240; // 12-bit
    uint32_t width = 0, height = 0;  // sensor picture size of the mode
};
SensorState sensor_state();

// ---- receiver, ISP and video input -----------------------------------------------------------
struct MipiView {
    bool configured = false;    // attribute set and receiver and sensor released from reset
    uint32_t wdr_mode = 0;      // mipi_wdr_mode_e of the programmed record
    uint32_t width = 0, height = 0;
    uint64_t programmed = 0;    // number of completed set-ups
};
MipiView mipi_view();

struct IspView {
    bool sensor_registered = false;
    uint32_t sensor_id = 0;
    bool awb_lib_registered = false;
    bool mem_init = false, initialised = false, running = false;
    uint32_t wdr_mode = 0;      // mpi_isp_wdr_mode_e
    uint32_t width = 0, height = 0;
    double fps = 0;             // public attribute
    uint32_t black_level = 0;   // from the sensor driver at ISP init
};
IspView isp_view();

struct ViView {
    bool dev_attr_set = false, dev_enabled = false;
    uint32_t wdr_mode = 0;
    int32_t dev_x = 0, dev_y = 0;
    uint32_t dev_w = 0, dev_h = 0;
    bool chn_attr_set = false, chn_enabled = false;
    int32_t cap_x = 0, cap_y = 0;   // capture rectangle in the device rectangle
    uint32_t cap_w = 0, cap_h = 0;
    uint32_t dest_w = 0, dest_h = 0;  // picture size handed on (to the bound VPSS group)
    bool dci_enabled = false;
};
ViView vi_view();

// ---- frames --------------------------------------------------------------------------------
struct FrameInfo {
    uint64_t frame = 0;         // frames produced since start (1 is the first)
    uint64_t time_ns = 0;       // frame start on the module's clock (virtual in stepped mode)
    uint32_t width = 0, height = 0;  // the video input's output picture
    int32_t cap_x = 0, cap_y = 0;    // its window in the sensor picture
    uint32_t cap_w = 0, cap_h = 0;
    double fps = 0;             // sensor frame rate from its registers
    uint32_t wdr_frames = 1;
    uint32_t vmax = 0, hmax = 0;
    uint32_t lines_long = 0, lines_middle = 0, lines_short = 0;
    double gain_db = 0;
    bool hcg = false;
    uint32_t black_level = 240;
    // A frame sent back into a group (a freeze): its pixels were made once, so every picture of it
    // is the same, whatever the iris, white balance or tuning do meanwhile.
    bool held = false;
};

// Frames reach the ISP and the video input now; `why` tells what is missing when not.
bool frames_flowing(std::string *why = nullptr);
uint64_t frame_count();        // frames produced (vertical syncs)
uint64_t sensor_frame_count(); // sensor frame periods while streaming (produced or not)
FrameInfo last_frame();        // the latest frame produced

// Called for every frame produced, on the thread that produces it (the ISP loop, or the caller
// of frames_step when no ISP loop runs), before the vertical sync is signalled. Stage 0 runs
// first (ISP statistics and the exposure and white-balance libraries), then stage 1 (consumers
// of the picture), then stage 2 (what the sync hands on from the instant it is signalled: the
// focus statistics, whose lens is the lens up to the sync). Returns an id for frame_hook_remove.
int frame_hook_add(int stage, std::function<void(const FrameInfo &)> fn);
void frame_hook_remove(int id);

// The module's clock: real time (frames at the sensor's rate, for running programs) or stepped
// (virtual: it moves only when a test advances it, as fast as the models and the firmware run).
// From QF_SIM_CLOCK ("step") at start, the control word "clock step", or here. Stepped, every seam
// sleep, busy-wait and timed wait follows it too (clock.h: time_advance).
enum class ClockMode { realtime, stepped };
void clock_set(ClockMode mode);
ClockMode clock_mode();
// Stepped mode: runs n sensor frame periods, each to its end (the sleepers due meanwhile released,
// the ISP loop's callbacks and consumers run, and every thread started through the seam idle
// again, bounded). Returns the number of frames produced (0 while they do not flow).
uint64_t frames_step(uint64_t n);

}  // namespace sim
