// The install step on the root's "/tmp": a failed install (the archive does not unpack, or its
// script fails) leaves the folder as it found it, whatever the archive held; and the download's
// package file replaces whatever an earlier package left at its path, never writing through it.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "inproc.h"
#include "install.h"
#include "process_ended.h"
#include "qf_seam.h"
#include "upgrade_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every entry below `dir` (no link followed): its type and mode, and a small file's bytes (a
// larger one's size and inode) or a link's target.
std::map<std::string, std::string> tree(const std::string &dir)
{
    std::map<std::string, std::string> t;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path &p = it->path();
        struct stat st{};
        ::lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode) && st.st_size <= 64)
            what += " " + std::string(std::istreambuf_iterator<char>(std::ifstream(p, std::ios::binary).rdbuf()), {});
        else if (S_ISREG(st.st_mode))
            what += " " + std::to_string(st.st_size) + " bytes, inode " + std::to_string(st.st_ino);
        t[p.lexically_relative(dir).string()] = what;
    }
    return t;
}

// Runs a shell line with the root folder as $R; the test fails when it does.
void sh(const std::string &line)
{
    const std::string cmd = "R='" + upg::inproc_root().dir() + "'; set -e; " + line;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << line;
}

// Deeper than any bound a walk that holds a descriptor per level would set.
constexpr int kDeep = 80;
std::string deep_path(const std::string &top)
{
    std::string p = top;
    for (int i = 0; i < kDeep; ++i) p += "/d";
    return p;
}

