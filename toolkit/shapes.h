// Widget bodies: rounded, anti-aliased, shadowed shapes rasterised in software
// and composited over the drawable (smooth), or core X rectangles and arcs
// (plain). The rasteriser and the radius arithmetic are pure; the draw
// operations turn them into X requests. Any smooth path that cannot be done
// falls back to the plain one; nothing here reports errors.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/draw_context.h"

struct ShapeSpec {
    int width = 0;
    int height = 0;
    int radius = 0;
    int borderWidth = 0;
    int shadowOffsetY = 0;
    int shadowBlur = 0;
    double shadowOpacity = 0.0;
    Rgb topColour;
    Rgb bottomColour;
    Rgb borderColour;
    Rgb behindColour;
};

bool operator==(const ShapeSpec& a, const ShapeSpec& b);

// Pixels row by row; ARGB (straight alpha, alpha in the top byte) from
// renderShapeArgb, 0xRRGGBB from renderShapeOpaque. Shape point (0, 0) is
// image pixel (pad, pad).
struct ShapeImage {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    int pad = 0;
};

int radiusForSize(int w, int h, int minRadius);

// How far the visible pixels of a smooth shape (its drop shadow) reach
// beyond the shape's rectangle on each side, for a shadow offset and
// softness: the shadow is the rectangle moved down by the offset and faded
// out over half the softness. The image's pad is wider; the rest of it is
// fully transparent, and composing it would change nothing.
struct ShapeReach {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
ShapeReach shapeReach(int shadowOffsetY, int shadowBlur);
// shapeReach of the current smooth style.
ShapeReach smoothShapeReach();
ShapeImage renderShapeArgb(const ShapeSpec& spec);
ShapeImage renderShapeOpaque(const ShapeSpec& spec);

// Draws into the context's drawable with its GC, as every operation below.
// background null: SmoothStyle's shapeBackground for the opaque fallback.
// True when the shape is on the drawable (or entirely clipped away).
bool drawSmoothShape(DrawContext& dc, int left, int top, int right, int bottom, int radius, Rgb topColour,
                     Rgb bottomColour, Rgb borderColour, double strength, const Rgb* background);

// The plain rendering fills with the GC's current foreground, which the caller
// sets to the colour's pixel beforehand. True when the smooth rendering was
// drawn (it carries its own border).
bool fillShapeWithColour(DrawContext& dc, const Style& style, Rgb colour, bool smooth, double strength, int left,
                         int top, int right, int bottom, bool whiteMeansBackground);
// The colour the smooth rendering of fillShapeWithColour gives `colour` at
// `row` rows below the shape's top, in a shape `height` rows high: its
// vertical gradient from the lightened top to the darkened bottom. For what
// is drawn over the shape and must look like it (a graph legend's backdrop).
Rgb smoothFillColourAt(Rgb colour, int row, int height);
// Where fillShapeWithColour with the same arguments writes every pixel with
// a colour of its own, whatever lay there before: the whole rectangle when it
// fills plainly, the flat middle of a smooth shape (its corners, border band
// and shadow are composited over what lies behind). Empty when no part is
// sure. The frame painter leaves it out of a frame's background fill.
FrameArea fillShapeOpaqueArea(DrawContext& dc, const Style& style, Rgb colour, bool smooth, double strength, int left,
                              int top, int right, int bottom, bool whiteMeansBackground);
void drawPanel(DrawContext& dc, const Style& style, int left, int top, int right, int bottom);
// True when the fill was smooth: it drew a border band of the smooth style's
// border width (one pixel at scale 1), so an outline of the same rectangle
// right after it is left out for line widths no wider (outlineRounded's
// smoothFillBelow).
bool fillRounded(DrawContext& dc, const Style& style, int left, int top, int right, int bottom);
void outlineRounded(DrawContext& dc, const Style& style, int left, int top, int right, int bottom,
                    bool smoothFillBelow = false);
void drawButtonFace(DrawContext& dc, const Style& style, int left, int top, int right, int bottom);
int textInset(const XFontStruct* font);
void drawCenteredText(DrawContext& dc, const Style& style, int left, int top, int right, int bottom,
                      const std::string& text);

// Number of rendered shapes held; emptied whole beyond 1024 entries (their
// server pixmaps freed).
std::size_t shapeImageCacheSize();
// Empties the cache for a fresh connection to the X server: the pixmaps of
// the old connection are dropped, not freed (it took them along).
void clearShapeImageCache();
