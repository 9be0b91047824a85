// The process's disk activity statistics: successive diskstats readings turned
// into per-device discard rates, busy percentages, totals, two 120-value
// histories, the new-discard count and the peak, plus everything shown of them
// (console table, per-sample summary, device-list texts, graph series, bottom
// line). Called on the main thread by the main loop and the watch actions.
// Never includes or touches X or widgets: the GUI copies ActivityView into them.
#pragma once

#include "frame/rgb.h"
#include "stats/counter_delta.h"
#include "stats/diskstats.h"
#include "stats/human_size.h"
#include "stats/topology.h"
#include "stats/trim_runs.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int kHistoryLength = 120;
constexpr int kSummaryLength = 115; // the status-label summary is cut to this
// The console table's name column: at least this wide, wider for longer
// names shown, up to the cap, the room of a row's name (longer names lose
// their middle).
constexpr std::size_t kConsoleNameWidth = 12;
constexpr std::size_t kConsoleNameCap = 63;
// The most rows the console table and the device list show ("Top:" is
// clamped to it).
constexpr int kMaxTopCount = 100;

// One device of the current sample. Rates are per second of the time elapsed
// between the two readings the sample was taken from.
struct ActivityRow {
    char name[64] = {};                 // at most 63 characters
    double bytesPerSec = 0.0;           // sectors discarded (512 bytes each) per second
    // Discard time per elapsed time, in %: the kernel adds up the time of
    // every discard in flight, so this is the average number of discards in
    // flight times 100, and passes 100 with queued discards.
    double busyPercent = 0.0;
    std::uint64_t sectorsDiscarded = 0; // cumulative counter 14
    std::uint64_t discards = 0;         // cumulative counter 12
    bool countsInTotals = true;         // the reading's flag: its rates add to the sample's totals
    // Fleet mode: the device's TRIM verdict from its host's kovanleth --check
    // ("working", "blocked", ...; "-" when the host has none); empty otherwise.
    char verdict[12] = {};
    // iostat's extended discard figures, where the source has the counters
    // for them (this machine's diskstats; not a fleet's answer).
    bool costKnown = false;
    DiscardCost cost;
};

// The last kHistoryLength discard rates (bytes per second) and busy
// percentages of one device, a ring: the k-th oldest is at
// (start + k) % kHistoryLength. Its newest values belong to the same sample
// as the newest total. About 2 KiB per device that had activity in the last
// kHistoryLength samples; the others keep none.
struct DeviceRateHistory {
    std::array<double, kHistoryLength> rates{};
    std::array<double, kHistoryLength> busy{};
    int start = 0;
    int size = 0;
    int lastSample = 0; // sampleCount of the sample that added its newest values
    int lastActive = 0; // sampleCount of its last sample with activity
};

// BUSY% as the table and the list show it: what lies past 99999.9 % (a
// figure no real device reaches) is shown as that, so the column keeps its width.
constexpr double kBusyPercentShown = 99999.9;
double shownBusyPercent(double busyPercent);

