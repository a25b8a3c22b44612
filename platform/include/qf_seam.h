// The seam between the system's code and the board. Everything that touches the board or the
// host goes through here: absolute paths, device I/O, and actions with effects on the machine.
// On the board these are plain POSIX with an empty root; on the PC the simulated module serves
// the devices and the root folder comes from QF_ROOT.
#pragma once

#include <cstddef>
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
// could not run. Each command is recorded in the journal.
int qf_sys_shell(const char *command);
