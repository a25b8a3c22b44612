#include "cpu_account.h"

#include <dirent.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qfb {
namespace {

uint64_t mono_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::string read_line(const std::string &path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    return s;
}

}  // namespace

bool is_sim_thread(const std::string &name) { return name.rfind(kSimThreadPrefix, 0) == 0; }

uint64_t process_cpu_ns(pid_t pid)
{
    clockid_t clk;
    timespec ts;
    if (clock_getcpuclockid(pid, &clk) != 0 || clock_gettime(clk, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::map<pid_t, ThreadTime> thread_cpu_ns(pid_t pid)
{
    std::map<pid_t, ThreadTime> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string t = dir + "/" + e->d_name;
        // schedstat: run time on the processor (ns), time waiting to run (ns), slices.
        const std::string st = read_line(t + "/schedstat");
        if (st.empty()) continue;  // ended between the listing and the read
        ThreadTime tt;
        tt.ns = std::strtoull(st.c_str(), nullptr, 10);
        tt.name = read_line(t + "/comm");
        out[static_cast<pid_t>(std::atoi(e->d_name))] = tt;
    }
    closedir(d);
    return out;
}

uint64_t status_kib(pid_t pid, const char *field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    const size_t n = std::strlen(field);
    for (std::string line; std::getline(f, line);)
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtoull(line.c_str() + n + 1, nullptr, 10);
    return 0;
}

uint64_t CpuUse::sim_ns() const
{
    uint64_t s = sim_on_firmware_ns;
    for (const auto &[name, ns] : by_name)
        if (is_sim_thread(name)) s += ns;
    return s;
}

uint64_t CpuUse::firmware_ns() const
{
    const uint64_t s = sim_ns();
    return process_ns > s ? process_ns - s : 0;
}

CpuWindow::CpuWindow(pid_t pid) : pid_(pid)
{
    threads0_ = thread_cpu_ns(pid);
    p0_ns_ = process_cpu_ns(pid);
    t0_ns_ = mono_ns();
}

CpuUse CpuWindow::close() const
{
    CpuUse u;
    const uint64_t p1 = process_cpu_ns(pid_);
    u.wall_s = static_cast<double>(mono_ns() - t0_ns_) / 1e9;
    u.process_ns = p1 > p0_ns_ ? p1 - p0_ns_ : 0;
    uint64_t live = 0;
    for (const auto &[tid, t] : thread_cpu_ns(pid_)) {
        auto was = threads0_.find(tid);
        const uint64_t before = was == threads0_.end() ? 0 : was->second.ns;
        const uint64_t d = t.ns > before ? t.ns - before : 0;
        u.by_name[t.name] += d;
        live += d;
    }
    u.ended_ns = u.process_ns > live ? u.process_ns - live : 0;
    return u;
}

}  // namespace qfb
