// The simulated camera module: one model of the board shared by every simulated call, with a
// journal of platform calls, failure injection and a control socket. Only platform code and
// tests include this header; the system's code sees the seam alone.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

namespace sim {

// ---- journal -------------------------------------------------------------------------------
struct JournalEntry {
    uint64_t seq;
    std::string call;    // platform call or device request ("HI_MPI_VB_Init", "gpio.dir_set")
    std::string args;    // short text of the arguments
    int64_t result;
    unsigned long tid;   // thread (gettid)
};

void journal(const std::string &call, const std::string &args, int64_t result);
std::vector<JournalEntry> journal_entries(const std::string &call_prefix = "");
void journal_clear();
// The last record set on a platform object ("vpss.grp0.crop"), for tests to assert what was applied.
void object_set(const std::string &object, const std::string &record);
std::string object_get(const std::string &object);
std::vector<std::pair<std::string, std::string>> objects_all();

// ---- failure injection ---------------------------------------------------------------------
// A named call fails with `code` for its next `count` calls (count < 0: for ever). Set from the
// environment before start (QF_SIM_FAIL="NAME[:CODE[:COUNT]],..."), from "sim/faults" in the root
// folder (same form, one per line), or over the control socket. Real files take the names
// "qf_dev_open PATH" and "qf_dev_write PATH" (PATH as the firmware names it): opening or writing
// that file fails as on a broken or full medium.
void fault_set(const std::string &call, uint32_t code, int count = -1);
void fault_clear(const std::string &call = "");
// 0 when the call goes ahead; else the code it must fail with (one count used up).
uint32_t fault_take(const std::string &call);

// Platform calls journal themselves through this: checks injection, records, returns the code.
// `body` runs only when no failure was injected and returns the call's own result.
int32_t mpi_call(const char *name, const std::string &args, const std::function<int32_t()> &body);

// ---- simulated devices ---------------------------------------------------------------------
class Device {
public:
    virtual ~Device() = default;
    virtual int ioctl(unsigned long request, void *arg) = 0;
    virtual ssize_t read(void *, size_t) { errno = EINVAL; return -1; }
    virtual ssize_t write(const void *, size_t) { errno = EINVAL; return -1; }
};
using DeviceFactory = std::function<std::shared_ptr<Device>()>;

// A device is present when its marker file exists under the root folder ("dev/qf_gpio") and it
// has not been made absent by injection ("open:/dev/qf_gpio").
void device_register(const std::string &path, DeviceFactory factory);
bool device_is_simulated(const std::string &path);

// ---- control socket ------------------------------------------------------------------------
// Commands are text lines: a word, then arguments; the answer is text ending with a line "ok" or
// "error: ...". Modules of the simulated module add their own commands.
using CtlHandler = std::function<std::string(const std::vector<std::string> &args)>;
void ctl_register(const std::string &word, const std::string &help, CtlHandler handler);
std::string ctl_exec(const std::string &line);
// Starts the socket "sim/ctl" in the root folder (once; done by the first platform call).
void start();
// Where a control command that writes a file (a snapshot, a canvas) writes it: below the root's
// "sim" folder only, so no name sent over the socket reaches the camera's files or anything
// outside the root. NAME is "/sim/..." or relative to that folder; "..", a link on the way, a
// folder that is not there, the module's own files there (the socket, the faults list, the
// reboot record) and anything but a regular file at the name are refused. The host path, or ""
// with `why` set to the refusal ("error: ...").
std::string ctl_output_file(const std::string &name, std::string *why);
// Writes `data` whole to such a file: a new temporary file beside it (never written through a
// link), renamed over it. False when it cannot.
bool ctl_write_file(const std::string &file, const void *data, size_t len);

// ---- board registers -----------------------------------------------------------------------
uint32_t reg_read(uint32_t addr);
// Whether "MOD:DEV:CHN -> MOD:DEV:CHN" is bound.
bool bound(const std::string &src_to_dst);
// Whether that binding was ever made in this process.
bool ever_bound(const std::string &src_to_dst);
void reg_write(uint32_t addr, uint32_t value);

// ---- helpers -------------------------------------------------------------------------------
std::string hex(uint64_t v);
std::vector<std::string> split_words(const std::string &line);

}  // namespace sim

// ---- GPIO pins ("/dev/qf_gpio") --------------------------------------------------------------
namespace sim {
constexpr int kGpioGroups = 16, kGpioBits = 8, kGpioMuxRegs = 128;
struct GpioEdge {
    uint64_t t_us;  // monotonic time
    int group, bit, level;
};
int gpio_level(int group, int bit);      // current level (output as driven, input as modelled)
int gpio_dir(int group, int bit);        // 1 output, 0 input (the reset state)
uint32_t gpio_mux(int reg);
// Another model drives an input line (photo-interrupters, busy lines).
void gpio_drive(int group, int bit, int level);
// An input line whose level another model computes at each read (busy lines, photo-interrupters);
// it takes the place of a driven level.
void gpio_input_source(int group, int bit, std::function<int()> fn);
// Called on every level the firmware writes to a line (pulses latch moves in the lens driver).
void gpio_listen(int group, int bit, std::function<void(int level)> fn);
std::vector<GpioEdge> gpio_edges();
}  // namespace sim

// ---- SPI buses ("/dev/spidevB.C") ------------------------------------------------------------
namespace sim {
// A chip on an SPI bus: sees each transfer's bytes; fills rx (when the transfer has one).
class SpiChip {
public:
    virtual ~SpiChip() = default;
    virtual void transfer(const uint8_t *tx, uint8_t *rx, size_t len) = 0;
};
struct SpiSetup {
    uint8_t mode = 0;
    uint8_t bits = 0;
    uint32_t speed_hz = 0;
};
void spi_attach(const std::string &dev_path, std::shared_ptr<SpiChip> chip);
SpiSetup spi_setup(const std::string &dev_path);
}  // namespace sim
