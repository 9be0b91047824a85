// The one clock the program measures intervals with: CLOCK_MONOTONIC in
// seconds, which neither a changed wall clock nor a suspend that the kernel
// reports as a jump can turn backwards. Used for sample timestamps, the
// background worker's settle and logging deadlines, and the tests' waits.
// The wall clock beside it only tells the time of day. Never touches X.
#pragma once

double monotonicSeconds();

// The wall clock (CLOCK_REALTIME) in seconds since the epoch, for showing
// when something happened; never for measuring intervals.
double wallClockSeconds();
