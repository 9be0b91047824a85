#include "widgets/graph_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "frame/spare_room.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "widgets/graph.h"

namespace {

short toCoordinate(int v) {
    return static_cast<short>(std::max(-32768, std::min(32767, v)));
}

} // namespace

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

std::uint64_t bitsOf(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// What linePoints reads of its two scales, bit for bit.
struct PointsInputs {
    long long first = 0;
    long long end = 0;
    int left = 0;
    int top = 0;
    int height = 0;
    std::uint64_t offset = 0;
    std::uint64_t perSample = 0;
    std::uint64_t maxValue = 0;
    std::uint64_t minValue = 0;
    bool operator==(const PointsInputs& o) const {
        return first == o.first && end == o.end && left == o.left && top == o.top && height == o.height &&
               offset == o.offset && perSample == o.perSample && maxValue == o.maxValue && minValue == o.minValue;
    }
};

// The last few polylines worked out, with what they were worked out from: a
// frame asks for each line's points several times (where a scroll's samples
// lie, the area under the line, the line itself), and the next frame's
// scroll or repaint asks again for those of the frame before. Main thread.
struct PointsMemo {
    bool valid = false;
    PointsInputs inputs;
    std::vector<double> values;
    std::vector<XPoint> points; // all of them, flat runs kept
    unsigned long lastUse = 0;
};
constexpr std::size_t kPointsMemos = 6;
thread_local PointsMemo pointsMemos[kPointsMemos];
thread_local unsigned long pointsUses = 0;

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace

// The polyline of a Line series' values under a scale (its own side's).
std::vector<XPoint> linePoints(const GraphScale& scale, const GraphScale& valueScale, const std::vector<double>& values,
                               bool dropFlat) {
    std::size_t from = 0;
    std::size_t to = 0;
    visibleSlice(scale, values.size(), from, to);
    PointsInputs inputs;
    inputs.first = static_cast<long long>(from);
    inputs.end = static_cast<long long>(to);
    inputs.left = scale.plot.left;
    inputs.top = valueScale.plot.top;
    inputs.height = valueScale.plot.height;
    inputs.offset = bitsOf(scale.viewOffset);
    inputs.perSample = bitsOf(scale.pixelsPerSample);
    inputs.maxValue = bitsOf(valueScale.maxValue);
    inputs.minValue = bitsOf(valueScale.minValue);
    ++pointsUses;
    PointsMemo* oldest = &pointsMemos[0];
    for (PointsMemo& m : pointsMemos) {
        if (m.valid && m.inputs == inputs && sameValues(m.values, values)) {
            m.lastUse = pointsUses;
            std::vector<XPoint> points = copiedInFewSizes(m.points);
            if (dropFlat) dropInnerPointsOfFlatRuns(points);
            return points;
        }
        if (!m.valid || m.lastUse < oldest->lastUse) oldest = &m;
    }
    // A full history that moved on by one sample under the same scales (a
    // live sample): sample i lies where it lay, at the height the old sample
    // i + 1 had; only the newest is worked out.
    const PointsMemo* moved = nullptr;
    for (const PointsMemo& m : pointsMemos) {
        if (!m.valid || !(m.inputs == inputs) || m.values.size() != values.size() || values.size() < 2 ||
            std::memcmp(values.data(), m.values.data() + 1, (values.size() - 1) * sizeof(double)) != 0)
            continue;
        moved = &m;
        break;
    }
    std::vector<XPoint> points;
    reserveInFewSizes(points, to - from);
    for (std::size_t i = from; i < to; ++i) {
        XPoint pt;
        if (moved && i + 1 < to) {
            pt.x = moved->points[i - from].x;
            pt.y = moved->points[i + 1 - from].y;
        } else {
            pt.x = toCoordinate(sampleX(scale, static_cast<long long>(i)));
            pt.y = toCoordinate(valueY(valueScale, values[i]));
        }
        points.push_back(pt);
    }
    oldest->valid = true;
    oldest->inputs = inputs;
    copyInFewSizes(oldest->values, values);
    copyInFewSizes(oldest->points, points);
    oldest->lastUse = pointsUses;
    if (dropFlat) dropInnerPointsOfFlatRuns(points);
    return points;
}

BoxesByColumns boxesByColumns(std::vector<FrameArea> boxes) {
    BoxesByColumns b;
    b.boxes = std::move(boxes);
    const std::size_t n = b.boxes.size();
    b.rightmostSoFar.resize(n);
    b.leftmostFromHere.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        b.rightmostSoFar[j] = j == 0 ? b.boxes[j].right : std::max(b.rightmostSoFar[j - 1], b.boxes[j].right);
    for (std::size_t j = n; j-- > 0;)
        b.leftmostFromHere[j] = j + 1 == n ? b.boxes[j].left : std::min(b.leftmostFromHere[j + 1], b.boxes[j].left);
    return b;
}

std::pair<std::size_t, std::size_t> boxesNearColumns(const BoxesByColumns& b, int left, int right) {
    const std::size_t from = static_cast<std::size_t>(
        std::upper_bound(b.rightmostSoFar.begin(), b.rightmostSoFar.end(), left) - b.rightmostSoFar.begin());
    const std::size_t to = static_cast<std::size_t>(
        std::lower_bound(b.leftmostFromHere.begin(), b.leftmostFromHere.end(), right) - b.leftmostFromHere.begin());
    return {from, std::max(from, to)};
}

int seriesLineWidth() { return scaled(2); }

int tickRows() { return scaled(4); }

int legendBaseline(int widgetTop, std::size_t k) { return widgetTop + scaled(22) + scaled(16) * static_cast<int>(k); }

// Where the pixels of a series' polyline near point i may lie: its
// segments' ends and its join. Ends and bevelled joins stay within the half
// width; a mitred join reaches to its miter's tip, 1 / sin(angle / 2) half
// widths out along the bisector. The X server bevels joins sharper than 11
// degrees; they count as mitred from 10 degrees, and every box has a pixel
// more on each side for rounding.
FrameArea pointBox(const std::vector<XPoint>& points, std::size_t i) {
    const XPoint& p = points[i];
    const double half = seriesLineWidth() / 2.0;
    // Whole pixels beyond the half width, one more for rounding: 2 for a
    // line 2 pixels wide.
    const int reach = static_cast<int>(std::ceil(half)) + 1;
    FrameArea box{p.x - reach, p.y - reach, p.x + reach + 1, p.y + reach + 1};
    if (i == 0 || i + 1 >= points.size()) return box;
    double ax = points[i - 1].x - p.x;
    double ay = points[i - 1].y - p.y;
    double bx = points[i + 1].x - p.x;
    double by = points[i + 1].y - p.y;
    // A point inside a flat run (an idle line's every point): a straight
    // join, no miter.
    if (ay == 0 && by == 0 && ax < 0 && bx > 0) return box;
    const double la = std::sqrt(ax * ax + ay * ay);
    const double lb = std::sqrt(bx * bx + by * by);
    if (la == 0 || lb == 0) {
        // The longest miter: 1 / sin(5 degrees) half widths, 13 pixels for a line 2 wide.
        const int longest = static_cast<int>(std::ceil(13 * half));
        return FrameArea{p.x - longest, p.y - longest, p.x + longest + 1, p.y + longest + 1};
    }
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
    const double length = half / halfSine;
    // The tip's offset from the point, rounded outwards on its own: the box
    // depends on where the point lies only by the point itself, so the same
    // join elsewhere has the same box moved (a scroll moves boxes).
    const double ox = ux / lu * length;
    const double oy = uy / lu * length;
    box.left = std::min(box.left, p.x + static_cast<int>(std::floor(ox)) - reach);
    box.top = std::min(box.top, p.y + static_cast<int>(std::floor(oy)) - reach);
    box.right = std::max(box.right, p.x + static_cast<int>(std::ceil(ox)) + reach);
    box.bottom = std::max(box.bottom, p.y + static_cast<int>(std::ceil(oy)) + reach);
    return box;
}

namespace {

bool sameScale(const GraphScale& a, const GraphScale& b) {
    return a.plot.left == b.plot.left && a.plot.top == b.plot.top && a.plot.width == b.plot.width &&
           a.plot.height == b.plot.height && a.plot.bottom == b.plot.bottom &&
           a.pixelsPerSample == b.pixelsPerSample && a.viewOffset == b.viewOffset &&
           a.visibleSpan == b.visibleSpan && a.minValue == b.minValue && a.maxValue == b.maxValue &&
           a.hasRightScale == b.hasRightScale && a.rightMinValue == b.rightMinValue &&
           a.rightMaxValue == b.rightMaxValue && a.leftStep == b.leftStep && a.rightStep == b.rightStep &&
           a.firstIndex == b.firstIndex && a.endIndex == b.endIndex && a.samples == b.samples &&
           a.ticksFromNewest == b.ticksFromNewest;
}

// The same plot and value scales: the same grid, value labels and margins.
bool sameValueScale(const GraphScale& a, const GraphScale& b) {
    return a.plot.left == b.plot.left && a.plot.top == b.plot.top && a.plot.width == b.plot.width &&
           a.plot.height == b.plot.height && a.plot.bottom == b.plot.bottom && a.minValue == b.minValue &&
           a.maxValue == b.maxValue && a.hasRightScale == b.hasRightScale && a.rightMinValue == b.rightMinValue &&
           a.rightMaxValue == b.rightMaxValue && a.leftStep == b.leftStep && a.rightStep == b.rightStep;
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
            boxes[j] = uniteAreas(boxes[j], pointBox(points, j));
    }
    return boxes;
}

// The largest x a point's box may be moved at: its coordinates are cut to
// 16 bits, and one cut is no longer where the others put it.
constexpr int kMovableX = 30000;

// sampleBoxes of the samples from `first` to `end` now, on a full history
// that moved one place left (each series' value j now is value j + 1 of the
// last painting, `old` its boxes) under the same scale, where `steps` are
// the steps from each sample to the next. Sample j now is drawn where j + 1
// was, the step between them to the left; with its neighbours at the same
// offsets as j + 1 had (the steps on both sides the same), its join is the
// same and so is its box, moved. The ends, and samples beside a step of its
// own, are worked out.
std::vector<FrameArea> scrolledBoxes(const Graph& graph, const GraphScale& scale,
                                     const std::vector<std::vector<double>>& values, const std::vector<FrameArea>& old,
                                     const std::vector<int>& steps, long long first, long long end) {
    const std::size_t n = static_cast<std::size_t>(std::max(end - first, 0LL));
    std::vector<FrameArea> boxes(n, FrameArea{kFarEdge, kFarEdge, -kFarEdge, -kFarEdge});
    std::vector<char> worked(n, 1);
    bool movable = old.size() == n && steps.size() + 1 == n && n >= 4 &&
                   sampleX(scale, first) >= -kMovableX && sampleX(scale, end - 1) <= kMovableX;
    for (const std::vector<double>& v : values) movable = movable && static_cast<long long>(v.size()) >= end;
    for (std::size_t i = 1; movable && i + 3 <= n; ++i) {
        if (steps[i - 1] != steps[i] || steps[i] != steps[i + 1]) continue;
        FrameArea b = old[i + 1];
        b.left -= steps[i];
        b.right -= steps[i];
        boxes[i] = b;
        worked[i] = 0;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::vector<XPoint> points =
            linePoints(scale, sideScale(scale, seriesScale(graph, k)), values[k], false);
        for (std::size_t j = 0; j < points.size() && j < n; ++j)
            if (worked[j]) boxes[j] = uniteAreas(boxes[j], pointBox(points, j));
    }
    return boxes;
}

// Column by column over [left, left + top.size()): the rows [top, bottom)
// in which a painting's lines, and the edges of its filled areas, may lie
// (bottom <= top: none). Everywhere else a row is the same from one column
// to the next: the body's fill, the grid lines and an area's inside run
// along it.
struct ColumnRows {
    int left = 0;
    std::vector<int> top;
    std::vector<int> bottom;
    bool beyond = false; // a box reached past the columns
    int widen = 0;       // columns added left of every box (a move's step)
};

ColumnRows noColumnRows(int left, int right) {
    ColumnRows c;
    c.left = left;
    const std::size_t n = static_cast<std::size_t>(std::max(0, right - left));
    c.top.assign(n, kFarEdge);
    c.bottom.assign(n, -kFarEdge);
    return c;
}

void addRows(ColumnRows& c, FrameArea box) {
    box.left -= c.widen;
    const int n = static_cast<int>(c.top.size());
    if (box.left < c.left || box.right > c.left + n) c.beyond = true;
    const int from = std::max(box.left - c.left, 0);
    const int to = std::min(box.right - c.left, n);
    int* const top = c.top.data();
    int* const bottom = c.bottom.data();
    for (int x = from; x < to; ++x) {
        if (box.top < top[x]) top[x] = box.top;
        if (box.bottom > bottom[x]) bottom[x] = box.bottom;
    }
}

// A polyline's pixels lie within the box of the boxes of each segment's two
// ends (pointBox); an area filled under it takes each column's top from the
// column's segment (drawFill), within the same rows. Its two ends are
// columns it fills down to the baseline, and nothing beside them.
void addPolylineRows(ColumnRows& c, const std::vector<FrameArea>& boxes) {
    if (boxes.size() == 1) addRows(c, boxes[0]);
    for (std::size_t j = 0; j + 1 < boxes.size(); ++j) addRows(c, uniteAreas(boxes[j], boxes[j + 1]));
}

void addAreaEnds(ColumnRows& c, const std::vector<FrameArea>& boxes, int baseY) {
    if (boxes.empty()) return;
    for (const FrameArea& b : {boxes.front(), boxes.back()})
        addRows(c, FrameArea{b.left, std::min(b.top, baseY - 1), b.right, std::max(b.bottom, baseY + 2)});
}

// The rows of every Line series of a painting: `values` under `scale`.
void addPaintingRows(ColumnRows& c, const Graph& graph, const GraphScale& scale,
                     const std::vector<std::vector<double>>& values) {
    for (std::size_t k = 0; k < values.size() && k < graph.series.size(); ++k) {
        const GraphScale vs = sideScale(scale, seriesScale(graph, k));
        // Without the inner points of flat runs, as the paint draws it: the
        // same pixels, and far fewer boxes for an idle line.
        const std::vector<XPoint> points = linePoints(scale, vs, values[k]);
        std::vector<FrameArea> boxes;
        boxes.reserve(points.size());
        for (std::size_t j = 0; j < points.size(); ++j) boxes.push_back(pointBox(points, j));
        addPolylineRows(c, boxes);
        if (graph.series[k].filled) addAreaEnds(c, boxes, valueY(vs, std::max(0.0, vs.minValue)));
    }
}

// Areas painted afresh in a move whose parts alone are damaged are
// rectangles of the frame's damage and clips too: neighbours are joined
// while there are more than kFewFreshAreas and a join adds at most
// kFreshJoinPixels, and in any case down to kMostFreshAreas. Painting more
// afresh than needed is never wrong (a fresh area is painted from the
// background up), only slower.
constexpr std::size_t kFewFreshAreas = 6;
constexpr std::size_t kMostFreshAreas = 16;
constexpr long long kFreshJoinPixels = 4096;

// Joins areas, neighbours from left to right, where that adds the fewest
// pixels, until at most `most` are left, or at most `few` when the next
// join would add more than `joinPixels`. Beyond `most`, a join that covers
// any of `costly` where neither of its two areas did is taken only when no
// other is left: each is a box of a polyline's segment that the lines'
// painting in an area draws whole, row by row, however little of it shows.
void joinNeighbours(std::vector<FrameArea>& areas, std::size_t most, std::size_t few = 0,
                    long long joinPixels = -1, const std::vector<FrameArea>& costly = {}) {
    std::sort(areas.begin(), areas.end(), [](const FrameArea& a, const FrameArea& b) { return a.left < b.left; });
    const auto pixels = [](const FrameArea& a) {
        return static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
    };
    // Only the costly boxes that can reach a join's columns are tested.
    const BoxesByColumns costlyBoxes = boxesByColumns(costly);
    const auto coversCostly = [&](const FrameArea& joined, const FrameArea& a, const FrameArea& b) {
        const auto [from, to] = boxesNearColumns(costlyBoxes, joined.left, joined.right);
        for (std::size_t j = from; j < to; ++j) {
            const FrameArea& c = costlyBoxes.boxes[j];
            if (areasTouch(joined, c) && !areasTouch(a, c) && !areasTouch(b, c)) return true;
        }
        return false;
    };
    // What joining each area with the next adds, and whether it covers a
    // costly box, kept from one join to the next: a join changes only the
    // costs beside it.
    struct JoinCost {
        long long pixels;
        bool costly;
    };
    const auto joinCost = [&areas, &pixels, &coversCostly](std::size_t i) {
        const FrameArea joined = uniteAreas(areas[i], areas[i + 1]);
        return JoinCost{pixels(joined) - pixels(areas[i]) - pixels(areas[i + 1]),
                        coversCostly(joined, areas[i], areas[i + 1])};
    };
    std::vector<JoinCost> costs;
    costs.reserve(areas.size());
    for (std::size_t i = 0; i + 1 < areas.size(); ++i) costs.push_back(joinCost(i));
    while (areas.size() > std::min(most, few)) {
        // The first of the cheapest joins, those that cover no costly box first.
        std::size_t best = 0;
        long long bestCost = 0;
        bool bestCostly = true;
        for (std::size_t i = 0; i + 1 < areas.size(); ++i) {
            const JoinCost& c = costs[i];
            if (i == 0 || (bestCostly && !c.costly) || (bestCostly == c.costly && c.pixels < bestCost)) {
                best = i;
                bestCost = c.pixels;
                bestCostly = c.costly;
            }
        }
        if (areas.size() <= most && (bestCost > joinPixels || bestCostly)) break;
        areas[best] = uniteAreas(areas[best], areas[best + 1]);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        costs.erase(costs.begin() + static_cast<std::ptrdiff_t>(best));
        if (best > 0) costs[best - 1] = joinCost(best - 1);
        if (best + 1 < areas.size()) costs[best] = joinCost(best);
    }
}

// The most areas a move names for its moved parts or its in-place repaint:
// each is a rectangle of the frame's damage and clip, and every request the
// X server clips against them costs it more with each one (rectangles of
// different heights side by side cut a region into many bands).
constexpr std::size_t kMostRowAreas = 6;

// Columns [left, right) with rows[x] to cover, as few rectangles: runs of
// columns with the same rows, joined first into at most four times
// kMostRowAreas groups of as many runs each, then neighbours joined where
// that adds the fewest pixels, until at most kMostRowAreas are left.
std::vector<FrameArea> rowAreas(int left, int right, const std::vector<int>& top, const std::vector<int>& bottom,
                                int firstColumn) {
    std::vector<FrameArea> runs;
    for (int x = left; x < right; ++x) {
        const std::size_t i = static_cast<std::size_t>(x - firstColumn);
        if (bottom[i] <= top[i]) continue;
        FrameArea* last = runs.empty() ? nullptr : &runs.back();
        if (last && last->right == x && last->top == top[i] && last->bottom == bottom[i]) {
            last->right = x + 1;
            continue;
        }
        runs.push_back(FrameArea{x, top[i], x + 1, bottom[i]});
    }
    constexpr std::size_t kGroups = 4 * kMostRowAreas;
    std::vector<FrameArea> areas;
    const std::size_t each = (runs.size() + kGroups - 1) / kGroups;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i % each == 0)
            areas.push_back(runs[i]);
        else
            areas.back() = uniteAreas(areas.back(), runs[i]);
    }
    joinNeighbours(areas, kMostRowAreas, kMostRowAreas);
    return areas;
}

