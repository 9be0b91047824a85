/*
 * Lays out a label's text, paints it, and works out which pixels a change to it can damage.
 * layoutLabelLines splits the caption and placeLabelLines positions the result; painting, the line
 * boxes and the damage test all go through these two. paintLabel leaves a record of what it drew
 * in label.painted, and labelChangedAreas compares that record with the label's present state, so
 * it has an answer only after a first paint. labelLineBoxes keeps its last result in
 * label.boxesMemo until something the layout depends on changes. widgetEntry hands these functions
 * to the frame painter as callbacks.
 */
#include "widgets/label.h"

#include <algorithm>

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/paint_key.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/frame_painter.h"
#include "toolkit/shapes.h"

Label makeLabel(int x, int y, int width, int height, const Theme* theme) {
    Label label;
    label.base = makeWidget(x, y, width, height, "GtkLabel", "Label");
    // Without a theme the label keeps the disabled colour it was constructed with.
    if (theme) label.disabledTextColour = theme->palette.muted;
    return label;
}

namespace {

// Walks the caption once, dropping single markers and turning a doubled one into a literal:
// "&File" gives "File", and "A && B" gives "A & B".
std::string stripMnemonics(const std::string& caption) {
    std::string out;
    out.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            out.push_back(caption[i]);
            continue;
        }
        if (i + 1 >= caption.size()) break; // a trailing "&" marks nothing
        if (caption[i + 1] == '&') {
            out.push_back('&');
            // Steps over the second "&" so that it is not taken as a marker for the byte after it:
            // "&&&x" gives "&x".
            ++i;
        }
        // any other "&" is dropped; the byte after it is copied on the next turn
    }
    return out;
}

} // namespace

// Wraps greedily at spaces, measuring each candidate line in the style's font. The result holds at
// least one line, which is empty for an empty caption.
std::vector<std::string> layoutLabelLines(const Label& label, const Style& style) {
    const std::string text = label.useMnemonic ? stripMnemonics(label.base.caption) : label.base.caption;
    if (!label.wrap) return {text};

    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        // Neighbouring spaces yield empty words, so "a  b" splits into "a", "" and "b". Joining
        // them again with single spaces restores both spaces when they fall inside a line.
        std::size_t space = text.find(' ', start);
        if (space == std::string::npos) {
            words.push_back(text.substr(start));
            break;
        }
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }

    const int available = (label.base.right - label.base.left) - 2 * textInset(style.font);
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& word : words) {
        // The first word of a line is taken unmeasured, so a word wider than the label gets a line
        // of its own and is not broken. Empty words at a line's start vanish here, which drops
        // leading spaces.
        if (current.empty()) {
            current = word;
            continue;
        }
        std::string candidate = current + " " + word;
        if (available >= textWidth(style.font, candidate)) {
            current = std::move(candidate);
        } else {
            lines.push_back(current);
            current = word;
        }
    }
    lines.push_back(current);
    return lines;
}

// The selection holds byte offsets into the old caption, so it is cleared with it; a negative
// start counts as no selection. The boxes memo needs no reset, because it compares captions
// itself.
void setLabelText(Label& label, const std::string& text) {
    label.base.caption = text;
    label.selectionStart = -1;
    label.selectionEnd = -1;
}

