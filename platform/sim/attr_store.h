// Attribute objects of the simulated module (gamma, DRC, defog, noise reduction, sharpening,
// colour space, mesh shading, stabilisation...): each keeps the last record set on it, a set
// counter, when and by which thread it was last set. Before the first Set a Get returns the
// object's defaults, whose unnamed fields hold sentinels, so a read-modify-write that loses a
// field shows. Sets are journalled; Gets are not (the VPSS thread reads several per tick), but
// both take injected failures by the call's name.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "mpi/hi_types.h"
#include "sim.h"

namespace sim {

struct StoreStatus {
    uint64_t sets = 0;
    uint64_t last_set_ns = 0;  // on the module's clock
    std::string thread;        // name of the thread of the last Set
};

// Registers an object's description for the control socket ("attr NAME").
void store_register(const std::string &name, std::function<std::string()> describe, std::function<void()> reset);
// The record's 32-bit words in hex, comma-separated; at most `max_words`, then "...".
std::string store_words_text(const void *rec, size_t size, size_t max_words = SIZE_MAX);
uint64_t store_clock_ns();
// Runs `fn` once, at the first Set of any attribute object (the firmware's tuning coming up), or
// now when that has happened.
void store_on_first_set(std::function<void()> fn);
void store_first_set_notify();

template <typename T>
class Store {
public:
    Store(const char *name, std::function<void(T &)> defaults) : name_(name), defaults_(std::move(defaults))
    {
        defaults_(rec_);
        store_register(
            name_, [this] { return describe(); },
            [this] {
                std::lock_guard lk(mu_);
                defaults_(rec_);
                st_ = {};
            });
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    HI_S32 get(const char *call, T *out)
    {
        if (!out) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
        if (uint32_t code = fault_take(call)) return static_cast<HI_S32>(code);
        std::lock_guard lk(mu_);
        *out = rec_;
        return 0;
    }

    // `valid` refuses a record with QF_ERR_ILLEGAL_PARAM.
    HI_S32 set(const char *call, const T *in, const std::function<bool(const T &)> &valid = nullptr)
    {
        std::string args = in ? store_words_text(in, sizeof *in, 24) : "null";
        const HI_S32 r = mpi_call(call, args, [&]() -> HI_S32 {
            if (!in) return static_cast<HI_S32>(QF_ERR_NULL_PTR);
            if (valid && !valid(*in)) return static_cast<HI_S32>(QF_ERR_ILLEGAL_PARAM);
            char tname[16] = "?";
            pthread_getname_np(pthread_self(), tname, sizeof tname);
            std::lock_guard lk(mu_);
            rec_ = *in;
            ++st_.sets;
            st_.last_set_ns = store_clock_ns();
            st_.thread = tname;
            return 0;
        });
        if (r == 0) store_first_set_notify();
        return r;
    }

    T value()
    {
        std::lock_guard lk(mu_);
        return rec_;
    }
    StoreStatus status()
    {
        std::lock_guard lk(mu_);
        return st_;
    }
    // Value and status together (one consistent copy).
    T value(StoreStatus &st)
    {
        std::lock_guard lk(mu_);
        st = st_;
        return rec_;
    }
    // Models change a record themselves (a calibration applying its result, a test).
    void put(const T &v)
    {
        std::lock_guard lk(mu_);
        rec_ = v;
    }

private:
    std::string describe()
    {
        std::lock_guard lk(mu_);
        return "sets " + std::to_string(st_.sets) + " thread " + (st_.thread.empty() ? "-" : st_.thread) + "\nwords " +
               store_words_text(&rec_, sizeof rec_) + "\n";
    }

    const char *name_;
    std::function<void(T &)> defaults_;
    std::mutex mu_;
    T rec_{};
    StoreStatus st_;
};

// Fills a record with the sentinel pattern (byte i = 0xA0 + i mod 0x50) before its named fields
// take their defaults.
template <typename T>
void sentinel_fill(T &rec)
{
    auto *b = reinterpret_cast<uint8_t *>(&rec);
    for (size_t i = 0; i < sizeof rec; ++i) b[i] = static_cast<uint8_t>(0xA0 + i % 0x50);
}

}  // namespace sim
