// The frame painter: one table of the widgets of a window, in painting
// order, each with its paint key, its extent and its paint, and the history
// of the last frame it composed. paintFrame walks the table once per frame.
// The application builds the table when it builds its widgets (a new widget
// is one more entry) and calls paintFrame whenever anything may have
// changed; main thread only.
//
// The rule every frame keeps: a widget draws only inside its extent, because
// the painter clips all its drawing there. So the extent is at once where a
// changed widget damages the frame (where it drew last frame and where it
// draws now), which widgets must repaint a damaged area (those whose extents
// touch it), and what a smooth shape may find under its translucent pixels:
// the background, the extents of the entries painted before it in this
// frame, the shapes its own entry drew before it, and (unless the entry says
// its shapes come first) its own entry's extent. That holds in every render
// mode, the window cleared for an immediate frame as much as the back
// buffer's pixmap. Nothing depends on which X requests were issued.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/back_buffer.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"

// Outlines on the right and bottom edges and two-pixel focus rings reach this
// far outside a widget's rectangle at scale 1; at a larger scale their
// lines are wider and the margin grows with them (paintMargin).
constexpr int kPaintMargin = 2;
int paintMargin();

// A coordinate beyond every window edge, for extents that reach "to the
// window's edge" whatever its size.
constexpr int kFarEdge = 32767;

// Where a widget may draw: its rectangle with the paint margin, and with the
// reach of the smooth shapes' shadows when it draws any.
FrameArea widgetExtent(const Widget& widget, bool drawsShapes);

// A body brought up to date from its last painting by moving part of it (the
// graph's plot scrolling one sample): the pixels of `area` come from `area`
// moved right by dx in the last painting, and `fresh` (inside the widget's
// rectangle, or in its rows beyond its sides, where text may reach) is
// painted afresh over them.
// With `moved`, only those parts of `area` are moved: everywhere else in
// the rectangle the last painting already shows the body as it is now
// (along rows that are the same from column to column, a move brings what
// was there), so the frame damages only the moved parts and the fresh
// areas. An empty `area` with `moved` empty repaints the fresh areas in
// place over the last painting.
struct BodyMove {
    std::string fromKey; // the body key of the painting it moves
    FrameArea area;
    int dx = 0;
    std::vector<FrameArea> fresh;
    std::optional<std::vector<FrameArea>> moved;
};

// One area a layer draws in, with what its pixels there are drawn from
// besides the body (the geometry, colours and text of the part of the layer
// that draws there): while the body stays, an area that is where it was,
// with the same key, shows what it showed, and a change of the layer
// elsewhere leaves it alone.
struct LayerArea {
    FrameArea area;
    std::string key;
};

// A widget painted as a body and a layer over it (the graph: its crosshair
// and tooltip over the plot). While only the layer changes, the painter keeps
// the body painted last in a pixmap of the widget's rectangle, copies it back
// and paints the layer alone. What measures text or draws takes the frame's
// drawing context.
struct PaintLayers {
    std::function<std::string()> bodyKey;  // the entry's key is bodyKey() + overKey()
    std::function<std::string()> overKey;
    // What decides the pixels the widget draws outside its rectangle: while it
    // stays, a change damages the rectangle only (with `inner`).
    std::function<std::string()> shapeKey;
    std::function<FrameArea()> inner;      // the damage for a change that keeps shapeKey
    // Where the layer draws now: the few areas it really draws in (the
    // crosshair's two lines and its tooltip), not their bounding box, so that
    // a change of the layer alone recomposes little: only the areas that
    // moved or changed, where they were and are. Empty: nothing.
    std::function<std::vector<LayerArea>(DrawContext&)> overAreas;
    std::function<bool(DrawContext&)> paintBody; // true: the body was a smooth shape
    std::function<void(DrawContext&, bool smoothBody)> paintOver;
    std::function<bool()> worthKeeping;    // the next frames are likely layer-only or moves
    // Optional: a move that brings the kept body up to the body's fields now,
    // and the paint of the body in the fresh areas alone (true: smooth).
    std::function<std::optional<BodyMove>(DrawContext&)> moveBody;
    std::function<bool(DrawContext&, const std::vector<FrameArea>& fresh)> paintBodyIn;
};

