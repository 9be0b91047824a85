// The rules of the graph's axes for a chart read at a glance, as plain
// arithmetic: a value scale that starts at 0 for data that never goes below
// it and ends on the next step above the visible maximum, tick labels with as
// many decimals as their step needs (so neighbouring labels differ), and
// time ticks every round number of samples counted back from the newest.
// Used by the graph's scale arithmetic and its paint; never touches X.
#pragma once

#include <string>
#include <vector>

// A value scale: its ends and the step of its ticks.
struct AxisSpan {
    double min = 0.0;
    double max = 1.0;
    double step = 0.0; // 0: no ticks
};

// The scale of data between lo and hi that are never negative: 0 up to the
// next multiple of step above hi with room for its line, the least one at
// least kTopRoom of hi above it (a rate divided by a second and a bit,
// 39.96 for 40 discards, would otherwise run along the top line, where a
// sharp peak's join reaches past the widget), where step = stepOf(hi), the
// scale's own rule for a range of 0..hi. Nothing visible (hi < lo) or all 0: 0..1 with stepOf(1).
// lo below 0 is not for this rule: false, and the caller keeps its own.
// Infinite or NaN values give false too.
using AxisStepRule = double (*)(double range);
constexpr double kTopRoom = 0.05;
bool zeroBasedSpan(double lo, double hi, AxisStepRule stepOf, AxisSpan& span);

// The decimals a multiple of step needs to be written exactly, 0..9: 0 for
// whole steps, 1 for 0.5 or 0.2, 3 for 0.005. Steps that are not finite or
// not positive need 0.
int stepDecimals(double step);

// v in fixed notation with at least two and as many decimals as the step
// needs, trailing zeros and a final "." dropped: the graph's value writing
// ("12.5", "100") for steps of a hundredth and more, and "0.005" where two
// decimals would write both 0.005 and 0.01 as "0.01".
std::string formatTickValue(double v, double step);
// v in fixed notation with `decimals` digits after the ".", then its
// trailing "0"s and a "." left last removed ("nan" and "inf" as printf
// writes them): the writing of formatTickValue and formatGraphValue.
std::string trimmedFixed(double v, int decimals);

// The samples between two time ticks: the least of 1, 2, 5, 10, 15, 20, 30,
// 60, 120, 300, 600, 900, 1200, 1800, 3600 and then multiples of 3600, that
// is at least span / slots, so that ticks on samples taken a second apart
// fall on round ages. Never below 1.
long long roundTimeStep(double span, int slots);

// The sample indices with a time tick: newest = count - 1, then every step
// samples back, those in [first, end) (the visible samples), oldest first.
std::vector<long long> ticksFromNewest(long long first, long long end, long long count, long long step);
