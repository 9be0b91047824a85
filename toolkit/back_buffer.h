// The back buffer of the application window: a server-side pixmap in which
// dirty and retained mode compose every frame before it is shown with one
// copy (a whole frame, or only its damaged areas over the last one), and from
// which Expose events are repaired without running any widget code (dirty
// mode: the exposed rectangle; retained: the whole window).
// Immediate mode draws straight into the window, cleared as a whole first.
// Held by the drawing context (toolkit/draw_context.h), whose functions
// here take it first. Main thread only; the render mode comes from
// renderModeSetting.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

struct DrawContext;

// A rectangle of the window, right and bottom exclusive.
struct FrameArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What is known about the drawable a frame is composed in (the pixmap, or in
// immediate mode the window cleared as a whole), so that a smooth shape reads
// back only pixels that may differ from the background (toolkit/shapes.cpp).
// A frame knows nothing (anything may have been drawn anywhere) until its
// painter declares that it names every area it draws in
// (declareFrameDrawing); from then on only the areas named with
// markFrameDrawn, and those of the shapes drawn, may differ from it.
struct FrameKnowledge {
    bool started = false;          // between beginFrame and finishFrame
    bool composing = false;        // ... into a drawable of known size and background
    bool declared = false;         // the painter names where it draws
    int width = 0;                 // the drawable's size
    int height = 0;
    // Where the drawable can be read back: all of the pixmap; of the window,
    // the part on the screen (the server refuses to read the rest, which
    // nobody sees).
    FrameArea readable;
    unsigned long background = 0;  // the pixel the pixmap was filled with
    std::vector<FrameArea> drawn;  // where the pixmap may differ from background
    GC gc = nullptr;               // the context's GC, which the frame clips
    bool clipped = false;          // the GC is clipped now
    Region clip = nullptr;         // ... to this, as clipFrameDrawing set it
    Region damage = nullptr;       // a partial frame: the areas recomposed
    XRectangle damageBox{};        // their bounding box
};

struct BackBuffer {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false;       // the pixmap holds what the window shows
    bool exposedOnce = false; // until the first Expose no frame counts as shown
    Drawable target = 0; // where the frame being painted goes (the context's drawable meanwhile)
    FrameKnowledge frame;
    // The window's size as its creation and its ConfigureNotify events told
    // it (noteWindowSize), so that a frame need not ask the server for it.
    Window sizedWindow = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    unsigned depth = 0;       // the window's, once asked
    // The size whose pixmap the server refused (BadAlloc); frames of that
    // size are painted straight into the window. 0 x 0 when none was refused.
    int refusedWidth = 0;
    int refusedHeight = 0;
};

// Starts a frame of the context's window and returns the drawable every
// widget paints it into, which it also makes the context's drawable. Dirty
// and retained: the pixmap, sized to the window and filled with
// `background`, so smooth shapes always composite over a fresh background
// and the window never shows a half-painted frame. Immediate (or
// when the window cannot be queried): the window, cleared as a whole; its
// background pixel must be `background`. So is a frame whose window-sized
// pixmap the server refused (BadAlloc, caught here), until the size changes.
//
// With `damage`, when the pixmap still holds the last frame shown at the
// window's size, only the damaged areas are composed afresh: they alone are
// filled with the background, every request the caller then sends through
// the context's GC must be clipped by clipFrameDrawing (which keeps it inside
// them) until finishFrame, and finishFrame shows only them. The
// caller then has to paint every widget that draws anywhere in them, and
// *partial tells it so; otherwise (false) it paints the whole frame.
// `covered` names parts of the damage that the caller paints over in full
// itself (a body brought up to date by copies): the background fill leaves
// them out.
Drawable beginFrame(DrawContext& dc, unsigned long background, const std::vector<FrameArea>* damage = nullptr,
                    bool* partial = nullptr, const std::vector<FrameArea>* covered = nullptr);

// Tells the back buffer the window's size: where the window is created, and
// from every ConfigureNotify of it. Frames of a composing mode then take the
// size from here instead of asking the server (a round trip per frame);
// without it they ask. A frame that starts before a resize's ConfigureNotify
// is read is composed at the old size, and the next one at the new.
void noteWindowSize(DrawContext& dc, Window window, int width, int height);

// The pixels inside `bounds` that lie in any of `areas` and in none of
// `minus`, as rectangles that do not overlap (one fill request, no clip):
// the areas' edges cut the bounds into a grid, whose cells are joined along
// rows, and rows of the same runs one under the other. Pure.
std::vector<XRectangle> disjointRectangles(const std::vector<FrameArea>& areas, const std::vector<FrameArea>& minus,
                                           const FrameArea& bounds);

// The region (the caller destroys it) of the pixels inside `bounds` that lie
// in any of `areas`: the very region the X library's unions of the areas
// would make (its bands, top to bottom, each cut into the fewest
// rectangles), built at once from disjointRectangles instead of by one union
// per area. Pure; the library's region code, no X connection.
Region regionOfAreas(const std::vector<FrameArea>& areas, const FrameArea& bounds);
// The same from what disjointRectangles gave (with nothing taken out).
Region regionOfRectangles(const std::vector<XRectangle>& rects);

// Pure helpers for the frame painter and the widgets' partial paints: true
// when `area` shares a pixel with any of `damage`; true when `a` lies wholly
// inside `outer`; and a rectangle grown by `reach` on every side, right and
// bottom one further for outlines drawn on the last column and row.
bool touchesDamage(const FrameArea& area, const std::vector<FrameArea>& damage);
inline bool areaInside(const FrameArea& a, const FrameArea& outer) {
    return a.left >= outer.left && a.top >= outer.top && a.right <= outer.right && a.bottom <= outer.bottom;
}
FrameArea grownArea(int left, int top, int right, int bottom, int reach);

// Ends the frame begun by beginFrame: copies the composed pixmap to the window
// in one request and flushes. Once the first Expose has been seen the pixmap
// then answers Expose events. The context's drawable is the window again.
void finishFrame(DrawContext& dc);

// Limits all drawing through the context's GC to `area` (within the
// damage, in a partial frame) until the next call or finishFrame: what a
// widget draws stays inside the extent the painter gave it.
void clipFrameDrawing(DrawContext& dc, const FrameArea& area);
// The same, to the part of `area` inside any of `within`.
void clipFrameDrawing(DrawContext& dc, const FrameArea& area, const std::vector<FrameArea>& within);

// Narrows the clip clipFrameDrawing set to its part inside any of
// `parts`, for a few requests that draw there alone, until widenFrameClip
// sets it back: the X server tries every span of a wide line against every
// rectangle of the clip, so a line drawn near a few small areas of many
// costs it far less through their clip alone. NoClip: there is no frame
// clip to narrow (draw as before); Empty: nothing drawn there would show
// (the clip is left as it was).
enum class NarrowedClip { NoClip, Empty, Narrowed };
NarrowedClip narrowFrameClip(DrawContext& dc, const std::vector<FrameArea>& parts);
void widenFrameClip(DrawContext& dc);

// From now until finishFrame the caller names, with markFrameDrawn, every
// area of the frame being composed where it draws anything but smooth shapes
// (which name their own areas); everywhere else the pixmap is known to hold
// the background. Without it, anything may lie anywhere, and every shape
// reads back all it covers: slower, never wrong.
void declareFrameDrawing(DrawContext& dc);
void markFrameDrawn(DrawContext& dc, const FrameArea& area);

// True when the context's drawable is what the frame being composed goes
// into, of known size and background (the pixmap, or the window in
// immediate mode).
bool frameIsComposing(const DrawContext& dc);

// False when the frame being composed is partial and `area` lies wholly
// outside its damage: nothing drawn there would show.
bool frameDamageReaches(const DrawContext& dc, const FrameArea& area);

// Ends one widget's painting. A widget painted straight into a window is
// flushed so it shows at once; inside a frame composed in the pixmap nothing
// shows before finishFrame, which flushes the whole frame once.
void flushPaint(const DrawContext& dc);

// The areas of the frame being composed where the pixmap may differ from the
// background: every area named as drawn, or the whole pixmap when the frame's
// drawing is not declared.
std::vector<FrameArea> drawnFrameAreas(const DrawContext& dc);

// True when the exposed part was restored from the back buffer.
bool handleExpose(DrawContext& dc, Window window, int x, int y, int width, int height);