struct PaintEntry {
    Widget* widget = nullptr;
    std::function<std::string()> key;      // every field its paint reads
    std::function<FrameArea(DrawContext&)> extent; // where it may draw, for the current fields
    std::function<void(DrawContext&)> paint; // paints the whole widget
    // The widget draws its smooth shapes before anything else of its own, so
    // none of its own drawing lies under them (a read-back saved per shape).
    // Left false, the widget's own extent counts as drawn from the start:
    // slower, never wrong.
    bool shapesFirst = false;
    std::optional<PaintLayers> layers;     // none: painted in one go
    // Optional, for an entry painted in one go: when its key changed but not
    // its extent, the areas that changed, if it can name them (the list's
    // cells with new texts, a label's old and new lines); none: its extent.
    std::function<std::optional<std::vector<FrameArea>>(DrawContext&)> changedAreas;
    // Optional, for an entry painted in one go: false when its paint would
    // show nothing in `areas` (a label whose lines lie elsewhere), so a frame
    // composed only there leaves it out.
    std::function<bool(DrawContext&, const std::vector<FrameArea>& areas)> drawsIn;
    // Optional, for an entry painted in one go: its paint for a frame
    // composed only in `areas` (the damage that touches its extent; its
    // drawing is clipped to them), sending only what may draw there. None:
    // paint.
    std::function<void(DrawContext&, const std::vector<FrameArea>& areas)> paintIn;
    // Optional: an area inside its extent that the entry's first drawing
    // there, however it paints (whole, in parts, or its kept body copied
    // back), covers with pixels of its own whatever lay below (the graph's
    // plot fill, the list's background): a partial frame leaves it out of the
    // background fill, which would be painted over at once. Empty: none.
    std::function<FrameArea(DrawContext&)> opaqueArea;
};

// A widget kind's entry: its paintKey and paint function, its extent.
template <typename W>
PaintEntry frameEntry(W& widget, void (*paint)(DrawContext&, W&), std::function<FrameArea(DrawContext&)> extent,
                      bool shapesFirst) {
    PaintEntry e;
    e.widget = &widget.base;
    e.key = [&widget] { return paintKey(widget); };
    e.extent = std::move(extent);
    e.paint = [&widget, paint](DrawContext& dc) { paint(dc, widget); };
    e.shapesFirst = shapesFirst;
    return e;
}

// The graph body kept between frames (see PaintLayers).
struct KeptBody {
    Pixmap pixmap = 0;
    Pixmap frameBuffer = 0;  // the back buffer it was taken from
    FrameArea area;          // the widget's rectangle with its outline
    std::string key;         // the body key and the frame settings it was painted with
    bool smoothBody = false; // as paintBody reported
    bool valid = false;
    std::size_t entry = 0;
    Display* display = nullptr;
};

// What the last composed frame was painted from, entry by entry.
struct PaintedEntry {
    std::string key;
    std::string shapeKey; // layered entries
    std::string bodyKey;  // layered entries: the body key and the frame settings
    FrameArea extent;
    std::vector<LayerArea> overAreas; // layered entries: where the layer was painted
};

struct FramePainter {
    std::vector<PaintEntry> entries; // the table, in painting (stacking) order
    // History: empty until a frame has been composed in the back buffer.
    bool painted = false;
    std::string settings;
    std::vector<PaintedEntry> last;
    KeptBody kept;
    // The back buffer itself holds a layered entry's body from the last
    // frame, with nothing over it but its outline (no layer drawn, no other
    // entry reaching into its rectangle): a move can take it from there,
    // without the kept pixmap and without keeping the result.
    struct BufferedBody {
        bool valid = false;
        std::size_t entry = 0;
        std::string key; // the body key and the frame settings
        Pixmap frameBuffer = 0;
        FrameArea area;
        bool smoothBody = false;
    } buffered;
    unsigned long bodiesMoved = 0; // bodies brought up to date by a move, for tests and benchmarks
};

// Brings the window up to date with the entries' fields and shows the result
// in one step. In immediate mode, and whenever the back buffer does not hold
// the frame the window shows (or `settings`, what every paint reads besides
// its widget, changed), the whole frame is composed from `background` up,
// every entry painted in table order. Otherwise only where an entry changed
// (by its key) is composed afresh: where it drew last frame and where it
// draws now, by every entry whose extent touches that, clipped to it. The
// frame is composed with the context's connection, GC and styles in its
// back buffer.
void paintFrame(DrawContext& dc, FramePainter& painter, unsigned long background, const std::string& settings);

// Forgets the history, so the next frame is composed whole; the table stays.
// For a fresh connection to the X server: the kept pixmap of an old one is
// dropped, not freed.
void forgetFrames(FramePainter& painter);
