#include "app/monitor_actions.h"

#include <X11/Xutil.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "app/fleet_module.h"
#include "app/fleet_source.h"
#include "app/monitor_window.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/fleet.h"
#include "stats/sample_texts.h"
#include "stats/trim_runs.h"
#include "stats/watch.h"

std::string monitorDiskstatsPath = kDiskstatsPath;
std::string monitorSysfsRoot = kSysfsRoot;

namespace {

int rowLimit() { return topCount(monitor.countEntry.base.caption); }

// The device list keeps the selected device, found again by name among the
// new rows, and its scroll position. A device that left the list takes the
// selection with it; a cleared selection stays cleared.
void keepSelectedDevice(ListView& list, std::vector<std::vector<std::string>>&& rows) {
    const std::int32_t before = list.selectedIndex;
    const std::int32_t top = list.topIndex;
    std::string selected;
    if (before >= 0 && static_cast<std::size_t>(before) < list.rows.size() &&
        !list.rows[static_cast<std::size_t>(before)].empty())
        selected = list.rows[static_cast<std::size_t>(before)][0];
    clearRows(list);
    list.rows = std::move(rows);
    if (selected.empty()) {
        if (before < 0) list.selectedIndex = -1;
        return;
    }
    list.selectedIndex = -1;
    for (std::size_t i = 0; i < list.rows.size(); ++i)
        if (!list.rows[i].empty() && list.rows[i][0] == selected) list.selectedIndex = static_cast<std::int32_t>(i);
    if (top >= 0 && static_cast<std::size_t>(top) < list.rows.size()) list.topIndex = top;
    if (list.selectedIndex >= 0) ensureSelectionVisible(list);
}

// The name in the selected row of the list; empty when none is selected.
std::string selectedDevice(const ListView& list) {
    const std::int32_t i = list.selectedIndex;
    if (i < 0 || static_cast<std::size_t>(i) >= list.rows.size() || list.rows[static_cast<std::size_t>(i)].empty())
        return std::string();
    return list.rows[static_cast<std::size_t>(i)][0];
}

bool listed(const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    for (const std::vector<std::string>& row : rows)
        if (!row.empty() && row[0] == name) return true;
    return false;
}

// The graph's series, labels and sample times from a view, moved out of it:
// each sample makes them afresh.
void showGraphSeries(ActivityView& view) {
    Graph& g = monitor.graph;
    clearSeries(g);
    for (ActivitySeries& s : view.series) {
        addSeries(g, s.name, s.colour, {});
        g.series.back().values = std::move(s.values);
        g.series.back().filled = s.filled;
    }
    g.xLabels = std::move(view.xLabels);
    monitorApp.graphed.sampleTimes = std::move(view.sampleTimes);
    // Read once with the series: a tooltip painted again later (a kept body,
    // a whole frame) then shows the very same clock times.
    monitorApp.graphed.clockOffset = wallClockSeconds() - monotonicSeconds();
    monitorApp.graphed.busy = std::move(view.graphedBusy);
}

// After the list's selection changed: its device is graphed from now on.
void graphSelectedDevice() {
    monitorApp.graphed.device = selectedDevice(monitor.devices);
    ActivityView view = buildActivityView(activityState, rowLimit(), monitorApp.graphed.device);
    showGraphSeries(view);
}

// The trim runs that ended with the sample just taken: one console line
// each, and the last of them in the window until the next one ends.
void noteTrimRuns() {
    ActivityState& state = activityState;
    const DeviceLookup find = topologyLookup(state.topology);
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const std::vector<TrimRun> ended =
        trackTrimRuns(state.trimRuns, state.previous, static_cast<std::size_t>(std::max(state.previousCount, 0)), find,
                      state.previousTime, static_cast<double>(wall.tv_sec) + wall.tv_nsec / 1e9);
    for (const TrimRun& run : ended) {
        const std::string line = trimRunLine(run);
        std::printf("%s\n", line.c_str());
        setLabelText(monitor.trimRun, line);
    }
    if (!ended.empty()) std::fflush(stdout);
}

} // namespace

std::string graphTooltip(std::size_t index, double clockOffset) {
    const std::vector<GraphSeries>& series = monitor.graph.series;
    if (series.size() < 2 || index >= series[0].values.size() || index >= series[1].values.size()) return {};
    const GraphedView& graphed = monitorApp.graphed;
    const std::string clock =
        index < graphed.sampleTimes.size() ? clockLabel(graphed.sampleTimes[index] + clockOffset) : "--:--:--";
    if (series.size() > 2 && index < series[2].values.size())
        return sampleTooltip(clock, series[0].values[index], series[1].values[index], series[2].name,
                             series[2].values[index], index < graphed.busy.size() ? graphed.busy[index] : 0.0);
    return sampleTooltip(clock, series[0].values[index], series[1].values[index]);
}

