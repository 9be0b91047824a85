// The leading record of every widget kind, its construction defaults, the
// rounded pointer hit test and the common first steps of every paint. Widgets
// are plain records that embed a Widget as their first member `base`; there is
// no dispatch: the application calls each kind's own operations. A widget
// holds what it shows, never where it is drawn: every paint takes the
// drawing context (toolkit/draw_context.h) first.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "frame/rgb.h"
#include "toolkit/draw_context.h"

struct Widget {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string className;
    std::string caption;
    std::string styleName;
    bool visible = true;
    bool enabled = true;
    bool focused = false;
    bool pressed = false;
};

// The fields every paint reads (toolkit/paint_key.h): geometry, texts, style
// and state.
template <typename Visit> void paintFields(const Widget& w, Visit& visit) {
    visit(w.left);
    visit(w.top);
    visit(w.right);
    visit(w.bottom);
    visit(w.className);
    visit(w.caption);
    visit(w.styleName);
    visit(w.visible);
    visit(w.enabled);
    visit(w.focused);
    visit(w.pressed);
}

// Common construction: right = x + width, bottom = y + height, visible and
// enabled set, focused and pressed clear, styleName empty.
Widget makeWidget(int x, int y, int width, int height, const char* className, const char* caption);

// Edges included; with smooth drawing active the corners outside the quarter
// circles of `radius` miss.
bool hitTestRounded(int px, int py, int left, int top, int right, int bottom, int radius);

// radiusForSize(width, height, 0): 8 for a 34-pixel-high button.
int hitRadius(const Widget& widget);

// visible and hitTestRounded with hitRadius.
bool pointerOnWidget(const Widget& widget, int px, int py);

// The style a widget is measured with: a copy of its named style in the
// context (resolveStyle).
Style widgetStyle(DrawContext& dc, const Widget& widget);

// The style a widget paints with: widgetStyle, with the text colour replaced
// by `disabledTextColour` when the widget is disabled.
Style paintStyle(DrawContext& dc, const Widget& widget, Rgb disabledTextColour);
