#include "stats/activity.h"

#include "frame/safe_text.h"
#include "frame/spare_room.h"
#include "stats/sample_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>


namespace {

// A device's name as the console table, the list and the graph show it. The
// kernel's names are plain ASCII and copied as they are; anything else (a
// fake /proc, a foreign label) is shown with visible escapes, cut to fit.
void copyShownName(char (&to)[64], const char* from) {
    std::size_t length = 0;
    bool plain = true;
    for (; length < sizeof to - 1 && from[length]; ++length)
        plain = plain && static_cast<unsigned char>(from[length]) >= 0x20 && static_cast<unsigned char>(from[length]) < 0x7F;
    if (plain) {
        std::memcpy(to, from, length);
        to[length] = '\0';
        return;
    }
    std::string shown = safeText(from);
    for (std::size_t limit = sizeof to - 1; shown.size() > sizeof to - 1; --limit) shown = safeTextCut(from, limit);
    std::memcpy(to, shown.data(), shown.size());
    to[shown.size()] = '\0';
}

void pushDeviceRate(DeviceRateHistory& h, double rate, double busy, int sample) {
    std::size_t at = static_cast<std::size_t>(h.start);
    if (h.size < kHistoryLength)
        at = static_cast<std::size_t>((h.start + h.size++) % kHistoryLength);
    else
        h.start = (h.start + 1) % kHistoryLength;
    h.rates[at] = rate;
    h.busy[at] = busy;
    h.lastSample = sample;
}

constexpr double kSectorBytes = 512.0;
constexpr std::size_t kListed = static_cast<std::size_t>(kMaxTopCount);

// The five extended columns: right-aligned, each as wide as its header or
// the widest figure a busy device gives ("123456.78").
constexpr const char* kExtendedFormat = " %10s %10s %7s %9s %9s";

bool hasPrefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

void pushHistory(std::vector<double>& history, double value) {
    history.push_back(value);
    if (history.size() > static_cast<std::size_t>(kHistoryLength)) history.erase(history.begin());
}

// Adds each active row's rate and busy figure to its device's history and a
// 0 to every other history. Only devices with activity in the last
// kHistoryLength samples keep one: a device without a history reads 0
// throughout, so an idle device costs neither memory nor a look-up, and a
// device that went idle or away loses its history once its last activity has
// left the window.
void recordDeviceRates(ActivityState& state) {
    const int now = state.sampleCount;
    for (const ActivityRow& row : state.rows) {
        if (row.bytesPerSec == 0 && row.busyPercent == 0) continue;
        DeviceRateHistory& h = state.deviceRates[row.name];
        if (h.lastSample == now) continue; // a name listed twice: its first row counts
        pushDeviceRate(h, row.bytesPerSec, row.busyPercent, now);
        h.lastActive = now;
    }
    for (auto it = state.deviceRates.begin(); it != state.deviceRates.end();) {
        DeviceRateHistory& h = it->second;
        if (h.lastSample != now) pushDeviceRate(h, 0.0, 0.0, now);
        if (now - h.lastActive >= kHistoryLength)
            it = state.deviceRates.erase(it);
        else
            ++it;
    }
}

std::size_t shownRows(const ActivityState& state, int rowLimit) {
    return std::min(state.rows.size(), static_cast<std::size_t>(std::max(rowLimit, 0)));
}

} // namespace

const char* const kExtendedHeaders[kExtendedFigures] = {"D/s", "DRQM/s", "%DRQM", "D_AWAIT", "DAREQ-SZ"};

// Past this a figure is shown as this, so that no column runs without bound.
constexpr double kExtendedFigureShown = 9999999999.99;

double shownBusyPercent(double busyPercent) { return std::min(busyPercent, kBusyPercentShown); }

ExtendedTexts extendedTexts(const ActivityRow& row) {
    ExtendedTexts texts;
    if (!row.costKnown) {
        for (std::string& figure : texts.figures) figure = "-";
        return texts;
    }
    const double decimals[] = {row.cost.discardsPerSec, row.cost.mergedPerSec, row.cost.mergedPercent,
                               row.cost.awaitMs};
    for (int f = 0; f < 4; ++f) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", std::min(decimals[f], kExtendedFigureShown));
        texts.figures[f] = text;
    }
    texts.figures[4] = humanBytes(row.cost.requestBytes);
    return texts;
}

double nextSampleDue(const ActivityState& state) { return state.previousTime + kSampleIntervalSeconds; }

