// The registry of attribute objects and their control-socket word.
#include "attr_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "qf_seam.h"

namespace sim {
namespace {

struct Entry {
    std::function<std::string()> describe;
    std::function<void()> reset;
};

struct Registry {
    std::mutex mu;
    std::map<std::string, Entry> stores;
};

Registry &reg()
{
    static Registry &r = *new Registry;  // never destroyed: platform threads use it until the process ends
    return r;
}

const bool registered = [] {
    ctl_register("attr", "attr [NAME [reset]]: attribute objects (gamma, drc, csc, mesh shading...): set count, last thread, words",
                 [](const std::vector<std::string> &a) -> std::string {
                     Registry &r = reg();
                     std::unique_lock lk(r.mu);
                     if (a.empty()) {
                         std::string o;
                         for (const auto &[name, e] : r.stores) o += name + '\n';
                         return o;
                     }
                     auto it = r.stores.find(a[0]);
                     if (it == r.stores.end()) return "error: no attribute object " + a[0];
                     Entry e = it->second;
                     lk.unlock();
                     if (a.size() == 2 && a[1] == "reset") {
                         e.reset();
                         return "";
                     }
                     return e.describe();
                 });
    return true;
}();

}  // namespace

void store_register(const std::string &name, std::function<std::string()> describe, std::function<void()> reset)
{
    std::lock_guard lk(reg().mu);
    reg().stores[name] = Entry{std::move(describe), std::move(reset)};
}

std::string store_words_text(const void *rec, size_t size, size_t max_words)
{
    std::string o;
    o.reserve(std::min(size, max_words * 4) * 3);
    const auto *b = static_cast<const uint8_t *>(rec);
    char w[12];
    for (size_t i = 0; i + 4 <= size; i += 4) {
        if (i / 4 == max_words) {
            o += ",...";
            break;
        }
        uint32_t v;
        std::memcpy(&v, b + i, 4);
        std::snprintf(w, sizeof w, i ? ",%x" : "%x", v);
        o += w;
    }
    return o;
}

uint64_t store_clock_ns() { return qf_clock_ns(); }

namespace {

struct FirstSet {
    std::mutex mu;
    bool fired = false;
    std::vector<std::function<void()>> fns;
};

FirstSet &first_set()
{
    static FirstSet &f = *new FirstSet;  // never destroyed: platform threads set objects until the process ends
    return f;
}

std::atomic<bool> first_set_done{false};

}  // namespace

void store_on_first_set(std::function<void()> fn)
{
    {
        std::lock_guard lk(first_set().mu);
        if (!first_set().fired) {
            first_set().fns.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

void store_first_set_notify()
{
    if (first_set_done.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> fns;
    {
        std::lock_guard lk(first_set().mu);
        if (first_set().fired) return;
        first_set().fired = true;
        fns.swap(first_set().fns);
    }
    for (auto &fn : fns) fn();
    first_set_done.store(true, std::memory_order_release);
}

}  // namespace sim
