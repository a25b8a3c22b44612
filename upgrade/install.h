// The install step of an upgrade: the authentic package unpacked into its folder and the script it
// carries run from there. An install that fails leaves the folder as it found it.
#pragma once

#include <string>

constexpr const char *UPG_PACKAGE = "/tmp/temp.tar.gz";
constexpr const char *UPG_UNPACK_DIR = "/tmp/";
constexpr const char *UPG_SCRIPT = "/tmp/upgrade.sh";

// A path of the system, mapped under the root folder, as one shell word.
std::string qf_shell_path(const char *abs);

// The package file of a download, made afresh: whatever stands at UPG_PACKAGE (a link a package
// left, a folder, a FIFO) is removed first, and the file is created new (0700), never through a
// link. The descriptor (qf_dev_*), or -1.
int qf_package_create();

// Unpacks UPG_PACKAGE into UPG_UNPACK_DIR and runs UPG_SCRIPT with that folder as its working
// folder. 0, or UPG_ERR_UNPACK / UPG_ERR_SCRIPT (upgrade_run.h) with the folder left as it was
// before the unpack.
int qf_package_install();

// At start: an install that the program's end cut short (killed while the package unpacked or its
// script ran) is undone, and the installer's private folders in UPG_UNPACK_DIR go.
void qf_install_recover();
