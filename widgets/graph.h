// Graph: the time-series chart (line, OHLC bar and candlestick series against
// a common sample index) with a nice-step value axis, time labels, legend,
// crosshair tooltip, zoom, pan and drag, and its demonstration content. The
// window lists it in its frame table through graphFrameEntry and its input
// router feeds it. The scaling, tick and label arithmetic on plain numbers
// is widgets/graph_scale.h; whether a live sample can scroll the last
// painting is widgets/graph_scroll.h. Input never paints.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/back_buffer.h"
#include "toolkit/frame_painter.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"
#include "toolkit/widget_table.h"
#include "widgets/graph_axis.h"
#include "widgets/graph_scale.h"

struct Theme;

// Any stored value other than Line and Bars draws as Candles.
enum class SeriesKind : std::int32_t { Line = 0, Bars = 1, Candles = 2 };

struct Candle {
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
};

struct GraphSeries {
    std::string name;
    Rgb colour;
    SeriesKind kind = SeriesKind::Line;
    std::vector<double> values;  // samples of a Line series
    std::vector<Candle> candles; // samples of Bars and Candles series
    Rgb upColour{0, 150, 0};     // close not below open
    Rgb downColour{200, 30, 30}; // close below open
    // A Line series drawn over an area down to 0 of its scale, in a tint of
    // its colour (fillTint), so that a line over it on another scale never
    // hides it.
    bool filled = false;
};

// The share of a filled series' colour in its area's tint.
constexpr double kFillShare = 0.3;

// The fields of the graph's records, each with what the paint does with it
// (toolkit/paint_key.h). The line values are the ones a live sample moves:
// graphBodyMove compares them itself.
template <typename Visit>
void paintFields(const Candle& c, Visit& visit) {
    visit(c.open);
    visit(c.high);
    visit(c.low);
    visit(c.close);
}

template <typename Visit>
void paintFields(const GraphSeries& s, Visit& visit) {
    visit(s.name);
    visit(s.colour);
    visit(s.kind);
    visit.moving(s.values);
    visit(s.candles);
    visit(s.upColour);
    visit(s.downColour);
    visit(s.filled);
}

template <typename Visit>
void paintFields(const GraphValueFormat& f, Visit& visit) {
    visit(f.label);
    visit(f.step);
}

// What the last body paint drew from (paintGraphBody writes it), so that a
// frame painter can bring the body up to date by moving it (graphBodyMove).
struct GraphBodyRecord {
    bool valid = false;
    std::string key;     // graphBodyKey then
    std::string restKey; // graphRestKey then: the key's start
    GraphScale scale;
    std::vector<std::vector<double>> values; // each series' values
    std::vector<std::string> legendTexts;    // each series' legend text
    std::vector<std::string> timeLabels;     // the time labels drawn, left to right
    std::vector<std::string> xLabels;        // the graph's xLabels then
    bool smoothBody = false;                 // its fill was a smooth shape
};

// The boxes of every sample's lines (graph_scroll.cpp) that a scroll worked
// out for the painting it made: the next scroll moves that painting and
// needs them again. Written by graphBodyMove; a memo, read by nothing else.
struct SampleBoxMemo {
    bool valid = false;
    GraphScale scale;
    std::vector<std::vector<double>> values;
    std::vector<GraphScaleSide> sides; // each series' scale
    int lineWidth = 0;
    long long first = 0;
    long long end = 0;
    std::vector<FrameArea> boxes;
};

struct Graph {
    Widget base;
    std::vector<GraphSeries> series;  // drawn first to last; the legend follows
    std::vector<std::string> xLabels; // label i belongs to sample index i
    double viewOffset = 0.0;          // sample index at the left plot edge
    double viewSpan = 0.0;            // samples across the plot; <= 0 means all
    bool autoRange = true;            // false: fixedMin..fixedMax
    double fixedMin = 0.0;
    double fixedMax = 1.0;
    std::int32_t minLeftMargin = 56;
    std::int32_t leftMargin = 56; // chosen by the last paint; pointer handling uses it
    std::int32_t labelBandHeight = 20;
    bool dragging = false;
    std::int32_t dragStartX = 0;
    double dragStartOffset = 0.0;
    bool hoverActive = false;
    std::int32_t hoverX = 0; // window coordinates
    std::int32_t hoverY = 0;
    Rgb backgroundColour{255, 255, 255};
    Rgb gridColour{225, 225, 225};
    Rgb axisColour{150, 150, 150};
    // Told (offset, span) after every zoom, pan, drag step and resetZoom.
    std::function<void(double, double)> onViewChanged;
    // Beyond the chart's own behaviour, which they keep by default: how each
    // scale writes its values, and the scale of each series by its place in
    // `series` (series beyond the list are on the left). The right scale is
    // drawn while a series is on it, always from its visible data, with its
    // labels in the colour of its first series.
    GraphValueFormat leftFormat;
    GraphValueFormat rightFormat;
    std::vector<GraphScaleSide> seriesScales;
    std::int32_t rightMargin = 8; // chosen by the last paint: 8, or room for the right labels
    // A chart read at a glance, for data that is never negative: every scale
    // from 0 to the step above its visible maximum (zeroBasedSpan), tick
    // labels with the decimals their step needs, the top label kept inside
    // the widget. Off: the value axis follows the visible data, padded.
    bool scalesFromZero = false;
    // Time ticks every round number of samples counted back from the newest
    // (roundTimeStep, ticksFromNewest), for labels that give ages; off: from
    // the first visible sample, every labelStep samples.
    bool ticksFromNewest = false;
    // The tooltip of sample j, its lines separated by "\n"; when empty, or
    // when it answers nothing, the chart writes its own.
    std::function<std::string(long long)> tooltipOf;
    GraphBodyRecord painted;      // written by every body paint
    SampleBoxMemo scrollBoxes;    // written by graphBodyMove
};

