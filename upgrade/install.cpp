#include "install.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "folder_snapshot.h"
#include "qf_seam.h"
#include "upgrade_run.h"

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
    before.take(qf_path(UPG_UNPACK_DIR));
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
