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
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "widgets/graph_scroll.h"

namespace {

std::size_t seriesLength(const GraphSeries& s) {
    return s.kind == SeriesKind::Line ? s.values.size() : s.candles.size();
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
    p.top = w.top + scaled(6);
    p.height = (w.bottom - w.top) - graph.labelBandHeight - scaled(12);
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
    first = truncIndex(std::floor(graph.viewOffset));
    end = truncIndex(std::ceil(graph.viewOffset + visibleSpan(graph)));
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
    return truncIndex(j);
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

namespace {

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
            line.boxes[j] = uniteAreas(previous, next);
            previous = next;
        }
    }
    setLineWidth(d, gc, seriesLineWidth());
    for (const FrameArea& area : areas) {
        clipFrameDrawing(area);
        for (DrawnLine& line : lines) {
            const std::size_t n = line.points.size();
            bool coloured = false;
            for (std::size_t j = 0; j + 1 < n;) {
                if (!areasTouch(line.boxes[j], area)) {
                    ++j;
                    continue;
                }
                std::size_t end = j;
                while (end + 1 < n - 1 && areasTouch(line.boxes[end + 1], area)) ++end;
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

} // namespace

std::vector<std::string> legendTexts(const Graph& graph) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < graph.series.size(); ++k)
        texts.push_back(legendText(graph.series[k], scaleFormat(graph, seriesScale(graph, k))));
    return texts;
}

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
        graph.rightMargin = chooseLeftMargin(scaled(8), width, rightTicks, labelWidth, graph.rightFormat);
    } else {
        graph.rightMargin = scaled(8);
    }
    // A value label's baseline: its middle on the grid line.
    const int labelDrop = style.font ? (style.font->ascent - style.font->descent) / 2 : 4;
    const GraphScale scale = graphScale(graph);
    const PlotArea& p = scale.plot;

    for (double v : ticks) {
        const int y = valueY(scale, v);
        XSetForeground(d, w.gc, grid);
        XDrawLine(d, w.window, w.gc, p.left, y, p.left + p.width, y);
        const std::string label = formatScaleValue(graph.leftFormat, v);
        drawText(w, style, p.left - textWidth(style.font, label) - scaled(6), y + labelDrop, label);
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
            XDrawLine(d, w.window, w.gc, edge, y, edge + scaled(4), y);
            drawTextInPixel(w, style, pixel, edge + scaled(8), y + labelDrop, formatScaleValue(graph.rightFormat, v));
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
                setLineWidth(d, w.gc, seriesLineWidth());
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
        XDrawLine(d, w.window, w.gc, x, p.bottom, x, p.bottom + tickRows());
        const std::string& label = graph.xLabels[static_cast<std::size_t>(i)];
        // Its glyphs' tops a pixel below the ticks.
        const int below = style.font ? tickRows() + 1 + style.font->ascent : 16;
        drawText(w, style, x - textWidth(style.font, label) / 2, p.bottom + below, label);
    }

    XSetForeground(d, w.gc, axis);
    outline(w, p.left, p.top, p.width, p.height);

    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const GraphSeries& series = graph.series[k];
        const int ly = legendBaseline(w.top, k);
        XSetForeground(d, w.gc, allocColour(d, w.screen, series.colour));
        setLineWidth(d, w.gc, seriesLineWidth());
        XDrawLine(d, w.window, w.gc, p.left + scaled(8), ly - scaled(4), p.left + scaled(26), ly - scaled(4));
        setLineWidth(d, w.gc, 1);
        drawText(w, style, p.left + scaled(32), ly, legendText(series, scaleFormat(graph, seriesScale(graph, k))));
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


// The tooltip's box for the current pointer: where paintGraphHover fills and
// outlines it, and so where graphHoverArea says it draws.
struct TooltipBox {
    std::string text;
    int left = 0;
    int top = 0;
    int width = 0;    // text width + 8
    int height = 16;  // the font's height + 3
    int baseline = 0; // a pixel below the top, plus the ascent
};