// The crosshair layer reads the pointer alone; the margins and the record
// are what the body paint writes, chosen afresh from the rest.
template <typename Visit>
void paintFields(const Graph& g, Visit& visit) {
    visit(g.base);
    visit(g.series);
    // The time labels give ages, which move on with a late sample while the
    // plot scrolls: graphBodyMove compares the ones drawn itself.
    visit.moving(g.xLabels);
    visit(g.viewOffset);
    visit(g.viewSpan);
    visit(g.autoRange);
    visit(g.fixedMin);
    visit(g.fixedMax);
    visit(g.minLeftMargin);
    visit.unread(g.leftMargin);
    visit(g.labelBandHeight);
    visit(g.dragging);
    visit(g.dragStartX);
    visit(g.dragStartOffset);
    visit.layer(g.hoverActive);
    visit.layer(g.hoverX);
    visit.layer(g.hoverY);
    visit(g.backgroundColour);
    visit(g.gridColour);
    visit(g.axisColour);
    visit.unread(g.onViewChanged); // input
    visit(g.leftFormat);
    visit(g.rightFormat);
    visit(g.seriesScales);
    visit.unread(g.rightMargin);
    visit(g.scalesFromZero);
    visit(g.ticksFromNewest);
    // Read by the crosshair layer only, which is painted afresh with every
    // pointer motion and every change of the body's data it reads; its
    // answer, which can change without them, is in graphHoverKey.
    visit.unread(g.tooltipOf);
    visit.unread(g.painted);
    visit.unread(g.scrollBoxes); // a memo of graphBodyMove
}

enum class PanDirection { Left, Right };

// Class "XGraph", caption "Graph"; background, grid and axis colours from
// the theme's palette when one is given; holds the demonstration series
// "DEMO" and "MA(5)" and 48 clock labels.
Graph makeGraph(int x, int y, int width, int height, const Theme* theme = nullptr);

// Appends a Line series with a copy of the values.
void addSeries(Graph& graph, const std::string& name, Rgb colour, const std::vector<double>& values);
void clearSeries(Graph& graph);
void setXLabels(Graph& graph, const std::vector<std::string>& labels);
// Back to the construction view (offset 0, span all, auto range); no callback.
void resetView(Graph& graph);

void paintGraph(DrawContext& dc, Graph& graph);

// paintGraph in its three layers, for a frame painter that keeps the body of
// the graph while only the pointer moves: the body (everything but the
// crosshair and its tooltip; true when it was drawn as a smooth shape, which
// has its own border), the crosshair with its tooltip, and the outline.
bool paintGraphBody(DrawContext& dc, Graph& graph);
// The same, for a body whose pixels outside `areas` are already right: only
// what may draw in them is sent (the caller clips the drawing to them). Null
// paints the whole body.
bool paintGraphBodyIn(DrawContext& dc, Graph& graph, const std::vector<FrameArea>* areas);

void paintGraphHover(DrawContext& dc, Graph& graph);
void paintGraphOutline(DrawContext& dc, Graph& graph, bool smoothBody);

// Where paintGraphHover draws for the current pointer, as the few areas it
// really draws in: its vertical dashed line, its horizontal one (each with a
// pixel to spare around it) and the tooltip's box with its text, each keyed
// with its colours (and the tooltip with its text); none without a
// crosshair. So a pointer motion recomposes those alone, not the plot they
// span, and a tooltip whose text changed alone recomposes only its box.
// Uses the left margin chosen by the last paint.
std::vector<LayerArea> graphHoverAreas(DrawContext& dc, const Graph& graph);

// Everything the paint above reads (toolkit/paint_key.h): the body key and
// the hover key of the pointer, which only the crosshair layer shows.
std::string paintKey(const Graph& graph);
std::string graphBodyKey(const Graph& graph);
std::string graphHoverKey(const Graph& graph);
// The body key the graph would have with each series' line values replaced
// by `lineValues` and its time labels by `labels` (those of the last
// painting, for graphBodyMove).
std::string graphBodyKey(const Graph& graph, const std::vector<std::vector<double>>& lineValues,
                         const std::vector<std::string>& labels);
// The body key's start: every field it holds but the line values and the
// time labels, which follow it. Two bodies with the same rest key and the
// same number of series differ in those alone, so a painting's rest key
// tells whether the graph is that painting with other values and labels.
std::string graphRestKey(const Graph& graph);
// graphBodyKey from the graph's rest key.
std::string graphBodyKeyFrom(const Graph& graph, const std::string& restKey);

