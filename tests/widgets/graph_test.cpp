// Graph behaviour without a display: construction content, value formatting
// and scaling, ticks, margins, time labels, zoom, pan, drag, presses, keys and
// the tooltip text.
// gtest goes first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "widgets/graph.h"
#include "widgets/graph_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/themes.h"
#include "toolkit/colours.h"

namespace {

// The monitor's graph geometry: 920 x 220 at (20, 70).
Graph monitorGraph(const Theme* theme = nullptr) { return makeGraph(20, 70, 920, 220, theme); }

Graph graphWithSamples(int count, double value = 1.0) {
    Graph g = monitorGraph();
    clearSeries(g);
    g.xLabels.clear();
    addSeries(g, "s", Rgb{1, 2, 3}, std::vector<double>(static_cast<std::size_t>(count), value));
    return g;
}

int nullFontWidth(const std::string& s) { return textWidth(nullptr, s); }

struct ViewCalls {
    std::vector<std::pair<double, double>> calls;
};

void recordViews(Graph& g, ViewCalls& record) {
    g.onViewChanged = [&record](double offset, double span) { record.calls.emplace_back(offset, span); };
}

// The sample index that sits at fraction `anchor` of the plot width.
double sampleAtAnchor(const Graph& g, double anchor) { return g.viewOffset + anchor * visibleSpan(g); }

} // namespace

// --- construction and demonstration content ---------------------------------

TEST(GraphConstruction, WidgetFieldsAndDefaults) {
    Graph g = monitorGraph();
    EXPECT_EQ(g.base.className, "XGraph");
    EXPECT_EQ(g.base.caption, "Graph");
    EXPECT_EQ(g.base.right, 940);
    EXPECT_EQ(g.base.bottom, 290);
    EXPECT_EQ(g.viewOffset, 0.0);
    EXPECT_EQ(g.viewSpan, 0.0);
    EXPECT_TRUE(g.autoRange);
    EXPECT_EQ(g.fixedMax, 1.0);
    EXPECT_EQ(g.minLeftMargin, 56);
    EXPECT_EQ(g.leftMargin, 56);
    EXPECT_EQ(g.labelBandHeight, 20);
    EXPECT_FALSE(g.dragging);
    EXPECT_FALSE(g.hoverActive);
    EXPECT_EQ(g.backgroundColour, (Rgb{255, 255, 255}));
    EXPECT_EQ(g.gridColour, (Rgb{225, 225, 225}));
    EXPECT_EQ(g.axisColour, (Rgb{150, 150, 150}));
    EXPECT_FALSE(g.onViewChanged);
}

TEST(GraphConstruction, ThemeColoursAtConstruction) {
    Graph g = monitorGraph(&kThemes[0]);
    EXPECT_EQ(g.backgroundColour, kThemes[0].palette.background);
    EXPECT_EQ(g.gridColour, kThemes[0].palette.border);
    EXPECT_EQ(g.axisColour, kThemes[0].palette.muted);
}

TEST(GraphConstruction, DemonstrationCandles) {
    Graph g = monitorGraph();
    ASSERT_EQ(g.series.size(), 2u);
    const GraphSeries& demo = g.series[0];
    EXPECT_EQ(demo.name, "DEMO");
    EXPECT_EQ(demo.kind, SeriesKind::Candles);
    EXPECT_EQ(demo.colour, (Rgb{60, 60, 60}));
    EXPECT_EQ(demo.upColour, (Rgb{0, 150, 0}));
    EXPECT_EQ(demo.downColour, (Rgb{200, 30, 30}));
    EXPECT_TRUE(demo.values.empty());
    ASSERT_EQ(demo.candles.size(), 48u);
    EXPECT_EQ(demo.candles[0].open, 100.0);
    EXPECT_DOUBLE_EQ(demo.candles[0].close, 100.78068544572282);
    for (std::size_t i = 0; i < demo.candles.size(); ++i) {
        const Candle& c = demo.candles[i];
        if (i > 0) {
            EXPECT_EQ(c.open, demo.candles[i - 1].close) << i;
        }
        EXPECT_GE(c.high, std::max(c.open, c.close)) << i;
        EXPECT_LE(c.low, std::min(c.open, c.close)) << i;
    }
}

TEST(GraphConstruction, DemonstrationMovingAverageAndLabels) {
    Graph g = monitorGraph();
    ASSERT_EQ(g.series.size(), 2u);
    const std::vector<Candle>& c = g.series[0].candles;
    const GraphSeries& ma = g.series[1];
    EXPECT_EQ(ma.name, "MA(5)");
    EXPECT_EQ(ma.kind, SeriesKind::Line);
    EXPECT_EQ(ma.colour, (Rgb{230, 126, 34}));
    ASSERT_EQ(ma.values.size(), 48u);
    EXPECT_DOUBLE_EQ(ma.values[0], c[0].close);
    EXPECT_DOUBLE_EQ(ma.values[2], (c[0].close + c[1].close + c[2].close) / 3);
    EXPECT_DOUBLE_EQ(ma.values[47], (c[43].close + c[44].close + c[45].close + c[46].close + c[47].close) / 5);

    ASSERT_EQ(g.xLabels.size(), 48u);
    EXPECT_EQ(g.xLabels[0], "9:30");
    EXPECT_EQ(g.xLabels[1], "10:00");
    EXPECT_EQ(g.xLabels[29], "24:00");
    EXPECT_EQ(g.xLabels[47], "33:00");
    EXPECT_EQ(sampleCount(g), 48);
}

TEST(GraphConstruction, SeriesAndViewEditing) {
    Graph g = monitorGraph();
    clearSeries(g);
    EXPECT_EQ(sampleCount(g), 0);
    std::vector<double> values{1, 2, 3};
    addSeries(g, "a", Rgb{9, 8, 7}, values);
    values[0] = 99; // the series keeps its own copy
    ASSERT_EQ(g.series.size(), 1u);
    EXPECT_EQ(g.series[0].values[0], 1.0);
    EXPECT_EQ(g.series[0].kind, SeriesKind::Line);
    EXPECT_EQ(g.series[0].upColour, (Rgb{0, 150, 0}));
    EXPECT_TRUE(g.series[0].candles.empty());

    setXLabels(g, {"x", "y"});
    EXPECT_EQ(g.xLabels, (std::vector<std::string>{"x", "y"}));

    ViewCalls record;
    recordViews(g, record);
    g.viewOffset = 1.5;
    g.viewSpan = 2;
    g.autoRange = false;
    resetView(g);
    EXPECT_EQ(g.viewOffset, 0.0);
    EXPECT_EQ(g.viewSpan, 0.0);
    EXPECT_TRUE(g.autoRange);
    EXPECT_TRUE(record.calls.empty());
}

// --- value axis -----------------------------------------------------------------

