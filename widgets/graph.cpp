#include "widgets/graph.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "frame/spare_room.h"
#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "widgets/graph_scroll.h"

namespace {

short coordinate(int v) { return static_cast<short>(std::max(-32768, std::min(32767, v))); }

// Lines of one GC in one request: the rectangles they cover
// (toolkit/draw_steps.h); with areas, only those that reach them.
void drawSegments(const DrawContext& dc, const std::vector<XSegment>& segments,
                  const std::vector<FrameArea>* areas = nullptr) {
    if (!areas) {
        drawLineSegments(dc, segments);
        return;
    }
    std::vector<XSegment> reaching;
    for (const XSegment& s : segments)
        if (reachesAreas(FrameArea{std::min(s.x1, s.x2) - 1, std::min(s.y1, s.y2) - 1, std::max(s.x1, s.x2) + 2,
                                   std::max(s.y1, s.y2) + 2},
                         areas))
            reaching.push_back(s);
    drawLineSegments(dc, reaching);
}

// drawText where the text may show in the areas (null: everywhere).
void drawTextIn(const DrawContext& dc, const Style& style, int x, int baseline, const std::string& text,
                const std::vector<FrameArea>* areas) {
    if (reachesAreas(textReach(style, x, baseline, text), areas)) drawText(dc, style, x, baseline, text);
}

std::size_t seriesLength(const GraphSeries& s) {
    return s.kind == SeriesKind::Line ? s.values.size() : s.candles.size();
}

void setLineStyle(Display* display, GC gc, int style) {
    XGCValues values;
    values.line_style = style;
    XChangeGC(display, gc, GCLineStyle, &values);
}

void outline(DrawContext& dc, int x, int y, int width, int height) {
    drawOutline(dc, x, y, static_cast<unsigned>(std::max(width, 0)), static_cast<unsigned>(std::max(height, 0)));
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

Graph makeGraph(int x, int y, int width, int height, const Theme* theme) {
    Graph graph;
    graph.base = makeWidget(x, y, width, height, "XGraph", "Graph");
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
    copyInFewSizes(s.values, values);
    graph.series.push_back(std::move(s));
}

void clearSeries(Graph& graph) { graph.series.clear(); }

void setXLabels(Graph& graph, const std::vector<std::string>& labels) { copyInFewSizes(graph.xLabels, labels); }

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

namespace {

// The lowest and highest visible value of the series on one scale; hi < lo
// when none is visible.
void visibleExtremes(const Graph& graph, GraphScaleSide side, double& lo, double& hi);

// The padded range of the extremes, as the chart's own axis has it.
ValueRange paddedRange(double lo, double hi) {
    if (hi < lo) return ValueRange{0.0, 1.0};
    if (hi == lo) return flatValueRange(lo);
    const double pad = (hi - lo) * 0.06 + 1e-9;
    return ValueRange{lo - pad, hi + pad};
}

} // namespace

ValueRange valueRange(const Graph& graph, GraphScaleSide side) {
    const AxisSpan span = valueSpan(graph, side);
    return ValueRange{span.min, span.max};
}

AxisSpan valueSpan(const Graph& graph, GraphScaleSide side) {
    const GraphValueFormat& format = scaleFormat(graph, side);
    if (!graph.autoRange && side == GraphScaleSide::Left)
        return AxisSpan{graph.fixedMin, graph.fixedMax, scaleStep(format, graph.fixedMax - graph.fixedMin)};
    double lo = 0.0;
    double hi = 0.0;
    visibleExtremes(graph, side, lo, hi);
    AxisSpan span;
    if (graph.scalesFromZero && zeroBasedSpan(lo, hi, format.step ? format.step : niceStep, span)) return span;
    const ValueRange range = paddedRange(lo, hi);
    return AxisSpan{range.min, range.max, scaleStep(format, range.max - range.min)};
}

std::vector<double> scaleTicks(const Graph& graph, GraphScaleSide side) {
    const AxisSpan span = valueSpan(graph, side);
    return valueTicksEvery(span.min, span.max, span.step);
}

std::string tickLabel(const Graph& graph, GraphScaleSide side, double v, double step) {
    const GraphValueFormat& format = scaleFormat(graph, side);
    if (format.label || !graph.scalesFromZero) return formatScaleValue(format, v);
    return formatTickValue(v, step);
}

namespace {

// The labels of a scale's ticks, kept with all they were written from (the
// format's writer, whether the scale is from zero, the step and the ticks,
// bit for bit): a scale mostly stays from one sample to the next, and so do
// its labels. One a side; main thread.
struct TickLabelMemo {
    bool valid = false;
    GraphValueLabel label = nullptr;
    bool fromZero = false;
    std::uint64_t step = 0;
    std::vector<double> ticks;
    std::vector<std::string> labels;
};
thread_local TickLabelMemo tickLabelMemos[2];

} // namespace

std::vector<std::string> tickLabels(const Graph& graph, GraphScaleSide side, const std::vector<double>& ticks,
                                    double step) {
    TickLabelMemo& m = tickLabelMemos[side == GraphScaleSide::Right ? 1 : 0];
    const GraphValueLabel label = scaleFormat(graph, side).label;
    std::uint64_t stepBits = 0;
    std::memcpy(&stepBits, &step, sizeof stepBits);
    const bool same = m.valid && m.label == label && m.fromZero == graph.scalesFromZero && m.step == stepBits &&
                      m.ticks.size() == ticks.size() &&
                      (ticks.empty() || std::memcmp(m.ticks.data(), ticks.data(), ticks.size() * sizeof(double)) == 0);
    if (!same) {
        m.labels.clear();
        for (double v : ticks) m.labels.push_back(tickLabel(graph, side, v, step));
        m.valid = true;
        m.label = label;
        m.fromZero = graph.scalesFromZero;
        m.step = stepBits;
        m.ticks = ticks;
    }
    return m.labels;
}

namespace {

void visibleExtremes(const Graph& graph, GraphScaleSide side, double& lo, double& hi) {
    GraphScale indices;
    visibleIndexRange(graph, indices.firstIndex, indices.endIndex);

    lo = 1e300;
    hi = -1e300;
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
}

} // namespace

GraphScale graphScale(const Graph& graph) {
    GraphScale scale;
    scale.plot = plotArea(graph);
    scale.visibleSpan = visibleSpan(graph);
    scale.pixelsPerSample = pixelsPerSample(graph);
    scale.viewOffset = graph.viewOffset;
    const AxisSpan range = valueSpan(graph, GraphScaleSide::Left);
    scale.minValue = range.min;
    scale.maxValue = range.max;
    scale.leftStep = range.step;
    scale.hasRightScale = hasRightScale(graph);
    if (scale.hasRightScale) {
        const AxisSpan right = valueSpan(graph, GraphScaleSide::Right);
        scale.rightMinValue = right.min;
        scale.rightMaxValue = right.max;
        scale.rightStep = right.step;
    }
    visibleIndexRange(graph, scale.firstIndex, scale.endIndex);
    scale.samples = sampleCount(graph);
    scale.ticksFromNewest = graph.ticksFromNewest;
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
    if (graph.tooltipOf && j >= 0) {
        std::string own = graph.tooltipOf(j);
        if (!own.empty()) return own;
    }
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
};

// The runs of a polyline (first and last point of each, in order) that
// draw every pixel the whole line puts into `area`: the runs of segments
// whose pixels may reach it, within the boxes of their two ends (pointBox).
// A run's end has a cap where the whole line has a join, but the join lies
// within its point's box, and so within the box of the segment beyond it,
// which is in the run when the join may reach the area.
// segments.boxes[j] is the box of segment j: of its two ends' boxes
// together; only those that can reach the area's columns are tested.
std::vector<std::pair<std::size_t, std::size_t>> runsNear(const BoxesByColumns& segments, const FrameArea& area) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const auto [from, to] = boxesNearColumns(segments, area.left, area.right);
    for (std::size_t j = from; j < to; ++j) {
        if (!areasTouch(segments.boxes[j], area)) continue;
        if (!runs.empty() && runs.back().second == j)
            runs.back().second = j + 1;
        else
            runs.emplace_back(j, j + 1);
    }
    return runs;
}

using PointRuns = std::vector<std::pair<std::size_t, std::size_t>>;

// Runs in order of their first point, those that overlap or meet joined,
// and those with one segment between them too: drawing it costs the X
// server about what one more request does.
PointRuns joinedRuns(PointRuns runs) {
    std::sort(runs.begin(), runs.end());
    PointRuns joined;
    for (const auto& run : runs) {
        if (!joined.empty() && joined.back().second + 2 >= run.first)
            joined.back().second = std::max(joined.back().second, run.second);
        else
            joined.push_back(run);
    }
    return joined;
}

// Areas this close to one another (pixels between them) draw their lines
// through one clip; and at most this many clips, the nearest ones joined:
// each costs a clip change and a request a line.
constexpr int kNearLineAreas = 8;
constexpr std::size_t kMostLineClips = 3;

// Draws the parts of the polylines (in their order) that may put pixels
// into the areas, the caller having clipped the drawing to them. The X
// server works out every span of a wide line before it clips it, and tries
// each span against every rectangle of the clip: so the areas that lines
// reach are drawn in groups of neighbours, each group through a clip of
// its own, with only the runs of each line near it (runsNear). Each line is
// drawn in every group before the next line is drawn, so every pixel gets
// what drawing them whole gives it: the last line over it. The groups are
// gone through forwards for one line and backwards for the next, so a line
// starts in the clip the last one ended in. One request a run.
void drawLinesNear(DrawContext& dc, std::vector<DrawnLine>& lines, const std::vector<FrameArea>& areas) {
    Display* d = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    // Each line's segment boxes, once for all the areas.
    std::vector<BoxesByColumns> boxes(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<XPoint>& points = lines[k].points;
        if (points.size() < 2) continue;
        std::vector<FrameArea> segments;
        reserveInFewSizes(segments, points.size() - 1);
        FrameArea previous = pointBox(points, 0);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const FrameArea next = pointBox(points, i);
            segments.push_back(uniteAreas(previous, next));
            previous = next;
        }
        boxes[k] = boxesByColumns(std::move(segments));
    }
    // The areas some line reaches, from left to right, with each line's runs.
    struct Reached {
        FrameArea area;
        std::vector<PointRuns> runs; // a line's
    };
    std::vector<Reached> reached;
    for (const FrameArea& area : areas) {
        Reached r{area, std::vector<PointRuns>(lines.size())};
        bool any = false;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            r.runs[k] = runsNear(boxes[k], area);
            any = any || !r.runs[k].empty();
        }
        if (any) reached.push_back(std::move(r));
    }
    std::sort(reached.begin(), reached.end(),
              [](const Reached& a, const Reached& b) { return a.area.left < b.area.left; });
    // Groups of neighbours: [first, end) of `reached`, with their columns.
    struct Group {
        std::size_t first;
        std::size_t end;
        int left;
        int right;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        const FrameArea& a = reached[i].area;
        if (!groups.empty() && a.left <= groups.back().right + kNearLineAreas) {
            groups.back().end = i + 1;
            groups.back().right = std::max(groups.back().right, a.right);
        } else {
            groups.push_back(Group{i, i + 1, a.left, a.right});
        }
    }
    while (groups.size() > kMostLineClips) {
        std::size_t nearest = 0;
        for (std::size_t g = 1; g + 1 < groups.size(); ++g)
            if (groups[g + 1].left - groups[g].right < groups[nearest + 1].left - groups[nearest].right) nearest = g;
        groups[nearest].end = groups[nearest + 1].end;
        groups[nearest].right = std::max(groups[nearest].right, groups[nearest + 1].right);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(nearest) + 1);
    }
    const auto runsOf = [&](const Group& g, std::size_t k) {
        PointRuns runs;
        for (std::size_t i = g.first; i < g.end; ++i)
            runs.insert(runs.end(), reached[i].runs[k].begin(), reached[i].runs[k].end());
        return joinedRuns(std::move(runs));
    };
    const auto draw = [&](std::size_t k, const PointRuns& runs) {
        if (runs.empty()) return;
        XSetForeground(d, gc, lines[k].pixel);
        for (const auto& [first, last] : runs)
            XDrawLines(d, drawable, gc, &lines[k].points[first], static_cast<int>(last - first + 1), CoordModeOrigin);
    };
    setLineWidth(d, gc, seriesLineWidth());
    // One group needs no clip of its own; nor does a frame without a clip.
    bool narrowed = false;
    bool whole = groups.size() <= 1;
    std::size_t current = groups.size();
    for (std::size_t k = 0; k < lines.size() && !whole; ++k) {
        for (std::size_t n = 0; n < groups.size() && !whole; ++n) {
            const std::size_t g = k % 2 == 0 ? n : groups.size() - 1 - n;
            const PointRuns runs = runsOf(groups[g], k);
            if (runs.empty()) continue;
            if (g != current) {
                std::vector<FrameArea> parts;
                for (std::size_t i = groups[g].first; i < groups[g].end; ++i) parts.push_back(reached[i].area);
                const NarrowedClip clip = narrowFrameClip(dc, parts);
                if (clip == NarrowedClip::NoClip) {
                    whole = true; // before anything was drawn: a frame has a clip or none
                    break;
                }
                if (clip == NarrowedClip::Empty) continue;
                narrowed = true;
                current = g;
            }
            draw(k, runs);
        }
    }
    if (whole) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            PointRuns runs;
            for (const Reached& r : reached) runs.insert(runs.end(), r.runs[k].begin(), r.runs[k].end());
            draw(k, joinedRuns(std::move(runs)));
        }
    }
    if (narrowed) widenFrameClip(dc);
    setLineWidth(d, gc, 1);
}

} // namespace

