#include "toolkit/back_buffer.h"

#include "frame/spare_room.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>
// The layout of a region, which the X library publishes with it: a region
// is built here straight from its rectangles. Its helper macros go.
#include <X11/Xregion.h>
#undef TRUE
#undef FALSE
#undef MAX
#undef MIN
#undef MAXSHORT
#undef MINSHORT

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "toolkit/render_setting.h"
#include "toolkit/draw_context.h"

namespace {

// Set by the handler below while a pixmap is created. A file static because
// an X error handler gets no data of the caller's; the display lock keeps
// it to one creation at a time.
bool pixmapRefused = false;
XErrorHandler handlerBeforeCreation = nullptr;

int recordPixmapError(Display* display, XErrorEvent* error) {
    if (error->request_code == X_CreatePixmap) {
        pixmapRefused = true;
        return 0;
    }
    return handlerBeforeCreation ? handlerBeforeCreation(display, error) : 0;
}

// A window-sized pixmap, or 0 when the server refuses it (BadAlloc: a huge
// window on a server short of memory). One round trip, on a change of size
// only; the error is caught here and never reaches the program's handler.
// The display lock keeps the worker thread's requests and error handler out
// of the way meanwhile.
Pixmap createPixmapChecked(Display* display, Window window, unsigned width, unsigned height, unsigned depth) {
    XLockDisplay(display);
    XSync(display, False);
    pixmapRefused = false;
    handlerBeforeCreation = XSetErrorHandler(recordPixmapError);
    Pixmap pixmap = XCreatePixmap(display, window, width, height, depth);
    XSync(display, False);
    XSetErrorHandler(handlerBeforeCreation);
    handlerBeforeCreation = nullptr;
    const bool refused = pixmapRefused;
    pixmapRefused = false;
    XUnlockDisplay(display);
    return refused ? 0 : pixmap;
}

void addToRegion(Region region, const FrameArea& area);

// Lifts a clip the frame put on the context's GC.
void unclip(Display* display, FrameKnowledge& f) {
    if (f.clipped && f.gc) XSetClipMask(display, f.gc, None);
    f.clipped = false;
    if (f.clip) XDestroyRegion(f.clip);
    f.clip = nullptr;
}

} // namespace

