// The graph's scaling, tick and label arithmetic and its view changes fed any
// doubles: NaN, infinities, huge and denormal values, equal fixed limits,
// spans and offsets of any size. Everything must end, stay within its stated
// bounds and convert no out-of-range double to an integer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/monitor_graph_units.h"
#include "fuzz_support.h"
#include "toolkit/smooth_style.h"
#include "widgets/graph.h"

namespace {

// Mostly the values that break arithmetic, sometimes any bit pattern.
double pickDouble(FuzzedDataProvider& in) {
    // Pairs drawn from this table also break plain arithmetic: max() minus lowest() overflows to
    // infinity, infinity minus infinity is NaN, and -0.0 compares equal to 0.0.
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      5.0,
                                      1e-9,
                                      1e300,
                                      -1e300,
                                      1e18,
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    // An input that has run out also lands here and gets the first entry, 0.0, because the
    // provider then returns the low end of every range.
    case 0:
        return in.PickValueInArray(kSpecial);
    // Lies between lowest() and max(), so it is finite; NaN and the infinities come only from the
    // other two cases.
    case 1:
        return in.ConsumeFloatingPoint<double>();
    // All 64 bits come from the input, which reaches NaNs with any payload and denormals the table
    // does not list. The bits are copied with memcpy because reading them through a cast pointer
    // would break the aliasing rules.
    default: {
        std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
        double d;
        static_assert(sizeof d == sizeof bits, "64-bit doubles");
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

// Callers pass min and max unordered and possibly NaN, so valueTicks has to cope with a reversed
// or meaningless range.
void checkTicks(double min, double max, const GraphValueFormat& format = {}) {
    std::vector<double> ticks = valueTicks(min, max, format);
    FUZZ_CHECK(ticks.size() <= kMaxValueTicks);
    // Strictly rising also rules out repeats, such as a step too small to change a huge value. A
    // NaN in a list of two or more fails as well, since every comparison with it is false. An
    // empty list or a single tick passes.
    for (std::size_t i = 1; i < ticks.size(); ++i) FUZZ_CHECK(ticks[i] > ticks[i - 1]);
    // The measuring function stands in for a font at 8 pixels per byte, so a five-byte label
    // counts as 40. Whatever the ticks, the margin may not come out below the 56 passed in.
    int margin = chooseLeftMargin(
        56, 920, ticks, [](const std::string& s) { return static_cast<int>(s.size()) * 8; }, format);
    FUZZ_CHECK(margin >= 56);
}

// Works the scale out afresh from g, then runs what depends on it. It draws its sample positions
// and values from the same input, so each call also uses up bytes that later steps would have
// read.
void checkScale(const Graph& g, FuzzedDataProvider& in) {
    GraphScale scale = graphScale(g);
    std::vector<long long> indices = timeLabelIndices(scale, g.xLabels.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // With no labels the upper bound is 0 and no index can pass, so the list must then be
        // empty.
        FUZZ_CHECK(indices[i] >= 0 && indices[i] < static_cast<long long>(g.xLabels.size()));
        if (i > 0) FUZZ_CHECK(indices[i] > indices[i - 1]);
    }
    (void)sampleX(scale, in.ConsumeIntegralInRange<long long>(-1000, 1000));
    (void)valueY(scale, pickDouble(in));
    (void)valueOffset(scale, pickDouble(in));
    (void)hoverIndex(g, scale);
    (void)crosshairVisible(g, scale);
    (void)tooltipText(g, scale);
    for (const GraphSeries& s : g.series) (void)legendText(s);
    checkTicks(scale.minValue, scale.maxValue);
    // The right-hand limits are tested only when the scale says it has a right side.
    if (scale.hasRightScale) checkTicks(scale.rightMinValue, scale.rightMaxValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // This global outlives the call, so it is reset to make a run depend on its input alone.
    smoothStyle = SmoothStyle{};

    // The free functions on their own.
    (void)niceStep(pickDouble(in));
    (void)formatGraphValue(pickDouble(in));
    checkTicks(pickDouble(in), pickDouble(in));
    // The monitor's byte units.
    (void)humanSizeValue(pickDouble(in));
    // The tick bounds must hold for the byte units' own step function too, not just for the
    // default format.
    checkTicks(pickDouble(in), pickDouble(in), GraphValueFormat{humanSizeValue, humanSizeStep});
    (void)labelSlots(in.ConsumeIntegral<int>());
    (void)labelStep(pickDouble(in), in.ConsumeIntegral<int>());

    // Zero and negative sizes are included, which leave no room for a plot.
    int width = in.ConsumeIntegralInRange<int>(-10, 3000);
    int height = in.ConsumeIntegralInRange<int>(-10, 2000);
    Graph g = makeGraph(20, 20, width, height);
    if (in.ConsumeBool()) {
        clearSeries(g);
        int seriesCount = in.ConsumeIntegralInRange<int>(0, 3);
        for (int k = 0; k < seriesCount; ++k) {
            // The number of values is drawn per series and the number of labels separately below,
            // so series can differ in length and labels can be fewer or more than the points.
            std::vector<double> values(in.ConsumeIntegralInRange<std::size_t>(0, 130));
            for (double& v : values) v = pickDouble(in);
            addSeries(g, "S", Rgb{1, 2, 3}, values);
            GraphSeries& s = g.series.back();
            s.kind = static_cast<SeriesKind>(in.ConsumeIntegralInRange<int>(0, 3));
            if (s.kind != SeriesKind::Line) {
                // One candle per value, so that both vectors can be read with the same index.
                s.candles.resize(values.size());
                for (Candle& c : s.candles) c = Candle{pickDouble(in), pickDouble(in), pickDouble(in), pickDouble(in)};
            }
        }
        std::vector<std::string> labels(in.ConsumeIntegralInRange<std::size_t>(0, 140), "9:30");
        setXLabels(g, labels);
    }
    g.autoRange = in.ConsumeBool();
    g.fixedMin = pickDouble(in);
    // Half the time the fixed range has no height, so dividing by max minus min would divide by 0.
    g.fixedMax = in.ConsumeBool() ? g.fixedMin : pickDouble(in);
    if (in.ConsumeBool()) {
        // Written straight into the fields, so the first checkScale sees views that did not come
        // through zoomGraph or panGraph.
        g.viewOffset = pickDouble(in);
        g.viewSpan = pickDouble(in);
    }
    g.minLeftMargin = in.ConsumeIntegralInRange<int>(0, 400);
    g.leftMargin = in.ConsumeIntegralInRange<int>(0, 400);
    // Sized without regard to the number of series, so there may be fewer sides than series, or
    // more.
    g.seriesScales.resize(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (GraphScaleSide& side : g.seriesScales)
        side = static_cast<GraphScaleSide>(in.ConsumeIntegralInRange<int>(0, 2));
    g.rightMargin = in.ConsumeIntegralInRange<int>(0, 400);
    if (in.ConsumeBool()) g.leftFormat = GraphValueFormat{humanSizeValue, humanSizeStep};
    g.base.focused = true;
    int viewChanges = 0;
    g.onViewChanged = [&viewChanges](double, double) { ++viewChanges; };

    (void)valueRange(g);
    checkScale(g, in);

    // Ends because choosing the action takes at least one byte while any remain.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            zoomGraph(g, pickDouble(in), pickDouble(in));
            break;
        case 1:
            panGraph(g, in.ConsumeBool() ? PanDirection::Left : PanDirection::Right);
            break;
        case 2:
            (void)pressGraph(g, in.ConsumeIntegralInRange<int>(-40000, 40000),
                             in.ConsumeIntegralInRange<int>(-40000, 40000), in.ConsumeIntegralInRange<int>(0, 6));
            break;
        case 3:
            graphPointerMoved(g, in.ConsumeIntegralInRange<int>(-40000, 40000),
                              in.ConsumeIntegralInRange<int>(-40000, 40000));
            break;
        case 4:
            (void)keyGraph(g, in.PickValueInArray({0x2bUL, 0x3dUL, 0x2dUL, 0x52UL, 0x72UL, 0xff50UL, 0xff51UL,
                                                   0xff53UL, 0x41UL}));
            break;
        case 5:
            // Drawn in any order, so a drag may be ended, or the pointer moved, with no press
            // before it.
            endDrag(g);
            break;
        case 6:
            resetZoom(g);
            break;
        }
        // Checked after every step, so a failure points at the action that has just run.
        checkScale(g, in);
    }
    return 0;
}
