/*
 * Edits, scrolls and paints one line of text held in base.caption, counted in bytes. Presses,
 * drags and keys move two byte offsets, cursorIndex and anchorIndex; the bytes between them are
 * the selection, and equal offsets mean a plain caret. When one of these inputs or setEntryText
 * moves the caret, scrollToCaret then adjusts scrollX. Painting and pointer mapping share
 * textOriginXIn and prefixWidthIn, so a new way of placing text belongs in those two. A drag
 * selection runs from pressEntry through dragEntry to endSelecting, joined by the selecting flag.
 */
#include "widgets/text_entry.h"

#include <algorithm>
#include <cstdlib>

#include "frame/themes.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/draw_steps.h"
#include "toolkit/paint_key.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

int textLength(const TextEntry& entry) { return static_cast<int>(entry.base.caption.size()); }

// The style copy every measurement and paint uses; a context without styles
// measures 8 pixels per byte.
Style entryStyle(DrawContext& dc, const TextEntry& entry) { return widgetStyle(dc, entry.base); }

// prefixWidth against an already resolved font, so a paint or a pointer
// mapping resolves the style once instead of once per byte.
int prefixWidthIn(const TextEntry& entry, const XFontStruct* font, int n) {
    // Any n is accepted: zero and negative counts measure 0 here, and a count past the end
    // measures the whole caption.
    if (n <= 0) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(n), entry.base.caption.size());
    return textWidth(font, entry.base.caption.substr(0, count));
}

// Alignment shares out the room left beside the text. In a field 200 wide with inset 8 and a text
// 80 wide, free is 200 - 16 - 80 = 104: centred text moves right by 52, right-aligned by 104. A
// text as wide as the area or wider starts at the left inset, and scrolling takes over. An empty
// caption also keeps the left inset, so the placeholder and the caret start there under every
// alignment.
int textOriginXIn(const TextEntry& entry, const XFontStruct* font) {
    const int inset = entryInset();
    int origin = entry.base.left + inset;
    if (entry.alignment > 0 && !entry.base.caption.empty()) {
        const int w = entry.base.right - entry.base.left;
        const int free = w - 2 * inset - prefixWidthIn(entry, font, textLength(entry));
        if (free > 0) origin += entry.alignment == 1 ? free / 2 : free;
    }
    return origin;
}

// ASCII from space to tilde. Bytes of 0x80 and above, which make up multi-byte UTF-8 characters,
// fail this test, so typing adds characters of one byte each.
bool printable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7e; }
bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

char applyCase(int caseMode, char byte) {
    if (caseMode == 1 && byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 'a' + 'A');
    if (caseMode == 2 && byte >= 'A' && byte <= 'Z') return static_cast<char>(byte - 'A' + 'a');
    return byte;
}

bool hasSelection(const TextEntry& entry) { return entry.cursorIndex != entry.anchorIndex; }

// Leaves the caret where the removed bytes began, whichever way the selection was made: cursor 5
// with anchor 2 and cursor 2 with anchor 5 both erase three bytes and end at 2. Both offsets must
// lie within the caption, since erase throws on a start past the end.
void removeSelection(TextEntry& entry) {
    const int start = std::min(entry.cursorIndex, entry.anchorIndex);
    const int end = std::max(entry.cursorIndex, entry.anchorIndex);
    entry.base.caption.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    entry.cursorIndex = start;
    entry.anchorIndex = start;
}

// Common end of every editing key: the callback runs even when filters or the
// length limit left the text as it was.
bool finishEdit(DrawContext& dc, TextEntry& entry) {
    // Scrolling comes before the callback, so onChange finds text, caret and scroll already in
    // agreement.
    scrollToCaret(dc, entry);
    if (entry.onChange) entry.onChange();
    return true;
}

} // namespace

TextEntry makeTextEntry(int x, int y, int width, int height, const Theme* theme) {
    TextEntry entry;
    entry.base = makeWidget(x, y, width, height, "GtkEntry", "Sample text");
    entry.cursorIndex = textLength(entry);
    entry.anchorIndex = textLength(entry);
    if (theme) {
        const Palette& p = theme->palette;
        entry.backgroundColour = p.background;
        entry.disabledBackgroundColour = p.surface;
        entry.focusColour = p.accent;
        entry.selectionColour = p.selection;
        entry.placeholderColour = p.muted;
        entry.disabledTextColour = p.muted;
        entry.caretColour = p.foreground;
    }
    return entry;
}

int prefixWidth(DrawContext& dc, const TextEntry& entry, int n) {
    if (n <= 0) return 0;
    return prefixWidthIn(entry, entryStyle(dc, entry).font, n);
}

