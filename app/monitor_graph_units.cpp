#include "app/monitor_graph_units.h"

#include <cmath>
#include <cstdint>

#include "stats/human_size.h"
#include "widgets/graph.h"

std::string humanSizeValue(double v) {
    if (!std::isfinite(v)) return formatGraphValue(v);
    const double magnitude = std::trunc(std::fabs(v));
    // 2^64 and beyond: the formatter's largest count.
    const std::uint64_t bytes =
        magnitude >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(magnitude);
    return (v < 0 && bytes > 0 ? "-" : "") + humanSize(bytes);
}

double humanSizeStep(double range) {
    if (!(range > 0) || !std::isfinite(range)) return 0.0;
    const double sixth = range / 6;
    if (sixth < 1) return 1.0; // whole bytes
    double unit = 1.0;
    int steps = 0;
    while (steps < 5 && sixth >= unit * 1024) {
        unit *= 1024;
        ++steps;
    }
    const double step = niceStep(range / unit) * unit;
    // 1000 units read as the next unit's 1000.0: take one of it instead.
    if (steps < 5 && step >= 1000 * unit) return 1024 * unit;
    return step;
}