// The graph's entry in a window's frame table: painted in layers, its body,
// then the crosshair with its tooltip and the outline over it, so that
// pointer motions repaint the crosshair over the kept body alone and live
// samples scroll the kept body. Its value labels may run left of it and its
// last time label right of it, so it reaches both window edges.
PaintEntry graphFrameEntry(Graph& graph);
// The graph's entry in a window's widget table: painted through
// graphFrameEntry; presses (wheel zoom, drag), keys while focused, every
// pointer motion, the pointer's leaving, and the button-1 release that ends
// a drag.
WidgetEntry widgetEntry(Graph& graph);

// factor < 1 zooms in; anchor is the fraction of the plot width that keeps its sample.
void zoomGraph(Graph& graph, double factor, double anchor);
// A tenth of the visible span.
void panGraph(Graph& graph, PanDirection direction);
// Offset 0, span = all samples; calls onViewChanged.
void resetZoom(Graph& graph);

// Buttons 4/5 zoom around the pointer, 1 starts a drag. Any press inside sets
// focused, even one that is not taken (returns false).
bool pressGraph(Graph& graph, int px, int py, int button);
// "+", "=", "-", "R", "r", Home, Left, Right when focused and enabled.
bool keyGraph(Graph& graph, KeySym keysym);
void graphPointerMoved(Graph& graph, int px, int py);
// The pointer left the window: no crosshair and no tooltip until it comes
// back. True when they were shown.
bool graphPointerLeft(Graph& graph);
void endDrag(Graph& graph);

// The value axis from the visible samples, padded; (0, 1) when nothing is
// visible; a flat series gets flatValueRange.
ValueRange valueRange(const Graph& graph);
// The same for the series on one scale; the left one is valueRange. A fixed
// range (autoRange false) is the left scale's.
ValueRange valueRange(const Graph& graph, GraphScaleSide side);
// A scale's ends with the step of its ticks: zeroBasedSpan's with
// scalesFromZero (for data never below 0), else valueRange with the format's
// step for its range.
AxisSpan valueSpan(const Graph& graph, GraphScaleSide side);
// The value ticks of a scale as valueSpan gives it.
std::vector<double> scaleTicks(const Graph& graph, GraphScaleSide side);
// A tick label of a scale: the format's own writing, else formatGraphValue,
// or with scalesFromZero formatTickValue for the scale's step.
std::string tickLabel(const Graph& graph, GraphScaleSide side, double v, double step);
// tickLabel of each tick, as the paint writes a scale's labels: kept with
// what they were written from for the next paint, whose scales mostly stay.
std::vector<std::string> tickLabels(const Graph& graph, GraphScaleSide side, const std::vector<double>& ticks,
                                    double step);
// The scale series k is on, whether a series is on the right, and the format
// of a scale.
GraphScaleSide seriesScale(const Graph& graph, std::size_t k);
bool hasRightScale(const Graph& graph);
const GraphValueFormat& scaleFormat(const Graph& graph, GraphScaleSide side);

// Derived quantities.
int sampleCount(const Graph& graph);
double visibleSpan(const Graph& graph);
PlotArea plotArea(const Graph& graph);
double pixelsPerSample(const Graph& graph);
GraphScale graphScale(const Graph& graph);
// Name, then " " and the latest value (or close) when the series has samples,
// written by the format of the series' scale.
std::string legendText(const GraphSeries& series, const GraphValueFormat& format = {});
// The legend texts of all series, each in its scale's format.
std::vector<std::string> legendTexts(const Graph& graph);
// The recorded pointer lies within the plot (edges included).
bool crosshairVisible(const Graph& graph, const GraphScale& scale);
// j = floor((hoverX - left) / s + offset); -1 when that is not a number.
long long hoverIndex(const Graph& graph, const GraphScale& scale);
// Label, "  v=" value under the pointer (with a right scale, " / " and its
// value there), then each series' sample j, each in its scale's format; or
// what tooltipOf(j) answers, when it is given and answers.
std::string tooltipText(const Graph& graph, const GraphScale& scale);

// The tint of a filled series' area: kFillShare of its colour over the
// background, each component rounded half away from zero.
Rgb fillTint(Rgb colour, Rgb background);

// Where the legend's backdrop (a fill in the background colour, so that no
// line crosses its texts) lies for these texts, one a line on legendBaseline:
// from 4 pixels left of the swatches to 4 right of the longest text, from 3
// above the first line's ascent to 2 below the last line's descent (at scale
// 1; all grow with the scale). Empty without texts.
FrameArea legendBackdrop(const Graph& graph, const PlotArea& plot, const std::vector<std::string>& texts,
                         const XFontStruct* font);

// The baseline of a value label whose tick puts it at `baseline`: with
// scalesFromZero no higher than the font's ascent + 2 below the widget's
// top, so that the top label is never cut by the widget's edge.
int valueLabelBaseline(const Graph& graph, int baseline, const XFontStruct* font);