void setStatusText(const std::string& text) { setLabelText(monitor.status, text); }

void updateActivityView(ViewUpdate how) {
    if (how == ViewUpdate::ResetView) monitorApp.graphed.device.clear();
    ActivityView view = buildActivityView(activityState, rowLimit(), monitorApp.graphed.device);
    MonitorWidgets& m = monitor;
    if (!monitorApp.graphed.device.empty() && !listed(view.rows, monitorApp.graphed.device)) {
        // The device left the list: its line goes with its row.
        monitorApp.graphed.device.clear();
        if (view.series.size() > 2) view.series.resize(2);
    }
    if (how == ViewUpdate::ResetView) resetView(m.graph);
    showGraphSeries(view);
    showVerdictColumn(view.verdicts);
    if (how == ViewUpdate::ResetView) {
        clearRows(m.devices);
        for (const std::vector<std::string>& row : view.rows) addRow(m.devices, row);
    } else {
        keepSelectedDevice(m.devices, std::move(view.rows));
    }
    setLabelText(m.bottomStatus, view.bottomStatus);
}


// The fleet's (re)start: fresh statistics and an answer asked for at once,
// since its rates need no baseline of ours.
static void startWatchingFleet() {
    const FleetModuleEntries& fleet = fleetCalls();
    fleet.resetFleet(activityState, fleetState);
    activityState.live = true;
    activityState.watching = true;
    monitorApp.fleetHealth = FleetHealth();
    activityState.previousTime = monotonicSeconds();
    requestFleetAnswer(fleet.nextFleetPlan(fleetState, rowLimit(), monitor.showAll.checked));
    setStatusText("watching prometheus " + fleetServerShown + " ...");
    updateActivityView();
    requestFrame();
}

void startWatchingAction() {
    if (fleetMode()) {
        startWatchingFleet();
        return;
    }
    setStatusText(startWatching(activityState, monotonicSeconds(), monitorDiskstatsPath.c_str(), stdout,
                                  monitorSysfsRoot.c_str()));
    // The start reads what sysfs says of every device, in many small blocks
    // that are freed again: the pages they leave empty go back at once.
    malloc_trim(0);
    updateActivityView();
    requestFrame();
}

void stopWatchingAction() {
    WatchTexts texts;
    if (!stopWatching(activityState, stdout, texts)) return;
    setStatusText(texts.status);
    setLabelText(monitor.bottomStatus, texts.bottomStatus);
    requestFrame();
}

void showExampleDataAction() {
    setStatusText(showExampleData(activityState, rowLimit(), stdout, monotonicSeconds()));
    updateActivityView();
    requestFrame();
}

namespace {

void showSelftestResult(int result) {
    std::fflush(stdout);
    setStatusText(result == 0 ? "selftest: PASS" : "selftest: FAIL (see stdout)");
    requestFrame();
}

} // namespace

void runSelftestAction() {
    if (monitorApp.selftest.pending) return;
    const int result = beginSelftest(monitorApp.selftest, monitorDiskstatsPath.c_str(), stdout, monotonicSeconds());
    if (result >= 0) showSelftestResult(result);
}

double secondsUntilSelftest(double now) {
    const SelftestRun& run = monitorApp.selftest;
    if (!run.pending) return -1.0;
    return run.secondDueAt > now ? run.secondDueAt - now : 0.0;
}

void finishSelftestAction() {
    SelftestRun& run = monitorApp.selftest;
    if (run.pending) showSelftestResult(finishSelftest(run, monitorDiskstatsPath.c_str(), stdout));
}

void takeLiveSample() {
    if (fleetMode()) {
        // The request's time paces the next one, answered or not.
        activityState.previousTime = monotonicSeconds();
        requestFleetAnswer(fleetCalls().nextFleetPlan(fleetState, rowLimit(), monitor.showAll.checked));
        return;
    }
    if (sampleActivity(activityState, monitor.showAll.checked, monotonicSeconds(), monitorDiskstatsPath.c_str(),
                       monitorSysfsRoot.c_str())) {
        setStatusText(printActivityReport(activityState, rowLimit(), stdout));
        noteTrimRuns();
    } else {
        std::fputs("kovanleth: /proc/diskstats went away\n", stdout);
        std::fflush(stdout);
        activityState.watching = false;
        setStatusText("/proc/diskstats went away");
    }
    updateActivityView(ViewUpdate::KeepView);
    requestFrame();
}

