#include "widgets/graph.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/draw_steps.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"

namespace {

// Pixel offsets are kept well inside the 16-bit coordinates of the X protocol;
// only absurd scales (a fixed range far narrower than the data) reach the limit.
constexpr double kPixelLimit = 30000.0;
// Sample indices stay exactly representable and convertible.
constexpr double kIndexLimit = 1e15;

// trunc toward zero without the undefined conversion of NaN or huge doubles.
int truncPixels(double v) {
    if (std::isnan(v)) return 0;
    v = std::max(-kPixelLimit, std::min(kPixelLimit, v));
    return static_cast<int>(v);
}

long long toIndex(double v) {
    if (std::isnan(v)) return 0;
    v = std::max(-kIndexLimit, std::min(kIndexLimit, v));
    return static_cast<long long>(v);
}

short toCoordinate(int v) {
    return static_cast<short>(std::max(-32768, std::min(32767, v)));
}

std::size_t seriesLength(const GraphSeries& s) {
    return s.kind == SeriesKind::Line ? s.values.size() : s.candles.size();
}

// The visible part [from, to) of a series of `length` samples.
void visibleSlice(const GraphScale& scale, std::size_t length, std::size_t& from, std::size_t& to) {
    const long long first = std::max(scale.firstIndex, 0LL);
    const long long end = std::min(scale.endIndex, static_cast<long long>(length));
    from = static_cast<std::size_t>(first);
    to = end > first ? static_cast<std::size_t>(end) : from;
}

void setLineStyle(Display* display, GC gc, int style) {
    XGCValues values;
    values.line_style = style;
    XChangeGC(display, gc, GCLineStyle, &values);
}

void outline(const Widget& w, int x, int y, int width, int height) {
    XDrawRectangle(w.display, w.window, w.gc, x, y, static_cast<unsigned>(std::max(width, 0)),
                   static_cast<unsigned>(std::max(height, 0)));
}

void callViewChanged(Graph& graph) {
    if (graph.onViewChanged) graph.onViewChanged(graph.viewOffset, visibleSpan(graph));
}

// The demonstration generator: 32-bit linear congruential state.
struct DemoRandom {
    std::uint32_t state = 12345;
    double draw() {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 16) & 0x7fff) / 32767.0;
    }
};

void addDemonstrationContent(Graph& graph) {
    DemoRandom random;
    GraphSeries demo;
    demo.name = "DEMO";
    demo.colour = Rgb{60, 60, 60};
    demo.kind = SeriesKind::Candles;
    double open = 100.0;
    for (int i = 0; i < 48; ++i) {
        Candle c;
        c.open = open;
        c.close = open + (random.draw() - 0.46) * 4;
        c.high = std::max(c.open, c.close) + random.draw() * 1.2;
        c.low = std::min(c.open, c.close) - random.draw() * 1.2;
        demo.candles.push_back(c);
        open = c.close;
    }

    std::vector<double> average;
    for (std::size_t i = 0; i < demo.candles.size(); ++i) {
        const std::size_t first = i >= 4 ? i - 4 : 0;
        double sum = 0.0;
        for (std::size_t k = first; k <= i; ++k) sum += demo.candles[k].close;
        average.push_back(sum / static_cast<double>(i - first + 1));
    }
    graph.series.push_back(std::move(demo));
    addSeries(graph, "MA(5)", Rgb{230, 126, 34}, average);

    for (int minutes = 570; minutes <= 1980; minutes += 30) {
        char text[16];
        std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
        graph.xLabels.push_back(text);
    }
}

} // namespace

Graph makeGraph(Display* display, int screen, Window window, GC gc, UiContext* ui, int x, int y, int width,
                int height, const Theme* theme) {
    Graph graph;
    graph.base = makeWidget(display, screen, window, gc, ui, x, y, width, height, "XGraph", "Graph");
    if (theme) {
        graph.backgroundColour = theme->palette.background;
        graph.gridColour = theme->palette.border;
        graph.axisColour = theme->palette.muted;
    }
    addDemonstrationContent(graph);
    return graph;
}

void addSeries(Graph& graph, const std::string& name, Rgb colour, const std::vector<double>& values) {
    GraphSeries s;
    s.name = name;
    s.colour = colour;
    s.kind = SeriesKind::Line;
    s.values = values;
    graph.series.push_back(std::move(s));
}

void clearSeries(Graph& graph) { graph.series.clear(); }

void setXLabels(Graph& graph, const std::vector<std::string>& labels) { graph.xLabels = labels; }

void resetView(Graph& graph) {
    graph.viewOffset = 0.0;
    graph.viewSpan = 0.0;
    graph.autoRange = true;
}

std::string formatGraphValue(double v) {
    const int length = std::snprintf(nullptr, 0, "%.2f", v);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.2f", v);
    text.resize(static_cast<std::size_t>(length));
    if (text.find('.') == std::string::npos) return text; // "nan", "inf"
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string formatScaleValue(const GraphValueFormat& format, double v) {
    return format.label ? format.label(v) : formatGraphValue(v);
}

double scaleStep(const GraphValueFormat& format, double range) {
    return format.step ? format.step(range) : niceStep(range);
}

namespace {

// 10^floor(log10(a)), the decade a lies in. For the values a graph shows it is
// found by comparison with the powers of ten a double holds exactly (and
// their correctly rounded reciprocals): watching then never calls libm's
// logarithm and power code, whose pages would stay mapped for the whole run.
// Other values go the library's way.
double decadeOf(double a) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kLast = 22;
    if (a >= 1.0 && a < kPowers[kLast]) {
        int k = 0;
        while (kPowers[k + 1] <= a) ++k;
        return kPowers[k];
    }
    if (a < 1.0 && a >= 1.0 / kPowers[kLast]) {
        int k = 1;
        while (a < 1.0 / kPowers[k]) ++k;
        return 1.0 / kPowers[k];
    }
    if (a == 0.0) return 0.0; // as 10^-inf
    return std::pow(10.0, std::floor(std::log10(a)));
}

} // namespace