Rgb fillTint(Rgb colour, Rgb background) {
    auto mix = [](int c, int b) { return roundHalfAway(b + (c - b) * kFillShare); };
    return Rgb{mix(colour.r, background.r), mix(colour.g, background.g), mix(colour.b, background.b)};
}

FrameArea legendBackdrop(const Graph& graph, const PlotArea& plot, const std::vector<std::string>& texts,
                         const XFontStruct* font) {
    if (texts.empty()) return FrameArea{};
    int widest = 0;
    for (const std::string& t : texts) widest = std::max(widest, textWidth(font, t));
    const int ascent = font ? font->max_bounds.ascent : 12;
    const int descent = font ? font->max_bounds.descent : 4;
    const int first = legendBaseline(graph.base.top, 0);
    const int last = legendBaseline(graph.base.top, texts.size() - 1);
    // The swatch (a line seriesLineWidth wide, 4 above the baseline) reaches
    // a pixel further up.
    const int swatch = scaled(4) + seriesLineWidth() / 2 + 1;
    return FrameArea{plot.left + scaled(4), first - std::max(ascent, swatch) - scaled(3),
                     plot.left + scaled(32) + widest + scaled(4), last + descent + scaled(2)};
}

int valueLabelBaseline(const Graph& graph, int baseline, const XFontStruct* font) {
    if (!graph.scalesFromZero) return baseline;
    const int ascent = font ? font->max_bounds.ascent : 12;
    return std::max(baseline, graph.base.top + ascent + 2);
}

