// Graph scale: the arithmetic of a graph's axes, on plain numbers. How values
// are written and stepped, the value ticks, the margins their labels need,
// the time label walk, and the mappings of sample indices and values to
// pixels. The graph widget (widgets/graph.h) computes a GraphScale once per
// paint from its fields and draws through these; its scroll comparison
// (widgets/graph_scroll.h) maps old and new samples with them. Pure; never
// touches X.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a value scale writes its values (tick labels, legend values, tooltip
// values) and chooses its tick step. Null members give the graph's own
// writing, formatGraphValue with niceStep's steps. Plain function pointers, so
// that an owner can give a unit of its own (byte rates as human sizes, for
// one) without the graph knowing about it.
using GraphValueLabel = std::string (*)(double value);
using GraphValueStep = double (*)(double range);
struct GraphValueFormat {
    GraphValueLabel label = nullptr; // null: formatGraphValue
    GraphValueStep step = nullptr;   // null: niceStep
};

// The value scale a series is drawn against: the axis on the left, with the
// grid, or a second one whose labels stand right of the plot.
enum class GraphScaleSide : std::int32_t { Left = 0, Right = 1 };

// Where the plot sits for a given leftMargin.
struct PlotArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
};

// Everything the sample and value mappings need, computed once per paint.
struct GraphScale {
    PlotArea plot;
    double pixelsPerSample = 0.0;
    double viewOffset = 0.0;
    double visibleSpan = 0.0;
    double minValue = 0.0;
    double maxValue = 1.0;
    bool hasRightScale = false; // a series is on the right scale
    double rightMinValue = 0.0;
    double rightMaxValue = 1.0;
    double leftStep = 0.0;  // the step of each scale's value ticks
    double rightStep = 0.0;
    long long firstIndex = 0; // floor(viewOffset)
    long long endIndex = 0;   // ceil(viewOffset + span), exclusive
    long long samples = 0;    // the graph's sampleCount
    bool ticksFromNewest = false; // time ticks counted back from the newest sample
};

struct ValueRange {
    double min = 0.0;
    double max = 1.0;
};

// trunc toward zero, kept well inside the 16-bit coordinates of the X
// protocol (only absurd scales, a fixed range far narrower than the data,
// reach the limit); NaN gives 0.
// Inline, as the mappings below: they run for every sample of every paint.
constexpr double kPixelLimit = 30000.0;
inline int truncPixels(double v) {
    if (std::isnan(v)) return 0; // no undefined conversion of NaN or huge doubles
    v = std::max(-kPixelLimit, std::min(kPixelLimit, v));
    return static_cast<int>(v);
}
// trunc toward zero, kept where sample indices stay exactly representable;
// NaN gives 0.
long long truncIndex(double v);

// Fixed notation, two decimals, trailing zeros and a final "." dropped: "12.5", "-0".
std::string formatGraphValue(double v);
// v as the format writes it, and the format's tick step for a range.
std::string formatScaleValue(const GraphValueFormat& format, double v);
double scaleStep(const GraphValueFormat& format, double range);
// 1, 2 or 5 times a power of ten, about a sixth of the range. 0 for a zero range.
double niceStep(double range);
// The axis of samples that all equal v: (0, 1) for 0, as with no samples;
// otherwise v in the middle of a range wide enough for distinct labels.
ValueRange flatValueRange(double v);

// X(i): the middle of sample i's slot.
inline int sampleX(const GraphScale& scale, long long i) {
    return scale.plot.left +
           truncPixels((static_cast<double>(i) - scale.viewOffset + 0.5) * scale.pixelsPerSample);
}
// Pixel offset of v below the plot top (Y(v) - top).
inline int valueOffset(const GraphScale& scale, double v) {
    const double range = scale.maxValue - scale.minValue;
    const int middle = scale.plot.height / 2;
    // A zero or unbounded range has no scale: put everything on the middle line.
    if (range == 0 || !std::isfinite(range)) return middle;
    const double offset = (scale.maxValue - v) / range * scale.plot.height;
    if (!std::isfinite(offset)) return middle;
    return truncPixels(offset);
}
// Y(v). With a zero-height value range every value sits at the vertical middle.
inline int valueY(const GraphScale& scale, double v) { return scale.plot.top + valueOffset(scale, v); }
// The mapping of one scale: the scale itself for the left, with the right
// scale's values as its range for the right.
GraphScale sideScale(const GraphScale& scale, GraphScaleSide side);

// Ticks from ceil(min / step) * step up to max; the tick on zero is +0, never
// -0 or a rounding remainder. Empty when the step is zero or not finite; ends
// early when adding the step no longer changes the tick, and never holds more
// than kMaxValueTicks.
constexpr std::size_t kMaxValueTicks = 1000;
std::vector<double> valueTicks(double min, double max);
// The same with the format's step.
std::vector<double> valueTicks(double min, double max, const GraphValueFormat& format);
// The same with a step of the caller's.
std::vector<double> valueTicksEvery(double min, double max, double step);
// The widest tick label + 14 at scale 1 (14 without ticks), at least minLeftMargin, and
// no more than a third of the widget width unless minLeftMargin is larger.
// Labels are written by the format. The right margin is chosen alike, with 8
// as its least.
int chooseLeftMargin(int minLeftMargin, int widgetWidth, const std::vector<double>& ticks,
                     const std::function<int(const std::string&)>& labelWidth, const GraphValueFormat& format = {});
// The same for tick labels already written.
int chooseMargin(int minMargin, int widgetWidth, const std::vector<std::string>& labels,
                 const std::function<int(const std::string&)>& labelWidth);
// m: 1 below 180 pixels, else one slot per 90 pixels (at scale 1; both grow
// with the scale).
int labelSlots(int plotWidth);
// d = ceil(span / slots); never below 1, so the label walk always advances.
long long labelStep(double span, int slots);
// The sample indices that get a time tick: f, f + d, ... below e, within the
// labels; with ticksFromNewest, every roundTimeStep samples counted back from
// the newest (widgets/graph_axis.h).
std::vector<long long> timeLabelIndices(const GraphScale& scale, std::size_t labelCount);
// The visible part [from, to) of a series of `length` samples.
void visibleSlice(const GraphScale& scale, std::size_t length, std::size_t& from, std::size_t& to);
