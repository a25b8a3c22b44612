// Time and threads on the PC: the module's clock. In real time it is the monotonic clock (plus
// the lead a stepped stretch left behind); stepped, it is virtual and moves only when a test
// advances it (frame_pipeline.cpp), which releases each waiter when its time comes and waits until
// every thread started here is idle again.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include "clock.h"
#include "qf_seam.h"
#include "timeline.h"

namespace sim::tl {
namespace {

struct ThreadRec {
    std::string name;
    int idle_depth = 0;        // > 0: in a seam wait or a blocking scope
    uint64_t written_off = 0;  // the advance that found it stuck: not waited for again in it
    pid_t tid = 0;             // the kernel's id, once the thread runs
};

// A thread's registration while it waits on the clock (one at a time per thread).
struct Waiter {
    std::condition_variable cv;
    uint64_t wake = kNever;
    const void *channel = nullptr;
    ThreadRec *self = nullptr;
    bool signalled = false, due = false;
    bool accounted = false;  // made busy again by whoever released it
};

struct Timeline {
    std::mutex mu;
    std::condition_variable idle_cv;
    std::atomic<bool> stepped{false};
    std::atomic<uint64_t> vnow{0};
    std::atomic<int64_t> offset{0};  // module clock minus the monotonic clock, in real time
    uint64_t epoch = 0;              // changes of mode
    uint64_t advances = 0;           // ended advances
    int active = 0;                  // seam threads not idle
    std::list<ThreadRec *> threads;
    std::list<Waiter *> waiters;
    uint32_t bound_ms = 5000;
    uint64_t advance_id = 1;  // the advance under way (or the last one)
    std::vector<std::string> stalled;
};

Timeline &T()
{
    // Never destroyed: threads wait on it until the process ends.
    static Timeline &t = *new Timeline;
    return t;
}

thread_local ThreadRec *t_self = nullptr;
thread_local bool t_stepping = false;

uint64_t real_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t later(uint64_t now, uint64_t us)
{
    uint64_t ns = us > kNever / 1000u ? kNever : us * 1000u;
    return now > kNever - ns ? kNever : now + ns;
}

void enter_locked(ThreadRec *r)
{
    if (r && r->idle_depth++ == 0) {
        --T().active;
        T().idle_cv.notify_all();
    }
}

void leave_locked(ThreadRec *r)
{
    if (r && --r->idle_depth == 0) ++T().active;
}

void release_locked(Waiter *w)
{
    if (w->self && !w->accounted) {
        leave_locked(w->self);
        w->accounted = true;
    }
    w->cv.notify_one();
}

bool pending(const Waiter *w) { return !w->signalled && !w->due; }

// Stops being a seam thread when the thread ends.
struct ThreadEnd {
    ThreadRec *rec;
    ~ThreadEnd()
    {
        Timeline &t = T();
        {
            std::lock_guard g(t.mu);
            t.threads.remove(rec);
            if (rec->idle_depth == 0) --t.active;
        }
        t.idle_cv.notify_all();
        t_self = nullptr;
        delete rec;
    }
};

struct Start {
    ThreadRec *rec;
    void *(*fn)(void *);
    void *arg;
    std::mutex named;  // held by the starter until it has named the thread
};

void name_thread(pthread_t th, const char *name)
{
    if (!name) return;
    char n[16];
    std::strncpy(n, name, sizeof n - 1);
    n[sizeof n - 1] = '\0';
    pthread_setname_np(th, n);
}

void name_self(const char *name) { name_thread(pthread_self(), name); }

void *trampoline(void *p)
{
    auto *start = static_cast<Start *>(p);
    start->named.lock();  // the starter has named this thread: it may run, and end
    start->named.unlock();
    ThreadRec *rec = start->rec;
    void *(*fn)(void *) = start->fn;
    void *arg = start->arg;
    delete start;
    {
        std::lock_guard g(T().mu);
        rec->tid = gettid();
    }
    t_self = rec;
    ThreadEnd end{rec};
    return fn(arg);
}

unsigned pause_from_env()
{
    const char *v = std::getenv("QF_UPGRADE_PACE");
    if (!v || !*v) return 100;
    char *end = nullptr;
    unsigned long p = std::strtoul(v, &end, 10);
    if (*end != '\0' || p > 100) return 100;
    return static_cast<unsigned>(p);
}

std::atomic<unsigned> g_pause_pct{pause_from_env()};

const bool from_env = [] {
    if (const char *c = std::getenv("QF_SIM_CLOCK"); c && std::string(c) == "step") mode_set(true);
    return true;
}();

}  // namespace

bool stepped() { return T().stepped.load(); }

uint64_t now_ns()
{
    Timeline &t = T();
    if (t.stepped.load()) return t.vnow.load();
    return static_cast<uint64_t>(static_cast<int64_t>(real_ns()) + t.offset.load());
}

void mode_set(bool on)
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    if (t.stepped.load() == on) return;
    if (on) {
        t.vnow = now_ns();
    } else {
        t.offset = static_cast<int64_t>(t.vnow.load()) - static_cast<int64_t>(real_ns());
    }
    t.stepped = on;
    ++t.epoch;
    for (Waiter *w : t.waiters) w->cv.notify_one();
}

