// Push button and check button: their records, construction defaults, the
// press/release/key behaviour that runs onClick and onToggled, and painting.
// The application's input routing calls the input operations and renders a
// frame afterwards; the frame painter calls the paint operations.
// Input operations never draw; only paintButton/paintCheckButton touch X.
#pragma once

#include <string>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>

#include "frame/rgb.h"
#include "toolkit/back_buffer.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"
#include "toolkit/widget_table.h"

struct Button {
    Widget base;
    Rgb disabledTextColour{140, 140, 140};
    std::function<void()> onClick; // skipped when empty
};

// The fields of a button, each with what its paint does with it
// (toolkit/paint_key.h).
template <typename Visit>
void paintFields(const Button& button, Visit& visit) {
    visit(button.base);
    visit(button.disabledTextColour);
    visit.unread(button.onClick); // input
}

struct CheckButton {
    Widget base;
    bool checked = true;
    bool inconsistent = false;   // shows a dash, whatever `checked` says
    std::int32_t boxOnRight = 0; // 1: box at the right end, caption at the left
    Rgb disabledTextColour{140, 140, 140};
    Rgb boxColour{255, 255, 255};
    std::function<void()> onClick;         // after onToggled, on every activation
    std::function<void(bool)> onToggled;   // receives the new `checked`
};

template <typename Visit>
void paintFields(const CheckButton& check, Visit& visit) {
    visit(check.base);
    visit(check.checked);
    visit(check.inconsistent);
    visit(check.boxOnRight);
    visit(check.disabledTextColour);
    visit(check.boxColour);
    visit.unread(check.onClick); // input
    visit.unread(check.onToggled);
}

// What a release did to a check button. ConsumedNoRepaint: a release of a
// button other than 1 while pressed; the press stays in progress and the
// release must go to no other widget.
enum class CheckRelease { NotForThis, ConsumedNoRepaint, Consumed };

// Class "GtkButton", caption "Button".
Button makeButton(int x, int y, int width, int height);

// Coordinates are window coordinates; pointerButton is the X button number
// (1 = left). Each returns whether the event was consumed.
bool pressButton(Button& button, int x, int y, int pointerButton);
bool releaseButton(Button& button, int x, int y, int pointerButton);
// Return or space while focused and enabled.
bool buttonKeyPress(Button& button, KeySym keysym);
// Runs onClick when set.
void activateButton(Button& button);
void paintButton(DrawContext& dc, Button& button);

// Everything the paint above reads (toolkit/paint_key.h).
std::string paintKey(const Button& button);

// Class "GtkCheckButton", caption "Check me", ticked.
CheckButton makeCheckButton(int x, int y, int width, int height);

bool pressCheckButton(CheckButton& check, int x, int y, int pointerButton);
CheckRelease releaseCheckButton(CheckButton& check, int x, int y, int pointerButton);
bool checkButtonKeyPress(CheckButton& check, KeySym keysym);
// Inverts `checked`, clears `inconsistent`, then onToggled(new), then onClick.
void toggleCheckButton(CheckButton& check);
// Clears a set `checked` (and `inconsistent`) and reports onToggled(false);
// does nothing at all when already clear.
void uncheckCheckButton(CheckButton& check);
void paintCheckButton(DrawContext& dc, CheckButton& check);

// Where paintCheckButton may draw: its rectangle with the paint margin (its
// box casts no shadow), widened to where its caption runs past it.
FrameArea checkButtonExtent(DrawContext& dc, const CheckButton& check);

// The entries of a button and a check button in a window's widget table:
// painted with every shape first; presses inside the rounded outline, their
// releases, and Return or space while focused.
WidgetEntry widgetEntry(Button& button);
WidgetEntry widgetEntry(CheckButton& check);

// Everything the paint above reads (toolkit/paint_key.h).
std::string paintKey(const CheckButton& check);

// Where paintCheckButton puts the 15 x 15 box, its middle line and the caption.
struct CheckBoxGeometry {
    int boxLeft = 0;
    int boxTop = 0;
    int boxRight = 0;
    int midY = 0;
    int captionX = 0;
};
CheckBoxGeometry checkBoxGeometry(const CheckButton& check);
