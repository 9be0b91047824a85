// Graph: the time-series chart (line, OHLC bar and candlestick series against
// a common sample index) with a nice-step value axis, time labels, legend,
// crosshair tooltip, zoom, pan and drag. The application's frame painter paints
// it and its input router feeds it; the scaling, tick and label arithmetic are
// plain functions that need no display. Input never paints.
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
#include "toolkit/ui_context.h"
#include "toolkit/widget.h"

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
};

// How a value scale writes its values (tick labels, legend values, tooltip
// values) and chooses its tick step. Null members give the graph's own
// writing, formatGraphValue with niceStep's steps. Plain function pointers, so
// that an owner can give a unit of its own (byte rates as human sizes, for
// one) without the graph knowing about it.
using GraphValueLabel = std::string (*)(double value);
using GraphValueStep = double (*)(double range);
struct GraphValueFormat {
    GraphValueLabel label = nullptr; // null: formatGraphValue
    GraphValueStep step = nullptr;   // null: niceStep
};

// The value scale a series is drawn against: the axis on the left, with the
// grid, or a second one whose labels stand right of the plot.
enum class GraphScaleSide : std::int32_t { Left = 0, Right = 1 };

// Where the plot sits for a given leftMargin.
struct PlotArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
};

// Everything the sample and value mappings need, computed once per paint.
struct GraphScale {
    PlotArea plot;
    double pixelsPerSample = 0.0;
    double viewOffset = 0.0;
    double visibleSpan = 0.0;
    double minValue = 0.0;
    double maxValue = 1.0;
    bool hasRightScale = false; // a series is on the right scale
    double rightMinValue = 0.0;
    double rightMaxValue = 1.0;
    long long firstIndex = 0; // floor(viewOffset)
    long long endIndex = 0;   // ceil(viewOffset + span), exclusive
};

// What the last body paint drew from (paintGraphBody writes it), so that a
// frame painter can bring the body up to date by moving it (graphBodyMove).
struct GraphBodyRecord {
    bool valid = false;
    std::string key; // graphBodyKey then
    GraphScale scale;
    std::vector<std::vector<double>> values; // each series' values
    std::vector<std::string> legendTexts;    // each series' legend text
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
    GraphBodyRecord painted;      // written by every body paint
};

enum class PanDirection { Left, Right };

struct ValueRange {
    double min = 0.0;
    double max = 1.0;
};



// Class "XGraph", caption "Graph"; background, grid and axis colours from
// the theme's palette when one is given; holds the demonstration series
// "DEMO" and "MA(5)" and 48 clock labels.
Graph makeGraph(Display* display, int screen, Window window, GC gc, UiContext* ui, int x, int y, int width,
                int height, const Theme* theme = nullptr);

// Appends a Line series with a copy of the values.
void addSeries(Graph& graph, const std::string& name, Rgb colour, const std::vector<double>& values);
void clearSeries(Graph& graph);
void setXLabels(Graph& graph, const std::vector<std::string>& labels);
// Back to the construction view (offset 0, span all, auto range); no callback.
void resetView(Graph& graph);

void paintGraph(Graph& graph);

// paintGraph in its three layers, for a frame painter that keeps the body of
// the graph while only the pointer moves: the body (everything but the
// crosshair and its tooltip; true when it was drawn as a smooth shape, which
// has its own border), the crosshair with its tooltip, and the outline.
bool paintGraphBody(Graph& graph);
// The same, for a body whose pixels outside `areas` are already right: only
// what may draw in them is sent (the caller clips the drawing to them). Null
// paints the whole body.
bool paintGraphBodyIn(Graph& graph, const std::vector<FrameArea>* areas);

// A live sample on a full history moves every value one place left while the
// scales stay. When the graph's fields are those of the last body paint with
// each Line series' values moved so, and the plot keeps its geometry and
// ranges, the body can be brought up to date by scrolling the last one: the
// plot's inside moves left by the most common step between samples, and what
// does not simply move is painted afresh (BodyMove::fresh): the left and
// right ends, where samples leave and enter, the few samples whose step
// differs (the plot's width is rarely a multiple of the samples), the legend
// with its new values, and the time labels, which stay where they are. What
// lies near a polyline's joins depends on its neighbours, so every fresh
// area reaches past them by the longest miter a width-2 join can have. None
// when the body cannot be moved so (or any series' pixels would reach past
// the moved area).
std::optional<BodyMove> graphBodyMove(const Graph& graph);
void paintGraphHover(Graph& graph);
void paintGraphOutline(Graph& graph, bool smoothBody);