long long pixelsOf(const std::vector<FrameArea>& areas) {
    long long n = 0;
    for (const FrameArea& a : areas) n += static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
    return n;
}

// Past this share of the pixels they would save, naming parts costs the X
// server more in clipping than it saves in pixels: the whole is moved, or
// painted.
constexpr double kMostPartShare = 0.6;

// Cuts the areas to the widget's rectangle.
void keepInside(std::vector<FrameArea>& areas, const FrameArea& rect) {
    for (FrameArea& a : areas) {
        a.left = std::max(a.left, rect.left);
        a.right = std::min(a.right, rect.right);
        a.top = std::max(a.top, rect.top);
        a.bottom = std::min(a.bottom, rect.bottom);
    }
}

// The boxes of the segments of the lines that are tall enough for the X
// server's rows of a wide line to cost more than the pixels a join of two
// fresh areas adds, from the boxes of every sample's point.
constexpr int kTallSegmentRows = 16;

std::vector<FrameArea> tallSegments(const std::vector<FrameArea>& boxes) {
    std::vector<FrameArea> tall;
    for (std::size_t j = 0; j + 1 < boxes.size(); ++j) {
        const FrameArea box = uniteAreas(boxes[j], boxes[j + 1]);
        if (box.bottom - box.top > kTallSegmentRows) tall.push_back(box);
    }
    return tall;
}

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