TEST(GraphValueAxis, NoSamplesRunsFromZeroToOne) {
    Graph g = monitorGraph();
    clearSeries(g);
    const ValueRange r = valueRange(g);
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, 1.0);
    std::vector<std::string> labels;
    for (double t : valueTicks(r.min, r.max)) labels.push_back(formatGraphValue(t));
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
}

namespace {

std::vector<std::string> tickLabels(const ValueRange& r) {
    std::vector<std::string> labels;
    for (double t : valueTicks(r.min, r.max)) labels.push_back(formatGraphValue(t));
    return labels;
}

} // namespace

// An idle machine's series are all zero: the axis reads like the empty one.
TEST(GraphValueAxis, AllZeroSeriesRunsFromZeroToOne) {
    for (int count : {1, 10, 120}) {
        Graph g = graphWithSamples(count, 0.0);
        const ValueRange r = valueRange(g);
        EXPECT_EQ(r.min, 0.0) << count;
        EXPECT_EQ(r.max, 1.0) << count;
        EXPECT_EQ(tickLabels(r), (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"})) << count;
    }
    // Two series that are both zero, and a -0 among the zeros, are as flat.
    Graph g = graphWithSamples(5, 0.0);
    addSeries(g, "t", Rgb{4, 5, 6}, {0.0, -0.0, 0.0});
    EXPECT_EQ(valueRange(g).min, 0.0);
    EXPECT_EQ(valueRange(g).max, 1.0);
}

// A series that keeps one value v has v inside its axis and labels that differ.
TEST(GraphValueAxis, FlatSeriesGetsAReadableRangeAroundItsValue) {
    const std::vector<double> values{5, -5, 0.001, -0.001, 0.05, 3, 100, 839680, 1e7, -2.5e9, 1e20, 1e300};
    for (double v : values) {
        Graph g = graphWithSamples(12, v);
        const ValueRange r = valueRange(g);
        EXPECT_EQ(r.min, flatValueRange(v).min) << v;
        EXPECT_EQ(r.max, flatValueRange(v).max) << v;
        EXPECT_LT(r.min, v) << v;
        EXPECT_GT(r.max, v) << v;
        EXPECT_TRUE(std::isfinite(r.max - r.min)) << v;
        const std::vector<std::string> labels = tickLabels(r);
        EXPECT_GE(labels.size(), 4u) << v;
        EXPECT_LE(labels.size(), 11u) << v;
        for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << v;
        for (const std::string& label : labels) EXPECT_NE(label, "-0") << v;
    }
    // Small values get a range of at least one, centred on the value.
    EXPECT_EQ(tickLabels(flatValueRange(5)), (std::vector<std::string>{"4.6", "4.8", "5", "5.2", "5.4"}));
    const ValueRange big = flatValueRange(1000);
    EXPECT_DOUBLE_EQ(big.min, 940);
    EXPECT_DOUBLE_EQ(big.max, 1060);
    // Near the largest doubles the range stays finite.
    EXPECT_EQ(flatValueRange(1.7e308).max, std::numeric_limits<double>::max());
    EXPECT_LT(flatValueRange(1.7e308).min, 1.7e308);
    // Infinite: no scale, drawn on the middle line as before.
    EXPECT_TRUE(std::isinf(flatValueRange(std::numeric_limits<double>::infinity()).min));
}

TEST(GraphValueAxis, SingleSampleIsCentredAndShownInLegend) {
    Graph g = graphWithSamples(1, 5.0);
    const ValueRange r = valueRange(g);
    EXPECT_DOUBLE_EQ(r.min, 4.5);
    EXPECT_DOUBLE_EQ(r.max, 5.5);
    EXPECT_EQ(legendText(g.series[0]), "s 5");
}

// The tick on zero reads "0": reached as -0 from ceil of a small negative
// fraction, or as the remainder of adding a step that is not exact in binary.
TEST(GraphValueAxis, TickOnZeroIsNeverNegativeZero) {
    struct Case {
        double min;
        double max;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases{
        {-0.06, 1.06, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},             // data from 0 to 1, padded
        {-6, 106, {"0", "20", "40", "60", "80", "100"}},                    // 0..100, padded
        {-0.61, 0.61, {"-0.6", "-0.4", "-0.2", "0", "0.2", "0.4", "0.6"}}, // -0.6 + 3 x 0.2 leaves -1.1e-16
        {-0.7, 0.3, {"-0.6", "-0.4", "-0.2", "0", "0.2"}},
        {-1e-7, 1e-6, {"0", "0", "0", "0", "0", "0"}},                      // tiny, from -0
        {-5, 1, {"-5", "-4", "-3", "-2", "-1", "0", "1"}},                  // zero reached exactly
        {0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tickLabels(ValueRange{c.min, c.max}), c.labels) << c.min << " " << c.max;
        for (double t : valueTicks(c.min, c.max)) {
            if (t == 0) {
                EXPECT_FALSE(std::signbit(t)) << c.min << " " << c.max;
            }
        }
    }
    // formatGraphValue itself keeps its "-0" for values that are not ticks.
    EXPECT_EQ(formatGraphValue(-0.000000001), "-0");
}

TEST(GraphValueAxis, OnlyVisibleSamplesCountAndCandlesUseHighLow) {
    Graph g = graphWithSamples(0);
    g.series[0].values = {0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    g.viewOffset = 3;
    g.viewSpan = 5; // indices 3..7, all zero
    ValueRange r = valueRange(g);
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, 1.0);

    g.viewOffset = 2.5; // floor takes index 2 in
    r = valueRange(g);
    EXPECT_DOUBLE_EQ(r.max, 100 + 6 + 1e-9);
    EXPECT_DOUBLE_EQ(r.min, -6 - 1e-9);

    // Bars and any unknown kind read candles; a Line reads only its values.
    for (SeriesKind kind : {SeriesKind::Bars, SeriesKind::Candles, static_cast<SeriesKind>(7)}) {
        Graph c = graphWithSamples(0);
        c.series[0].kind = kind;
        c.series[0].values = {1000};
        c.series[0].candles = {Candle{2, 4, 1, 3}, Candle{3, 9, 2, 2}};
        r = valueRange(c);
        EXPECT_DOUBLE_EQ(r.min, 1 - 8 * 0.06 - 1e-9);
        EXPECT_DOUBLE_EQ(r.max, 9 + 8 * 0.06 + 1e-9);
    }
    Graph line = graphWithSamples(0);
    line.series[0].values = {3};
    line.series[0].candles = {Candle{0, 1000, -1000, 0}};
    r = valueRange(line);
    EXPECT_DOUBLE_EQ(r.max, 3.5);
}

TEST(GraphValueAxis, FixedRangeIsReturnedUnchanged) {
    Graph g = graphWithSamples(10, 50.0);
    g.autoRange = false;
    g.fixedMin = -2;
    g.fixedMax = 3;
    const ValueRange r = valueRange(g);
    EXPECT_EQ(r.min, -2.0);
    EXPECT_EQ(r.max, 3.0);
}

TEST(GraphValueAxis, LeftMarginFollowsWidestLabelUpToAThird) {
    struct Case {
        std::vector<double> ticks;
        int widgetWidth;
        int minMargin;
        int expected;
    };
    const std::vector<Case> cases{
        {{0, 0.2, 1}, 920, 56, 56},       // short labels keep the minimum
        {{12345}, 920, 56, 56},           // 40 px + 14 is still below 56
        {{123456}, 920, 56, 62},          // 48 px: wider than 42 widens
        {{1500000000}, 920, 56, 94},      // 80 + 14
        {{1500000000}, 240, 56, 80},      // capped at a third of the width
        {{1500000000}, 120, 56, 56},      // but never below the minimum
        {{}, 920, 10, 14},                // no ticks: 14
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseLeftMargin(c.minMargin, c.widgetWidth, c.ticks, nullFontWidth), c.expected)
            << c.widgetWidth << " " << (c.ticks.empty() ? 0.0 : c.ticks[0]);
}

TEST(GraphValueAxis, ValuePositions) {
    Graph g = graphWithSamples(3);
    g.autoRange = false;
    g.fixedMin = 0;
    g.fixedMax = 10;
    GraphScale s = graphScale(g);
    ASSERT_EQ(s.plot.height, 188);
    EXPECT_EQ(valueY(s, 10), s.plot.top);
    EXPECT_EQ(valueY(s, 0), s.plot.top + 188);
    EXPECT_EQ(valueY(s, 2.5), s.plot.top + 141);
    EXPECT_EQ(valueY(s, 11), s.plot.top - 18); // truncated toward zero

    // No usable scale: everything on the middle line.
    g.fixedMin = g.fixedMax = 4;
    s = graphScale(g);
    EXPECT_EQ(valueY(s, 4), s.plot.top + 94);
    EXPECT_EQ(valueY(s, -1e300), s.plot.top + 94);
    g.fixedMin = 0;
    g.fixedMax = std::numeric_limits<double>::infinity();
    s = graphScale(g);
    EXPECT_EQ(valueY(s, 3), s.plot.top + 94);
    g.fixedMax = 10;
    s = graphScale(g);
    EXPECT_EQ(valueY(s, std::nan("")), s.plot.top + 94);
}

// --- plot geometry and time labels ------------------------------------------------

TEST(GraphGeometry, MonitorGraphWith120Samples) {
    Graph g = graphWithSamples(120);
    std::vector<std::string> labels(120);
    setXLabels(g, labels);
    const GraphScale s = graphScale(g);
    EXPECT_EQ(s.plot.left, 76);
    EXPECT_EQ(s.plot.width, 856);
    EXPECT_EQ(s.plot.top, 76);
    EXPECT_EQ(s.plot.height, 188);
    EXPECT_EQ(s.plot.bottom, 264);
    EXPECT_DOUBLE_EQ(s.pixelsPerSample, 856.0 / 120);
    EXPECT_EQ(labelSlots(s.plot.width), 9);
    EXPECT_EQ(labelStep(s.visibleSpan, 9), 14);
    EXPECT_EQ(timeLabelIndices(s, labels.size()),
              (std::vector<long long>{0, 14, 28, 42, 56, 70, 84, 98, 112}));
    EXPECT_EQ(sampleX(s, 0), 79);   // 76 + trunc(0.5 * 7.13)
    EXPECT_EQ(sampleX(s, 119), 76 + static_cast<int>(119.5 * 856.0 / 120));
}

TEST(GraphGeometry, LabelSlotsAndWalks) {
    const std::vector<std::pair<int, int>> slots{{-40, 1}, {0, 1}, {179, 1}, {180, 2}, {269, 2}, {270, 3}};
    for (const auto& c : slots) EXPECT_EQ(labelSlots(c.first), c.second) << c.first;

    // Zoomed and panned: the walk starts at floor(offset) and stays inside the labels.
    Graph g = graphWithSamples(30);
    setXLabels(g, std::vector<std::string>(20));
    g.viewOffset = 12.5;
    g.viewSpan = 10;
    GraphScale s = graphScale(g);
    EXPECT_EQ(s.firstIndex, 12);
    EXPECT_EQ(s.endIndex, 23);
    EXPECT_EQ(timeLabelIndices(s, g.xLabels.size()), (std::vector<long long>{12, 14, 16, 18}));

    // No samples with a fractional offset: the step would be 0; the walk still ends.
    Graph empty = graphWithSamples(0);
    clearSeries(empty);
    setXLabels(empty, {"a", "b"});
    empty.viewOffset = 0.3;
    s = graphScale(empty);
    EXPECT_EQ(timeLabelIndices(s, empty.xLabels.size()), (std::vector<long long>{0}));
}

// Every loop of a paint ends, whatever the numbers.
TEST(GraphGeometry, TickAndLabelLoopsEndForDegenerateInputs) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const std::vector<std::pair<double, double>> ranges{
        {nan, nan}, {0, inf}, {-inf, inf}, {-1e300, 1e300}, {-1e308, 1e308}, {4, 4}, {1e20, 1e20}, {0, 5e-324}, {3, -3},
    };
    for (const auto& r : ranges) EXPECT_LE(valueTicks(r.first, r.second).size(), kMaxValueTicks) << r.first;
    EXPECT_TRUE(valueTicks(4, 4).empty());
    EXPECT_TRUE(valueTicks(-1e308, 1e308).empty()); // the range overflows

    // A range far below the spacing of doubles at its magnitude: adding the
    // step does not move the tick.
    const std::vector<double> ticks = valueTicks(1e20, std::nextafter(1e20, inf));
    EXPECT_GE(ticks.size(), 1u);
    EXPECT_LE(ticks.size(), 2u);

    for (double span : {0.0, nan, inf, -5.0}) EXPECT_GE(labelStep(span, 9), 1) << span;

    // The whole derived pipeline with non-finite samples and offsets.
    Graph bad = graphWithSamples(0);
    bad.series[0].values = {nan, inf, -inf, 1e308, -1e308};
    setXLabels(bad, {"a", "b", "c"});
    for (double offset : {0.0, -1e18, 1e18, nan}) {
        bad.viewOffset = offset;
        bad.hoverActive = true;
        bad.hoverX = 300;
        bad.hoverY = 100;
        const GraphScale s = graphScale(bad);
        EXPECT_LE(valueTicks(s.minValue, s.maxValue).size(), kMaxValueTicks);
        EXPECT_LE(timeLabelIndices(s, bad.xLabels.size()).size(), 3u);
        tooltipText(bad, s);
        sampleX(s, 4);
    }
}

// --- zoom, pan and drag -----------------------------------------------------------

TEST(GraphZoom, InStopsAtFiveSamplesOutAtAll) {
    Graph g = graphWithSamples(120);
    ViewCalls record;
    recordViews(g, record);
    zoomGraph(g, 0.8, 0.5);
    EXPECT_DOUBLE_EQ(g.viewSpan, 96);
    EXPECT_DOUBLE_EQ(g.viewOffset, 12);
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(record.calls[0].first, 12);
    EXPECT_DOUBLE_EQ(record.calls[0].second, 96);

    for (int i = 0; i < 40; ++i) {
        zoomGraph(g, 0.8, 0.9);
        EXPECT_GE(visibleSpan(g), 5.0);
        EXPECT_GE(g.viewOffset, 0.0);
        EXPECT_LE(g.viewOffset, 120 - visibleSpan(g) + 1e-9);
    }
    EXPECT_DOUBLE_EQ(visibleSpan(g), 5);
    for (int i = 0; i < 40; ++i) {
        zoomGraph(g, 1.25, 0.1);
        EXPECT_GE(g.viewOffset, 0.0);
        EXPECT_LE(g.viewOffset, 120 - visibleSpan(g) + 1e-9);
    }
    EXPECT_DOUBLE_EQ(visibleSpan(g), 120);
    EXPECT_DOUBLE_EQ(g.viewOffset, 0);
}

TEST(GraphZoom, FewerThanFiveSamplesShowAll) {
    Graph g = graphWithSamples(3);
    zoomGraph(g, 0.8, 0.7);
    EXPECT_DOUBLE_EQ(visibleSpan(g), 3);
    EXPECT_DOUBLE_EQ(g.viewOffset, 0);

    Graph none = graphWithSamples(0);
    clearSeries(none);
    ViewCalls record;
    recordViews(none, record);
    zoomGraph(none, 0.8, 0.5);
    EXPECT_EQ(none.viewSpan, 0.0);
    EXPECT_TRUE(record.calls.empty());
}

TEST(GraphZoom, WheelKeepsSampleUnderPointerAndKeysKeepTheMiddle) {
    Graph g = graphWithSamples(120);
    const PlotArea p = plotArea(g);
    // A quarter of the way across the plot.
    const int px = p.left + p.width / 4;
    const double anchor = static_cast<double>(px - p.left) / p.width;
    ASSERT_TRUE(pressGraph(g, px, p.top + 10, 4));
    ASSERT_TRUE(pressGraph(g, px, p.top + 10, 4)); // now the anchor sample is away from both ends
    double before = sampleAtAnchor(g, anchor);
    ASSERT_TRUE(pressGraph(g, px, p.top + 10, 4));
    EXPECT_NEAR(sampleAtAnchor(g, anchor), before, 1e-9);
    before = sampleAtAnchor(g, anchor);
    ASSERT_TRUE(pressGraph(g, px, p.top + 10, 5));
    EXPECT_NEAR(sampleAtAnchor(g, anchor), before, 1e-9);

    before = sampleAtAnchor(g, 0.5);
    ASSERT_TRUE(keyGraph(g, 0x2b));
    EXPECT_NEAR(sampleAtAnchor(g, 0.5), before, 1e-9);
    before = sampleAtAnchor(g, 0.5);
    ASSERT_TRUE(keyGraph(g, 0x2d));
    EXPECT_NEAR(sampleAtAnchor(g, 0.5), before, 1e-9);

    // A pointer left of the plot anchors at 0: the first visible sample stays.
    before = g.viewOffset;
    ASSERT_TRUE(pressGraph(g, g.base.left + 2, p.top + 10, 4));
    EXPECT_NEAR(g.viewOffset, before, 1e-9);
}

TEST(GraphPan, TenthOfSpanWithinLimits) {
    Graph g = graphWithSamples(120);
    ViewCalls record;
    recordViews(g, record);
    g.viewSpan = 10;
    g.viewOffset = 0.05;
    panGraph(g, PanDirection::Left);
    EXPECT_EQ(g.viewOffset, 0.0);
    panGraph(g, PanDirection::Right);
    EXPECT_DOUBLE_EQ(g.viewOffset, 1.0);
    g.viewOffset = 109.5;
    panGraph(g, PanDirection::Right);
    EXPECT_DOUBLE_EQ(g.viewOffset, 110);
    panGraph(g, PanDirection::Right);
    EXPECT_DOUBLE_EQ(g.viewOffset, 110);
    EXPECT_EQ(g.viewSpan, 10.0);
    ASSERT_EQ(record.calls.size(), 4u);
    EXPECT_DOUBLE_EQ(record.calls.back().first, 110);
    EXPECT_DOUBLE_EQ(record.calls.back().second, 10);

    Graph all = graphWithSamples(120);
    panGraph(all, PanDirection::Right);
    EXPECT_EQ(all.viewOffset, 0.0);
}

TEST(GraphZoom, ResetZoomShowsAllAndTells) {
    Graph g = graphWithSamples(50);
    ViewCalls record;
    recordViews(g, record);
    g.viewOffset = 7;
    g.viewSpan = 9;
    resetZoom(g);
    EXPECT_EQ(g.viewOffset, 0.0);
    EXPECT_EQ(g.viewSpan, 50.0);
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0], (std::pair<double, double>{0, 50}));
}

