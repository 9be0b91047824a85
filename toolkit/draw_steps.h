// Small drawing steps the shapes and several widget kinds share: the line
// width of a GC, one string in a style's font and a colour, and the floor
// division that centres text and shapes on the pixel grid. Called while a
// widget paints; main thread only.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "toolkit/ui_context.h"
#include "toolkit/widget.h"

// Changes only the line width of gc.
void setLineWidth(Display* display, GC gc, int width);

// Draws text with its baseline at y in the style's font and text pixel into
// the widget's drawable; nothing without a font or text.
void drawText(const Widget& w, const Style& style, int x, int baseline, const std::string& text);

// The same in a pixel of the caller's choice instead of the style's text
// pixel (labels that take the colour of what they name).
void drawTextInPixel(const Widget& w, const Style& style, unsigned long pixel, int x, int baseline,
                     const std::string& text);

// a / b rounded towards minus infinity (b not 0), so that centring a wider
// text or box moves it left and up by the same half pixel as a narrower one.
inline int floorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
