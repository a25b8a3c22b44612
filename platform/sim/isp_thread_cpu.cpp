#include "isp_thread_cpu.h"

#include <atomic>
#include <ctime>
#include <string>

#include "sim.h"

namespace sim {
namespace {

std::atomic<int64_t> g_module_ns{0};
thread_local int t_module_depth = 0;

}  // namespace

uint64_t thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

ModuleWork::ModuleWork() : t0_(t_module_depth++ == 0 ? thread_cpu_ns() : 0) {}

ModuleWork::~ModuleWork()
{
    if (--t_module_depth == 0) g_module_ns += static_cast<int64_t>(thread_cpu_ns() - t0_);
}

FirmwareCallback::FirmwareCallback() : t0_(t_module_depth > 0 ? thread_cpu_ns() : 0) {}

FirmwareCallback::~FirmwareCallback()
{
    if (t_module_depth > 0) g_module_ns -= static_cast<int64_t>(thread_cpu_ns() - t0_);
}

uint64_t module_ns_on_firmware_threads()
{
    const int64_t ns = g_module_ns.load();
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

namespace {
const bool registered = [] {
    ctl_register("cpu", "cpu: the module's CPU time on the firmware's threads (its frame clock on the ISP thread)",
                 [](const std::vector<std::string> &) { return "module_on_firmware_threads_ns " + std::to_string(module_ns_on_firmware_threads()) + "\n"; });
    return true;
}();
}  // namespace

}  // namespace sim
