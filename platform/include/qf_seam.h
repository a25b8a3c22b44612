// The seam between the system's code and the board. Everything that touches the board or the
// host goes through here: absolute paths, device I/O, and actions with effects on the machine.
// On the board these are plain POSIX with an empty root; on the PC the simulated module serves
// the devices and the root folder comes from QF_ROOT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/types.h>

// The root folder that prefixes every absolute path ("" on the board). Read once from QF_ROOT.
const std::string &qf_root();

// Maps an absolute path of the system ("/qf/fac/visca.txt") under the root folder. Relative
// paths are returned unchanged.
std::string qf_path(const char *abs_path);

// Device I/O. A path names a device ("/dev/qf_gpio") or a file; simulated devices are served
// in-process, everything else (files, ptys) by POSIX under the root folder.
int qf_dev_open(const char *path, int flags, mode_t mode = 0);
int qf_dev_ioctl(int fd, unsigned long request, void *arg);
ssize_t qf_dev_read(int fd, void *buf, size_t len);
ssize_t qf_dev_write(int fd, const void *buf, size_t len);
int qf_dev_close(int fd);

// Reboots the board. On the PC the program ends with the reason recorded in the root folder
// ("sim/reboot") and exit status 0; the machine is never touched.
[[noreturn]] void qf_sys_reboot(const char *reason);

// Runs a shell command line (the installer's tar, rm and install script). Paths inside the
// command must already be mapped with qf_path. Returns the shell's exit status, -1 when it
// could not run. The command and all it started end when the calling program ends, however it
// ends. Each command is recorded in the journal.
int qf_sys_shell(const char *command);

// ---- time and threads -----------------------------------------------------------------------
// Every sleep, busy-wait, monotonic clock read and thread start of the firmware goes through
// here. On the board they are the plain POSIX calls; on the PC the simulated module's clock
// serves them, so that in stepped mode a test advances every periodic loop together.

// The module's monotonic clock in nanoseconds (virtual while the simulated clock is stepped).
uint64_t qf_clock_ns();
inline uint64_t qf_clock_ms() { return qf_clock_ns() / 1000000u; }

// The wall clock's time in UTC, broken down (the Date of the stream server's replies). On the
// board the system's clock; on the PC the host's, since the module keeps no calendar of its own.
void qf_wall_time_utc(std::tm *out);

// Sleeps `us` microseconds on the module's clock, giving up the processor.
void qf_sleep_us(uint64_t us);
inline void qf_sleep_ms(uint64_t ms) { qf_sleep_us(ms * 1000u); }

// Holds the processor for `us` microseconds on the module's clock (pulse timing).
void qf_busy_wait_us(uint64_t us);

// Starts a detached thread with a name (at most 15 characters; shown by `top -H` and perf).
// `stack_bytes` 0 takes the default stack. Returns 0, or the error number when the thread could
// not be started.
int qf_thread_start(const char *name, void *(*fn)(void *), void *arg, size_t stack_bytes = 0);

// Names the calling thread (a program's main thread) and makes it one of the seam's threads, as
// if it had been started through qf_thread_start.
void qf_thread_adopt(const char *name);

// While one lives, the calling thread is blocked outside the module's clock (a socket read, a
// queue receive, a wait on another thread): a stepped clock does not wait for it to go idle.
class qf_blocking_scope {
public:
    qf_blocking_scope();
    ~qf_blocking_scope();
    qf_blocking_scope(const qf_blocking_scope &) = delete;
    qf_blocking_scope &operator=(const qf_blocking_scope &) = delete;
};

// A condition variable whose timed waits run on the module's clock. The caller holds `lk` (the
// mutex that guards the condition) and re-checks its condition after every return.
class qf_cond {
public:
    qf_cond() = default;
    qf_cond(const qf_cond &) = delete;
    qf_cond &operator=(const qf_cond &) = delete;
    // Waits until notified or until `us` microseconds have passed; false on time-out.
    bool wait_us(std::unique_lock<std::mutex> &lk, uint64_t us);
    // Waits until notified.
    void wait(std::unique_lock<std::mutex> &lk);
    void notify_all();
};

// A mutex (std::mutex, std::recursive_mutex) for a lock whose holder may sleep with it held (a
// command's timed sequence): a thread kept waiting for it is blocked on another thread, not busy,
// so a stepped clock does not wait for it. Letting go makes the waiters busy again at once, before
// the holder goes on: a stepped clock then waits until one has taken the lock (or waits again),
// so a command waiting for the lens lock lands at the frame the lock is let go, not whenever the
// machine gets round to its thread. Used as the mutex it wraps.
template <class Mutex>
class qf_seam_mutex {
public:
    constexpr qf_seam_mutex() = default;
    qf_seam_mutex(const qf_seam_mutex &) = delete;
    qf_seam_mutex &operator=(const qf_seam_mutex &) = delete;
    void lock()
    {
        if (m_.try_lock()) return;
        std::unique_lock g(gate_);
        ++waiting_;
        while (!m_.try_lock()) released_.wait(g);
        --waiting_;
    }
    bool try_lock() { return m_.try_lock(); }
    void unlock()
    {
        m_.unlock();
        std::lock_guard g(gate_);
        if (waiting_ > 0) released_.notify_all();
    }

private:
    Mutex m_;
    std::mutex gate_;  // guards waiting_; a waiter registers with released_ before letting it go
    int waiting_ = 0;
    qf_cond released_;
};

// How much of its written length a fixed pause of the firmware download lasts, in percent: 100
// on the board; on the PC from QF_UPGRADE_PACE, so tests run the transfer without its pauses.
unsigned qf_pause_pct();

// The number of connections on the stream server (RTSP), told by the server on every change. On
// the board nothing listens; on the PC the simulated encoder renders at the full rate only while
// somebody is connected.
void qf_stream_clients(unsigned count);
