// TextEntry: the single-line text field (the monitor's "Top:" field). Owns the
// editing of its caption (caret, selection, filters, scroll) and its painting.
// The application's input routing calls press/drag/key and repaints afterwards;
// the frame painter calls paintEntry. Editing never touches X and needs no
// display: it takes the drawing context for the entry's style alone, whose
// font measures the text (8 pixels per byte without one).
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <functional>
#include <string>

#include "frame/rgb.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"
#include "toolkit/widget_table.h"

struct Theme;

// Keysyms the entry reacts to.
constexpr unsigned long kEntryKeyReturn = XK_Return;
constexpr unsigned long kEntryKeyKeypadEnter = XK_KP_Enter;
constexpr unsigned long kEntryKeyLeft = XK_Left;
constexpr unsigned long kEntryKeyRight = XK_Right;
constexpr unsigned long kEntryKeyHome = XK_Home;
constexpr unsigned long kEntryKeyEnd = XK_End;
constexpr unsigned long kEntryKeyBackSpace = XK_BackSpace;
constexpr unsigned long kEntryKeyDelete = XK_Delete;

// base.caption is the text; indices are byte offsets within 0..caption length.
// Code that changes base.caption directly must keep both indices in range
// (setEntryText does).
struct TextEntry {
    Widget base;
    std::string placeholder = "Type here...";
    std::int32_t cursorIndex = 0;
    std::int32_t anchorIndex = 0;
    std::int32_t scrollX = 0;
    std::int32_t maxLength = 0;   // 0 or less: no limit
    bool editable = true;         // false: only Return, Left, Right, Home, End
    bool password = false;
    bool revealPassword = false;
    std::int32_t alignment = 0;   // <= 0 left, 1 centred, > 1 right
    std::int32_t caseMode = 0;    // 1 upper, 2 lower, other values unchanged
    bool digitsOnly = false;
    bool hideSelectionUnfocused = false;
    bool selectAllOnClick = false;
    bool selecting = false;
    bool caretVisible = true;
    Rgb backgroundColour{255, 255, 255};
    Rgb disabledBackgroundColour{235, 235, 235};
    Rgb focusColour{60, 120, 200};
    Rgb selectionColour{180, 205, 245};
    Rgb placeholderColour{150, 150, 150};
    Rgb disabledTextColour{140, 140, 140};
    Rgb caretColour{20, 20, 20};
    std::function<void()> onChange;   // after BackSpace, Delete and typing
    std::function<void()> onActivate; // on Return and keypad Enter
};

// The fields of an entry, each with what its paint does with it
// (toolkit/paint_key.h).
template <typename Visit>
void paintFields(const TextEntry& entry, Visit& visit) {
    visit(entry.base);
    visit(entry.placeholder);
    visit(entry.cursorIndex);
    visit(entry.anchorIndex);
    visit(entry.scrollX);
    visit(entry.maxLength);
    visit(entry.editable);
    visit(entry.password);
    visit(entry.revealPassword);
    visit(entry.alignment);
    visit(entry.caseMode);
    visit(entry.digitsOnly);
    visit(entry.hideSelectionUnfocused);
    visit(entry.selectAllOnClick);
    visit(entry.selecting);
    visit(entry.caretVisible);
    visit(entry.backgroundColour);
    visit(entry.disabledBackgroundColour);
    visit(entry.focusColour);
    visit(entry.selectionColour);
    visit(entry.placeholderColour);
    visit(entry.disabledTextColour);
    visit(entry.caretColour);
    visit.unread(entry.onChange); // input
    visit.unread(entry.onActivate);
}

// Class "GtkEntry", caption "Sample text", caret and anchor at its end. When a
// theme is given, the colours come from its palette.
TextEntry makeTextEntry(int x, int y, int width, int height, const Theme* theme = nullptr);

// Replaces the text through the digit and case filters, cut to maxLength;
// caret and anchor go to the end, scroll restarts. Calls no callback.
void setEntryText(DrawContext& dc, TextEntry& entry, const std::string& text);

void paintEntry(DrawContext& dc, TextEntry& entry);

// Everything the paint above reads (toolkit/paint_key.h).
std::string paintKey(const TextEntry& entry);

// Button 1 on the visible, enabled field: focuses it, places the caret (or
// selects all) and starts a drag selection. True when taken.
bool pressEntry(DrawContext& dc, TextEntry& entry, int px, int py, int button);

// Pointer motion while selecting: caret to the pointer, anchor kept.
void dragEntry(DrawContext& dc, TextEntry& entry, int px);

void endSelecting(TextEntry& entry);

// typed: the bytes the keyboard mapping produced for the key. True when taken;
// false lets the key go on to the next widget.
bool keyEntry(DrawContext& dc, TextEntry& entry, unsigned long keysym, const std::string& typed);

// Keeps the caret inside the text area by adjusting scrollX.
void scrollToCaret(DrawContext& dc, TextEntry& entry);

// The entry's place in a window's widget table: painted with every shape
// first; presses, keys and text, and while it is selecting, the pointer's
// motions and the button-1 release that ends the selection. Its editing
// measures with the styles of `dc`, which outlives the table.
WidgetEntry widgetEntry(TextEntry& entry, DrawContext& dc);

// Width of the first n bytes of the text in the entry's style font.
int prefixWidth(DrawContext& dc, const TextEntry& entry, int n);

// Horizontal inner margin: 8, or 14 with the default smooth parameters.
int entryInset();

// Window x of the text's first byte before scrolling, after alignment.
int textOriginX(DrawContext& dc, const TextEntry& entry);

// Byte index nearest to pointer x; ties keep the earlier index.
int caretFromPointer(DrawContext& dc, const TextEntry& entry, int px);
