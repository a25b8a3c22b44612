// The module's clock, stepped: the firmware's periodic loops, busy-waits and blocked threads
// follow it exactly, a working thread is waited for however slow the machine, a stuck thread is
// named within the bound, and the clock runs on without a jump when it goes back to real time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_block.h"
#include "app/app_channels.h"
#include "clock.h"
#include "isp/isp_block.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "app/visca_engine.h"
#include "vo/vo_block.h"
#include "vpss/vpss_block.h"

namespace {

std::atomic<int> app_runs{0}, vpss_runs{0}, vo_runs{0}, frame_runs{0};

class SteppedClock : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
    }
};

// The loops as the blocks start them, each counting its passes through an entry it calls.
struct Loop {
    const char *name;
    void *(*fn)(void *);
    std::atomic<int> *runs;
    uint64_t period_ms;
};

TEST_F(SteppedClock, PeriodicLoopsRunOncePerPeriod)
{
    app_visca_exp_func.pfn_run = [] {
        ++app_runs;
        return qf_visca_run();
    };
    vpss_image_exp.pfn_run = [](void *, void *) {
        ++vpss_runs;
        return 0;
    };
    vo_scaler_exp.pfn_run = [](void *, void *) {
        ++vo_runs;
        return 0;
    };
    isp_ae_exp.pfn_run = [](void *, void *) {
        ++frame_runs;
        return 0;
    };
    const Loop loops[] = {
        {"app_run", qf_app_run, &app_runs, 10},
        {"vpss_run", qf_vpss_run, &vpss_runs, 40},
        {"vo_run", qf_vo_run, &vo_runs, 30},
        {"isp_run", qf_isp_run, &frame_runs, 400},  // no frames flow: a pass per vertical-sync time-out
    };
    for (const Loop &l : loops) ASSERT_EQ(qf_thread_start(l.name, l.fn, nullptr), 0) << l.name;
    sim::time_advance(0);  // each loop has made its first pass and waits

    const std::multiset<std::string> names = qft::thread_names(getpid());
    for (const Loop &l : loops) EXPECT_TRUE(names.count(l.name)) << l.name << " is named";

    // 1200 ms is a whole number of every period: in one piece or in uneven pieces, each loop
    // runs exactly once per period.
    for (const std::vector<uint64_t> &pieces : {std::vector<uint64_t>{1200}, std::vector<uint64_t>{7, 493, 1, 699}}) {
        int before[4];
        for (size_t i = 0; i < 4; ++i) before[i] = loops[i].runs->load();
        const uint64_t t0 = qf_clock_ns();
        for (uint64_t ms : pieces) sim::time_advance_ms(ms);
        EXPECT_EQ(qf_clock_ns() - t0, 1200'000'000u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(loops[i].runs->load() - before[i], static_cast<int>(1200 / loops[i].period_ms))
                << loops[i].name << " in " << pieces.size() << " pieces";
    }
    EXPECT_TRUE(sim::clock_stalled().empty());
}

TEST_F(SteppedClock, FrameBoundariesAreEventsOnTheSameClock)
{
    // No sensor streams here: the frame clock ticks at its idle period of 40 ms.
    const uint64_t t0 = qf_clock_ns();
    const uint64_t sensor_frames = sim::sensor_frame_count();
    EXPECT_EQ(sim::frames_step(5), 0u) << "no frame is produced while nothing streams";
    EXPECT_EQ(sim::sensor_frame_count(), sensor_frames);
    const uint64_t dt = qf_clock_ns() - t0;
    EXPECT_GT(dt, 4 * 40'000'000u);
    EXPECT_LE(dt, 5 * 40'000'000u) << "five frame periods";
}

std::atomic<int> busy_passes{0};
std::atomic<bool> busy_on{true};

void *busy_loop(void *)
{
    while (busy_on.load()) {
        qf_busy_wait_us(250);
        ++busy_passes;
    }
    return nullptr;
}

TEST_F(SteppedClock, BusyWaitsEndOnTheSteppedClock)
{
    ASSERT_EQ(qf_thread_start("busy_loop", busy_loop, nullptr), 0);
    sim::time_advance(0);
    const int before = busy_passes.load();
    sim::time_advance_ms(10);
    EXPECT_EQ(busy_passes.load() - before, 40);

    // A test's own thread moves the clock itself, by exactly its wait, running the others meanwhile.
    const uint64_t t0 = qf_clock_ns();
    const int passes = busy_passes.load();
    qf_busy_wait_us(1500);
    EXPECT_EQ(qf_clock_ns() - t0, 1'500'000u);
    EXPECT_EQ(busy_passes.load() - passes, 6);
    qf_sleep_us(0);
    EXPECT_EQ(qf_clock_ns() - t0, 1'500'000u) << "a zero sleep takes no time";
    busy_on = false;
    sim::time_advance_ms(1);
}

std::atomic<int> received{0};

void *socket_reader(void *arg)
{
    const int fd = *static_cast<int *>(arg);
    for (;;) {
        char b[16];
        ssize_t n;
        {
            qf_blocking_scope blocked;
            n = recv(fd, b, sizeof b, 0);
        }
        if (n > 0) ++received;
    }
    return nullptr;
}

TEST_F(SteppedClock, ThreadBlockedInASocketReadDoesNotStallTheStepper)
{
    static int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t l = sizeof a;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l), 0);
    ASSERT_EQ(qf_thread_start("socket_reader", socket_reader, &fd), 0);

    sim::time_advance_ms(500);
    EXPECT_TRUE(sim::clock_stalled().empty());
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr *>(&a), sizeof a), 1);
    close(s);
    ASSERT_TRUE(qft::wait_until([] { return received.load() == 1; }));
    sim::time_advance_ms(500);
    EXPECT_TRUE(sim::clock_stalled().empty()) << "back in its read, it is idle again";
}

