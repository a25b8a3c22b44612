// The tests' root folders never stay behind in the temporary folder, however the test program
// that made one ends: its destructor, an exit that skips it, a kill, an abort; and the programs
// a test started in one never outlive it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qf_test.h"

namespace {

using namespace std::chrono_literals;

enum class End { destroyed, exit_without_destroying, killed, aborted };

struct Case {
    const char *name;
    End end;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RootFolder : public ::testing::TestWithParam<Case> {};

TEST_P(RootFolder, IsGoneOnceItsProgramHasEnded)
{
    int p[2], go[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A test program of its own: makes a root, tells where, and once the root has been
        // looked at (the other end of `go` closes) ends as the case says.
        close(p[0]);
        close(go[1]);
        auto *root = new qft::Root();
        const std::string dir = root->dir() + "\n";
        if (write(p[1], dir.data(), dir.size()) != static_cast<ssize_t>(dir.size())) _exit(3);
        char b;
        while (read(go[0], &b, 1) > 0) {
        }
        switch (GetParam().end) {
        case End::destroyed: delete root; _exit(0);
        case End::exit_without_destroying: _exit(0);
        case End::killed: pause(); _exit(0);
        case End::aborted: std::signal(SIGABRT, SIG_DFL); std::abort();
        }
        _exit(0);
    }
    close(p[1]);
    close(go[0]);
    std::string dir;
    char c;
    while (read(p[0], &c, 1) == 1 && c != '\n') dir += c;
    close(p[0]);
    const bool laid_out = !dir.empty() && std::filesystem::exists(dir + "/qf/app");
    close(go[1]);
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(laid_out) << "laid out while its program runs";
    if (GetParam().end == End::killed) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(qft::wait_until([&] { return !std::filesystem::exists(dir); }, 20000ms)) << dir << " stayed";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A test program that starts a program in its root and is then killed: the program ends too.
TEST(StartedProgram, EndsWithTheTestProgram)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(p[0]);
        qft::Root root;
        qft::Process sleeper(root, "/bin/sleep", {"1000"});
        const std::string pid = std::to_string(sleeper.pid()) + "\n";
        if (write(p[1], pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(3);
        pause();
        _exit(0);
    }
    close(p[1]);
    std::string text;
    char c;
    while (read(p[0], &c, 1) == 1 && c != '\n') text += c;
    close(p[0]);
    ASSERT_FALSE(text.empty());
    const pid_t started = std::stoi(text);
    // Gone, or a zombie no one has reaped yet: either way it no longer runs.
    auto runs = [&] {
        std::ifstream stat("/proc/" + std::to_string(started) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    EXPECT_TRUE(runs());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(qft::wait_until([&] { return !runs(); }, 20000ms)) << "the program outlived the test program";
    if (runs()) kill(started, SIGKILL);
}

const Case kCases[] = {
    {"destroyed", End::destroyed},
    {"exit_without_destroying", End::exit_without_destroying},
    {"killed", End::killed},
    {"aborted", End::aborted},
};
INSTANTIATE_TEST_SUITE_P(Ends, RootFolder, ::testing::ValuesIn(kCases), [](const auto &i) { return std::string(i.param.name); });

}  // namespace
