// The seam on the PC: root-folder paths, device I/O routed to simulated devices, and system
// actions that never reach the machine.
#include "qf_seam.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim.h"

const std::string &qf_root()
{
    static const std::string root = [] {
        const char *r = std::getenv("QF_ROOT");
        std::string s = r ? r : "";
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }();
    return root;
}

std::string qf_path(const char *abs_path)
{
    if (!abs_path) return {};
    if (abs_path[0] != '/') return abs_path;
    return qf_root() + abs_path;
}

namespace sim {
namespace {

struct DevTable {
    std::mutex mu;
    std::map<std::string, DeviceFactory> factories;
    std::map<int, std::shared_ptr<Device>> open;
    std::map<int, std::string> files;  // real files by descriptor, for their write faults
};

DevTable &devs()
{
    static DevTable &t = *new DevTable;  // never destroyed: devices stay open until the process ends
    return t;
}

std::shared_ptr<Device> lookup(int fd)
{
    std::lock_guard lk(devs().mu);
    auto it = devs().open.find(fd);
    return it == devs().open.end() ? nullptr : it->second;
}

}  // namespace

void device_register(const std::string &path, DeviceFactory factory)
{
    std::lock_guard lk(devs().mu);
    devs().factories[path] = std::move(factory);
}

bool device_is_simulated(const std::string &path)
{
    std::lock_guard lk(devs().mu);
    return devs().factories.count(path) != 0;
}

}  // namespace sim

int qf_dev_open(const char *path, int flags, mode_t mode)
{
    sim::start();
    std::string logical = path ? path : "";
    sim::DeviceFactory factory;
    {
        std::lock_guard lk(sim::devs().mu);
        auto it = sim::devs().factories.find(logical);
        if (it != sim::devs().factories.end()) factory = it->second;
    }
    std::string mapped = qf_path(logical.c_str());
    if (!factory) {
        // A real file: "qf_dev_open PATH" and "qf_dev_write PATH" faults stand for a full or
        // broken medium.
        if (sim::fault_take("qf_dev_open " + logical)) {
            sim::journal("open", logical, -1);
            errno = EIO;
            return -1;
        }
        int fd = ::open(mapped.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) {
            std::lock_guard lk(sim::devs().mu);
            sim::devs().files[fd] = logical;
        }
        return fd;
    }

    // A simulated device is present when its marker file exists in the root folder.
    struct stat st{};
    if (::stat(mapped.c_str(), &st) != 0 || sim::fault_take("open:" + logical)) {
        sim::journal("open", logical, -1);
        errno = ENOENT;
        return -1;
    }
    // A real descriptor on /dev/null reserves the number, so it never clashes with real files.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    auto dev = factory();
    {
        std::lock_guard lk(sim::devs().mu);
        sim::devs().open[fd] = dev;
    }
    sim::journal("open", logical, fd);
    return fd;
}

int qf_dev_ioctl(int fd, unsigned long request, void *arg)
{
    if (auto d = sim::lookup(fd)) return d->ioctl(request, arg);
    return ::ioctl(fd, request, arg);
}

ssize_t qf_dev_read(int fd, void *buf, size_t len)
{
    if (auto d = sim::lookup(fd)) return d->read(buf, len);
    return ::read(fd, buf, len);
}

ssize_t qf_dev_write(int fd, const void *buf, size_t len)
{
    if (auto d = sim::lookup(fd)) return d->write(buf, len);
    std::string file;
    {
        std::lock_guard lk(sim::devs().mu);
        auto it = sim::devs().files.find(fd);
        if (it != sim::devs().files.end()) file = it->second;
    }
    if (!file.empty() && sim::fault_take("qf_dev_write " + file)) {
        sim::journal("write", file, -1);
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, len);
}

int qf_dev_close(int fd)
{
    {
        std::lock_guard lk(sim::devs().mu);
        sim::devs().open.erase(fd);
        sim::devs().files.erase(fd);
    }
    return ::close(fd);
}

void qf_sys_reboot(const char *reason)
{
    sim::journal("reboot", reason ? reason : "", 0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::string dir = qf_path("/sim");
    ::mkdir(dir.c_str(), 0755);
    std::string path = dir + "/reboot";
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%s\n", reason ? reason : "");
        std::fclose(f);
    }
    std::printf("reboot: %s\n", reason ? reason : "");
    std::fflush(stdout);
    _exit(0);
}

namespace {

// The shell's process group, in the guard process below.
pid_t g_shell_group = 0;

void end_shell_group(int)
{
    if (g_shell_group > 0) ::kill(-g_shell_group, SIGKILL);
    _exit(128 + SIGKILL);
}

// Runs `command` through sh in a process group of its own, under a guard process that ends the
// whole group when the calling program goes, however it goes (an install script must not run on
// after the installer was killed). The wait status of the command, or -1.
int shell_guarded(const char *command)
{
    const pid_t program = ::getpid();
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    const pid_t guard = ::fork();
    if (guard < 0) return -1;
    if (guard == 0) {
        // Only async-signal-safe calls from here on: the program has other threads.
        ::sigprocmask(SIG_BLOCK, &term, &before);
        struct sigaction sa{};
        sa.sa_handler = end_shell_group;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != program) _exit(128 + SIGKILL);  // gone before the guard stood
        const pid_t sh = ::fork();
        if (sh < 0) _exit(127);
        if (sh == 0) {
            ::setpgid(0, 0);
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            ::execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
            _exit(127);
        }
        ::setpgid(sh, sh);
        g_shell_group = sh;
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        int st = 0;
        while (::waitpid(sh, &st, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    }
    int st = 0;
    while (::waitpid(guard, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return st;
}

}  // namespace

int qf_sys_shell(const char *command)
{
    if (!command) return -1;
    std::fflush(stdout);
    int st = shell_guarded(command);
    int r = st == -1 ? -1 : (WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    sim::journal("shell", command, r);
    return r;
}
