// Whole files: a file read back is used only at its layout's exact size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_util.h"
#include "qf_seam.h"
#include "qf_test.h"

namespace {

struct Layout {
    uint32_t a, b, c;
};

TEST(FileReadExact, FillsTheRecordOnlyAtItsExactSize)
{
    const qft::Root &root = qft::unit_root();
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;  // makes the file at a path under the root
        long answer;
        bool filled;
    };
    const std::string whole(sizeof(Layout), '\x11');
    auto content = [&](const std::string &text) { return [&root, text](const std::string &abs) { root.write(abs, text); }; };
    // In a file's place: a FIFO (no writer ever comes), a folder, a device.
    const auto fifo = [&root](const std::string &abs) { ASSERT_EQ(::mkfifo(root.path(abs).c_str(), 0644), 0); };
    const auto folder = [&root](const std::string &abs) { ASSERT_EQ(::mkdir(root.path(abs).c_str(), 0755), 0); };
    const auto device = [&root](const std::string &abs) { ASSERT_EQ(::symlink("/dev/zero", root.path(abs).c_str()), 0); };
    // There, but not readable: a link round in a loop (the open fails), a file whose reads fail
    // (the process's own memory at address 0).
    const auto link_loop = [&root](const std::string &abs) { ASSERT_EQ(::symlink(root.path(abs).c_str(), root.path(abs).c_str()), 0); };
    const auto read_error = [&root](const std::string &abs) { ASSERT_EQ(::symlink("/proc/self/mem", root.path(abs).c_str()), 0); };
    const Case cases[] = {
        {"exact", content(whole), static_cast<long>(sizeof(Layout)), true},
        {"short", content(whole.substr(0, sizeof(Layout) - 1)), static_cast<long>(sizeof(Layout) - 1), false},
        {"long", content(whole + "x"), static_cast<long>(sizeof(Layout) + 1), false},
        {"empty", content(""), 0, false},
        {"missing", nullptr, -1, false},
        {"fifo", fifo, -1, false},
        {"folder", folder, -1, false},
        {"device", device, -1, false},
        {"link_loop", link_loop, QF_FILE_UNREADABLE, false},
        {"read_error", read_error, QF_FILE_UNREADABLE, false},
    };
    for (const Case &c : cases) {
        const std::string abs = std::string("/tmp/read_exact_") + c.name;
        if (c.make) c.make(abs);
        Layout rec;
        std::memset(&rec, 0xAB, sizeof rec);
        EXPECT_EQ(qf_file_read_exact(qf_path(abs.c_str()), &rec, sizeof rec), c.answer) << c.name;
        const uint32_t expect = c.filled ? 0x11111111u : 0xABABABABu;
        EXPECT_EQ(rec.a, expect) << c.name;
        EXPECT_EQ(rec.c, expect) << c.name << ": a file of another size leaves the record as it was";
    }
}

TEST(FileReadExact, ReadsBackWhatTheAtomicWriteWrote)
{
    qft::unit_root();
    const Layout out{1, 2, 3};
    const std::string path = qf_path("/tmp/read_exact_roundtrip");
    ASSERT_EQ(qf_file_write_atomic(path, &out, sizeof out), 0);
    Layout in{};
    EXPECT_EQ(qf_file_read_exact(path, &in, sizeof in), static_cast<long>(sizeof in));
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

// Whatever stands at the write's temporary name (left by a crash, or put there) never holds the
// write nor carries it elsewhere: a FIFO or a link is replaced, and the file comes out whole. A
// folder there cannot be replaced: the write fails and the old file stays whole.
TEST(FileWriteAtomic, ReplacesWhatStandsAtItsTemporaryName)
{
    namespace fs = std::filesystem;
    const qft::Root &root = qft::unit_root();
    struct Case {
        const char *name;
        std::function<void(const std::string &tmp)> make;
        int answer;
    };
    const std::string outside = root.path("/sim/outside.bin"), nowhere = root.path("/sim/nowhere.bin");
    const Case cases[] = {
        {"leftover", [&](const std::string &t) { root.write(t, "half"); }, 0},
        {"fifo", [&](const std::string &t) { ASSERT_EQ(::mkfifo(root.path(t).c_str(), 0644), 0); }, 0},
        {"link_to_a_file", [&](const std::string &t) { fs::create_symlink(outside, root.path(t)); }, 0},
        {"link_to_nowhere", [&](const std::string &t) { fs::create_symlink(nowhere, root.path(t)); }, 0},
        {"folder", [&](const std::string &t) { fs::create_directories(root.path(t) + "/x"); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        root.write("/sim/outside.bin", "precious");
        const std::string abs = std::string("/tmp/write_atomic_") + c.name;
        root.write(abs, "old");
        c.make(abs + ".tmp");
        EXPECT_EQ(qf_file_write_atomic(root.path(abs), "new", 3), c.answer);
        EXPECT_EQ(root.read(abs).value_or(""), c.answer == 0 ? "new" : "old");
        EXPECT_EQ(root.read("/sim/outside.bin").value_or(""), "precious");
        EXPECT_FALSE(fs::exists(nowhere));
        if (c.answer == 0) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(root.path(abs + ".tmp"))));
        }
    }
}

}  // namespace