// Leaves out the points of a polyline that lie inside a horizontal run, with
// x not decreasing, between the run's two ends: they change no pixel of the
// line, whatever its width (butt caps, miter joins), but each costs the X
// server a segment and a join. A series of an idle device is one such run.
void dropInnerPointsOfFlatRuns(std::vector<XPoint>& points);

// Where paintGraphHover draws for the current pointer (empty without a
// crosshair). Uses the left margin chosen by the last paint.
FrameArea graphHoverArea(const Graph& graph);

// Everything the paint above reads (toolkit/paint_key.h): the body key and
// the hover key of the pointer, which only the crosshair layer shows.
std::string paintKey(const Graph& graph);
std::string graphBodyKey(const Graph& graph);
std::string graphHoverKey(const Graph& graph);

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
void endDrag(Graph& graph);

// Fixed notation, two decimals, trailing zeros and a final "." dropped: "12.5", "-0".
std::string formatGraphValue(double v);
// v as the format writes it, and the format's tick step for a range.
std::string formatScaleValue(const GraphValueFormat& format, double v);
double scaleStep(const GraphValueFormat& format, double range);
// 1, 2 or 5 times a power of ten, about a sixth of the range. 0 for a zero range.
double niceStep(double range);
// The value axis from the visible samples, padded; (0, 1) when nothing is
// visible; a flat series gets flatValueRange.
ValueRange valueRange(const Graph& graph);
// The same for the series on one scale; the left one is valueRange. A fixed
// range (autoRange false) is the left scale's.
ValueRange valueRange(const Graph& graph, GraphScaleSide side);
// The scale series k is on, whether a series is on the right, and the format
// of a scale.
GraphScaleSide seriesScale(const Graph& graph, std::size_t k);
bool hasRightScale(const Graph& graph);
const GraphValueFormat& scaleFormat(const Graph& graph, GraphScaleSide side);
// The axis of samples that all equal v: (0, 1) for 0, as with no samples;
// otherwise v in the middle of a range wide enough for distinct labels.
ValueRange flatValueRange(double v);

// Derived quantities.
int sampleCount(const Graph& graph);
double visibleSpan(const Graph& graph);
PlotArea plotArea(const Graph& graph);
double pixelsPerSample(const Graph& graph);
GraphScale graphScale(const Graph& graph);
// X(i): the middle of sample i's slot.
int sampleX(const GraphScale& scale, long long i);
// Y(v). With a zero-height value range every value sits at the vertical middle.
int valueY(const GraphScale& scale, double v);
// Pixel offset of v below the plot top (Y(v) - top).
int valueOffset(const GraphScale& scale, double v);
// The mapping of one scale: the scale itself for the left, with the right
// scale's values as its range for the right.
GraphScale sideScale(const GraphScale& scale, GraphScaleSide side);

// Ticks from ceil(min / step) * step up to max; the tick on zero is +0, never
// -0 or a rounding remainder. Empty when the step is zero or not finite; ends
// early when adding the step no longer changes the tick, and never holds more
// than kMaxValueTicks.
constexpr std::size_t kMaxValueTicks = 1000;
std::vector<double> valueTicks(double min, double max);
// The same with the format's step.
std::vector<double> valueTicks(double min, double max, const GraphValueFormat& format);
// The widest tick label + 14 (14 without ticks), at least minLeftMargin, and
// no more than a third of the widget width unless minLeftMargin is larger.
// Labels are written by the format. The right margin is chosen alike, with 8
// as its least.
int chooseLeftMargin(int minLeftMargin, int widgetWidth, const std::vector<double>& ticks,
                     const std::function<int(const std::string&)>& labelWidth, const GraphValueFormat& format = {});
// m: 1 below 180 pixels, else one slot per 90 pixels.
int labelSlots(int plotWidth);
// d = ceil(span / slots); never below 1, so the label walk always advances.
long long labelStep(double span, int slots);
// The sample indices that get a time tick: f, f + d, ... below e, within the labels.
std::vector<long long> timeLabelIndices(const GraphScale& scale, std::size_t labelCount);

// Name, then " " and the latest value (or close) when the series has samples,
// written by the format of the series' scale.
std::string legendText(const GraphSeries& series, const GraphValueFormat& format = {});
// The recorded pointer lies within the plot (edges included).
bool crosshairVisible(const Graph& graph, const GraphScale& scale);
// j = floor((hoverX - left) / s + offset); -1 when that is not a number.
long long hoverIndex(const Graph& graph, const GraphScale& scale);
// Label, "  v=" value under the pointer (with a right scale, " / " and its
// value there), then each series' sample j, each in its scale's format.
std::string tooltipText(const Graph& graph, const GraphScale& scale);
