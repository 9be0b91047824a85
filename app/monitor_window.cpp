#include "app/monitor_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/widget.h"

MonitorApp monitorApp;
MonitorWidgets monitor;

namespace {

constexpr const char* kMonitorFont = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* kTitleText = "kovanleth -- TRIM/discard activity monitor from /proc/diskstats";

Label buildLabel(int x, int y, int width, int height, const char* text) {
    MonitorApp& a = monitorApp;
    Label label = makeLabel(a.display, a.screen, a.window, a.gc, &a.ui, x, y, width, height, a.theme);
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

    m.graph = makeGraph(a.display, a.screen, a.window, a.gc, &a.ui, 20, 70, 920, 220, theme);
    clearSeries(m.graph);
    resetView(m.graph);

    m.devices = makeListView(a.display, a.screen, a.window, a.gc, &a.ui, 20, 300, 920, 230, theme);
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

    m.countEntry = makeTextEntry(a.display, a.screen, a.window, a.gc, &a.ui, 70, 545, 60, 34, theme);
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

// Outlines on the right and bottom edges and two-pixel focus rings reach
// this far outside a widget's rectangle.
constexpr int kPaintMargin = 2;

// Paints one widget inside its declared paint area: its rectangle with the
// margin. The widgets draw nothing outside it except smooth shapes, which
// account for themselves.
template <typename W, typename Paint>
void paintInArea(W& widget, Paint paint) {
    const Widget& w = widget.base;
    beginPaintArea(w.left - kPaintMargin, w.top - kPaintMargin, w.right + kPaintMargin + 1,
                   w.bottom + kPaintMargin + 1);
    // Every widget starts from the same line attributes, whichever widget
    // painted before it (or was left out of a frame): solid lines of width
    // 1, where every paint that widens a line sets it back.
    XGCValues values{};
    values.line_width = 1;
    values.line_style = LineSolid;
    XChangeGC(w.display, w.gc, GCLineWidth | GCLineStyle, &values);
    paint(widget);
    endPaintArea();
}

constexpr int kWidgetCount = 12;

// What the last composed frame was painted from: each widget's paint key
// and the settings every paint reads. Empty until the first frame.
struct PaintedFrame {
    bool painted = false;
    std::string settings;
    std::string keys[kWidgetCount];
    std::string graphShape; // graphShapeKey of the graph painted
};
PaintedFrame paintedFrame;

// What decides the graph's smooth body and shadow, the only things it draws
// outside its rectangle: while they stay, a change inside the graph leaves
// its shadow, and whatever later widgets drew over it, as they are.
std::string graphShapeKey(const Graph& graph) {
    std::string key;
    keyAdd(key, graph.base);
    keyAdd(key, graph.backgroundColour);
    return key;
}

std::string frameSettings(const MonitorApp& a) {
    std::string key;
    keyAdd(key, smoothActive());
    keyAdd(key, a.background);
    keyAdd(key, reinterpret_cast<std::uintptr_t>(currentTheme));
    keyAdd(key, a.ui.activeStyle);
    keyAdd(key, a.ui.styles.size());
    return key;
}

// Where a widget may draw: its paint area, with the reach of smooth shapes
// for the widgets that draw them. A label's text may run past its right
// edge, so a label reaches to the window's right edge.
FrameArea widgetExtent(const Widget& w, bool drawsShapes, bool isLabel, int windowWidth) {
    FrameArea area = grownArea(w.left, w.top, w.right, w.bottom, kPaintMargin);
    if (drawsShapes && smoothActive()) {
        const ShapeReach r = smoothShapeReach();
        area.left = std::min(area.left, w.left - r.left);
        area.top = std::min(area.top, w.top - r.top);
        area.right = std::max(area.right, w.right + r.right + 1);
        area.bottom = std::max(area.bottom, w.bottom + r.bottom + 1);
    }
    if (isLabel) area.right = std::max(area.right, windowWidth);
    return area;
}

bool operator==(const FrameArea& a, const FrameArea& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The graph's body (all of it but the crosshair and its tooltip) as last
// painted whole, kept in a pixmap of the graph's rectangle. While only the
// pointer moves, a frame copies it back and paints the crosshair layer over
// it instead of the whole graph: its grid, polylines and labels are the
// dearest requests of a frame for the X server.
struct GraphBodyLayer {
    Pixmap pixmap = 0;
    Pixmap frameBuffer = 0;  // the back buffer the body was taken from
    FrameArea area;          // the graph's rectangle with its outline
    std::string key;         // the body key and the frame settings it was painted with
    bool smoothBody = false; // as paintGraphBody reported
    bool valid = false;
    Display* display = nullptr;
};
GraphBodyLayer graphLayer;
FrameArea lastHoverArea; // where the last frame painted the crosshair layer

bool hasPixels(const FrameArea& a) { return a.left < a.right && a.top < a.bottom; }

// Takes the body just painted into `target` as the layer.
void keepGraphBody(const MonitorApp& a, Drawable target, const FrameArea& rect, std::string key, bool smoothBody) {
    GraphBodyLayer& l = graphLayer;
    if (l.display != a.display) l.pixmap = 0; // it belonged to another connection
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (l.pixmap && !(l.area.right - l.area.left == w && l.area.bottom - l.area.top == h)) {
        XFreePixmap(a.display, l.pixmap);
        l.pixmap = 0;
    }
    if (!l.pixmap)
        l.pixmap = XCreatePixmap(a.display, target, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                 static_cast<unsigned>(DefaultDepth(a.display, a.screen)));
    // Not the frame's GC, which may be clipped to the frame's damage.
    XGCValues values{};
    values.graphics_exposures = False;
    GC gc = XCreateGC(a.display, target, GCGraphicsExposures, &values);
    XCopyArea(a.display, target, l.pixmap, gc, rect.left, rect.top, static_cast<unsigned>(w),
              static_cast<unsigned>(h), 0, 0);
    XFreeGC(a.display, gc);
    l.frameBuffer = backBuffer.pixmap;
    l.area = rect;
    l.key = std::move(key);
    l.smoothBody = smoothBody;
    l.valid = true;
    l.display = a.display;
}

// The graph's extent spans the window's width: its value labels may run
// left of it and its last time label right of it.
FrameArea graphExtent(const Widget& w, int windowWidth) {
    FrameArea area = widgetExtent(w, true, false, windowWidth);
    area.left = std::min(area.left, 0);
    area.right = std::max(area.right, windowWidth);
    return area;
}

} // namespace

void renderFrame() {
    MonitorApp& a = monitorApp;
    MonitorWidgets& m = monitor;
    if (!m.built) {
        beginFrame(a.background);
        finishFrame();
        ++a.framesPainted;
        return;
    }
    // Each widget's key against the last frame: in dirty and retained mode a
    // frame recomposes only where a changed widget draws, and repaints every
    // widget that draws there, from the window background up, so the
    // semi-transparent shadow and edge pixels of the smooth shapes are
    // composited exactly once and a frame looks the same however many came
    // before it.
    const int windowWidth = backBuffer.width > 0 ? backBuffer.width : m.bottomStatus.base.right;
    const std::string graphBody = graphBodyKey(m.graph);
    std::string keys[kWidgetCount] = {
        paintKey(m.title),   paintKey(m.status),  graphBody + graphHoverKey(m.graph), paintKey(m.devices),
        paintKey(m.topLabel), paintKey(m.countEntry), paintKey(m.showAll), paintKey(m.refresh),
        paintKey(m.stop),    paintKey(m.example), paintKey(m.selftest), paintKey(m.bottomStatus)};
    const FrameArea extents[kWidgetCount] = {
        widgetExtent(m.title.base, false, true, windowWidth),
        widgetExtent(m.status.base, false, true, windowWidth),
        graphExtent(m.graph.base, windowWidth),
        widgetExtent(m.devices.base, true, false, windowWidth),
        widgetExtent(m.topLabel.base, false, true, windowWidth),
        widgetExtent(m.countEntry.base, true, false, windowWidth),
        widgetExtent(m.showAll.base, true, false, windowWidth),
        widgetExtent(m.refresh.base, true, false, windowWidth),
        widgetExtent(m.stop.base, true, false, windowWidth),
        widgetExtent(m.example.base, true, false, windowWidth),
        widgetExtent(m.selftest.base, true, false, windowWidth),
        widgetExtent(m.bottomStatus.base, false, true, windowWidth)};
    std::string settings = frameSettings(a);
    const bool comparable = paintedFrame.painted && paintedFrame.settings == settings;

    // The graph's kept body serves while it shows what the body would paint
    // now over the same pixels: same fields and settings, same back buffer,
    // and no widget painted before the graph reaching into its rectangle.
    const Widget& g = m.graph.base;
    const FrameArea graphRect{g.left, g.top, g.right + 1, g.bottom + 1};
    std::string bodyKey = graphBody + settings;
    std::string graphShape = graphShapeKey(m.graph);
    const bool layerServes = graphLayer.valid && graphLayer.display == a.display && graphLayer.key == bodyKey &&
                             graphLayer.frameBuffer == backBuffer.pixmap && graphLayer.area == graphRect &&
                             !touchesDamage(graphRect, {extents[0], extents[1]});

    std::vector<FrameArea> damage;
    bool graphRectDamaged = !comparable;
    if (comparable) {
        for (int i = 0; i < kWidgetCount; ++i) {
            if (keys[i] == paintedFrame.keys[i]) continue;
            if (i == 2 && layerServes) {
                // Only the pointer moved: the old and the new crosshair layer.
                const FrameArea hover = graphHoverArea(m.graph);
                if (hasPixels(lastHoverArea)) damage.push_back(lastHoverArea);
                if (hasPixels(hover)) damage.push_back(hover);
                continue;
            }
            if (i == 2 && graphShape == paintedFrame.graphShape) {
                // The body changed, not its shape: its rectangle (with the
                // outline and the labels that may run past its sides).
                FrameArea inside = grownArea(g.left, g.top, g.right, g.bottom, kPaintMargin);
                inside.left = std::min(inside.left, 0);
                inside.right = std::max(inside.right, windowWidth);
                damage.push_back(inside);
                graphRectDamaged = true; // so the body painted now can be kept
                continue;
            }
            damage.push_back(extents[i]);
            if (i == 2) graphRectDamaged = true;
        }
    }
    // The kept body covers the graph's rectangle only, not its shadow: it
    // serves a frame whose damage near the graph lies inside the rectangle.
    bool layerCovers = layerServes && !graphRectDamaged;
    for (const FrameArea& d : damage)
        if (layerCovers && touchesDamage(extents[2], {d}) &&
            !(d.left >= graphRect.left && d.top >= graphRect.top && d.right <= graphRect.right &&
              d.bottom <= graphRect.bottom))
            layerCovers = false;

    bool partial = false;
    Drawable target = beginFrame(a.background, comparable ? &damage : nullptr, &partial);
    if (target != 0) {
        setFrameTarget(m, target);
        auto due = [&](int i) { return !partial || touchesDamage(extents[i], damage); };
        if (due(0)) paintInArea(m.title, paintLabel);
        if (due(1)) paintInArea(m.status, paintLabel);
        if (due(2)) {
            // Where the graph's whole rectangle is recomposed (or the frame
            // is whole), the body painted now can be kept.
            const bool whole = !partial || graphRectDamaged;
            paintInArea(m.graph, [&](Graph& graph) {
                if (partial && layerCovers) {
                    XCopyArea(a.display, graphLayer.pixmap, target, a.ui.gc, 0, 0,
                              static_cast<unsigned>(graphRect.right - graphRect.left),
                              static_cast<unsigned>(graphRect.bottom - graphRect.top), graphRect.left,
                              graphRect.top);
                    paintGraphHover(graph);
                    paintGraphOutline(graph, graphLayer.smoothBody);
                    return;
                }
                const bool smoothBody = paintGraphBody(graph);
                // Kept only while the pointer is over the graph: only then
                // can the next frames be pointer motions.
                if (whole && target == backBuffer.pixmap && graph.hoverActive)
                    keepGraphBody(a, target, graphRect, bodyKey, smoothBody);
                paintGraphHover(graph);
                paintGraphOutline(graph, smoothBody);
            });
            lastHoverArea = graphHoverArea(m.graph);
        }
        if (due(3)) paintInArea(m.devices, paintListView);
        if (due(4)) paintInArea(m.topLabel, paintLabel);
        if (due(5)) paintInArea(m.countEntry, paintEntry);
        if (due(6)) paintInArea(m.showAll, paintCheckButton);
        if (due(7)) paintInArea(m.refresh, paintButton);
        if (due(8)) paintInArea(m.stop, paintButton);
        if (due(9)) paintInArea(m.example, paintButton);
        if (due(10)) paintInArea(m.selftest, paintButton);
        if (due(11)) paintInArea(m.bottomStatus, paintLabel);
    }
    finishFrame();
    // Immediate mode and frames that could not be composed leave nothing to
    // compare the next frame with.
    paintedFrame.painted = target != 0 && target == backBuffer.pixmap;
    paintedFrame.settings = std::move(settings);
    for (int i = 0; i < kWidgetCount; ++i) paintedFrame.keys[i] = std::move(keys[i]);
    paintedFrame.graphShape = std::move(graphShape);
    ++a.framesPainted;
}

void resetFrameHistory() {
    paintedFrame = PaintedFrame{};
    graphLayer = GraphBodyLayer{};
    lastHoverArea = FrameArea{};
}
