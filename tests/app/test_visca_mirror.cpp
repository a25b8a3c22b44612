// The saved-settings file and the boot load of the settings mirror.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>
#include <random>

#include "killed_writer.h"
#include "qf_test.h"
#include "boot_file_cases.h"
#include "app/visca_engine.h"

namespace {

const char FILE_PATH[] = "/qf/fac/visca.txt";
constexpr uint32_t FORMAT = 0x51460001;

const qft::Root &root() { return qft::unit_root(); }

using visca_test::image_bytes;

// Every word its own value; the words that replies carry within their ranges.
visca_info_s sample_defaults()
{
    visca_info_s d{};
    for (unsigned i = 0; i < VISCA_INFO_WORDS; ++i) visca_word_set(d, i, 1000 + i);
    d.u32VendorId = 0x0051;
    d.u32ModelId = 0x0470;
    d.u32MaxSocket = 2;
    d.visca_address = 1;
    d.u32FormatWord = FORMAT;
    d.u32BaudSel = 0;
    d.u32Param22 = 0;
    d.u32ZoomSpeed = 4;
    d.u32BackLight = 3;
    d.u32Ext1C = 3;
    d.u32Ext1D = 0x12;
    d.u32Ext30 = 3;
    d.u32Ext40 = 0x34;
    d.u32Ext41 = 0x56;
    d.u32Reg5F = 0;
    return d;
}

class ViscaMirror : public ::testing::Test {
protected:
    void SetUp() override
    {
        root().remove(FILE_PATH);
        root().remove(std::string(FILE_PATH) + ".tmp");
        std::lock_guard lk(visca_engine_lock());
        visca_info = {};
        defaults = sample_defaults();
        qf_visca_attr_set(&defaults);
    }

    static visca_info_s mirror()
    {
        std::lock_guard lk(visca_engine_lock());
        return visca_info;
    }

    static void expect_link_words_of_boot(const visca_info_s &m)
    {
        EXPECT_EQ(m.visca_address, 1u);
        EXPECT_EQ(m.visca_socket_now, 1u);
        EXPECT_EQ(m.socket1_busy, 0u);
        EXPECT_EQ(m.socket1_cmd, 0xFFu);
        EXPECT_EQ(m.socket2_busy, 0u);
        EXPECT_EQ(m.socket2_cmd, 0xFFu);
        EXPECT_EQ(m.u32Power, 2u);
    }

