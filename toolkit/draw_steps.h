// Small drawing steps the shapes and several widget kinds share: the line
// width of a GC, one string in a style's font and a colour, lines one pixel
// wide sent as the rectangles they cover, and the floor division that
// centres text and shapes on the pixel grid. Called while a widget paints;
// main thread only.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "toolkit/draw_context.h"

// Changes only the line width of gc.
void setLineWidth(Display* display, GC gc, int width);

// Lines through a GC of line width 1 (solid, butt caps, GXcopy) cover
// exactly the pixels of rectangles, which the server fills far more cheaply
// than it strokes a wide line: a horizontal or vertical line from a to b
// covers a..b-1 along it (the larger end left out, whichever way it runs;
// none for a zero length), one pixel across; a rectangle outline of width
// and height above 0 covers its top and bottom rows x..x+width and the
// columns x and x+width between them. Pure: the rectangles (empty ones
// dropped) or false for a line that is neither horizontal nor vertical.
bool thinLineRectangles(const XSegment& segment, std::vector<XRectangle>& out);
// The same for an outline; false for a width or height of 0.
bool thinOutlineRectangles(int x, int y, unsigned width, unsigned height, std::vector<XRectangle>& out);
// True when gc draws lines as above (the client's copy of its values, no
// round trip).
bool drawsThinLines(Display* display, GC gc);

// On-off dashes of width 1 cover rectangles too: a horizontal line running
// right or a vertical one running down from a covers, of a..b-1, the pixels
// whose distance from a plus the GC's dash offset falls in the "on" half of
// the dash list, the GC's default one (4 on, 4 off; nothing here sets
// another). Pure: the rectangles, or false for a line that runs otherwise.
constexpr int kDefaultDash = 4;
bool thinDashRectangles(const XSegment& segment, int dashOffset, std::vector<XRectangle>& out);
// XDrawSegments of dashed lines with the same pixels: through a GC of width
// 1, on-off dashes, butt caps and GXcopy, what rectangles cover goes as one
// fill request (and the line style stays); segments wholly outside the
// damage of the frame being composed are left out.
void drawDashedSegments(const DrawContext& dc, const std::vector<XSegment>& segments);

// XDrawSegments and XDrawRectangle into the context's drawable with the same
// pixels: through a GC that draws thin lines as above, what rectangles cover
// goes as one fill request.
void drawLineSegments(const DrawContext& dc, const std::vector<XSegment>& segments);
void drawOutline(const DrawContext& dc, int x, int y, unsigned width, unsigned height);

// Draws text with its baseline at y in the style's font and text pixel into
// the context's drawable; nothing without a font or text.
void drawText(const DrawContext& dc, const Style& style, int x, int baseline, const std::string& text);

// The same in a pixel of the caller's choice instead of the style's text
// pixel (labels that take the colour of what they name).
void drawTextInPixel(const DrawContext& dc, const Style& style, unsigned long pixel, int x, int baseline,
                     const std::string& text);

// Texts on one baseline, each with its left end, drawn in one request in the
// given pixel: the glyphs land where drawTextInPixel puts them for each text
// alone, the pen moved from one text to the next. Empty texts are left out;
// nothing without a font.
struct PlacedText {
    int x = 0;
    std::string text;
};
void drawTextsOnBaseline(const DrawContext& dc, const Style& style, unsigned long pixel, int baseline,
                         const std::vector<PlacedText>& texts);

// Where drawText may put pixels for a text drawn at (x, baseline): its
// width, and every glyph's bearings and heights the style's font allows.
FrameArea textReach(const Style& style, int x, int baseline, const std::string& text);

// Whether anything drawn inside `box` may show in any of the areas; null
// areas stand for everywhere (a widget painted whole).
bool reachesAreas(const FrameArea& box, const std::vector<FrameArea>* areas);

// a / b rounded towards minus infinity (b not 0), so that centring a wider
// text or box moves it left and up by the same half pixel as a narrower one.
inline int floorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
