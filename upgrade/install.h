// The install step of an upgrade: the authentic package unpacked into its folder and the script it
// carries run from there. An install that fails leaves nothing it unpacked behind.
#pragma once

#include <string>
#include <vector>

constexpr const char *UPG_PACKAGE = "/tmp/temp.tar.gz";
constexpr const char *UPG_UNPACK_DIR = "/tmp/";
constexpr const char *UPG_SCRIPT = "/tmp/upgrade.sh";

// A path of the system, mapped under the root folder, as one shell word.
std::string qf_shell_path(const char *abs);

// Unpacks UPG_PACKAGE into UPG_UNPACK_DIR and runs UPG_SCRIPT with that folder as its working
// folder. 0, or UPG_ERR_UNPACK / UPG_ERR_SCRIPT (upgrade_run.h) with the archive's members
// removed again.
int qf_package_install();

// The member names of the archive `package` as tar lists them (a cut archive: those before the
// cut), through the shell and the file `list_file`, which is removed again.
std::vector<std::string> qf_archive_members(const char *package, const char *list_file);

// Removes the members from the folder `dir`: files and links, and folders once they are empty,
// deepest first. A member never reaches outside `dir`: names with ".." are skipped, and no
// symbolic link is followed on the way.
void qf_unpacked_remove(const char *dir, const std::vector<std::string> &members);
