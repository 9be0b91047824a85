/*
 * Reads a system clock afresh on each call and returns fractional seconds.
 */
#include "frame/monotonic_clock.h"

#include <time.h>

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallClockSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Near 1.7e9 seconds a double steps by about 0.24 microseconds, so single nanoseconds are
    // lost.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
