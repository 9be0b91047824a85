#include "stats/activity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

ActivityState activityState;

namespace {

constexpr double kSectorBytes = 512.0;
constexpr int kMaxTopCount = 100;

bool hasPrefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

const DeviceCounters* findPrevious(const ActivityState& state, const char* name) {
    for (int i = 0; i < state.previousCount; ++i)
        if (std::strcmp(state.previous[i].name, name) == 0) return &state.previous[i];
    return nullptr;
}

// A counter that went backwards belongs to a re-created device: no activity.
std::uint64_t forwardDifference(std::uint64_t now, std::uint64_t before) { return now < before ? 0 : now - before; }

void pushHistory(std::vector<double>& history, double value) {
    history.push_back(value);
    if (history.size() > static_cast<std::size_t>(kHistoryLength)) history.erase(history.begin());
}

std::size_t shownRows(const ActivityState& state, int rowLimit) {
    return std::min(state.rows.size(), static_cast<std::size_t>(std::max(rowLimit, 0)));
}

} // namespace

double nextSampleDue(const ActivityState& state) { return state.previousTime + kSampleIntervalSeconds; }

void resetActivity(ActivityState& state) {
    state.rows.clear();
    state.trimHistory.clear();
    state.discardHistory.clear();
    state.sampleCount = 0;
    state.newDiscards = 0;
    state.peakBytesPerSec = 0.0;
    state.noDiscardCounters = false;
}

int topCount(const std::string& entryText) {
    long value = std::strtol(entryText.c_str(), nullptr, 10);
    if (value > kMaxTopCount) return kMaxTopCount;
    if (value < 1) return 1;
    return static_cast<int>(value);
}

bool sampleActivity(ActivityState& state, bool showAll, double nowSeconds, const char* path) {
    DeviceCounters reading[kMaxDevices];
    int count = readDiskstats(reading, path);
    if (count < 0) return false;

    // Samples are not evenly spaced (one due during a burst of input waits
    // for its end, and a start takes a fresh baseline), so differences become
    // rates over the real time between the two readings.
    double elapsed = nowSeconds - state.previousTime;
    if (!(elapsed > 0.0)) elapsed = 1.0;

    state.rows.clear();
    double byteSum = 0.0;
    double discardRateSum = 0.0;
    double rawDiscardSum = 0.0;
    for (int i = 0; i < count; ++i) {
        const DeviceCounters& now = reading[i];
        if (!showAll && (hasPrefix(now.name, "loop") || hasPrefix(now.name, "ram"))) continue;
        const DeviceCounters* before = findPrevious(state, now.name);
        if (!before) continue;
        if (!showAll && now.discards == 0 && now.sectorsDiscarded == 0) continue;

        std::uint64_t sectors = forwardDifference(now.sectorsDiscarded, before->sectorsDiscarded);
        std::uint64_t ms = forwardDifference(now.discardMs, before->discardMs);
        std::uint64_t discards = forwardDifference(now.discards, before->discards);

        ActivityRow row;
        std::memcpy(row.name, now.name, sizeof row.name);
        row.name[sizeof row.name - 1] = '\0';
        row.bytesPerSec = static_cast<double>(sectors) * kSectorBytes / elapsed;
        row.busyPercent = static_cast<double>(ms) / 1000.0 / elapsed * 100.0;
        row.sectorsDiscarded = now.sectorsDiscarded;
        row.discards = now.discards;
        state.rows.push_back(row);

        byteSum += row.bytesPerSec;
        discardRateSum += static_cast<double>(discards) / elapsed;
        rawDiscardSum += static_cast<double>(discards);
    }
    std::stable_sort(state.rows.begin(), state.rows.end(),
                     [](const ActivityRow& a, const ActivityRow& b) { return a.bytesPerSec > b.bytesPerSec; });

    // The count stays a count of discards: the raw differences, not the rates.
    recordSample(state, byteSum, discardRateSum, static_cast<int>(rawDiscardSum));

    std::memcpy(state.previous, reading, sizeof state.previous);
    state.previousCount = count;
    state.previousTime = nowSeconds;
    return true;
}

void recordSample(ActivityState& state, double byteSum, double discardRate, int newDiscardCount) {
    ++state.sampleCount;
    state.newDiscards += newDiscardCount;
    if (byteSum > state.peakBytesPerSec) state.peakBytesPerSec = byteSum;
    pushHistory(state.trimHistory, byteSum);
    pushHistory(state.discardHistory, discardRate);
}

std::string printActivityReport(const ActivityState& state, int rowLimit, std::FILE* out) {
    std::fprintf(out, "%-12s %12s %8s %12s %14s\n", "DEVICE", "DISCARD/s", "BUSY%", "TOTAL TRIMMED", "DISCARDS");
    std::size_t shown = shownRows(state, rowLimit);
    if (state.rows.empty()) std::fprintf(out, "(no TRIM/discard activity recorded on any device yet)\n");
    for (std::size_t i = 0; i < shown; ++i) {
        const ActivityRow& row = state.rows[i];
        std::fprintf(out, "%-12s %12s %7.1f%% %12s %14llu\n", row.name,
                     humanSize(static_cast<std::uint64_t>(row.bytesPerSec)).c_str(), row.busyPercent,
                     humanSize(row.sectorsDiscarded * 512).c_str(), static_cast<unsigned long long>(row.discards));
    }
    std::fflush(out);

    std::string summary = "sample " + std::to_string(state.sampleCount) + ": ";
    if (state.rows.empty()) summary += "(no TRIM activity)";
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) summary += ", ";
        summary += state.rows[i].name;
        summary += ' ';
        summary += humanSize(static_cast<std::uint64_t>(state.rows[i].bytesPerSec));
        summary += "/s";
    }
    if (summary.size() > static_cast<std::size_t>(kSummaryLength)) summary.resize(kSummaryLength);
    return summary;
}

ActivityView buildActivityView(const ActivityState& state, int rowLimit) {
    ActivityView view;
    view.series.push_back({"TRIM B/s", Rgb{200, 30, 30}, state.trimHistory});
    view.series.push_back({"discards/s", Rgb{30, 80, 200}, state.discardHistory});
    for (std::size_t i = 0; i < state.trimHistory.size(); ++i)
        view.xLabels.push_back(i % 10 == 0 ? std::to_string(i) + "s" : std::string());

    std::size_t shown = shownRows(state, rowLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const ActivityRow& row = state.rows[i];
        char busy[32];
        std::snprintf(busy, sizeof busy, "%.1f%%", row.busyPercent);
        view.rows.push_back({row.name, humanSize(static_cast<std::uint64_t>(row.bytesPerSec)), busy,
                             humanSize(row.sectorsDiscarded * 512), std::to_string(row.discards)});
    }

    char bottom[512];
    if (state.noDiscardCounters) {
        std::snprintf(bottom, sizeof bottom, "this kernel reports no TRIM/discard counters in /proc/diskstats");
    } else if (state.sampleCount != 0) {
        std::snprintf(bottom, sizeof bottom, "%s: %ld samples; peak %s, %ld new discards", state.live ? "live" : "mock",
                      static_cast<long>(state.sampleCount),
                      humanSize(static_cast<std::uint64_t>(state.peakBytesPerSec)).c_str(),
                      static_cast<long>(state.newDiscards));
    } else {
        std::snprintf(bottom, sizeof bottom, "(no samples yet)");
    }
    view.bottomStatus = bottom;
    return view;
}
