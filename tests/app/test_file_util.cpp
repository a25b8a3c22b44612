// Whole files: a file read back is used only at its layout's exact size.
#include <gtest/gtest.h>

#include <cstring>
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
        std::string content;  // "-": no file
        long answer;
        bool filled;
    };
    const std::string whole(sizeof(Layout), '\x11');
    const Case cases[] = {
        {"exact", whole, static_cast<long>(sizeof(Layout)), true},
        {"short", whole.substr(0, sizeof(Layout) - 1), static_cast<long>(sizeof(Layout) - 1), false},
        {"long", whole + "x", static_cast<long>(sizeof(Layout) + 1), false},
        {"empty", "", 0, false},
        {"missing", "-", -1, false},
    };
    for (const Case &c : cases) {
        const std::string abs = std::string("/tmp/read_exact_") + c.name;
        if (c.content != "-") root.write(abs, c.content);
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
