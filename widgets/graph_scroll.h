// Graph scrolling: whether a live sample's graph body can be brought up to
// date by moving the last painting of it (graphBodyMove), and the polyline
// geometry that decision shares with the body paint: the points of a Line
// series under a scale, the box each point's pixels may lie in, and boxes
// ordered for the search of those near some columns. The
// frame painter asks graphBodyMove through the graph's frame entry
// (widgets/graph.h); the body paint draws through linePoints and pointBox.
// Nothing here touches X; graphBodyMove reads the font metrics of the
// graph's style in the drawing context.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/back_buffer.h"
#include "toolkit/frame_painter.h"
#include "widgets/graph_scale.h"

struct Graph;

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
// The boxes it works out for the new painting are kept in the graph for the
// next scroll, which moves that painting.
std::optional<BodyMove> graphBodyMove(DrawContext& dc, Graph& graph);

// Leaves out the points of a polyline that lie inside a horizontal run, with
// x not decreasing, between the run's two ends: they change no pixel of the
// line, whatever its width (butt caps, miter joins), but each costs the X
// server a segment and a join. A series of an idle device is one such run.
void dropInnerPointsOfFlatRuns(std::vector<XPoint>& points);

// The polyline of a Line series' values: x by `scale`, y by `valueScale`
// (the series' own side's), the visible samples only; with dropFlat, the
// inner points of flat runs left out.
std::vector<XPoint> linePoints(const GraphScale& scale, const GraphScale& valueScale, const std::vector<double>& values,
                               bool dropFlat = true);

// The width of the series' lines: 2 at scale 1, wider with the window's
// scale (toolkit/display_scale.h).
int seriesLineWidth();

// The rows of the time ticks below the plot's bottom line: 4 at scale 1.
int tickRows();

// The baseline of legend line k: 22 pixels below the widget's top at scale
// 1, the next 16 pixels lower; both grow with the scale.
int legendBaseline(int widgetTop, std::size_t k);

// Where the pixels of a series' polyline (seriesLineWidth wide) near point
// i may lie: its segments' ends and its join.
FrameArea pointBox(const std::vector<XPoint>& points, std::size_t i);

// The smallest area holding both; whether two areas share a pixel. Inline:
// the body paint asks them for every segment of every line.
inline FrameArea uniteAreas(const FrameArea& a, const FrameArea& b) {
    return FrameArea{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}
inline bool areasTouch(const FrameArea& a, const FrameArea& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Boxes in a line's order (of its segments), with the largest right edge of
// the boxes up to each and the smallest left edge from each on. Both never
// fall, so the boxes that can reach columns [left, right) lie between the
// first whose boxes so far reach past `left` and the last whose boxes from
// there start before `right`: two binary searches bound them
// (boxesNearColumns), and only those need testing.
struct BoxesByColumns {
    std::vector<FrameArea> boxes;
    std::vector<int> rightmostSoFar;
    std::vector<int> leftmostFromHere;
};
BoxesByColumns boxesByColumns(std::vector<FrameArea> boxes);
// [first, end) of the boxes that may reach columns [left, right).
std::pair<std::size_t, std::size_t> boxesNearColumns(const BoxesByColumns& b, int left, int right);