namespace {

// The area of a filled series down to the baseline y. Each pixel column
// between the first point and the last is filled from where the line between
// its two points crosses the column's middle (rounded) down to the baseline.
// A column depends only on its segment, so the area moved by a scroll has
// the very pixels of the area drawn whole. The columns go to the server as
// few wide rectangles, one request: the area is cut into bands, each as wide
// as the columns that reach up to it (the X server fills a rectangle row by
// row, and a general polygon, or a rectangle a column, costs it many times
// more). With `areas` (a body painted only there, the drawing clipped to
// them), only the bands that reach into them are sent, and the clip keeps
// the rest of each out.
void drawFill(DrawContext& dc, const std::vector<XPoint>& points, int baseY, const std::vector<FrameArea>* areas) {
    Display* d = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    std::vector<XRectangle> rects;
    // Which areas reach into each column the bands can take (from the
    // leftmost point to the rightmost), a bit an area: a band asks only the
    // areas over its own columns. For up to 64 areas, none of them empty.
    int spanLeft = 0;
    constexpr std::size_t kBlockColumns = 32;
    std::vector<std::uint64_t> columnAreas;
    std::vector<std::uint64_t> blockAreas;
    bool masked = areas && !points.empty() && areas->size() <= 64;
    for (std::size_t k = 0; masked && k < areas->size(); ++k)
        masked = (*areas)[k].left < (*areas)[k].right && (*areas)[k].top < (*areas)[k].bottom;
    if (masked) {
        int lo = points[0].x;
        int hi = points[0].x;
        for (const XPoint& p : points) {
            lo = std::min(lo, static_cast<int>(p.x));
            hi = std::max(hi, static_cast<int>(p.x));
        }
        spanLeft = lo;
        columnAreas.assign(static_cast<std::size_t>(hi - lo + 1), 0);
        for (std::size_t k = 0; k < areas->size(); ++k) {
            const int from = std::max((*areas)[k].left, lo);
            const int to = std::min((*areas)[k].right, hi + 1);
            for (int x = from; x < to; ++x) columnAreas[static_cast<std::size_t>(x - lo)] |= std::uint64_t{1} << k;
        }
        // The same for blocks of kBlockColumns columns, for the wide bands
        // low under the line.
        blockAreas.assign(columnAreas.size() / kBlockColumns + 1, 0);
        for (std::size_t c = 0; c < columnAreas.size(); ++c) blockAreas[c / kBlockColumns] |= columnAreas[c];
    }
    // The areas over columns [left, right): whole blocks at once.
    const auto areasOver = [&](int left, int right) {
        std::uint64_t near = 0;
        std::size_t c = static_cast<std::size_t>(left - spanLeft);
        const std::size_t end = static_cast<std::size_t>(right - spanLeft);
        for (; c < end && c % kBlockColumns != 0; ++c) near |= columnAreas[c];
        for (; c + kBlockColumns <= end; c += kBlockColumns) near |= blockAreas[c / kBlockColumns];
        for (; c < end; ++c) near |= columnAreas[c];
        return near;
    };
    auto emit = [&](int left, int right, int top, int bottom) {
        if (right <= left || bottom <= top) return;
        if (areas) {
            const FrameArea band{left, top, right, bottom};
            bool touches = false;
            if (masked) {
                for (std::uint64_t near = areasOver(left, right); near != 0 && !touches; near &= near - 1)
                    touches = areasTouch(band, (*areas)[static_cast<std::size_t>(__builtin_ctzll(near))]);
            } else {
                for (const FrameArea& a : *areas) touches = touches || areasTouch(band, a);
            }
            if (!touches) return;
        }
        rects.push_back(XRectangle{static_cast<short>(left), static_cast<short>(top),
                                   static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - top)});
    };
    // The histogram of the columns' heights above the baseline, cut into
    // bands by a stack of the ones still open: where each began and its
    // height, rising from the bottom of the stack to its top. A column lower
    // than the top bands closes them: each is emitted from where it began to
    // here, between its height and the next lower one.
    struct Band {
        int left;
        int height;
    };
    std::vector<Band> open;
    auto column = [&](int x, int top) {
        const int height = std::max(0, baseY - top);
        int left = x;
        while (!open.empty() && open.back().height > height) {
            const Band band = open.back();
            open.pop_back();
            const int next = std::max(height, open.empty() ? 0 : open.back().height);
            emit(band.left, x, baseY - band.height, baseY - next);
            left = band.left;
        }
        if (height > 0 && (open.empty() || open.back().height < height)) open.push_back(Band{left, height});
    };
    int end = 0;
    bool any = false;
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        const long long x0 = points[j].x;
        const long long y0 = points[j].y;
        const long long x1 = points[j + 1].x;
        const long long y1 = points[j + 1].y;
        if (x1 <= x0) continue;
        for (long long x = x0; x < x1; ++x) {
            // y0 + (y1 - y0) * (x + 0.5 - x0) / (x1 - x0), rounded half up,
            // in integers.
            const long long num = (2 * (x - x0) + 1) * (y1 - y0) + (x1 - x0);
            const long long den = 2 * (x1 - x0);
            const long long q = num >= 0 ? num / den : -((-num + den - 1) / den);
            column(static_cast<int>(x), static_cast<int>(y0 + q));
        }
        end = static_cast<int>(x1);
        any = true;
    }
    if (any) column(end, baseY); // every band ends at the last point
    if (!rects.empty()) XFillRectangles(d, drawable, gc, rects.data(), static_cast<int>(rects.size()));
}

} // namespace