TEST(GraphDrag, FollowsPointerWithinLimits) {
    Graph g = graphWithSamples(120);
    ViewCalls record;
    recordViews(g, record);
    g.viewSpan = 60;
    g.viewOffset = 20;
    const double s = pixelsPerSample(g);
    ASSERT_TRUE(pressGraph(g, 500, 150, 1));
    EXPECT_TRUE(g.dragging);
    EXPECT_EQ(g.dragStartX, 500);
    EXPECT_EQ(g.dragStartOffset, 20.0);

    graphPointerMoved(g, 500 - static_cast<int>(3 * s), 160); // left: later samples
    EXPECT_NEAR(g.viewOffset, 20 + static_cast<int>(3 * s) / s, 1e-9);
    EXPECT_TRUE(g.hoverActive);
    EXPECT_EQ(g.hoverY, 160);
    ASSERT_EQ(record.calls.size(), 1u);

    graphPointerMoved(g, -5000, 160);
    EXPECT_EQ(g.viewOffset, 60.0);
    graphPointerMoved(g, 5000, 160);
    EXPECT_EQ(g.viewOffset, 0.0);

    endDrag(g);
    EXPECT_FALSE(g.dragging);
    graphPointerMoved(g, 100, 20); // hover only, even outside the plot
    EXPECT_EQ(g.viewOffset, 0.0);
    EXPECT_EQ(g.hoverX, 100);
    EXPECT_EQ(record.calls.size(), 3u);
}

