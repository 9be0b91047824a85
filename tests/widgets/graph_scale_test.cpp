// The graph's scale arithmetic on plain numbers: how values are written and
// stepped, and how a scale maps samples and values to pixels, with no graph
// and no display.
#include <gtest/gtest.h>

#include "widgets/graph_axis.h"
#include "widgets/graph_scale.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

// --- formatting and steps -------------------------------------------------------

TEST(GraphFormat, FixedTwoDecimalsTrimmed) {
    const std::vector<std::pair<double, std::string>> cases{
        {12.5, "12.5"},        {100, "100"},       {0.25, "0.25"},  {1500000000, "1500000000"},
        {-0.000000001, "-0"},  {0, "0"},           {10.1, "10.1"},  {1.999, "2"},
        {-3.5, "-3.5"},        {0.6000000000000001, "0.6"},         {1e-9, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGraphValue(c.first), c.second) << c.first;
    // Values whose writing is longer than any label: whole, and the same
    // as printf's.
    for (double v : {1e70, -3.25e200, 1.7976931348623157e308}) {
        char text[400];
        std::snprintf(text, sizeof text, "%.0f", v);
        EXPECT_EQ(formatGraphValue(v), text) << v;
        EXPECT_EQ(formatTickValue(v, 1e68), text) << v;
    }
}

TEST(GraphFormat, NiceStepIsOneTwoOrFiveTimesPowerOfTen) {
    const std::vector<std::pair<double, double>> cases{
        {6, 1},     {8.9, 1},    {9, 2},       {20.9, 2},    {21, 5},     {44.9, 5},
        {45, 10},   {1, 0.2},    {600, 100},   {0.021, 0.005}, {1.5e9, 2e8},
    };
    for (const auto& c : cases) EXPECT_NEAR(niceStep(c.first), c.second, c.second * 1e-12) << c.first;
    EXPECT_NEAR(niceStep(2e-9), 2e-10, 1e-24);
    EXPECT_EQ(niceStep(0), 0.0);
}

// The decade is found without libm's logarithm; the step must still be the
// one the formula 10^floor(log10(range / 6)) gives, to within one rounding,
// from tiny to huge ranges, at the decade edges and for the odd values.
TEST(GraphFormat, NiceStepMatchesTheLogarithmFormula) {
    auto formula = [](double range) {
        const double a = range / 6;
        const double p = std::pow(10.0, std::floor(std::log10(a)));
        const double q = a / p;
        return q < 1.5 ? p : q < 3.5 ? 2 * p : q < 7.5 ? 5 * p : 10 * p;
    };
    auto expectClose = [&](double range) {
        const double want = formula(range);
        const double got = niceStep(range);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << range;
        } else if (std::isinf(want) || want == 0) {
            EXPECT_EQ(got, want) << range;
        } else {
            EXPECT_NEAR(got, want, std::fabs(want) * 4e-16) << "range " << range;
        }
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> exponent(-24.0, 24.0);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int i = 0; i < 20000; ++i) expectClose(std::pow(10.0, exponent(random)));
    for (int k = -23; k <= 23; ++k) {
        const double edge = 6 * std::pow(10.0, k);
        for (double f : {1.0, 1.5, 3.5, 7.5}) {
            expectClose(edge * f);
            expectClose(std::nextafter(edge * f, 0.0));
            expectClose(std::nextafter(edge * f, 1e308));
        }
    }
    for (double odd : {-1.0, 1e300, 1e-300, 5e-324, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
        expectClose(odd);
}

namespace {

// A plot 100 pixels wide from x 10, 10 samples from offset 2, values 0..50
// over 100 rows from y 5; the right scale runs 0..10.
GraphScale plainScale() {
    GraphScale s;
    s.plot = PlotArea{10, 5, 100, 100, 105};
    s.pixelsPerSample = 10;
    s.viewOffset = 2;
    s.visibleSpan = 10;
    s.minValue = 0;
    s.maxValue = 50;
    s.hasRightScale = true;
    s.rightMinValue = 0;
    s.rightMaxValue = 10;
    s.firstIndex = 2;
    s.endIndex = 12;
    return s;
}

} // namespace

TEST(GraphScaleMapping, SamplesAndValuesToPixels) {
    const GraphScale s = plainScale();
    struct XCase {
        long long index;
        int x;
    };
    for (const XCase& c : std::vector<XCase>{{2, 15}, {3, 25}, {11, 105}, {0, -5}, {-1000000, -29990}})
        EXPECT_EQ(sampleX(s, c.index), c.x) << c.index;
    struct YCase {
        double value;
        int y;
    };
    for (const YCase& c : std::vector<YCase>{{50, 5}, {0, 105}, {25, 55}, {12.6, 79}, {60, -15}, {std::nan(""), 55}})
        EXPECT_EQ(valueY(s, c.value), c.y) << c.value;
    // The right scale maps by its own range, the same samples.
    const GraphScale right = sideScale(s, GraphScaleSide::Right);
    EXPECT_EQ(valueY(right, 5), 55);
    EXPECT_EQ(sampleX(right, 3), 25);
    EXPECT_EQ(valueY(sideScale(s, GraphScaleSide::Left), 5), 95);
}

TEST(GraphScaleMapping, VisibleSliceAndTimeLabelWalk) {
    GraphScale s = plainScale();
    std::size_t from = 0;
    std::size_t to = 0;
    visibleSlice(s, 8, from, to);
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(to, 8u);
    visibleSlice(s, 1, from, to); // nothing of the series is in view
    EXPECT_EQ(to, from);
    // 100 pixels: one slot, so one label every 10 samples from the first.
    EXPECT_EQ(timeLabelIndices(s, 20), (std::vector<long long>{2}));
    s.plot.width = 450; // five slots: every second sample
    EXPECT_EQ(timeLabelIndices(s, 20), (std::vector<long long>{2, 4, 6, 8, 10}));
    s.firstIndex = -3; // the walk starts at the first index that is not negative
    EXPECT_EQ(timeLabelIndices(s, 6), (std::vector<long long>{1, 3, 5}));
}

TEST(GraphScaleMapping, TruncationStaysInsideItsLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int pixels;
        long long index;
    };
    const std::vector<Case> cases{
        {2.9, 2, 2}, {-2.9, -2, -2}, {std::nan(""), 0, 0}, {1e20, 30000, 1000000000000000LL},
        {-inf, -30000, -1000000000000000LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncPixels(c.v), c.pixels) << c.v;
        EXPECT_EQ(truncIndex(c.v), c.index) << c.v;
    }
}
