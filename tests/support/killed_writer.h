// A writer killed in the middle of its rewrites, for the tests that a file is never left half
// written.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qft {

// Forks a writer that runs `rewrite(n)` for n = 0, 1, 2, ... and tells of each rewrite it
// finishes; kills it once it has told of `wanted` of them, wherever it then is in the next one.
// Returns how many it told of: fewer than `wanted` when it stopped telling, -1 when it could
// not be started.
inline int kill_during_rewrites(const std::function<void(unsigned)> &rewrite, int wanted)
{
    int done[2];
    if (pipe(done) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(done[0]);
        close(done[1]);
        return -1;
    }
    if (pid == 0) {
        close(done[0]);
        const char one = 1;
        for (unsigned n = 0;; ++n) {
            rewrite(n);
            if (write(done[1], &one, 1) != 1) _exit(1);
        }
    }
    close(done[1]);
    int told = 0;
    for (char one = 0; told < wanted; ++told) {
        pollfd pf{done[0], POLLIN, 0};
        if (poll(&pf, 1, 120000) != 1 || read(done[0], &one, 1) != 1) break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(done[0]);
    return told;
}

}  // namespace qft
