#include "app/monitor_main.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/background_worker.h"
#include "app/fleet_source.h"
#include "app/monitor_actions.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "app/x_errors.h"
#include "frame/command_line.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/http_client.h"
#include "stats/check_module.h"
#include "toolkit/back_buffer.h"

namespace {

// Heap blocks from this size on are mapped on their own (see runMonitor).
constexpr int kOwnPagesFrom = 64 * 1024;

// The longest wait for input, watching or not.
constexpr double kIdleWaitSeconds = 1.0;

enum class EventOutcome { Nothing, Repaint, Closed };

EventOutcome handleEvent(XEvent& event) {
    bool repaint = false;
    switch (event.type) {
    case KeyPress:
        repaint = routeKeyPress(event.xkey);
        break;
    case ButtonPress:
        repaint = routeButtonPress(event.xbutton);
        break;
    case ButtonRelease:
        repaint = routeButtonRelease(event.xbutton);
        break;
    case MotionNotify:
        repaint = routePointerMotion(event.xmotion);
        break;
    case LeaveNotify:
        repaint = routePointerLeft(event.xcrossing);
        break;
    case Expose:
        repaint = !handleExpose(monitorApp.dc, event.xexpose.window, event.xexpose.x, event.xexpose.y,
                                event.xexpose.width, event.xexpose.height);
        break;
    case ConfigureNotify:
        noteWindowSize(monitorApp.dc, event.xconfigure.window, event.xconfigure.width, event.xconfigure.height);
        // A new size is laid out by the next frame, which comes right away.
        repaint = event.xconfigure.window == monitorApp.window &&
                  (event.xconfigure.width != monitorApp.laidOutFor.width ||
                   event.xconfigure.height != monitorApp.laidOutFor.height);
        break;
    case DestroyNotify:
        // Destroyed by someone else: ended like a close, with the shutdown row.
        if (event.xdestroywindow.window == monitorApp.window) return EventOutcome::Closed;
        break;
    case ClientMessage:
        // The message type plays no part: only the first data word is compared.
        if (static_cast<Atom>(event.xclient.data.l[0]) == monitorApp.deleteAtom) return EventOutcome::Closed;
        break;
    default:
        break;
    }
    return repaint ? EventOutcome::Repaint : EventOutcome::Nothing;
}

} // namespace

namespace {

// Routes every queued X event in order; those that change what is shown ask
// for a frame. True when the window manager closed the window.
bool handlePendingEvents() {
    Display* display = monitorApp.display;
    // A burst of input (pointer motion above all) is routed event by event but
    // painted once, after the last queued event.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        EventOutcome outcome = handleEvent(event);
        if (outcome == EventOutcome::Closed) return true;
        if (outcome == EventOutcome::Repaint) requestFrame();
    }
    return false;
}

} // namespace

bool processPendingEvents() {
    if (handlePendingEvents()) return true;
    paintDueFrame();
    return false;
}

