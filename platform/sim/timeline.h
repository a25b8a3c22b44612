// The module's clock inside the simulated module: its two modes, the threads started through the
// seam and whether each is idle, and the waiters on it (sleepers, timed and untimed waits). The
// frame clock (frame_pipeline.cpp) steps it; the seam's time calls (seam_time.cpp) wait on it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace sim::tl {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

bool stepped();
uint64_t now_ns();
// Switches the mode; the module's clock runs on without a jump either way.
void mode_set(bool stepped);

// Blocks the caller until the module's clock reaches `wake_ns` (kNever: no time-out) or until
// `channel` is signalled; `lk`, when given, is released once the caller is registered and taken
// again before the return. May return early (a change of mode): callers re-check. True when
// signalled. A thread the seam did not start advances a stepped clock itself to its wake time,
// unless another thread is advancing it.
bool wait(uint64_t wake_ns, const void *channel, std::unique_lock<std::mutex> *lk);
// Releases every waiter on `channel`.
void signal(const void *channel);

// The calling thread is blocked outside the clock (qf_blocking_scope) while depth > 0.
void blocking_enter();
void blocking_leave();

// ---- for the stepper ---------------------------------------------------------------------------
// One thread steps at a time: the stepper holds this while it advances.
std::mutex &stepper_mutex();
// Whether the calling thread is stepping now (set by the stepper around its advance).
bool &stepping_here();
// The earliest wake time of a waiter not yet released (kNever: none).
uint64_t earliest_wake();
// Sets the stepped clock to `t` (never backwards); and releases the waiters due by then.
void set_now(uint64_t t);
void set_now_release(uint64_t t);
// Waits until every thread started through the seam is idle, however slow the machine; names
// (and prints) the threads it stepped on without: one that used the bound in processor time
// without going idle, or all of them once every busy one has been asleep outside the clock for
// the bound.
std::vector<std::string> wait_idle();
void idle_bound_set(uint32_t ms);
void stalled_clear();
// Lets the seam's own threads that wait for a stepper try again (an advance has ended).
void advance_ended();

// A named thread the stepped clock does not wait for (the simulated module's own).
int thread_start_untracked(const char *name, std::function<void()> fn);

}  // namespace sim::tl

namespace sim {
// Advances the stepped clock to `target_ns` (taking each due event in turn: a sleeper's wake or a
// frame boundary) or through `max_frames` frame boundaries, whichever comes first; stops early
// when `stop` says so (checked after each event). The caller holds tl::stepper_mutex(). Returns
// the frames produced.
uint64_t advance_locked(uint64_t target_ns, uint64_t max_frames, const std::function<bool()> &stop);
}  // namespace sim
