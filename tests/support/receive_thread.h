// A command run as a host's receive thread runs it, on the stepped clock. The thread is started
// through the seam, so every step of the clock first waits until it has finished or waits itself
// (on the module's clock, or for the lens lock the frame thread holds while it waits on the
// clock); frames run one at a time only while it waits. What the command does, and at which
// frame, then depends on the clock alone, never on when the machine gets round to the thread.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "clock.h"
#include "qf_seam.h"
#include "sensor_model.h"

namespace qft {

struct Received {
    int result = -1;
    int frames = -1;  // frames run while the command waited; -1: still running after the budget
};

// Runs `fn` (returning int) on a receive thread; `step(n)` runs n frames (a test that changes the
// scene between frames passes its own). Past `budget` frames the command is still run to its end
// (the clock goes on 50 frames at a time), so that it never outlives the call.
template <typename Fn, typename Step>
Received on_receive_thread(Fn fn, int budget, Step step)
{
    struct Run {
        explicit Run(Fn f) : fn(std::move(f)) {}
        Fn fn;
        int result = -1;
        std::atomic<bool> done{false};
    };
    auto run = std::make_shared<Run>(std::move(fn));
    auto *handed = new std::shared_ptr<Run>(run);
    const auto body = [](void *p) -> void * {
        const std::unique_ptr<std::shared_ptr<Run>> r(static_cast<std::shared_ptr<Run> *>(p));
        (*r)->result = (*r)->fn();
        (*r)->done = true;
        return nullptr;
    };
    if (qf_thread_start("visca_rx", body, handed) != 0) {
        delete handed;
        return {};
    }
    // Nothing due is left undone: a thread the seam started has finished or waits.
    const auto settled = [&] {
        sim::time_advance(0);
        return run->done.load();
    };
    Received r;
    for (int n = 0; n <= budget; ++n) {
        if (settled()) {
            r.frames = n;
            break;
        }
        step(1);
    }
    while (!settled()) step(50);
    r.result = run->result;
    return r;
}

template <typename Fn>
Received on_receive_thread(Fn fn, int budget)
{
    return on_receive_thread(std::move(fn), budget, [](int n) { sim::frames_step(static_cast<uint64_t>(n)); });
}

}  // namespace qft
