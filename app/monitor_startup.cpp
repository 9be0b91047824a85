#include "app/monitor_startup.h"

#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "toolkit/render_setting.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 680;
static_assert(kMonitorInputMask == 0x2804D, "the monitor's input mask");

} // namespace

AppCommandLine monitorCommandLine() {
    AppCommandLine app;
    app.appName = "kovanleth";
    app.appVersion = "1.0.0";
    app.appOptionsHelp = "app options: none (GUI app; common options above)";
    app.logColumns = {"disk_read_sectors", "disk_write_sectors"};
    return app;
}

void applyCommonOptions(const CommonOptions& options) {
    if (options.renderMode) renderModeSetting() = *options.renderMode;
    applyThemeStyle(options.theme);
}

void useMonitorDisplay(Display* display, const Theme* theme) {
    MonitorApp& a = monitorApp;
    a.theme = theme;
    a.display = display;
    a.screen = DefaultScreen(display);
    a.background = windowBackground(display, a.screen, theme);
}

Window createMonitorWindow(const CommonOptions& options) {
    MonitorApp& a = monitorApp;
    int x = 20;
    int y = 20;
    int width = options.width > 0 ? options.width : kDefaultWidth;
    int height = options.height > 0 ? options.height : kDefaultHeight;
    if (options.fullscreen) {
        // With its 1-pixel border the window then covers exactly the screen.
        x = 0;
        y = 0;
        width = DisplayWidth(a.display, a.screen) - 2;
        height = DisplayHeight(a.display, a.screen) - 2;
    }
    a.window = XCreateSimpleWindow(a.display, RootWindow(a.display, a.screen), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 1, BlackPixel(a.display, a.screen), a.background);
    return a.window;
}

void showMonitorWindow() {
    MonitorApp& a = monitorApp;
    XStoreName(a.display, a.window, "kovanleth - util_tarsil");
    XSelectInput(a.display, a.window, kMonitorInputMask);
    a.deleteAtom = XInternAtom(a.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(a.display, a.window, &a.deleteAtom, 1);
    XMapWindow(a.display, a.window);
}

void buildMonitor(Window window) {
    MonitorApp& a = monitorApp;
    a.window = window;
    a.gc = DefaultGC(a.display, a.screen);
    a.ui.display = a.display;
    a.ui.window = window;
    a.ui.screen = a.screen;
    a.ui.gc = a.gc;
    a.ui.styles.clear();
    a.ui.activeStyle = 0;
    currentUiContext = &a.ui;
    buildMonitorWindow();
    wireMonitorActions();
}
