#include "support/monitor_fixture.h"

#include <X11/Xutil.h>

#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace testsupport {

void prepareTestMonitor(Display* display, const Theme* theme) {
    resetTextAndColourCaches();
    clearShapeImageCache();
    backBuffer = BackBuffer{};
    resetFrameHistory();
    monitor = MonitorWidgets{};
    monitorApp = MonitorApp{};
    currentTheme = theme;
    smoothStyle = SmoothStyle{};
    applyThemeStyle(theme);
    MonitorApp& a = monitorApp;
    a.display = display;
    a.screen = DefaultScreen(display);
    a.theme = theme;
    a.background = windowBackground(display, a.screen, theme);
}

void buildTestMonitor(Window window) {
    MonitorApp& a = monitorApp;
    a.window = window;
    a.gc = DefaultGC(a.display, a.screen);
    a.ui.display = a.display;
    a.ui.window = window;
    a.ui.screen = a.screen;
    a.ui.gc = a.gc;
    currentUiContext = &a.ui;
    buildMonitorWindow();
    wireMonitorActions();
}

std::vector<char> windowPixels(Display* display, Window window, int width, int height) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> pixels(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
}

} // namespace testsupport