void resetActivity(ActivityState& state) {
    state.stale = false;
    state.rows.clear();
    state.trimHistory.clear();
    state.discardHistory.clear();
    state.timeHistory.clear();
    state.deviceRates.clear();
    state.sampleCount = 0;
    state.newDiscards = 0;
    state.peakBytesPerSec = 0.0;
    state.noDiscardCounters = false;
    state.fleetVerdicts = false;
    state.fleetNotTrimming.clear();
}

int topCount(const std::string& entryText) {
    long value = std::strtol(entryText.c_str(), nullptr, 10);
    if (value > kMaxTopCount) return kMaxTopCount;
    if (value < 1) return 1;
    return static_cast<int>(value);
}

bool sampleActivity(ActivityState& state, bool showAll, double nowSeconds, const char* path, const char* sysfsRoot) {
    DiskstatsReading& reading = state.nextReading;
    int count = readDiskstats(reading, state.diskstatsFile, path);
    if (count < 0) return false;
    markStackBottoms(reading, state.previous, state.topology, sysfsRoot);
    sampleReading(state, reading, showAll, nowSeconds);
    return true;
}

void sampleReading(ActivityState& state, DiskstatsReading& reading, bool showAll, double nowSeconds) {
    // Samples are not evenly spaced (one due during a burst of input waits
    // for its end, and a start takes a fresh baseline), so differences become
    // rates over the real time between the two readings.
    double elapsed = nowSeconds - state.previousTime;
    if (!(elapsed > 0.0)) elapsed = 1.0;

    std::size_t baselineCount =
        std::min(static_cast<std::size_t>(std::max(state.previousCount, 0)), state.previous.devices.size());
    ReadingIndex baseline{state.previous, baselineCount};

    // Rows without activity are appended after the sorted active ones: on a
    // large machine most rows are idle in any one second, and their order
    // among themselves (the reading's) is not sorted. The first pass only
    // picks the devices and adds up the totals, so that the rows are made
    // once, in their final place, in room that fits them.
    state.activeDevices.clear();
    state.idleDevices.clear();
    double byteSum = 0.0;
    double discardRateSum = 0.0;
    std::uint64_t rawDiscardSum = 0;
    for (std::size_t i = 0; i < reading.devices.size(); ++i) {
        const DeviceCounters& now = reading.devices[i];
        const char* name = deviceName(reading, i);
        if (!showAll && (hasPrefix(name, "loop") || hasPrefix(name, "ram"))) continue;
        const DeviceCounters* before = baseline.find(name, i);
        if (!before) continue;
        if (!showAll && now.discards == 0 && now.sectorsDiscarded == 0) continue;

        // A re-created device's differences are all 0: its counters are
        // the fresh baseline of the next sample.
        const CounterDelta delta = counterDelta(now, *before);
        // Idle devices past what a list can show get no row (on a large
        // machine they would be most of the rows, kept for nobody), unless
        // their discard time moved: their busy figure feeds their history.
        if (delta.sectors != 0) state.activeDevices.push_back(static_cast<std::uint32_t>(i));
        else if (state.idleDevices.size() < kListed || delta.milliseconds != 0)
            state.idleDevices.push_back(static_cast<std::uint32_t>(i));

        // A partition's or a stacked device's discards reach the totals
        // through the device at the bottom of its stack.
        if (!now.countsInTotals) continue;
        byteSum += static_cast<double>(delta.sectors) * kSectorBytes / elapsed;
        discardRateSum += static_cast<double>(delta.discards) / elapsed;
        rawDiscardSum = saturatingAdd(rawDiscardSum, delta.discards);
    }
    auto addRow = [&](std::uint32_t i) {
        const DeviceCounters& now = reading.devices[i];
        const char* name = deviceName(reading, i);
        const CounterDelta delta = counterDelta(now, *baseline.find(name, i));
        ActivityRow& row = state.rows.emplace_back();
        copyShownName(row.name, name);
        row.bytesPerSec = static_cast<double>(delta.sectors) * kSectorBytes / elapsed;
        row.busyPercent = static_cast<double>(delta.milliseconds) / 1000.0 / elapsed * 100.0;
        row.sectorsDiscarded = now.sectorsDiscarded;
        row.discards = now.discards;
        row.countsInTotals = now.countsInTotals;
        row.costKnown = true;
        row.cost = discardCost(delta, elapsed);
    };
    const std::size_t shown = state.activeDevices.size() + state.idleDevices.size();
    state.rows.clear();
    // Room from a sample with more activity beyond twice this one's is given back.
    if (state.rows.capacity() > 2 * shown + kListed) std::vector<ActivityRow>().swap(state.rows);
    if (state.rows.capacity() < shown) state.rows.reserve(shown);
    for (std::uint32_t i : state.activeDevices) addRow(i);
    std::stable_sort(state.rows.begin(), state.rows.end(),
                     [](const ActivityRow& a, const ActivityRow& b) { return a.bytesPerSec > b.bytesPerSec; });
    for (std::uint32_t i : state.idleDevices) {
        addRow(i);
        if (state.rows.size() > kListed && state.rows.back().busyPercent == 0) state.rows.pop_back();
    }

    // The count stays a count of discards: the raw differences, not the rates.
    recordSample(state, byteSum, discardRateSum, rawDiscardSum, nowSeconds);

    std::swap(state.previous, reading);
    state.previousCount = static_cast<int>(state.previous.devices.size());
    state.previousTime = nowSeconds;
}