// --- presses and keys -------------------------------------------------------------

TEST(GraphInput, PressesTakenAndFocus) {
    Graph g = graphWithSamples(120);
    EXPECT_FALSE(pressGraph(g, 300, 150, 3));
    EXPECT_TRUE(g.base.focused); // focused although the press goes on
    EXPECT_FALSE(g.dragging);

    Graph outside = graphWithSamples(120);
    EXPECT_FALSE(pressGraph(outside, 941, 150, 1));
    EXPECT_FALSE(outside.base.focused);
    EXPECT_TRUE(pressGraph(outside, 940, 290, 1)); // edges belong to the widget

    Graph disabled = graphWithSamples(120);
    disabled.base.enabled = false;
    EXPECT_FALSE(pressGraph(disabled, 300, 150, 1));
    EXPECT_FALSE(disabled.base.focused);

    Graph hidden = graphWithSamples(120);
    hidden.base.visible = false;
    EXPECT_FALSE(pressGraph(hidden, 300, 150, 4));
    EXPECT_EQ(hidden.viewSpan, 0.0);
}

TEST(GraphInput, KeysWhenFocused) {
    struct Case {
        KeySym key;
        bool taken;
        double span;   // visibleSpan afterwards, from offset 40 span 40
        double offset; // viewOffset afterwards
    };
    const std::vector<Case> cases{
        {0x2b, true, 32, 44},  {0x3d, true, 32, 44},  {0x2d, true, 50, 35}, {0x52, true, 120, 0},
        {0x72, true, 120, 0},  {0xff50, true, 120, 0}, {0xff51, true, 40, 36}, {0xff53, true, 40, 44},
        {0x61, false, 40, 40}, {0xff52, false, 40, 40},
    };
    for (const Case& c : cases) {
        Graph g = graphWithSamples(120);
        g.viewOffset = 40;
        g.viewSpan = 40;
        EXPECT_FALSE(keyGraph(g, c.key)) << std::hex << c.key; // not focused yet
        g.base.focused = true;
        EXPECT_EQ(keyGraph(g, c.key), c.taken) << std::hex << c.key;
        EXPECT_DOUBLE_EQ(visibleSpan(g), c.span) << std::hex << c.key;
        EXPECT_DOUBLE_EQ(g.viewOffset, c.offset) << std::hex << c.key;
        g.base.enabled = false;
        EXPECT_FALSE(keyGraph(g, c.key));
    }
}