    visca_info_s defaults{};
};

TEST_F(ViscaMirror, ReadTakesOnlyAWholeImage)
{
    visca_info_s img{};
    EXPECT_EQ(qf_visca_para_rw(0, &img), -1) << "missing file";
    EXPECT_FALSE(root().exists(FILE_PATH)) << "a read never creates the file";

    visca_info_s good = sample_defaults();
    const std::string bytes = image_bytes(good);
    for (size_t size : {size_t{0}, size_t{4}, size_t{1000}, size_t{1023}, size_t{1025}, size_t{2048}}) {
        SCOPED_TRACE(size);
        std::string content = bytes;
        content.resize(size, '\x07');
        root().write(FILE_PATH, content);
        visca_info_s out{};
        EXPECT_EQ(qf_visca_para_rw(0, &out), -1);
        EXPECT_EQ(out.u32FormatWord, 0u) << "nothing of a short or long file is taken";
    }
    root().write(FILE_PATH, bytes);
    visca_info_s out{};
    ASSERT_EQ(qf_visca_para_rw(0, &out), 0);
    EXPECT_EQ(image_bytes(out), bytes);
}

TEST_F(ViscaMirror, WriteReplacesTheFileWhole)
{
    root().write(FILE_PATH, std::string(3000, 'x'));
    visca_info_s img = sample_defaults();
    img.u32Gamma = 0xABCDEF01;
    ASSERT_EQ(qf_visca_para_rw(1, &img), 0);
    auto content = root().read(FILE_PATH);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, image_bytes(img));
    // Word 64 little-endian at offset 256.
    EXPECT_EQ(static_cast<uint8_t>((*content)[256]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>((*content)[259]), 0xAB);
    struct stat st{};
    ASSERT_EQ(stat(root().path(FILE_PATH).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(root().exists(std::string(FILE_PATH) + ".tmp"));
}

TEST_F(ViscaMirror, FailedWriteIsReportedAndKeepsTheOldFile)
{
    visca_info_s old = sample_defaults();
    ASSERT_EQ(qf_visca_para_rw(1, &old), 0);
    // The temporary file cannot be made: a folder stands in its place.
    const std::string tmp = root().path(std::string(FILE_PATH) + ".tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    visca_info_s img = old;
    img.u32Gamma = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_visca_para_rw(1, &img), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("open visca.txt is faild!"), std::string::npos);
    rmdir(tmp.c_str());
    EXPECT_EQ(*root().read(FILE_PATH), image_bytes(old));
}

// The link words a boot starts with, over an image.
visca_info_s with_link_words_of_boot(visca_info_s v)
{
    v.visca_address = 1;
    v.visca_socket_now = 1;
    v.socket1_busy = 0;
    v.socket1_cmd = 0xFF;
    v.socket2_busy = 0;
    v.socket2_cmd = 0xFF;
    v.u32Power = 2;
    return v;
}

class ViscaMirrorBoot : public ViscaMirror, public ::testing::WithParamInterface<visca_test::boot_file_case_s> {};

TEST_P(ViscaMirrorBoot, TakesAWholeFileOfItsFormatElseWritesTheDefaults)
{
    const auto &c = GetParam();
    const std::optional<std::string> before = c.file(defaults);
    const std::string path = root().path(FILE_PATH);
    if (c.link_to) {
        ASSERT_EQ(::symlink(c.link_to(path).c_str(), path.c_str()), 0);
    }
    if (before) root().write(FILE_PATH, *before);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_visca_para_init(), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    const visca_info_s m = mirror();
    expect_link_words_of_boot(m);
    const visca_info_s want = with_link_words_of_boot(c.taken ? visca_test::earlier_session(defaults) : defaults);
    // The recall and the camera reset that follow the load set and check the words they
    // re-apply; the words they never touch are the load's alone.
    for (unsigned w : {0u, 1u, 2u, 17u, 85u, 86u, 87u, 88u, 90u, 91u, 94u, 95u, 98u, 141u, 142u, 190u, 230u, 231u, 251u})
        EXPECT_EQ(visca_word_get(m, w), visca_word_get(want, w)) << "word " << w;
    // The camera reset clears the baud selectors; a recall keeps them.
    EXPECT_EQ(m.u32BaudSel, c.taken ? 0x0A05u : 0u);
    EXPECT_EQ(m.u32VendorId, c.taken ? 0x1234u : defaults.u32VendorId);
    EXPECT_EQ(m.u32FormatWord, FORMAT);

    if (c.link_to) {
        // A file that could not be read is said and left as it is: the defaults run meanwhile.
        EXPECT_NE(out.find("**** " + path + " cannot be read ("), std::string::npos) << out;
        EXPECT_NE(out.find("**** visca.txt cannot be read: the defaults run, the saved file is kept"), std::string::npos) << out;
        EXPECT_EQ(visca_test::boot_file_link(path), c.link_to(path));
        root().remove(FILE_PATH);
        return;
    }
    auto after = root().read(FILE_PATH);
    ASSERT_TRUE(after);
    if (c.taken) {
        EXPECT_EQ(*after, *before) << "a file that is taken is not rewritten";
    } else {
        EXPECT_EQ(*after, image_bytes(m)) << "replaced by the defaults, whole, with sane link words";
    }
    EXPECT_FALSE(root().exists(std::string(FILE_PATH) + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Files, ViscaMirrorBoot, ::testing::ValuesIn(visca_test::boot_file_cases()),
                         [](const auto &info) { return visca_test::boot_file_case_name(info.param); });

// A failed fetch of the APP record leaves zero defaults: the saved settings must survive.
TEST_F(ViscaMirror, BootWithoutDefaultsKeepsTheFile)
{
    visca_info_s zero{};
    qf_visca_attr_set(&zero);
    visca_info_s saved = sample_defaults();
    saved.u32Gamma = 0x77;
    const std::string bytes = image_bytes(saved);
    root().write(FILE_PATH, bytes);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_visca_para_init(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(*root().read(FILE_PATH), bytes);
    EXPECT_EQ(mirror().u32Gamma, 0x77u);
    expect_link_words_of_boot(mirror());
}

TEST_F(ViscaMirror, TakingAnImageKeepsTheLiveLinkWords)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.visca_address = 3;
        visca_info.socket2_busy = 1;
        visca_info.socket2_cmd = 0x24;
        visca_info.u32Power = 2;
    }
    visca_info_s img = sample_defaults();
    img.visca_address = 9;
    img.socket2_busy = 0;
    img.u32Power = 3;
    {
        std::lock_guard lk(visca_engine_lock());
        visca_mirror_take(img);
    }
    visca_info_s m = mirror();
    EXPECT_EQ(m.visca_address, 3u);
    EXPECT_EQ(m.socket2_busy, 1u);
    EXPECT_EQ(m.socket2_cmd, 0x24u);
    EXPECT_EQ(m.u32Power, 2u);
    EXPECT_EQ(m.u32Gamma, img.u32Gamma);
    EXPECT_EQ(m.u32BaudSel, img.u32BaudSel);
}

int capture_reply(uint32_t, const uint8_t *b, uint32_t len);
std::vector<uint8_t> g_reply;
int capture_reply(uint32_t, const uint8_t *b, uint32_t len)
{
    g_reply.assign(b, b + len);
    return static_cast<int>(len);
}

// A file of 0xFF bytes whose layout marker is intact: the words that replies carry take their
// defaults, so the version reply carries no FF before its end.
TEST_F(ViscaMirror, FileOfFFBytesGivesRepliesNoFF)
{
    std::string bytes(sizeof(visca_info_s), '\xFF');
    const uint32_t format = FORMAT;
    std::memcpy(bytes.data() + offsetof(visca_info_s, u32FormatWord), &format, sizeof format);
    root().write(FILE_PATH, bytes);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qf_visca_para_init(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("u32VendorId FFFFFFFF out of range"), std::string::npos) << out;

    std::vector<uint8_t> reply;
    {
        std::lock_guard lk(visca_engine_lock());
        const visca_ctrl_func_s saved = visca_ctrl_func;
        visca_ctrl_func = {nullptr, nullptr, nullptr, nullptr, capture_reply};
        const uint8_t version[] = {0x81, 0x09, 0x00, 0x02, 0xFF};
        qf_visca_cmd(0, version, sizeof version, nullptr);
        visca_ctrl_func = saved;
        reply = g_reply;
    }
    EXPECT_EQ(qft::to_hex(reply), "90 50 00 51 04 70 10 20 02 FF");
    EXPECT_EQ(*root().read(FILE_PATH), bytes) << "the load itself leaves the file as it is";
}

TEST_F(ViscaMirror, ReplyWordsOutOfRangeTakeTheirDefaults)
{
    struct row {
        uint32_t visca_info_s::*field;
        uint32_t value;
        bool kept;
    };
    const row rows[] = {
        {&visca_info_s::u32VendorId, 0x1234, true},   {&visca_info_s::u32VendorId, 0x12FF, false},
        {&visca_info_s::u32VendorId, 0xFF12, false},  {&visca_info_s::u32VendorId, 0x10000, false},
        {&visca_info_s::u32ModelId, 0x00FE, true},    {&visca_info_s::u32ModelId, 0x00FF, false},
        {&visca_info_s::u32MaxSocket, 0xFE, true},    {&visca_info_s::u32MaxSocket, 0xFF, false},
        {&visca_info_s::u32BaudSel, 0x0A05, true},    {&visca_info_s::u32BaudSel, 0x00F0, false},
        {&visca_info_s::u32BaudSel, 0x10000, false},  {&visca_info_s::u32Param22, 0xFFFF, true},
        {&visca_info_s::u32Param22, 0x10000, false},  {&visca_info_s::u32ZoomSpeed, 7, true},
        {&visca_info_s::u32ZoomSpeed, 8, false},      {&visca_info_s::u32BackLight, 2, true},
        {&visca_info_s::u32BackLight, 0xFF, false},   {&visca_info_s::u32Ext1C, 1, false},
        {&visca_info_s::u32Ext1D, 0xFF, true},        {&visca_info_s::u32Ext1D, 0x100, false},
        {&visca_info_s::u32Ext30, 4, false},          {&visca_info_s::u32Ext40, 0x1FF, false},
        {&visca_info_s::u32Ext41, 0xAB, true},        {&visca_info_s::u32Reg5F, 0x108, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "word at " << (reinterpret_cast<const char *>(&(defaults.*r.field)) -
                                                           reinterpret_cast<const char *>(&defaults)) / 4
                                        << " = " << r.value);
        visca_info_s saved = sample_defaults();
        saved.u32Gamma = 0x77;  // a setting that is not checked here, kept either way
        saved.*r.field = r.value;
        root().write(FILE_PATH, image_bytes(saved));
        visca_info_s got{};
        testing::internal::CaptureStdout();
        ASSERT_EQ(qf_visca_para_rw(0, &got), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.*r.field, r.kept ? r.value : defaults.*r.field);
        EXPECT_EQ(out.find("out of range") != std::string::npos, !r.kept) << out;
        EXPECT_EQ(got.u32Gamma, 0x77u);
    }
}

// A writer killed at any moment leaves the old image or the new one, whole. The writer tells of
// every rewrite it finishes; each round kills it once it has told of a chosen number of them,
// wherever it then is in the next one.
TEST_F(ViscaMirror, KillDuringRewritesLeavesAWholeImage)
{
    visca_info_s a = sample_defaults(), b = sample_defaults();
    for (unsigned i = 10; i < VISCA_INFO_WORDS; ++i) visca_word_set(b, i, 0xB0000000u + i);
    ASSERT_EQ(qf_visca_para_rw(1, &a), 0);
    const std::string ia = image_bytes(a), ib = image_bytes(b);
    std::mt19937 rng(12345);
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < 25; ++round) {
        // Rewrites b, a, b, a ...
        const int wanted = 1 + static_cast<int>(rng() % 4);
        const int told = qft::kill_during_rewrites([&](unsigned n) { qf_visca_para_rw(1, n % 2 ? &a : &b); }, wanted);
        ASSERT_EQ(told, wanted) << "round " << round << ": the writer stopped telling of its rewrites";
        auto content = root().read(FILE_PATH);
        ASSERT_TRUE(content) << "round " << round;
        ASSERT_TRUE(*content == ia || *content == ib) << "round " << round << ": " << content->size() << " bytes";
        seen_a += *content == ia;
        seen_b += *content == ib;
        visca_info_s out{};
        EXPECT_EQ(qf_visca_para_rw(0, &out), 0);
    }
    EXPECT_GT(seen_b, 0) << "the writer's rewrites never showed";
    EXPECT_GT(seen_a, 0) << "every kill found the same image";
}

}  // namespace
