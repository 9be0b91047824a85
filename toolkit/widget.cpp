/*
 * Fills in the common widget record, tests the pointer against its outline and fetches the style
 * it is measured or painted with. The hit radius is worked out from the widget's current size at
 * each test, so a changed rectangle needs no other update.
 */
#include "toolkit/widget.h"

#include <algorithm>

#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

Widget makeWidget(int x, int y, int width, int height, const char* className, const char* caption) {
    Widget widget;
    widget.left = x;
    widget.top = y;
    widget.right = x + width;
    widget.bottom = y + height;
    widget.className = className ? className : "";
    widget.caption = caption ? caption : "";
    widget.visible = true;
    widget.enabled = true;
    widget.focused = false;
    widget.pressed = false;
    return widget;
}

bool hitTestRounded(int px, int py, int left, int top, int right, int bottom, int radius) {
    if (px < left || px > right || py < top || py > bottom) return false;
    if (!smoothActive()) return true;
    if (radius <= 0) return true;
    // Half the shorter side caps the radius: a 40 by 10 rectangle asked for 8 gets 5, so left + r
    // never passes right - r.
    int r = std::min(radius, std::min(right - left, bottom - top) / 2);
    // The nearest point of the rectangle shrunk by r. Outside the corner squares dx or dy is 0, so
    // only a corner can fail the test.
    int cx = px < left + r ? left + r : std::min(px, right - r);
    int cy = py < top + r ? top + r : std::min(py, bottom - r);
    int dx = px - cx;
    int dy = py - cy;
    return dx * dx + dy * dy <= r * r;
}

int hitRadius(const Widget& widget) {
    return radiusForSize(widget.right - widget.left, widget.bottom - widget.top, 0);
}

bool pointerOnWidget(const Widget& widget, int px, int py) {
    return widget.visible &&
           hitTestRounded(px, py, widget.left, widget.top, widget.right, widget.bottom, hitRadius(widget));
}

Style widgetStyle(DrawContext& dc, const Widget& widget) { return resolveStyle(dc, widget.styleName); }

Style paintStyle(DrawContext& dc, const Widget& widget, Rgb disabledTextColour) {
    Style style = widgetStyle(dc, widget);
    if (!widget.enabled) {
        // Only this returned copy changes; the named style keeps its text colour.
        style.textPixel = allocColour(dc.display, dc.screen, disabledTextColour);
        style.text = disabledTextColour;
        style.hasRgb = true;
    }
    return style;
}