double niceStep(double range) {
    const double a = range / 6;
    const double p = decadeOf(a);
    const double q = a / p;
    if (q < 1.5) return p;
    if (q < 3.5) return 2 * p;
    if (q < 7.5) return 5 * p;
    return 10 * p;
}

int sampleCount(const Graph& graph) {
    std::size_t n = 0;
    for (const GraphSeries& s : graph.series) n = std::max({n, s.values.size(), s.candles.size()});
    return static_cast<int>(n);
}

double visibleSpan(const Graph& graph) {
    const double n = sampleCount(graph);
    if (graph.viewSpan <= 0 || graph.viewSpan > n) return n;
    return graph.viewSpan;
}

PlotArea plotArea(const Graph& graph) {
    const Widget& w = graph.base;
    PlotArea p;
    p.left = w.left + graph.leftMargin;
    p.width = (w.right - w.left) - graph.leftMargin - graph.rightMargin;
    p.top = w.top + 6;
    p.height = (w.bottom - w.top) - graph.labelBandHeight - 12;
    p.bottom = p.top + p.height;
    return p;
}

double pixelsPerSample(const Graph& graph) {
    const double v = visibleSpan(graph);
    const double pw = plotArea(graph).width;
    return v > 0 ? pw / v : pw;
}

namespace {

// f and e of the current view, shared by valueRange and graphScale.
void visibleIndexRange(const Graph& graph, long long& first, long long& end) {
    first = toIndex(std::floor(graph.viewOffset));
    end = toIndex(std::ceil(graph.viewOffset + visibleSpan(graph)));
}

} // namespace

GraphScaleSide seriesScale(const Graph& graph, std::size_t k) {
    if (k < graph.seriesScales.size() && graph.seriesScales[k] == GraphScaleSide::Right) return GraphScaleSide::Right;
    return GraphScaleSide::Left;
}

bool hasRightScale(const Graph& graph) {
    for (std::size_t k = 0; k < graph.series.size() && k < graph.seriesScales.size(); ++k)
        if (seriesScale(graph, k) == GraphScaleSide::Right) return true;
    return false;
}

const GraphValueFormat& scaleFormat(const Graph& graph, GraphScaleSide side) {
    return side == GraphScaleSide::Right ? graph.rightFormat : graph.leftFormat;
}

ValueRange valueRange(const Graph& graph) { return valueRange(graph, GraphScaleSide::Left); }

ValueRange valueRange(const Graph& graph, GraphScaleSide side) {
    if (!graph.autoRange && side == GraphScaleSide::Left) return ValueRange{graph.fixedMin, graph.fixedMax};
    GraphScale indices;
    visibleIndexRange(graph, indices.firstIndex, indices.endIndex);

    double lo = 1e300;
    double hi = -1e300;
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        if (seriesScale(graph, k) != side) continue;
        const GraphSeries& s = graph.series[k];
        std::size_t from = 0;
        std::size_t to = 0;
        visibleSlice(indices, seriesLength(s), from, to);
        for (std::size_t i = from; i < to; ++i) {
            if (s.kind == SeriesKind::Line) {
                const double v = s.values[i];
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            } else {
                const Candle& c = s.candles[i];
                if (c.low < lo) lo = c.low;
                if (c.high > hi) hi = c.high;
            }
        }
    }
    if (hi < lo) return ValueRange{0.0, 1.0};
    if (hi == lo) return flatValueRange(lo);
    const double pad = (hi - lo) * 0.06 + 1e-9;
    return ValueRange{lo - pad, hi + pad};
}

ValueRange flatValueRange(double v) {
    // An idle device: the same axis as no samples at all.
    if (v == 0) return ValueRange{0.0, 1.0};
    if (!std::isfinite(v)) return ValueRange{v, v}; // no scale: drawn on the middle line
    // Wide enough for ticks a hundredth apart at least, so that the labels
    // differ in their two decimals; near the largest doubles the range stays
    // finite.
    const double pad = std::max(std::fabs(v) * 0.06, 0.5);
    const double highest = std::numeric_limits<double>::max();
    return ValueRange{std::max(v - pad, -highest), std::min(v + pad, highest)};
}

GraphScale graphScale(const Graph& graph) {
    GraphScale scale;
    scale.plot = plotArea(graph);
    scale.visibleSpan = visibleSpan(graph);
    scale.pixelsPerSample = pixelsPerSample(graph);
    scale.viewOffset = graph.viewOffset;
    const ValueRange range = valueRange(graph);
    scale.minValue = range.min;
    scale.maxValue = range.max;
    scale.hasRightScale = hasRightScale(graph);
    if (scale.hasRightScale) {
        const ValueRange right = valueRange(graph, GraphScaleSide::Right);
        scale.rightMinValue = right.min;
        scale.rightMaxValue = right.max;
    }
    visibleIndexRange(graph, scale.firstIndex, scale.endIndex);
    return scale;
}

GraphScale sideScale(const GraphScale& scale, GraphScaleSide side) {
    if (side != GraphScaleSide::Right) return scale;
    GraphScale right = scale;
    right.minValue = scale.rightMinValue;
    right.maxValue = scale.rightMaxValue;
    return right;
}

int sampleX(const GraphScale& scale, long long i) {
    return scale.plot.left +
           truncPixels((static_cast<double>(i) - scale.viewOffset + 0.5) * scale.pixelsPerSample);
}

int valueOffset(const GraphScale& scale, double v) {
    const double range = scale.maxValue - scale.minValue;
    const int middle = scale.plot.height / 2;
    // A zero or unbounded range has no scale: put everything on the middle line.
    if (range == 0 || !std::isfinite(range)) return middle;
    const double offset = (scale.maxValue - v) / range * scale.plot.height;
    if (!std::isfinite(offset)) return middle;
    return truncPixels(offset);
}

int valueY(const GraphScale& scale, double v) { return scale.plot.top + valueOffset(scale, v); }

std::vector<double> valueTicks(double min, double max) { return valueTicks(min, max, GraphValueFormat{}); }

