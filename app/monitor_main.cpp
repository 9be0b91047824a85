#include "app/monitor_main.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <cstdio>

#include "app/background_worker.h"
#include "app/monitor_actions.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "frame/command_line.h"
#include "stats/activity.h"
#include "toolkit/back_buffer.h"

namespace {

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
    case Expose:
        repaint = !handleExpose(event.xexpose.window, event.xexpose.x, event.xexpose.y, event.xexpose.width,
                                event.xexpose.height);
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

bool processPendingEvents() {
    Display* display = monitorApp.display;
    bool repaint = false;
    // A burst of input (pointer motion above all) is routed event by event but
    // painted once, after the last queued event.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        EventOutcome outcome = handleEvent(event);
        if (outcome == EventOutcome::Closed) return true;
        if (outcome == EventOutcome::Repaint) repaint = true;
    }
    if (repaint) renderFrame();
    return false;
}

int runMonitor(int argc, char** argv) {
    // The background worker shares the display connection from its own thread.
    XInitThreads();
    ParseStatus status = parseCommonOptions(argc, argv, monitorCommandLine(), commonOptions);
    if (status == ParseStatus::Done) return 0;
    if (status == ParseStatus::Failed) return 2;
    applyCommonOptions(commonOptions);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("kovanleth: cannot open display\n", stderr);
        return 1;
    }
    MonitorApp& a = monitorApp;
    useMonitorDisplay(display, commonOptions.theme);
    createMonitorWindow(commonOptions);
    // Before naming and mapping, so the two-second settle starts first.
    startBackgroundWorker(a.display, a.window);
    showMonitorWindow();
    buildMonitor(a.window);
    startWatching();

    a.connection = ConnectionNumber(a.display);
    for (;;) {
        if (processPendingEvents()) {
            XCloseDisplay(a.display);
            a.ui.styles.clear();
            return 0;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(a.connection, &readable);
        timeval timeout{1, 0};
        int ready = select(a.connection + 1, &readable, nullptr, nullptr, &timeout);
        if (ready == 0 && activityState.watching) takeLiveSample();
    }
}
