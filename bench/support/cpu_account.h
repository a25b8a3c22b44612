// CPU and memory of another process, in nanoseconds of scheduler run time: the whole process
// (its CPU clock, which keeps the time of threads that have ended) and each live thread
// (/proc/<pid>/task/<tid>/schedstat), grouped by thread name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace qfb {

// Threads of the simulated module are named with this prefix; all others belong to the firmware
// (or, in a peer, to the peer).
constexpr const char *kSimThreadPrefix = "sim_";
bool is_sim_thread(const std::string &name);

// Run time of the whole process so far, all threads, ended ones included; 0 when it is gone.
uint64_t process_cpu_ns(pid_t pid);

struct ThreadTime {
    std::string name;
    uint64_t ns = 0;
};
// Run time of each live thread, by thread id.
std::map<pid_t, ThreadTime> thread_cpu_ns(pid_t pid);

// Memory in KiB from /proc/<pid>/status ("VmRSS", "VmHWM"); 0 when not found.
uint64_t status_kib(pid_t pid, const char *field);

// What a process ran during a window of wall time.
struct CpuUse {
    double wall_s = 0;
    uint64_t process_ns = 0;
    std::map<std::string, uint64_t> by_name;  // live threads, summed by name
    uint64_t ended_ns = 0;                    // threads that ended inside the window
    // The simulated module's work on firmware threads (its frame clock on the ISP thread), as
    // the module tells it (sim_ctl "cpu"); the caller fills it in.
    uint64_t sim_on_firmware_ns = 0;
    uint64_t sim_ns() const;                  // the module's threads and its share of the firmware's
    uint64_t firmware_ns() const;             // process minus the simulated module's work
    double percent(uint64_t ns) const { return wall_s > 0 ? 100.0 * static_cast<double>(ns) / 1e9 / wall_s : 0; }
};

// A window opened on a process; close() returns what it ran since.
class CpuWindow {
public:
    explicit CpuWindow(pid_t pid);
    CpuUse close() const;

private:
    pid_t pid_;
    uint64_t t0_ns_, p0_ns_;
    std::map<pid_t, ThreadTime> threads0_;
};

}  // namespace qfb