std::vector<double> valueTicks(double min, double max, const GraphValueFormat& format) {
    std::vector<double> ticks;
    const double step = scaleStep(format, max - min);
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    double tick = std::ceil(min / step) * step;
    if (!std::isfinite(tick)) return ticks;
    while (tick <= max && ticks.size() < kMaxValueTicks) {
        // The tick on zero, reached as -0 (ceil of a small negative fraction)
        // or as a rounding remainder of the additions, is written "0".
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
        const double next = tick + step;
        if (next == tick) break; // the step is lost to rounding at this magnitude
        tick = next;
    }
    return ticks;
}

int chooseLeftMargin(int minLeftMargin, int widgetWidth, const std::vector<double>& ticks,
                     const std::function<int(const std::string&)>& labelWidth, const GraphValueFormat& format) {
    int widest = 0;
    for (double v : ticks) widest = std::max(widest, labelWidth(formatScaleValue(format, v)));
    const int lw = widest + 14;
    int margin = std::max(minLeftMargin, lw);
    if (widgetWidth / 3 < margin) margin = std::max(widgetWidth / 3, minLeftMargin);
    return margin;
}

int labelSlots(int plotWidth) { return plotWidth < 180 ? 1 : plotWidth / 90; }

long long labelStep(double span, int slots) {
    const double d = std::ceil(span / slots);
    if (!(d >= 1)) return 1; // no samples: still advance so the walk ends
    return toIndex(d);
}

std::vector<long long> timeLabelIndices(const GraphScale& scale, std::size_t labelCount) {
    std::vector<long long> indices;
    const long long d = labelStep(scale.visibleSpan, labelSlots(scale.plot.width));
    long long i = scale.firstIndex;
    if (i < 0) i += ((-i + d - 1) / d) * d; // first index of the walk that is not negative
    const long long end = std::min(scale.endIndex, static_cast<long long>(labelCount));
    for (; i < end; i += d) indices.push_back(i);
    return indices;
}

std::string legendText(const GraphSeries& s, const GraphValueFormat& format) {
    if (s.kind == SeriesKind::Line) {
        if (!s.values.empty()) return s.name + " " + formatScaleValue(format, s.values.back());
    } else if (!s.candles.empty()) {
        return s.name + " " + formatScaleValue(format, s.candles.back().close);
    }
    return s.name;
}

bool crosshairVisible(const Graph& graph, const GraphScale& scale) {
    const PlotArea& p = scale.plot;
    return graph.hoverActive && p.left <= graph.hoverX && graph.hoverX <= p.left + p.width &&
           p.top <= graph.hoverY && graph.hoverY <= p.bottom;
}

long long hoverIndex(const Graph& graph, const GraphScale& scale) {
    const double j = std::floor((graph.hoverX - scale.plot.left) / scale.pixelsPerSample + scale.viewOffset);
    if (!std::isfinite(j)) return -1;
    return toIndex(j);
}

std::string tooltipText(const Graph& graph, const GraphScale& scale) {
    const long long j = hoverIndex(graph, scale);
    std::string text;
    if (j >= 0 && j < static_cast<long long>(graph.xLabels.size())) text = graph.xLabels[static_cast<std::size_t>(j)];
    const double fraction =
        scale.plot.height > 0 ? static_cast<double>(graph.hoverY - scale.plot.top) / scale.plot.height : 0.0;
    text += "  v=" + formatScaleValue(graph.leftFormat,
                                      scale.maxValue - fraction * (scale.maxValue - scale.minValue));
    if (scale.hasRightScale)
        text += " / " + formatScaleValue(graph.rightFormat, scale.rightMaxValue -
                                                                fraction * (scale.rightMaxValue - scale.rightMinValue));
    if (j < 0) return text;
    const std::size_t k = static_cast<std::size_t>(j);
    for (std::size_t n = 0; n < graph.series.size(); ++n) {
        const GraphSeries& s = graph.series[n];
        if (k >= seriesLength(s)) continue;
        const GraphValueFormat& f = scaleFormat(graph, seriesScale(graph, n));
        if (s.kind == SeriesKind::Line) {
            text += "  " + s.name + " " + formatScaleValue(f, s.values[k]);
        } else {
            const Candle& c = s.candles[k];
            text += "  O " + formatScaleValue(f, c.open) + " H " + formatScaleValue(f, c.high) + " L " +
                    formatScaleValue(f, c.low) + " C " + formatScaleValue(f, c.close);
        }
    }
    return text;
}

void dropInnerPointsOfFlatRuns(std::vector<XPoint>& points) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const XPoint& p = points[i];
        if (kept >= 2) {
            const XPoint& a = points[kept - 2];
            XPoint& b = points[kept - 1];
            if (a.y == p.y && b.y == p.y && a.x <= b.x && b.x <= p.x) {
                b = p; // b lay between a and p on their line
                continue;
            }
        }
        points[kept++] = p;
    }
    points.resize(kept);
}


namespace {

// The polyline of a Line series' values under a scale (its own side's).
std::vector<XPoint> linePoints(const GraphScale& scale, const GraphScale& valueScale, const std::vector<double>& values,
                               bool dropFlat = true) {
    std::size_t from = 0;
    std::size_t to = 0;
    visibleSlice(scale, values.size(), from, to);
    std::vector<XPoint> points;
    points.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        XPoint pt;
        pt.x = toCoordinate(sampleX(scale, static_cast<long long>(i)));
        pt.y = toCoordinate(valueY(valueScale, values[i]));
        points.push_back(pt);
    }
    if (dropFlat) dropInnerPointsOfFlatRuns(points);
    return points;
}

