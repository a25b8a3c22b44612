#include "install.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "qf_seam.h"
#include "upgrade_run.h"

namespace {

// Where the package's list of members waits between the shell and us; gone before the unpack.
constexpr const char *kMemberList = "/tmp/temp.tar.list";

// A member's path below the folder: "./" and empty parts dropped (tar strips a leading "/" as
// it unpacks); empty when it names the folder itself or climbs out of it.
std::vector<std::string> parts_of(const std::string &name)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        std::string p = name.substr(pos, slash - pos);
        pos = slash + 1;
        if (p.empty() || p == ".") continue;
        if (p == "..") return {};
        parts.push_back(std::move(p));
    }
    return parts;
}

// Removes one member below the folder open as `dir_fd`, walking its folders without following
// a link.
void remove_member(int dir_fd, const std::vector<std::string> &parts)
{
    int fd = ::dup(dir_fd);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return;
    struct stat st{};
    if (::fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        ::unlinkat(fd, parts.back().c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);  // a folder only when empty
    ::close(fd);
}

}  // namespace

std::string qf_shell_path(const char *abs)
{
    std::string p = qf_path(abs), out = "'";
    for (char c : p) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> qf_archive_members(const char *package, const char *list_file)
{
    const std::string list = qf_path(list_file);
    ::unlink(list.c_str());
    // Its status is not looked at: a cut archive fails here too, after listing what it holds.
    qf_sys_shell(("tar -tf " + qf_shell_path(package) + " > " + qf_shell_path(list_file)).c_str());
    std::vector<std::string> members;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) members.push_back(line);
    ::unlink(list.c_str());
    return members;
}

void qf_unpacked_remove(const char *dir, const std::vector<std::string> &members)
{
    std::vector<std::vector<std::string>> paths;
    for (const std::string &m : members)
        if (auto p = parts_of(m); !p.empty()) paths.push_back(std::move(p));
    // What a folder holds goes before the folder.
    std::stable_sort(paths.begin(), paths.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
    const int fd = ::open(qf_path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (const auto &p : paths) remove_member(fd, p);
    ::close(fd);
}

int qf_package_install()
{
    // A script left in the folder by an earlier package must never run in place of a missing one.
    ::unlink(qf_path(UPG_SCRIPT).c_str());
    const std::vector<std::string> members = qf_archive_members(UPG_PACKAGE, kMemberList);
    int st = qf_sys_shell(("tar -xf " + qf_shell_path(UPG_PACKAGE) + " -C " + qf_shell_path(UPG_UNPACK_DIR)).c_str());
    if (st != 0) {
        std::printf("**** Upgrade package does not unpack (tar status %d)!\n", st);
        qf_unpacked_remove(UPG_UNPACK_DIR, members);
        return UPG_ERR_UNPACK;
    }
    // From the folder it was unpacked into, so that what it names beside itself is found.
    st = qf_sys_shell(("cd " + qf_shell_path(UPG_UNPACK_DIR) + " && " + qf_shell_path(UPG_SCRIPT)).c_str());
    if (st != 0) {
        std::printf("**** Upgrade script failed with status %d!\n", st);
        qf_unpacked_remove(UPG_UNPACK_DIR, members);
        return UPG_ERR_SCRIPT;
    }
    return 0;
}
