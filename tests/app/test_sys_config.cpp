// The system configuration file: defaults, reading, cutting, refusing unsafe names, rewrites that
// fail or are killed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "killed_writer.h"
#include "app/qf_sys.h"
#include "qf_test.h"

namespace {

const sys_config_s kDefaults = {"Quillfern", "T9Q4470_B15F", "QF_HARDWARE", "/qf"};

class SysConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = &qft::unit_root();
        root->remove(SYS_CONFIG_PATH);
        MY_CONFIG = kDefaults;
    }
    const qft::Root *root = nullptr;
};

TEST_F(SysConfig, MissingFileIsWrittenWithDefaultsAsFormattedJson)
{
    ASSERT_EQ(qf_param_init(), 0);
    auto text = root->read(SYS_CONFIG_PATH);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n\t\"username\":\t\"Quillfern\",\n\t\"productname\":\t\"T9Q4470_B15F\",\n"
                     "\t\"hardware_vs\":\t\"QF_HARDWARE\",\n\t\"basepath\":\t\"/qf\"\n}");
    // Read back on the next start.
    std::strcpy(MY_CONFIG.username, "changed");
    ASSERT_EQ(qf_param_init(), 0);
    EXPECT_STREQ(MY_CONFIG.username, "Quillfern");
}

TEST_F(SysConfig, ReadsEachKeyCaseInsensitivelyAndIgnoresOthers)
{
    root->write(SYS_CONFIG_PATH, R"({"USERNAME":"Corvanthelix","productname":"P2","extra":"x","basepath":7})");
    ASSERT_EQ(qf_param_j2s_sysconfig(), 0);
    EXPECT_STREQ(MY_CONFIG.username, "Corvanthelix");
    EXPECT_STREQ(MY_CONFIG.productname, "P2");
    EXPECT_STREQ(MY_CONFIG.hardware_vs, "QF_HARDWARE");  // absent: kept
    EXPECT_STREQ(MY_CONFIG.basepath, "/qf");             // not a string: kept
}

TEST_F(SysConfig, LongValueIsCutTo39Characters)
{
    std::string v50(50, 'h');
    root->write(SYS_CONFIG_PATH, "{\"hardware_vs\":\"" + v50 + "\"}");
    ASSERT_EQ(qf_param_j2s_sysconfig(), 0);
    EXPECT_EQ(std::string(MY_CONFIG.hardware_vs), std::string(39, 'h'));
}

TEST_F(SysConfig, FileThatIsNotJsonLeavesTheDefaults)
{
    for (const char *bad : {"not json at all", "{\"username\":", "", "\x01\x02\xff"}) {
        MY_CONFIG = kDefaults;
        root->write(SYS_CONFIG_PATH, bad);
        EXPECT_EQ(qf_param_j2s_sysconfig(), 0) << bad;
        EXPECT_EQ(std::memcmp(&MY_CONFIG, &kDefaults, sizeof kDefaults), 0) << bad;
    }
}

TEST_F(SysConfig, NamesThatWouldLeaveTheLibraryFolderAreRefused)
{
    struct Case {
        const char *user, *product;
        bool user_ok, product_ok;
    };
    const Case cases[] = {
        {"../../tmp/x", "T9Q4470_B15F", false, true},
        {"Quillfern", "a/b", true, false},
        {"..", "P.1-2_x", false, true},
        {"Ok_name-1.2", "x y", true, false},
        {"", "P", false, true},
    };
    for (const auto &c : cases) {
        MY_CONFIG = kDefaults;
        root->write(SYS_CONFIG_PATH, std::string("{\"username\":\"") + c.user + "\",\"productname\":\"" + c.product + "\"}");
        ASSERT_EQ(qf_param_j2s_sysconfig(), 0);
        EXPECT_STREQ(MY_CONFIG.username, c.user_ok ? c.user : "Quillfern") << c.user;
        EXPECT_STREQ(MY_CONFIG.productname, c.product_ok ? c.product : "T9Q4470_B15F") << c.product;
    }
}

TEST_F(SysConfig, WriteIsAtomicAndFailureIsReported)
{
    ASSERT_EQ(qf_param_s2j_sysconfig(), 0);
    EXPECT_FALSE(root->exists(std::string(SYS_CONFIG_PATH) + ".tmp"));
    // A folder where the file should be: the write fails and says so.
    root->remove(SYS_CONFIG_PATH);
    std::string p = root->path(SYS_CONFIG_PATH);
    ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
    EXPECT_EQ(qf_param_s2j_sysconfig(), -1);
    ::rmdir(p.c_str());
}

