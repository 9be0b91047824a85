// One live sampling step of the monitor without the frame, beside the
// physical floor of opening, reading and closing /proc/diskstats. The step is
// what the main loop does once a second before it repaints: sampleActivity
// (which reads the file), the console table into /dev/null, and the widget
// update. The widgets are the monitor's records, unbuilt: updating them
// changes only their fields, which needs no display; painting is
// frame_bench's business. The histories are full (120 samples).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/diskstats.h"
#include "stats/watch.h"

namespace {

std::FILE* devNull() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// Baseline reading and two minutes of history, as after watching a while.
void primeActivity(double now) {
    ActivityState& s = activityState;
    startWatching(s, now, kDiskstatsPath, devNull());
    for (int k = 0; k < kHistoryLength; ++k) recordSample(s, 1.0e6 * (k % 7), k % 5, 1);
    monitor = MonitorWidgets{};
    monitor.countEntry.base.caption = "20";
}

void BM_BareDiskstatsRead(benchmark::State& state) {
    char buffer[16384];
    for (auto _ : state) {
        const int fd = open(kDiskstatsPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open /proc/diskstats");
            break;
        }
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
        benchmark::DoNotOptimize(buffer);
    }
}

// sampleActivity, the console table, and the view the widgets are given.
void BM_SampleStep(benchmark::State& state) {
    double now = monotonicSeconds();
    primeActivity(now);
    std::FILE* out = devNull();
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(activityState, false, now, kDiskstatsPath)) {
            state.SkipWithError("/proc/diskstats unreadable");
            break;
        }
        benchmark::DoNotOptimize(printActivityReport(activityState, 20, out));
        benchmark::DoNotOptimize(buildActivityView(activityState, 20));
    }
}

// The same with the view copied into the graph, list and label records
// (updateActivityView builds the view itself), as the main loop does.
void BM_SampleStepWithWidgetUpdate(benchmark::State& state) {
    double now = monotonicSeconds();
    primeActivity(now);
    std::FILE* out = devNull();
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(activityState, false, now, kDiskstatsPath)) {
            state.SkipWithError("/proc/diskstats unreadable");
            break;
        }
        setStatusText(printActivityReport(activityState, 20, out));
        updateActivityView();
    }
}

BENCHMARK(BM_BareDiskstatsRead);
BENCHMARK(BM_SampleStep);
BENCHMARK(BM_SampleStepWithWidgetUpdate);

} // namespace

BENCHMARK_MAIN();
