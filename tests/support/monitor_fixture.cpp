#include "support/monitor_fixture.h"

#include <X11/Xutil.h>

#include <string>

#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "frame/command_line.h"
#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/frame_painter.h"
#include "toolkit/render_setting.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace testsupport {

void prepareTestMonitor(Display* display, const Theme* theme) {
    resetTextAndColourCaches();
    clearShapeImageCache();
    resetFrameHistory();
    monitor = MonitorWidgets{};
    monitorApp = MonitorApp{};
    // What the parser would have returned for the theme alone; the render
    // mode stays as the test has set it.
    currentTheme = theme;
    smoothStyle = SmoothStyle{};
    windowScaleSetting() = 1.0;
    CommonOptions options;
    options.theme = theme;
    applyCommonOptions(options);
    useMonitorDisplay(display, theme);
}

void buildTestMonitor(Window window) { buildMonitor(window); }

std::vector<char> wholeFramePixels(Display* display) {
    MonitorApp& a = monitorApp;
    const Window window = a.dc.window;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs)) return {};
    const Pixmap aside = XCreatePixmap(display, window, static_cast<unsigned>(attrs.width),
                                       static_cast<unsigned>(attrs.height), static_cast<unsigned>(attrs.depth));
    // The monitor's context with a back buffer of its own, shown in the
    // pixmap aside: the monitor's frames and their history stay as they are.
    DrawContext dc = a.dc;
    dc.backBuffer = BackBuffer{};
    dc.backBuffer.exposedOnce = true;
    dc.window = aside;
    dc.drawable = aside;
    const RenderMode savedMode = renderModeSetting();
    renderModeSetting() = RenderMode::retained;
    FramePainter painter = a.painter;
    forgetFrames(painter);
    paintFrame(dc, painter, a.background, std::string());
    std::vector<char> pixels = windowPixels(display, aside, attrs.width, attrs.height);
    if (dc.backBuffer.pixmap) XFreePixmap(display, dc.backBuffer.pixmap);
    if (painter.kept.pixmap && painter.kept.pixmap != a.painter.kept.pixmap) XFreePixmap(display, painter.kept.pixmap);
    XFreePixmap(display, aside);
    renderModeSetting() = savedMode;
    return pixels;
}

} // namespace testsupport
