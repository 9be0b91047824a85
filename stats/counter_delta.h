// What happened on one device between two readings of its counters: the
// differences, with the kernel's 32-bit wraps taken modulo 2^32, the verdict
// that the device was re-created in between, and the five figures of iostat's
// extended discard columns built from them. Called by the sampling step and
// the topology's cache. Pure; never touches X.
#pragma once

#include "stats/diskstats.h"

#include <cstdint>

// The kernel prints the time fields of /proc/diskstats as 32-bit unsigned
// milliseconds, and on 32-bit kernels its counts too.
constexpr std::uint64_t kCounterWrap = std::uint64_t{1} << 32;

struct CounterDelta {
    // A count went down (beyond what a 32-bit wrap explains), or a time field
    // went down while its count did not go up: the name now belongs to a new
    // device, whose counters started again from zero. All differences are 0.
    bool restarted = false;
    std::uint64_t discards = 0;
    std::uint64_t merged = 0;
    std::uint64_t sectors = 0;
    std::uint64_t milliseconds = 0;
};

// The step of a count from before to now. A count that went down is a 32-bit
// counter that ran past its top when both values fit in 32 bits and the
// counter went more than half way round (before - now > 2^31): the step is
// then now - before modulo 2^32.
// RETURNS: false when the count went down otherwise (the device was re-created).
bool countStep(std::uint64_t now, std::uint64_t before, std::uint64_t& step);

// The step of a 32-bit time field: a field that went down while its count went
// up (countAdvanced) and that fit in 32 bits has wrapped; the step is taken
// modulo 2^32.
// RETURNS: false when it went down otherwise (the device was re-created).
bool timeStep(std::uint64_t now, std::uint64_t before, bool countAdvanced, std::uint64_t& step);

// The differences of the discard counters; restarted when any count (the
// discard counts and reads completed) or the discard time went down as above.
CounterDelta counterDelta(const DeviceCounters& now, const DeviceCounters& before);

// iostat's extended discard figures over seconds (> 0) of real time.
struct DiscardCost {
    double discardsPerSec = 0.0; // D/s: discards completed per second
    double mergedPerSec = 0.0;   // DRQM/s: discards merged per second
    double mergedPercent = 0.0;  // %DRQM: merged / (merged + completed) x 100; 0 when both are 0
    double awaitMs = 0.0;        // D_AWAIT: milliseconds discarding per completed discard; 0 when none
    double requestBytes = 0.0;   // DAREQ-SZ: bytes (sectors x 512) per completed discard; 0 when none
};

DiscardCost discardCost(const CounterDelta& delta, double seconds);
