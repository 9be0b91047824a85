/*
 * Starts and stops live watching, plays a fixed example through the same recording and report
 * calls, and runs a selftest on the disk counters. startWatching and showExampleData both begin
 * with resetActivity on the shared ActivityState, so each discards what the other gathered;
 * stopWatching only ends the watching and sums it up. The selftest comes in two halves, with
 * SelftestRun carrying the first reading's figures to the second, so a caller with its own loop
 * can wait between them. runSelftest joins the halves with a sleep.
 */
#include "stats/watch.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Sectors and discards are increments within one second, not totals, and busy is a percentage of
// that second. Sectors count 512 bytes: 122880 of them are 60 MiB.
struct ExampleStep {
    std::uint64_t sdaSectors;
    std::uint64_t sdaDiscards;
    double sdaBusy;
    std::uint64_t sdbSectors;
    std::uint64_t sdbDiscards;
    double sdbBusy;
};

// The synthetic TRIM burst of the example: one row per one-second sample.
constexpr ExampleStep kExampleSteps[] = {
    {1024, 1, 0.1, 0, 0, 0.0},        {4096, 4, 0.5, 0, 0, 0.0},       {17408, 17, 2.0, 200, 1, 0.1},
    {51200, 50, 6.0, 1024, 2, 0.3},   {122880, 120, 15.0, 2048, 4, 0.8}, {30720, 30, 4.0, 512, 1, 0.2},
    {6144, 6, 1.0, 0, 0, 0.0},        {1640, 2, 0.2, 0, 0, 0.0},
};
// The closing line of showExampleData prints the 8 as fixed text, so changing the table without
// that text must fail to compile.
static_assert(sizeof kExampleSteps / sizeof kExampleSteps[0] == 8, "the example plays 8 samples");

ActivityRow exampleRow(const char* name, std::uint64_t stepSectors, std::uint64_t stepDiscards, double busy,
                       std::uint64_t sectors, std::uint64_t discards) {
    ActivityRow row;
    std::strncpy(row.name, name, sizeof row.name - 1);
    // The rate comes from the step's increment, while the totals passed in separately fill the
    // cumulative fields below.
    row.bytesPerSec = static_cast<double>(stepSectors) * 512.0;
    row.busyPercent = busy;
    row.sectorsDiscarded = sectors;
    row.discards = discards;
    // The extended figures of the same second: busy% of a second is 10 ms a percent.
    CounterDelta delta;
    delta.discards = stepDiscards;
    delta.sectors = stepSectors;
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.8 percent gives 8.5 and so 8
    // ms, 15 percent gives 150 ms.
    delta.milliseconds = static_cast<std::uint64_t>(busy * 10.0 + 0.5);
    row.costKnown = true;
    row.cost = discardCost(delta, 1.0);
    return row;
}

void sleepSeconds(double seconds) {
    // Written as a negation so that NaN returns here too, before the conversion to whole seconds.
    if (!(seconds > 0.0)) return;
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
    // nanosleep stores the time left in pause when a signal interrupts it, so the next round
    // sleeps only the remainder.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

} // namespace

// Takes the first reading as the baseline for later differences and returns the status text to
// show. The flags live and watching are set to true only after the reading succeeded and its stack
// bottoms are marked.
std::string startWatching(ActivityState& state, double nowSeconds, const char* path, std::FILE* out,
                          const char* sysfsRoot) {
    resetActivity(state);
    int result = readDiskstats(state.previous, path);
    if (result == DiskstatsUnavailable) {
        std::fprintf(out, "kovanleth: /proc/diskstats not available on this system\n");
        std::fflush(out);
        state.watching = false;
        return "/proc/diskstats not available";
    }
    if (result == NoDiscardCounters) {
        std::fprintf(out, "kovanleth: this kernel reports no TRIM/discard counters in /proc/diskstats\n");
        std::fflush(out);
        state.noDiscardCounters = true;
        state.watching = false;
        return "no TRIM/discard counters on this kernel";
    }
    // Marked like every later reading, so that the first sample finds the
    // flags of an unchanged set of devices here.
    markStackBottoms(state.previous, {}, state.topology, sysfsRoot);
    state.previousCount = result;
    state.previousTime = nowSeconds;
    // A new tracker forgets open runs and quiet times of an earlier watch and counts its quiet
    // time from the next sample on.
    state.trimRuns = TrimRunTracker{};
    state.live = true;
    state.watching = true;
    return "watching live...";
}

// Without a watch in progress it returns false, prints nothing and leaves texts alone, so a second
// call is harmless. Otherwise the same summary goes to out and to the bottom status.
bool stopWatching(ActivityState& state, std::FILE* out, WatchTexts& texts) {
    if (!state.watching) return false;
    state.watching = false;
    char summary[512];
    std::snprintf(summary, sizeof summary, "kovanleth: stopped after %ld samples; peak %s, %llu new discards",
                  static_cast<long>(state.sampleCount), humanBytes(state.peakBytesPerSec).c_str(),
                  static_cast<unsigned long long>(state.newDiscards));
    std::fprintf(out, "%s\n", summary);
    std::fflush(out);
    texts.status = "stopped";
    texts.bottomStatus = summary;
    return true;
}

