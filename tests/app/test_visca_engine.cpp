// The VISCA engine in-process: reply formats and socket sequences, the dispatcher's link packets,
// the version inquiry, the family and task registries, the snapshot and the engine lock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "qf_test.h"
#include "visca_cases.h"
#include "app/visca_engine.h"

namespace {

using qft::Bytes;

QF_VISCA_FAMILIES(visca_test::test_families);

struct sent_s {
    uint32_t channel;
    Bytes bytes;
};
std::mutex g_lock;
std::vector<sent_s> g_sent;
std::vector<Bytes> g_routed_vo;

int capture_return(uint32_t ch, const uint8_t *b, uint32_t len)
{
    std::lock_guard lk(g_lock);
    g_sent.push_back({ch, Bytes(b, b + len)});
    return static_cast<int>(len);
}

int route_vo(const uint8_t *b, uint32_t len)
{
    std::lock_guard lk(g_lock);
    g_routed_vo.emplace_back(b, b + len);
    return 0;
}

std::vector<sent_s> take_sent()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_sent, {});
}

class ViscaEngine : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    static void reset()
    {
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func = {nullptr, nullptr, nullptr, route_vo, capture_return};
        visca_info = {};
        visca_info.visca_address = 1;
        visca_info.visca_socket_now = 1;
        visca_info.socket1_cmd = 0xFF;
        visca_info.socket2_cmd = 0xFF;
        visca_info.u32Power = 2;
        ViscaComIndex = 0;
        std::lock_guard l2(g_lock);
        g_sent.clear();
        g_routed_vo.clear();
    }

    static void packet(uint32_t ch, const std::string &hex)
    {
        Bytes b = qft::hex_bytes(hex);
        EXPECT_EQ(qf_visca_cmd(ch, b.data(), static_cast<uint32_t>(b.size()), nullptr), 0);
    }

    static std::vector<std::string> replies_on(uint32_t ch, const std::vector<sent_s> &sent)
    {
        std::vector<std::string> r;
        for (const auto &s : sent) {
            EXPECT_EQ(s.channel, ch) << "reply on the wrong channel: " << qft::to_hex(s.bytes);
            r.push_back(qft::to_hex(s.bytes));
        }
        return r;
    }
};

std::vector<std::string> norm(const std::vector<std::string> &v)
{
    std::vector<std::string> r;
    for (const auto &s : v) r.push_back(qft::to_hex(qft::hex_bytes(s)));
    return r;
}

TEST_F(ViscaEngine, ReplySequences)
{
    for (const auto &seq : visca_test::sequences()) {
        SCOPED_TRACE(seq.name);
        reset();
        for (const auto &st : seq.steps) {
            SCOPED_TRACE(st.in);
            packet(st.channel, st.in);
            EXPECT_EQ(replies_on(st.channel, take_sent()), norm(st.out));
        }
        std::lock_guard lk(visca_engine_lock());
        EXPECT_EQ(visca_info.socket1_busy, seq.s1_busy);
        EXPECT_EQ(visca_info.socket1_cmd, seq.s1_cmd);
        EXPECT_EQ(visca_info.socket2_busy, seq.s2_busy);
        EXPECT_EQ(visca_info.socket2_cmd, seq.s2_cmd);
    }
}

