// Recording children for the VPSS block: each registers through the block's real register
// callback and writes what it receives into one event log.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sys_result.h"
#include "vpss/vpss_block.h"

namespace vpsst {

struct Event {
    explicit Event(std::string w, std::vector<uint8_t> b = {}) : what(std::move(w)), bytes(std::move(b)) {}
    std::string what;                  // "ICR.visca", "GAMMA.run", ...
    std::vector<uint8_t> bytes;        // packet or frame bytes (frames: the first 4)
    const void *info = nullptr;        // info or slice pointer handed in
    const void *area = nullptr;
    uint32_t info_words[3] = {0, 0, 0};  // first words behind info, as seen during the call
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
};

struct Log {
    std::mutex mu;
    std::vector<Event> events;
    int result[6] = {0, 0, 0, 0, 0, 0};  // what each child's entries return, by child index
    std::function<void(int child)> on_run;  // called inside a run (tests block ticks with it)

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

inline const char *const kChild[6] = {"ICR", "IMAGE", "GAMMA", "DENOISE", "SHARP", "SHADING"};

template <int C>
struct Child {
    static int init(void *info, void *, void *)
    {
        Event e(std::string(kChild[C]) + ".init");
        e.info = info;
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
    static int fac(const uint8_t *frame, uint32_t, uint32_t, void *area)
    {
        Event e(std::string(kChild[C]) + ".fac", std::vector<uint8_t>(frame, frame + 4));
        e.area = area;
        log().add(e);
        return log().result[C];
    }
    static int run(void *info, void *area)
    {
        Event e(std::string(kChild[C]) + ".run");
        e.info = info;
        e.area = area;
        constexpr size_t info_size[6] = {4, 0, sizeof(gamma_info_s), sizeof(denoise_info_s), sizeof(sharp_info_s), 4};
        if (info) std::memcpy(e.info_words, info, info_size[C]);
        log().add(e);
        if (log().on_run) log().on_run(C);
        // Publish the tick into the child's area as its owner would.
        if (area) {
            uint32_t v;
            std::memcpy(&v, area, 4);
            ++v;
            sys_result_publish_bytes(area, &v, 4);
        }
        return 0;
    }
    static int attr_set(const void *slice)
    {
        Event e(std::string(kChild[C]) + ".attr_set");
        e.info = slice;
        std::memcpy(e.info_words, slice, 4);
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

template <int C>
vpss_child_exp_s six_slots()
{
    return {Child<C>::init, Child<C>::visca, Child<C>::priv, Child<C>::run, Child<C>::attr_set, nullptr};
}

// Registers all six recording children (SHADING with its factory and attr_get slots).
inline void register_all()
{
    auto icr = six_slots<0>();
    icr.pfn_private_ctrl = nullptr;  // ICR has no private entry
    ASSERT_EQ(ipc_vpss_icr_register_callback(&icr), 0);
    auto image = six_slots<1>();
    ASSERT_EQ(qf_vpss_image_register_callback(&image), 0);
    auto gamma = six_slots<2>();
    ASSERT_EQ(qf_vpss_gamma_register_callback(&gamma), 0);
    auto denoise = six_slots<3>();
    ASSERT_EQ(qf_vpss_denoise_register_callback(&denoise), 0);
    auto sharp = six_slots<4>();
    ASSERT_EQ(qf_vpss_sharp_register_callback(&sharp), 0);
    vpss_shading_exp_s shading{Child<5>::init, Child<5>::visca, Child<5>::priv,     Child<5>::fac,
                               Child<5>::run,  Child<5>::attr_set, Child<5>::attr_get};
    ASSERT_EQ(qf_vpss_shading_register_callback(&shading), 0);
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> b)
{
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

}  // namespace vpsst
