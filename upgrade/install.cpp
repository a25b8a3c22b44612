#include "install.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "folder_snapshot.h"
#include "qf_seam.h"
#include "upgrade_run.h"

namespace {

std::string leaf_of(const char *abs)
{
    const char *slash = std::strrchr(abs, '/');
    return slash ? slash + 1 : abs;
}

}  // namespace

std::string qf_shell_path(const char *abs)
{
    std::string p = qf_path(abs), out = "'";
    for (char c : p) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int qf_package_create()
{
    // An earlier package may have left anything at this path; a link would carry the download
    // out of the folder.
    if (qf_tree_remove(qf_path(UPG_PACKAGE)) != 0) std::printf("**** %s cannot be replaced\n", UPG_PACKAGE);
    return qf_dev_open(UPG_PACKAGE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0700);
}

int qf_package_install()
{
    // A script left in the folder by an earlier package must never run in place of a missing one.
    ::unlink(qf_path(UPG_SCRIPT).c_str());
    folder_snapshot before;
    before.take(qf_path(UPG_UNPACK_DIR), leaf_of(UPG_PACKAGE));
    int st = qf_sys_shell(("tar -xf " + qf_shell_path(UPG_PACKAGE) + " -C " + qf_shell_path(UPG_UNPACK_DIR)).c_str());
    if (st != 0) {
        std::printf("**** Upgrade package does not unpack (tar status %d)!\n", st);
        before.restore();
        return UPG_ERR_UNPACK;
    }
    // From the folder it was unpacked into, so that what it names beside itself is found.
    st = qf_sys_shell(("cd " + qf_shell_path(UPG_UNPACK_DIR) + " && " + qf_shell_path(UPG_SCRIPT)).c_str());
    if (st != 0) {
        std::printf("**** Upgrade script failed with status %d!\n", st);
        before.restore();
        return UPG_ERR_SCRIPT;
    }
    return 0;
}

void qf_install_recover()
{
    const std::string dir = qf_path(UPG_UNPACK_DIR);
    std::vector<std::string> left;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::strncmp(e->d_name, FOLDER_SNAPSHOT_PREFIX, std::strlen(FOLDER_SNAPSHOT_PREFIX)) == 0)
                left.emplace_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string &name : left) {
        struct stat st{};
        if (::lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        folder_snapshot cut_short;
        if (cut_short.load(dir, name)) {
            std::printf(">>>> An install cut short is undone: %s holds what it held before it\n", UPG_UNPACK_DIR);
            cut_short.restore();
        } else {
            // Its record was never finished: the install had not begun.
            qf_tree_remove(dir + "/" + name);
        }
    }
}