namespace {

// One line of a label as painted: its text, left end and top.
struct PlacedLine {
    std::string text;
    int x = 0;
    int top = 0;
};

// The count covers lines that did not fit as well, so vertical alignment and the single-line test
// for the highlight do not depend on how many were painted.
struct LabelPlacement {
    std::vector<PlacedLine> lines; // the lines painted, top to bottom
    int lineHeight = 0;
    int count = 0;                 // lines laid out, painted or not
};

// Where paintLabel puts each line; its extent is taken from the same.
LabelPlacement placeLabelLines(const Label& label, const Style& style) {
    const Widget& w = label.base;
    const std::vector<std::string> lines = layoutLabelLines(label, style);
    LabelPlacement placed;
    placed.lineHeight = style.font ? style.font->ascent + style.font->descent + scaled(2) : scaled(14);
    placed.count = static_cast<int>(lines.size());
    // yAlign shares out the free height: a widget 40 high with two lines of 16 has 8 left, so 0.5
    // starts the block 4 below the top.
    const int blockTop = w.top + static_cast<int>((w.bottom - w.top - placed.lineHeight * placed.count) * label.yAlign);
    const int inset = textInset(style.font);
    for (int i = 0; i < placed.count; ++i) {
        const int lineTop = blockTop + placed.lineHeight * i;
        // A line that would pass the widget's bottom is left out whole, and so are those after it,
        // which lie lower still. One that ends exactly at the bottom is kept.
        if (lineTop + placed.lineHeight > w.bottom) break;
        const std::string& line = lines[static_cast<std::size_t>(i)];
        const int tw = textWidth(style.font, line);
        int x = w.left + inset + static_cast<int>((w.right - w.left - 2 * inset - tw) * label.xAlign);
        // Text wider than the room makes the spare width negative. With room for 100, a text of
        // 140 and xAlign 0.5 the shift would be -20; the clamp keeps the line's beginning in view
        // and lets its end run over.
        x = std::max(x, w.left + inset);
        placed.lines.push_back(PlacedLine{line, x, lineTop});
    }
    return placed;
}

} // namespace

void paintLabel(DrawContext& dc, Label& label) {
    Widget& w = label.base;
    LabelPaintRecord& record = label.painted;
    // The record is made for a hidden label too, with no boxes or texts. When the label is shown
    // again the number of boxes differs, and labelChangedAreas then returns the new boxes whole.
    record.valid = true;
    record.boxes = labelLineBoxes(dc, label);
    record.texts.clear();
    record.lefts.clear();
    record.restKey = labelRestKey(label);
    if (!w.visible) return;
    const Style style = paintStyle(dc, w, label.disabledTextColour);
    const LabelPlacement placed = placeLabelLines(label, style);
    for (const PlacedLine& line : placed.lines) {
        record.texts.push_back(line.text);
        record.lefts.push_back(line.x);
    }
    const int lineHeight = placed.lineHeight;

    for (const PlacedLine& placedLine : placed.lines) {
        const std::string& line = placedLine.text;
        const int x = placedLine.x;
        const int lineTop = placedLine.top;
        // The offsets run through the whole caption, not through a wrapped line, so only a label
        // laid out as one line is highlighted. The rectangle goes down before the text, which
        // would otherwise be covered.
        if (label.selectable && label.selectionStart >= 0 && label.selectionStart < label.selectionEnd &&
            placed.count == 1) {
            // Measured on the caption as stored, so mnemonic markers count.
            const std::string& caption = w.caption;
            // Both ends are cut to the caption's length, as substr throws for a start past the
            // end. Selection 3 to 9 in a caption of 5 bytes becomes 3 to 5, and the order of the
            // ends is kept.
            const std::size_t from = std::min(static_cast<std::size_t>(label.selectionStart), caption.size());
            const std::size_t to = std::min(static_cast<std::size_t>(label.selectionEnd), caption.size());
            const int prefixWidth = textWidth(style.font, caption.substr(0, from));
            const int rangeWidth = textWidth(style.font, caption.substr(from, to - from));
            const int inset = scaled(1);
            // The sizes are cast to unsigned below, where a negative one would become huge.
            if (rangeWidth > 0 && lineHeight > 2 * inset) {
                XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, label.selectionColour));
                XFillRectangle(dc.display, dc.drawable, dc.gc, x + prefixWidth, lineTop + inset,
                               static_cast<unsigned>(rangeWidth), static_cast<unsigned>(lineHeight - 2 * inset));
            }
        }

        if (style.font && !line.empty()) {
            XSetFont(dc.display, dc.gc, style.font->fid);
            XSetForeground(dc.display, dc.gc, style.textPixel);
            // XDrawString takes the baseline, not the top, hence the added ascent.
            XDrawString(dc.display, dc.drawable, dc.gc, x, lineTop + style.font->ascent, line.data(),
                        static_cast<int>(line.size()));
        }
    }
    flushPaint(dc);
}

