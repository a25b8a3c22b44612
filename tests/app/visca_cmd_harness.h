// The real VISCA engine in-process, with recording top-block entries and a reply sink: a packet
// goes through qf_visca_cmd as from a receive thread, with a snapshot the test sets up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "app/visca_camera_common.h"
#include "qf_test.h"
#include "app/visca_engine.h"

namespace vct {

using qft::Bytes;

struct Routed {
    std::string block;
    Bytes bytes;
};

struct Rec {
    std::mutex mu;
    std::vector<std::pair<uint32_t, Bytes>> replies;  // channel, bytes
    std::vector<Routed> routed;
};

inline Rec &rec()
{
    static Rec r;
    return r;
}

inline int reply_sink(uint32_t ch, const uint8_t *b, uint32_t len)
{
    std::lock_guard lk(rec().mu);
    rec().replies.emplace_back(ch, Bytes(b, b + len));
    return static_cast<int>(len);
}

template <int B>
int block_entry(const uint8_t *b, uint32_t len)
{
    static const char *const names[4] = {"ISP", "VPSS", "OSD", "VO"};
    std::lock_guard lk(rec().mu);
    rec().routed.push_back({names[B], Bytes(b, b + len)});
    return 0;
}

// The snapshot handed with every packet (the engine copies it into visca_result).
inline sys_result_s &snap()
{
    static sys_result_s s;
    return s;
}

inline void set_area_word(void *area, size_t word, uint32_t v)
{
    std::memcpy(static_cast<uint8_t *>(area) + 4 * word, &v, 4);
}

// Engine state after boot: address 1, sockets free, power on, no inhibit, recording blocks.
inline void reset()
{
    std::lock_guard lk(visca_engine_lock());
    visca_ctrl_func = {block_entry<0>, block_entry<1>, block_entry<2>, block_entry<3>, reply_sink};
    visca_info = {};
    visca_info.visca_address = 1;
    visca_info.visca_socket_now = 1;
    visca_info.socket1_cmd = 0xFF;
    visca_info.socket2_cmd = 0xFF;
    visca_info.u32Power = 2;
    snap() = {};
    ViscaComIndex = 0;
    std::lock_guard l2(rec().mu);
    rec().replies.clear();
    rec().routed.clear();
}

inline void send(uint32_t channel, const Bytes &b)
{
    qf_visca_cmd(channel, b.data(), static_cast<uint32_t>(b.size()), &snap());
}

inline std::vector<std::string> take_replies(uint32_t *channel = nullptr)
{
    std::lock_guard lk(rec().mu);
    std::vector<std::string> r;
    for (const auto &[ch, b] : rec().replies) {
        if (channel) *channel = ch;
        r.push_back(qft::to_hex(b));
    }
    rec().replies.clear();
    return r;
}

inline std::vector<Routed> take_routed()
{
    std::lock_guard lk(rec().mu);
    return std::exchange(rec().routed, {});
}

inline std::string norm(const std::string &hex) { return qft::to_hex(qft::hex_bytes(hex)); }

// ---- tables of cases --------------------------------------------------------------------------
constexpr const char *ACK = "90 41 FF";
constexpr const char *DONE = "90 51 FF";
constexpr const char *SYNTAX = "90 60 02 FF";
constexpr const char *NOT_EXEC = "90 61 41 FF";
inline const std::vector<const char *> OK = {ACK, DONE};
inline const std::vector<const char *> SYN = {SYNTAX};
inline const std::vector<const char *> NE = {NOT_EXEC};

// A row's set-up of the engine or the snapshot, run under the engine lock.
using Prep = std::function<void()>;

struct Word {
    unsigned index;
    uint32_t value;
};

inline Prep all(std::initializer_list<Prep> ps)
{
    std::vector<Prep> v(ps);
    return [v] {
        for (const auto &p : v) p();
    };
}
inline Prep word(unsigned i, uint32_t v)
{
    return [=] { visca_word_set(visca_info, i, v); };
}
inline Prep inhibit_b() { return word(14, 1); }  // "inhibit" fails, "inhibit A" holds
inline Prep inhibit_a() { return word(13, 1); }
inline Prep ae_mode(uint32_t m)
{
    return [=] { set_area_word(&snap().ae, 0, m); };
}
inline Prep zoom_direct_running()
{
    return [] { set_area_word(&snap().af, 16, 1); };
}

// Runs `prep` under the engine lock: the mirror as it stood before the packet.
inline visca_info_s prepare(const Prep &prep)
{
    std::lock_guard lk(visca_engine_lock());
    if (prep) prep();
    return visca_info;
}

// Sends `in` on channel 1; the replies must be `out`, all on that channel, and the blocks must
// receive `routes` in order: "VPSS" (the packet unchanged) or "ISP 81 01 04 .." (other bytes).
inline void expect_replies_and_routes(const Bytes &in, const std::vector<const char *> &out,
                                      const std::vector<std::string> &routes)
{
    send(1, in);
    uint32_t channel = 9;
    auto replies = take_replies(&channel);
    std::vector<std::string> want;
    for (const char *o : out) want.push_back(norm(o));
    EXPECT_EQ(replies, want);
    if (!replies.empty()) {
        EXPECT_EQ(channel, 1u) << "replies go to the packet's channel";
    }
    auto routed = take_routed();
    ASSERT_EQ(routed.size(), routes.size());
    for (size_t i = 0; i < routed.size(); ++i) {
        const std::string &r = routes[i];
        auto sp = r.find(' ');
        EXPECT_EQ(routed[i].block, r.substr(0, sp)) << i;
        EXPECT_EQ(qft::to_hex(routed[i].bytes), sp == std::string::npos ? qft::to_hex(in) : norm(r.substr(sp + 1))) << i;
    }
}

// A row of a command table: the packet, its replies, the blocks it reaches (as for
// expect_replies_and_routes), the mirror words after it and the set-up it needs.
struct Case {
    const char *in;
    std::vector<const char *> out;
    std::vector<std::string> routes;
    std::vector<Word> words;
    Prep prep = {};
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.in; }

// Runs a row: its replies and routes, its words, and no setting changed by a refused packet (only
// the socket words move).
inline void expect_row(const Case &c)
{
    const visca_info_s before = prepare(c.prep);
    expect_replies_and_routes(qft::hex_bytes(c.in), c.out, c.routes);
    if (::testing::Test::HasFatalFailure()) return;
    std::lock_guard lk(visca_engine_lock());
    for (const Word &w : c.words) EXPECT_EQ(visca_word_get(visca_info, w.index), w.value) << "word " << w.index;
    if (c.out.empty() || c.out[0] != std::string(ACK)) {
        for (unsigned i = 9; i < VISCA_INFO_WORDS; ++i)
            EXPECT_EQ(visca_word_get(visca_info, i), visca_word_get(before, i)) << "word " << i;
    }
}

}  // namespace vct