std::vector<std::string> legendTexts(const Graph& graph) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < graph.series.size(); ++k)
        texts.push_back(legendText(graph.series[k], scaleFormat(graph, seriesScale(graph, k))));
    return texts;
}

bool paintGraphBody(DrawContext& dc, Graph& graph) { return paintGraphBodyIn(dc, graph, nullptr); }

bool paintGraphBodyIn(DrawContext& dc, Graph& graph, const std::vector<FrameArea>* areas) {
    Widget& w = graph.base;
    if (!w.visible) return false;
    // The graph has no disabled colours: the style is used as it is.
    const Style style = widgetStyle(dc, w);
    Display* d = dc.display;
    const int width = w.right - w.left;
    const unsigned long background = allocColour(d, dc.screen, graph.backgroundColour);
    const unsigned long grid = allocColour(d, dc.screen, graph.gridColour);
    const unsigned long axis = allocColour(d, dc.screen, graph.axisColour);

    // The body's fill, with the shadow of a smooth one. Left out where it
    // cannot show, when the last body paint tells how it was drawn.
    const FrameArea fillBox = widgetExtent(w, true);
    bool smoothBody = graph.painted.smoothBody;
    if (!graph.painted.valid || reachesAreas(fillBox, areas)) {
        XSetForeground(d, dc.gc, background);
        smoothBody =
            fillShapeWithColour(dc, style, graph.backgroundColour, true, 1.0, w.left, w.top, w.right, w.bottom, true);
    }

    const AxisSpan leftSpan = valueSpan(graph, GraphScaleSide::Left);
    const std::vector<double> ticks = valueTicksEvery(leftSpan.min, leftSpan.max, leftSpan.step);
    const std::vector<std::string> labels = tickLabels(graph, GraphScaleSide::Left, ticks, leftSpan.step);
    const auto labelWidth = [&style](const std::string& s) { return textWidth(style.font, s); };
    graph.leftMargin = chooseMargin(graph.minLeftMargin, width, labels, labelWidth);
    std::vector<double> rightTicks;
    std::vector<std::string> rightLabels;
    if (hasRightScale(graph)) {
        const AxisSpan right = valueSpan(graph, GraphScaleSide::Right);
        rightTicks = valueTicksEvery(right.min, right.max, right.step);
        rightLabels = tickLabels(graph, GraphScaleSide::Right, rightTicks, right.step);
        graph.rightMargin = chooseMargin(scaled(8), width, rightLabels, labelWidth);
    } else {
        graph.rightMargin = scaled(8);
    }
    // A value label's baseline: its middle on the grid line.
    const int labelDrop = style.font ? (style.font->ascent - style.font->descent) / 2 : 4;
    const GraphScale scale = graphScale(graph);
    const PlotArea& p = scale.plot;

    // The areas first, under the grid and every line.
    for (std::size_t n = 0; n < graph.series.size(); ++n) {
        const GraphSeries& series = graph.series[n];
        if (!series.filled || series.kind != SeriesKind::Line) continue;
        const GraphScale vs = sideScale(scale, seriesScale(graph, n));
        XSetForeground(d, dc.gc, allocColour(d, dc.screen, fillTint(series.colour, graph.backgroundColour)));
        drawFill(dc, linePoints(scale, vs, series.values), valueY(vs, std::max(0.0, vs.minValue)), areas);
    }

    // Lines of one colour one after another (one request), the labels after
    // them: they do not overlap, so the order changes no pixel.
    std::vector<XSegment> segments;
    for (double v : ticks) {
        const short y = coordinate(valueY(scale, v));
        segments.push_back(XSegment{coordinate(p.left), y, coordinate(p.left + p.width), y});
    }
    XSetForeground(d, dc.gc, grid);
    drawSegments(dc, segments, areas);
    for (std::size_t t = 0; t < ticks.size(); ++t) {
        const int y = valueY(scale, ticks[t]);
        drawTextIn(dc, style, p.left - textWidth(style.font, labels[t]) - scaled(6),
                   valueLabelBaseline(graph, y + labelDrop, style.font), labels[t], areas);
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
        const unsigned long pixel = allocColour(d, dc.screen, colour);
        const int edge = p.left + p.width;
        segments.clear();
        for (double v : rightTicks) {
            const short y = coordinate(valueY(right, v));
            segments.push_back(XSegment{coordinate(edge), y, coordinate(edge + scaled(4)), y});
        }
        XSetForeground(d, dc.gc, pixel);
        drawSegments(dc, segments, areas);
        for (std::size_t t = 0; t < rightTicks.size(); ++t) {
            const int y = valueLabelBaseline(graph, valueY(right, rightTicks[t]) + labelDrop, style.font);
            if (reachesAreas(textReach(style, edge + scaled(8), y, rightLabels[t]), areas))
                drawTextInPixel(dc, style, pixel, edge + scaled(8), y, rightLabels[t]);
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
            line.pixel = allocColour(d, dc.screen, graph.series[n].colour);
            if (line.points.size() >= 2) lines.push_back(std::move(line));
        }
        drawLinesNear(dc, lines, *areas);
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
                XSetForeground(d, dc.gc, allocColour(d, dc.screen, series.colour));
                setLineWidth(d, dc.gc, seriesLineWidth());
                XDrawLines(dc.display, dc.drawable, dc.gc, const_cast<XPoint*>(points.data()),
                           static_cast<int>(points.size()), CoordModeOrigin);
                setLineWidth(d, dc.gc, 1);
            }
            continue;
        }
        const int bw = std::max(1, truncPixels(s * 0.6));
        const int k = std::max(1, truncPixels(s * 0.35));
        const unsigned long up = allocColour(d, dc.screen, series.upColour);
        const unsigned long down = allocColour(d, dc.screen, series.downColour);
        for (std::size_t i = from; i < to; ++i) {
            const Candle& c = series.candles[i];
            const int x = sampleX(scale, static_cast<long long>(i));
            XSetForeground(d, dc.gc, c.close >= c.open ? up : down);
            XDrawLine(dc.display, dc.drawable, dc.gc, x, valueY(vs, c.high), x, valueY(vs, c.low));
            if (series.kind == SeriesKind::Bars) {
                const int yOpen = valueY(vs, c.open);
                const int yClose = valueY(vs, c.close);
                XDrawLine(dc.display, dc.drawable, dc.gc, x - k, yOpen, x, yOpen);
                XDrawLine(dc.display, dc.drawable, dc.gc, x, yClose, x + k, yClose);
            } else {
                const int topOffset = valueOffset(vs, std::max(c.open, c.close));
                const int bodyHeight = std::max(1, valueOffset(vs, std::min(c.open, c.close)) - topOffset);
                XFillRectangle(dc.display, dc.drawable, dc.gc, x - bw / 2, p.top + topOffset, static_cast<unsigned>(bw),
                               static_cast<unsigned>(bodyHeight));
            }
        }
    }

    const std::vector<long long> timeTicks = timeLabelIndices(scale, graph.xLabels.size());
    segments.clear();
    segments.push_back(
        XSegment{coordinate(p.left), coordinate(p.bottom), coordinate(p.left + p.width), coordinate(p.bottom)});
    for (long long i : timeTicks) {
        const short x = coordinate(sampleX(scale, i));
        segments.push_back(XSegment{x, coordinate(p.bottom), x, coordinate(p.bottom + 4)});
    }
    XSetForeground(d, dc.gc, axis);
    drawSegments(dc, segments, areas);
    std::vector<std::string> timeLabels;
    // Its glyphs' tops a pixel below the ticks; all of them in one request.
    const int timeBaseline = p.bottom + (style.font ? tickRows() + 1 + style.font->ascent : 16);
    std::vector<PlacedText> placed;
    for (long long i : timeTicks) {
        const int x = sampleX(scale, i);
        const std::string& label = graph.xLabels[static_cast<std::size_t>(i)];
        const int left = x - textWidth(style.font, label) / 2;
        if (reachesAreas(textReach(style, left, timeBaseline, label), areas)) placed.push_back(PlacedText{left, label});
        timeLabels.push_back(label);
    }
    drawTextsOnBaseline(dc, style, style.textPixel, timeBaseline, placed);

    // The plot's frame: left out where every area lies inside it or away
    // from it.
    bool frameShows = !areas;
    const FrameArea frameBox{p.left - 1, p.top - 1, p.left + p.width + 2, p.bottom + 2};
    for (std::size_t i = 0; areas && i < areas->size() && !frameShows; ++i) {
        const FrameArea& a = (*areas)[i];
        const bool within = a.left > p.left + 1 && a.top > p.top + 1 && a.right < p.left + p.width - 1 &&
                            a.bottom < p.bottom - 1;
        frameShows = !within && reachesAreas(frameBox, &*areas);
    }
    XSetForeground(d, dc.gc, axis);
    if (frameShows) outline(dc, p.left, p.top, p.width, p.height);

    // The legend over a backdrop of the plot's background: no line crosses
    // its texts.
    const std::vector<std::string> texts = legendTexts(graph);
    const FrameArea backdrop = legendBackdrop(graph, p, texts, style.font);
    if (backdrop.right > backdrop.left && reachesAreas(backdrop, areas)) {
        // A smooth body is a vertical gradient: the backdrop takes its colour
        // at the backdrop's middle row, a level or two off at its edges.
        Rgb body = graph.backgroundColour;
        if (smoothBody && style.hasRgb && body == Rgb{255, 255, 255}) body = style.background;
        XSetForeground(d, dc.gc,
                       smoothBody ? allocColour(d, dc.screen,
                                                smoothFillColourAt(body, (backdrop.top + backdrop.bottom) / 2 - w.top,
                                                                   w.bottom - w.top))
                                  : background);
        XFillRectangle(dc.display, dc.drawable, dc.gc, backdrop.left, backdrop.top,
                       static_cast<unsigned>(backdrop.right - backdrop.left),
                       static_cast<unsigned>(backdrop.bottom - backdrop.top));
    }
    // Each entry's line in its series' colour, then all the texts in the
    // text colour: the lines end left of where the texts begin, so the order
    // changes no pixel and the colour changes once per line, not twice.
    const int half = seriesLineWidth() / 2 + 1;
    bool widened = false;
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const int ly = legendBaseline(w.top, k);
        if (!reachesAreas(FrameArea{p.left + scaled(8) - half, ly - scaled(4) - half, p.left + scaled(26) + half + 1,
                                    ly - scaled(4) + half + 1},
                          areas))
            continue;
        XSetForeground(d, dc.gc, allocColour(d, dc.screen, graph.series[k].colour));
        if (!widened) setLineWidth(d, dc.gc, seriesLineWidth());
        widened = true;
        XDrawLine(dc.display, dc.drawable, dc.gc, p.left + scaled(8), ly - scaled(4), p.left + scaled(26), ly - scaled(4));
    }
    if (widened) setLineWidth(d, dc.gc, 1);
    for (std::size_t k = 0; k < graph.series.size(); ++k)
        drawTextIn(dc, style, p.left + scaled(32), legendBaseline(w.top, k), texts[k], areas);

    GraphBodyRecord& record = graph.painted;
    record.valid = true;
    record.restKey = graphRestKey(graph);
    record.key = graphBodyKeyFrom(graph, record.restKey);
    record.scale = scale;
    record.values.resize(graph.series.size());
    for (std::size_t k = 0; k < graph.series.size(); ++k) copyInFewSizes(record.values[k], graph.series[k].values);
    record.legendTexts = texts;
    copyInFewSizes(record.xLabels, graph.xLabels);
    record.timeLabels = std::move(timeLabels);
    record.smoothBody = smoothBody;
    return smoothBody;
}