// Gives one box for each line painted, in the same order, and none when the label is hidden.
// labelChangedAreas relies on that order to pair boxes with recorded texts.
std::vector<FrameArea> labelLineBoxes(DrawContext& dc, const Label& label) {
    const Widget& w = label.base;
    std::vector<FrameArea> boxes;
    if (!w.visible) return boxes;
    const Style style = widgetStyle(dc, w);
    LabelBoxesMemo& memo = label.boxesMemo;
    const double scale = windowScaleSetting();
    // Everything placeLabelLines reads must be compared here and stored below, or a stale layout
    // would be returned. The selection is absent because each box already allows for the width of
    // the whole caption.
    if (memo.valid && memo.font == style.font && memo.left == w.left && memo.top == w.top && memo.right == w.right &&
        memo.bottom == w.bottom && memo.visible == w.visible && memo.wrap == label.wrap &&
        memo.useMnemonic == label.useMnemonic && memo.xAlign == label.xAlign && memo.yAlign == label.yAlign &&
        memo.scale == scale && memo.caption == w.caption)
        return memo.boxes;
    const LabelPlacement placed = placeLabelLines(label, style);
    // A glyph's ink may reach a little past its advance on either side.
    const int slackLeft = style.font ? std::max(0, -static_cast<int>(style.font->min_bounds.lbearing)) : 0;
    const int slackRight = style.font ? std::max(0, static_cast<int>(style.font->max_bounds.rbearing)) : 0;
    for (const PlacedLine& line : placed.lines) {
        // The highlight is measured on the caption as stored, which may be
        // wider than the line shown.
        const int width = std::max(textWidth(style.font, line.text), textWidth(style.font, w.caption));
        // Glyphs taller than the font's own ascent and descent reach past the line.
        const int baseline = line.top + (style.font ? style.font->ascent : 0);
        // With a line top of 10, a font ascent of 11 and a tallest glyph of 13, the baseline is 21
        // and the box starts at 8.
        const int top = style.font ? std::min(line.top, baseline - style.font->max_bounds.ascent) : line.top;
        const int bottom = style.font ? std::max(line.top + placed.lineHeight, baseline + style.font->max_bounds.descent)
                                      : line.top + placed.lineHeight;
        boxes.push_back(FrameArea{line.x - slackLeft, top, line.x + width + slackRight + 1, bottom});
    }
    memo = LabelBoxesMemo{true,        w.caption,     w.left,        w.top,         w.right, w.bottom, w.visible,
                          label.wrap,  label.useMnemonic, label.xAlign, label.yAlign, scale,  style.font, boxes};
    return boxes;
}

// Lines may run past the widget's own rectangle, to the right when too long for instance, so the
// extent is widened to hold their boxes.
FrameArea labelExtent(DrawContext& dc, const Label& label) {
    FrameArea area = widgetExtent(label.base, false);
    for (const FrameArea& box : labelLineBoxes(dc, label)) {
        area.left = std::min(area.left, box.left);
        area.top = std::min(area.top, box.top);
        area.right = std::max(area.right, box.right);
        area.bottom = std::max(area.bottom, box.bottom);
    }
    return area;
}

std::string paintKey(const Label& label) { return keyOf(label); }

// Keys a copy with its caption emptied, so that labelChangedAreas can tell a new caption from a
// change to the rest of what is keyed.
std::string labelRestKey(const Label& label) {
    Label rest = label;
    rest.base.caption.clear();
    return keyOf(rest);
}

