// Whole files: a file read back is used only at its layout's exact size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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
    const Case cases[] = {
        {"exact", content(whole), static_cast<long>(sizeof(Layout)), true},
        {"short", content(whole.substr(0, sizeof(Layout) - 1)), static_cast<long>(sizeof(Layout) - 1), false},
        {"long", content(whole + "x"), static_cast<long>(sizeof(Layout) + 1), false},
        {"empty", content(""), 0, false},
        {"missing", nullptr, -1, false},
        {"fifo", fifo, -1, false},
        {"folder", folder, -1, false},
        {"device", device, -1, false},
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

}  // namespace
