// Recording children for the block tests: stand-ins registered through a block's real register
// callbacks that write each call they receive into one event log per block.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qf_seam.h"

namespace qft {

struct ChildEvent {
    explicit ChildEvent(std::string w, std::vector<uint8_t> b = {}) : what(std::move(w)), bytes(std::move(b)) {}
    std::string what;            // "SCALER.visca", "GAMMA.run", ...
    std::vector<uint8_t> bytes;  // packet or frame bytes (frames: the first 4)
    const void *info = nullptr;  // info or slice pointer handed in
    const void *area = nullptr;
    uint32_t channel = 0;
    uint32_t words[6] = {0, 0, 0, 0, 0, 0};  // first words behind info or a slice, as seen during the call
    uint64_t t_ns = qf_clock_ns();  // the module's clock at the call
};

struct ChildLog {
    std::mutex mu;
    std::vector<ChildEvent> events;

    void add(ChildEvent e)
    {
        std::lock_guard lk(mu);
        events.push_back(std::move(e));
    }
    std::vector<ChildEvent> take()
    {
        std::lock_guard lk(mu);
        auto r = std::move(events);
        events.clear();
        return r;
    }
    std::vector<ChildEvent> copy()
    {
        std::lock_guard lk(mu);
        return events;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> n;
        for (const auto &e : copy()) n.push_back(e.what);
        return n;
    }
};

// The entries every recording child has alike: each records its call and answers the child's
// result (a run answers 0). Block gives `static Log &log()` (a ChildLog with `int result[]`),
// `kChild`, the children's names by index, and `kSlice`, how many bytes of each child's attribute
// slice an attr_set keeps in its event (at most its six words).
template <class Block, int C>
struct RecordingChild {
    static int init(void *info, void *, void *area)
    {
        ChildEvent e(std::string(Block::kChild[C]) + ".init");
        e.info = info;
        e.area = area;
        Block::log().add(e);
        return Block::log().result[C];
    }
    static int visca(const uint8_t *cmd, uint32_t len, void *area)
    {
        ChildEvent e(std::string(Block::kChild[C]) + ".visca", std::vector<uint8_t>(cmd, cmd + len));
        e.area = area;
        Block::log().add(e);
        return Block::log().result[C];
    }
    static int priv(const uint8_t *frame, uint32_t)
    {
        Block::log().add(ChildEvent(std::string(Block::kChild[C]) + ".private", std::vector<uint8_t>(frame, frame + 4)));
        return Block::log().result[C];
    }
    static int fac(const uint8_t *frame, uint32_t, uint32_t channel, void *area)
    {
        ChildEvent e(std::string(Block::kChild[C]) + ".fac", std::vector<uint8_t>(frame, frame + 4));
        e.channel = channel;
        e.area = area;
        Block::log().add(e);
        return Block::log().result[C];
    }
    static int run(void *info, void *area)
    {
        ChildEvent e(std::string(Block::kChild[C]) + ".run");
        e.info = info;
        e.area = area;
        Block::log().add(e);
        return 0;
    }
    static int attr_set(const void *slice)
    {
        static_assert(Block::kSlice[C] <= sizeof ChildEvent::words);
        ChildEvent e(std::string(Block::kChild[C]) + ".attr_set");
        e.info = slice;
        std::memcpy(e.words, slice, Block::kSlice[C]);
        Block::log().add(e);
        return Block::log().result[C];
    }
    static int attr_get(void *slice)
    {
        ChildEvent e(std::string(Block::kChild[C]) + ".attr_get");
        e.info = slice;
        Block::log().add(e);
        return Block::log().result[C];
    }
};

inline std::vector<uint8_t> bytes(std::initializer_list<int> b)
{
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

}  // namespace qft