// Returns nothing before the first paint, an empty list when no line differs, and otherwise either
// the changed stretch of each line or, when lines cannot be compared one to one, all old and new
// boxes.
std::optional<std::vector<FrameArea>> labelChangedAreas(DrawContext& dc, const Label& label) {
    const LabelPaintRecord& record = label.painted;
    if (!record.valid) return std::nullopt;
    // The old boxes are included because text that has gone must be erased as well.
    std::vector<FrameArea> whole = record.boxes;
    const std::vector<FrameArea> boxes = labelLineBoxes(dc, label);
    whole.insert(whole.end(), boxes.begin(), boxes.end());
    const Widget& w = label.base;
    const Style style = widgetStyle(dc, w);
    // A highlight is measured on the caption: any change of it moves it.
    const bool highlighted = label.selectable && label.selectionStart >= 0 && label.selectionStart < label.selectionEnd;
    if (!w.visible || highlighted || record.restKey != labelRestKey(label) || boxes.size() != record.boxes.size() ||
        record.texts.size() != boxes.size())
        return whole;
    const LabelPlacement placed = placeLabelLines(label, style);
    if (placed.lines.size() != record.texts.size()) return whole;
    // A glyph's ink may reach left of its start, and past its advance by
    // what the widest ink is beyond the narrowest advance.
    const int slackLeft = style.font ? std::max(0, -static_cast<int>(style.font->min_bounds.lbearing)) : 0;
    const int slackRight =
        style.font ? std::max(0, style.font->max_bounds.rbearing - style.font->min_bounds.width) : 0;
    std::vector<FrameArea> areas;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const std::string& was = record.texts[i];
        const std::string& now = placed.lines[i].text;
        const FrameArea& box = boxes[i];
        const FrameArea& before = record.boxes[i];
        // A centred line usually shifts when its width changes, and then no part of it can be
        // kept.
        if (placed.lines[i].x != record.lefts[i] || box.top != before.top || box.bottom != before.bottom) return whole;
        if (was == now) continue;
        // From "CPU 12%" to "CPU 17%" the common prefix is "CPU 1" and the suffix "%". If both
        // digits are equally wide, only that digit's columns, plus the slack, are damaged.
        std::size_t prefix = 0;
        while (prefix < was.size() && prefix < now.size() && was[prefix] == now[prefix]) ++prefix;
        // The suffix may not overlap the prefix: from "aa" to "aaa" the prefix is 2 and the suffix
        // stays 0. Otherwise the subtractions for the middle would wrap around.
        std::size_t suffix = 0;
        while (suffix < was.size() - prefix && suffix < now.size() - prefix &&
               was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
            ++suffix;
        const int x = record.lefts[i];
        const int left = x + textWidth(style.font, was.substr(0, prefix));
        const int middleWas = textWidth(style.font, was.substr(prefix, was.size() - prefix - suffix));
        const int middleNow = textWidth(style.font, now.substr(prefix, now.size() - prefix - suffix));
        // The part after the middle stays where it is when the middle keeps
        // its width; otherwise it moves, to the end of the longer line.
        const int right = middleWas == middleNow
                              ? left + middleWas
                              : x + std::max(textWidth(style.font, was), textWidth(style.font, now));
        // Top and bottom were found equal in both paintings, so one rectangle covers the old and
        // the new glyphs.
        areas.push_back(FrameArea{left - slackLeft, box.top, right + slackRight + 1, box.bottom});
    }
    return areas;
}

// The callbacks hold the label by reference, so it must outlive the entry and stay at its address.
WidgetEntry widgetEntry(Label& label) {
    WidgetEntry e;
    e.paint = frameEntry(
        label, paintLabel, [&label](DrawContext& dc) { return labelExtent(dc, label); }, true);
    // A label draws its lines alone: a change of them damages where they
    // were and where they are, and a frame composed elsewhere leaves it out.
    e.paint.changedAreas = [&label](DrawContext& dc) { return labelChangedAreas(dc, label); };
    // Tests the line boxes rather than the extent, so damage to an empty part of the widget does
    // not count; a hidden label has no boxes and answers false.
    e.paint.drawsIn = [&label](DrawContext& dc, const std::vector<FrameArea>& areas) {
        for (const FrameArea& box : labelLineBoxes(dc, label))
            if (touchesDamage(box, areas)) return true;
        return false;
    };
    return e;
}