std::string showExampleData(ActivityState& state, int rowLimit, std::FILE* out, double nowSeconds) {
    state.watching = false;
    state.live = false;
    resetActivity(state);

    // Made-up starting totals, to which each step adds its increments; the rates do not depend on
    // them.
    std::uint64_t sdaSectors = 2258876792ULL;
    std::uint64_t sdaDiscards = 307326;
    std::uint64_t sdbSectors = 1073741824ULL;
    std::uint64_t sdbDiscards = 120000;
    std::string summary;
    constexpr int kSteps = static_cast<int>(sizeof kExampleSteps / sizeof kExampleSteps[0]);
    // Dates the samples back so that the last falls on nowSeconds: with 8 steps the first is taken
    // 7 seconds earlier.
    double takenAt = nowSeconds - (kSteps - 1);
    for (const ExampleStep& step : kExampleSteps) {
        state.rows.clear();
        sdaSectors += step.sdaSectors;
        sdaDiscards += step.sdaDiscards;
        sdbSectors += step.sdbSectors;
        sdbDiscards += step.sdbDiscards;
        ActivityRow sda = exampleRow("sda", step.sdaSectors, step.sdaDiscards, step.sdaBusy, sdaSectors, sdaDiscards);
        ActivityRow sdb = exampleRow("sdb", step.sdbSectors, step.sdbDiscards, step.sdbBusy, sdbSectors, sdbDiscards);
        // The row with the higher rate goes first, and sda leads at a tie.
        if (sda.bytesPerSec >= sdb.bytesPerSec) {
            state.rows.push_back(sda);
            state.rows.push_back(sdb);
        } else {
            state.rows.push_back(sdb);
            state.rows.push_back(sda);
        }

        // Example steps are one second apart, so increments are already rates.
        std::uint64_t discards = step.sdaDiscards + step.sdbDiscards;
        recordSample(state, sda.bytesPerSec + sdb.bytesPerSec, static_cast<double>(discards), discards, takenAt);
        takenAt += 1.0;
        summary = printActivityReport(state, rowLimit, out);
    }

    std::fprintf(out, "peak %s, %llu new discards during run\n", humanBytes(state.peakBytesPerSec).c_str(),
                 static_cast<unsigned long long>(state.newDiscards));
    std::fprintf(out, "example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n");
    std::fflush(out);
    return summary;
}

// Returns 0 for a pass or 1 for a failure when the first reading already decides, and -1 when
// finishSelftest must follow; only then is pending set. Waiting until secondDueAt is left to the
// caller.
int beginSelftest(SelftestRun& run, const char* path, std::FILE* out, double nowSeconds, double pauseSeconds) {
    run = SelftestRun{};
    char human[kHumanSizeLength];
    formatHumanSize(2097152, human);
    if (std::strcmp(human, "2.0M") != 0) {
        std::fprintf(out, "FAIL: human(2M) = %s\n", human);
        std::fflush(out);
        return 1;
    }

    DiskstatsReading first;
    int count = readDiskstats(first, path);
    if (count == DiskstatsUnavailable) {
        std::fprintf(out, "FAIL: cannot read /proc/diskstats\n");
        std::fflush(out);
        return 1;
    }
    // A kernel without discard counters passes, since there is nothing further to test on it.
    if (count == NoDiscardCounters) {
        std::fprintf(out, "selftest: PASS (human ok, this kernel reports no discard counters)\n");
        std::fflush(out);
        return 0;
    }
    if (count == 0) {
        std::fprintf(out, "FAIL: no devices in /proc/diskstats\n");
        std::fflush(out);
        return 1;
    }

    run.devices = count;
    for (int i = 0; i < count; ++i)
        if (first.devices[i].discards != 0 || first.devices[i].sectorsDiscarded != 0) ++run.withHistory;
    run.pending = true;
    run.secondDueAt = nowSeconds + pauseSeconds;
    return -1;
}

// Passes when the second reading succeeds; the device figures it prints are those beginSelftest
// stored from the first.
int finishSelftest(SelftestRun& run, const char* path, std::FILE* out) {
    run.pending = false;
    DiskstatsReading second;
    if (readDiskstats(second, path) < 0) {
        std::fprintf(out, "FAIL: second diskstats read failed\n");
        std::fflush(out);
        return 1;
    }
    std::fprintf(out, "selftest: PASS (human ok, %d devices, discard counters present, %d device(s) with TRIM history)\n",
                 run.devices, run.withHistory);
    std::fflush(out);
    return 0;
}

int runSelftest(const char* path, std::FILE* out, double pauseSeconds) {
    SelftestRun run;
    // The clock can start at 0.0 because secondDueAt is not used here: the sleep below does the
    // waiting.
    const int first = beginSelftest(run, path, out, 0.0, pauseSeconds);
    if (first >= 0) return first;
    sleepSeconds(pauseSeconds);
    return finishSelftest(run, path, out);
}
