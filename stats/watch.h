// The four actions behind the window's controls: (re)start live watching with
// a baseline reading, stop with a run summary, play the fixed example sequence,
// and the selftest. They change the activity state, print their lines to the
// given stream (flushed at once) and return the texts the window must show.
// Main thread only. Never touches X or widgets and never renders: the caller
// applies the returned texts (and buildActivityView where said) and calls renderFrame.
#pragma once

#include "stats/activity.h"

#include <cstdio>
#include <string>

// Start-up check and (re)start ("Refresh", any toggle of "Show all", and once by
// main before the first frame): resets the statistics and reads path straight
// into the baseline, timestamped nowSeconds, with the bottoms of its storage
// stacks marked from sysfsRoot; trim runs are looked for afresh.
//   file usable (0 or more devices): watching and live set; "watching live..."
//   cannot be opened: prints "kovanleth: /proc/diskstats not available on this
//     system", clears watching; "/proc/diskstats not available"
//   no discard counters: prints "kovanleth: this kernel reports no TRIM/discard
//     counters in /proc/diskstats", sets noDiscardCounters, clears watching;
//     "no TRIM/discard counters on this kernel"
// RETURNS: the status label text. The caller sets it on the status label
// (clearing its highlighted range), then applies buildActivityView(state,
// topCount(entry text)) to the widgets and calls renderFrame.
std::string startWatching(ActivityState& state, double nowSeconds, const char* path, std::FILE* out,
                          const char* sysfsRoot = kSysfsRoot);

struct WatchTexts {
    std::string status;       // for the status label under the title
    std::string bottomStatus; // for the bottom status label
};

// "Stop": when watching, clears it, prints "kovanleth: stopped after N samples;
// peak X, M new discards" and fills texts with "stopped" and that summary. The
// statistics stay as they were.
// RETURNS: false when not watching: nothing was printed or changed, and the
// caller does nothing (no repaint). True: the caller sets both labels from texts
// (not buildActivityView, which would bring the normal bottom line back) and
// calls renderFrame.
bool stopWatching(ActivityState& state, std::FILE* out, WatchTexts& texts);

// "Show example data": clears watching and live, resets the statistics (the
// baseline stays) and plays 8 synthetic samples on "sda" and "sdb", printing
// each sample's console table (at most rowLimit rows, topCount of the entry
// text), then "peak 61.0M, 238 new discards during run" and the "example: ok"
// line. The samples are one second apart, the last taken at nowSeconds
// (monotonic), so the graph's time axis reads "-7s" ... "now".
// RETURNS: the last sample's summary ("sample 8: sda 820.0K/s, sdb 0B/s"). The
// caller sets it on the status label, applies buildActivityView(state,
// topCount(entry text)) and calls renderFrame.
std::string showExampleData(ActivityState& state, int rowLimit, std::FILE* out, double nowSeconds = 0.0);

// "Run selftest": checks the size formatter and reads path twice, pauseSeconds
// apart (the window uses 0.2), printing one PASS or FAIL line. Touches no state.
// RETURNS: 0 pass, 1 fail. The caller flushes standard output, sets the status
// label to "selftest: PASS" on 0 and "selftest: FAIL (see stdout)" otherwise,
// and calls renderFrame.
int runSelftest(const char* path, std::FILE* out, double pauseSeconds = 0.2);

// The selftest in two halves for a caller that must not sleep between the
// readings (the window's loop): the first half checks the formatter and takes
// the first reading, the second takes the other one when it is due.
struct SelftestRun {
    bool pending = false;      // the first reading is taken, the second is due at secondDueAt
    double secondDueAt = 0.0;  // monotonic seconds
    int devices = 0;           // of the first reading
    int withHistory = 0;       // devices of the first reading with TRIM history
};

// RETURNS: 0 pass or 1 fail when the first half already decides (its line is
// printed); -1 when the second reading is due pauseSeconds after nowSeconds
// (run.pending set, nothing printed yet).
int beginSelftest(SelftestRun& run, const char* path, std::FILE* out, double nowSeconds, double pauseSeconds = 0.2);

// The second reading and the PASS or FAIL line; clears run.pending.
// RETURNS: 0 pass, 1 fail.
int finishSelftest(SelftestRun& run, const char* path, std::FILE* out);
