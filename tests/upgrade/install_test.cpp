// What a failed install takes away again: the archive's members as tar lists them, removed from
// the folder they were unpacked into and never from anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inproc.h"
#include "install.h"
#include "qf_seam.h"

namespace fs = std::filesystem;

namespace {

TEST(InstallUnpacked, MembersAreListedAsTheArchiveHoldsThem)
{
    qft::Root &root = upg::inproc_root();
    root.write("/sim/stage/upgrade.sh", "#!/bin/sh\n");
    root.write("/sim/stage/fw/part.bin", "part");
    ASSERT_EQ(std::system(("tar -czf " + root.path("/tmp/list.tar.gz") + " -C " + root.path("/sim/stage") + " upgrade.sh fw").c_str()), 0);
    std::vector<std::string> got = qf_archive_members("/tmp/list.tar.gz", "/tmp/list.txt");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"fw/", "fw/part.bin", "upgrade.sh"}));
    EXPECT_FALSE(root.exists("/tmp/list.txt"));
    EXPECT_TRUE(qf_archive_members("/tmp/no-such.tar.gz", "/tmp/list.txt").empty());
}

TEST(InstallUnpacked, OnlyWhatTheArchiveNamedBelowItsFolderGoes)
{
    qft::Root &root = upg::inproc_root();
    struct Case {
        const char *name;
        std::vector<std::string> made;    // files made below /tmp/unpack before (a trailing "/": a folder)
        std::vector<std::string> members; // as tar lists them
        std::vector<std::string> gone;
        std::vector<std::string> kept;    // below the root
    };
    const Case cases[] = {
        {"files_and_folders", {"a", "fw/b", "fw/sub/c"}, {"a", "fw/", "fw/b", "fw/sub/", "fw/sub/c"}, {"a", "fw"}, {}},
        {"folder_listed_after_its_files", {"fw/b"}, {"fw/b", "fw/"}, {"fw"}, {}},
        {"dot_slash_and_leading_slash", {"a", "b"}, {"./a", "/b", "./"}, {"a", "b"}, {"/tmp/unpack/"}},
        {"folder_with_more_than_the_archive_held", {"fw/b", "fw/mine"}, {"fw/", "fw/b"}, {"fw/b"}, {"/tmp/unpack/fw/mine"}},
        {"climbing_out", {}, {"../outside.txt", "fw/../../outside.txt"}, {}, {"/tmp/outside.txt"}},
        {"through_a_link", {}, {"link/outside.txt", "link"}, {"link"}, {"/tmp/outside.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path("/tmp/unpack"));
        fs::create_directories(root.path("/tmp/unpack"));
        root.write("/tmp/outside.txt", "outside");
        fs::create_directory_symlink(root.path("/tmp"), root.path("/tmp/unpack/link"));
        for (const std::string &m : c.made) {
            if (m.back() == '/')
                fs::create_directories(root.path("/tmp/unpack/" + m));
            else
                root.write("/tmp/unpack/" + m, m);
        }
        qf_unpacked_remove("/tmp/unpack/", c.members);
        for (const std::string &g : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(root.path("/tmp/unpack/" + g)))) << g;
        for (const std::string &k : c.kept) EXPECT_TRUE(fs::exists(root.path(k))) << k;
        EXPECT_TRUE(fs::exists(root.path("/tmp/outside.txt")));
    }
}

}  // namespace