std::atomic<bool> stuck{true};

void *stuck_worker(void *)
{
    while (stuck.load()) {
    }
    for (;;) qf_sleep_ms(1000);
    return nullptr;
}

TEST_F(SteppedClock, StuckThreadIsNamedWithinTheBound)
{
    sim::clock_idle_bound_set(300);
    ASSERT_EQ(qf_thread_start("stuck_worker", stuck_worker, nullptr), 0);
    testing::internal::CaptureStderr();
    const uint64_t t0 = qf_clock_ns();
    sim::time_advance_ms(20);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qf_clock_ns() - t0, 20'000'000u) << "the advance goes on past the stuck thread";
    EXPECT_EQ(sim::clock_stalled(), std::vector<std::string>{"stuck_worker"});
    EXPECT_NE(err.find("still busy"), std::string::npos) << err;
    EXPECT_NE(err.find("stuck_worker"), std::string::npos) << err;

    stuck = false;
    sim::time_advance_ms(20);
    EXPECT_TRUE(sim::clock_stalled().empty());
    sim::clock_idle_bound_set(5000);
}

// A machine busier than its processors: the calling thread shares one processor with `n`
// threads that never stop while it lives, so it gets about 1 / (n + 1) of it.
class Crowd {
public:
    explicit Crowd(int n)
    {
        cpu_set_t own;
        CPU_ZERO(&own);
        sched_getaffinity(0, sizeof own, &own);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &own)) {
                CPU_ZERO(&one_);
                CPU_SET(c, &one_);
                break;
            }
        for (int i = 0; i < n; ++i)
            spinners_.emplace_back([this] {
                pthread_setaffinity_np(pthread_self(), sizeof one_, &one_);
                while (!stop_.load()) {
                }
            });
    }
    ~Crowd()
    {
        stop_ = true;
        for (auto &t : spinners_) t.join();
    }
    void join() const { pthread_setaffinity_np(pthread_self(), sizeof one_, &one_); }

private:
    cpu_set_t one_{};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

uint64_t thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<bool> slow_go{false}, slow_done{false};
Crowd *slow_crowd = nullptr;

// Woken by the clock, it works 300 ms of its own processor time before it sleeps again, on a
// processor it shares with a crowd.
void *slow_worker(void *)
{
    slow_crowd->join();
    for (;;) {
        qf_sleep_ms(10);
        if (!slow_go.exchange(false)) continue;
        const uint64_t end = thread_cpu_ms() + 300;
        while (thread_cpu_ms() < end) {
        }
        slow_done = true;
    }
    return nullptr;
}

TEST_F(SteppedClock, BusyThreadIsWaitedForHoweverSlowlyTheMachineRunsIt)
{
    // Five others on its processor: its 300 ms of work take some two seconds, past the bound.
    Crowd crowd(5);
    slow_crowd = &crowd;
    sim::clock_idle_bound_set(1000);
    ASSERT_EQ(qf_thread_start("slow_worker", slow_worker, nullptr), 0);
    sim::time_advance_ms(20);  // asleep in its loop
    slow_go = true;
    sim::time_advance_ms(20);
    EXPECT_TRUE(slow_done.load()) << "the advance ended before the woken thread's work";
    EXPECT_TRUE(sim::clock_stalled().empty());
    sim::clock_idle_bound_set(5000);
}

// A holder that sleeps 100 ms of the module's time with the lock held (as the IR-cut command
// does), and a thread that wants the lock meanwhile.
template <class Mutex>
struct SleepingHolder {
    static inline Mutex m;
    static inline std::atomic<bool> held{false}, waiter_in{false};
    static void *holder(void *)
    {
        {
            std::lock_guard lk(m);
            held = true;
            qf_sleep_ms(100);
        }
        for (;;) qf_sleep_ms(1000);
        return nullptr;
    }
    static void *waiter(void *)
    {
        {
            std::lock_guard lk(m);
            waiter_in = true;
        }
        for (;;) qf_sleep_ms(1000);
        return nullptr;
    }
    // The threads the clock found stuck while it ran past the holder's sleep.
    static std::vector<std::string> stalled(const char *holder_name, const char *waiter_name)
    {
        sim::time_advance_ms(1);
        EXPECT_EQ(qf_thread_start(holder_name, holder, nullptr), 0);
        EXPECT_TRUE(qft::wait_until([] { return held.load(); }));
        EXPECT_EQ(qf_thread_start(waiter_name, waiter, nullptr), 0);
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) {
            sim::time_advance_ms(10);
            for (const auto &n : sim::clock_stalled()) names.push_back(n);
        }
        EXPECT_TRUE(qft::wait_until([] { return waiter_in.load(); }));
        return names;
    }
};

