#include "app/monitor_main.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <cstdio>

#include "app/background_worker.h"
#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "frame/command_line.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "toolkit/back_buffer.h"

namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 680;
constexpr long kInputMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                            StructureNotifyMask;
static_assert(kInputMask == 0x2804D, "the monitor's input mask");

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
    AppCommandLine app;
    app.appName = "kovanleth";
    app.appVersion = "1.0.0";
    app.appOptionsHelp = "app options: none (GUI app; common options above)";
    app.logColumns = {"disk_read_sectors", "disk_write_sectors"};
    ParseStatus status = parseCommonOptions(argc, argv, app, commonOptions);
    if (status == ParseStatus::Done) return 0;
    if (status == ParseStatus::Failed) return 2;

    MonitorApp& a = monitorApp;
    a.theme = commonOptions.theme;
    a.display = XOpenDisplay(nullptr);
    if (!a.display) {
        std::fputs("kovanleth: cannot open display\n", stderr);
        return 1;
    }
    a.screen = DefaultScreen(a.display);
    a.background = windowBackground(a.display, a.screen, a.theme);

    int x = 20;
    int y = 20;
    int width = commonOptions.width > 0 ? commonOptions.width : kDefaultWidth;
    int height = commonOptions.height > 0 ? commonOptions.height : kDefaultHeight;
    if (commonOptions.fullscreen) {
        // With its 1-pixel border the window then covers exactly the screen.
        x = 0;
        y = 0;
        width = DisplayWidth(a.display, a.screen) - 2;
        height = DisplayHeight(a.display, a.screen) - 2;
    }
    a.window = XCreateSimpleWindow(a.display, RootWindow(a.display, a.screen), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 1, BlackPixel(a.display, a.screen), a.background);

    // Before naming and mapping, so the two-second settle starts first.
    startBackgroundWorker(a.display, a.window);

    XStoreName(a.display, a.window, "kovanleth - util_tarsil");
    XSelectInput(a.display, a.window, kInputMask);
    a.deleteAtom = XInternAtom(a.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(a.display, a.window, &a.deleteAtom, 1);
    XMapWindow(a.display, a.window);

    a.gc = DefaultGC(a.display, a.screen);
    a.ui.display = a.display;
    a.ui.window = a.window;
    a.ui.screen = a.screen;
    a.ui.gc = a.gc;
    a.ui.styles.clear();
    a.ui.activeStyle = 0;
    currentUiContext = &a.ui;

    buildMonitorWindow();
    wireMonitorActions();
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