// The tooltip's box for the current pointer: where paintGraphHover fills and
// outlines it, and so where graphHoverAreas says it draws.
struct TooltipBox {
    std::vector<std::string> lines; // the text's lines, one under the other
    int left = 0;
    int top = 0;
    int width = 0;    // widest line + 8
    int height = 16;  // the font's height + 3 a line
    int lineHeight = 16;
    int baseline = 0; // of the first line: a pixel below the top, plus the ascent
};

TooltipBox tooltipBox(const Graph& graph, const GraphScale& scale, const Style& style) {
    const PlotArea& p = scale.plot;
    TooltipBox box;
    const std::string text = tooltipText(graph, scale);
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find('\n', from);
        box.lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    int tw = 0;
    for (const std::string& line : box.lines) tw = std::max(tw, textWidth(style.font, line));
    box.left = std::min(graph.hoverX + scaled(12), p.left + p.width - tw - scaled(10));
    box.top = graph.base.top + scaled(12);
    box.width = tw + scaled(8);
    box.lineHeight = style.font ? style.font->ascent + style.font->descent + 3 : scaled(16);
    box.height = box.lineHeight * static_cast<int>(box.lines.size());
    box.baseline = box.top + (style.font ? 1 + style.font->ascent : 12);
    return box;
}

void paintGraphHover(DrawContext& dc, Graph& graph) {
    Widget& w = graph.base;
    if (!w.visible) return;
    const Style style = widgetStyle(dc, w);
    Display* d = dc.display;
    const unsigned long background = allocColour(d, dc.screen, graph.backgroundColour);
    const unsigned long axis = allocColour(d, dc.screen, graph.axisColour);
    const GraphScale scale = graphScale(graph);
    const PlotArea& p = scale.plot;
    if (crosshairVisible(graph, scale)) {
        XSetForeground(d, dc.gc, axis);
        setLineStyle(d, dc.gc, LineOnOffDash);
        // As rectangles, and not at all where the frame's damage does not
        // reach them (a tooltip whose text changed alone).
        drawDashedSegments(dc, {XSegment{coordinate(graph.hoverX), coordinate(p.top), coordinate(graph.hoverX),
                                         coordinate(p.bottom)},
                                XSegment{coordinate(p.left), coordinate(graph.hoverY), coordinate(p.left + p.width),
                                         coordinate(graph.hoverY)}});

        const TooltipBox box = tooltipBox(graph, scale, style);
        XGCValues v{};
        const bool thin = XGetGCValues(d, dc.gc, GCLineWidth | GCCapStyle | GCFunction, &v) && v.line_width == 1 &&
                          v.cap_style == CapButt && v.function == GXcopy;
        if (thin && box.width > 0 && box.height > 0) {
            // The box in the axis colour, still set from the dashes (a fill
            // draws no dashes), and its inside in the background: the pixels
            // of the fill with its one-pixel outline over it.
            XFillRectangle(dc.display, dc.drawable, dc.gc, box.left, box.top, static_cast<unsigned>(box.width + 1),
                           static_cast<unsigned>(box.height + 1));
            setLineStyle(d, dc.gc, LineSolid);
            XSetForeground(d, dc.gc, background);
            XFillRectangle(dc.display, dc.drawable, dc.gc, box.left + 1, box.top + 1,
                           static_cast<unsigned>(box.width - 1), static_cast<unsigned>(box.height - 1));
        } else {
            setLineStyle(d, dc.gc, LineSolid);
            XSetForeground(d, dc.gc, background);
            XFillRectangle(dc.display, dc.drawable, dc.gc, box.left, box.top,
                           static_cast<unsigned>(std::max(box.width, 0)), static_cast<unsigned>(box.height));
            XSetForeground(d, dc.gc, axis);
            outline(dc, box.left, box.top, box.width, box.height);
        }
        for (std::size_t k = 0; k < box.lines.size(); ++k)
            drawText(dc, style, box.left + scaled(4), box.baseline + box.lineHeight * static_cast<int>(k),
                     box.lines[k]);
    }
}