// The rows of the time ticks and their labels under the plot, across the
// widget and as far past its sides as the labels, the last ones and those
// of now, reach.
FrameArea timeLabelRows(DrawContext& dc, const Graph& graph, const FrameArea& rect, const GraphBodyRecord& record,
                        const GraphScale& scale) {
    const Style style = widgetStyle(dc, graph.base);
    const int slack = style.font ? std::max(0, static_cast<int>(style.font->max_bounds.rbearing)) : 8;
    FrameArea rows{rect.left, scale.plot.bottom + 1, rect.right, rect.bottom};
    const auto reach = [&](const GraphScale& sc, const std::vector<std::string>& labels) {
        for (long long i : timeLabelIndices(sc, labels.size())) {
            const int x = sampleX(sc, i);
            const int width = textWidth(style.font, labels[static_cast<std::size_t>(i)]);
            rows.left = std::min(rows.left, x - width / 2 - slack);
            rows.right = std::max(rows.right, x - width / 2 + width + slack);
        }
    };
    reach(record.scale, record.xLabels);
    reach(scale, graph.xLabels);
    return rows;
}

// The legend's texts and backdrops, the last ones and those of now, at
// their place (a body repainted in place).
FrameArea legendArea(DrawContext& dc, const Graph& graph, const PlotArea& p, const std::vector<std::string>& was) {
    const Widget& w = graph.base;
    const Style style = widgetStyle(dc, w);
    const std::vector<std::string> texts = legendTexts(graph);
    const int ascent = style.font ? style.font->max_bounds.ascent : 12;
    const int descent = style.font ? style.font->max_bounds.descent : 4;
    const int slack = style.font ? std::max(0, static_cast<int>(style.font->max_bounds.rbearing)) : 8;
    FrameArea legend{kFarEdge, kFarEdge, -kFarEdge, -kFarEdge};
    for (std::size_t k = 0; k < std::max(texts.size(), was.size()); ++k) {
        const std::string& now = k < texts.size() ? texts[k] : std::string();
        const std::string& then = k < was.size() ? was[k] : std::string();
        const int ly = legendBaseline(w.top, k);
        const int to = p.left + scaled(32) + std::max(textWidth(style.font, now), textWidth(style.font, then)) +
                       slack + scaled(2);
        legend = uniteAreas(legend, FrameArea{p.left + scaled(6), std::min(ly - ascent, ly - scaled(6)) - 1, to,
                                              ly + descent + 1});
    }
    for (const FrameArea& b : {legendBackdrop(graph, p, was, style.font), legendBackdrop(graph, p, texts, style.font)})
        if (b.right > b.left) legend = uniteAreas(legend, b);
    return legend;
}

