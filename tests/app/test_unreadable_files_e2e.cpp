// Saved files that are there but cannot be read, at the camera's start: each is said, with the
// reason, and not used; the camera comes up on the defaults (the library's values) and no start
// writes over them, so a read error never costs the saved settings. The saved settings stay
// as they are until the host's own save; a register or a recall meanwhile is Not Executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t PORT = 3001;

const char *const kSavedFiles[] = {"/qf/fac/visca.txt", "/qf/fac/privacymask.txt", "/qf/fac/lensoffset",
                                   "/qf/fac/dpc",       "/qf/fac/shading",         "/qf/app/sys.config"};

// A file that cannot be read, as a root user meets one: a link that leads round in a loop (its
// open fails), a file whose reads fail (the process's own memory at address 0).
struct Unreadable {
    const char *name;
    std::function<std::string(const std::string &path)> target;  // where the link at `path` leads
    const char *reason;
};

const Unreadable kKinds[] = {
    {"LinkLoop", [](const std::string &path) { return path; }, "Too many levels of symbolic links"},
    {"ReadError", [](const std::string &) { return std::string("/proc/self/mem"); }, "Input/output error"},
};

std::string link_target(const std::string &path)
{
    char t[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), t, sizeof t);
    return n > 0 ? std::string(t, static_cast<size_t>(n)) : "(no link)";
}

std::vector<std::string> norm(std::vector<std::string> l)
{
    for (std::string &s : l) s = qft::to_hex(qft::hex_bytes(s));
    return l;
}

class UnreadableFilesE2E : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableFilesE2E, AreSaidNotUsedAndNeverWrittenOverByAStart)
{
    const Unreadable &kind = GetParam();
    qft::Root root;
    {
        // An earlier session's settings: a hue of 0B.
        auto cam = qft::start_camera(root);
        qft::Udp u;
        ASSERT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 4F 00 00 00 0B FF")), norm({"90 41 FF", "90 51 FF"}));
        ASSERT_EQ(qft::visca_exchange(u, PORT, qft::hex_bytes("81 01 04 3F 01 7F FF")), norm({"90 41 FF", "90 51 FF"}));
    }
    for (const char *f : kSavedFiles) {
        root.remove(f);
        ASSERT_EQ(::symlink(kind.target(root.path(f)).c_str(), root.path(f).c_str()), 0) << f;
    }
    auto cam = qft::start_camera(root);
    qft::Udp u;
    const auto ask = [&](const char *hex) { return qft::visca_exchange(u, PORT, qft::hex_bytes(hex)); };
    // The defaults run: the hue the library gives.
    EXPECT_TRUE(qft::wait_until([&] { return ask("81 09 04 4F FF") == norm({"90 50 00 00 00 07 FF"}); }, 10000ms))
        << ask("81 09 04 4F FF")[0];
    const std::string out = cam->output();
    for (const char *f : kSavedFiles) {
        SCOPED_TRACE(f);
        EXPECT_NE(out.find("**** " + root.path(f) + " cannot be read (" + kind.reason + "): not used"), std::string::npos);
        EXPECT_EQ(link_target(root.path(f)), kind.target(root.path(f))) << "left as it was";
    }
    EXPECT_NE(out.find("**** visca.txt cannot be read: the defaults run, the saved file is kept"), std::string::npos);

    // Nothing writes the saved settings over but the host's own save: a register is not saved
    // into a file that could not be read, and there is nothing to recall.
    const std::string visca = root.path("/qf/fac/visca.txt");
    const std::vector<std::string> reg56 = ask("81 09 04 24 56 FF");
    ASSERT_NE(reg56, norm({"90 50 01 02 FF"}));
    EXPECT_EQ(ask("81 01 04 24 56 01 02 FF"), norm({"90 41 FF", "90 61 41 FF"}));
    EXPECT_EQ(ask("81 09 04 24 56 FF"), reg56) << "not in force either";
    EXPECT_EQ(ask("81 01 04 3F 02 7F FF"), norm({"90 41 FF", "90 61 41 FF"}));
    EXPECT_EQ(link_target(visca), kind.target(visca));
    EXPECT_EQ(ask("81 01 04 3F 01 7F FF"), norm({"90 41 FF", "90 51 FF"}));
    struct stat st{};
    ASSERT_EQ(::lstat(visca.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 1024);
    EXPECT_TRUE(cam->running());
    if (HasFailure()) std::cerr << cam->output();
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableFilesE2E, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
