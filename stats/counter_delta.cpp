/*
 * Turns two readings of a device's counters into differences, then into rates and averages.
 * counterDelta passes the counters through countStep and timeStep, which accept a rise or a 32-bit
 * wrap and refuse other falls. discardCost works from that result alone; no state is kept between
 * calls.
 */
#include "stats/counter_delta.h"

namespace {

constexpr std::uint64_t kHalfWrap = kCounterWrap / 2;
constexpr double kSectorBytes = 512.0;

} // namespace

bool countStep(std::uint64_t now, std::uint64_t before, std::uint64_t& step) {
    if (now >= before) {
        step = now - before;
        return true;
    }
    // A fresh device starts near zero, below a value it has not reached yet;
    // a 32-bit counter that wrapped was near its top and went far round.
    if (before < kCounterWrap && before - now > kHalfWrap) {
        // 4294967290 then 10 is a fall of 4294967280, above 2^31, so the step is 16; 5000 then 3
        // falls by only 4997 and is refused.
        step = (now - before) & (kCounterWrap - 1);
        return true;
    }
    step = 0;
    return false;
}

bool timeStep(std::uint64_t now, std::uint64_t before, bool countAdvanced, std::uint64_t& step) {
    if (now >= before) {
        step = now - before;
        return true;
    }
    // Time is added as requests complete: no completion, no time.
    if (countAdvanced && before < kCounterWrap) {
        // No half-way test as in countStep: the advanced count is the evidence. 4294967000 then
        // 200 gives 496.
        step = (now - before) & (kCounterWrap - 1);
        return true;
    }
    step = 0;
    return false;
}

CounterDelta counterDelta(const DeviceCounters& now, const DeviceCounters& before) {
    CounterDelta delta;
    std::uint64_t reads = 0;
    bool ok = countStep(now.readsCompleted, before.readsCompleted, reads);
    ok = countStep(now.discards, before.discards, delta.discards) && ok;
    ok = countStep(now.discardsMerged, before.discardsMerged, delta.merged) && ok;
    ok = countStep(now.sectorsDiscarded, before.sectorsDiscarded, delta.sectors) && ok;
    // Must follow the discards step, whose result decides whether a fall in time can be a wrap.
    ok = timeStep(now.discardMs, before.discardMs, delta.discards != 0, delta.milliseconds) && ok;
    if (!ok) delta = CounterDelta{true};
    return delta;
}

DiscardCost discardCost(const CounterDelta& delta, double seconds) {
    DiscardCost cost;
    const double completed = static_cast<double>(delta.discards);
    const double merged = static_cast<double>(delta.merged);
    cost.discardsPerSec = completed / seconds;
    cost.mergedPerSec = merged / seconds;
    if (delta.discards != 0 || delta.merged != 0) cost.mergedPercent = merged * 100.0 / (merged + completed);
    // Merges alone leave both averages at 0, with no completed discard to divide by.
    if (delta.discards != 0) {
        cost.awaitMs = static_cast<double>(delta.milliseconds) / completed;
        cost.requestBytes = static_cast<double>(delta.sectors) * kSectorBytes / completed;
    }
    return cost;
}
