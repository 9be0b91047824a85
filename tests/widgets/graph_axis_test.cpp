// The axis rules of a graph read at a glance: scales from 0 to the step
// above the maximum, labels that tell neighbouring ticks apart, and time
// ticks on round ages counted from the newest sample.
#include "widgets/graph_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "widgets/graph.h"

namespace {

// The monitor's byte rule is a peer's (app/monitor_graph_units.h); a rule of
// whole tens shows that the rule is the caller's.
double tens(double range) { return range > 0 ? std::ceil(range / 60) * 10 : 0.0; }

TEST(ZeroBasedSpan, FromZeroToTheStepAboveTheMaximum) {
    const struct {
        double lo, hi;
        AxisStepRule rule;
        double max, step;
    } cases[] = {
        // A steady 128 MB/s with a 0.05 % wobble: from 0, not along the bottom.
        {127.94e6, 128.0e6, niceStep, 140e6, 20e6},
        {0.0, 100.0, niceStep, 120.0, 20.0},
        {0.0, 120.0, niceStep, 140.0, 20.0}, // a maximum on a step is below the top, not on it
        {0.0, 39.96, niceStep, 45.0, 5.0},   // nor one just under a step: room for its line
        {0.0, 37.0, niceStep, 40.0, 5.0},
        {5.0, 5.0, niceStep, 6.0, 1.0},      // one value: the step of 0..5
        {0.0, 44.0, niceStep, 50.0, 5.0},    // the step of 0..44 also on the top, 50
        {0.0, 0.013, niceStep, 0.014, 0.002},
        {0.0, 0.0, niceStep, 1.0, 0.2},      // idle: the axis of no samples
        {1.0, 0.0, niceStep, 1.0, 0.2},      // nothing visible
        {0.0, 95.0, tens, 100.0, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        AxisSpan span;
        ASSERT_TRUE(zeroBasedSpan(c.lo, c.hi, c.rule, span));
        EXPECT_EQ(span.min, 0.0);
        EXPECT_NEAR(span.max, c.max, c.max * 1e-12);
        EXPECT_NEAR(span.step, c.step, c.step * 1e-12);
        if (c.hi >= c.lo && c.hi > 0) {
            EXPECT_LE(c.hi * (1 + kTopRoom), span.max);
            EXPECT_GT(c.hi * (1 + kTopRoom), span.max - span.step) << "the next step";
        }
    }
}

TEST(ZeroBasedSpan, NegativeOrUnboundedDataKeepsTheCallersRule) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{-1.0, 5.0}, {0.0, inf}, {nan, 3.0}}) {
        AxisSpan span;
        EXPECT_FALSE(zeroBasedSpan(lo, hi, niceStep, span)) << lo << ".." << hi;
    }
    // The largest doubles: the top cannot lie a step above, so the scale
    // ends on the value and stays finite.
    AxisSpan span;
    const double highest = std::numeric_limits<double>::max();
    ASSERT_TRUE(zeroBasedSpan(0.0, highest, niceStep, span));
    EXPECT_TRUE(std::isfinite(span.max));
    EXPECT_GE(span.max, highest);
}

TEST(TickLabels, NeighbouringTicksAlwaysReadDifferently) {
    const struct {
        double step;
        int decimals;
    } cases[] = {{20e6, 0}, {1.0, 0}, {0.5, 1}, {0.2, 1}, {0.05, 2}, {0.002, 3}, {5e-7, 7}, {0.0, 0}, {-1.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(stepDecimals(c.step), c.decimals) << c.step;
    EXPECT_EQ(formatTickValue(0.0, 0.2), "0");
    EXPECT_EQ(formatTickValue(0.6000000000000001, 0.2), "0.6");
    EXPECT_EQ(formatTickValue(0.004, 0.002), "0.004");
    EXPECT_EQ(formatTickValue(140e6, 20e6), "140000000");
    EXPECT_EQ(formatTickValue(12.5, 2.5), "12.5");

    // Random maxima from a millionth to a million: the labels of 0..top in
    // the span's steps are all different.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    for (int n = 0; n < 2000; ++n) {
        const double hi = std::pow(10.0, exponent(random));
        AxisSpan span;
        ASSERT_TRUE(zeroBasedSpan(0.0, hi, niceStep, span));
        std::set<std::string> labels;
        std::size_t ticks = 0;
        for (double v : valueTicks(span.min, span.max)) {
            labels.insert(formatTickValue(v, span.step));
            ++ticks;
        }
        ASSERT_EQ(labels.size(), ticks) << "seed " << seed << ", maximum " << hi;
        ASSERT_GE(ticks, 2u) << "seed " << seed << ", maximum " << hi;
    }
}

TEST(TimeTicks, RoundStepsCountedBackFromTheNewestSample) {
    const struct {
        double span;
        int slots;
        long long step;
    } steps[] = {{120, 9, 15}, {120, 10, 15}, {60, 9, 10}, {8, 9, 1}, {12, 2, 10}, {0, 9, 1}, {7200, 9, 900},
                 {1e6, 9, 111600}, {std::nan(""), 9, 1}};
    for (const auto& c : steps) EXPECT_EQ(roundTimeStep(c.span, c.slots), c.step) << c.span << "/" << c.slots;

    const struct {
        long long first, end, count, step;
        std::vector<long long> ticks;
    } cases[] = {
        {0, 120, 120, 15, {14, 29, 44, 59, 74, 89, 104, 119}}, // "-105s" ... "now"
        {0, 8, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {10, 40, 120, 15, {14, 29}}, // zoomed and panned: the ticks keep their samples
        {-5, 500, 3, 2, {0, 2}},
        {5, 5, 120, 15, {}},
        {0, 120, 0, 15, {}},
        {0, 120, 120, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ticksFromNewest(c.first, c.end, c.count, c.step), c.ticks)
            << c.first << ".." << c.end << " of " << c.count << " every " << c.step;
}

} // namespace