// The reply builder alone, from given socket states: type, argument, the state before, the
// reply, and the state after (socket_now, s1 busy/cmd, s2 busy/cmd).
TEST_F(ViscaEngine, ReplyBuilderTable)
{
    struct sockets {
        uint32_t now, b1, c1, b2, c2;
        bool operator==(const sockets &) const = default;
    };
    struct row {
        const char *name;
        uint8_t arg, type;
        sockets before;
        const char *reply;  // "" for none
        sockets after;
    };
    const row rows[] = {
        {"ack takes socket 1", 0x47, 7, {1, 0, 0xFF, 0, 0xFF}, "90 41 FF", {1, 1, 0x47, 0, 0xFF}},
        {"ack takes socket 2", 0x47, 7, {1, 1, 0x01, 0, 0xFF}, "90 42 FF", {2, 1, 0x01, 1, 0x47}},
        {"ack with none free names socket_now", 0x47, 7, {2, 1, 0x01, 1, 0x02}, "90 42 FF", {2, 1, 0x01, 1, 0x02}},
        {"completion frees its socket", 0x47, 8, {1, 1, 0x01, 1, 0x47}, "90 52 FF", {2, 1, 0x01, 0, 0xFF}},
        {"completion of the first holder", 0x47, 8, {2, 1, 0x47, 1, 0x47}, "90 51 FF", {1, 0, 0xFF, 1, 0x47}},
        {"completion without holder sends nothing", 0x47, 8, {2, 1, 0x01, 0, 0xFF}, "", {2, 1, 0x01, 0, 0xFF}},
        {"completion of 0xFF never matches a free socket", 0xFF, 8, {1, 0, 0xFF, 0, 0xFF}, "", {1, 0, 0xFF, 0, 0xFF}},
        {"not executable, both busy", 0x47, 0x41, {2, 1, 0x01, 1, 0x02}, "90 62 41 FF", {2, 1, 0x01, 0, 0xFF}},
        {"buffer full frees socket 1", 0x47, 3, {2, 1, 0x01, 1, 0x02}, "90 60 03 FF", {2, 0, 0xFF, 1, 0x02}},
        {"cancelled names socket_now, frees p", 2, 4, {1, 1, 0x01, 1, 0x02}, "90 61 04 FF", {1, 1, 0x01, 0, 0xFF}},
        {"length error", 0x47, 1, {1, 1, 0x01, 0, 0xFF}, "90 60 01 FF", {1, 1, 0x01, 0, 0xFF}},
        {"syntax error", 0x47, 2, {1, 1, 0x01, 0, 0xFF}, "90 60 02 FF", {1, 1, 0x01, 0, 0xFF}},
        {"no socket", 0x47, 5, {2, 0, 0xFF, 0, 0xFF}, "90 62 05 FF", {2, 0, 0xFF, 0, 0xFF}},
        {"unknown type sends nothing", 0x47, 6, {1, 0, 0xFF, 0, 0xFF}, "", {1, 0, 0xFF, 0, 0xFF}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        reset();
        std::lock_guard lk(visca_engine_lock());
        visca_info.visca_socket_now = r.before.now;
        visca_info.socket1_busy = r.before.b1;
        visca_info.socket1_cmd = r.before.c1;
        visca_info.socket2_busy = r.before.b2;
        visca_info.socket2_cmd = r.before.c2;
        qf_visca_reply(r.arg, r.type);
        auto sent = take_sent();
        if (*r.reply) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(qft::to_hex(sent[0].bytes), qft::to_hex(qft::hex_bytes(r.reply)));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        sockets after{visca_info.visca_socket_now, visca_info.socket1_busy, visca_info.socket1_cmd,
                      visca_info.socket2_busy, visca_info.socket2_cmd};
        EXPECT_TRUE(after == r.after) << "now " << after.now << " s1 " << after.b1 << "/" << after.c1 << " s2 "
                                      << after.b2 << "/" << after.c2;
    }
}

TEST_F(ViscaEngine, HeaderFollowsTheAddress)
{
    for (uint32_t a = 1; a <= 7; ++a) {
        std::lock_guard lk(visca_engine_lock());
        visca_info.visca_address = a;
        EXPECT_EQ(visca_reply_header(), static_cast<uint8_t>(0x80 + 16 * a));
    }
}

TEST_F(ViscaEngine, EmptyReplySlotStillMovesSockets)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func.pfn_socket_return = nullptr;
    }
    packet(0, "81 01 04 D0 FF");
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.socket1_busy, 1u);
    EXPECT_EQ(visca_info.socket1_cmd, 0xD0u);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(ViscaEngine, ReadyPollAnswersTheChannelsSelector)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32BaudSel = 0x0305;
    }
    packet(0, "81 09 04 40 31 FF");
    EXPECT_EQ(replies_on(0, take_sent()), norm({"90 38 FF 05"}));
    packet(1, "81 09 04 40 31 FF");
    EXPECT_EQ(replies_on(1, take_sent()), norm({"90 38 FF 03"}));
    // Only the exact six bytes are the poll.
    packet(0, "81 09 04 40 31 00 FF");
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(ViscaEngine, VersionInquiry)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_info.u32VendorId = 0x1234;
        visca_info.u32ModelId = 0x5678;
        visca_info.u32MaxSocket = 0x102;
    }
    packet(0, "81 09 00 02 FF");
    EXPECT_EQ(replies_on(0, take_sent()), norm({"90 50 12 34 56 78 10 20 02 FF"}));
    packet(0, "81 09 00 02 00 FF");
    packet(0, "81 09 00 03 FF");
    EXPECT_TRUE(take_sent().empty());
}

