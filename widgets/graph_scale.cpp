#include "widgets/graph_scale.h"

#include "widgets/graph_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "toolkit/display_scale.h"

namespace {

// Sample indices stay exactly representable and convertible.
constexpr double kIndexLimit = 1e15;

} // namespace


long long truncIndex(double v) {
    if (std::isnan(v)) return 0;
    v = std::max(-kIndexLimit, std::min(kIndexLimit, v));
    return static_cast<long long>(v);
}

std::string formatGraphValue(double v) { return trimmedFixed(v, 2); }

std::string formatScaleValue(const GraphValueFormat& format, double v) {
    return format.label ? format.label(v) : formatGraphValue(v);
}

double scaleStep(const GraphValueFormat& format, double range) {
    return format.step ? format.step(range) : niceStep(range);
}

namespace {

// 10^floor(log10(a)), the decade a lies in. For the values a graph shows it is
// found by comparison with the powers of ten a double holds exactly (and
// their correctly rounded reciprocals): watching then never calls libm's
// logarithm and power code, whose pages would stay mapped for the whole run.
// Other values go the library's way.
double decadeOf(double a) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kLast = 22;
    if (a >= 1.0 && a < kPowers[kLast]) {
        int k = 0;
        while (kPowers[k + 1] <= a) ++k;
        return kPowers[k];
    }
    if (a < 1.0 && a >= 1.0 / kPowers[kLast]) {
        int k = 1;
        while (a < 1.0 / kPowers[k]) ++k;
        return 1.0 / kPowers[k];
    }
    if (a == 0.0) return 0.0; // as 10^-inf
    return std::pow(10.0, std::floor(std::log10(a)));
}

} // namespace

double niceStep(double range) {
    const double a = range / 6;
    const double p = decadeOf(a);
    const double q = a / p;
    if (q < 1.5) return p;
    if (q < 3.5) return 2 * p;
    if (q < 7.5) return 5 * p;
    return 10 * p;
}

ValueRange flatValueRange(double v) {
    // An idle device: the same axis as no samples at all.
    if (v == 0) return ValueRange{0.0, 1.0};
    if (!std::isfinite(v)) return ValueRange{v, v}; // no scale: drawn on the middle line
    // Wide enough for ticks a hundredth apart at least, so that the labels
    // differ in their two decimals; near the largest doubles the range stays
    // finite.
    const double pad = std::max(std::fabs(v) * 0.06, 0.5);
    const double highest = std::numeric_limits<double>::max();
    return ValueRange{std::max(v - pad, -highest), std::min(v + pad, highest)};
}

GraphScale sideScale(const GraphScale& scale, GraphScaleSide side) {
    if (side != GraphScaleSide::Right) return scale;
    GraphScale right = scale;
    right.minValue = scale.rightMinValue;
    right.maxValue = scale.rightMaxValue;
    return right;
}



std::vector<double> valueTicks(double min, double max) { return valueTicks(min, max, GraphValueFormat{}); }

std::vector<double> valueTicks(double min, double max, const GraphValueFormat& format) {
    return valueTicksEvery(min, max, scaleStep(format, max - min));
}

std::vector<double> valueTicksEvery(double min, double max, double step) {
    std::vector<double> ticks;
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    double tick = std::ceil(min / step) * step;
    if (!std::isfinite(tick)) return ticks;
    while (tick <= max && ticks.size() < kMaxValueTicks) {
        // The tick on zero, reached as -0 (ceil of a small negative fraction)
        // or as a rounding remainder of the additions, is written "0".
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
        const double next = tick + step;
        if (next == tick) break; // the step is lost to rounding at this magnitude
        tick = next;
    }
    return ticks;
}

int chooseLeftMargin(int minLeftMargin, int widgetWidth, const std::vector<double>& ticks,
                     const std::function<int(const std::string&)>& labelWidth, const GraphValueFormat& format) {
    std::vector<std::string> labels;
    for (double v : ticks) labels.push_back(formatScaleValue(format, v));
    return chooseMargin(minLeftMargin, widgetWidth, labels, labelWidth);
}

int chooseMargin(int minMargin, int widgetWidth, const std::vector<std::string>& labels,
                 const std::function<int(const std::string&)>& labelWidth) {
    int widest = 0;
    for (const std::string& label : labels) widest = std::max(widest, labelWidth(label));
    const int lw = widest + scaled(14);
    int margin = std::max(minMargin, lw);
    if (widgetWidth / 3 < margin) margin = std::max(widgetWidth / 3, minMargin);
    return margin;
}

int labelSlots(int plotWidth) { return plotWidth < scaled(180) ? 1 : plotWidth / scaled(90); }

long long labelStep(double span, int slots) {
    const double d = std::ceil(span / slots);
    if (!(d >= 1)) return 1; // no samples: still advance so the walk ends
    return truncIndex(d);
}

std::vector<long long> timeLabelIndices(const GraphScale& scale, std::size_t labelCount) {
    if (scale.ticksFromNewest) {
        const long long step = roundTimeStep(scale.visibleSpan, labelSlots(scale.plot.width));
        return ticksFromNewest(scale.firstIndex, std::min(scale.endIndex, static_cast<long long>(labelCount)),
                               scale.samples, step);
    }
    std::vector<long long> indices;
    const long long d = labelStep(scale.visibleSpan, labelSlots(scale.plot.width));
    long long i = scale.firstIndex;
    if (i < 0) i += ((-i + d - 1) / d) * d; // first index of the walk that is not negative
    const long long end = std::min(scale.endIndex, static_cast<long long>(labelCount));
    for (; i < end; i += d) indices.push_back(i);
    return indices;
}

// The visible part [from, to) of a series of `length` samples.
void visibleSlice(const GraphScale& scale, std::size_t length, std::size_t& from, std::size_t& to) {
    const long long first = std::max(scale.firstIndex, 0LL);
    const long long end = std::min(scale.endIndex, static_cast<long long>(length));
    from = static_cast<std::size_t>(first);
    to = end > first ? static_cast<std::size_t>(end) : from;
}