Drawable beginFrame(DrawContext& dc, unsigned long background, const std::vector<FrameArea>* damage, bool* partial,
                    const std::vector<FrameArea>* covered) {
    if (partial) *partial = false;
    if (!dc.display) return 0;
    BackBuffer& backBuffer = dc.backBuffer;
    Display* display = dc.display;
    unclip(display, backBuffer.frame); // a frame that was never finished
    if (backBuffer.frame.damage) XDestroyRegion(backBuffer.frame.damage);
    backBuffer.target = dc.window;
    backBuffer.frame = FrameKnowledge{};
    backBuffer.frame.started = true;
    backBuffer.frame.gc = dc.gc;
    // Only the size and depth matter here: a size told by noteWindowSize
    // costs nothing, XGetGeometry one round trip, XGetWindowAttributes two.
    // An immediate frame also needs the root for its readable part.
    Window root = 0;
    int x, y;
    unsigned width = 0, height = 0, border, depth = 0;
    bool queried = false;
    if (renderModeSetting() != RenderMode::immediate && backBuffer.sizedWindow == dc.window && backBuffer.depth != 0) {
        width = static_cast<unsigned>(backBuffer.windowWidth);
        height = static_cast<unsigned>(backBuffer.windowHeight);
        depth = backBuffer.depth;
        queried = true;
    } else {
        queried = XGetGeometry(display, dc.window, &root, &x, &y, &width, &height, &border, &depth);
        if (queried) backBuffer.depth = depth;
    }
    // The pixmap for this size was refused: paint straight into the window
    // until the size changes (and a pixmap is asked for again).
    const bool pixmapUnavailable = queried && backBuffer.refusedWidth == static_cast<int>(width) &&
                                   backBuffer.refusedHeight == static_cast<int>(height);
    if (queried && !pixmapUnavailable && renderModeSetting() != RenderMode::immediate &&
        (backBuffer.pixmap == 0 || backBuffer.width != static_cast<int>(width) ||
         backBuffer.height != static_cast<int>(height))) {
        if (backBuffer.pixmap != 0) XFreePixmap(display, backBuffer.pixmap);
        backBuffer.valid = false;
        backBuffer.pixmap = createPixmapChecked(display, dc.window, width, height, depth);
        backBuffer.width = backBuffer.pixmap ? static_cast<int>(width) : 0;
        backBuffer.height = backBuffer.pixmap ? static_cast<int>(height) : 0;
        backBuffer.refusedWidth = backBuffer.pixmap ? 0 : static_cast<int>(width);
        backBuffer.refusedHeight = backBuffer.pixmap ? 0 : static_cast<int>(height);
    }
    if (renderModeSetting() == RenderMode::immediate || !queried || backBuffer.pixmap == 0) {
        if (root == 0) root = RootWindow(display, dc.screen);
        XClearWindow(display, dc.window);
        if (queried) {
            // The cleared window is as well known as a fresh pixmap, except
            // that only its part on the screen can be read back.
            FrameKnowledge& f = backBuffer.frame;
            f.composing = true;
            f.background = background;
            f.width = static_cast<int>(width);
            f.height = static_cast<int>(height);
            int rootX = 0;
            int rootY = 0;
            Window child;
            if (XTranslateCoordinates(display, dc.window, root, 0, 0, &rootX, &rootY, &child)) {
                f.readable = FrameArea{std::max(0, -rootX), std::max(0, -rootY),
                                       std::min(f.width, DisplayWidth(display, dc.screen) - rootX),
                                       std::min(f.height, DisplayHeight(display, dc.screen) - rootY)};
            }
        }
        dc.drawable = dc.window;
        return dc.window;
    }
    if (dc.window != backBuffer.window) {
        backBuffer.valid = false;
        backBuffer.window = dc.window;
    }
    FrameKnowledge& f = backBuffer.frame;
    GC gc = DefaultGC(display, dc.screen);
    // Frames copy between pixmaps only, which never leave parts unavailable:
    // no GraphicsExpose or NoExpose event is wanted for those copies.
    XSetGraphicsExposures(display, gc, False);
    if (dc.gc && dc.gc != gc) XSetGraphicsExposures(display, dc.gc, False);
    // Outside the damage the pixmap keeps the frame the window shows, which
    // is only sure once that frame has been shown (valid).
    if (damage && backBuffer.valid && dc.gc) {
        gc = dc.gc;
        const FrameArea window{0, 0, backBuffer.width, backBuffer.height};
        std::vector<XRectangle> damaged = disjointRectangles(*damage, {}, window);
        f.damage = regionOfRectangles(damaged);
        XClipBox(f.damage, &f.damageBox);
        if (partial) *partial = true;
        // The background goes where the damage is not painted over in full
        // anyway, as rectangles that do not overlap: no clip needed for it,
        // and the caller clips every request after it (clipFrameDrawing).
        // Where nothing covers, that is the damage itself.
        const std::vector<XRectangle> fill =
            covered && !covered->empty() ? disjointRectangles(*damage, *covered, window) : std::move(damaged);
        XSetForeground(display, gc, background);
        if (!fill.empty())
            XFillRectangles(display, backBuffer.pixmap, gc, const_cast<XRectangle*>(fill.data()),
                            static_cast<int>(fill.size()));
    } else {
        XSetForeground(display, gc, background);
        XFillRectangle(display, backBuffer.pixmap, gc, 0, 0, static_cast<unsigned>(backBuffer.width),
                       static_cast<unsigned>(backBuffer.height));
    }
    backBuffer.target = backBuffer.pixmap;
    dc.drawable = backBuffer.pixmap;
    f.composing = true;
    f.background = background;
    f.width = backBuffer.width;
    f.height = backBuffer.height;
    f.readable = FrameArea{0, 0, backBuffer.width, backBuffer.height};
    return backBuffer.pixmap;
}

void noteWindowSize(DrawContext& dc, Window window, int width, int height) {
    BackBuffer& backBuffer = dc.backBuffer;
    if (window != backBuffer.sizedWindow) backBuffer.depth = 0; // asked again once, with the size
    backBuffer.sizedWindow = window;
    backBuffer.windowWidth = width;
    backBuffer.windowHeight = height;
}

bool touchesDamage(const FrameArea& area, const std::vector<FrameArea>& damage) {
    for (const FrameArea& d : damage)
        if (area.left < d.right && d.left < area.right && area.top < d.bottom && d.top < area.bottom &&
            d.left < d.right && d.top < d.bottom)
            return true;
    return false;
}

FrameArea grownArea(int left, int top, int right, int bottom, int reach) {
    return FrameArea{left - reach, top - reach, right + reach + 1, bottom + reach + 1};
}