void recordSample(ActivityState& state, double byteSum, double discardRate, std::uint64_t newDiscardCount,
                  double takenAt) {
    if (std::isnan(takenAt))
        takenAt = state.timeHistory.empty() ? 0.0 : state.timeHistory.back() + kSampleIntervalSeconds;
    ++state.sampleCount;
    state.newDiscards = saturatingAdd(state.newDiscards, newDiscardCount);
    if (byteSum > state.peakBytesPerSec) state.peakBytesPerSec = byteSum;
    pushHistory(state.trimHistory, byteSum);
    pushHistory(state.discardHistory, discardRate);
    pushHistory(state.timeHistory, takenAt);
    recordDeviceRates(state);
}

namespace {

// One of a device's rings laid out along trimHistory, zeros first; all
// zeros without a history.
std::vector<double> deviceSeries(const ActivityState& state, const std::string& name,
                                 std::array<double, kHistoryLength> DeviceRateHistory::*ring) {
    std::vector<double> series;
    reserveInFewSizes(series, state.trimHistory.size());
    auto found = state.deviceRates.find(name);
    if (found == state.deviceRates.end()) {
        series.assign(state.trimHistory.size(), 0.0);
        return series;
    }
    const DeviceRateHistory& h = found->second;
    const std::size_t length = state.trimHistory.size();
    const std::size_t own = std::min(static_cast<std::size_t>(h.size), length);
    series.assign(length - own, 0.0);
    for (std::size_t k = static_cast<std::size_t>(h.size) - own; k < static_cast<std::size_t>(h.size); ++k)
        series.push_back((h.*ring)[(static_cast<std::size_t>(h.start) + k) % kHistoryLength]);
    return series;
}

} // namespace

std::vector<double> deviceRateSeries(const ActivityState& state, const std::string& name) {
    return deviceSeries(state, name, &DeviceRateHistory::rates);
}

std::vector<double> deviceBusySeries(const ActivityState& state, const std::string& name) {
    return deviceSeries(state, name, &DeviceRateHistory::busy);
}

std::string printActivityReport(const ActivityState& state, int rowLimit, std::FILE* out) {
    // A fleet whose hosts export kovanleth's verdicts shows them last.
    const bool verdicts = state.fleetVerdicts;
    std::size_t shown = shownRows(state, rowLimit);
    // The name column is as wide as the longest name shown (a fleet's
    // "host:port/device"), within bounds; a longer name loses its middle.
    std::size_t width = kConsoleNameWidth;
    for (std::size_t i = 0; i < shown; ++i)
        width = std::max(width, std::min(kConsoleNameCap, safeTextWidth(state.rows[i].name)));
    auto padded = [width](const char* name) {
        std::string text = safeTextWidth(name) > kConsoleNameCap ? safeTextElided(name, kConsoleNameCap) : name;
        text.append(width - std::min(width, safeTextWidth(text)), ' ');
        return text;
    };
    std::fprintf(out, "%s %12s %8s %12s %14s", padded("DEVICE").c_str(), "DISCARD/s", "BUSY%", "TOTAL TRIMMED",
                 "DISCARDS");
    if (state.extended)
        std::fprintf(out, kExtendedFormat, kExtendedHeaders[0], kExtendedHeaders[1], kExtendedHeaders[2],
                     kExtendedHeaders[3], kExtendedHeaders[4]);
    std::fprintf(out, "%s\n", verdicts ? " VERDICT" : "");
    if (state.rows.empty()) std::fprintf(out, "(no TRIM/discard activity recorded on any device yet)\n");
    for (std::size_t i = 0; i < shown; ++i) {
        const ActivityRow& row = state.rows[i];
        std::fprintf(out, "%s %12s %7.1f%% %12s %14llu", padded(row.name).c_str(), humanBytes(row.bytesPerSec).c_str(),
                     shownBusyPercent(row.busyPercent), humanSectors(row.sectorsDiscarded).c_str(),
                     static_cast<unsigned long long>(row.discards));
        if (state.extended) {
            const ExtendedTexts t = extendedTexts(row);
            std::fprintf(out, kExtendedFormat, t.figures[0].c_str(), t.figures[1].c_str(), t.figures[2].c_str(),
                         t.figures[3].c_str(), t.figures[4].c_str());
        }
        if (verdicts) std::fprintf(out, " %s", row.verdict[0] ? row.verdict : "-");
        std::fputc('\n', out);
    }
    std::fflush(out);
    if (!state.fleetNotTrimming.empty()) return state.fleetNotTrimming;

    std::string summary = "sample " + std::to_string(state.sampleCount) + ": ";
    if (state.rows.empty()) summary += "(no TRIM activity)";
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) summary += ", ";
        summary += state.rows[i].name;
        summary += ' ';
        summary += humanBytes(state.rows[i].bytesPerSec);
        summary += "/s";
    }
    if (summary.size() > static_cast<std::size_t>(kSummaryLength)) summary.resize(kSummaryLength);
    return summary;
}