bool wait(uint64_t wake_ns, const void *channel, std::unique_lock<std::mutex> *lk)
{
    static thread_local Waiter w;
    Timeline &t = T();
    std::unique_lock g(t.mu);
    w.wake = wake_ns;
    w.channel = channel;
    w.self = t_self;
    w.signalled = w.due = w.accounted = false;
    auto it = t.waiters.insert(t.waiters.end(), &w);
    if (lk) lk->unlock();
    enter_locked(t_self);
    const uint64_t epoch = t.epoch;
    uint64_t advances = t.advances;
    while (pending(&w) && t.epoch == epoch) {
        if (!t.stepped.load()) {
            if (wake_ns == kNever) {
                w.cv.wait(g);
                continue;
            }
            const int64_t deadline = static_cast<int64_t>(wake_ns) - t.offset.load();
            if (static_cast<int64_t>(real_ns()) >= deadline) break;
            w.cv.wait_until(g, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
            continue;
        }
        if (wake_ns != kNever && t.vnow.load() >= wake_ns) break;
        if (t_stepping && wake_ns != kNever) break;  // the stepper cannot wait for itself
        if (!t_self && wake_ns != kNever) {
            if (advances != t.advances) {  // another advance ended short of this wake time
                advances = t.advances;
                continue;
            }
            if (stepper_mutex().try_lock()) {
                // Nobody steps: this thread (a test's own) moves the clock to its wake time.
                g.unlock();
                t_stepping = true;
                advance_locked(wake_ns, kNever, [&] {
                    std::lock_guard s(t.mu);
                    return !pending(&w);
                });
                t_stepping = false;
                stepper_mutex().unlock();
                advance_ended();
                g.lock();
                advances = t.advances;
                continue;
            }
        }
        w.cv.wait(g);
    }
    t.waiters.erase(it);
    if (!w.accounted) leave_locked(t_self);
    const bool signalled = w.signalled;
    g.unlock();
    if (lk) lk->lock();
    return signalled;
}

void signal(const void *channel)
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    for (Waiter *w : t.waiters)
        if (w->channel == channel && pending(w)) {
            w->signalled = true;
            release_locked(w);
        }
}

void blocking_enter()
{
    if (!t_self) return;
    std::lock_guard g(T().mu);
    enter_locked(t_self);
}

void blocking_leave()
{
    if (!t_self) return;
    std::lock_guard g(T().mu);
    leave_locked(t_self);
}

std::mutex &stepper_mutex()
{
    static std::mutex &m = *new std::mutex;
    return m;
}

bool &stepping_here() { return t_stepping; }

uint64_t earliest_wake()
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    uint64_t e = kNever;
    for (const Waiter *w : t.waiters)
        if (pending(w) && w->wake < e) e = w->wake;
    return e;
}

void set_now(uint64_t now)
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    if (now > t.vnow.load()) t.vnow = now;
}

void set_now_release(uint64_t now)
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    if (now > t.vnow.load()) t.vnow = now;
    for (Waiter *w : t.waiters)
        if (pending(w) && w->wake <= t.vnow.load()) {
            w->due = true;
            release_locked(w);
        }
}