// Where the pixels of a width-2 polyline near point i may lie: its
// segments' ends and its join. Ends and bevelled joins stay within the half
// width; a mitred join reaches to its miter's tip, 1 / sin(angle / 2) half
// widths out along the bisector. The X server bevels joins sharper than 11
// degrees; they count as mitred from 10 degrees, and every box has a pixel
// more on each side for rounding.
FrameArea pointBox(const std::vector<XPoint>& points, std::size_t i) {
    const XPoint& p = points[i];
    FrameArea box{p.x - 2, p.y - 2, p.x + 3, p.y + 3};
    if (i == 0 || i + 1 >= points.size()) return box;
    double ax = points[i - 1].x - p.x;
    double ay = points[i - 1].y - p.y;
    double bx = points[i + 1].x - p.x;
    double by = points[i + 1].y - p.y;
    const double la = std::sqrt(ax * ax + ay * ay);
    const double lb = std::sqrt(bx * bx + by * by);
    if (la == 0 || lb == 0) return FrameArea{p.x - 13, p.y - 13, p.x + 14, p.y + 14}; // the longest miter
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    // cos(10 degrees): sharper joins are bevelled.
    constexpr double kMitredFrom = 0.98480775301220806;
    const double cosine = std::max(-1.0, std::min(1.0, ax * bx + ay * by));
    if (cosine > kMitredFrom) return box;
    // The tip lies on the far side of the bisector of the two segments.
    double ux = -(ax + bx);
    double uy = -(ay + by);
    const double lu = std::sqrt(ux * ux + uy * uy);
    const double halfSine = std::sqrt((1.0 - cosine) / 2); // sin(angle / 2)
    if (lu == 0 || halfSine == 0) return box; // a straight line: no miter
    const double length = 1.0 / halfSine;
    const double tx = p.x + ux / lu * length;
    const double ty = p.y + uy / lu * length;
    box.left = std::min(box.left, static_cast<int>(std::floor(tx)) - 2);
    box.top = std::min(box.top, static_cast<int>(std::floor(ty)) - 2);
    box.right = std::max(box.right, static_cast<int>(std::ceil(tx)) + 2);
    box.bottom = std::max(box.bottom, static_cast<int>(std::ceil(ty)) + 2);
    return box;
}

FrameArea unite(const FrameArea& a, const FrameArea& b) {
    return FrameArea{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

bool touches(const FrameArea& a, const FrameArea& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A Line series' polyline and colour, as the body draws it.
struct DrawnLine {
    std::vector<XPoint> points;
    unsigned long pixel = 0;
    std::vector<FrameArea> boxes; // segment j's pixels lie in boxes[j]
};

// Draws, area by area, the parts of the polylines (in their order) that may
// put pixels into the area: runs of the segments whose pixels may reach it,
// each with one more segment on either side, so that the ends of the parts
// (caps where the whole line has joins) lie where nothing is drawn inside the
// area. Each area is drawn clipped to itself alone: the server sheds the
// spans of a wide line outside one clip rectangle far faster than outside a
// region of many. Leaves the drawing clipped to all the areas.
void drawLinesNear(Display* d, Drawable drawable, GC gc, std::vector<DrawnLine>& lines,
                   const std::vector<FrameArea>& areas) {
    for (DrawnLine& line : lines) {
        const std::vector<XPoint>& points = line.points;
        line.boxes.resize(points.size() > 1 ? points.size() - 1 : 0);
        FrameArea previous = points.empty() ? FrameArea{} : pointBox(points, 0);
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            // The segment lies within a pixel of the line between its ends.
            const FrameArea next = pointBox(points, j + 1);
            line.boxes[j] = unite(previous, next);
            previous = next;
        }
    }
    setLineWidth(d, gc, 2);
    for (const FrameArea& area : areas) {
        clipFrameDrawing(area);
        for (DrawnLine& line : lines) {
            const std::size_t n = line.points.size();
            bool coloured = false;
            for (std::size_t j = 0; j + 1 < n;) {
                if (!touches(line.boxes[j], area)) {
                    ++j;
                    continue;
                }
                std::size_t end = j;
                while (end + 1 < n - 1 && touches(line.boxes[end + 1], area)) ++end;
                // Segments j..end, one more on either side.
                const std::size_t first = j > 0 ? j - 1 : 0;
                const std::size_t last = std::min(n - 1, end + 2);
                if (!coloured) XSetForeground(d, gc, line.pixel);
                coloured = true;
                XDrawLines(d, drawable, gc, &line.points[first], static_cast<int>(last - first + 1), CoordModeOrigin);
                j = end + 1;
            }
        }
    }
    setLineWidth(d, gc, 1);
    clipFrameDrawing(FrameArea{-kFarEdge, -kFarEdge, kFarEdge, kFarEdge}, areas);
}

// The legend texts of the graph's series now.
std::vector<std::string> legendTexts(const Graph& graph) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < graph.series.size(); ++k)
        texts.push_back(legendText(graph.series[k], scaleFormat(graph, seriesScale(graph, k))));
    return texts;
}

// The body key with each Line series' values given by `valuesOf`.
template <typename ValuesOf>
std::string bodyKeyWith(const Graph& graph, ValuesOf valuesOf);

} // namespace

bool paintGraphBody(Graph& graph) { return paintGraphBodyIn(graph, nullptr); }