// --- crosshair, tooltip and legend ------------------------------------------------

TEST(GraphTooltip, CrosshairOnlyInsideThePlot) {
    Graph g = graphWithSamples(10);
    const GraphScale s = graphScale(g);
    const PlotArea& p = s.plot;
    EXPECT_FALSE(crosshairVisible(g, s)); // nothing recorded yet
    const std::vector<std::pair<std::pair<int, int>, bool>> cases{
        {{p.left, p.top}, true},          {{p.left + p.width, p.bottom}, true},
        {{p.left - 1, p.top + 5}, false}, {{p.left + p.width + 1, p.top + 5}, false},
        {{p.left + 5, p.top - 1}, false}, {{p.left + 5, p.bottom + 1}, false},
    };
    for (const auto& c : cases) {
        graphPointerMoved(g, c.first.first, c.first.second);
        EXPECT_EQ(crosshairVisible(g, s), c.second) << c.first.first << "," << c.first.second;
        EXPECT_TRUE(g.hoverActive);
    }
}

TEST(GraphTooltip, TextListsLabelValueAndSamples) {
    Graph g = makeGraph(0, 0, 464, 232); // pw 400, ph 200
    clearSeries(g);
    addSeries(g, "rate", Rgb{}, {1.5, 2.25, 3});
    GraphSeries bars;
    bars.name = "ohlc";
    bars.kind = SeriesKind::Bars;
    bars.candles = {Candle{1, 4, 0.5, 2}, Candle{2, 3, 1, 1.25}};
    g.series.push_back(bars);
    setXLabels(g, {"a", "b", "c"});
    g.autoRange = false;
    g.fixedMin = 0;
    g.fixedMax = 10;
    GraphScale s = graphScale(g);
    ASSERT_EQ(s.plot.width, 400);
    ASSERT_EQ(s.plot.height, 200);

    graphPointerMoved(g, s.plot.left + 200, s.plot.top + 100); // sample 1, value 5
    EXPECT_EQ(hoverIndex(g, s), 1);
    EXPECT_EQ(tooltipText(g, s), "b  v=5  rate 2.25  O 2 H 3 L 1 C 1.25");

    graphPointerMoved(g, s.plot.left + 399, s.plot.top); // sample 2: beyond the bars
    EXPECT_EQ(tooltipText(g, s), "c  v=10  rate 3");

    setXLabels(g, {"a"});
    graphPointerMoved(g, s.plot.left + 200, s.plot.bottom);
    EXPECT_EQ(tooltipText(g, s), "  v=0  rate 2.25  O 2 H 3 L 1 C 1.25");
}

TEST(GraphTooltip, LegendShowsLatestSample) {
    GraphSeries line;
    line.name = "TRIM B/s";
    line.values = {1, 2, 1500000000};
    EXPECT_EQ(legendText(line), "TRIM B/s 1500000000");
    GraphSeries candles;
    candles.name = "DEMO";
    candles.kind = SeriesKind::Candles;
    candles.candles = {Candle{1, 2, 0, 1.5}};
    candles.values = {9};
    EXPECT_EQ(legendText(candles), "DEMO 1.5");
    GraphSeries empty;
    empty.name = "none";
    empty.candles = {Candle{}}; // a Line shows values only
    EXPECT_EQ(legendText(empty), "none");
}

// --- value formats and the second scale -------------------------------------------

namespace {

// A unit of the test's own: values written as "<v>u", steps of 25.
std::string unitLabel(double v) { return formatGraphValue(v) + "u"; }
double quarterStep(double) { return 25; }

// Rate and count, as the monitor shows them: the count on the right.
Graph twoScaleGraph() {
    Graph g = makeGraph(0, 0, 464, 232);
    clearSeries(g);
    addSeries(g, "rate", Rgb{200, 30, 30}, {0, 50, 100});
    addSeries(g, "count", Rgb{30, 80, 200}, {1, 2, 4});
    setXLabels(g, {"a", "b", "c"});
    g.leftFormat = GraphValueFormat{unitLabel, quarterStep};
    g.seriesScales = {GraphScaleSide::Left, GraphScaleSide::Right};
    return g;
}

} // namespace