// What the kernel says of a thread: whether it runs or waits for a processor (or for a disk),
// and the processor time it has had, in clock ticks. A thread that is gone reads as running: it
// leaves the list as it ends.
struct TaskLook {
    bool runnable = true;
    uint64_t cpu_ticks = 0;
};

TaskLook task_look(pid_t tid)
{
    TaskLook l;
    if (tid <= 0) return l;  // not yet running its own code
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return l;
    const auto close = line.rfind(')');  // the name in parentheses may hold anything
    if (close == std::string::npos) return l;
    std::istringstream rest(line.substr(close + 1));
    std::string state, skip;
    uint64_t utime = 0, stime = 0;
    rest >> state;
    for (int i = 0; i < 10; ++i) rest >> skip;  // fields 4 to 13
    rest >> utime >> stime;
    l.runnable = state == "R" || state == "D";
    l.cpu_ticks = utime + stime;
    return l;
}

std::vector<std::string> wait_idle()
{
    Timeline &t = T();
    std::unique_lock g(t.mu);
    // Busy threads other than the stepper itself and those this advance already found stuck.
    auto busy_ones = [&] {
        std::vector<ThreadRec *> busy;
        for (ThreadRec *r : t.threads)
            if (r->idle_depth == 0 && r != t_self && r->written_off != t.advance_id) busy.push_back(r);
        return busy;
    };
    auto all_idle = [&] { return t.active == 0 || busy_ones().empty(); };
    // A busy thread is waited for as long as it gets on with its work, however slowly a loaded
    // machine lets it: it is written off only once it has used the bound in processor time of its
    // own (it spins outside the clock), or when every busy thread has been asleep outside the
    // clock, getting nowhere, for the bound (blocked on something that is not the clock). The
    // last resort, against a thread that can never be looked at, is far beyond any of that.
    using Clock = std::chrono::steady_clock;
    constexpr auto kLook = std::chrono::milliseconds(20);
    constexpr auto kLastResort = std::chrono::minutes(5);
    const auto began = Clock::now();
    const uint64_t ticks_per_s = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
    struct Seen {
        uint64_t first_ticks, last_ticks;
    };
    std::vector<std::pair<ThreadRec *, Seen>> seen;
    auto seen_of = [&](ThreadRec *r, uint64_t ticks) -> Seen & {
        for (auto &s : seen)
            if (s.first == r) return s.second;
        return seen.emplace_back(r, Seen{ticks, ticks}).second;
    };
    Clock::time_point asleep_since{};  // every busy thread asleep, getting nowhere, since then
    std::vector<ThreadRec *> stuck;
    while (stuck.empty()) {
        if (t.idle_cv.wait_until(g, Clock::now() + kLook, all_idle)) return {};
        const auto now = Clock::now();
        const uint64_t bound_ticks = uint64_t{t.bound_ms} * ticks_per_s / 1000;
        bool progress = false;
        for (ThreadRec *r : busy_ones()) {
            const TaskLook l = task_look(r->tid);
            Seen &s = seen_of(r, l.cpu_ticks);
            progress = progress || l.runnable || l.cpu_ticks != s.last_ticks;
            s.last_ticks = l.cpu_ticks;
            if (l.cpu_ticks >= s.first_ticks + bound_ticks) stuck.push_back(r);
        }
        if (progress) asleep_since = {};
        else if (asleep_since == Clock::time_point{}) asleep_since = now;
        const bool blocked = asleep_since != Clock::time_point{} && now - asleep_since >= std::chrono::milliseconds(t.bound_ms);
        if (blocked || now - began >= kLastResort) stuck = busy_ones();
    }
    std::vector<std::string> names;
    std::string list;
    for (ThreadRec *r : stuck) {
        r->written_off = t.advance_id;
        names.push_back(r->name);
        t.stalled.push_back(r->name);
        list += (list.empty() ? "" : ", ") + r->name;
    }
    std::fprintf(stderr, "sim clock: at %.3f s, still busy after %u ms, stepping on without: %s\n",
                 static_cast<double>(t.vnow.load()) / 1e9, t.bound_ms, list.c_str());
    return names;
}

void idle_bound_set(uint32_t ms)
{
    std::lock_guard g(T().mu);
    T().bound_ms = ms;
}

void stalled_clear()
{
    std::lock_guard g(T().mu);
    T().stalled.clear();
    ++T().advance_id;
}

