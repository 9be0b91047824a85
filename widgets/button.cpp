/*
 * Runs push buttons and check buttons from input to painting. A press with button 1 sets focused
 * and pressed; its release clears pressed and, if the pointer is still on the widget, runs the
 * action, which Return and Space also run directly on a focused, enabled widget. The table entries
 * hold references to the widget, so it must stay at its address for as long as its entry is in
 * use.
 */
#include "widgets/button.h"

#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/frame_painter.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"

namespace {

constexpr KeySym kActivateReturn = XK_Return;
constexpr KeySym kActivateSpace = XK_space;
constexpr int kBoxSize = 15;

bool isActivationKey(KeySym keysym) { return keysym == kActivateReturn || keysym == kActivateSpace; }

// Button and check button take a press the same way.
bool takePress(Widget& w, int x, int y, int pointerButton) {
    if (!pointerOnWidget(w, x, y)) return false;
    // A disabled widget or another pointer button changes no field. The press still goes no
    // further, because routePress stops at the first widget hit that has a press handler.
    if (!w.enabled || pointerButton != 1) return false;
    w.focused = true;
    w.pressed = true;
    return true;
}

} // namespace

Button makeButton(int x, int y, int width, int height) {
    Button button;
    button.base = makeWidget(x, y, width, height, "GtkButton", "Button");
    return button;
}

bool pressButton(Button& button, int x, int y, int pointerButton) {
    return takePress(button.base, x, y, pointerButton);
}

bool releaseButton(Button& button, int x, int y, int pointerButton) {
    Widget& w = button.base;
    // With no press held here, or with another pointer button, the release is left for the next
    // widget in key order.
    if (!w.pressed || pointerButton != 1) return false;
    // Cleared before the callback, so onClick already sees the button up.
    w.pressed = false;
    // Releasing off the button cancels the click but still ends the press.
    if (pointerOnWidget(w, x, y)) activateButton(button);
    // True even when no click came of it, because the pressed look has to be painted over.
    return true;
}

bool buttonKeyPress(Button& button, KeySym keysym) {
    const Widget& w = button.base;
    // Focus comes from an earlier press, and pressed is not touched, so a key activates the button
    // without showing it held down.
    if (!w.focused || !w.enabled || !isActivationKey(keysym)) return false;
    activateButton(button);
    return true;
}

void activateButton(Button& button) {
    // Calling an empty std::function throws, so a button without a handler is tested for first.
    if (button.onClick) button.onClick();
}

void paintButton(DrawContext& dc, Button& button) {
    Widget& w = button.base;
    if (!w.visible) return;
    Style style = paintStyle(dc, w, button.disabledTextColour);
    if (w.pressed) {
        // The style is a local copy, so swapping its pixels leaves the named style as it was.
        std::swap(style.backgroundPixel, style.pressedPixel);
        style.background = style.pressedBackground;
    }
    drawButtonFace(dc, style, w.left, w.top, w.right, w.bottom);
    drawCenteredText(dc, style, w.left, w.top, w.right, w.bottom, w.caption);
    if (w.focused) {
        XSetForeground(dc.display, dc.gc, style.framePixel);
        const int inset = scaled(3);
        // XDrawRectangle reaches one pixel past the width it is given. With an inset of 3, a
        // button from 0 to 100 passes 94 and the frame runs from 3 to 97, leaving the same gap on
        // both sides.
        XDrawRectangle(dc.display, dc.drawable, dc.gc, w.left + inset, w.top + inset,
                       static_cast<unsigned>(w.right - w.left - 2 * inset),
                       static_cast<unsigned>(w.bottom - w.top - 2 * inset));
    }
    flushPaint(dc);
}

CheckButton makeCheckButton(int x, int y, int width, int height) {
    CheckButton check;
    check.base = makeWidget(x, y, width, height, "GtkCheckButton", "Check me");
    return check;
}

bool pressCheckButton(CheckButton& check, int x, int y, int pointerButton) {
    return takePress(check.base, x, y, pointerButton);
}