// makeGraph keeps the chart's own behaviour: one scale, formatGraphValue,
// niceStep and the 8-pixel right gap.
TEST(GraphScales, DefaultGraphHasOneScaleWithItsOwnWriting) {
    Graph g = monitorGraph();
    EXPECT_EQ(g.leftFormat.label, nullptr);
    EXPECT_EQ(g.leftFormat.step, nullptr);
    EXPECT_EQ(g.rightFormat.label, nullptr);
    EXPECT_TRUE(g.seriesScales.empty());
    EXPECT_EQ(g.rightMargin, 8);
    EXPECT_FALSE(hasRightScale(g));
    EXPECT_FALSE(graphScale(g).hasRightScale);
    EXPECT_EQ(plotArea(g).width, 920 - 56 - 8);
    EXPECT_EQ(formatScaleValue(g.leftFormat, 0.25), "0.25");
    EXPECT_EQ(scaleStep(g.leftFormat, 600), 100);
    // Assigning the right scale to a series that does not exist draws no right scale.
    g.seriesScales = {GraphScaleSide::Left, GraphScaleSide::Left, GraphScaleSide::Right};
    EXPECT_FALSE(hasRightScale(g));
    // A value that is not a side is the left.
    g.seriesScales = {static_cast<GraphScaleSide>(7)};
    EXPECT_EQ(seriesScale(g, 0), GraphScaleSide::Left);
    EXPECT_EQ(seriesScale(g, 5), GraphScaleSide::Left);
}

TEST(GraphScales, EachScaleRangesOverItsOwnSeries) {
    Graph g = twoScaleGraph();
    EXPECT_TRUE(hasRightScale(g));
    const ValueRange left = valueRange(g);
    EXPECT_DOUBLE_EQ(left.min, -6 - 1e-9);
    EXPECT_DOUBLE_EQ(left.max, 106 + 1e-9);
    const ValueRange right = valueRange(g, GraphScaleSide::Right);
    EXPECT_DOUBLE_EQ(right.min, 1 - 0.18 - 1e-9);
    EXPECT_DOUBLE_EQ(right.max, 4 + 0.18 + 1e-9);
    EXPECT_EQ(valueRange(g, GraphScaleSide::Left).max, left.max);

    // A fixed range is the left scale's; the right stays with its data.
    g.autoRange = false;
    g.fixedMin = 0;
    g.fixedMax = 1000;
    EXPECT_EQ(valueRange(g).max, 1000);
    EXPECT_DOUBLE_EQ(valueRange(g, GraphScaleSide::Right).max, right.max);
    g.autoRange = true;

    // Each series maps against its own scale: both tops sit at the same height.
    g.rightMargin = 40;
    const GraphScale s = graphScale(g);
    ASSERT_TRUE(s.hasRightScale);
    EXPECT_EQ(s.plot.width, 464 - 56 - 40);
    const GraphScale r = sideScale(s, GraphScaleSide::Right);
    EXPECT_EQ(r.minValue, s.rightMinValue);
    EXPECT_EQ(r.maxValue, s.rightMaxValue);
    EXPECT_EQ(valueY(s, 100), valueY(r, 4));
    EXPECT_EQ(valueY(s, 0), valueY(r, 1));
    EXPECT_EQ(sideScale(s, GraphScaleSide::Left).maxValue, s.maxValue);
}

TEST(GraphScales, TicksLabelsLegendAndTooltipUseTheScaleFormat) {
    Graph g = twoScaleGraph();
    const ValueRange left = valueRange(g);
    const std::vector<double> ticks = valueTicks(left.min, left.max, g.leftFormat);
    EXPECT_EQ(ticks, (std::vector<double>{0, 25, 50, 75, 100}));
    // The margin measures the labels as the format writes them: "100u" is 4 bytes.
    EXPECT_EQ(chooseLeftMargin(10, 464, {100}, nullFontWidth, g.leftFormat), 4 * 8 + 14);
    EXPECT_EQ(chooseLeftMargin(10, 464, {100}, nullFontWidth), 3 * 8 + 14);

    EXPECT_EQ(legendText(g.series[0], scaleFormat(g, seriesScale(g, 0))), "rate 100u");
    EXPECT_EQ(legendText(g.series[1], scaleFormat(g, seriesScale(g, 1))), "count 4");

    g.leftMargin = 56;
    g.rightMargin = 8; // pw 400, ph 200
    GraphScale s = graphScale(g);
    graphPointerMoved(g, s.plot.left + 200, s.plot.top + 100); // sample 1, the middle of both ranges
    EXPECT_EQ(tooltipText(g, s), "b  v=50u / 2.5  rate 50u  count 2");
    // Without a series on the right the tooltip has one value under the pointer.
    g.seriesScales.clear();
    s = graphScale(g);
    EXPECT_EQ(tooltipText(g, s).substr(0, 10), "b  v=50u  ");
}

// The paint reads the formats and the assignment of scales, so the key does.
TEST(GraphScales, BodyKeyHoldsFormatsAndScales) {
    const Graph g = twoScaleGraph();
    const std::string key = graphBodyKey(g);
    Graph other = g;
    other.leftFormat.label = nullptr;
    EXPECT_NE(graphBodyKey(other), key);
    other = g;
    other.leftFormat.step = nullptr;
    EXPECT_NE(graphBodyKey(other), key);
    other = g;
    other.rightFormat.label = unitLabel;
    EXPECT_NE(graphBodyKey(other), key);
    other = g;
    other.rightFormat.step = quarterStep;
    EXPECT_NE(graphBodyKey(other), key);
    other = g;
    other.seriesScales = {GraphScaleSide::Right, GraphScaleSide::Left};
    EXPECT_NE(graphBodyKey(other), key);
    // The margins are chosen by the paint from the rest.
    other = g;
    other.rightMargin = 30;
    EXPECT_EQ(graphBodyKey(other), key);
}