namespace {

// X coordinates are 16-bit: an area that reaches "to the window's edge" is
// cut there.
void addToRegion(Region region, const FrameArea& area) {
    const int left = std::max(area.left, -32768);
    const int top = std::max(area.top, -32768);
    const int right = std::min(area.right, 32767);
    const int bottom = std::min(area.bottom, 32767);
    if (left < right && top < bottom) {
        XRectangle r{static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                     static_cast<unsigned short>(bottom - top)};
        XUnionRectWithRegion(&r, region, region);
    }
}

// X coordinates are 16-bit: areas that reach "to the window's edge" are
// cut there.
constexpr FrameArea kCoordinateRange{-32768, -32768, 32767, 32767};

} // namespace

Region regionOfAreas(const std::vector<FrameArea>& areas, const FrameArea& bounds) {
    FrameArea cut = bounds;
    cut.left = std::max(cut.left, kCoordinateRange.left);
    cut.top = std::max(cut.top, kCoordinateRange.top);
    cut.right = std::min(cut.right, kCoordinateRange.right);
    cut.bottom = std::min(cut.bottom, kCoordinateRange.bottom);
    return regionOfRectangles(disjointRectangles(areas, {}, cut));
}

Region regionOfRectangles(const std::vector<XRectangle>& rects) {
    Region region = XCreateRegion();
    // disjointRectangles gives the bands of the region's own form: rows top
    // to bottom, each row's rectangles left to right with gaps between
    // them, and a row below another only where their rectangles differ.
    if (rects.empty() || !region) return region;
    // Room in a few sizes (frame/spare_room.h): a frame makes regions of
    // many lengths, and glibc keeps freed blocks of each length apart.
    const std::size_t room = roomInFewSizes(rects.size());
    BOX* boxes = static_cast<BOX*>(std::realloc(region->rects, room * sizeof(BOX)));
    if (!boxes) {
        // No room: the unions of the library, one rectangle at a time.
        for (XRectangle r : rects) XUnionRectWithRegion(&r, region, region);
        return region;
    }
    region->rects = boxes;
    region->size = static_cast<long>(room);
    region->numRects = static_cast<long>(rects.size());
    BOX extents{rects[0].x, static_cast<short>(rects[0].x + rects[0].width), rects[0].y,
                static_cast<short>(rects[0].y + rects[0].height)};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const XRectangle& r = rects[i];
        boxes[i] = BOX{r.x, static_cast<short>(r.x + r.width), r.y, static_cast<short>(r.y + r.height)};
        extents.x1 = std::min(extents.x1, boxes[i].x1);
        extents.x2 = std::max(extents.x2, boxes[i].x2);
        extents.y1 = std::min(extents.y1, boxes[i].y1);
        extents.y2 = std::max(extents.y2, boxes[i].y2);
    }
    region->extents = extents;
    return region;
}

namespace {

// Cuts `clip` to the damage and sets it on the frame's GC, kept as the clip
// the GC has now: a later narrowing and widening, and what asks whether a
// part can show, go by it, not by a clip set before.
void setFrameClip(DrawContext& dc, FrameKnowledge& f, Region clip) {
    if (f.damage) XIntersectRegion(clip, f.damage, clip);
    XSetRegion(dc.display, f.gc, clip);
    if (f.clip) XDestroyRegion(f.clip);
    f.clip = clip;
    f.clipped = true;
}

} // namespace

void clipFrameDrawing(DrawContext& dc, const FrameArea& area) {
    // The area within itself is the area: one region.
    FrameKnowledge& f = dc.backBuffer.frame;
    if (!f.started || !dc.display || !f.gc) return;
    Region clip = XCreateRegion();
    addToRegion(clip, area);
    setFrameClip(dc, f, clip);
}

void clipFrameDrawing(DrawContext& dc, const FrameArea& area, const std::vector<FrameArea>& within) {
    FrameKnowledge& f = dc.backBuffer.frame;
    if (!f.started || !dc.display || !f.gc) return;
    Region clip = XCreateRegion();
    addToRegion(clip, area);
    Region inside = regionOfAreas(within, kCoordinateRange);
    XIntersectRegion(clip, inside, clip);
    XDestroyRegion(inside);
    setFrameClip(dc, f, clip);
}

NarrowedClip narrowFrameClip(DrawContext& dc, const std::vector<FrameArea>& parts) {
    FrameKnowledge& f = dc.backBuffer.frame;
    if (!f.started || !dc.display || !f.gc || !f.clip) return NarrowedClip::NoClip;
    Region narrow = regionOfAreas(parts, kCoordinateRange);
    XIntersectRegion(narrow, f.clip, narrow);
    const bool empty = XEmptyRegion(narrow);
    if (!empty) XSetRegion(dc.display, f.gc, narrow);
    XDestroyRegion(narrow);
    return empty ? NarrowedClip::Empty : NarrowedClip::Narrowed;
}