// In the smooth style the inset follows the corner radius, held between 0 and scaled(40), so a
// negative radius gives no inset. Text origin, scroll area and caret mapping all take it from here
// and must keep using the same value.
int entryInset() {
    if (!smoothActive()) return scaled(8);
    const int base = std::min(std::max(smoothStyle.radiusBase, 0), scaled(40));
    return roundHalfAway(base * smoothStyle.textPadFactor);
}

int textOriginX(DrawContext& dc, const TextEntry& entry) { return textOriginXIn(entry, entryStyle(dc, entry).font); }

// Moves the text no further than needed. With an area of 184 and a caret at 240, scrollX goes from
// 0 to 56; a caret then moved to 100 leaves it at 56, and one moved to 40 pulls it back to 40. The
// order of the tests matters in a field narrower than its two insets: area is negative, the first
// test puts scrollX beyond the caret, and the second brings it back.
void scrollToCaret(DrawContext& dc, TextEntry& entry) {
    const int caret = prefixWidth(dc, entry, entry.cursorIndex);
    const int area = (entry.base.right - entry.base.left) - 2 * entryInset();
    if (caret - entry.scrollX > area) entry.scrollX = caret - area;
    if (entry.scrollX > caret) entry.scrollX = caret;
    if (entry.scrollX < 0) entry.scrollX = 0;
}

