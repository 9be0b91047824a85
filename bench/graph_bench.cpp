// The graph's per-paint arithmetic: scaling, ticks, margin, time labels and the
// tooltip for the monitor's two 120-sample series, and a zoomed view of a long
// series, which should cost the same as a short one (only the visible part is walked).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "toolkit/colours.h"
#include "widgets/graph.h"

namespace {

Graph monitorGraph(std::size_t samples) {
    Graph g = makeGraph(20, 70, 920, 220);
    clearSeries(g);
    std::vector<double> rate(samples);
    std::vector<double> count(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // 7919 shares no factor with 1000, so the rates run through all 1000 steps before one
        // repeats: sample 1 gives 919 times 1048576, sample 2 gives 838 times.
        rate[i] = static_cast<double>((i * 7919) % 1000) * 1048576.0;
        count[i] = static_cast<double>((i * 104729) % 50);
    }
    addSeries(g, "TRIM B/s", Rgb{200, 30, 30}, rate);
    addSeries(g, "discards/s", Rgb{30, 80, 200}, count);
    std::vector<std::string> labels(samples);
    // Labels keep one slot per sample so that their indices match; only every tenth is filled, so
    // 120 samples get "0s" to "110s".
    for (std::size_t i = 0; i < samples; i += 10) labels[i] = std::to_string(i) + "s";
    setXLabels(g, labels);
    g.hoverActive = true;
    g.hoverX = 400;
    g.hoverY = 150;
    return g;
}

void paintArithmetic(benchmark::State& state, Graph& g) {
    for (auto _ : state) {
        const ValueRange r = valueRange(g);
        const std::vector<double> ticks = valueTicks(r.min, r.max);
        // The margin depends on the tick texts and is stored in g before graphScale takes g, so
        // this order must stay.
        g.leftMargin = chooseLeftMargin(g.minLeftMargin, 920, ticks,
                                        [](const std::string& s) { return textWidth(nullptr, s); });
        const GraphScale s = graphScale(g);
        long long sum = 0;
        // The visible range can reach past either end of a series, so both bounds are clamped
        // before indexing. Summing the coordinates keeps the compiler from dropping the loop.
        for (const GraphSeries& series : g.series)
            for (long long i = std::max(s.firstIndex, 0LL);
                 i < std::min(s.endIndex, static_cast<long long>(series.values.size())); ++i)
                sum += sampleX(s, i) + valueY(s, series.values[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(timeLabelIndices(s, g.xLabels.size()));
        benchmark::DoNotOptimize(tooltipText(g, s));
    }
}

void BM_GraphMonitorFrame(benchmark::State& state) {
    Graph g = monitorGraph(120);
    paintArithmetic(state, g);
}
BENCHMARK(BM_GraphMonitorFrame);

void BM_GraphZoomedLongSeries(benchmark::State& state) {
    // Built before the timed loop, so filling a million samples does not count.
    Graph g = monitorGraph(1000000);
    g.viewOffset = 500000;
    g.viewSpan = 120;
    paintArithmetic(state, g);
}
BENCHMARK(BM_GraphZoomedLongSeries);

} // namespace

BENCHMARK_MAIN();