void widenFrameClip(DrawContext& dc) {
    FrameKnowledge& f = dc.backBuffer.frame;
    if (f.started && dc.display && f.gc && f.clip) XSetRegion(dc.display, f.gc, f.clip);
}

void declareFrameDrawing(DrawContext& dc) {
    FrameKnowledge& f = dc.backBuffer.frame;
    if (f.composing) f.declared = true;
}

bool frameDamageReaches(const DrawContext& dc, const FrameArea& area) {
    const FrameKnowledge& f = dc.backBuffer.frame;
    if (!f.damage) return true;
    if (area.left >= area.right || area.top >= area.bottom) return false;
    const int left = std::max(area.left, -32768);
    const int top = std::max(area.top, -32768);
    const int right = std::min(area.right, 32767);
    const int bottom = std::min(area.bottom, 32767);
    return XRectInRegion(f.damage, left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top)) !=
           RectangleOut;
}

bool frameIsComposing(const DrawContext& dc) {
    return dc.backBuffer.frame.composing && dc.drawable != 0 && dc.drawable == dc.backBuffer.target;
}

void markFrameDrawn(DrawContext& dc, const FrameArea& area) {
    FrameKnowledge& f = dc.backBuffer.frame;
    if (f.composing && f.declared) f.drawn.push_back(area);
}

std::vector<FrameArea> drawnFrameAreas(const DrawContext& dc) {
    const FrameKnowledge& f = dc.backBuffer.frame;
    if (!f.declared) return {FrameArea{0, 0, f.width, f.height}};
    return f.drawn;
}

void finishFrame(DrawContext& dc) {
    if (!dc.display) return;
    BackBuffer& backBuffer = dc.backBuffer;
    Display* display = dc.display;
    FrameKnowledge& f = backBuffer.frame;
    if (f.damage) {
        // Clipped to the damage again: only it reaches the window.
        XSetRegion(display, f.gc, f.damage);
        if (f.damageBox.width > 0 && f.damageBox.height > 0)
            XCopyArea(display, backBuffer.pixmap, dc.window, f.gc, f.damageBox.x, f.damageBox.y, f.damageBox.width,
                      f.damageBox.height, f.damageBox.x, f.damageBox.y);
        XSetClipMask(display, f.gc, None);
        XDestroyRegion(f.damage);
        f.damage = nullptr;
        f.clipped = false;
        if (f.clip) XDestroyRegion(f.clip);
        f.clip = nullptr;
    } else if (backBuffer.target != 0 && backBuffer.target == backBuffer.pixmap) {
        unclip(display, f);
        XCopyArea(display, backBuffer.pixmap, dc.window, DefaultGC(display, dc.screen), 0, 0,
                  static_cast<unsigned>(backBuffer.width), static_cast<unsigned>(backBuffer.height), 0, 0);
        // The first Expose after mapping always gets a full frame of its own.
        if (backBuffer.exposedOnce) backBuffer.valid = true;
    }
    unclip(display, f);
    backBuffer.frame = FrameKnowledge{};
    dc.drawable = dc.window;
    XFlush(display);
}

bool handleExpose(DrawContext& dc, Window window, int x, int y, int width, int height) {
    BackBuffer& backBuffer = dc.backBuffer;
    backBuffer.exposedOnce = true;
    const RenderMode mode = renderModeSetting();
    if (mode == RenderMode::immediate) return false;
    if (!backBuffer.valid || backBuffer.pixmap == 0 || window != backBuffer.window || !dc.display) {
        return false;
    }
    Display* display = dc.display;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs)) return false;
    if (attrs.width != backBuffer.width || attrs.height != backBuffer.height) {
        backBuffer.valid = false;
        return false;
    }
    GC gc = DefaultGC(display, dc.screen);
    if (mode == RenderMode::dirty && width > 0 && height > 0) {
        const int left = std::max(x, 0);
        const int right = std::min(backBuffer.width, x + width);
        const int top = std::max(y, 0);
        const int bottom = std::min(backBuffer.height, y + height);
        if (left < right && top < bottom) {
            XCopyArea(display, backBuffer.pixmap, window, gc, left, top, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), left, top);
        }
        XFlush(display);
        return true;
    }
    XCopyArea(display, backBuffer.pixmap, window, gc, 0, 0, static_cast<unsigned>(backBuffer.width),
              static_cast<unsigned>(backBuffer.height), 0, 0);
    XFlush(display);
    return true;
}

