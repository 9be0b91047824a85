// The units of the monitor's graph without a display: human-size values and
// the tick steps in whole units of 1024, and the axis they give together.
// gtest goes first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "app/monitor_graph_units.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "widgets/graph.h"

TEST(MonitorGraphUnits, ValuesAreHumanSizes) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0B"},           {-0.0, "0B"},        {0.9, "0B"},           {-0.4, "0B"},        {1023, "1023B"},
        {1023.9, "1023B"},   {1024, "1.0K"},      {839680, "820.0K"},    {64000000, "61.0M"}, {-3774873.6, "-3.6M"},
        {1e30, "16384.0P"},  {inf, "inf"},        {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanSizeValue(c.first), c.second) << c.first;
    EXPECT_EQ(humanSizeValue(std::nan("")), formatGraphValue(std::nan("")));
}

TEST(MonitorGraphUnits, StepsAreWholeUnitsOf1024) {
    const double K = 1024;
    const double M = K * K;
    const std::vector<std::pair<double, double>> cases{
        {1, 1},           {5.9, 1},          {6, 1},            {60, 10},          {3000, 500},
        {6000, 1 * K},    {6 * K, 1 * K},    {1.2 * M, 200 * K}, {5.9 * M, 1 * M}, {64e6, 10 * M},
        {12 * M, 2 * M},  {600 * K, 100 * K}, {6 * K * M, 1 * K * M},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(humanSizeStep(c.first), c.second) << c.first;
    for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(humanSizeStep(bad), 0.0) << bad;
    // Beyond P there is no next unit: the steps go on in P.
    const double P = M * M * K;
    EXPECT_DOUBLE_EQ(humanSizeStep(6000 * P), 1000 * P);
}

// The axis a person reads: round labels from the padded range of the data.
TEST(MonitorGraphUnits, AxisLabelsOfTypicalRanges) {
    const GraphValueFormat bytes{humanSizeValue, humanSizeStep};
    auto labels = [&bytes](double lo, double hi) {
        const double pad = (hi - lo) * 0.06 + 1e-9;
        std::vector<std::string> out;
        for (double t : valueTicks(lo - pad, hi + pad, bytes)) out.push_back(humanSizeValue(t));
        return out;
    };
    EXPECT_EQ(labels(0, 64e6), (std::vector<std::string>{"0B", "10.0M", "20.0M", "30.0M", "40.0M", "50.0M", "60.0M"}));
    EXPECT_EQ(labels(0, 839680), (std::vector<std::string>{"0B", "200.0K", "400.0K", "600.0K", "800.0K"}));
    EXPECT_EQ(labels(0, 3000), (std::vector<std::string>{"0B", "500B", "1000B", "1.5K", "2.0K", "2.4K", "2.9K"}));
    // An idle machine: 0 to 1 in whole bytes.
    const ValueRange idle = flatValueRange(0);
    std::vector<std::string> idleLabels;
    for (double t : valueTicks(idle.min, idle.max, bytes)) idleLabels.push_back(humanSizeValue(t));
    EXPECT_EQ(idleLabels, (std::vector<std::string>{"0B", "1B"}));
    // A device that keeps one rate: distinct labels around it.
    const ValueRange flat = flatValueRange(839680);
    std::vector<std::string> flatLabels;
    for (double t : valueTicks(flat.min, flat.max, bytes)) flatLabels.push_back(humanSizeValue(t));
    ASSERT_GE(flatLabels.size(), 3u);
    for (std::size_t i = 1; i < flatLabels.size(); ++i) EXPECT_NE(flatLabels[i], flatLabels[i - 1]);
}