CheckRelease releaseCheckButton(CheckButton& check, int x, int y, int pointerButton) {
    Widget& w = check.base;
    if (!w.pressed) return CheckRelease::NotForThis;
    // Another pointer button let go during the press is swallowed here, so no later widget
    // receives it; pressed stays set until button 1 is released.
    if (pointerButton != 1) return CheckRelease::ConsumedNoRepaint;
    w.pressed = false;
    if (pointerOnWidget(w, x, y)) toggleCheckButton(check);
    // Consumed whether or not the box was toggled: the press has ended either way and a frame is
    // due.
    return CheckRelease::Consumed;
}

bool checkButtonKeyPress(CheckButton& check, KeySym keysym) {
    const Widget& w = check.base;
    if (!w.focused || !w.enabled || !isActivationKey(keysym)) return false;
    toggleCheckButton(check);
    return true;
}

void toggleCheckButton(CheckButton& check) {
    const bool now = !check.checked;
    // Both fields are settled before the callbacks, so a handler reading the check button finds
    // the new state. An inconsistent box flips from its underlying checked value: inconsistent and
    // unchecked becomes plainly checked.
    check.inconsistent = false;
    check.checked = now;
    if (check.onToggled) check.onToggled(now);
    if (check.onClick) check.onClick();
}

void uncheckCheckButton(CheckButton& check) {
    // A box already unchecked is left alone, its inconsistent mark included, so onToggled reports
    // real changes only. Unlike a toggle, this does not run onClick.
    if (!check.checked) return;
    check.checked = false;
    check.inconsistent = false;
    if (check.onToggled) check.onToggled(false);
}

// Painting and checkButtonExtent both take their positions from here, so the measured caption
// starts where the drawn one does.
CheckBoxGeometry checkBoxGeometry(const CheckButton& check) {
    const Widget& w = check.base;
    CheckBoxGeometry g;
    const int box = scaled(kBoxSize);
    // Centred with integer division: a widget from 0 to 24 with a 15-pixel box gets boxTop 4, and
    // midY below becomes (8 + 15) / 2 = 11.
    g.boxTop = w.top + (w.bottom - w.top - box) / 2;
    if (check.boxOnRight) {
        g.boxLeft = w.right - scaled(2) - box;
        g.boxRight = w.right - scaled(2);
        g.captionX = w.left + scaled(2);
    } else {
        g.boxLeft = w.left + scaled(2);
        // The box size is scaled once and then added, so rounding cannot make the width differ
        // from the height used for centring.
        g.boxRight = w.left + scaled(2) + box;
        // At 1:1 the box spans 2 to 17, which leaves 6 pixels before the caption.
        g.captionX = w.left + scaled(23);
    }
    g.midY = (2 * g.boxTop + box) / 2;
    return g;
}

void paintCheckButton(DrawContext& dc, CheckButton& check) {
    Widget& w = check.base;
    if (!w.visible) return;
    const Style style = paintStyle(dc, w, check.disabledTextColour);
    const CheckBoxGeometry g = checkBoxGeometry(check);

    XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, check.boxColour));
    const bool smoothBox = fillShapeWithColour(dc, style, check.boxColour, true, 0.0, g.boxLeft, g.boxTop, g.boxRight,
                                               g.boxTop + (g.boxRight - g.boxLeft), true);

    XSetForeground(dc.display, dc.gc, style.framePixel);
    setLineWidth(dc.display, dc.gc, scaled(1));
    // The smooth box carries its own border.
    const unsigned boxSize = static_cast<unsigned>(g.boxRight - g.boxLeft);
    if (!smoothBox) XDrawRectangle(dc.display, dc.drawable, dc.gc, g.boxLeft, g.boxTop, boxSize, boxSize);

    // Inconsistent wins over checked: a box with both set shows the bar, not the tick.
    if (check.inconsistent) {
        XSetForeground(dc.display, dc.gc, style.textPixel);
        setLineWidth(dc.display, dc.gc, scaled(2));
        XDrawLine(dc.display, dc.drawable, dc.gc, g.boxLeft + scaled(3), g.midY, g.boxRight - scaled(3), g.midY);
        // The GC is shared, so the wide line is undone here before anything else draws with it.
        setLineWidth(dc.display, dc.gc, scaled(1));
    } else if (check.checked) {
        XSetForeground(dc.display, dc.gc, style.textPixel);
        setLineWidth(dc.display, dc.gc, scaled(2));
        // At 1:1, with a box from 2 to 17 and midY 11, cx is 9 and the tick runs from (4, 11) down
        // to (8, 16) and up to (14, 6).
        const int cx = (g.boxLeft + g.boxRight) / 2;
        const int five = scaled(5);
        const int one = scaled(1);
        XDrawLine(dc.display, dc.drawable, dc.gc, cx - five, g.midY, cx - one, g.midY + five);
        XDrawLine(dc.display, dc.drawable, dc.gc, cx - one, g.midY + five, cx + five, g.midY - five);
        setLineWidth(dc.display, dc.gc, scaled(1));
    }

    if (style.font && !w.caption.empty()) {
        XSetFont(dc.display, dc.gc, style.font->fid);
        XSetForeground(dc.display, dc.gc, style.textPixel);
        // Centres the font's ascent plus descent in the height: from 0 to 24 with ascent 12 and
        // descent 3 the baseline is 33 / 2 = 16, so the text spans 4 to 19.
        const int baseline = w.top + (w.bottom - w.top + style.font->ascent - style.font->descent) / 2;
        XDrawString(dc.display, dc.drawable, dc.gc, g.captionX, baseline, w.caption.data(),
                    static_cast<int>(w.caption.size()));
    }

    if (w.focused) outlineRounded(dc, style, w.left, w.top, w.right, w.bottom);
    flushPaint(dc);
}