bool liveSampleDue(double now) { return activityState.watching && now >= nextSampleDue(activityState); }

double secondsUntilLiveSample(double now) {
    if (!activityState.watching) return -1.0;
    double left = nextSampleDue(activityState) - now;
    return left > 0.0 ? left : 0.0;
}

void showFleetTitle() {
    setLabelText(monitor.title, "kovanleth -- TRIM/discard activity of a fleet from prometheus " + fleetServerShown);
}

void takeFleetSample() {
    FleetAnswer answer;
    if (!takeFleetAnswer(answer)) return;
    // An answer asked for before "Stop" or the example data is not shown.
    if (!activityState.watching) return;
    const FleetModuleEntries& fleet = fleetCalls();
    if (!answer.ok) {
        const FleetNotice notice =
            fleet.noteFleetFailure(monitorApp.fleetHealth, fleetServerShown, answer.error, answer.failure,
                             std::time(nullptr));
        if (!notice.errorLine.empty()) {
            std::fprintf(stderr, "kovanleth: %s\n", notice.errorLine.c_str());
            std::fflush(stderr);
        }
        setStatusText(notice.status);
        if (notice.stale != activityState.stale) {
            activityState.stale = notice.stale;
            updateActivityView(ViewUpdate::KeepView);
        }
        requestFrame();
        return;
    }
    const std::string again = fleet.noteFleetAnswer(monitorApp.fleetHealth, fleetServerShown);
    if (!again.empty()) {
        std::fprintf(stderr, "kovanleth: %s\n", again.c_str());
        std::fflush(stderr);
    }
    activityState.stale = false;
    if (!answer.notice.empty()) {
        std::fprintf(stderr, "kovanleth: prometheus: %s: %s\n", fleetServerShown.c_str(), answer.notice.c_str());
        std::fflush(stderr);
    }
    if (answer.computed)
        fleet.sampleFleetFigures(activityState, fleetState, answer.figures, monitor.showAll.checked);
    else
        fleet.sampleFleet(activityState, fleetState, answer.reading, monitor.showAll.checked);
    setStatusText(printActivityReport(activityState, rowLimit(), stdout));
    updateActivityView(ViewUpdate::KeepView);
    requestFrame();
}

void wireMonitorActions() {
    MonitorWidgets& m = monitor;
    m.refresh.onClick = [] { startWatchingAction(); };
    m.stop.onClick = [] { stopWatchingAction(); };
    m.example.onClick = [] { showExampleDataAction(); };
    m.selftest.onClick = [] { runSelftestAction(); };
    m.showAll.onToggled = [](bool) { startWatchingAction(); };
    m.devices.onSelectionChanged = [] { graphSelectedDevice(); };
}

WidgetEntry deviceListEntry(ListView& list) {
    WidgetEntry e = widgetEntry(list);
    e.input.press = [&list, press = e.input.press](int x, int y, int button) {
        const std::string before = monitorApp.graphed.device;
        if (!press(x, y, button)) return false;
        // The press left the graphed device's row selected: it was on it.
        if (!before.empty() && selectedDevice(list) == before) {
            list.selectedIndex = -1;
            graphSelectedDevice();
        }
        return true;
    };
    return e;
}

bool routeKeyPress(XKeyEvent& event) {
    char text[32];
    KeySym keysym = 0;
    int length = XLookupString(&event, text, 31, &keysym, nullptr);
    if (length < 0) length = 0;
    text[length] = '\0';
    return routeKey(monitorApp.widgets, keysym, std::string(text, static_cast<std::size_t>(length)));
}

bool routeButtonPress(const XButtonEvent& event) {
    return routePress(monitorApp.widgets, event.x, event.y, static_cast<int>(event.button));
}

bool routeButtonRelease(const XButtonEvent& event) {
    return routeRelease(monitorApp.widgets, event.x, event.y, static_cast<int>(event.button));
}

bool routePointerMotion(const XMotionEvent& event) { return routeMotion(monitorApp.widgets, event.x, event.y); }

bool routePointerLeft(const XCrossingEvent& event) {
    // Leaving for a child window or an inferior is no leaving; the monitor
    // has none, but the test is cheap.
    if (event.detail == NotifyInferior) return false;
    return routeLeave(monitorApp.widgets);
}