// What others keep in the folder, as an earlier start or another program left it.
void lay_out_the_folder(qft::Root &root)
{
    fs::remove_all(root.path("/tmp"));
    fs::create_directories(root.path("/tmp/keep"));
    root.write("/tmp/keep/mine.txt", "mine\n");
    root.write("/tmp/kept.txt", "kept\n");
    fs::create_directory_symlink("keep", root.path("/tmp/mylink"));
    fs::create_directories(root.path("/tmp/private"));
    fs::permissions(root.path("/tmp/private"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ::mkfifo(root.path("/tmp/pipe").c_str(), 0640);
    fs::create_directories(root.path(deep_path("/tmp/deep")));
    root.write(deep_path("/tmp/deep") + "/bottom.txt", "bottom\n");
}

struct FailedCase {
    const char *name;
    // Makes $P (an uncompressed tar) from staging folders under $S; an "upgrade.sh" that exits
    // 3 waits in $S/script.
    std::string make;
    int result;
};

class FailedInstall : public ::testing::TestWithParam<FailedCase> {};

TEST_P(FailedInstall, LeavesTheFolderAsItFoundIt)
{
    qft::Root &root = upg::inproc_root();
    lay_out_the_folder(root);
    const std::string script = "#!/bin/sh\\nexit 3\\n";
    sh("S=$R/sim/stage; P=$R/sim/pkg.tar; rm -rf $S $P; mkdir -p $S/script; printf '" + script +
       "' > $S/script/upgrade.sh; chmod 755 $S/script/upgrade.sh; cd $S; " + GetParam().make +
       "; gzip -c $P > $R/tmp/temp.tar.gz");
    const auto before = tree(root.path("/tmp"));
    EXPECT_EQ(qf_package_install(), GetParam().result);
    EXPECT_EQ(tree(root.path("/tmp")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, FailedInstall,
    ::testing::Values(
        // Folders the archive never names: tar makes them for the file inside.
        FailedCase{"implicit_folders",
                   "mkdir -p a/deep/er; echo f > a/deep/er/file; tar -cf $P -C a --no-recursion deep/er/file -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Names tar lists with escapes.
        FailedCase{"backslash_and_newline",
                   "mkdir -p a/'back\\slash'; echo n > \"a/$(printf 'new\\nline')\"; echo b > a/'back\\slash'/'x\\ny'; "
                   "tar -cf $P -C a . -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Its own link, and a file written through it into a folder that was there.
        FailedCase{"through_its_own_link",
                   "mkdir -p a b/lnk; ln -s keep a/lnk; echo through > b/lnk/new.txt; "
                   "tar -cf $P -C a lnk -C ../b lnk/new.txt -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Through a link that was there.
        FailedCase{"through_a_link_that_was_there",
                   "mkdir -p a/mylink; echo through > a/mylink/other.txt; tar -cf $P -C a mylink/other.txt -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Over what was there: a file, a link, the FIFO, a folder's mode, the folder's own mode.
        FailedCase{"over_what_was_there",
                   "mkdir -p a/private a/keep; chmod 777 a a/private; echo pkg > a/kept.txt; echo pkg > a/pipe; "
                   "echo pkg > a/keep/mine.txt; ln -s elsewhere a/mylink; tar -cf $P -C a . -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // A script that litters, removes and changes.
        FailedCase{"script_changes_the_folder",
                   "printf '#!/bin/sh\\nmkdir -p made/by\\necho s > made/by/it\\necho s > keep/script.txt\\nrm kept.txt pipe\\n"
                   "rm -r keep/mine.txt\\nexit 3\\n' > script/upgrade.sh; tar -cf $P -C script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Folders deeper than a walk with a descriptor per level reaches.
        FailedCase{"deep_folders",
                   "p=a; i=0; while [ $i -lt 90 ]; do p=$p/n; i=$((i+1)); done; mkdir -p $p; echo f > $p/file; "
                   "tar -cf $P -C a . -C ../script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // A script that changes files in place: appends to them, deep ones too, and writes into a
        // deep folder that was there.
        FailedCase{"script_appends_in_place",
                   "printf '#!/bin/sh\\necho more >> kept.txt\\necho more >> keep/mine.txt\\n"
                   "echo more >> " + deep_path("deep") + "/bottom.txt\\n"
                   "echo new > " + deep_path("deep") + "/new.txt\\nexit 3\\n' > script/upgrade.sh; "
                   "tar -cf $P -C script upgrade.sh",
                   UPG_ERR_SCRIPT},
        // Cut short: what came out before the cut goes again.
        FailedCase{"does_not_unpack",
                   "mkdir -p a/deep/er; head -c 200000 /dev/urandom > a/deep/er/big; echo n > a/'n\\ame'; "
                   "tar -cf $P --no-unquote -C script upgrade.sh -C ../a --no-recursion 'n\\ame' deep/er/big; "
                   "truncate -s 150000 $P",
                   UPG_ERR_UNPACK}),
    [](const auto &info) { return std::string(info.param.name); });

// What an earlier package may have left at the package's path. The download's file replaces it:
// a new regular file (0700) at that path, and nothing written anywhere else.
TEST(PackageFile, ReplacesWhatStandsAtItsPath)
{
    qft::Root &root = upg::inproc_root();
    struct Case {
        const char *name;
        std::string make;  // shell line; $T is the package's path
    };
    const Case cases[] = {
        {"old_package", "echo old > $T"},
        {"link_to_a_file_outside", "ln -s $R/sim/outside.bin $T"},
        {"link_to_nowhere", "ln -s $R/sim/made.bin $T"},
        {"link_to_a_folder_outside", "ln -s $R/sim/outside $T"},
        {"folder", "mkdir -p $T/sub; echo x > $T/sub/f; ln -s $R/sim/outside $T/sub/l"},
        {"fifo", "mkfifo $T"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path("/tmp"));
        fs::remove_all(root.path("/sim/outside"));
        fs::create_directories(root.path("/tmp"));
        fs::create_directories(root.path("/sim/outside"));
        root.write("/sim/outside.bin", "precious");
        sh("T=$R/tmp/temp.tar.gz; " + c.make);
        const int fd = qf_package_create();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(qf_dev_write(fd, "new", 3), 3);
        qf_dev_close(fd);
        struct stat st{};
        ASSERT_EQ(::lstat(root.path("/tmp/temp.tar.gz").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(root.read("/tmp/temp.tar.gz").value_or(""), "new");
        EXPECT_EQ(root.read("/sim/outside.bin").value_or(""), "precious");
        EXPECT_FALSE(root.exists("/sim/made.bin"));
        EXPECT_TRUE(fs::is_empty(root.path("/sim/outside")));
        EXPECT_EQ(tree(root.path("/tmp")).size(), 1u);
    }
}

}  // namespace

namespace {

std::vector<std::string> private_folders(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".qf_install_", 0) == 0) out.push_back(e.path().filename());
    return out;
}

}  // namespace

// The installer is killed while the package's script runs: the script, and what it started, end
// with it; the next start undoes what the install did, and no private folder is left.
TEST(CutShortInstall, ScriptEndsWithTheInstallerAndTheNextStartUndoesIt)
{
    qft::Root &root = upg::inproc_root();
    lay_out_the_folder(root);
    const std::string pids = root.path("/sim/script.pids");
    fs::remove(pids);
    sh("S=$R/sim/stage; P=$R/sim/pkg.tar; rm -rf $S $P; mkdir -p $S/new/er; echo n > $S/new/er/f");
    root.write("/sim/stage/upgrade.sh", "#!/bin/sh\necho more >> kept.txt\nrm keep/mine.txt\necho more >> " +
                                            deep_path("deep") + "/bottom.txt\nmkdir -p made/by/it\nsleep 300 &\necho $$ $! > '" +
                                            pids + ".tmp'\nmv '" + pids + ".tmp' '" + pids + "'\nwait\n");
    sh("chmod 755 $R/sim/stage/upgrade.sh; tar -cf $R/sim/pkg.tar -C $R/sim/stage . && gzip -c $R/sim/pkg.tar > $R/tmp/temp.tar.gz");
    const auto before = tree(root.path("/tmp"));

    const pid_t installer = ::fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) {
        qf_package_install();
        _exit(0);
    }
    ASSERT_TRUE(qft::wait_until([&] { return fs::exists(pids); }, 60000ms)) << "the script never ran";
    pid_t script = 0, child = 0;
    std::ifstream(pids) >> script >> child;
    ASSERT_GT(script, 0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(installer, SIGKILL), 0);
    int st = 0;
    ASSERT_EQ(::waitpid(installer, &st, 0), installer);
    EXPECT_TRUE(qft::wait_until([&] { return upg::process_ended(script) && upg::process_ended(child); }, 20000ms)) << "the script runs on";
    EXPECT_EQ(private_folders(root.path("/tmp")).size(), 1u);

    qf_install_recover();
    EXPECT_EQ(tree(root.path("/tmp")), before);
    EXPECT_TRUE(private_folders(root.path("/tmp")).empty());
}

// A private folder whose record was never finished (the installer killed while it took the
// snapshot, before anything was unpacked) is only removed.
TEST(CutShortInstall, UnfinishedSnapshotIsRemoved)
{
    qft::Root &root = upg::inproc_root();
    lay_out_the_folder(root);
    const auto before = tree(root.path("/tmp"));
    fs::create_directories(root.path("/tmp/.qf_install_AbC123/sub"));
    root.write("/tmp/.qf_install_AbC123/0", "a copy");
    root.write("/tmp/.qf_install_AbC123/record.tmp", "QFSNAP2 cut");
    qf_install_recover();
    EXPECT_EQ(tree(root.path("/tmp")), before);
}
