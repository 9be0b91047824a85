// One live sampling step of the monitor without the frame, beside the
// physical floor of opening, reading and closing /proc/diskstats. The step is
// what the main loop does once a second before it repaints: sampleActivity
// (which reads the file), the console table into /dev/null, and the widget
// update. The widgets are the monitor's records, unbuilt: updating them
// changes only their fields, which needs no display; painting is
// frame_bench's business. The histories are full (120 samples).
// The same step over a 10,000-device machine laid out in a scratch directory
// (diskstats and a sysfs tree with partitions, dm-crypt, LVM, md RAID and
// loop devices) is measured beside a bare read of that diskstats file, and
// with the live trim runs looked for after it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "bench/large_machine.h"
#include "app/monitor_window.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/diskstats.h"
#include "stats/trim_runs.h"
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

bool bareRead(const char* path) {
    char buffer[16384];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    benchmark::DoNotOptimize(buffer);
    return true;
}

void BM_BareDiskstatsRead(benchmark::State& state) {
    for (auto _ : state) {
        if (!bareRead(kDiskstatsPath)) {
            state.SkipWithError("cannot open /proc/diskstats");
            break;
        }
    }
}

// The large machine in a scratch directory, removed when the benchmark ends.
struct ScratchMachine {
    LargeMachine machine;
    ~ScratchMachine() {
        const std::string command = "rm -rf '" + machine.root + "'";
        if (machine.root.rfind("/tmp/kovanleth-bench-", 0) == 0 && std::system(command.c_str()) != 0) {
        }
    }
};

const LargeMachine& largeMachine() {
    static ScratchMachine m;
    static const bool built = [] {
        char pattern[] = "/tmp/kovanleth-bench-XXXXXX";
        return mkdtemp(pattern) && buildLargeMachine(m.machine, pattern);
    }();
    (void)built;
    return m.machine;
}

// The floor of the large step: the two readings read alternately, as the step reads them.
void BM_BareLargeDiskstatsRead(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    int turn = 0;
    for (auto _ : state) {
        if (!bareRead(m.diskstats[turn].c_str())) {
            state.SkipWithError("cannot open the large diskstats fixture");
            break;
        }
        turn ^= 1;
    }
}

// The machine's next reading written where the step reads it, outside the
// measured time: its counters only grow, as a running machine's do, so the
// topology read at the start stays cached (a counter that went back would
// make its device a new one, read from sysfs again).
bool writeReading(const LargeMachine& m, long step, const std::string& path) {
    const std::string text = largeMachineReading(m, step);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The large machine watched from its first reading, with a full history.
void startLargeWatch(const LargeMachine& m, ActivityState& s, double now) {
    s = ActivityState{};
    startWatching(s, now, m.diskstats[0].c_str(), devNull(), m.sysfs.c_str());
    for (int k = 0; k < kHistoryLength; ++k) recordSample(s, 1.0e6 * (k % 7), k % 5, 1);
}

// One step of the large machine: its next reading (outside the measured
// time), sampled, printed and viewed as the window does. False, with the
// benchmark's error set, when the reading could not be written or read.
bool largeStep(benchmark::State& state, const LargeMachine& m, ActivityState& s, double now, long step) {
    state.PauseTiming();
    const std::string path = m.root + "/diskstats-now";
    const bool written = writeReading(m, step, path);
    state.ResumeTiming();
    if (!written || !sampleActivity(s, false, now, path.c_str(), m.sysfs.c_str())) {
        state.SkipWithError("large diskstats fixture unreadable");
        return false;
    }
    benchmark::DoNotOptimize(printActivityReport(s, 20, devNull()));
    benchmark::DoNotOptimize(buildActivityView(s, 20));
    return true;
}

// One sampling step of the large machine, its topology already cached: one
// device in ten discards at every step.
void BM_LargeSampleStep(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    ActivityState& s = activityState;
    double now = monotonicSeconds();
    startLargeWatch(m, s, now);
    long step = 1;
    for (auto _ : state) {
        now += 1.0;
        if (!largeStep(state, m, s, now, step++)) break;
    }
    state.counters["sysfs_reads"] = static_cast<double>(s.topology.sysfsReads);
    s = ActivityState{};
}

// The large step with the live trim runs looked for after it, as the main
// loop does: beside BM_LargeSampleStep, the cost of trackTrimRuns over
// 10,000 devices, one in ten of them discarding at every step.
void BM_LargeSampleStepWithTrimRuns(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    ActivityState& s = activityState;
    double now = monotonicSeconds();
    startLargeWatch(m, s, now);
    long step = 1;
    std::size_t ended = 0;
    for (auto _ : state) {
        now += 1.0;
        if (!largeStep(state, m, s, now, step++)) break;
        // As the main loop does: a lookup of the step's topology.
        ended += trackTrimRuns(s.trimRuns, s.previous, static_cast<std::size_t>(s.previousCount),
                               topologyLookup(s.topology), now, now)
                     .size();
    }
    state.counters["runs_ended"] = static_cast<double>(ended);
    s = ActivityState{};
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
BENCHMARK(BM_BareLargeDiskstatsRead);
BENCHMARK(BM_LargeSampleStep);
BENCHMARK(BM_LargeSampleStepWithTrimRuns);

} // namespace

BENCHMARK_MAIN();