TEST(ViscaStrToHex, Table)
{
    struct row {
        const char *text;
        std::vector<uint8_t> out;
    };
    const row rows[] = {
        {"K1020", {0x10, 0x20}}, {"AB cd", {0xAB, 0xCD}}, {"123", {0x12}},     {"1 2", {}},
        {"x", {}},               {"", {}},                {"zz0Fq", {0x0F}}, {"1020304050", {0x10, 0x20, 0x30}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        uint8_t out[3] = {};
        int n = StrToHex(r.text, out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.out);
    }
    EXPECT_EQ(CharToHex('0'), 0);
    EXPECT_EQ(CharToHex('f'), 15);
    EXPECT_EQ(CharToHex('F'), 15);
    EXPECT_EQ(CharToHex('g'), 16);
    EXPECT_EQ(CharToHex(' '), 16);
}

TEST_F(ViscaEngine, RegistryRefusesTakenAndSilentCodes)
{
    const visca_family_s again[] = {{VISCA_FAMILY_COMMAND, 0xD1, "again", visca_test::fam_hold}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_visca_family_register(again), -1);
    const visca_family_s silent[] = {{VISCA_FAMILY_COMMAND, 0xE5, "silent", visca_test::fam_hold}};
    EXPECT_EQ(qf_visca_family_register(silent), -1);
    const visca_family_s empty[] = {{VISCA_FAMILY_COMMAND, 0xD7, "empty", nullptr}};
    EXPECT_EQ(qf_visca_family_register(empty), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("already taken by test done"), std::string::npos) << out;
    // The first registration still answers.
    packet(0, "81 01 04 D1 FF");
    EXPECT_EQ(replies_on(0, take_sent()), norm({"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(qf_visca_family_find(VISCA_FAMILY_COMMAND, 0xD7), nullptr);

    // An inquiry code may repeat a command code; removing a row silences it.
    const visca_family_s inq[] = {{VISCA_FAMILY_INQUIRY, 0xD1, "inq", visca_test::inq_test}};
    EXPECT_EQ(qf_visca_family_register(inq), 0);
    packet(0, "81 09 04 D1 FF");
    EXPECT_EQ(replies_on(0, take_sent()), norm({"90 50 01 FF"}));
    qf_visca_family_unregister(VISCA_FAMILY_INQUIRY, 0xD1);
    packet(0, "81 09 04 D1 FF");
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(ViscaEngine, FamiliesSeeAZeroFilledFrameAndTheRealLength)
{
    static std::vector<uint8_t> seen;
    static uint32_t seen_len;
    const visca_family_s probe[] = {{VISCA_FAMILY_COMMAND, 0xD8, "probe", [](const uint8_t *f, uint32_t len) {
                                         seen.assign(f, f + VISCA_FRAME_MAX);
                                         seen_len = len;
                                         return 0;
                                     }}};
    ASSERT_EQ(qf_visca_family_register(probe), 0);
    // The menu hands in short buffers of its own.
    const uint8_t cmd[] = {0x81, 0x01, 0x04, 0xD8, 0xFF};
    qf_visca_cmd_set(cmd, sizeof cmd);
    ASSERT_EQ(seen.size(), VISCA_FRAME_MAX);
    EXPECT_EQ(seen_len, 5u);
    EXPECT_EQ(seen[4], 0xFF);
    for (size_t i = 5; i < seen.size(); ++i) EXPECT_EQ(seen[i], 0) << i;
    // A command longer than a frame never reaches a family.
    std::vector<uint8_t> big(VISCA_FRAME_MAX + 1, 0);
    big[0] = 0x81, big[1] = 0x01, big[2] = 0x04, big[3] = 0xD8;
    seen_len = 0;
    qf_visca_cmd_set(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(seen_len, 0u);
    EXPECT_EQ(replies_on(0, take_sent()), norm({"90 60 01 FF"}));
    qf_visca_family_unregister(VISCA_FAMILY_COMMAND, 0xD8);
}

TEST_F(ViscaEngine, SnapshotAtEveryPacketAndTick)
{
    auto publish = [](uint8_t v) {
        uint8_t area[12];
        std::memset(area, v, sizeof area);
        sys_result_publish_bytes(&sys_result.vout, area, sizeof area);
    };
    auto snapshot_matches = [] {
        std::lock_guard lk(visca_engine_lock());
        std::lock_guard rl(sys_result_lock());
        return std::memcmp(&visca_result, &sys_result, sizeof sys_result) == 0;
    };
    publish(0x5A);
    EXPECT_FALSE(snapshot_matches());
    Bytes b = qft::hex_bytes("81 09 04 D0 FF");
    qf_visca_cmd(0, b.data(), 5, &sys_result);
    EXPECT_TRUE(snapshot_matches());
    publish(0xA5);
    EXPECT_FALSE(snapshot_matches());
    qf_visca_run();
    EXPECT_TRUE(snapshot_matches());
    take_sent();
}

TEST_F(ViscaEngine, TasksRunInOrderEveryTick)
{
    static std::vector<int> order;
    static const visca_task_s late{9, "late", [] { order.push_back(9); }};
    static const visca_task_s early{1, "early", [] { order.push_back(1); }};
    ASSERT_EQ(qf_visca_task_register(late), 0);
    ASSERT_EQ(qf_visca_task_register(early), 0);
    order.clear();
    qf_visca_run();
    qf_visca_run();
    EXPECT_EQ(order, (std::vector<int>{1, 9, 1, 9}));
}

// Two channels and the tick at once: every command's ACK and Completion stay together on the
// command's own channel, and the sockets end free.
TEST_F(ViscaEngine, EngineLockKeepsEachCommandWhole)
{
    constexpr int N = 300;
    std::atomic<bool> stop{false};
    auto sender = [](uint32_t ch) {
        Bytes b = qft::hex_bytes("81 01 04 D1 FF");
        for (int i = 0; i < N; ++i) qf_visca_cmd(ch, b.data(), 5, &sys_result);
    };
    std::thread ticker([&] {
        while (!stop) qf_visca_run();
    });
    std::thread a(sender, 0), b(sender, 1);
    a.join();
    b.join();
    stop = true;
    ticker.join();
    auto sent = take_sent();
    ASSERT_EQ(sent.size(), 4u * N);
    for (size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(qft::to_hex(sent[i].bytes), "90 41 FF") << i;
        EXPECT_EQ(qft::to_hex(sent[i + 1].bytes), "90 51 FF") << i;
        EXPECT_EQ(sent[i].channel, sent[i + 1].channel) << i;
    }
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.socket1_busy, 0u);
    EXPECT_EQ(visca_info.socket2_busy, 0u);
    EXPECT_EQ(g_routed_vo.size(), 2u * N);
}

TEST_F(ViscaEngine, AttributeEntries)
{
    visca_info_s d{};
    d.u32FormatWord = 0x1234;
    EXPECT_EQ(qf_visca_attr_set(&d), 0);
    visca_info_s out{};
    EXPECT_EQ(qf_visca_attr_get(&out), 0);
    EXPECT_EQ(out.u32FormatWord, 0x1234u);
    EXPECT_EQ(qf_visca_attr_set(nullptr), -1);
    EXPECT_EQ(qf_visca_attr_get(nullptr), -1);
}

}  // namespace
