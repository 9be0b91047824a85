// Text entry painting on the test X server: caret column, per-byte clipping at
// the field's edges, password glyphs, placeholder, focus ring, selection and
// disabled fill, probed pixel by pixel.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "widgets/text_entry.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/themes.h"
#include "support/test_support.h"
#include "support/widget_window.h"
#include "toolkit/colours.h"
#include "toolkit/smooth_style.h"

namespace {

using testsupport::rgb24;

// The colours differ from one another, so a probed pixel tells whether window, outline or text was
// painted there.
const Rgb kWindowColour{0, 90, 0};
const Rgb kFrameColour{60, 60, 60};
const Rgb kTextColour{20, 20, 20};

// Opens a window for each test and builds entries through setEntryText, which filters, puts the
// caret at the end and scrolls. Text is measured through the window's context here, so tests take
// the byte width from prefixWidth instead of assuming 8 px.
struct EntryX : testsupport::WidgetWindowTest {
    void SetUp() override {
        openWidgetWindow(400, 300, kWindowColour, {{225, 225, 225}, {120, 120, 120}, kFrameColour, kTextColour});
    }

    TextEntry entry(int x, int y, int width, int height, const std::string& text) {
        TextEntry e = makeTextEntry(x, y, width, height);
        setEntryText(dc, e, text);
        return e;
    }
};

} // namespace

TEST_F(EntryX, CaretIsOneColumnInCaretColourAtTheCaretPosition) {
    TextEntry e = entry(20, 20, 120, 30, "abc");
    e.base.focused = true;
    // The default caret colour, {20, 20, 20}, equals kTextColour; without a colour of its own a
    // glyph pixel could pass for the caret.
    e.caretColour = {200, 0, 0};
    paintEntry(dc, e);
    const int cw = prefixWidth(dc, e, 1);
    const int cx = textOriginX(dc, e) + prefixWidth(dc, e, e.cursorIndex) - e.scrollX;
    // Holds only if the three bytes are equally wide and nothing is scrolled; the probes below
    // rely on it, so the test stops here otherwise.
    ASSERT_EQ(cx, 20 + 8 + 3 * cw);
    // The caret runs from 5 px below the top to 5 px above the bottom, both ends included: rows 25
    // to 45 of a field from 20 to 50.
    for (int y = 20 + 5; y <= 50 - 5; ++y) EXPECT_EQ(pixel(cx, y), rgb24(e.caretColour)) << "row " << y;
    EXPECT_NE(pixel(cx, 20 + 4), rgb24(e.caretColour));
    EXPECT_NE(pixel(cx, 50 - 4), rgb24(e.caretColour));
    EXPECT_NE(pixel(cx - 1, 35), rgb24(e.caretColour));
    EXPECT_NE(pixel(cx + 1, 35), rgb24(e.caretColour));

    // Moving the caret moves the column; an unfocused entry has none.
    ASSERT_TRUE(keyEntry(dc, e, kEntryKeyHome, ""));
    paintEntry(dc, e);
    EXPECT_EQ(pixel(28, 35), rgb24(e.caretColour));
    // The repaint must also clear the old column, not just draw the new one.
    EXPECT_EQ(countColour(cx, 20, 1, 30, e.caretColour), 0);
    e.base.focused = false;
    paintEntry(dc, e);
    // 121 by 31 because the outline's right and bottom edges lie at x + width and y + height, 140
    // and 50.
    EXPECT_EQ(countColour(20, 20, 121, 31, e.caretColour), 0);
}

TEST_F(EntryX, SmoothInsetMovesTheCaret) {
    // Switched on before the entry is made, since setEntryText already scrolls by the inset in
    // force.
    smoothStyle.enabled = true;
    TextEntry e = entry(20, 20, 120, 30, "ab");
    e.base.focused = true;
    e.caretColour = {200, 0, 0};
    paintEntry(dc, e);
    const int cw = prefixWidth(dc, e, 1);
    EXPECT_EQ(pixel(20 + 14 + 2 * cw, 35), rgb24(e.caretColour));
    EXPECT_NE(pixel(20 + 8 + 2 * cw, 35), rgb24(e.caretColour));
}

TEST_F(EntryX, ScrolledTextIsClippedByteWiseThreePixelsInsideTheField) {
    // "M" fills its cell almost edge to edge, so a glyph drawn partly inside
    // the margin would leave pixels there.
    TextEntry probe = entry(0, 0, 60, 30, "M");
    const int cw = prefixWidth(dc, probe, 1);
    ASSERT_GT(cw, 3);
    const int x = 20;
    const int o = x + 8;
    // Byte 1 ends exactly at x + 3 and byte 15 starts exactly at right - 3:
    // both fall outside the drawable band, their neighbours inside it.
    const int scroll = o + 2 * cw - (x + 3);
    // Continuing with cw = 8: byte 15 starts at 28 + 120 - 21 = 127 and right is 130. The band
    // from 23 to 127 holds exactly bytes 2 to 14.
    const int right = o + 15 * cw - scroll + 3;
    TextEntry e = entry(x, 20, right - x, 30, std::string(30, 'M'));
    // Replaces the scroll to the end that setEntryText has set; painting has to use this value as
    // it stands.
    e.scrollX = scroll;
    e.cursorIndex = e.anchorIndex = 0;
    paintEntry(dc, e);

    // Rows away from the rounded corners; the outline itself is frame-coloured.
    const int top = 20 + 7;
    const int rows = 30 - 14;
    EXPECT_EQ(countColour(0, top, x + 3, rows, kTextColour), 0) << "left margin and beyond";
    EXPECT_EQ(countColour(right - 3, top, 400 - (right - 3), rows, kTextColour), 0) << "right margin and beyond";
    EXPECT_GT(countColour(x + 3, top, cw, rows, kTextColour), 0) << "byte 2 is drawn";
    EXPECT_GT(countColour(right - 3 - cw, top, cw, rows, kTextColour), 0) << "byte 14 is drawn";
}