void advance_ended()
{
    Timeline &t = T();
    std::lock_guard g(t.mu);
    ++t.advances;
    for (Waiter *w : t.waiters)
        if (!w->self) w->cv.notify_one();
}

int thread_start_untracked(const char *name, std::function<void()> fn)
{
    try {
        // Named by its starter: once the start returns it carries its name (a new thread shows
        // its starter's name until it is renamed).
        std::thread t(std::move(fn));
        name_thread(t.native_handle(), name);
        t.detach();
    } catch (const std::system_error &e) {
        return e.code().value() ? e.code().value() : EAGAIN;
    }
    return 0;
}

}  // namespace sim::tl

namespace sim {

std::vector<std::string> clock_stalled()
{
    std::lock_guard g(tl::T().mu);
    return tl::T().stalled;
}

void clock_idle_bound_set(uint32_t ms) { tl::idle_bound_set(ms); }

void pause_pct_set(unsigned pct) { tl::g_pause_pct = pct > 100 ? 100 : pct; }

}  // namespace sim

// ---- the seam ----------------------------------------------------------------------------------

uint64_t qf_clock_ns() { return sim::tl::now_ns(); }

void qf_wall_time_utc(std::tm *out)
{
    const time_t now = time(nullptr);
    gmtime_r(&now, out);
}

void qf_sleep_us(uint64_t us)
{
    if (us == 0 || (sim::tl::stepped() && sim::tl::stepping_here())) return;
    const uint64_t wake = sim::tl::later(sim::tl::now_ns(), us);
    while (sim::tl::now_ns() < wake) sim::tl::wait(wake, nullptr, nullptr);
}

void qf_busy_wait_us(uint64_t us)
{
    if (sim::tl::stepped() && sim::tl::stepping_here()) return;  // the stepper cannot wait for itself
    const uint64_t end = sim::tl::later(sim::tl::now_ns(), us);
    while (sim::tl::now_ns() < end)
        if (sim::tl::stepped()) sim::tl::wait(end, nullptr, nullptr);
}

int qf_thread_start(const char *name, void *(*fn)(void *), void *arg, size_t stack_bytes)
{
    using namespace sim::tl;
    auto *rec = new ThreadRec{name ? name : "", 0};
    Timeline &t = T();
    {
        // Busy from now: a stepper waits for the new thread's first wait.
        std::lock_guard g(t.mu);
        t.threads.push_back(rec);
        ++t.active;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t th;
    auto *start = new Start{rec, fn, arg, {}};
    // Named by its starter before it runs: once the start returns it carries its name (a new
    // thread shows its starter's name until it is renamed), and it cannot end before that.
    const std::string name_copy = rec->name;
    start->named.lock();
    int r = pthread_create(&th, &attr, trampoline, start);
    pthread_attr_destroy(&attr);
    if (r == 0) name_thread(th, name_copy.c_str());
    start->named.unlock();
    if (r != 0) {
        delete start;
        {
            std::lock_guard g(t.mu);
            t.threads.remove(rec);
            --t.active;
        }
        t.idle_cv.notify_all();
        delete rec;
    }
    return r;
}

void qf_thread_adopt(const char *name)
{
    using namespace sim::tl;
    if (t_self) return;
    auto *rec = new ThreadRec{name ? name : "", 0};
    rec->tid = gettid();
    {
        std::lock_guard g(T().mu);
        T().threads.push_back(rec);
        ++T().active;
    }
    t_self = rec;  // for the life of the thread (a main thread ends with the process)
    name_self(rec->name.c_str());
}

qf_blocking_scope::qf_blocking_scope() { sim::tl::blocking_enter(); }
qf_blocking_scope::~qf_blocking_scope() { sim::tl::blocking_leave(); }

bool qf_cond::wait_us(std::unique_lock<std::mutex> &lk, uint64_t us)
{
    return sim::tl::wait(sim::tl::later(sim::tl::now_ns(), us), this, &lk);
}

void qf_cond::wait(std::unique_lock<std::mutex> &lk) { sim::tl::wait(sim::tl::kNever, this, &lk); }

void qf_cond::notify_all() { sim::tl::signal(this); }

unsigned qf_pause_pct() { return sim::tl::g_pause_pct.load(); }
