// Recording children for the VO block: each registers through the block's real register
// callback and writes what it receives into one event log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vo/vo_block.h"

namespace vot {

struct Event {
    explicit Event(std::string w, std::vector<uint8_t> b = {}) : what(std::move(w)), bytes(std::move(b)) {}
    std::string what;  // "SCALER.visca", "VENC.init", ...
    std::vector<uint8_t> bytes;
    const void *info = nullptr;
    const void *area = nullptr;
    uint32_t channel = 0;
    uint32_t words[6] = {0, 0, 0, 0, 0, 0};  // first words of a slice handed in
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
};

struct Log {
    std::mutex mu;
    std::vector<Event> events;
    int result[3] = {0, 0, 0};  // SCALER, VOUT, VENC

    void add(Event e)
    {
        std::lock_guard lk(mu);
        events.push_back(std::move(e));
    }
    std::vector<Event> take()
    {
        std::lock_guard lk(mu);
        auto r = std::move(events);
        events.clear();
        return r;
    }
    std::vector<Event> copy()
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

inline Log &log()
{
    static Log l;
    return l;
}

inline const char *const kChild[3] = {"SCALER", "VOUT", "VENC"};
constexpr size_t kSlice[3] = {sizeof(scaler_attr_s), sizeof(vout_attr_s), sizeof(venc_attr_s)};

template <int C>
struct Child {
    static int init(void *info, void *, void *area)
    {
        Event e(std::string(kChild[C]) + ".init");
        e.info = info;
        e.area = area;
        log().add(e);
        return log().result[C];
    }
    static int visca(const uint8_t *cmd, uint32_t len, void *area)
    {
        Event e(std::string(kChild[C]) + ".visca", std::vector<uint8_t>(cmd, cmd + len));
        e.area = area;
        log().add(e);
        return log().result[C];
    }
    static int priv(const uint8_t *frame, uint32_t)
    {
        log().add(Event(std::string(kChild[C]) + ".private", std::vector<uint8_t>(frame, frame + 4)));
        return log().result[C];
    }
    static int fac(const uint8_t *frame, uint32_t, uint32_t channel, void *area)
    {
        Event e(std::string(kChild[C]) + ".fac", std::vector<uint8_t>(frame, frame + 4));
        e.channel = channel;
        e.area = area;
        log().add(e);
        return log().result[C];
    }
    static int run(void *info, void *area)
    {
        Event e(std::string(kChild[C]) + ".run");
        e.info = info;
        e.area = area;
        log().add(e);
        return 0;
    }
    static int attr_set(const void *slice)
    {
        Event e(std::string(kChild[C]) + ".attr_set");
        e.info = slice;
        std::memcpy(e.words, slice, kSlice[C]);
        log().add(e);
        return log().result[C];
    }
    static int attr_get(void *slice)
    {
        Event e(std::string(kChild[C]) + ".attr_get");
        e.info = slice;
        log().add(e);
        return log().result[C];
    }
};

inline void register_scaler()
{
    vo_scaler_exp_s t{Child<0>::init, Child<0>::visca, Child<0>::priv, Child<0>::fac,
                      Child<0>::run,  Child<0>::attr_set, Child<0>::attr_get};
    ASSERT_EQ(qf_vo_scaler_register_callback(&t), 0);
}

template <int C>
void register_five()
{
    vo_vout_exp_s t{Child<C>::init, Child<C>::visca, Child<C>::priv, Child<C>::attr_set, Child<C>::attr_get};
    ASSERT_EQ(C == 1 ? qf_vo_vout_register_callback(&t) : qf_vo_venc_register_callback(&t), 0);
}

inline void register_all()
{
    register_scaler();
    register_five<1>();
    register_five<2>();
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> b)
{
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

}  // namespace vot
