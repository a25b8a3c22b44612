// Recording children for the block tests: stand-ins registered through a block's real register
// callbacks that write each call they receive into one event log per block.
//
// A block's test names its children once: a struct `Block` derived from BlockChildren (its log),
// with `kChild` (the children's names by index) and, where its tests read them, `kSlice` (how many
// bytes of each child's attribute slice an attr_set keeps) and `kRunInfo` (how many bytes of the
// input each child's run is handed). `RecordingChild<Block, C>` are then child C's entries, to be
// put in the block's entry tables as the real child's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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
    std::vector<uint8_t> bytes;  // a VISCA packet whole; private and factory frames: their first 4 bytes
    uint32_t len = 0;            // the length handed in with a packet or frame
    const void *info = nullptr;  // info or slice pointer handed in
    const void *area = nullptr;
    uint32_t channel = 0;
    uint32_t words[16] = {};        // first words behind info or a slice, as seen during the call
    std::string note;               // what the log's hook noted during the call
    uint64_t t_ns = qf_clock_ns();  // the module's clock at the call
};

// One block's children: their events in call order, what each child's entries answer (a run
// answers 0), and a hook each entry calls before it records its event: a test's behaviour inside
// a child (publish into the area or fill the slice it is handed as `target`, note what it sees in
// `note`, hold the caller).
template <int N>
struct ChildLog {
    std::mutex mu;
    std::vector<ChildEvent> events;
    int result[N] = {};
    std::function<void(int child, ChildEvent &e, void *target)> on_call;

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
    // No events, every child answering 0, no hook.
    void reset()
    {
        take();
        for (int &r : result) r = 0;
        on_call = nullptr;
    }
};

// What a block's test derives its `Block` from (`struct Block : BlockChildren<Block, 3>`): the one
// log of that block's children.
template <class Block, int N>
struct BlockChildren {
    static ChildLog<N> &log()
    {
        static ChildLog<N> l;
        return l;
    }
};

// The entries of child C of Block: each records its call and answers the child's result.
template <class Block, int C>
struct RecordingChild {
    static int init(void *info, void *, void *area)
    {
        ChildEvent e(name(".init"));
        e.info = info;
        e.area = area;
        return record(std::move(e), area);
    }
    static int visca(const uint8_t *cmd, uint32_t len, void *area)
    {
        ChildEvent e(name(".visca"), std::vector<uint8_t>(cmd, cmd + len));
        e.len = len;
        e.area = area;
        return record(std::move(e), area);
    }
    static int priv(const uint8_t *frame, uint32_t len)
    {
        ChildEvent e(name(".private"), std::vector<uint8_t>(frame, frame + 4));
        e.len = len;
        return record(std::move(e), nullptr);
    }
    static int fac(const uint8_t *frame, uint32_t len, uint32_t channel, void *area)
    {
        ChildEvent e(name(".fac"), std::vector<uint8_t>(frame, frame + 4));
        e.len = len;
        e.channel = channel;
        e.area = area;
        return record(std::move(e), area);
    }
    static int run(void *info, void *area)
    {
        ChildEvent e(name(".run"));
        e.info = info;
        e.area = area;
        if constexpr (requires { Block::kRunInfo[C]; }) {
            static_assert(Block::kRunInfo[C] <= sizeof ChildEvent::words);
            if (info) std::memcpy(e.words, info, Block::kRunInfo[C]);
        }
        record(std::move(e), area);
        return 0;
    }
    static int attr_set(const void *slice)
    {
        ChildEvent e(name(".attr_set"));
        e.info = slice;
        if constexpr (requires { Block::kSlice[C]; }) {
            static_assert(Block::kSlice[C] <= sizeof ChildEvent::words);
            std::memcpy(e.words, slice, Block::kSlice[C]);
        }
        return record(std::move(e), nullptr);
    }
    static int attr_get(void *slice)
    {
        ChildEvent e(name(".attr_get"));
        e.info = slice;
        return record(std::move(e), slice);
    }

private:
    static std::string name(const char *entry) { return std::string(Block::kChild[C]) + entry; }
    static int record(ChildEvent e, void *target)
    {
        auto &log = Block::log();
        if (log.on_call) log.on_call(C, e, target);
        log.add(std::move(e));
        return log.result[C];
    }
};

inline std::vector<uint8_t> bytes(std::initializer_list<int> b)
{
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

}  // namespace qft