ActivityView buildActivityView(const ActivityState& state, int rowLimit, const std::string& graphedDevice) {
    ActivityView view;
    // The histories in room of a few sizes (frame/spare_room.h): the
    // window takes a view every sample, one value longer while they fill.
    view.series.push_back({"TRIM B/s", kTrimColour, copiedInFewSizes(state.trimHistory), true});
    view.series.push_back({"discards/s", kDiscardColour, copiedInFewSizes(state.discardHistory)});
    if (!graphedDevice.empty()) {
        view.series.push_back({graphedDevice, kDeviceColour, deviceRateSeries(state, graphedDevice)});
        view.graphedBusy = deviceBusySeries(state, graphedDevice);
    }
    // Ages against the newest sample; a history without times (none kept)
    // counts one interval per sample.
    view.sampleTimes = copiedInFewSizes(state.timeHistory);
    const std::size_t n = state.trimHistory.size();
    reserveInFewSizes(view.xLabels, n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool timed = state.timeHistory.size() == n;
        const double age = timed ? state.timeHistory[n - 1] - state.timeHistory[i]
                                 : static_cast<double>(n - 1 - i) * kSampleIntervalSeconds;
        view.xLabels.push_back(ageLabel(age));
    }

    std::size_t shown = shownRows(state, rowLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const ActivityRow& row = state.rows[i];
        char busy[kHumanSizeLength];
        formatTenths(shownBusyPercent(row.busyPercent), "%", busy);
        // Old figures show no rate: "-".
        view.rows.push_back({row.name, state.stale ? "-" : humanBytes(row.bytesPerSec), state.stale ? "-" : busy,
                             humanSectors(row.sectorsDiscarded), std::to_string(row.discards)});
        std::vector<std::string>& cells = view.rows.back();
        // The list has room for the two figures that say what a discard
        // costs; the tooltip, past the last column, gives all five.
        ExtendedTexts t;
        if (state.extended) {
            t = extendedTexts(row);
            cells.push_back(t.figures[3]);
            cells.push_back(t.figures[4]);
        }
        if (state.fleetVerdicts) cells.push_back(row.verdict[0] ? row.verdict : "-");
        if (!state.extended) continue;
        for (int f = 0; f < kExtendedFigures; ++f) cells.push_back(std::string(kExtendedHeaders[f]) + " " + t.figures[f]);
    }

    char bottom[512];
    if (state.noDiscardCounters) {
        std::snprintf(bottom, sizeof bottom, "this kernel reports no TRIM/discard counters in /proc/diskstats");
    } else if (state.sampleCount != 0) {
        std::snprintf(bottom, sizeof bottom, "%s: %ld samples; peak %s, %llu new discards", state.stale ? "stale" : state.live ? "live" : "mock",
                      static_cast<long>(state.sampleCount), humanBytes(state.peakBytesPerSec).c_str(),
                      static_cast<unsigned long long>(state.newDiscards));
        if (state.fleetHosts >= 0) {
            const std::size_t used = std::strlen(bottom);
            std::snprintf(bottom + used, sizeof bottom - used, "; %ld hosts, %ld devices", state.fleetHosts,
                          state.fleetDevices);
        }
    } else {
        std::snprintf(bottom, sizeof bottom, "(no samples yet)");
    }
    view.bottomStatus = bottom;
    view.verdicts = state.fleetVerdicts;
    return view;
}
