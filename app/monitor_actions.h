// The monitor window's behaviour: the actions behind its controls (which drive
// the statistics and copy their texts into the widgets), the live sampling
// step of the main loop, and the routing of X input events to the widgets
// through the window's widget table (toolkit/widget_table.h). Main thread
// only. Routing only changes fields; each route function says whether the
// caller must ask for a frame (requestFrame).
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "toolkit/widget_table.h"
#include "widgets/list_view.h"

// The diskstats file read by the window's statistics; "/proc/diskstats".
extern std::string monitorDiskstatsPath;
// The sysfs tree the window's statistics take the storage stacks from; "/sys".
extern std::string monitorSysfsRoot;

// What the graph shows beside the statistics' totals, set with its series
// (monitorApp.graphed, app/monitor_window.h).
struct GraphedView {
    // The device whose discard rates the graph shows as a third line, on the
    // byte scale under the device's name; empty for none. Choosing a row of
    // the list (pointer or arrow keys) graphs its device, a press on the row
    // of the graphed device again takes the line away and the highlight with
    // it, and so do a (re)start, the example data and the device leaving the
    // list.
    std::string device;
    // When each of the graph's samples was taken (monotonic seconds, oldest
    // first), copied with its series: the tooltip's clock times come from them.
    std::vector<double> sampleTimes;
    // The graphed device's busy percentages at the same samples (empty with none).
    std::vector<double> busy;
    // The wall clock minus the monotonic one, read when the graph's series
    // were last set: the clock time of a sample taken at monotonic t is t + it.
    double clockOffset = 0.0;
};

// The graph's tooltip for sample `index`: its clock time (its time plus
// clockOffset), the two totals and, with a device graphed, the device's rate
// on a second line (sampleTooltip). Empty for an index without a sample.
std::string graphTooltip(std::size_t index, double clockOffset);
// Installs the onClick callbacks of the four buttons, the onToggled of
// "Show all" and the list's onSelectionChanged. Called once after
// buildMonitorWindow.
void wireMonitorActions();

// The device list's entry in the window's widget table: the list's own
// (widgetEntry), where a press on the graphed device's row again graphs no
// device and selects no row.
WidgetEntry deviceListEntry(ListView& list);

// The window-side actions behind the controls: the statistics' own
// startWatching, stopWatching and showExampleData (stats/watch.h) and the
// selftest, plus the widget texts; each asks for a frame (requestFrame),
// which the main loop paints.
void startWatchingAction();
void stopWatchingAction();
void showExampleDataAction();
// "Run selftest": the formatter check and the first reading at once; the
// second reading 0.2 s later from the main loop (finishSelftestAction), so
// the window keeps answering meanwhile. A click while one is pending is
// ignored.
void runSelftestAction();

// Seconds from `now` until the pending selftest's second reading is due (0
// when due already); negative when no selftest is pending.
double secondsUntilSelftest(double now);

// The second reading, the PASS/FAIL line and the status text, then a frame.
void finishSelftestAction();

enum class ViewUpdate {
    ResetView, // a fresh start or the example data: whole graph, first row selected
    KeepView,  // a live sample: zoom, pan and the selected device stay
};

// The graph's series and labels, the device rows and the bottom status line
// from the current statistics. With KeepView the graph keeps its zoom and pan,
// and the list its selected device (found again by name; cleared when the
// device is no longer listed) and its first drawn row.
void updateActivityView(ViewUpdate how = ViewUpdate::ResetView);

// Sets a label-like status text and clears its highlighted range.
void setStatusText(const std::string& text);

// One live sample of the main loop: sample, report or "went away", update
// the widgets keeping the view (ViewUpdate::KeepView), ask for a frame. Watching a
// fleet, it asks the server for an answer instead (takeFleetSample shows it
// when it has come); the request's time paces the next one.
void takeLiveSample();

// Whether the main loop must take a live sample at monotonic time `now`:
// while watching, once a sampling interval has passed since the reading the
// baseline came from (the start's or the last sample's).
bool liveSampleDue(double now);

// Seconds from `now` until the next live sample falls due (0 when it is due
// already); a negative value when not watching, so nothing is due.
double secondsUntilLiveSample(double now);

// Names the fleet's server (without user information) in the title line.
void showFleetTitle();

// The main loop's reaction to fleetWakeFd becoming readable: the answer's
// rows, console table and view, or its failure on standard error (once while
// it repeats) and in the status label with the last rows kept.
void takeFleetSample();

bool routeKeyPress(XKeyEvent& event);
bool routeButtonPress(const XButtonEvent& event);
bool routeButtonRelease(const XButtonEvent& event);
bool routePointerMotion(const XMotionEvent& event);
// The pointer left the window: each widget that shows something following
// the pointer (the graph's crosshair and tooltip) shows it no more until the
// pointer comes back. True when one was shown.
bool routePointerLeft(const XCrossingEvent& event);