// A scroll tells by the rest key alone whether the graph is its last
// painting with other line values and time labels: the rest key must leave
// out exactly those, and the body key must be the rest key followed by them.
TEST(GraphScales, RestKeyHoldsAllButLineValuesAndLabels) {
    const Graph g = twoScaleGraph();
    const std::string rest = graphRestKey(g);
    EXPECT_EQ(graphBodyKeyFrom(g, rest), graphBodyKey(g));
    EXPECT_EQ(graphBodyKey(g).compare(0, rest.size(), rest), 0);
    struct Change {
        const char* what;
        void (*apply)(Graph&);
        bool restChanges;
    };
    const std::vector<Change> changes = {
        {"a line value", [](Graph& o) { o.series[0].values.back() += 1.0; }, false},
        {"a value more", [](Graph& o) { o.series[1].values.push_back(3.0); }, false},
        {"a time label", [](Graph& o) { o.xLabels.push_back("-9s"); }, false},
        {"a series' name", [](Graph& o) { o.series[0].name += "x"; }, true},
        {"a series' colour", [](Graph& o) { o.series[1].colour.g ^= 1; }, true},
        {"a series more", [](Graph& o) { addSeries(o, "c", Rgb{1, 1, 1}, {}); }, true},
        {"the view", [](Graph& o) { o.viewOffset += 0.5; }, true},
        {"the grid colour", [](Graph& o) { o.gridColour.r ^= 1; }, true},
        {"a scale's writing", [](Graph& o) { o.leftFormat.label = nullptr; }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Graph other = g;
        c.apply(other);
        EXPECT_NE(graphBodyKey(other), graphBodyKey(g));
        EXPECT_EQ(graphRestKey(other) != rest, c.restChanges);
        EXPECT_EQ(graphBodyKeyFrom(other, graphRestKey(other)), graphBodyKey(other));
    }
}

TEST(GraphPolyline, InnerPointsOfFlatRunsAreDropped) {
    struct Case {
        const char* what;
        std::vector<XPoint> in;
        std::vector<XPoint> out;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"two points", {{0, 5}, {10, 5}}, {{0, 5}, {10, 5}}},
        {"flat run", {{0, 5}, {7, 5}, {14, 5}, {21, 5}}, {{0, 5}, {21, 5}}},
        {"run between slopes", {{0, 9}, {7, 5}, {14, 5}, {21, 5}, {28, 2}}, {{0, 9}, {7, 5}, {21, 5}, {28, 2}}},
        {"two runs", {{0, 5}, {1, 5}, {2, 5}, {3, 8}, {4, 8}, {5, 8}}, {{0, 5}, {2, 5}, {3, 8}, {5, 8}}},
        {"repeated points", {{3, 4}, {3, 4}, {3, 4}, {6, 4}}, {{3, 4}, {6, 4}}},
        {"no run", {{0, 1}, {1, 2}, {2, 1}, {3, 2}}, {{0, 1}, {1, 2}, {2, 1}, {3, 2}}},
        {"turning back is kept", {{0, 5}, {10, 5}, {4, 5}}, {{0, 5}, {10, 5}, {4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<XPoint> points = c.in;
        dropInnerPointsOfFlatRuns(points);
        ASSERT_EQ(points.size(), c.out.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.out[i].x) << i;
            EXPECT_EQ(points[i].y, c.out[i].y) << i;
        }
    }
}

namespace {

// What a body paint records of the graph as it stands.
void recordPainting(Graph& g) {
    GraphBodyRecord& r = g.painted;
    r.valid = true;
    r.restKey = graphRestKey(g);
    r.key = graphBodyKey(g);
    r.scale = graphScale(g);
    r.values.clear();
    for (const GraphSeries& s : g.series) r.values.push_back(s.values);
    r.legendTexts = legendTexts(g);
    r.xLabels = g.xLabels;
    r.timeLabels.clear();
    for (long long i : timeLabelIndices(r.scale, g.xLabels.size()))
        r.timeLabels.push_back(g.xLabels[static_cast<std::size_t>(i)]);
}

// Every visible sample's box, united over the series, worked out afresh.
std::vector<FrameArea> boxesOf(const Graph& g) {
    const GraphScale scale = graphScale(g);
    const long long first = std::max(scale.firstIndex, 0LL);
    const long long end = std::min(scale.endIndex, static_cast<long long>(sampleCount(g)));
    std::vector<FrameArea> boxes(static_cast<std::size_t>(std::max(end - first, 0LL)),
                                 FrameArea{kFarEdge, kFarEdge, -kFarEdge, -kFarEdge});
    for (std::size_t k = 0; k < g.series.size(); ++k) {
        const std::vector<XPoint> points =
            linePoints(scale, sideScale(scale, seriesScale(g, k)), g.series[k].values, false);
        for (std::size_t j = 0; j < points.size() && j < boxes.size(); ++j)
            boxes[j] = uniteAreas(boxes[j], pointBox(points, j));
    }
    return boxes;
}

} // namespace

// A scroll works out the boxes of the samples it paints from those of the
// painting it moves, each moved by its step where its neighbours keep their
// offsets: they must be the boxes worked out afresh, for lines of every kind
// (flat runs, slopes, sharp zigzags whose joins are mitred), graphs of
// several widths (steps of one or two sizes, in every pattern) and views
// zoomed in. The seed is printed; KOVANLETH_BOXES_SEED replays one.
TEST(GraphScroll, MovedBoxesAreTheBoxesOfTheNewPainting) {
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_BOXES_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::printf("moved boxes: KOVANLETH_BOXES_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    DrawContext dc;
    struct Case {
        int width;
        std::size_t samples;
        double span; // viewSpan: 0 shows all
    };
    for (const Case& c : {Case{920, 120, 0}, Case{600, 120, 0}, Case{920, 50, 0}, Case{333, 97, 0},
                          Case{920, 120, 23}, Case{1500, 120, 0}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", samples " + std::to_string(c.samples) + ", seed " +
                     std::to_string(seed));
        Graph g = makeGraph(20, 70, c.width, 220);
        clearSeries(g);
        g.autoRange = false; // the range stays: the plot scrolls
        g.fixedMin = 0.0;
        g.fixedMax = 100.0;
        g.viewSpan = c.span;
        g.viewOffset = c.span > 0 ? 40.0 : 0.0;
        double level = 50.0;
        auto next = [&]() {
            switch (random() % 4) {
            case 0: break; // flat
            case 1: level = static_cast<double>(random() % 70 + 15); break;
            case 2: level = level > 50 ? 15.0 : 85.0; break; // sharp zigzag
            default: level = std::max(15.0, std::min(85.0, level + static_cast<double>(random() % 11) - 5.0));
            }
            return level;
        };
        std::vector<double> a;
        std::vector<double> b;
        for (std::size_t i = 0; i < c.samples; ++i) {
            a.push_back(next());
            b.push_back(static_cast<double>(random() % 3) * 20.0);
        }
        addSeries(g, "a", Rgb{200, 30, 30}, a);
        addSeries(g, "b", Rgb{30, 80, 200}, b);
        g.xLabels.assign(c.samples, std::string());
        recordPainting(g);
        int scrolls = 0;
        for (int round = 0; round < 60; ++round) {
            for (GraphSeries& s : g.series) {
                s.values.erase(s.values.begin());
                s.values.push_back(&s == &g.series[0] ? next() : static_cast<double>(random() % 3) * 20.0);
            }
            const std::optional<BodyMove> move = graphBodyMove(dc, g);
            if (move) {
                ++scrolls;
                ASSERT_TRUE(g.scrollBoxes.valid);
                const std::vector<FrameArea> wanted = boxesOf(g);
                ASSERT_EQ(g.scrollBoxes.boxes.size(), wanted.size()) << "round " << round;
                for (std::size_t j = 0; j < wanted.size(); ++j) {
                    const FrameArea& got = g.scrollBoxes.boxes[j];
                    EXPECT_TRUE(got.left == wanted[j].left && got.top == wanted[j].top &&
                                got.right == wanted[j].right && got.bottom == wanted[j].bottom)
                        << "round " << round << ", sample " << j << ": " << got.left << "," << got.top << ","
                        << got.right << "," << got.bottom << " against " << wanted[j].left << "," << wanted[j].top
                        << "," << wanted[j].right << "," << wanted[j].bottom;
                }
                if (HasFailure()) return;
            }
            recordPainting(g);
        }
        EXPECT_GT(scrolls, 40) << "the graph hardly scrolled: little was compared";
    }
}

// A frame asks for a line's points several times and the next frame asks for
// the last ones again: whatever was asked before, the points are those of
// the scales and values asked for now. Each case changes one thing the
// points are worked out from, after the points of the unchanged ones.
TEST(GraphPolyline, PointsFollowEveryChangeOfScaleAndValues) {
    Graph g = makeGraph(20, 70, 920, 220);
    clearSeries(g);
    std::vector<double> values;
    for (int i = 0; i < 120; ++i) values.push_back(static_cast<double>((i * 37) % 101));
    addSeries(g, "a", Rgb{1, 2, 3}, values);
    g.autoRange = false;
    g.fixedMax = 100.0;
    const GraphScale base = graphScale(g);
    auto expected = [](const GraphScale& sc, const GraphScale& vs, const std::vector<double>& v) {
        std::size_t from = 0;
        std::size_t to = 0;
        visibleSlice(sc, v.size(), from, to);
        std::vector<XPoint> points;
        for (std::size_t i = from; i < to; ++i)
            points.push_back(XPoint{static_cast<short>(sampleX(sc, static_cast<long long>(i))),
                                    static_cast<short>(valueY(vs, v[i]))});
        return points;
    };
    struct Case {
        const char* what;
        void (*change)(GraphScale& sc, GraphScale& vs, std::vector<double>& v);
    };
    const std::vector<Case> cases = {
        {"nothing", [](GraphScale&, GraphScale&, std::vector<double>&) {}},
        {"the plot's left", [](GraphScale& sc, GraphScale&, std::vector<double>&) { sc.plot.left += 3; }},
        {"the offset", [](GraphScale& sc, GraphScale&, std::vector<double>&) { sc.viewOffset += 0.25; }},
        {"the step", [](GraphScale& sc, GraphScale&, std::vector<double>&) { sc.pixelsPerSample *= 1.01; }},
        {"the first sample", [](GraphScale& sc, GraphScale&, std::vector<double>&) { sc.firstIndex += 2; }},
        {"the last sample", [](GraphScale& sc, GraphScale&, std::vector<double>&) { sc.endIndex -= 3; }},
        {"the plot's top", [](GraphScale&, GraphScale& vs, std::vector<double>&) { vs.plot.top += 5; }},
        {"the plot's height", [](GraphScale&, GraphScale& vs, std::vector<double>&) { vs.plot.height -= 9; }},
        {"the top value", [](GraphScale&, GraphScale& vs, std::vector<double>&) { vs.maxValue = 150.0; }},
        {"the bottom value", [](GraphScale&, GraphScale& vs, std::vector<double>&) { vs.minValue = -50.0; }},
        {"a value", [](GraphScale&, GraphScale&, std::vector<double>& v) { v[60] += 40.0; }},
        {"a value fewer", [](GraphScale&, GraphScale&, std::vector<double>& v) { v.pop_back(); }},
        {"the values moved on by one",
         [](GraphScale&, GraphScale&, std::vector<double>& v) {
             v.erase(v.begin());
             v.push_back(7.0);
         }},
        {"moved on by one, the view moved too",
         [](GraphScale& sc, GraphScale&, std::vector<double>& v) {
             v.erase(v.begin());
             v.push_back(7.0);
             sc.viewOffset += 1.0;
         }},
        {"moved on by one, a view of some of them",
         [](GraphScale& sc, GraphScale&, std::vector<double>& v) {
             v.erase(v.begin());
             v.push_back(7.0);
             sc.firstIndex = 30;
             sc.endIndex = 70;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphScale sc = base;
        GraphScale vs = base;
        std::vector<double> v = values;
        (void)linePoints(base, base, values, false); // the unchanged ones first
        c.change(sc, vs, v);
        for (bool dropFlat : {false, true}) {
            std::vector<XPoint> wanted = expected(sc, vs, v);
            if (dropFlat) dropInnerPointsOfFlatRuns(wanted);
            const std::vector<XPoint> got = linePoints(sc, vs, v, dropFlat);
            ASSERT_EQ(got.size(), wanted.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].x, wanted[i].x) << i;
                EXPECT_EQ(got[i].y, wanted[i].y) << i;
            }
        }
    }
}

namespace {
std::string kilo(double v) { return std::to_string(static_cast<long long>(v / 1000)) + "k"; }
} // namespace

// The paint writes a scale's labels through tickLabels, which keeps the last
// ones: after every change of what they are written from (the ticks, the
// step, the format's writer, the scale from zero or not, the side), they
// must be tickLabel's of the ticks asked for.
TEST(GraphScales, TickLabelsFollowWhatTheyAreWrittenFrom) {
    Graph g = twoScaleGraph();
    struct Ask {
        const char* what;
        GraphScaleSide side;
        std::vector<double> ticks;
        double step;
        GraphValueLabel leftLabel;
        bool fromZero;
    };
    const std::vector<Ask> asks = {
        {"first", GraphScaleSide::Left, {0, 25, 50}, 25, unitLabel, false},
        {"again", GraphScaleSide::Left, {0, 25, 50}, 25, unitLabel, false},
        {"a tick more", GraphScaleSide::Left, {0, 25, 50, 75}, 25, unitLabel, false},
        {"a tick moved", GraphScaleSide::Left, {0, 25, 50, 76}, 25, unitLabel, false},
        {"the other writer", GraphScaleSide::Left, {0, 25, 50, 76}, 25, kilo, false},
        {"no writer", GraphScaleSide::Left, {0, 25, 50, 76}, 25, nullptr, false},
        {"from zero", GraphScaleSide::Left, {0, 0.005, 0.01}, 0.005, nullptr, true},
        {"another step", GraphScaleSide::Left, {0, 0.005, 0.01}, 0.0025, nullptr, true},
        {"the right side", GraphScaleSide::Right, {0, 0.005, 0.01}, 0.0025, nullptr, true},
        {"the left again", GraphScaleSide::Left, {0, 0.005, 0.01}, 0.0025, nullptr, true},
        {"+0", GraphScaleSide::Left, {0.0, 0.005, 0.01}, 0.0025, nullptr, false},
        {"-0 for +0", GraphScaleSide::Left, {-0.0, 0.005, 0.01}, 0.0025, nullptr, false},
        {"none", GraphScaleSide::Left, {}, 0.0025, nullptr, true},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.what);
        g.leftFormat.label = a.leftLabel;
        g.scalesFromZero = a.fromZero;
        std::vector<std::string> wanted;
        for (double v : a.ticks) wanted.push_back(tickLabel(g, a.side, v, a.step));
        EXPECT_EQ(tickLabels(g, a.side, a.ticks, a.step), wanted);
    }
}