// The last body paint is there to start from: the graph is shown, and its
// series are as many as then, all of them lines.
bool linesPaintedBefore(const Graph& graph) {
    const GraphBodyRecord& record = graph.painted;
    if (!graph.base.visible || !record.valid || record.values.size() != graph.series.size() || graph.series.empty())
        return false;
    for (const GraphSeries& s : graph.series)
        if (s.kind != SeriesKind::Line) return false;
    return true;
}

std::optional<BodyMove> scrollingMove(DrawContext& dc, Graph& graph) {
    const Widget& w = graph.base;
    const GraphBodyRecord& record = graph.painted;
    if (!linesPaintedBefore(graph)) return std::nullopt;
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        const GraphSeries& s = graph.series[k];
        const std::vector<double>& before = record.values[k];
        if (s.values.size() != before.size() || before.size() < 3) return std::nullopt;
        if (std::memcmp(s.values.data(), before.data() + 1, (before.size() - 1) * sizeof(double)) != 0)
            return std::nullopt;
    }
    // Everything else as it was painted but the time labels; the ranges, and
    // so the ticks and margins, unchanged. (The body key with the painting's
    // values and labels is its key exactly when the rest keys are the same.)
    if (graphRestKey(graph) != record.restKey) return std::nullopt;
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
    copyInFewSizes(move.fromKey, record.key);
    // The inside of the plot's columns, from below the widget's top edge to
    // the time ticks under the plot's bottom line: what lies there is the
    // same along every row but for the lines, the legend and the ticks.
    const FrameArea rect{w.left, w.top, w.right + 1, w.bottom + 1};
    move.area = FrameArea{p.left + 1, w.top + 1, p.left + p.width - dx, p.bottom + tickRows() + 1};
    move.dx = dx;
    if (move.area.left >= move.area.right) return std::nullopt;

    // Sample j is drawn at x[j] now; the pixels moved there show the old
    // sample j + 1, drawn at x[j + 1] - dx. Where their lines' pixels lie
    // around them, now and (moved) before.
    std::vector<std::vector<double>> values;
    for (const GraphSeries& s : graph.series) values.push_back(copiedInFewSizes(s.values));
    std::vector<GraphScaleSide> sides;
    for (std::size_t k = 0; k < graph.series.size(); ++k) sides.push_back(seriesScale(graph, k));
    SampleBoxMemo& memo = graph.scrollBoxes;
    // The last painting's boxes, as the scroll that made it worked them out.
    const bool remembered = memo.valid && sameScale(memo.scale, record.scale) && memo.values == record.values &&
                            memo.sides == sides && memo.lineWidth == seriesLineWidth() && memo.first == first &&
                            memo.end == end;
    const std::vector<FrameArea> old =
        remembered ? std::move(memo.boxes) : sampleBoxes(graph, record.scale, record.values, first, end);
    const std::vector<FrameArea> now = scrolledBoxes(graph, scale, values, old, steps, first, end);
    memo.valid = true;
    memo.scale = scale;
    memo.values = values;
    memo.sides = sides;
    memo.lineWidth = seriesLineWidth();
    memo.first = first;
    memo.end = end;
    memo.boxes = now;
    const auto at = [first](const std::vector<FrameArea>& boxes, long long j) {
        return boxes[static_cast<std::size_t>(j - first)];
    };
    FrameArea all = now.front();
    for (const FrameArea& b : now) all = uniteAreas(all, b);
    for (const FrameArea& b : old) all = uniteAreas(all, b);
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
    // one that left lies left of it. Everything left of it inside the plot
    // is painted afresh; the margin beyond, with the value labels, stays as
    // it was (the scales are the same), but where a line reaches into it.
    FrameArea left = around(first, first);
    left.left = std::min(std::min(left.left, all.left), p.left);
    left.right = std::max(left.right, move.area.left); // what lies left of the plot does not move
    move.fresh.push_back(left);
    // Where a sample enters: the last but one has a join now, where an end
    // was. The same for the right margin.
    FrameArea right = around(end - 2, end - 2);
    right.left = std::min(right.left, move.area.right); // nothing moves into the plot's last step
    right.right = std::max(std::max(right.right, all.right), p.left + p.width + 1);
    move.fresh.push_back(right);
    // A sample that moves by a step of its own joins its neighbours
    // differently than before: between the rows its lines reach, now and
    // moved. Above them nothing but what lies along the rows, below them
    // the same for an area under a line (it fills every column of the
    // plot's inside down to its baseline both ways).
    auto aroundRows = [&](long long from, long long to) {
        FrameArea box = around(from, to);
        box.top = kFarEdge;
        box.bottom = -kFarEdge;
        for (long long j = std::max(from, first); j <= std::min(to, end - 1); ++j) {
            box.top = std::min(box.top, at(now, j).top);
            box.bottom = std::max(box.bottom, at(now, j).bottom);
            if (j + 1 < end) {
                box.top = std::min(box.top, at(old, j + 1).top);
                box.bottom = std::max(box.bottom, at(old, j + 1).bottom);
            }
        }
        return box;
    };
    for (long long i = first; i + 1 < end; ++i)
        if (steps[static_cast<std::size_t>(i - first)] != dx) move.fresh.push_back(aroundRows(i - 1, i + 1));
    // The time ticks stay where they are, in rows the move brings along
    // with the plot: painted afresh where the move brought the last ones
    // (dx to the left) and where they are now, with a column to spare on
    // either side. Everything else in their rows is the same along a row, or
    // a line that moves with the plot. Their labels under them, which do not
    // move, are painted afresh when one of them reads differently now (an
    // age that a late sample moved on).
    const int tickTop = p.bottom + 1;
    const int tickBottom = p.bottom + tickRows() + 1;
    for (long long i : timeLabelIndices(record.scale, record.xLabels.size())) {
        const int x = sampleX(record.scale, i) - dx;
        move.fresh.push_back(FrameArea{x - 1, tickTop, x + 2, tickBottom});
    }
    for (long long i : timeLabelIndices(scale, graph.xLabels.size())) {
        const int x = sampleX(scale, i);
        move.fresh.push_back(FrameArea{x - 1, tickTop, x + 2, tickBottom});
    }
    std::vector<std::string> labelsNow;
    for (long long i : timeLabelIndices(scale, graph.xLabels.size()))
        labelsNow.push_back(graph.xLabels[static_cast<std::size_t>(i)]);
    const bool labelsMoved = labelsNow != record.timeLabels;
    // Lines that reach below the ticks, into the rows of the time labels,
    // which do not move: there the last painting's lines stay where they
    // were drawn, and the new ones go where they are now. A segment's pixels
    // lie within the box of its two ends' boxes, so below the ticks those of
    // sample j lie within the box of its own and its neighbours' boxes.
    const auto belowTicks = [&](const std::vector<FrameArea>& boxes, long long j) {
        FrameArea box = at(boxes, j);
        if (j > first) box = uniteAreas(box, at(boxes, j - 1));
        if (j + 1 < end) box = uniteAreas(box, at(boxes, j + 1));
        box.top = tickBottom;
        return box;
    };
    for (long long j = first; j < end; ++j) {
        if (at(now, j).bottom > tickBottom) move.fresh.push_back(belowTicks(now, j));
        if (at(old, j).bottom > tickBottom) move.fresh.push_back(belowTicks(old, j));
    }
    // The legend stays where it is, over the lines: painted afresh, old and
    // new texts with their backdrops, now, where the last ones were moved to
    // and where the moved parts leave them, as one area. Its texts the same
    // as before, it needs that only where something is moved into it or out
    // of it (below).
    FrameArea legend = legendArea(dc, graph, p, record.legendTexts);
    legend.left -= dx;
    const bool legendShows = legend.right > legend.left + dx;
    const bool legendSame = legendTexts(graph) == record.legendTexts;
    if (legendShows && !legendSame) move.fresh.push_back(legend);

    // The moved parts. The pixel that lands on (x, y) comes from (x + dx, y),
    // and leaving (x, y) as it was is the same wherever the last painting's
    // row is the same from x to x + dx: everywhere but in the rows of its
    // lines and areas' edges in those columns (they are connected from
    // column to column, neighbouring segments sharing a point's box, so a
    // row above them at one end and below them at the other meets them in
    // between). So each of the last painting's boxes asks for its rows from
    // dx columns left of it to its right side.
    ColumnRows rows = noColumnRows(move.area.left, move.area.right);
    rows.widen = dx;
    addPolylineRows(rows, old);
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        if (!graph.series[k].filled) continue;
        const GraphScale vs = sideScale(record.scale, seriesScale(graph, k));
        addAreaEnds(rows, old, valueY(vs, std::max(0.0, vs.minValue)));
    }
    for (std::size_t i = 0; i < rows.top.size(); ++i) {
        rows.top[i] = std::max(rows.top[i], move.area.top);
        rows.bottom[i] = std::min(rows.bottom[i], move.area.bottom);
    }
    move.moved = rowAreas(move.area.left, move.area.right, rows.top, rows.bottom, rows.left);
    const long long areaPixels =
        static_cast<long long>(move.area.right - move.area.left) * (move.area.bottom - move.area.top);
    if (pixelsOf(*move.moved) > kMostPartShare * static_cast<double>(areaPixels)) move.moved.reset();
    // Outside the moved parts the last painting shows the legend as it is.
    if (legendShows && legendSame) {
        bool reached = !move.moved;
        for (std::size_t i = 0; move.moved && i < move.moved->size() && !reached; ++i)
            reached = areasTouch((*move.moved)[i], legend);
        if (reached) move.fresh.push_back(legend);
    }
    keepInside(move.fresh, rect);
    mergeColumns(move.fresh);
    if (move.moved) joinNeighbours(move.fresh, kMostFreshAreas, kFewFreshAreas, kFreshJoinPixels, tallSegments(now));
    // The labels at the ends may reach past the widget's sides.
    if (labelsMoved) move.fresh.push_back(timeLabelRows(dc, graph, rect, record, scale));
    return move;
}