void flushPaint(const DrawContext& dc) {
    if (!(frameIsComposing(dc) && dc.drawable == dc.backBuffer.pixmap)) XFlush(dc.display);
}

std::vector<XRectangle> disjointRectangles(const std::vector<FrameArea>& areas, const std::vector<FrameArea>& minus,
                                           const FrameArea& bounds) {
    auto clamp = [&bounds](FrameArea a) {
        a.left = std::max(a.left, bounds.left);
        a.top = std::max(a.top, bounds.top);
        a.right = std::min(a.right, bounds.right);
        a.bottom = std::min(a.bottom, bounds.bottom);
        return a;
    };
    // Both lists cut to the bounds, empty ones left out: inside the bounds
    // they hold the same pixels.
    std::vector<FrameArea> in;
    std::vector<FrameArea> out;
    for (const FrameArea& a : areas) {
        const FrameArea c = clamp(a);
        if (c.left < c.right && c.top < c.bottom) in.push_back(c);
    }
    for (const FrameArea& a : minus) {
        const FrameArea c = clamp(a);
        if (c.left < c.right && c.top < c.bottom) out.push_back(c);
    }
    // The grid's lists in room of a few sizes, as the region's boxes.
    std::vector<int> xs;
    std::vector<int> ys;
    reserveInFewSizes(xs, 2 * (in.size() + out.size()));
    reserveInFewSizes(ys, 2 * (in.size() + out.size()));
    for (const std::vector<FrameArea>* list : {&in, &out})
        for (const FrameArea& c : *list) {
            xs.push_back(c.left);
            xs.push_back(c.right);
            ys.push_back(c.top);
            ys.push_back(c.bottom);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Every edge is one of xs: an area holds the cells from its left edge's
    // to its right edge's, in the rows from its top's to its bottom's.
    auto column = [&xs](int x) {
        return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    };
    // The areas' tops and bottoms as the rows where they start and stop
    // covering their cells: each row's cells are counted from the rows
    // above, and only the areas that start or stop at its top change them.
    struct Edge {
        int y;
        std::size_t left, right; // columns of the grid
        int change;              // +1 at the top, -1 at the bottom
        bool takenOut;           // one of `minus`
    };
    std::vector<Edge> edges;
    reserveInFewSizes(edges, 2 * (in.size() + out.size()));
    for (const std::vector<FrameArea>* list : {&in, &out})
        for (const FrameArea& c : *list) {
            const std::size_t left = column(c.left);
            const std::size_t right = column(c.right);
            edges.push_back(Edge{c.top, left, right, 1, list == &out});
            edges.push_back(Edge{c.bottom, left, right, -1, list == &out});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y < b.y; });
    std::vector<XRectangle> result;
    // Per cell of the row: how many areas hold it, and how many take it out.
    const std::size_t cells = xs.empty() ? 0 : xs.size() - 1;
    std::vector<int> holding;
    std::vector<int> takingOut;
    reserveInFewSizes(holding, cells);
    reserveInFewSizes(takingOut, cells);
    holding.resize(cells);
    takingOut.resize(cells);
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> runsAbove;
    std::size_t firstOfAbove = 0;
    std::size_t nextEdge = 0;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const int y = ys[j];
        for (; nextEdge < edges.size() && edges[nextEdge].y <= y; ++nextEdge) {
            const Edge& e = edges[nextEdge];
            std::vector<int>& count = e.takenOut ? takingOut : holding;
            for (std::size_t i = e.left; i < e.right; ++i) count[i] += e.change;
        }
        // The cells of this row of the grid, joined into runs.
        runs.clear();
        for (std::size_t i = 0; i < cells; ++i) {
            if (holding[i] <= 0 || takingOut[i] > 0) continue;
            if (!runs.empty() && runs.back().second == xs[i])
                runs.back().second = xs[i + 1];
            else
                runs.emplace_back(xs[i], xs[i + 1]);
        }
        if (runs == runsAbove && !runs.empty()) {
            // The same runs as the row above: its rectangles grow down.
            for (std::size_t k = firstOfAbove; k < result.size(); ++k)
                result[k].height = static_cast<unsigned short>(ys[j + 1] - result[k].y);
            continue;
        }
        firstOfAbove = result.size();
        for (const auto& run : runs)
            result.push_back(XRectangle{static_cast<short>(run.first), static_cast<short>(ys[j]),
                                        static_cast<unsigned short>(run.second - run.first),
                                        static_cast<unsigned short>(ys[j + 1] - ys[j])});
        std::swap(runsAbove, runs);
    }
    return result;
}