int runMonitor(int argc, char** argv) {
    // A machine with thousands of devices keeps readings and tables of a
    // megabyte or more, which grow and are replaced now and then: blocks of
    // this size or more get pages of their own, which go back to the system
    // when they are freed, instead of room the heap keeps for ever once
    // glibc has raised its threshold past them.
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
    // The background worker shares the display connection from its own thread.
    XInitThreads();
    if (checkRequested(argc, argv)) {
        // Before the parser looks at them; no other thread exists yet.
        unsetenv("ORVANTIS_THEME");
        unsetenv("ORVANTIS_RENDER_MODE");
    }
    ParseStatus status = parseCommonOptions(argc, argv, monitorCommandLine(), commonOptions);
    if (status == ParseStatus::Done) return 0;
    if (status == ParseStatus::Failed) return 2;
    MonitorOptions monitorOptions;
    std::string error;
    if (!readMonitorOptions(commonOptions, monitorOptions, error) || !checkStandsAlone(argc, argv, error)) {
        const AppCommandLine app = monitorCommandLine();
        reportUsageError(error, buildUsageText(app.appName, app.appOptionsHelp, app.logColumns));
        return 2;
    }
    if (!monitorOptions.strayUrl.empty()) std::fprintf(stderr, "%s\n", strayUrlHint(monitorOptions.strayUrl).c_str());
    // The check answers on the terminal, over SSH too: no display at all.
    // Its code is a module of its own, which watching never maps.
    if (monitorOptions.check) {
        int checked = runCheckModule(CheckRoots{}, monitorOptions.checkOutput, stdout, stderr);
        // The report is only out once standard output is closed without error.
        if (std::fclose(stdout) != 0 && checked != 1) {
            std::fprintf(stderr, "error: cannot write the report: %s\n", std::strerror(errno));
            checked = 1;
        }
        return checked;
    }
    // libcurl's set-up must come before any other thread exists.
    if (!monitorOptions.prometheusUrl.empty() &&
        !startFleetMode(monitorOptions.prometheusUrl, monitorOptions.netrcFile, monitorOptions.bearerTokenFile, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    applyCommonOptions(commonOptions);
    activityState.extended = monitorOptions.extended;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("kovanleth: cannot open display\n", stderr);
        return 1;
    }
    MonitorApp& a = monitorApp;
    useMonitorDisplay(display, commonOptions.theme);
    useMonitorScale(commonOptions.scale);
    createMonitorWindow(commonOptions);
    // A refused pixmap or a window destroyed from outside must not reach the
    // library's default handler, which would end the run without its log's
    // shutdown row.
    installMonitorErrorHandler(a.window);
    // Before naming and mapping, so the two-second settle starts first.
    startBackgroundWorker(a.display, a.window, commonOptions);
    showMonitorWindow();
    buildMonitor(a.window);
    if (fleetMode()) showFleetTitle();
    startWatchingAction();

    return runMainLoop();
}

namespace {

// Waits until the connection (or, watching a fleet, the fetch thread's wake
// descriptor, -1 otherwise) has something to read or `seconds` have passed
// (a signal may cut the wait short; the loop then simply goes round again).
// RETURNS: false when the whole wait passed with nothing to read.
bool waitForConnection(int fd, int wakeFd, double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    if (seconds > kIdleWaitSeconds) seconds = kIdleWaitSeconds; // a fresh look at least once a second
    // poll, not select: an fd_set holds descriptors below 1024 only, and a
    // connection numbered higher (a parent that left many descriptors open)
    // would be written past its end.
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Rounded up to whole milliseconds, so a wait never ends just short of a deadline.
    const int timeout = static_cast<int>(std::ceil(seconds * 1000.0));
    return poll(watched, wakeFd >= 0 ? 2 : 1, timeout) != 0;
}

} // namespace

int runMainLoop() {
    MonitorApp& a = monitorApp;
    a.connection = ConnectionNumber(a.display);
    // The wait before this turn ran out with nothing arriving: the library's
    // queue was empty when it began, so there is nothing to route, and
    // asking the library would only read the connection in vain.
    // Only the turn right after such a wait skips it.
    bool quiet = false;
    for (;;) {
        const bool look = !quiet;
        quiet = false;
        if ((look && handlePendingEvents()) || monitorWindowGone()) {
            XCloseDisplay(a.display);
            a.dc.styles.clear();
            return 0;
        }
        // A sample due during a burst of input is taken right after it, in
        // the same turn.
        const double now = monotonicSeconds();
        if (liveSampleDue(now)) takeLiveSample();
        // The selftest's second reading, 0.2 s after its first.
        if (secondsUntilSelftest(now) == 0.0) finishSelftestAction();
        // A fleet's answer is shown as soon as it has come, input or not.
        if (fleetAnswerReady()) takeFleetSample();
        // One frame for all of the turn: a click's action and its button's
        // release, a sample and the motions before it.
        const bool painted = paintDueFrame();
        // A frame synchronises with the server, and events that arrive
        // meanwhile are read into the library's queue, where poll cannot
        // see them: never wait while any are queued. A frame ends with
        // XFlush, which sends every request and reads what has come: its
        // queue is up to date, and what comes later wakes poll. Without a
        // frame, XPending sends and reads.
        if (painted ? XEventsQueued(a.display, QueuedAlready) > 0 : XPending(a.display) > 0) continue;
        const double later = monotonicSeconds();
        double wait = secondsUntilLiveSample(later);
        if (wait < 0.0) wait = kIdleWaitSeconds;
        const double untilSelftest = secondsUntilSelftest(later);
        if (untilSelftest >= 0.0 && untilSelftest < wait) wait = untilSelftest;
        quiet = !waitForConnection(a.connection, fleetWakeFd(), wait);
    }
}