struct ActivityState {
    DiskstatsReading previous;            // baseline for the next differences
    int previousCount = 0;                // valid records in previous
    double previousTime = 0.0;            // monotonic seconds when previous was read
    // The last sample's rows, highest rate first: every device with activity
    // (their figures feed the device histories), then idle ones while there
    // are fewer than kMaxTopCount rows, as no table or list shows more.
    std::vector<ActivityRow> rows;
    std::vector<double> trimHistory;      // per sample: sum of bytesPerSec (at most 120)
    std::vector<double> discardHistory;   // per sample: discards per second (at most 120)
    std::vector<double> timeHistory;      // per sample: monotonic seconds it was taken at (at most 120)
    // The devices with discard activity in the last 120 samples, by name:
    // their rates since then, for the graph's line of one chosen device.
    std::unordered_map<std::string, DeviceRateHistory> deviceRates;
    int sampleCount = 0;                  // samples since the last reset
    std::uint64_t newDiscards = 0;        // discards counted over those samples; stops at its maximum
    double peakBytesPerSec = 0.0;         // largest per-sample trimHistory value
    bool noDiscardCounters = false;       // the start check found a kernel without them
    bool watching = false;                // the main loop samples only while set
    bool live = false;                    // real data ("live") rather than example ("mock")
    // The rows' figures are old (a fleet's server cannot be reached): the
    // list shows their rates as "-" and the bottom line says "stale".
    bool stale = false;
    // Watching a fleet: its numbers of hosts and devices, -1 otherwise.
    long fleetHosts = -1;
    long fleetDevices = -1;
    // Fleet mode with a server that holds kovanleth's verdicts: the rows
    // carry them, and the hosts with devices that do not trim are named here
    // for the status line (empty when there are none).
    bool fleetVerdicts = false;
    std::string fleetNotTrimming;
    // --extended: the console table, the list and the list's tooltip carry
    // iostat's extended discard figures. Chosen once at start; no reset touches it.
    bool extended = false;
    // Which devices sit at the bottom of a stack, read from sysfs once per name.
    TopologyCache topology;
    // The trim runs of live watching, fed by the main loop after each sample
    // (trackTrimRuns) and started afresh by startWatching.
    TrimRunTracker trimRuns;
    // Room for the next reading and for the picks of one sample (the indices
    // in the reading of its devices with and without activity), kept between
    // samples so that a steady machine's sampling step allocates nothing.
    DiskstatsReading nextReading;
    std::vector<std::uint32_t> activeDevices;
    std::vector<std::uint32_t> idleDevices;
    // The kernel's /proc/diskstats, kept open from one live sample to the next.
    KeptProcFile diskstatsFile;
};

// The single statistics state of the process; main thread only.
extern ActivityState activityState;

// Live samples are taken once per this many seconds of the monotonic clock.
constexpr double kSampleIntervalSeconds = 1.0;

// RETURNS: the monotonic time at which the next live sample falls due: one
// interval after the reading the baseline came from (previousTime, set by
// the start's baseline and by every sample).
double nextSampleDue(const ActivityState& state);

// Empties rows, the histories (totals, times, devices), zeroes sampleCount, newDiscards and the peak,
// clears noDiscardCounters. The baseline (previous, previousCount,
// previousTime) and watching/live stay as they are.
void resetActivity(ActivityState& state);

// The "Top:" entry's text as a row limit: leading number as atol reads it (no
// number gives 0), clamped to 1..100.
int topCount(const std::string& entryText);

// One sampling step of the local machine: reads path, marks the bottoms of the
// storage stacks from sysfsRoot (markStackBottoms) and takes the reading as
// sampleReading does.
// RETURNS: false, changing nothing, when readDiskstats gives DiskstatsUnavailable
// or NoDiscardCounters; true otherwise.
// Prints nothing. The main loop, on true, calls printActivityReport and sets the
// status label to its result; on false it prints
// "kovanleth: /proc/diskstats went away\n", clears watching and sets the status
// label to "/proc/diskstats went away". Both then apply buildActivityView and
// call renderFrame.
bool sampleActivity(ActivityState& state, bool showAll, double nowSeconds, const char* path = kDiskstatsPath,
                    const char* sysfsRoot = kSysfsRoot);

// One sample from a reading of any source, taken at nowSeconds: diffs every
// device against the baseline by name (in linear time: by index when the
// devices come in the same order, through a name index otherwise) with
// counterDelta (32-bit wraps taken modulo 2^32) and divides by the seconds
// since the baseline was read (nowSeconds - previousTime; taken as 1 when not
// positive). Unless showAll, devices named loop* or ram* and devices that
// never discarded are left out; devices missing from the baseline appear from
// the next sample on. Every device left in with activity (sectors discarded,
// or discard time) gets a row, the idle ones too up to kMaxTopCount rows in
// all (a machine with thousands of idle devices keeps no rows that nothing
// shows); only those whose record has countsInTotals add to the sample's totals (histories, peak, new
// discards). A device re-created since the baseline (counterDelta's restarted)
// shows no rate and adds nothing: its new counters are its fresh baseline.
// Then the reading becomes the new baseline (swapped in, so reading holds the
// old one afterwards).
void sampleReading(ActivityState& state, DiskstatsReading& reading, bool showAll, double nowSeconds);