TEST_F(EntryX, PasswordDrawsStarsAtTheLettersPositions) {
    TextEntry secret = entry(20, 20, 120, 30, "ab");
    secret.password = true;
    // The literal text "**" is the reference. The four fields share x and differ in y by 60 px, so
    // their text regions can be compared pixel for pixel.
    TextEntry stars = entry(20, 80, 120, 30, "**");
    TextEntry revealed = entry(20, 140, 120, 30, "ab");
    revealed.password = true;
    revealed.revealPassword = true;
    TextEntry plain = entry(20, 200, 120, 30, "ab");
    paintEntry(dc, secret);
    paintEntry(dc, stars);
    paintEntry(dc, revealed);
    paintEntry(dc, plain);

    const int ox = 20 + 8;
    const int width = 2 * prefixWidth(dc, plain, 1) + 2;
    const auto secretText = region(ox, 25, width, 20);
    const auto starsText = region(ox, 85, width, 20);
    const auto revealedText = region(ox, 145, width, 20);
    const auto plainText = region(ox, 205, width, 20);
    // Two empty regions would compare equal and hide a failed read.
    ASSERT_FALSE(secretText.empty());
    EXPECT_EQ(secretText, starsText);
    EXPECT_NE(secretText, plainText);
    EXPECT_EQ(revealedText, plainText);
    EXPECT_GT(countColour(ox, 25, width, 20, kTextColour), 0);
}

TEST_F(EntryX, PlaceholderOnlyWhileEmpty) {
    TextEntry e = entry(20, 20, 150, 30, "");
    e.placeholderColour = {0, 0, 230};
    paintEntry(dc, e);
    EXPECT_GT(countColour(28, 25, 120, 20, e.placeholderColour), 0);
    EXPECT_EQ(countColour(28, 25, 120, 20, kTextColour), 0);

    e.base.enabled = false;
    e.base.focused = true;
    paintEntry(dc, e);
    EXPECT_GT(countColour(28, 25, 120, 20, e.placeholderColour), 0) << "disabled and focused too";

    e.base.enabled = true;
    setEntryText(dc, e, "20");
    paintEntry(dc, e);
    EXPECT_EQ(countColour(28, 25, 120, 20, e.placeholderColour), 0);
}

TEST_F(EntryX, FocusRingAndFill) {
    TextEntry e = entry(20, 20, 120, 30, "");
    // With neither text nor placeholder, the probes inside the field see nothing but its fill.
    e.placeholder.clear();
    e.backgroundColour = {250, 240, 200};
    paintEntry(dc, e);
    EXPECT_EQ(pixel(20, 35), rgb24(kFrameColour));
    EXPECT_EQ(pixel(21, 35), rgb24(e.backgroundColour));
    EXPECT_EQ(pixel(80, 35), rgb24(e.backgroundColour));

    e.base.focused = true;
    e.caretVisible = false;
    paintEntry(dc, e);
    // Focus recolours the same outline column that showed kFrameColour before; the ring is not
    // drawn outside it.
    EXPECT_EQ(pixel(20, 35), rgb24(e.focusColour));
    EXPECT_EQ(pixel(80, 20), rgb24(e.focusColour));

    e.base.enabled = false;
    paintEntry(dc, e);
    // Still focused at this point: the disabled fill does not depend on focus.
    EXPECT_EQ(pixel(80, 35), rgb24(e.disabledBackgroundColour));
}

TEST_F(EntryX, SelectionFillCoversTheSelectedBytes) {
    TextEntry e = entry(20, 20, 150, 30, "abcdef");
    e.anchorIndex = 1;
    e.cursorIndex = 4;
    const int cw = prefixWidth(dc, e, 1);
    const int x1 = 28 + cw;
    // The fill covers the half-open range from x1 to x2: bytes 1 to 3 are selected, x2 - 1 is its
    // last column and x2 already belongs to byte 4.
    const int x2 = 28 + 4 * cw;
    paintEntry(dc, e);
    // Row y + 5 lies above the glyphs.
    EXPECT_EQ(pixel(x1, 25), rgb24(e.selectionColour));
    EXPECT_EQ(pixel(x2 - 1, 25), rgb24(e.selectionColour));
    EXPECT_NE(pixel(x1 - 1, 25), rgb24(e.selectionColour));
    EXPECT_NE(pixel(x2, 25), rgb24(e.selectionColour));
    // The fill starts 4 px below the field's top; row 23 stays free of it.
    EXPECT_EQ(pixel(x1, 20 + 4), rgb24(e.selectionColour));
    EXPECT_NE(pixel(x1, 20 + 3), rgb24(e.selectionColour));

    // Until here the entry was unfocused and the selection still showed; this flag hides it, and
    // focus brings it back without touching the indices.
    e.hideSelectionUnfocused = true;
    paintEntry(dc, e);
    EXPECT_EQ(countColour(21, 21, 148, 28, e.selectionColour), 0);
    e.base.focused = true;
    paintEntry(dc, e);
    EXPECT_EQ(pixel(x1, 25), rgb24(e.selectionColour));
}

TEST_F(EntryX, DisabledTextColour) {
    TextEntry e = entry(20, 20, 120, 30, "MM");
    e.base.enabled = false;
    e.disabledTextColour = {200, 0, 200};
    paintEntry(dc, e);
    EXPECT_GT(countColour(28, 25, 14, 20, e.disabledTextColour), 0);
    // The disabled colour replaces the normal text colour, so no pixel of the latter may remain.
    EXPECT_EQ(countColour(28, 25, 14, 20, kTextColour), 0);
}