void paintGraphOutline(DrawContext& dc, Graph& graph, bool smoothBody) {
    Widget& w = graph.base;
    if (!w.visible) return;
    const Style style = widgetStyle(dc, w);
    XSetForeground(dc.display, dc.gc, style.framePixel);
    // A smooth body already has its border. Left out of a frame whose
    // damage reaches none of its edges.
    const bool shows = frameDamageReaches(dc, FrameArea{w.left, w.top, w.right + 1, w.top + 1}) ||
                       frameDamageReaches(dc, FrameArea{w.left, w.bottom, w.right + 1, w.bottom + 1}) ||
                       frameDamageReaches(dc, FrameArea{w.left, w.top, w.left + 1, w.bottom + 1}) ||
                       frameDamageReaches(dc, FrameArea{w.right, w.top, w.right + 1, w.bottom + 1});
    if (!smoothBody && shows) outline(dc, w.left, w.top, w.right - w.left, w.bottom - w.top);
    flushPaint(dc);
}

void paintGraph(DrawContext& dc, Graph& graph) {
    if (!graph.base.visible) return;
    const bool smoothBody = paintGraphBody(dc, graph);
    paintGraphHover(dc, graph);
    paintGraphOutline(dc, graph, smoothBody);
}

// What the crosshair's areas hold to spare around its lines.
constexpr int kCrosshairSpare = 1;