bool paintGraphBodyIn(Graph& graph, const std::vector<FrameArea>* areas) {
    Widget& w = graph.base;
    if (!w.visible) return false;
    // The graph has no disabled colours: the style is used as it is.
    const Style style = w.ui ? resolveStyle(*w.ui, w.styleName) : Style{};
    Display* d = w.display;
    const int width = w.right - w.left;
    const unsigned long background = allocColour(d, w.screen, graph.backgroundColour);
    const unsigned long grid = allocColour(d, w.screen, graph.gridColour);
    const unsigned long axis = allocColour(d, w.screen, graph.axisColour);

    XSetForeground(d, w.gc, background);
    const bool smoothBody = fillShapeWithColour(d, w.window, w.gc, style, graph.backgroundColour, true, 1.0,
                                                w.left, w.top, w.right, w.bottom, true);

    const ValueRange range = valueRange(graph);
    const std::vector<double> ticks = valueTicks(range.min, range.max, graph.leftFormat);
    const auto labelWidth = [&style](const std::string& s) { return textWidth(style.font, s); };
    graph.leftMargin = chooseLeftMargin(graph.minLeftMargin, width, ticks, labelWidth, graph.leftFormat);
    std::vector<double> rightTicks;
    if (hasRightScale(graph)) {
        const ValueRange right = valueRange(graph, GraphScaleSide::Right);
        rightTicks = valueTicks(right.min, right.max, graph.rightFormat);
        graph.rightMargin = chooseLeftMargin(8, width, rightTicks, labelWidth, graph.rightFormat);
    } else {
        graph.rightMargin = 8;
    }
    const GraphScale scale = graphScale(graph);
    const PlotArea& p = scale.plot;

    for (double v : ticks) {
        const int y = valueY(scale, v);
        XSetForeground(d, w.gc, grid);
        XDrawLine(d, w.window, w.gc, p.left, y, p.left + p.width, y);
        const std::string label = formatScaleValue(graph.leftFormat, v);
        drawText(w, style, p.left - textWidth(style.font, label) - 6, y + 4, label);
    }

    // The right scale: a short tick out of the plot's frame and the label
    // beside it, in the colour of the scale's first series.
    if (scale.hasRightScale) {
        const GraphScale right = sideScale(scale, GraphScaleSide::Right);
        Rgb colour = graph.axisColour;
        for (std::size_t k = 0; k < graph.series.size(); ++k) {
            if (seriesScale(graph, k) != GraphScaleSide::Right) continue;
            colour = graph.series[k].colour;
            break;
        }
        const unsigned long pixel = allocColour(d, w.screen, colour);
        const int edge = p.left + p.width;
        for (double v : rightTicks) {
            const int y = valueY(right, v);
            XSetForeground(d, w.gc, pixel);
            XDrawLine(d, w.window, w.gc, edge, y, edge + 4, y);
            drawTextInPixel(w, style, pixel, edge + 8, y + 4, formatScaleValue(graph.rightFormat, v));
        }
    }

    const double s = scale.pixelsPerSample;
    bool linesOnly = areas != nullptr;
    for (const GraphSeries& series : graph.series) linesOnly = linesOnly && series.kind == SeriesKind::Line;
    if (linesOnly) {
        std::vector<DrawnLine> lines;
        for (std::size_t n = 0; n < graph.series.size(); ++n) {
            DrawnLine line;
            line.points = linePoints(scale, sideScale(scale, seriesScale(graph, n)), graph.series[n].values);
            line.pixel = allocColour(d, w.screen, graph.series[n].colour);
            if (line.points.size() >= 2) lines.push_back(std::move(line));
        }
        drawLinesNear(d, w.window, w.gc, lines, *areas);
    }
    for (std::size_t n = 0; n < graph.series.size() && !linesOnly; ++n) {
        const GraphSeries& series = graph.series[n];
        // The mapping of the series' own scale.
        const GraphScale vs = sideScale(scale, seriesScale(graph, n));
        std::size_t from = 0;
        std::size_t to = 0;
        visibleSlice(scale, seriesLength(series), from, to);
        if (series.kind == SeriesKind::Line) {
            const std::vector<XPoint> points = linePoints(scale, vs, series.values);
            if (points.size() >= 2) {
                XSetForeground(d, w.gc, allocColour(d, w.screen, series.colour));
                setLineWidth(d, w.gc, 2);
                XDrawLines(d, w.window, w.gc, const_cast<XPoint*>(points.data()), static_cast<int>(points.size()),
                           CoordModeOrigin);
                setLineWidth(d, w.gc, 1);
            }
            continue;
        }
        const int bw = std::max(1, truncPixels(s * 0.6));
        const int k = std::max(1, truncPixels(s * 0.35));
        const unsigned long up = allocColour(d, w.screen, series.upColour);
        const unsigned long down = allocColour(d, w.screen, series.downColour);
        for (std::size_t i = from; i < to; ++i) {
            const Candle& c = series.candles[i];
            const int x = sampleX(scale, static_cast<long long>(i));
            XSetForeground(d, w.gc, c.close >= c.open ? up : down);
            XDrawLine(d, w.window, w.gc, x, valueY(vs, c.high), x, valueY(vs, c.low));
            if (series.kind == SeriesKind::Bars) {
                const int yOpen = valueY(vs, c.open);
                const int yClose = valueY(vs, c.close);
                XDrawLine(d, w.window, w.gc, x - k, yOpen, x, yOpen);
                XDrawLine(d, w.window, w.gc, x, yClose, x + k, yClose);
            } else {
                const int topOffset = valueOffset(vs, std::max(c.open, c.close));
                const int bodyHeight = std::max(1, valueOffset(vs, std::min(c.open, c.close)) - topOffset);
                XFillRectangle(d, w.window, w.gc, x - bw / 2, p.top + topOffset, static_cast<unsigned>(bw),
                               static_cast<unsigned>(bodyHeight));
            }
        }
    }

    XSetForeground(d, w.gc, axis);
    XDrawLine(d, w.window, w.gc, p.left, p.bottom, p.left + p.width, p.bottom);
    for (long long i : timeLabelIndices(scale, graph.xLabels.size())) {
        const int x = sampleX(scale, i);
        XSetForeground(d, w.gc, axis);
        XDrawLine(d, w.window, w.gc, x, p.bottom, x, p.bottom + 4);
        const std::string& label = graph.xLabels[static_cast<std::size_t>(i)];
        drawText(w, style, x - textWidth(style.font, label) / 2, p.bottom + 16, label);
    }

    XSetForeground(d, w.gc, axis);
    outline(w, p.left, p.top, p.width, p.height);

    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const GraphSeries& series = graph.series[k];
        const int ly = w.top + 22 + 16 * static_cast<int>(k);
        XSetForeground(d, w.gc, allocColour(d, w.screen, series.colour));
        setLineWidth(d, w.gc, 2);
        XDrawLine(d, w.window, w.gc, p.left + 8, ly - 4, p.left + 26, ly - 4);
        setLineWidth(d, w.gc, 1);
        drawText(w, style, p.left + 32, ly, legendText(series, scaleFormat(graph, seriesScale(graph, k))));
    }

    GraphBodyRecord& record = graph.painted;
    record.valid = true;
    record.key = graphBodyKey(graph);
    record.scale = scale;
    record.values.resize(graph.series.size());
    for (std::size_t k = 0; k < graph.series.size(); ++k) record.values[k] = graph.series[k].values;
    record.legendTexts = legendTexts(graph);
    return smoothBody;
}

