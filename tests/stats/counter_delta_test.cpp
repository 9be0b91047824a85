// What two readings of one device say happened in between: the kernel's
// 32-bit wraps, re-created devices, and iostat's five extended discard
// figures, as a table of cases and against iostat's formulas applied to
// differences known by construction, over random readings.
#include "stats/counter_delta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

struct Counters {
    std::uint64_t reads, discards, merged, sectors, ms;
};

DeviceCounters record(const Counters& c) {
    DeviceCounters d;
    d.readsCompleted = c.reads;
    d.discards = c.discards;
    d.discardsMerged = c.merged;
    d.sectorsDiscarded = c.sectors;
    d.discardMs = c.ms;
    return d;
}

constexpr std::uint64_t kTop = kCounterWrap - 1;

struct DeltaCase {
    const char* what;
    Counters before;
    Counters now;
    double seconds;
    bool restarted;
    DiscardCost cost;
};

const DeltaCase kDeltaCases[] = {
    {"nothing happened", {10, 5, 1, 800, 40}, {10, 5, 1, 800, 40}, 1.0, false, {0, 0, 0, 0, 0}},
    {"only merges", {10, 5, 1, 800, 40}, {10, 5, 11, 800, 40}, 2.0, false, {0, 5, 100, 0, 0}},
    {"discards and merges", {10, 5, 1, 800, 40}, {12, 9, 2, 800 + 8192, 50}, 2.0, false, {2, 0.5, 20, 2.5, 1048576}},
    {"a time field wrapped", {10, 5, 0, 800, kTop - 5}, {10, 9, 0, 808, 6}, 1.0, false, {4, 0, 0, 3, 1024}},
    {"32-bit counts wrapped", {kTop - 1, kTop - 3, kTop, kTop - 511, 100}, {3, 1, 4, 512, 110}, 1.0, false,
     {5, 5, 50, 2, 104857.6}},
    {"re-created: counts went down", {900, 500, 20, 90000, 7000}, {40, 2, 0, 16, 3}, 1.0, true, {0, 0, 0, 0, 0}},
    {"re-created: only reads went down", {900, 5, 0, 80, 7}, {40, 6, 0, 88, 8}, 1.0, true, {0, 0, 0, 0, 0}},
    {"re-created: time went down without a discard", {10, 5, 0, 800, 4000}, {10, 5, 0, 800, 10}, 1.0, true,
     {0, 0, 0, 0, 0}},
    {"re-created: a count past 32 bits went down", {10, kCounterWrap + 5, 0, 800, 40}, {10, 3, 0, 800, 40}, 1.0, true,
     {0, 0, 0, 0, 0}},
    {"re-created: a 32-bit count went down by less than half", {10, kTop / 2, 0, 800, 40}, {10, 3, 0, 800, 40}, 1.0,
     true, {0, 0, 0, 0, 0}},
};

TEST(CounterDelta, TwoReadingCases) {
    for (const DeltaCase& c : kDeltaCases) {
        SCOPED_TRACE(c.what);
        const CounterDelta delta = counterDelta(record(c.now), record(c.before));
        EXPECT_EQ(delta.restarted, c.restarted);
        const DiscardCost cost = discardCost(delta, c.seconds);
        EXPECT_DOUBLE_EQ(cost.discardsPerSec, c.cost.discardsPerSec);
        EXPECT_DOUBLE_EQ(cost.mergedPerSec, c.cost.mergedPerSec);
        EXPECT_DOUBLE_EQ(cost.mergedPercent, c.cost.mergedPercent);
        EXPECT_DOUBLE_EQ(cost.awaitMs, c.cost.awaitMs);
        EXPECT_DOUBLE_EQ(cost.requestBytes, c.cost.requestBytes);
    }
}

// Readings made from a known step of every counter: 64-bit counts or 32-bit
// ones (a 32-bit kernel) that may wrap, a 32-bit time field that may wrap,
// and now and then a device re-created between the two.
TEST(CounterDelta, AgreesWithIostatsFormulasOnRandomReadings) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("random counter delta seed %u\n", seed);
    std::mt19937_64 random(seed);
    auto below = [&](std::uint64_t n) { return n == 0 ? 0 : random() % n; };
    for (int round = 0; round < 20000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool narrow = below(2) == 0; // counts as a 32-bit kernel prints them
        const std::uint64_t countRange = narrow ? kCounterWrap : (below(4) == 0 ? UINT64_MAX / 2 : 1000000);
        // Near the top of the range now and then, so that steps wrap.
        auto start = [&] { return below(3) == 0 && narrow ? kTop - below(1000) : below(countRange); };
        Counters before{start(), start(), start(), start(), below(3) == 0 ? kTop - below(1000) : below(kCounterWrap)};
        const std::uint64_t completed = below(3) == 0 ? 0 : below(5000);
        const std::uint64_t merged = below(3) == 0 ? 0 : below(5000);
        const std::uint64_t sectors = completed == 0 ? 0 : completed * (1 + below(8192));
        const std::uint64_t ms = completed == 0 ? 0 : below(100000);
        const std::uint64_t reads = below(1000);
        auto advance = [&](std::uint64_t value, std::uint64_t step) {
            return narrow ? (value + step) % kCounterWrap : value + step;
        };
        Counters now{advance(before.reads, reads), advance(before.discards, completed), advance(before.merged, merged),
                     advance(before.sectors, sectors), (before.ms + ms) % kCounterWrap};
        const bool recreated = below(10) == 0 && before.discards > 1000 && before.discards - 1000 < kCounterWrap / 2;
        if (recreated) now = Counters{below(50), below(20), 0, below(200), below(50)};
        const double seconds = 0.25 + static_cast<double>(below(1000)) / 100.0;

        const CounterDelta delta = counterDelta(record(now), record(before));
        ASSERT_EQ(delta.restarted, recreated);
        const DiscardCost cost = discardCost(delta, seconds);
        if (recreated) {
            EXPECT_EQ(cost.discardsPerSec, 0.0);
            EXPECT_EQ(cost.requestBytes, 0.0);
            continue;
        }
        // iostat: d/s, drqm/s, %drqm, d_await, dareq-sz (there in kB).
        const double c = static_cast<double>(completed);
        const double m = static_cast<double>(merged);
        EXPECT_NEAR(cost.discardsPerSec, c / seconds, 1e-9 * (1 + c));
        EXPECT_NEAR(cost.mergedPerSec, m / seconds, 1e-9 * (1 + m));
        EXPECT_NEAR(cost.mergedPercent, m + c > 0 ? m * 100.0 / (m + c) : 0.0, 1e-9);
        EXPECT_NEAR(cost.awaitMs, c > 0 ? static_cast<double>(ms) / c : 0.0, 1e-9 * (1 + static_cast<double>(ms)));
        EXPECT_NEAR(cost.requestBytes, c > 0 ? static_cast<double>(sectors) / c / 2.0 * 1024.0 : 0.0,
                    1e-9 * static_cast<double>(sectors));
    }
}

} // namespace
