#include "app/monitor_window.h"

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/widget.h"

MonitorApp monitorApp;
MonitorWidgets monitor;

namespace {

constexpr const char* kMonitorFont = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* kTitleText = "kovanleth -- TRIM/discard activity monitor from /proc/diskstats";

Label buildLabel(int x, int y, int width, int height, const char* text) {
    MonitorApp& a = monitorApp;
    Label label = makeLabel(a.display, a.screen, a.window, a.gc, &a.ui, x, y, width, height);
    if (a.theme) label.selectionColour = a.theme->palette.surface;
    setLabelText(label, text);
    return label;
}

Button buildButton(int x, int width, const char* caption) {
    MonitorApp& a = monitorApp;
    Button button = makeButton(a.display, a.screen, a.window, a.gc, &a.ui, x, 545, width, 34);
    button.base.caption = caption;
    return button;
}

} // namespace

unsigned long windowBackground(Display* display, int screen, const Theme* theme) {
    if (!theme) return WhitePixel(display, screen);
    XColor colour{};
    colour.red = static_cast<unsigned short>(theme->palette.background.r * 257);
    colour.green = static_cast<unsigned short>(theme->palette.background.g * 257);
    colour.blue = static_cast<unsigned short>(theme->palette.background.b * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour)) return WhitePixel(display, screen);
    return colour.pixel;
}

void buildMonitorWindow() {
    MonitorApp& a = monitorApp;
    const Theme* theme = a.theme;
    if (theme) {
        const Palette& p = theme->palette;
        addStyle(a.ui, "default", p.surface, p.border, p.foreground, p.foreground, 6, 1, kMonitorFont);
    } else {
        addStyle(a.ui, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1, kMonitorFont);
    }
    addStyle(a.ui, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1, kMonitorFont);
    a.ui.activeStyle = 0;
    for (std::size_t i = 0; i < a.ui.styles.size(); ++i) {
        if (a.ui.styles[i].name == "default") {
            a.ui.activeStyle = static_cast<int>(i);
            break;
        }
    }

    MonitorWidgets& m = monitor;
    m.title = buildLabel(20, 12, 920, 26, kTitleText);
    m.status = buildLabel(20, 40, 920, 26, "starting live watch...");

    m.graph = makeGraph(a.display, a.screen, a.window, a.gc, &a.ui, 20, 70, 920, 220);
    if (theme) {
        m.graph.backgroundColour = theme->palette.background;
        m.graph.gridColour = theme->palette.border;
        m.graph.axisColour = theme->palette.muted;
    }
    clearSeries(m.graph);
    resetView(m.graph);

    m.devices = makeListView(a.display, a.screen, a.window, a.gc, &a.ui, 20, 300, 920, 230);
    if (theme) {
        m.devices.backgroundColour = theme->palette.surface;
        m.devices.selectionColour = theme->palette.selection;
        m.devices.gridColour = theme->palette.border;
        m.devices.disabledTextColour = theme->palette.foreground;
    }
    clearColumns(m.devices);
    addColumn(m.devices, "DEVICE", 140);
    addColumn(m.devices, "DISCARD/s", 150);
    addColumn(m.devices, "BUSY%", 100);
    addColumn(m.devices, "TOTAL TRIMMED", 170);
    addColumn(m.devices, "DISCARDS", 160);

    m.topLabel = buildLabel(20, 545, 45, 34, "Top:");

    m.countEntry = makeTextEntry(a.display, a.screen, a.window, a.gc, &a.ui, 70, 545, 60, 34);
    if (theme) m.countEntry.backgroundColour = theme->palette.surface;
    setEntryText(m.countEntry, "20");
    m.countEntry.placeholder.clear();

    m.showAll = makeCheckButton(a.display, a.screen, a.window, a.gc, &a.ui, 145, 545, 110, 34);
    if (theme) m.showAll.boxColour = theme->palette.surface;
    m.showAll.base.caption = "Show all";
    uncheckCheckButton(m.showAll); // no callback is installed yet

    m.refresh = buildButton(270, 100, "Refresh");
    m.stop = buildButton(380, 80, "Stop");
    m.example = buildButton(470, 180, "Show example data");
    m.selftest = buildButton(660, 165, "Run selftest");

    m.bottomStatus = buildLabel(20, 600, 920, 28, "");
    m.built = true;
}

namespace {

// Points every widget at the drawable the frame is composed in.
void setFrameTarget(MonitorWidgets& m, Drawable target) {
    for (Widget* w : {&m.title.base, &m.status.base, &m.graph.base, &m.devices.base, &m.topLabel.base,
                      &m.countEntry.base, &m.showAll.base, &m.refresh.base, &m.stop.base, &m.example.base,
                      &m.selftest.base, &m.bottomStatus.base})
        w->window = target;
}

// Paints one widget inside its declared paint area: its rectangle with a
// margin for outlines drawn on the right and bottom edges and for two-pixel
// focus rings. The widgets draw nothing outside it except smooth shapes,
// which account for themselves; the labels' texts are short enough to fit.
template <typename W, typename Paint>
void paintInArea(W& widget, Paint paint) {
    constexpr int kMargin = 2;
    const Widget& w = widget.base;
    beginPaintArea(w.left - kMargin, w.top - kMargin, w.right + kMargin + 1, w.bottom + kMargin + 1);
    paint(widget);
    endPaintArea();
}

} // namespace

void renderFrame() {
    MonitorApp& a = monitorApp;
    // Every frame starts from a clean background, so the semi-transparent
    // shadow and edge pixels of the smooth shapes are composited exactly once
    // and a frame looks the same however many came before it.
    Drawable target = beginFrame(a.background);
    MonitorWidgets& m = monitor;
    if (m.built && target != 0) {
        setFrameTarget(m, target);
        paintInArea(m.title, paintLabel);
        paintInArea(m.status, paintLabel);
        paintInArea(m.graph, paintGraph);
        paintInArea(m.devices, paintListView);
        paintInArea(m.topLabel, paintLabel);
        paintInArea(m.countEntry, paintEntry);
        paintInArea(m.showAll, paintCheckButton);
        paintInArea(m.refresh, paintButton);
        paintInArea(m.stop, paintButton);
        paintInArea(m.example, paintButton);
        paintInArea(m.selftest, paintButton);
        paintInArea(m.bottomStatus, paintLabel);
    }
    finishFrame();
    ++a.framesPainted;
}