namespace {

bool sameScale(const GraphScale& a, const GraphScale& b) {
    return a.plot.left == b.plot.left && a.plot.top == b.plot.top && a.plot.width == b.plot.width &&
           a.plot.height == b.plot.height && a.plot.bottom == b.plot.bottom &&
           a.pixelsPerSample == b.pixelsPerSample && a.viewOffset == b.viewOffset &&
           a.visibleSpan == b.visibleSpan && a.minValue == b.minValue && a.maxValue == b.maxValue &&
           a.hasRightScale == b.hasRightScale && a.rightMinValue == b.rightMinValue &&
           a.rightMaxValue == b.rightMaxValue && a.firstIndex == b.firstIndex && a.endIndex == b.endIndex;
}

// The box (pointBox) of every sample's point from `first` on, united over
// the series, with no flat run left out: the points left out change no
// pixel, and every sample keeps its place.
std::vector<FrameArea> sampleBoxes(const Graph& graph, const GraphScale& scale,
                                   const std::vector<std::vector<double>>& values, long long first, long long end) {
    std::vector<FrameArea> boxes(static_cast<std::size_t>(std::max(end - first, 0LL)),
                                 FrameArea{kFarEdge, kFarEdge, -kFarEdge, -kFarEdge});
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::vector<XPoint> points =
            linePoints(scale, sideScale(scale, seriesScale(graph, k)), values[k], false);
        for (std::size_t j = 0; j < points.size() && j < boxes.size(); ++j)
            boxes[j] = unite(boxes[j], pointBox(points, j));
    }
    return boxes;
}

// The rows of the time ticks below the plot's bottom line.
constexpr int kTickRows = 4;

// Joins areas of the same rows that overlap or touch, fewest first.
void mergeColumns(std::vector<FrameArea>& areas) {
    std::sort(areas.begin(), areas.end(), [](const FrameArea& a, const FrameArea& b) {
        if (a.top != b.top) return a.top < b.top;
        if (a.bottom != b.bottom) return a.bottom < b.bottom;
        return a.left < b.left;
    });
    std::vector<FrameArea> merged;
    for (const FrameArea& a : areas) {
        if (a.left >= a.right || a.top >= a.bottom) continue;
        FrameArea* last = merged.empty() ? nullptr : &merged.back();
        if (last && last->top == a.top && last->bottom == a.bottom && a.left <= last->right) {
            last->right = std::max(last->right, a.right);
            continue;
        }
        merged.push_back(a);
    }
    areas = std::move(merged);
}

} // namespace

std::optional<BodyMove> graphBodyMove(const Graph& graph) {
    const Widget& w = graph.base;
    const GraphBodyRecord& record = graph.painted;
    if (!w.visible || !record.valid || record.values.size() != graph.series.size() || graph.series.empty())
        return std::nullopt;
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const GraphSeries& s = graph.series[k];
        const std::vector<double>& before = record.values[k];
        if (s.kind != SeriesKind::Line || s.values.size() != before.size() || before.size() < 3) return std::nullopt;
        if (std::memcmp(s.values.data(), before.data() + 1, (before.size() - 1) * sizeof(double)) != 0)
            return std::nullopt;
    }
    // Everything else as it was painted; the ranges, and so the ticks and
    // margins, unchanged.
    if (bodyKeyWith(graph, [&record](std::size_t k) -> const std::vector<double>& { return record.values[k]; }) !=
        record.key)
        return std::nullopt;
    const GraphScale scale = graphScale(graph);
    if (!sameScale(scale, record.scale)) return std::nullopt;
    const PlotArea& p = scale.plot;
    const long long first = std::max(scale.firstIndex, 0LL);
    const long long end = std::min(scale.endIndex, static_cast<long long>(sampleCount(graph)));
    if (end - first < 4) return std::nullopt;

    // The step most samples move by.
    std::vector<int> steps;
    for (long long i = first; i + 1 < end; ++i) steps.push_back(sampleX(scale, i + 1) - sampleX(scale, i));
    std::vector<int> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    int dx = sorted[sorted.size() / 2];
    if (dx <= 0 || dx >= p.width / 4) return std::nullopt;

    BodyMove move;
    move.fromKey = record.key;
    // The inside of the plot's columns, from below the widget's top edge to
    // the time ticks under the plot's bottom line: what lies there is the
    // same along every row but for the lines, the legend and the ticks.
    const FrameArea rect{w.left, w.top, w.right + 1, w.bottom + 1};
    move.area = FrameArea{p.left + 1, w.top + 1, p.left + p.width - dx, p.bottom + kTickRows + 1};
    move.dx = dx;
    if (move.area.left >= move.area.right) return std::nullopt;

    // Sample j is drawn at x[j] now; the pixels moved there show the old
    // sample j + 1, drawn at x[j + 1] - dx. Where their lines' pixels lie
    // around them, now and (moved) before.
    std::vector<std::vector<double>> values;
    for (const GraphSeries& s : graph.series) values.push_back(s.values);
    const std::vector<FrameArea> now = sampleBoxes(graph, scale, values, first, end);
    const std::vector<FrameArea> old = sampleBoxes(graph, record.scale, record.values, first, end);
    const auto at = [first](const std::vector<FrameArea>& boxes, long long j) {
        return boxes[static_cast<std::size_t>(j - first)];
    };
    FrameArea all = now.front();
    for (const FrameArea& b : now) all = unite(all, b);
    for (const FrameArea& b : old) all = unite(all, b);
    // Lines beyond the widget's inside (a zoomed view's partly shown ends
    // may lie past its edges): painted whole.
    if (all.top < move.area.top || all.bottom > rect.bottom - 1 || all.left < rect.left || all.right > rect.right)
        return std::nullopt;
    auto columns = [&rect](int left, int right) { return FrameArea{left, rect.top, right, rect.bottom}; };
    // Around samples j in [from, to]: their lines now and the moved ones.
    auto around = [&](long long from, long long to) {
        int left = kFarEdge;
        int right = -kFarEdge;
        for (long long j = std::max(from, first); j <= std::min(to, end - 1); ++j) {
            left = std::min(left, at(now, j).left);
            right = std::max(right, at(now, j).right);
            if (j + 1 < end) {
                left = std::min(left, at(old, j + 1).left - dx);
                right = std::max(right, at(old, j + 1).right - dx);
            }
        }
        return columns(left, right);
    };
    // Where samples leave: the first is an end now, where a join was; the
    // one that left lies left of it. Everything left of it, the value labels
    // included, is painted afresh.
    FrameArea left = around(first, first);
    left.left = rect.left;
    left.right = std::max(left.right, move.area.left); // what lies left of the plot does not move
    move.fresh.push_back(left);
    // Where a sample enters: the last but one has a join now, where an end
    // was.
    FrameArea right = around(end - 2, end - 2);
    right.left = std::min(right.left, move.area.right); // nothing moves into the plot's last step
    right.right = rect.right;
    move.fresh.push_back(right);
    // A sample that moves by a step of its own joins its neighbours
    // differently than before.
    for (long long i = first; i + 1 < end; ++i)
        if (steps[static_cast<std::size_t>(i - first)] != dx) move.fresh.push_back(around(i - 1, i + 1));
    // The time ticks stay where they are: their rows are painted afresh.
    move.fresh.push_back(FrameArea{rect.left, p.bottom + 1, rect.right, p.bottom + kTickRows + 1});
    // Lines that reach below the ticks, over the time labels, which do not
    // move.
    for (long long j = first; j < end; ++j) {
        if (at(now, j).bottom > p.bottom + kTickRows + 1) move.fresh.push_back(around(j - 1, j + 1));
        // The old sample j was moved to j - 1.
        if (at(old, j).bottom > p.bottom + kTickRows + 1) move.fresh.push_back(around(j - 2, j));
    }
    // The legend stays where it is, over the lines: painted afresh, old and
    // new texts, with where it was moved to.
    const Style style = w.ui ? resolveStyle(*w.ui, w.styleName) : Style{};
    const std::vector<std::string> texts = legendTexts(graph);
    const int ascent = style.font ? style.font->max_bounds.ascent : 12;
    const int descent = style.font ? style.font->max_bounds.descent : 4;
    const int slack = style.font ? std::max(0, static_cast<int>(style.font->max_bounds.rbearing)) : 8;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string& was = k < record.legendTexts.size() ? record.legendTexts[k] : std::string();
        const int ly = w.top + 22 + 16 * static_cast<int>(k);
        const int to = p.left + 32 + std::max(textWidth(style.font, texts[k]), textWidth(style.font, was)) + slack + 2;
        move.fresh.push_back(FrameArea{p.left + 6 - dx, std::min(ly - ascent, ly - 6) - 1, to, ly + descent + 1});
    }
    for (FrameArea& a : move.fresh) {
        a.left = std::max(a.left, rect.left);
        a.right = std::min(a.right, rect.right);
        a.top = std::max(a.top, rect.top);
        a.bottom = std::min(a.bottom, rect.bottom);
    }
    mergeColumns(move.fresh);
    return move;
}

