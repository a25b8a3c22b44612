// Time and threads on the PC: the module's clock. Real time for now; the stepped clock joins
// the frame clock here.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "qf_seam.h"

uint64_t qf_clock_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void qf_sleep_us(uint64_t us)
{
    timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void qf_busy_wait_us(uint64_t us)
{
    const uint64_t end = qf_clock_ns() + us * 1000u;
    while (qf_clock_ns() < end) {
    }
}

int qf_thread_start(const char *name, void *(*fn)(void *), void *arg)
{
    pthread_t t;
    int r = pthread_create(&t, nullptr, fn, arg);
    if (r != 0) return r;
    if (name) {
        char n[16];
        std::strncpy(n, name, sizeof n - 1);
        n[sizeof n - 1] = '\0';
        pthread_setname_np(t, n);
    }
    pthread_detach(t);
    return 0;
}

qf_blocking_scope::qf_blocking_scope() = default;
qf_blocking_scope::~qf_blocking_scope() = default;