// Books one sample's totals, as every sample (live or example) does: counts the
// sample, adds newDiscardCount (newDiscards stops at its largest value rather
// than wrapping), raises the peak when byteSum is strictly greater, and
// appends byteSum, discardRate and takenAt (monotonic seconds) to the
// histories (oldest dropped past 120). Each device of the sample's rows with
// activity adds its rate to its history, every other history a 0; a history
// goes when its device's last activity is 120 samples old. A takenAt that
// is not a number stands for one sampling interval after the previous
// sample (0 for the first).
void recordSample(ActivityState& state, double byteSum, double discardRate, std::uint64_t newDiscardCount,
                  double takenAt = std::nan(""));

// The rate history of a device, one value per value of trimHistory and at the
// same places: samples without activity of the device read 0, and so do all
// of a device without a history.
std::vector<double> deviceRateSeries(const ActivityState& state, const std::string& name);
// The same for its busy percentages.
std::vector<double> deviceBusySeries(const ActivityState& state, const std::string& name);

// Prints the console table of the current rows (at most rowLimit of them, which
// is topCount(entry text)) to out and flushes it. With extended, five columns
// follow DISCARDS: "D/s", "DRQM/s", "%DRQM", "D_AWAIT" (two decimals each) and
// "DAREQ-SZ" (a human size); a row without them shows "-" there.
// RETURNS: the per-sample summary, "sample N: sda 8.5M/s, sdb 100.0K/s" or
// "sample N: (no TRIM activity)", cut to 115 characters. The caller sets it as
// the status label's text (which also clears the label's highlighted range).
std::string printActivityReport(const ActivityState& state, int rowLimit, std::FILE* out);

struct ActivitySeries {
    std::string name;
    Rgb colour;
    std::vector<double> values;
    bool filled = false; // drawn over a tinted area down to 0: the byte rate alone
};

// The colours of the graph's series: the byte rate, the discard count and the
// one chosen device.
constexpr Rgb kTrimColour{200, 30, 30};
constexpr Rgb kDiscardColour{30, 80, 200};
constexpr Rgb kDeviceColour{20, 140, 60};

// What the widgets must show for the current state.
struct ActivityView {
    // "TRIM B/s", "discards/s", then the graphed device's rates under its name
    // when one is graphed.
    std::vector<ActivitySeries> series;
    std::vector<std::string> xLabels;             // one per trimHistory value: its ageLabel against the newest
    std::vector<double> sampleTimes;              // timeHistory: when each sample was taken
    std::vector<double> graphedBusy;              // the graphed device's busy percentages, with its series
    // Five texts per listed device; with extended D_AWAIT and DAREQ-SZ; its
    // verdict with verdicts; with extended last the row's tooltip, one line
    // per extended figure.
    std::vector<std::vector<std::string>> rows;
    bool verdicts = false;                        // a fleet's rows carry kovanleth's verdicts: a VERDICT column
    std::string bottomStatus;                     // text of the bottom status label
};

// The extended figures' texts of a row, in column order: D/s, DRQM/s, %DRQM,
// D_AWAIT, DAREQ-SZ ("12.50", ..., "1.0M"); "-" each when not costKnown.
constexpr int kExtendedFigures = 5;
struct ExtendedTexts {
    std::string figures[kExtendedFigures];
};
ExtendedTexts extendedTexts(const ActivityRow& row);
extern const char* const kExtendedHeaders[kExtendedFigures];

// RETURNS: the view of state with at most rowLimit list rows (topCount of the
// entry text), and the rate line of graphedDevice (none when empty). The GUI applies it as updateActivityView: graph clearSeries,
// resetView, addSeries for each series in order, setXLabels(xLabels); list
// clearRows, then addRow for each row; bottom label text = bottomStatus. After
// a live sample it leaves out resetView and keeps the selected device.
ActivityView buildActivityView(const ActivityState& state, int rowLimit, const std::string& graphedDevice = {});