// The tooltip's box for the current pointer: where paintGraphHover fills and
// outlines it, and so where graphHoverArea says it draws.
struct TooltipBox {
    std::string text;
    int left = 0;
    int top = 0;
    int width = 0; // text width + 8
};

TooltipBox tooltipBox(const Graph& graph, const GraphScale& scale, const Style& style) {
    const PlotArea& p = scale.plot;
    TooltipBox box;
    box.text = tooltipText(graph, scale);
    const int tw = textWidth(style.font, box.text);
    box.left = std::min(graph.hoverX + 12, p.left + p.width - tw - 10);
    box.top = graph.base.top + 12;
    box.width = tw + 8;
    return box;
}

void paintGraphHover(Graph& graph) {
    Widget& w = graph.base;
    if (!w.visible) return;
    const Style style = w.ui ? resolveStyle(*w.ui, w.styleName) : Style{};
    Display* d = w.display;
    const unsigned long background = allocColour(d, w.screen, graph.backgroundColour);
    const unsigned long axis = allocColour(d, w.screen, graph.axisColour);
    const GraphScale scale = graphScale(graph);
    const PlotArea& p = scale.plot;
    if (crosshairVisible(graph, scale)) {
        XSetForeground(d, w.gc, axis);
        setLineStyle(d, w.gc, LineOnOffDash);
        XDrawLine(d, w.window, w.gc, graph.hoverX, p.top, graph.hoverX, p.bottom);
        XDrawLine(d, w.window, w.gc, p.left, graph.hoverY, p.left + p.width, graph.hoverY);
        setLineStyle(d, w.gc, LineSolid);

        const TooltipBox box = tooltipBox(graph, scale, style);
        XSetForeground(d, w.gc, background);
        XFillRectangle(d, w.window, w.gc, box.left, box.top, static_cast<unsigned>(std::max(box.width, 0)), 16);
        XSetForeground(d, w.gc, axis);
        outline(w, box.left, box.top, box.width, 16);
        drawText(w, style, box.left + 4, box.top + 12, box.text);
    }
}

void paintGraphOutline(Graph& graph, bool smoothBody) {
    Widget& w = graph.base;
    if (!w.visible) return;
    const Style style = w.ui ? resolveStyle(*w.ui, w.styleName) : Style{};
    XSetForeground(w.display, w.gc, style.framePixel);
    // A smooth body already has its border.
    if (!smoothBody) outline(w, w.left, w.top, w.right - w.left, w.bottom - w.top);
    flushPaint(w.display, w.window);
}

void paintGraph(Graph& graph) {
    if (!graph.base.visible) return;
    const bool smoothBody = paintGraphBody(graph);
    paintGraphHover(graph);
    paintGraphOutline(graph, smoothBody);
}

FrameArea graphHoverArea(const Graph& graph) {
    const Widget& w = graph.base;
    const GraphScale scale = graphScale(graph);
    if (!w.visible || !crosshairVisible(graph, scale)) return FrameArea{};
    const PlotArea& p = scale.plot;
    // The dashed lines run over the plot's outline, one pixel beyond p.width.
    FrameArea area{p.left, p.top, p.left + p.width + 1, p.bottom + 1};
    const Style style = w.ui ? resolveStyle(*w.ui, w.styleName) : Style{};
    const TooltipBox box = tooltipBox(graph, scale, style);
    // The box's fill and its outline, which reaches one pixel further.
    area.left = std::min(area.left, box.left);
    area.top = std::min(area.top, box.top);
    area.right = std::max(area.right, box.left + std::max(box.width, 0) + 1);
    area.bottom = std::max(area.bottom, box.top + 16 + 1);
    return area;
}