int caretFromPointer(DrawContext& dc, const TextEntry& entry, int px) {
    const XFontStruct* font = entryStyle(dc, entry).font;
    // The pointer's distance from the start of the text, with the scrolled-off part added back. At
    // 8 pixels a byte, 12 lies 4 from both boundary 1 and boundary 2 and gives 1, while 13 gives
    // 2. A pointer left of the text gives 0, one past its end the full length.
    const int t = px - textOriginXIn(entry, font) + entry.scrollX;
    int best = 0;
    int bestDistance = std::abs(t);
    const int length = textLength(entry);
    for (int i = 1; i <= length; ++i) {
        const int distance = std::abs(prefixWidthIn(entry, font, i) - t);
        // Strictly smaller: a pointer halfway between two boundaries keeps the earlier one.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void setEntryText(DrawContext& dc, TextEntry& entry, const std::string& text) {
    std::string filtered;
    filtered.reserve(text.size());
    for (char byte : text) {
        if (entry.digitsOnly && !isDigit(static_cast<unsigned char>(byte))) continue;
        filtered.push_back(applyCase(entry.caseMode, byte));
    }
    // The limit counts the bytes that passed the filter: with digitsOnly and a limit of 3,
    // "a1b2c3d4" becomes "1234" and then "123".
    if (entry.maxLength > 0 && static_cast<int>(filtered.size()) > entry.maxLength)
        filtered.resize(static_cast<std::size_t>(entry.maxLength));
    entry.base.caption = std::move(filtered);
    entry.cursorIndex = textLength(entry);
    entry.anchorIndex = textLength(entry);
    // scrollToCaret moves only as far as it must, so an old offset could stay and hide the start
    // of a new, shorter text. Starting from 0 prevents that.
    entry.scrollX = 0;
    scrollToCaret(dc, entry);
}

bool pressEntry(DrawContext& dc, TextEntry& entry, int px, int py, int button) {
    const Widget& w = entry.base;
    if (!w.visible || !hitTestRounded(px, py, w.left, w.top, w.right, w.bottom, hitRadius(w)) || !w.enabled ||
        button != 1)
        return false;
    entry.base.focused = true;
    entry.caretVisible = true;
    if (entry.selectAllOnClick) {
        entry.anchorIndex = 0;
        entry.cursorIndex = textLength(entry);
    } else {
        entry.cursorIndex = caretFromPointer(dc, entry, px);
        entry.anchorIndex = entry.cursorIndex;
    }
    // Set for either kind of press; motions move the caret from now on until endSelecting clears
    // it.
    entry.selecting = true;
    scrollToCaret(dc, entry);
    return true;
}

// A pointer beyond the right edge maps to a byte outside the area shown, so the scroll follows it
// and the next motion there can reach further into the text.
void dragEntry(DrawContext& dc, TextEntry& entry, int px) {
    entry.cursorIndex = caretFromPointer(dc, entry, px);
    scrollToCaret(dc, entry);
}

void endSelecting(TextEntry& entry) { entry.selecting = false; }

// The order of the blocks decides what a read-only field still does: Return and the caret keys
// come before the editable test, everything that changes text after it.
bool keyEntry(DrawContext& dc, TextEntry& entry, unsigned long keysym, const std::string& typed) {
    if (!entry.base.focused || !entry.base.enabled) return false;
    entry.caretVisible = true;

    if (keysym == kEntryKeyReturn || keysym == kEntryKeyKeypadEnter) {
        // Return counts as taken even with no onActivate set, so it does not go on to another
        // widget.
        if (entry.onActivate) entry.onActivate();
        return true;
    }

    const int length = textLength(entry);
    if (keysym == kEntryKeyLeft || keysym == kEntryKeyRight || keysym == kEntryKeyHome || keysym == kEntryKeyEnd) {
        if (keysym == kEntryKeyLeft) {
            // With a selection, Left and Right go to its edge instead of stepping: for cursor 2
            // and anchor 5, Left gives 2 and Right gives 5.
            if (hasSelection(entry))
                entry.cursorIndex = std::min(entry.cursorIndex, entry.anchorIndex);
            else if (entry.cursorIndex > 0)
                --entry.cursorIndex;
        } else if (keysym == kEntryKeyRight) {
            if (hasSelection(entry))
                entry.cursorIndex = std::max(entry.cursorIndex, entry.anchorIndex);
            else if (entry.cursorIndex < length)
                ++entry.cursorIndex;
        } else if (keysym == kEntryKeyHome) {
            entry.cursorIndex = 0;
        } else {
            entry.cursorIndex = length;
        }
        // Moving the caret by key always drops the selection; these keys do not extend it.
        entry.anchorIndex = entry.cursorIndex;
        scrollToCaret(dc, entry);
        return true;
    }

    if (!entry.editable) return false;

    if (keysym == kEntryKeyBackSpace) {
        if (hasSelection(entry)) {
            removeSelection(entry);
        } else {
            // At the start of the text the key is taken, but finishEdit is skipped, so onChange is
            // not called. Delete at the end behaves the same way.
            if (entry.cursorIndex == 0) return true;
            entry.base.caption.erase(static_cast<std::size_t>(entry.cursorIndex - 1), 1);
            --entry.cursorIndex;
            entry.anchorIndex = entry.cursorIndex;
        }
        return finishEdit(dc, entry);
    }

    if (keysym == kEntryKeyDelete) {
        if (hasSelection(entry)) {
            removeSelection(entry);
        } else {
            if (entry.cursorIndex >= length) return true;
            entry.base.caption.erase(static_cast<std::size_t>(entry.cursorIndex), 1);
            entry.anchorIndex = entry.cursorIndex;
        }
        return finishEdit(dc, entry);
    }

    // The first byte decides whether this is text. Tab, Escape and other control bytes return
    // false here and leave the selection untouched.
    if (typed.empty() || !printable(static_cast<unsigned char>(typed[0]))) return false;
    // Must come before the length test below, or a full field could not be typed over: with a
    // limit of 5 and all of "12345" selected, typing 9 leaves "9".
    if (hasSelection(entry)) removeSelection(entry);
    for (char raw : typed) {
        const unsigned char byte = static_cast<unsigned char>(raw);
        if (!printable(byte)) continue;
        if (entry.digitsOnly && !isDigit(byte)) continue;
        const char shown = applyCase(entry.caseMode, raw);
        // Stands after the filters, so dropped bytes do not use up the limit. The length is read
        // anew for each byte because the insertion below changes it.
        if (entry.maxLength > 0 && textLength(entry) >= entry.maxLength) break;
        entry.base.caption.insert(static_cast<std::size_t>(entry.cursorIndex), 1, shown);
        ++entry.cursorIndex;
    }
    entry.anchorIndex = entry.cursorIndex;
    return finishEdit(dc, entry);
}

// Paints from back to front: fill, outline, selection, text or placeholder, caret. The selection
// has to precede the text, or its rectangle would cover the letters.
void paintEntry(DrawContext& dc, TextEntry& entry) {
    Widget& w = entry.base;
    if (!w.visible) return;
    Display* display = dc.display;
    const Style style = paintStyle(dc, w, entry.disabledTextColour);
    const int x = w.left;
    const int y = w.top;
    const int h = w.bottom - w.top;

    // A copy, so the entry's own background colour does not reach the style used for the outline
    // and the text.
    Style fill = style;
    fill.background = w.enabled ? entry.backgroundColour : entry.disabledBackgroundColour;
    fill.backgroundPixel = allocColour(display, dc.screen, fill.background);
    fill.hasRgb = true;
    const bool smoothFill = fillRounded(dc, fill, w.left, w.top, w.right, w.bottom);

    if (w.focused) {
        Style ring = style;
        ring.frame = entry.focusColour;
        ring.framePixel = allocColour(display, dc.screen, entry.focusColour);
        ring.hasRgb = true;
        ring.lineWidth = scaled(2);
        outlineRounded(dc, ring, w.left, w.top, w.right, w.bottom, smoothFill);
    } else {
        outlineRounded(dc, style, w.left, w.top, w.right, w.bottom, smoothFill);
    }

    const XFontStruct* font = style.font;
    const int o = textOriginXIn(entry, font);

    if (hasSelection(entry) && (w.focused || !entry.hideSelectionUnfocused)) {
        const int a = std::min(entry.cursorIndex, entry.anchorIndex);
        const int b = std::max(entry.cursorIndex, entry.anchorIndex);
        const int x1 = o + prefixWidthIn(entry, font, a) - entry.scrollX;
        const int x2 = o + prefixWidthIn(entry, font, b) - entry.scrollX;
        const int pad = scaled(4);
        // Both extents must be positive before the casts to unsigned below: a field 6 high with a
        // pad of 4 would give -2, which turns into a huge height.
        if (x2 > x1 && h > 2 * pad) {
            XSetForeground(display, dc.gc, allocColour(display, dc.screen, entry.selectionColour));
            XFillRectangle(display, dc.drawable, dc.gc, x1, y + pad, static_cast<unsigned>(x2 - x1),
                           static_cast<unsigned>(h - 2 * pad));
        }
    }

    // Centres the font's ascent and descent in the field. For y 10, height 24, ascent 11 and
    // descent 3 the baseline is 10 + 32 / 2 = 26, so the letters span 15 to 29 with 5 pixels free
    // on either side.
    const int baseline = font ? y + (h + font->ascent - font->descent) / 2 : y;
    const int length = textLength(entry);
    if (font && length > 0) {
        XSetFont(display, dc.gc, font->fid);
        XSetForeground(display, dc.gc, style.textPixel);
        // Asterisks take the positions of the real bytes, so caret, selection and pointer mapping
        // need no separate case for a masked text.
        const bool masked = entry.password && !entry.revealPassword;
        int lx = o - entry.scrollX;
        for (int i = 0; i < length; ++i) {
            // Measured from the start of the text rather than added up glyph by glyph, which puts
            // each byte's edge exactly where the caret and the selection are computed.
            const int next = o + prefixWidthIn(entry, font, i + 1) - entry.scrollX;
            const int cw = next - lx;
            // Per-byte clipping keeps a scrolled text 3 pixels inside the frame.
            if (lx + cw > x + scaled(3) && lx < w.right - scaled(3)) {
                const char glyph = masked ? '*' : w.caption[static_cast<std::size_t>(i)];
                XDrawString(display, dc.drawable, dc.gc, lx, baseline, &glyph, 1);
            }
            lx = next;
        }
    }

    if (length == 0 && font && !entry.placeholder.empty()) {
        XSetFont(display, dc.gc, font->fid);
        XSetForeground(display, dc.gc, allocColour(display, dc.screen, entry.placeholderColour));
        XDrawString(display, dc.drawable, dc.gc, o, baseline, entry.placeholder.data(),
                    static_cast<int>(entry.placeholder.size()));
    }

    if (w.focused && w.enabled && entry.caretVisible) {
        const int cx = o + prefixWidthIn(entry, font, entry.cursorIndex) - entry.scrollX;
        XSetForeground(display, dc.gc, allocColour(display, dc.screen, entry.caretColour));
        // The focus ring left a 2-pixel line width in the shared GC. A thin
        // (zero-width) line is one column wide and includes both end rows.
        setLineWidth(display, dc.gc, 0);
        const int margin = scaled(5);
        XDrawLine(display, dc.drawable, dc.gc, cx, y + margin, cx, w.bottom - margin);
    }

    flushPaint(dc);
}

std::string paintKey(const TextEntry& entry) { return keyOf(entry); }

// The callbacks hold references to the entry and dc, not copies. Both must stay at their addresses
// while the table is in use; an entry moved by a growing vector, for example, would leave them
// dangling.
WidgetEntry widgetEntry(TextEntry& entry, DrawContext& dc) {
    WidgetEntry e;
    e.paint = frameEntry(
        entry, paintEntry, [&entry](DrawContext&) { return widgetExtent(entry.base, true); }, true);
    e.input.hitTest = [&entry](int x, int y) { return pointerOnWidget(entry.base, x, y); };
    e.input.key = [&entry, &dc](KeySym keysym, const std::string& text) { return keyEntry(dc, entry, keysym, text); };
    e.input.press = [&entry, &dc](int x, int y, int b) { return pressEntry(dc, entry, x, y, b); };
    // The position is ignored, so a drag that ends outside the field still stops selecting. Other
    // buttons, and releases without a drag here, are left to other widgets.
    e.input.release = [&entry](int, int, int b) {
        if (b != 1 || !entry.selecting) return ReleaseTaken::NotForThis;
        endSelecting(entry);
        return ReleaseTaken::Taken;
    };
    e.input.motion = [&entry, &dc](int x, int) {
        if (!entry.selecting) return false;
        dragEntry(dc, entry, x);
        return true;
    };
    return e;
}
