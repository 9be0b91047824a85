#include "widgets/graph_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool zeroBasedSpan(double lo, double hi, AxisStepRule stepOf, AxisSpan& span) {
    if (hi < lo || hi == 0) {
        // Nothing to show, or an idle device: the axis of no samples.
        span = AxisSpan{0.0, 1.0, stepOf(1.0)};
        return true;
    }
    if (!(lo >= 0) || !std::isfinite(hi)) return false;
    const double step = stepOf(hi);
    if (!(step > 0) || !std::isfinite(step)) return false;
    const double least = hi * (1 + kTopRoom);
    double top = std::ceil(least / step) * step;
    if (top <= hi) top += step;
    // At magnitudes where adding a step is lost to rounding there is no
    // step above: the scale ends on the value itself.
    if (!(top > hi) || !std::isfinite(top)) top = hi;
    span = AxisSpan{0.0, top, step};
    return true;
}

int stepDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step)) return 0;
    double scaled = step;
    for (int d = 0; d < 9; ++d) {
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) return d;
        scaled *= 10;
    }
    return 9;
}

std::string trimmedFixed(double v, int decimals) {
    // Written once into room on the stack: every label the graph shows
    // fits, and what does not (a value near the largest double) is written
    // again into room of its length.
    char room[64];
    const int length = std::snprintf(room, sizeof room, "%.*f", decimals, v);
    if (length <= 0) return std::string();
    std::string text;
    if (static_cast<std::size_t>(length) < sizeof room) {
        text.assign(room, static_cast<std::size_t>(length));
    } else {
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(&text[0], text.size(), "%.*f", decimals, v);
        text.resize(static_cast<std::size_t>(length));
    }
    if (text.find('.') == std::string::npos) return text; // "nan", "inf"
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string formatTickValue(double v, double step) { return trimmedFixed(v, std::max(2, stepDecimals(step))); }

long long roundTimeStep(double span, int slots) {
    static constexpr long long kSteps[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800, 3600};
    const double least = slots > 0 ? std::ceil(span / slots) : span;
    if (!(least > 1)) return 1;
    for (long long s : kSteps)
        if (s >= least) return s;
    if (least > 1e15) return 1000000000000000LL; // beyond any history
    return static_cast<long long>(std::ceil(least / 3600)) * 3600;
}

std::vector<long long> ticksFromNewest(long long first, long long end, long long count, long long step) {
    std::vector<long long> ticks;
    if (step < 1 || count < 1) return ticks;
    if (end > count) end = count;
    if (first < 0) first = 0;
    if (end <= first) return ticks;
    // The newest tick at or before end - 1 on the walk back from count - 1.
    const long long behind = (count - 1) - (end - 1);
    long long i = (count - 1) - (behind + step - 1) / step * step;
    for (; i >= first; i -= step) ticks.push_back(i);
    std::reverse(ticks.begin(), ticks.end());
    return ticks;
}