TooltipBox tooltipBox(const Graph& graph, const GraphScale& scale, const Style& style) {
    const PlotArea& p = scale.plot;
    TooltipBox box;
    box.text = tooltipText(graph, scale);
    const int tw = textWidth(style.font, box.text);
    box.left = std::min(graph.hoverX + scaled(12), p.left + p.width - tw - scaled(10));
    box.top = graph.base.top + scaled(12);
    box.width = tw + scaled(8);
    box.height = style.font ? style.font->ascent + style.font->descent + 3 : scaled(16);
    box.baseline = box.top + (style.font ? 1 + style.font->ascent : 12);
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
        XFillRectangle(d, w.window, w.gc, box.left, box.top, static_cast<unsigned>(std::max(box.width, 0)),
                       static_cast<unsigned>(box.height));
        XSetForeground(d, w.gc, axis);
        outline(w, box.left, box.top, box.width, box.height);
        drawText(w, style, box.left + scaled(4), box.baseline, box.text);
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
    area.bottom = std::max(area.bottom, box.top + box.height + 1);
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

namespace {

// The rest key holds every field the body paint reads but the line values,
// which follow it: so the key of the body with the values of the last
// painting is the same rest with those values.
template <typename Values>
std::string bodyKeyWith(const Graph& graph, std::size_t count, Values valuesOf) {
    std::string key = keyOf(graph, kRestKey);
    keyAdd(key, count);
    KeyVisit visit{key, kWholeKey};
    for (std::size_t k = 0; k < count; ++k) visit.add(valuesOf(k));
    return key;
}

} // namespace

std::string graphBodyKey(const Graph& graph) {
    return bodyKeyWith(graph, graph.series.size(),
                       [&graph](std::size_t k) -> const std::vector<double>& { return graph.series[k].values; });
}

std::string graphBodyKey(const Graph& graph, const std::vector<std::vector<double>>& lineValues) {
    return bodyKeyWith(graph, lineValues.size(),
                       [&lineValues](std::size_t k) -> const std::vector<double>& { return lineValues[k]; });
}

std::string graphHoverKey(const Graph& graph) { return keyOf(graph, kLayerKey); }

std::string paintKey(const Graph& graph) { return graphBodyKey(graph) + graphHoverKey(graph); }

PaintEntry graphFrameEntry(Graph& graph) {
    auto reachSides = [](FrameArea area) {
        area.left = std::min(area.left, 0);
        area.right = kFarEdge;
        return area;
    };
    PaintLayers l;
    l.bodyKey = [&graph] { return graphBodyKey(graph); };
    l.overKey = [&graph] { return graphHoverKey(graph); };
    // The smooth body and its shadow are all it draws outside its rectangle.
    l.shapeKey = [&graph] {
        std::string key = keyOf(graph.base);
        keyAdd(key, graph.backgroundColour);
        return key;
    };
    l.inner = [&graph, reachSides] { return reachSides(widgetExtent(graph.base, false)); };
    l.overArea = [&graph] { return graphHoverArea(graph); };
    l.paintBody = [&graph] { return paintGraphBody(graph); };
    l.paintOver = [&graph](bool smoothBody) {
        paintGraphHover(graph);
        paintGraphOutline(graph, smoothBody);
    };
    // The next frames are pointer motions while the pointer is over the
    // graph, and live samples scroll the plot once the history is full: the
    // body is kept for both.
    l.worthKeeping = [] { return true; };
    l.moveBody = [&graph] { return graphBodyMove(graph); };
    l.paintBodyIn = [&graph](const std::vector<FrameArea>& fresh) { return paintGraphBodyIn(graph, &fresh); };

    PaintEntry e;
    e.widget = &graph.base;
    e.extent = [&graph, reachSides] { return reachSides(widgetExtent(graph.base, true)); };
    e.paint = [&graph] { paintGraph(graph); };
    e.shapesFirst = true; // its body is its first drawing and its only shape
    e.layers = std::move(l);
    return e;
}

WidgetEntry widgetEntry(Graph& graph) {
    WidgetEntry e;
    e.paint = graphFrameEntry(graph);
    e.input.hitTest = [&graph](int x, int y) { return pointerOnWidget(graph.base, x, y); };
    e.input.key = [&graph](KeySym keysym, const std::string&) { return keyGraph(graph, keysym); };
    e.input.press = [&graph](int x, int y, int b) { return pressGraph(graph, x, y, b); };
    e.input.release = [&graph](int, int, int b) {
        if (b != 1 || !graph.dragging) return ReleaseTaken::NotForThis;
        endDrag(graph);
        return ReleaseTaken::Taken;
    };
    e.input.motion = [&graph](int x, int y) {
        graphPointerMoved(graph, x, y);
        return true;
    };
    return e;
}