FrameArea checkButtonExtent(DrawContext& dc, const CheckButton& check) {
    const Widget& w = check.base;
    // Its box is a smooth shape without a shadow, inside the rectangle.
    FrameArea area = widgetExtent(w, false);
    if (!w.visible || w.caption.empty()) return area;
    const Style style = widgetStyle(dc, w);
    // Painting draws no caption without a font, so the rectangle's own extent is enough.
    if (!style.font) return area;
    // The caption is not shortened and may run past the right edge.
    const int right = checkBoxGeometry(check).captionX + textWidth(style.font, w.caption) +
                      std::max(0, static_cast<int>(style.font->max_bounds.rbearing)) + 1;
    // The right bearing allows for a last glyph whose ink passes its advance. A caption at 23, 90
    // wide, with a bearing of 8 ends at 122: an area ending at 100 grows to that, one ending at
    // 200 stays.
    area.right = std::max(area.right, right);
    return area;
}

std::string paintKey(const Button& button) { return keyOf(button); }

std::string paintKey(const CheckButton& check) { return keyOf(check); }

WidgetEntry widgetEntry(Button& button) {
    WidgetEntry e;
    e.paint = frameEntry(
        button, paintButton, [&button](DrawContext&) { return widgetExtent(button.base, true); }, true);
    e.input.hitTest = [&button](int x, int y) { return pointerOnWidget(button.base, x, y); };
    e.input.key = [&button](KeySym keysym, const std::string&) { return buttonKeyPress(button, keysym); };
    e.input.press = [&button](int x, int y, int b) { return pressButton(button, x, y, b); };
    // A release this button does not act on is passed along as NotForThis, even one from another
    // pointer button during a press; the check button swallows that one.
    e.input.release = [&button](int x, int y, int b) {
        return releaseButton(button, x, y, b) ? ReleaseTaken::Taken : ReleaseTaken::NotForThis;
    };
    return e;
}

WidgetEntry widgetEntry(CheckButton& check) {
    WidgetEntry e;
    e.paint = frameEntry(
        check, paintCheckButton, [&check](DrawContext& dc) { return checkButtonExtent(dc, check); }, true);
    e.input.hitTest = [&check](int x, int y) { return pointerOnWidget(check.base, x, y); };
    e.input.key = [&check](KeySym keysym, const std::string&) { return checkButtonKeyPress(check, keysym); };
    e.input.press = [&check](int x, int y, int b) { return pressCheckButton(check, x, y, b); };
    e.input.release = [&check](int x, int y, int b) {
        // Keeps the three answers apart, so a swallowed release stops the routing without asking
        // for a frame.
        switch (releaseCheckButton(check, x, y, b)) {
        case CheckRelease::Consumed:
            return ReleaseTaken::Taken;
        case CheckRelease::ConsumedNoRepaint:
            return ReleaseTaken::TakenWithoutFrame;
        case CheckRelease::NotForThis:
            break;
        }
        return ReleaseTaken::NotForThis;
    };
    return e;
}