// A body whose lines alone changed, and maybe where their samples lie (the
// time axis stretching while the history fills, samples that came late, a
// pan or a zoom), and its time labels: the plot and its value scales stay,
// and with them the grid, the value labels and the margins. It is painted
// afresh in place only where it can differ: in each column from the top to
// the bottom of the last lines' and the new lines' rows (an area between
// them changes too), the ticks and time labels under the plot when they
// moved or read differently, and the legend.
std::optional<BodyMove> inPlaceMove(DrawContext& dc, Graph& graph) {
    const Widget& w = graph.base;
    const GraphBodyRecord& record = graph.painted;
    if (!linesPaintedBefore(graph)) return std::nullopt;
    if (graphRestKey(graph) != record.restKey) return std::nullopt;
    const GraphScale scale = graphScale(graph);
    if (!sameValueScale(scale, record.scale)) return std::nullopt;
    const PlotArea& p = scale.plot;
    const FrameArea rect{w.left, w.top, w.right + 1, w.bottom + 1};

    // Lines that swing over most of the plot's height change most of it:
    // painted whole, without working out where first.
    double lowest = kFarEdge;
    double highest = -kFarEdge;
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        for (const auto& [sc, v] : {std::pair<const GraphScale&, const std::vector<double>&>{record.scale, record.values[k]},
                                    std::pair<const GraphScale&, const std::vector<double>&>{scale, graph.series[k].values}}) {
            std::size_t from = 0;
            std::size_t to = 0;
            visibleSlice(sc, v.size(), from, to);
            if (from >= to) continue;
            const auto [lo, hi] = std::minmax_element(v.begin() + static_cast<std::ptrdiff_t>(from),
                                                      v.begin() + static_cast<std::ptrdiff_t>(to));
            const GraphScale vs = sideScale(sc, seriesScale(graph, k));
            lowest = std::min(lowest, static_cast<double>(valueY(vs, *hi)));
            highest = std::max(highest, static_cast<double>(valueY(vs, *lo)));
        }
    }
    if (highest - lowest > kMostPartShare * p.height) return std::nullopt;

    std::vector<std::vector<double>> values;
    for (const GraphSeries& s : graph.series) values.push_back(copiedInFewSizes(s.values));
    ColumnRows was = noColumnRows(rect.left, rect.right);
    addPaintingRows(was, graph, record.scale, record.values);
    ColumnRows now = noColumnRows(rect.left, rect.right);
    addPaintingRows(now, graph, scale, values);
    // A filled area covers the columns from its first point to its last,
    // down to its baseline: where one painting's area covers a column and
    // the other's does not, the column changes down to there.
    for (std::size_t k = 0; k < graph.series.size(); ++k) {
        if (!graph.series[k].filled) continue;
        const auto span = [&graph, k](const GraphScale& sc, const std::vector<double>& v) {
            const std::vector<XPoint> points = linePoints(sc, sideScale(sc, seriesScale(graph, k)), v);
            return points.size() < 2 ? std::pair<int, int>{0, 0} : std::pair<int, int>{points.front().x, points.back().x};
        };
        const std::pair<int, int> a = span(record.scale, record.values[k]);
        const std::pair<int, int> b = span(scale, values[k]);
        const int baseY = valueY(sideScale(scale, seriesScale(graph, k)),
                                 std::max(0.0, sideScale(scale, seriesScale(graph, k)).minValue));
        const auto changes = [&](int left, int right) {
            if (left < right) addRows(now, FrameArea{left, w.top + 1, right, baseY + 2});
        };
        if (a.first >= a.second || b.first >= b.second) {
            changes(a.first, a.second);
            changes(b.first, b.second);
        } else {
            changes(std::min(a.first, b.first), std::max(a.first, b.first));
            changes(std::min(a.second, b.second), std::max(a.second, b.second));
        }
    }
    // Lines beyond the widget's inside: painted whole.
    if (was.beyond || now.beyond) return std::nullopt;
    std::vector<int> tops(was.top.size());
    std::vector<int> bottoms(was.top.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        tops[i] = std::min(was.top[i], now.top[i]);
        bottoms[i] = std::max(was.bottom[i], now.bottom[i]);
        if (bottoms[i] > tops[i] && (tops[i] < w.top + 1 || bottoms[i] > w.bottom)) return std::nullopt;
    }

    BodyMove move;
    copyInFewSizes(move.fromKey, record.key);
    move.moved = std::vector<FrameArea>{};
    move.fresh = rowAreas(rect.left, rect.right, tops, bottoms, rect.left);
    if (pixelsOf(move.fresh) > kMostPartShare * static_cast<double>(p.width) * p.height) return std::nullopt;
    std::vector<std::string> labelsNow;
    for (long long i : timeLabelIndices(scale, graph.xLabels.size()))
        labelsNow.push_back(graph.xLabels[static_cast<std::size_t>(i)]);
    // The legend where its texts changed: elsewhere it is as it was, and an
    // area of the lines painted afresh over it draws it there too.
    const FrameArea legend = legendArea(dc, graph, p, record.legendTexts);
    if (legend.right > legend.left && legendTexts(graph) != record.legendTexts) move.fresh.push_back(legend);
    keepInside(move.fresh, rect);
    mergeColumns(move.fresh);
    joinNeighbours(move.fresh, kMostFreshAreas, kFewFreshAreas, kFreshJoinPixels);
    // The ticks and time labels when they moved or read differently: the
    // labels at the ends may reach past the widget's sides.
    if (!sameScale(scale, record.scale) || labelsNow != record.timeLabels)
        move.fresh.push_back(timeLabelRows(dc, graph, rect, record, scale));
    return move;
}

} // namespace

std::optional<BodyMove> graphBodyMove(DrawContext& dc, Graph& graph) {
    if (std::optional<BodyMove> move = scrollingMove(dc, graph)) return move;
    return inPlaceMove(dc, graph);
}
