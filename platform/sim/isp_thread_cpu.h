// The simulated module's share of the firmware's ISP thread. The module's frame clock runs on the
// thread that calls HI_MPI_ISP_Run (the firmware's isp_hisi_run): each frame period's work there
// is the module's (sensor latch, statistics, encoder hand-over), except the firmware's own
// callbacks inside it (the exposure library's). Told on the control socket ("cpu"), so a CPU count
// puts that share with the module's threads.
#pragma once

#include <cstdint>

namespace sim {

// The calling thread's CPU time in nanoseconds.
uint64_t thread_cpu_ns();

// The calling thread's CPU time while one lives counts as the module's.
class ModuleWork {
public:
    ModuleWork();
    ~ModuleWork();
    ModuleWork(const ModuleWork &) = delete;
    ModuleWork &operator=(const ModuleWork &) = delete;

private:
    uint64_t t0_;
};

// A firmware callback inside module work: its CPU time stays the firmware's.
class FirmwareCallback {
public:
    FirmwareCallback();
    ~FirmwareCallback();
    FirmwareCallback(const FirmwareCallback &) = delete;
    FirmwareCallback &operator=(const FirmwareCallback &) = delete;

private:
    uint64_t t0_;
};

// The module's CPU time on firmware threads since the start, in nanoseconds.
uint64_t module_ns_on_firmware_threads();

}  // namespace sim