std::vector<LayerArea> graphHoverAreas(DrawContext& dc, const Graph& graph) {
    const Widget& w = graph.base;
    const GraphScale scale = graphScale(graph);
    if (!w.visible || !crosshairVisible(graph, scale)) return {};
    const PlotArea& p = scale.plot;
    // Each dashed line runs the plot's height or width and over its outline,
    // one pixel beyond; across it, at width 1, it covers the pointer's column
    // (row) alone. A pixel to spare on every side holds what a line drawn a
    // little wider, or a dash's end, reaches beyond that. Its area says where
    // it starts and ends, so its colour is all its key needs.
    const int spare = kCrosshairSpare;
    std::string lineKey;
    keyAdd(lineKey, graph.axisColour);
    std::vector<LayerArea> areas;
    areas.push_back(LayerArea{
        FrameArea{graph.hoverX - spare, p.top - spare, graph.hoverX + 1 + spare, p.bottom + 1 + spare}, "|" + lineKey});
    areas.push_back(LayerArea{
        FrameArea{p.left - spare, graph.hoverY - spare, p.left + p.width + 1 + spare, graph.hoverY + 1 + spare},
        "-" + lineKey});
    const Style style = widgetStyle(dc, w);
    const TooltipBox box = tooltipBox(graph, scale, style);
    // The box's fill and its outline, which reaches one pixel further, and
    // wherever a glyph of its lines may reach beyond them.
    FrameArea tip{box.left, box.top, box.left + std::max(box.width, 0) + 1, box.top + box.height + 1};
    std::string tipKey = "T" + lineKey;
    keyAdd(tipKey, graph.backgroundColour);
    keyAdd(tipKey, style.textPixel);
    keyAdd(tipKey, style.font ? style.font->fid : 0);
    for (std::size_t k = 0; k < box.lines.size(); ++k) {
        keyAdd(tipKey, box.lines[k]);
        if (box.lines[k].empty() || !style.font) continue;
        const FrameArea ink = textReach(style, box.left + scaled(4),
                                        box.baseline + box.lineHeight * static_cast<int>(k), box.lines[k]);
        if (ink.left >= ink.right || ink.top >= ink.bottom) continue;
        tip.left = std::min(tip.left, ink.left);
        tip.top = std::min(tip.top, ink.top);
        tip.right = std::max(tip.right, ink.right);
        tip.bottom = std::max(tip.bottom, ink.bottom);
    }
    // Where the text starts within the box.
    keyAdd(tipKey, box.left);
    keyAdd(tipKey, box.top);
    areas.push_back(LayerArea{tip, std::move(tipKey)});
    return areas;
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

bool graphPointerLeft(Graph& graph) {
    const bool shown = graph.hoverActive;
    graph.hoverActive = false;
    return shown;
}

void endDrag(Graph& graph) { graph.dragging = false; }

namespace {

// The rest key holds every field the body paint reads but the line values,
// which follow it: so the key of the body with the values of the last
// painting is the same rest with those values.
template <typename Values>
std::string bodyKeyWith(std::string key, std::size_t count, Values valuesOf, const std::vector<std::string>& labels) {
    // Room for all of it at once: the values and labels are most of the key.
    std::size_t room = key.size() + sizeof count + sizeof labels.size();
    for (std::size_t k = 0; k < count; ++k) room += sizeof(std::size_t) + valuesOf(k).size() * sizeof(double);
    for (const std::string& label : labels) room += sizeof(std::size_t) + label.size();
    // In a few sizes: the key grows with the history while it fills.
    key.reserve(roomInFewSizes(room));
    keyAdd(key, count);
    KeyVisit visit{key, kWholeKey};
    for (std::size_t k = 0; k < count; ++k) visit.add(valuesOf(k));
    visit.add(labels);
    visit.flush();
    return key;
}

} // namespace

std::string graphRestKey(const Graph& graph) { return keyOf(graph, kRestKey); }

std::string graphBodyKey(const Graph& graph) { return graphBodyKeyFrom(graph, graphRestKey(graph)); }

std::string graphBodyKeyFrom(const Graph& graph, const std::string& restKey) {
    return bodyKeyWith(
        restKey, graph.series.size(),
        [&graph](std::size_t k) -> const std::vector<double>& { return graph.series[k].values; }, graph.xLabels);
}

std::string graphBodyKey(const Graph& graph, const std::vector<std::vector<double>>& lineValues,
                         const std::vector<std::string>& labels) {
    return bodyKeyWith(
        graphRestKey(graph), lineValues.size(),
        [&lineValues](std::size_t k) -> const std::vector<double>& { return lineValues[k]; }, labels);
}

std::string graphHoverKey(const Graph& graph) {
    std::string key = keyOf(graph, kLayerKey);
    // The tooltip's text too: tooltipOf answers from data the body does not
    // read (the samples' clock times), which can change under a body that
    // stays as it is.
    if (graph.hoverActive && graph.tooltipOf) {
        const GraphScale scale = graphScale(graph);
        if (crosshairVisible(graph, scale)) keyAdd(key, tooltipText(graph, scale));
    }
    return key;
}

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
    l.overAreas = [&graph](DrawContext& dc) { return graphHoverAreas(dc, graph); };
    l.paintBody = [&graph](DrawContext& dc) { return paintGraphBody(dc, graph); };
    l.paintOver = [&graph](DrawContext& dc, bool smoothBody) {
        paintGraphHover(dc, graph);
        paintGraphOutline(dc, graph, smoothBody);
    };
    // The next frames are pointer motions while the pointer is over the
    // plot: the body is kept for them. Without the crosshair a live sample
    // scrolls the body where it lies in the back buffer, and a pointer that
    // comes over the plot has the body painted once more, and kept.
    l.worthKeeping = [&graph] { return crosshairVisible(graph, graphScale(graph)); };
    l.moveBody = [&graph](DrawContext& dc) { return graphBodyMove(dc, graph); };
    l.paintBodyIn = [&graph](DrawContext& dc, const std::vector<FrameArea>& fresh) {
        return paintGraphBodyIn(dc, graph, &fresh);
    };

    PaintEntry e;
    e.widget = &graph.base;
    e.extent = [&graph, reachSides](DrawContext&) { return reachSides(widgetExtent(graph.base, true)); };
    e.paint = [&graph](DrawContext& dc) { paintGraph(dc, graph); };
    e.shapesFirst = true; // its body is its first drawing and its only shape
    e.layers = std::move(l);
    // The body's fill (or the kept body copied back, or moved) is the first
    // thing drawn in the rectangle, in every way the entry is painted.
    e.opaqueArea = [&graph](DrawContext& dc) {
        const Widget& w = graph.base;
        if (!w.visible) return FrameArea{};
        return fillShapeOpaqueArea(dc, widgetStyle(dc, w), graph.backgroundColour, true, 1.0, w.left, w.top, w.right,
                                   w.bottom, true);
    };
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
    // Every motion moves the crosshair (away, off the plot); the pointer
    // stays the graph's alone only while it drags, so that the widgets after
    // it (the list's tooltip) see where it went.
    e.input.motion = [&graph](int x, int y) {
        graphPointerMoved(graph, x, y);
        return graph.dragging;
    };
    e.input.leave = [&graph] { return graphPointerLeft(graph); };
    return e;
}