// A rewrite that cannot make its temporary file fails, and the good file already there stays.
TEST_F(SysConfig, FailedRewriteKeepsTheGoodOldFile)
{
    std::snprintf(MY_CONFIG.username, sizeof MY_CONFIG.username, "OldUser");
    ASSERT_EQ(qf_param_s2j_sysconfig(), 0);
    const std::string old = *root->read(SYS_CONFIG_PATH);
    const std::string tmp = root->path(std::string(SYS_CONFIG_PATH) + ".tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
    std::snprintf(MY_CONFIG.username, sizeof MY_CONFIG.username, "NewUser");
    EXPECT_EQ(qf_param_s2j_sysconfig(), -1);
    ::rmdir(tmp.c_str());
    EXPECT_EQ(*root->read(SYS_CONFIG_PATH), old);
    MY_CONFIG = kDefaults;
    ASSERT_EQ(qf_param_j2s_sysconfig(), 0);
    EXPECT_STREQ(MY_CONFIG.username, "OldUser");
}

// A writer killed at any moment of its rewrites leaves the old file or the new one, whole.
TEST_F(SysConfig, KilledRewriteLeavesTheOldFileOrTheNewOne)
{
    auto text_for = [&](const char *user) {
        std::snprintf(MY_CONFIG.username, sizeof MY_CONFIG.username, "%s", user);
        EXPECT_EQ(qf_param_s2j_sysconfig(), 0);
        return *root->read(SYS_CONFIG_PATH);
    };
    const std::string b = text_for("UserB"), a = text_for("UserA");
    std::mt19937 rng(2024);
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < 20; ++round) {
        // Rewrites B, A, B, A ... and is killed once it has told of a chosen number of them.
        const int wanted = 1 + static_cast<int>(rng() % 4);
        const int told = qft::kill_during_rewrites(
            [](unsigned n) {
                std::snprintf(MY_CONFIG.username, sizeof MY_CONFIG.username, "%s", n % 2 ? "UserA" : "UserB");
                qf_param_s2j_sysconfig();
            },
            wanted);
        ASSERT_EQ(told, wanted) << "round " << round << ": the writer stopped telling of its rewrites";
        const auto content = root->read(SYS_CONFIG_PATH);
        ASSERT_TRUE(content) << "round " << round;
        ASSERT_TRUE(*content == a || *content == b) << "round " << round << ":\n" << *content;
        seen_a += *content == a;
        seen_b += *content == b;
    }
    EXPECT_GT(seen_b, 0) << "the writer's rewrites never showed";
    EXPECT_GT(seen_a, 0) << "every kill found the same text";
    root->remove(std::string(SYS_CONFIG_PATH) + ".tmp");
}

// A file too long for the reader, or not JSON: said, and the defaults stand. A 1 GB file (sparse)
// is read no further than the reader's buffer.
TEST_F(SysConfig, FileTooLongOrNotJsonIsSaid)
{
    const std::string head = R"({"username":"HeadUser"})";
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> make;
        std::vector<std::string> said;
        const char *user;
    };
    const Case cases[] = {
        {"GigabyteOfNothing",
         [](const std::string &p) { ASSERT_EQ(::truncate(p.c_str(), 1ll << 30), 0); },
         {"**** sys.config holds 1073741824 bytes, more than 5119: only its first 5119 are read",
          "**** sys.config is not JSON: not used, the defaults stand"},
         "Quillfern"},
        {"LongWithAWholeObjectFirst",
         [&](const std::string &p) {
             root->write(SYS_CONFIG_PATH, head + std::string(6000, ' '));
             (void)p;
         },
         {"**** sys.config holds 6023 bytes, more than 5119: only its first 5119 are read"},
         "HeadUser"},
        {"NotJson", [&](const std::string &) { root->write(SYS_CONFIG_PATH, "not json at all"); },
         {"**** sys.config is not JSON: not used, the defaults stand"}, "Quillfern"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MY_CONFIG = kDefaults;
        root->write(SYS_CONFIG_PATH, "");
        c.make(root->path(SYS_CONFIG_PATH));
        testing::internal::CaptureStdout();
        ASSERT_EQ(qf_param_init(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        for (const std::string &line : c.said) EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
        EXPECT_STREQ(MY_CONFIG.username, c.user);
    }
    root->remove(SYS_CONFIG_PATH);
}

// A configuration that is there but cannot be read is said, and never written over with the
// defaults: the next start may read it.
TEST_F(SysConfig, UnreadableFileIsSaidAndKept)
{
    const std::string p = root->path(SYS_CONFIG_PATH);
    for (const char *target : {"/proc/self/mem", "sys.config"}) {  // reads fail; a link in a loop
        SCOPED_TRACE(target);
        root->remove(SYS_CONFIG_PATH);
        ASSERT_EQ(::symlink(target, p.c_str()), 0);
        MY_CONFIG = kDefaults;
        testing::internal::CaptureStdout();
        ASSERT_EQ(qf_param_init(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("**** " + p + " cannot be read ("), std::string::npos) << out;
        EXPECT_EQ(std::memcmp(&MY_CONFIG, &kDefaults, sizeof kDefaults), 0);
        char t[256] = {};
        EXPECT_EQ(::readlink(p.c_str(), t, sizeof t - 1), static_cast<ssize_t>(std::strlen(target)));
        EXPECT_STREQ(t, target) << "written over";
    }
    root->remove(SYS_CONFIG_PATH);
}

TEST_F(SysConfig, FileSizeBySeeking)
{
    root->write(SYS_CONFIG_PATH, "12345");
    EXPECT_EQ(file_size2(SYS_CONFIG_PATH), 5);
    EXPECT_EQ(file_size2("/no/such/file"), -1);
}

}  // namespace