TEST_F(SteppedClock, ThreadWaitingForALockASleeperHoldsDoesNotStallTheStepper)
{
    EXPECT_EQ(SleepingHolder<qf_seam_mutex<std::mutex>>::stalled("seam_holder", "seam_waiter"), std::vector<std::string>{});
    EXPECT_EQ(SleepingHolder<qf_seam_mutex<std::recursive_mutex>>::stalled("rseam_holder", "rseam_waiter"),
              std::vector<std::string>{});
    // The same wait on a plain mutex looks busy: the clock names it.
    sim::clock_idle_bound_set(300);
    testing::internal::CaptureStderr();
    const auto plain = SleepingHolder<std::mutex>::stalled("plain_holder", "plain_waiter");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(std::find(plain.begin(), plain.end(), "plain_waiter"), plain.end());
    sim::time_advance_ms(20);
    sim::clock_idle_bound_set(5000);
}

// A holder that takes the lock every 10 ms of the module's time and sleeps 4 ms with it held (as
// the frame thread drives a lens move under the lens lock), and a thread that wants the lock
// meanwhile (a command on a receive thread): the moment each waiter takes it, one per round.
template <class Mutex>
struct Handover {
    static inline Mutex m;
    static inline std::atomic<uint64_t> taken_at{0};
    static inline std::atomic<bool> stop{false};
    static void *holder(void *)
    {
        while (!stop) {
            {
                std::lock_guard lk(m);
                qf_sleep_ms(4);
            }
            qf_sleep_ms(6);
        }
        return nullptr;
    }
    static void *waiter(void *)
    {
        std::lock_guard lk(m);
        taken_at = qf_clock_ns();
        return nullptr;
    }
    // The rounds whose waiter took the lock other than at the moment the holder let it go.
    static int late(const char *holder_name, const char *waiter_name)
    {
        stop = false;
        EXPECT_EQ(qf_thread_start(holder_name, holder, nullptr), 0);
        sim::time_advance(0);  // the holder has the lock and sleeps
        int late = 0;
        for (int round = 0; round < 40; ++round) {
            const uint64_t t0 = qf_clock_ns();
            sim::time_advance_ms(1);
            taken_at = 0;
            EXPECT_EQ(qf_thread_start(waiter_name, waiter, nullptr), 0);
            sim::time_advance_ms(9);
            late += taken_at.load() != t0 + 4'000'000u;
        }
        stop = true;
        sim::time_advance_ms(10);  // the holder ends
        return late;
    }
};

TEST_F(SteppedClock, ThreadWaitingForALockTakesItWhenTheSleeperLetsGo)
{
    // Not whenever the machine gets round to the waiting thread: on a busy machine the clock ran
    // on, and the holder took the lock again, before the waiter woke.
    EXPECT_EQ(Handover<qf_seam_mutex<std::mutex>>::late("handover_holder", "handover_cmd"), 0);
    EXPECT_EQ(Handover<qf_seam_mutex<std::recursive_mutex>>::late("rhandover_holder", "rhandover_cmd"), 0);
    EXPECT_TRUE(sim::clock_stalled().empty());
}

TEST_F(SteppedClock, ControlSocketAdvancesTheClock)
{
    const uint64_t t0 = qf_clock_ns();
    EXPECT_NE(sim::ctl_exec("advance 250").find("ok"), std::string::npos);
    EXPECT_EQ(qf_clock_ns() - t0, 250'000'000u);
    for (const char *bad : {"advance", "advance x", "advance -5", "advance 99999999"})
        EXPECT_NE(sim::ctl_exec(bad).find("error"), std::string::npos) << bad;
    EXPECT_EQ(qf_clock_ns() - t0, 250'000'000u);
}

TEST_F(SteppedClock, RealTimeRunsOnWithoutAJump)
{
    sim::time_advance_ms(3'000);  // ahead of the monotonic clock
    const uint64_t stepped_end = qf_clock_ns();
    sim::clock_set(sim::ClockMode::realtime);
    const uint64_t t1 = qf_clock_ns();
    EXPECT_GE(t1, stepped_end);
    EXPECT_EQ(sim::time_advance_ms(10), 0u) << "only a stepped clock is advanced";
    qf_sleep_ms(5);
    EXPECT_GE(qf_clock_ns() - t1, 5'000'000u) << "a sleep in real time takes its time";
    sim::clock_set(sim::ClockMode::stepped);
    EXPECT_GE(qf_clock_ns(), t1);
}

}  // namespace
