// Label: one or more lines of text in the style's text colour over whatever
// lies behind it (it paints no background), with alignment, "&" mnemonics,
// word wrap and a highlighted byte range. Painted by the application's frame
// painter; takes no input. Line layout is pure and needs no display.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/back_buffer.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget.h"
#include "toolkit/widget_table.h"

struct Theme;

// Where the last paint drew (paintLabel writes it): each line's box, and
// for a change of its text alone, each line's text and left end, with the
// key of everything else the paint read (labelRestKey).
struct LabelPaintRecord {
    bool valid = false;
    std::vector<FrameArea> boxes;
    std::vector<std::string> texts;
    std::vector<int> lefts;
    std::string restKey;
};

// What labelLineBoxes worked out last and everything it was worked out
// from: a frame asks for a label's boxes several times (its extent, what it
// damages, where it draws, its paint), and most labels keep their text and
// place from one frame to the next.
struct LabelBoxesMemo {
    bool valid = false;
    std::string caption;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool visible = false;
    bool wrap = false;
    bool useMnemonic = false;
    double xAlign = 0.0;
    double yAlign = 0.0;
    double scale = 0.0;
    const XFontStruct* font = nullptr;
    std::vector<FrameArea> boxes;
};

struct Label {
    Widget base;
    double xAlign = 0.0;
    double yAlign = 0.5;
    bool wrap = false;
    bool selectable = false;
    bool useMnemonic = true;
    int selectionStart = -1;
    int selectionEnd = -1;
    Rgb disabledTextColour{140, 140, 140};
    Rgb selectionColour{160, 190, 230};
    LabelPaintRecord painted;
    mutable LabelBoxesMemo boxesMemo;
};

// The fields of a label, each with what its paint does with it
// (toolkit/paint_key.h).
template <typename Visit>
void paintFields(const Label& label, Visit& visit) {
    visit(label.base);
    visit(label.xAlign);
    visit(label.yAlign);
    visit(label.wrap);
    visit(label.selectable);
    visit(label.useMnemonic);
    visit(label.selectionStart);
    visit(label.selectionEnd);
    visit(label.disabledTextColour);
    visit(label.selectionColour);
    visit.unread(label.painted); // what the paint writes
    visit.unread(label.boxesMemo); // worked out from the fields above
}

// Class "GtkLabel", caption "Label"; disabledTextColour is the theme's muted
// colour when one is given.
Label makeLabel(int x, int y, int width, int height, const Theme* theme = nullptr);

// The caption after mnemonic processing, broken at spaces when wrap is set.
std::vector<std::string> layoutLabelLines(const Label& label, const Style& style);

// Sets the caption and clears the highlighted range.
void setLabelText(Label& label, const std::string& text);

void paintLabel(DrawContext& dc, Label& label);

// Where paintLabel may draw: its rectangle with the paint margin, widened to
// where its text runs past it.
FrameArea labelExtent(DrawContext& dc, const Label& label);
// Where it draws, line by line: each line's text with its glyphs' reach and
// its highlight (measured on the caption); nothing when it is hidden.
std::vector<FrameArea> labelLineBoxes(DrawContext& dc, const Label& label);

// The label's entry in a window's widget table: painted, taking no input.
WidgetEntry widgetEntry(Label& label);

// Everything the paint above reads (toolkit/paint_key.h).
std::string paintKey(const Label& label);
// The paint key but for the caption.
std::string labelRestKey(const Label& label);
// What a change since the last paint damages: where the lines were and are;
// a change of the text alone, with the lines where they were, only from
// the first byte that differs to the last (or to the end of the longer
// line, where the part between takes another width), with its glyphs'
// reach. None before the first paint.
std::optional<std::vector<FrameArea>> labelChangedAreas(DrawContext& dc, const Label& label);
