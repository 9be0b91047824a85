#include "app/monitor_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_graph_units.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/frame_painter.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/widget.h"

MonitorApp monitorApp;
MonitorWidgets monitor;

namespace {

constexpr const char* kTitleText = "kovanleth -- TRIM/discard activity monitor from /proc/diskstats";

// The device list's columns, in the order of buildActivityView's cells. The
// extended ones (--extended) fill the rest of the list's 916 inner pixels
// at the base size; the layout widens them all alike.
struct DeviceColumn {
    const char* title;
    int width; // pixels
    bool extendedOnly;
};
constexpr DeviceColumn kDeviceColumns[] = {
    {"DEVICE", 140, false},   {"DISCARD/s", 150, false}, {"BUSY%", 100, false}, {"TOTAL TRIMMED", 170, false},
    {"DISCARDS", 160, false}, {"D_AWAIT", 96, true},     {"DAREQ-SZ", 100, true},
};

Label buildLabel(const LayoutBox& box, const char* text) {
    MonitorApp& a = monitorApp;
    Label label = makeLabel(box.left, box.top, box.width, box.height, a.theme);
    if (a.theme) label.selectionColour = a.theme->palette.surface;
    setLabelText(label, text);
    return label;
}

Button buildButton(const LayoutBox& box, const char* caption) {
    Button button = makeButton(box.left, box.top, box.width, box.height);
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

namespace {
// One widget of the window: its entry in the widget table and its box of
// the layout.
struct MonitorPart {
    WidgetEntry entry;
    LayoutBox MonitorLayout::*box;
};
std::vector<MonitorPart> monitorParts(MonitorWidgets& m, DrawContext& dc);
void useMonitorParts(MonitorApp& a, std::vector<MonitorPart> parts);
}

void buildMonitorWindow() {
    MonitorApp& a = monitorApp;
    const Theme* theme = a.theme;
    // The bitmap font of the nearest size; corners and lines at the scale.
    const char* font = fixedFontFor(a.scale).name;
    const int radius = scaledLength(6, a.scale);
    const int line = scaledLength(1, a.scale);
    if (theme) {
        const Palette& p = theme->palette;
        addStyle(a.dc, "default", p.surface, p.border, p.foreground, p.foreground, radius, line, font);
    } else {
        addStyle(a.dc, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, radius, line, font);
    }
    addStyle(a.dc, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, radius, line, font);
    a.dc.activeStyle = 0;
    for (std::size_t i = 0; i < a.dc.styles.size(); ++i) {
        if (a.dc.styles[i].name == "default") {
            a.dc.activeStyle = static_cast<int>(i);
            break;
        }
    }

    MonitorWidgets& m = monitor;
    const WindowSize size = monitorWindowSize();
    const MonitorLayout l = layoutMonitor(size.width, size.height, a.scale);
    m.title = buildLabel(l.title, kTitleText);
    m.status = buildLabel(l.status, "starting live watch...");

    m.graph = makeGraph(l.graph.left, l.graph.top, l.graph.width, l.graph.height, theme);
    clearSeries(m.graph);
    resetView(m.graph);
    // Byte rates read as human sizes; the discard count, millions of times
    // smaller, is drawn against a scale of its own on the right.
    m.graph.leftFormat = GraphValueFormat{humanSizeValue, humanSizeStep};
    m.graph.seriesScales = {GraphScaleSide::Left, GraphScaleSide::Right};
    // Its margins for the value labels and the time labels grow with the text.
    m.graph.minLeftMargin = scaledLength(m.graph.minLeftMargin, a.scale);
    m.graph.labelBandHeight = scaledLength(m.graph.labelBandHeight, a.scale);
    // Rates are never negative: both scales from 0, time ticks on round ages
    // (the labels give each sample's age), and the tooltip of the sample's
    // clock time and figures.
    m.graph.scalesFromZero = true;
    m.graph.ticksFromNewest = true;
    m.graph.tooltipOf = [](long long j) {
        if (j < 0) return std::string();
        return graphTooltip(static_cast<std::size_t>(j), monitorApp.graphed.clockOffset);
    };

    m.devices = makeListView(l.devices.left, l.devices.top, l.devices.width, l.devices.height, theme);
    if (theme) {
        m.devices.backgroundColour = theme->palette.surface;
        m.devices.selectionColour = theme->palette.selection;
        m.devices.gridColour = theme->palette.border;
        m.devices.disabledTextColour = theme->palette.foreground;
    }
    clearColumns(m.devices);
    for (const DeviceColumn& column : kDeviceColumns)
        if (!column.extendedOnly || activityState.extended) addColumn(m.devices, column.title, column.width);
    m.devices.columns[0].elideMiddle = true; // a fleet's rows differ in their ends
    // The cells past the columns are the row's tooltip (buildActivityView).
    m.devices.cellTooltips = activityState.extended;

    a.baseColumns = m.devices.columns;
    // A fleet whose hosts export kovanleth's verdicts gets one more column,
    // shown once an answer holds them (showVerdictColumn).
    a.baseColumns.push_back(ListColumn{kVerdictColumn, kVerdictColumnWidth});

    m.topLabel = buildLabel(l.topLabel, "Top:");

    m.countEntry = makeTextEntry(l.countEntry.left, l.countEntry.top, l.countEntry.width, l.countEntry.height, theme);
    if (theme) m.countEntry.backgroundColour = theme->palette.surface;
    // It holds a count from 1 to 100: a few characters are room enough, and
    // typing on beyond them changes nothing (nor grows the width cache).
    m.countEntry.maxLength = kCountEntryMaxLength;
    setEntryText(a.dc, m.countEntry, "20");
    m.countEntry.placeholder.clear();

    m.showAll = makeCheckButton(l.showAll.left, l.showAll.top, l.showAll.width, l.showAll.height);
    if (theme) m.showAll.boxColour = theme->palette.surface;
    m.showAll.base.caption = "Show all";
    uncheckCheckButton(m.showAll); // no callback is installed yet

    m.refresh = buildButton(l.refresh, "Refresh");
    m.stop = buildButton(l.stop, "Stop");
    m.example = buildButton(l.example, "Show example data");
    m.selftest = buildButton(l.selftest, "Run selftest");

    m.bottomStatus = buildLabel(l.bottomStatus, "");
    m.trimRun = buildLabel(l.trimRun, "");
    m.built = true;
    useMonitorParts(a, monitorParts(m, a.dc));
    layOutMonitorWindow(size);
}

WindowSize monitorWindowSize() {
    const MonitorApp& a = monitorApp;
    const BackBuffer& b = a.dc.backBuffer;
    if (a.window != 0 && b.sizedWindow == a.window) return WindowSize{b.windowWidth, b.windowHeight};
    // A back buffer started afresh knows no size: the window keeps the one
    // it was laid out for until its next ConfigureNotify.
    if (a.laidOutFor.width > 0 && a.laidOutFor.height > 0) return a.laidOutFor;
    return monitorDefaultSize(a.scale);
}

namespace {

void place(Widget& widget, const LayoutBox& box) {
    widget.left = box.left;
    widget.top = box.top;
    widget.right = box.left + box.width;
    widget.bottom = box.top + box.height;
}

} // namespace

void showVerdictColumn(bool shown) {
    MonitorApp& a = monitorApp;
    ListView& list = monitor.devices;
    auto at = std::find_if(list.columns.begin(), list.columns.end(),
                           [](const ListColumn& c) { return c.title == kVerdictColumn; });
    const bool has = at != list.columns.end();
    if (shown == has) return;
    if (has) {
        list.columns.erase(at);
        return;
    }
    // Last, after the other columns, at the width the layout gives it.
    addColumn(list, kVerdictColumn, layoutColumnWidth(a.layout, kVerdictColumnWidth));
}

void layOutMonitorWindow(WindowSize size) {
    MonitorApp& a = monitorApp;
    MonitorWidgets& m = monitor;
    const MonitorLayout l = layoutMonitor(size.width, size.height, a.scale);
    a.laidOutFor = size;
    a.layout = l;
    if (!m.built) return;
    for (const auto& [widget, box] : a.placements) place(*widget, l.*box);
    m.devices.headerHeight = l.listHeaderHeight;
    m.devices.rowHeight = l.listRowHeight;
    // Columns by title: one not built with the list keeps its width.
    for (ListColumn& column : m.devices.columns) {
        for (const ListColumn& base : a.baseColumns) {
            if (base.title != column.title) continue;
            column.width = layoutColumnWidth(l, base.width);
            break;
        }
    }
}

namespace {

// What every paint reads besides its own widget: a change composes the
// next frame whole.
std::string frameSettings(const MonitorApp& a) {
    std::string key;
    keyAdd(key, a.scale);
    keyAdd(key, a.layout.width);
    keyAdd(key, a.layout.height);
    keyAdd(key, smoothActive());
    keyAdd(key, a.background);
    keyAdd(key, reinterpret_cast<std::uintptr_t>(a.theme));
    keyAdd(key, a.dc.activeStyle);
    keyAdd(key, a.dc.styles.size());
    return key;
}

// The widgets in painting order, each with its place in the key order (the
// order in which keys, releases and pointer motions are offered; presses go
// to the frontmost widget under the pointer) and its box. Nothing overlaps
// but shadows and texts that run long.
std::vector<MonitorPart> monitorParts(MonitorWidgets& m, DrawContext& dc) {
    return {
        {widgetEntry(m.title), &MonitorLayout::title},
        {widgetEntry(m.status), &MonitorLayout::status},
        {inKeyOrder(widgetEntry(m.graph), 7), &MonitorLayout::graph},
        {inKeyOrder(deviceListEntry(m.devices), 8), &MonitorLayout::devices},
        {widgetEntry(m.topLabel), &MonitorLayout::topLabel},
        {inKeyOrder(widgetEntry(m.countEntry, dc), 6), &MonitorLayout::countEntry},
        {inKeyOrder(widgetEntry(m.showAll), 5), &MonitorLayout::showAll},
        {inKeyOrder(widgetEntry(m.refresh), 1), &MonitorLayout::refresh},
        {inKeyOrder(widgetEntry(m.stop), 2), &MonitorLayout::stop},
        {inKeyOrder(widgetEntry(m.example), 3), &MonitorLayout::example},
        {inKeyOrder(widgetEntry(m.selftest), 4), &MonitorLayout::selftest},
        {widgetEntry(m.bottomStatus), &MonitorLayout::bottomStatus},
        {widgetEntry(m.trimRun), &MonitorLayout::trimRun},
    };
}

// The window's widget table, its painter's entries and its placements, all
// from the one list of parts.
void useMonitorParts(MonitorApp& a, std::vector<MonitorPart> parts) {
    a.widgets.clear();
    a.placements.clear();
    for (MonitorPart& part : parts) {
        a.placements.emplace_back(part.entry.paint.widget, part.box);
        a.widgets.push_back(std::move(part.entry));
    }
    a.painter.entries = paintEntries(a.widgets);
}

} // namespace

void renderFrame() {
    MonitorApp& a = monitorApp;
    const WindowSize size = monitorWindowSize();
    if (size.width != a.laidOutFor.width || size.height != a.laidOutFor.height) layOutMonitorWindow(size);
    paintFrame(a.dc, a.painter, a.background, frameSettings(a));
    ++a.framesPainted;
    a.frameDue = false;
}

void requestFrame() { monitorApp.frameDue = true; }

bool paintDueFrame() {
    if (!monitorApp.frameDue) return false;
    renderFrame();
    return true;
}

void resetFrameHistory() { forgetFrames(monitorApp.painter); }
