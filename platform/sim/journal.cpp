// Call journal and failure injection of the simulated module.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <sys/syscall.h>

#include "history.h"
#include "mpi/hi_types.h"
#include "qf_seam.h"

namespace sim {
namespace {

constexpr size_t kJournalMax = 20000;  // oldest entries drop first
// Room each entry's texts keep: longer than any call's name and than nearly every argument text,
// so that entries are written over in place. Hundreds of calls a second made and gave back their
// strings from every thread, and the allocator's arenas crept with them.
constexpr size_t kCallRoom = 48, kArgsRoom = 208;

struct Fault {
    uint32_t code;
    int count;
};

struct State {
    std::mutex mu;
    uint64_t seq = 0;
    History<JournalEntry> entries{kJournalMax};
    State()
    {
        for (size_t i = 0; i < kJournalMax; ++i)
            entries.push_with([](JournalEntry &e) {
                e.call.reserve(kCallRoom);
                e.args.reserve(kArgsRoom);
            });
        entries.clear();
    }
    std::map<std::string, std::string> objects;
    std::map<std::string, Fault> faults;
    bool faults_loaded = false;
};

State &state()
{
    static State &s = *new State;  // never destroyed: platform threads run until the process ends
    return s;
}

// "NAME[:CODE[:COUNT]]"
void parse_fault(const std::string &entry, std::map<std::string, Fault> &faults)
{
    std::string s = entry;
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (s.empty() || s[0] == '#') return;
    std::string name = s, code, count;
    if (auto p = s.find(':'); p != std::string::npos) {
        name = s.substr(0, p);
        code = s.substr(p + 1);
        if (auto q = code.find(':'); q != std::string::npos) {
            count = code.substr(q + 1);
            code = code.substr(0, q);
        }
    }
    Fault f{QF_ERR_INJECTED, -1};
    if (!code.empty()) f.code = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 0));
    if (!count.empty()) f.count = static_cast<int>(std::strtol(count.c_str(), nullptr, 0));
    faults[name] = f;
}

void load_faults_locked(State &st)
{
    if (st.faults_loaded) return;
    st.faults_loaded = true;
    if (const char *env = std::getenv("QF_SIM_FAIL")) {
        std::stringstream ss(env);
        std::string item;
        while (std::getline(ss, item, ',')) parse_fault(item, st.faults);
    }
    std::ifstream f(qf_path("/sim/faults"));
    std::string line;
    while (std::getline(f, line)) parse_fault(line, st.faults);
}

}  // namespace

void journal(const std::string &call, const std::string &args, int64_t result)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    const unsigned long tid = static_cast<unsigned long>(syscall(SYS_gettid));
    st.entries.push_with([&](JournalEntry &e) {
        e.seq = ++st.seq;
        e.call.assign(call);
        e.args.assign(args);
        e.result = result;
        e.tid = tid;
    });
}

std::vector<JournalEntry> journal_entries(const std::string &call_prefix)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    std::vector<JournalEntry> out;
    for (size_t i = 0; i < st.entries.size(); ++i)
        if (const JournalEntry &e = st.entries[i]; e.call.compare(0, call_prefix.size(), call_prefix) == 0) out.push_back(e);
    return out;
}

void journal_clear()
{
    State &st = state();
    std::lock_guard lk(st.mu);
    st.entries.clear();
}

void object_set(const std::string &object, const std::string &record)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    st.objects[object] = record;
}

std::string object_get(const std::string &object)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    auto it = st.objects.find(object);
    return it == st.objects.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> objects_all()
{
    State &st = state();
    std::lock_guard lk(st.mu);
    return {st.objects.begin(), st.objects.end()};
}

void fault_set(const std::string &call, uint32_t code, int count)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    load_faults_locked(st);
    st.faults[call] = Fault{code ? code : QF_ERR_INJECTED, count};
}

void fault_clear(const std::string &call)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    load_faults_locked(st);
    if (call.empty())
        st.faults.clear();
    else
        st.faults.erase(call);
}

uint32_t fault_take(const std::string &call)
{
    State &st = state();
    std::lock_guard lk(st.mu);
    load_faults_locked(st);
    auto it = st.faults.find(call);
    if (it == st.faults.end()) return 0;
    uint32_t code = it->second.code;
    if (it->second.count > 0 && --it->second.count == 0) st.faults.erase(it);
    return code;
}

int32_t mpi_call(const char *name, const std::string &args, const std::function<int32_t()> &body)
{
    start();
    int32_t r;
    if (uint32_t code = fault_take(name))
        r = static_cast<int32_t>(code);
    else
        r = body();
    journal(name, args, static_cast<uint32_t>(r));
    return r;
}

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> w;
    std::stringstream ss(line);
    std::string t;
    while (ss >> t) w.push_back(t);
    return w;
}

}  // namespace sim