void zoomGraph(Graph& graph, double factor, double anchor) {
    const int n = sampleCount(graph);
    if (n < 1) return;
    const double span = visibleSpan(graph);
    double newSpan = std::min(factor * span, static_cast<double>(n));
    newSpan = std::max(newSpan, 5.0);
    graph.viewSpan = newSpan;
    double offset = anchor * span + graph.viewOffset - anchor * newSpan;
    offset = std::min(offset, n - newSpan);
    offset = std::max(offset, 0.0);
    graph.viewOffset = offset;
    callViewChanged(graph);
}

void panGraph(Graph& graph, PanDirection direction) {
    const double span = visibleSpan(graph);
    const double step = span * 0.1;
    if (direction == PanDirection::Left) {
        graph.viewOffset = std::max(graph.viewOffset - step, 0.0);
    } else {
        graph.viewOffset = std::min(graph.viewOffset + step, std::max(sampleCount(graph) - span, 0.0));
    }
    callViewChanged(graph);
}

void resetZoom(Graph& graph) {
    graph.viewOffset = 0.0;
    graph.viewSpan = sampleCount(graph);
    callViewChanged(graph);
}

bool pressGraph(Graph& graph, int px, int py, int button) {
    Widget& w = graph.base;
    if (!pointerOnWidget(w, px, py) || !w.enabled) return false;
    w.focused = true;
    const PlotArea p = plotArea(graph);
    double anchor = 0.0;
    if (p.width > 0) anchor = std::max(0.0, std::min(1.0, static_cast<double>(px - p.left) / p.width));
    switch (button) {
    case 4:
        zoomGraph(graph, 0.8, anchor);
        return true;
    case 5:
        zoomGraph(graph, 1.25, anchor);
        return true;
    case 1:
        graph.dragging = true;
        graph.dragStartX = px;
        graph.dragStartOffset = graph.viewOffset;
        return true;
    default:
        return false;
    }
}

bool keyGraph(Graph& graph, KeySym keysym) {
    if (!graph.base.focused || !graph.base.enabled) return false;
    switch (keysym) {
    case XK_plus:
    case XK_equal:
        zoomGraph(graph, 0.8, 0.5);
        return true;
    case XK_minus:
        zoomGraph(graph, 1.25, 0.5);
        return true;
    case XK_R:
    case XK_r:
    case XK_Home:
        resetZoom(graph);
        return true;
    case XK_Left:
        panGraph(graph, PanDirection::Left);
        return true;
    case XK_Right:
        panGraph(graph, PanDirection::Right);
        return true;
    default:
        return false;
    }
}

void graphPointerMoved(Graph& graph, int px, int py) {
    graph.hoverActive = true;
    graph.hoverX = px;
    graph.hoverY = py;
    if (!graph.dragging) return;
    const double span = visibleSpan(graph);
    const double highest = std::max(sampleCount(graph) - span, 0.0);
    double offset = graph.dragStartOffset + (graph.dragStartX - px) / pixelsPerSample(graph);
    // Written so that a NaN from a zero-width plot ends on a limit, not in the view.
    if (!(offset <= highest)) offset = highest;
    if (!(offset >= 0.0)) offset = 0.0;
    graph.viewOffset = offset;
    callViewChanged(graph);
}

void endDrag(Graph& graph) { graph.dragging = false; }

// leftMargin and rightMargin are left out: the paint chooses them afresh from
// the fields below.
namespace {

template <typename ValuesOf>
std::string bodyKeyWith(const Graph& graph, ValuesOf valuesOf) {
    std::string key;
    keyAdd(key, graph.base);
    keyAdd(key, graph.series.size());
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const GraphSeries& s = graph.series[k];
        keyAdd(key, s.name);
        keyAdd(key, s.colour);
        keyAdd(key, s.kind);
        keyAdd(key, valuesOf(k));
        keyAdd(key, s.candles.size());
        for (const Candle& c : s.candles) {
            keyAdd(key, c.open);
            keyAdd(key, c.high);
            keyAdd(key, c.low);
            keyAdd(key, c.close);
        }
        keyAdd(key, s.upColour);
        keyAdd(key, s.downColour);
    }
    keyAdd(key, graph.xLabels);
    keyAdd(key, graph.viewOffset);
    keyAdd(key, graph.viewSpan);
    keyAdd(key, graph.autoRange);
    keyAdd(key, graph.fixedMin);
    keyAdd(key, graph.fixedMax);
    keyAdd(key, graph.minLeftMargin);
    keyAdd(key, graph.labelBandHeight);
    keyAdd(key, graph.dragging);
    keyAdd(key, graph.dragStartX);
    keyAdd(key, graph.dragStartOffset);
    keyAdd(key, graph.backgroundColour);
    keyAdd(key, graph.gridColour);
    keyAdd(key, graph.axisColour);
    for (const GraphValueFormat* f : {&graph.leftFormat, &graph.rightFormat}) {
        keyAdd(key, reinterpret_cast<std::uintptr_t>(f->label));
        keyAdd(key, reinterpret_cast<std::uintptr_t>(f->step));
    }
    keyAdd(key, graph.seriesScales);
    return key;
}

} // namespace

std::string graphBodyKey(const Graph& graph) {
    return bodyKeyWith(graph, [&graph](std::size_t k) -> const std::vector<double>& { return graph.series[k].values; });
}

std::string graphHoverKey(const Graph& graph) {
    std::string key;
    keyAdd(key, graph.hoverActive);
    keyAdd(key, graph.hoverX);
    keyAdd(key, graph.hoverY);
    return key;
}

std::string paintKey(const Graph& graph) { return graphBodyKey(graph) + graphHoverKey(graph); }
