// Text entry editing, filters, caret placement and scrolling, without a display:
// the context has no styles, so every byte measures 8 pixels.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "widgets/text_entry.h"
#include "toolkit/toolkit_settings.h"

#include <cstdlib>
#include <string>

#include "frame/themes.h"
#include "toolkit/smooth_style.h"

namespace {

// Puts the theme, the smooth style, the environment variable and the stored settings back to a
// known state on both sides of a test. They are globals that entryInset and makeTextEntry depend
// on, so a leftover smooth style would turn the 8-px inset into 14 and shift the pixel numbers
// below.
struct EntryTest : ::testing::Test {
    DrawContext dc; // no styles: null font, 8 px per byte
    void SetUp() override {
        currentTheme = nullptr;
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        // Reread after the variable is removed; in the other order the stored settings would still
        // hold its old value.
        toolkitSettings() = readToolkitSettings();
    }
    void TearDown() override {
        currentTheme = nullptr;
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    // A 60 x 24 field at (10, 5), like the monitor's "Top:" field.
    TextEntry entry(const std::string& text = "Sample text", int width = 60) {
        TextEntry e = makeTextEntry(10, 5, width, 24);
        e.base.caption = text;
        // The caption is assigned directly, so both indices must be moved by hand: makeTextEntry
        // leaves them at 11, past the end of a shorter text such as "abcd". Equal indices mean no
        // selection. scrollX stays 0 even for text wider than the field, unlike after
        // setEntryText.
        e.cursorIndex = e.anchorIndex = static_cast<int>(text.size());
        return e;
    }
};

} // namespace

TEST_F(EntryTest, ConstructionValues) {
    TextEntry e = makeTextEntry(10, 5, 60, 24);
    EXPECT_EQ(e.base.className, "GtkEntry");
    EXPECT_EQ(e.base.caption, "Sample text");
    // Caret and anchor start behind the 11 bytes of "Sample text", so nothing is selected.
    EXPECT_EQ(e.cursorIndex, 11);
    EXPECT_EQ(e.anchorIndex, 11);
    // Construction does not scroll to the caret: 11 bytes are 88 px, far more than the 44-px text
    // area, and the offset is still 0.
    EXPECT_EQ(e.scrollX, 0);
    EXPECT_EQ(e.placeholder, "Type here...");
    EXPECT_TRUE(e.editable);
    EXPECT_TRUE(e.caretVisible);
    EXPECT_FALSE(e.selecting);
    EXPECT_EQ(e.backgroundColour, (Rgb{255, 255, 255}));
    EXPECT_EQ(e.focusColour, (Rgb{60, 120, 200}));
    EXPECT_EQ(e.caretColour, (Rgb{20, 20, 20}));
}

TEST_F(EntryTest, ThemeSuppliesColoursAtConstruction) {
    const Theme* theme = &kThemes[0];
    // SetUp cleared currentTheme, so these colours can come from the argument alone.
    TextEntry e = makeTextEntry(0, 0, 60, 24, theme);
    const Palette& p = theme->palette;
    EXPECT_EQ(e.backgroundColour, p.background);
    EXPECT_EQ(e.disabledBackgroundColour, p.surface);
    EXPECT_EQ(e.focusColour, p.accent);
    EXPECT_EQ(e.selectionColour, p.selection);
    EXPECT_EQ(e.placeholderColour, p.muted);
    EXPECT_EQ(e.disabledTextColour, p.muted);
    EXPECT_EQ(e.caretColour, p.foreground);
}

TEST_F(EntryTest, PrefixWidthWithoutStyles) {
    TextEntry e = entry("abcd");
    EXPECT_EQ(prefixWidth(dc, e, 0), 0);
    // A negative count gives 0, just as an oversized one is cut to the text: callers may pass an
    // index that is out of range.
    EXPECT_EQ(prefixWidth(dc, e, -3), 0);
    EXPECT_EQ(prefixWidth(dc, e, 3), 24);
    EXPECT_EQ(prefixWidth(dc, e, 99), 32); // cut to the text length
    EXPECT_EQ(prefixWidth(dc, e, 2), 16);
}

// A row holds the state before the key, the key itself and the state expected after it. Rows are
// filled by position and leave out trailing defaults, so a new flag belongs at the end; put
// elsewhere, it would shift the values of the existing rows.
struct KeyCase {
    const char* name;
    std::string text;
    // Byte indices in either order: caret 4 with anchor 1 selects the same bytes 1 to 3 as caret 1
    // with anchor 4.
    int caret, anchor;
    unsigned long keysym;
    std::string typed;
    std::string wantText;
    int wantCaret, wantAnchor;
    // wantTaken is the return value of keyEntry, wantOnChange whether onChange runs exactly once
    // or not at all. They differ for keys that are used but edit nothing, such as Left or
    // BackSpace at the start.
    bool wantTaken, wantOnChange;
    // flags
    bool digitsOnly = false;
    // 1 upper-cases and 2 lower-cases typed letters; 0 and 3 leave them as they are. Text already
    // in the field keeps its case: "x" stays "x" when "aB" arrives as "AB".
    int caseMode = 0;
    // 0 means no limit. With limit 3, text "1" and caret 0, typing "234" inserts 2 and 3 before
    // the 1, then drops the 4: "231", caret 2.
    int maxLength = 0;
    bool editable = true;
    bool focused = true;
    bool enabled = true;
};

TEST_F(EntryTest, KeyEditingTable) {
    const unsigned long kLetter = 0x61; // the keysym is irrelevant for typing: the bytes decide
    // Typing counts as a change once its first byte is printable, even when the filter or the
    // limit lets nothing in, so those rows expect onChange with unchanged text. If the first byte
    // is not printable, the key is refused and the selection survives. The literal "a\x01" "b" is
    // split because a hex escape would otherwise swallow the b as another digit.
    KeyCase cases[] = {
        {"Return without onActivate", "abc", 1, 1, kEntryKeyReturn, "\r", "abc", 1, 1, true, false},
        {"keypad Enter", "abc", 1, 1, kEntryKeyKeypadEnter, "\r", "abc", 1, 1, true, false},
        {"Left", "abc", 2, 2, kEntryKeyLeft, "", "abc", 1, 1, true, false},
        {"Left at start", "abc", 0, 0, kEntryKeyLeft, "", "abc", 0, 0, true, false},
        {"Left collapses selection to its left end", "abcde", 4, 1, kEntryKeyLeft, "", "abcde", 1, 1, true, false},
        {"Left with caret already at left end", "abcde", 1, 4, kEntryKeyLeft, "", "abcde", 1, 1, true, false},
        {"Right", "abc", 1, 1, kEntryKeyRight, "", "abc", 2, 2, true, false},
        {"Right at end", "abc", 3, 3, kEntryKeyRight, "", "abc", 3, 3, true, false},
        {"Right collapses selection to its right end", "abcde", 1, 4, kEntryKeyRight, "", "abcde", 4, 4, true, false},
        {"Home clears selection", "abc", 2, 3, kEntryKeyHome, "", "abc", 0, 0, true, false},
        {"End", "abc", 0, 1, kEntryKeyEnd, "", "abc", 3, 3, true, false},
        {"BackSpace at start", "abc", 0, 0, kEntryKeyBackSpace, "\b", "abc", 0, 0, true, false},
        {"BackSpace", "abc", 2, 2, kEntryKeyBackSpace, "\b", "ac", 1, 1, true, true},
        {"BackSpace removes just the selection", "abcde", 4, 1, kEntryKeyBackSpace, "\b", "ae", 1, 1, true, true},
        {"Delete at end", "abc", 3, 3, kEntryKeyDelete, "", "abc", 3, 3, true, false},
        {"Delete", "abc", 1, 1, kEntryKeyDelete, "", "ac", 1, 1, true, true},
        {"Delete removes just the selection", "abcde", 1, 4, kEntryKeyDelete, "", "ae", 1, 1, true, true},
        {"typing inserts at the caret", "abc", 1, 1, kLetter, "xy", "axybc", 3, 3, true, true},
        {"typing replaces the selection", "abcde", 4, 1, kLetter, "x", "axe", 2, 2, true, true},
        {"control bytes after the first are skipped", "", 0, 0, kLetter, "a\x01" "b", "ab", 2, 2, true, true},
        {"first byte not printable", "abc", 3, 0, kLetter, "\x01", "abc", 3, 0, false, false},
        {"byte 0x80 and above", "abc", 3, 0, kLetter, "\xc3\xa9", "abc", 3, 0, false, false},
        {"no typed bytes", "abc", 1, 1, 0xffe1 /* Shift */, "", "abc", 1, 1, false, false},
        {"digitsOnly drops a letter but takes the key", "12", 2, 2, kLetter, "a", "12", 2, 2, true, true,
         true},
        {"digitsOnly keeps the digits of a mixed string", "", 0, 0, kLetter, "a1b2", "12", 2, 2, true, true,
         true},
        {"caseMode 1 upper-cases", "x", 1, 1, kLetter, "aB", "xAB", 3, 3, true, true, false, 1},
        {"caseMode 2 lower-cases", "x", 1, 1, kLetter, "aB", "xab", 3, 3, true, true, false, 2},
        {"other caseMode leaves letters", "x", 1, 1, kLetter, "aB", "xaB", 3, 3, true, true, false, 3},
        {"maxLength reached inserts nothing", "123", 3, 3, kLetter, "4", "123", 3, 3, true, true, true, 0, 3},
        {"maxLength stops mid-string", "1", 0, 0, kLetter, "234", "231", 2, 2, true, true, false, 0, 3},
        {"not editable: Home", "abc", 2, 2, kEntryKeyHome, "", "abc", 0, 0, true, false, false, 0, 0, false},
        {"not editable: End", "abc", 0, 0, kEntryKeyEnd, "", "abc", 3, 3, true, false, false, 0, 0, false},
        {"not editable: Return", "abc", 1, 1, kEntryKeyReturn, "\r", "abc", 1, 1, true, false, false, 0, 0, false},
        {"not editable: BackSpace", "abc", 2, 2, kEntryKeyBackSpace, "\b", "abc", 2, 2, false, false, false, 0, 0,
         false},
        {"not editable: typing", "abc", 2, 2, kLetter, "x", "abc", 2, 2, false, false, false, 0, 0, false},
        {"not focused: Return", "abc", 1, 1, kEntryKeyReturn, "\r", "abc", 1, 1, false, false, false, 0, 0, true,
         false},
        {"not focused: typing", "abc", 1, 1, kLetter, "x", "abc", 1, 1, false, false, false, 0, 0, true, false},
        {"disabled: Left", "abc", 2, 2, kEntryKeyLeft, "", "abc", 2, 2, false, false, false, 0, 0, true, true, false},
        {"disabled: typing", "abc", 2, 2, kLetter, "x", "abc", 2, 2, false, false, false, 0, 0, true, true,
         false},
    };
    for (const KeyCase& c : cases) {
        // A fresh entry per row, so no text, flag or callback carries over from the row before.
        TextEntry e = entry(c.text);
        // Set after entry(), which has put both indices at the end of the text.
        e.cursorIndex = c.caret;
        e.anchorIndex = c.anchor;
        e.digitsOnly = c.digitsOnly;
        e.caseMode = c.caseMode;
        e.maxLength = c.maxLength;
        e.editable = c.editable;
        e.base.focused = c.focused;
        e.base.enabled = c.enabled;
        int changes = 0;
        // Counting rather than setting a flag also catches a callback that runs twice for one key.
        e.onChange = [&changes] { ++changes; };
        const bool taken = keyEntry(dc, e, c.keysym, c.typed);
        EXPECT_EQ(taken, c.wantTaken) << c.name;
        EXPECT_EQ(e.base.caption, c.wantText) << c.name;
        EXPECT_EQ(e.cursorIndex, c.wantCaret) << c.name;
        EXPECT_EQ(e.anchorIndex, c.wantAnchor) << c.name;
        EXPECT_EQ(changes, c.wantOnChange ? 1 : 0) << c.name;
    }
}

TEST_F(EntryTest, ReturnAndKeypadEnterActivateButDoNotChange) {
    // The table above leaves onActivate unset and so covers a missing handler; here it is set and
    // must run once per key. The typed "\r" must not count as an edit.
    for (unsigned long key : {kEntryKeyReturn, kEntryKeyKeypadEnter}) {
        TextEntry e = entry("20");
        e.base.focused = true;
        int activations = 0, changes = 0;
        e.onActivate = [&activations] { ++activations; };
        e.onChange = [&changes] { ++changes; };
        EXPECT_TRUE(keyEntry(dc, e, key, "\r"));
        EXPECT_EQ(activations, 1);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(EntryTest, EveryKeyShowsTheCaret) {
    TextEntry e = entry("abc");
    e.base.focused = true;
    // Hidden beforehand, since a new entry starts with the caret shown and the check would pass
    // without keyEntry doing anything.
    e.caretVisible = false;
    keyEntry(dc, e, kEntryKeyHome, "");
    EXPECT_TRUE(e.caretVisible);
}

TEST_F(EntryTest, SetEntryTextFiltersCutsAndMovesCaretToEnd) {
    struct Case {
        const char* name;
        bool digitsOnly;
        int caseMode;
        // Applied to what the filter lets through: "1a2b3c4" becomes "1234" and is cut to "123".
        // Cutting the raw text first would leave "1a2" and end as "12".
        int maxLength;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain, control bytes kept", false, 0, 0, "a\tb", "a\tb"},
        {"digits only", true, 0, 0, "a1b2 3", "123"},
        {"upper case", false, 1, 0, "Top 2", "TOP 2"},
        {"lower case", false, 2, 0, "Top 2", "top 2"},
        {"maxLength cuts", false, 0, 3, "12345", "123"},
        {"maxLength counts after filtering", true, 0, 3, "1a2b3c4", "123"},
        {"maxLength 0 means no limit", false, 0, 0, "12345", "12345"},
        {"empty", false, 0, 3, "", ""},
    };
    for (const Case& c : cases) {
        TextEntry e = entry("old text");
        // A selection from 1 to 5 and a scroll of 40 px are left over on purpose: setEntryText has
        // to replace all three values, or the old ones would point into text that is gone.
        e.cursorIndex = 1;
        e.anchorIndex = 5;
        e.scrollX = 40;
        e.digitsOnly = c.digitsOnly;
        e.caseMode = c.caseMode;
        e.maxLength = c.maxLength;
        int changes = 0;
        e.onChange = [&changes] { ++changes; };
        setEntryText(dc, e, c.text);
        EXPECT_EQ(e.base.caption, c.want) << c.name;
        EXPECT_EQ(e.cursorIndex, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(e.anchorIndex, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(e.scrollX, 0) << c.name; // every result fits the 44-px area
        // Setting the text from the program does not call onChange, unlike typing, so a handler
        // that sets the text again does not trigger itself through it.
        EXPECT_EQ(changes, 0) << c.name;
    }
}

TEST_F(EntryTest, SetEntryTextScrollsALongTextToItsEnd) {
    TextEntry e = entry("");
    setEntryText(dc, e, "0123456789"); // 80 px in a 44-px text area
    // The caret sits behind the last byte at 80 px; a scroll of 36 puts it exactly on the right
    // edge of the 44-px area.
    EXPECT_EQ(e.scrollX, 80 - 44);
}

TEST_F(EntryTest, InsetAndTextAreaFollowSmoothDrawing) {
    // The inset applies on both sides, which gives the 44-px area of a 60-px field: 60 - 2 * 8.
    // The smooth inset of 14 leaves 60 - 2 * 14 = 32.
    EXPECT_EQ(entryInset(), 8);
    // 40 px of text: fits the plain 44-px area, overflows the smooth 32-px one.
    TextEntry plain = entry("");
    setEntryText(dc, plain, "12345");
    EXPECT_EQ(plain.scrollX, 0);

    smoothStyle.enabled = true;
    EXPECT_EQ(entryInset(), 14);
    TextEntry smooth = entry("");
    setEntryText(dc, smooth, "12345");
    EXPECT_EQ(smooth.scrollX, 40 - 32);
    // The origin does not include the scroll: scrollX is 8 here and the result is still left edge
    // plus inset. Code that places a glyph or the caret has to subtract scrollX itself.
    EXPECT_EQ(textOriginX(dc, smooth), 10 + 14);

    // "off" overrides smoothStyle.enabled, which is still true, and takes the inset back to the
    // plain 8. The settings are reread because they are held as a stored copy.
    setenv("ORVANTIS_ROUNDED", "off", 1);
    toolkitSettings() = readToolkitSettings();

    EXPECT_EQ(entryInset(), 8);
}

TEST_F(EntryTest, InsetRoundsAndBoundsTheRadiusBase) {
    smoothStyle.enabled = true;
    smoothStyle.radiusBase = 100; // bounded to 40: 36
    // The inset is nine tenths of the bounded radius: 40 * 0.9 = 36. Without the bound, 100 would
    // give 90 and leave a 60-px field no room for text.
    EXPECT_EQ(entryInset(), 36);
    smoothStyle.radiusBase = -5; // bounded to 0
    EXPECT_EQ(entryInset(), 0);
    smoothStyle.radiusBase = 15; // 13.5 rounds away from zero
    EXPECT_EQ(entryInset(), 14);
}

TEST_F(EntryTest, TextOriginFollowsAlignment) {
    // left 10, width 61: text area 45; "ab" is 16 px, so 29 px are free.
    struct Case {
        // 1 centres and 2 or more aligns right; 0 and below aligns left. Free space is handed out
        // only if there is some, so overflowing text starts at the inset whatever the alignment.
        int alignment;
        std::string text;
        int want;
    } cases[] = {
        {0, "ab", 18},
        {-1, "ab", 18},
        {1, "ab", 18 + 14}, // half of 29, rounded down
        {2, "ab", 18 + 29},
        {7, "ab", 18 + 29},
        {2, "", 18},           // empty text stays at the inset
        {1, "0123456", 18},    // 56 px: no free space
    };
    for (const Case& c : cases) {
        // An odd width makes the free space odd, so rounding shows; with 60 px the 28 free pixels
        // would halve evenly.
        TextEntry e = entry(c.text, 61);
        e.alignment = c.alignment;
        EXPECT_EQ(textOriginX(dc, e), c.want) << c.alignment << " '" << c.text << "'";
    }
}

TEST_F(EntryTest, ScrollToCaretKeepsTheCaretInsideTheTextArea) {
    // 60-px field, 44-px area, 8 px per byte.
    struct Case {
        int caret;
        // The scroll moves just as far as needed. For caret 2 at 16 px and scroll 30 it drops to
        // 16, with the caret on the left edge; for caret 8 at 64 px the caret shows at 64 - 30 =
        // 34, so 30 stays.
        int scrollBefore;
        int want;
    } cases[] = {
        {10, 0, 80 - 44}, // caret past the right end
        {6, 0, 48 - 44},
        {5, 0, 0},        // 40 px fits
        {2, 30, 16},      // caret left of the visible part
        {0, 30, 0},
        {3, -7, 0},       // never negative
        {8, 30, 30},      // already visible: unchanged
    };
    for (const Case& c : cases) {
        TextEntry e = entry("0123456789");
        e.cursorIndex = e.anchorIndex = c.caret;
        e.scrollX = c.scrollBefore;
        scrollToCaret(dc, e);
        EXPECT_EQ(e.scrollX, c.want) << "caret " << c.caret << " scroll " << c.scrollBefore;
        const int caretX = prefixWidth(dc, e, e.cursorIndex) - e.scrollX;
        EXPECT_GE(caretX, 0);
        // 44 itself is allowed: a caret behind the last visible byte stands on the right edge of
        // the area.
        EXPECT_LE(caretX, 44);
    }
}

TEST_F(EntryTest, CaretFromPointerPicksNearestBoundaryTiesToEarlier) {
    TextEntry e = entry("abcd"); // origin 18, boundaries at 18, 26, 34, 42, 50
    struct Case {
        int px;
        int want;
    } cases[] = {
        {18, 0}, {22, 0} /* halfway 0|1 */, {23, 1}, {30, 1} /* halfway 1|2 */, {31, 2},
        {50, 4}, {500, 4}, {-100, 0},
    };
    // Pixel 22 is 4 px from both 18 and 26 and goes to the earlier boundary 0; pixel 23 is nearer
    // to 26 and gives 1. Pointers beyond either end give the first or last index.
    for (const Case& c : cases) EXPECT_EQ(caretFromPointer(dc, e, c.px), c.want) << c.px;

    e.scrollX = 16; // two bytes scrolled out: byte 2 starts at the origin
    EXPECT_EQ(caretFromPointer(dc, e, 18), 2);
    // The scroll moves byte 2 to 18 and byte 3 to 26, so 22 is again a tie and goes to the earlier
    // one.
    EXPECT_EQ(caretFromPointer(dc, e, 22), 2);
}

TEST_F(EntryTest, PressFocusesAndPlacesCaret) {
    TextEntry e = entry("abcd"); // field 10..70 x 5..29
    // 27 is 9 px into the text, nearest to the boundary at 8, so the caret goes to 1.
    EXPECT_TRUE(pressEntry(dc, e, 27, 15, 1));
    EXPECT_TRUE(e.base.focused);
    EXPECT_TRUE(e.selecting);
    EXPECT_EQ(e.cursorIndex, 1);
    EXPECT_EQ(e.anchorIndex, 1);

    e.caretVisible = false;
    EXPECT_TRUE(pressEntry(dc, e, 70, 29, 1)); // right and bottom edges belong to the field
    EXPECT_TRUE(e.caretVisible);
    EXPECT_EQ(e.cursorIndex, 4);
}

TEST_F(EntryTest, PressNotTaken) {
    struct Case {
        const char* name;
        int px, py, button;
        bool visible, enabled;
    } cases[] = {
        {"outside right", 71, 15, 1, true, true},
        {"outside top", 30, 4, 1, true, true},
        {"button 3", 30, 15, 3, true, true},
        {"disabled", 30, 15, 1, true, false},
        {"invisible", 30, 15, 1, false, true},
    };
    for (const Case& c : cases) {
        TextEntry e = entry("abcd");
        e.base.visible = c.visible;
        e.base.enabled = c.enabled;
        EXPECT_FALSE(pressEntry(dc, e, c.px, c.py, c.button)) << c.name;
        EXPECT_FALSE(e.base.focused) << c.name;
        EXPECT_FALSE(e.selecting) << c.name;
        // Still where entry() put it; an accepted press at 30 would have moved it to 1, the
        // earlier side of the tie between 8 and 16 px.
        EXPECT_EQ(e.cursorIndex, 4) << c.name;
    }
}

TEST_F(EntryTest, PressWithSelectAllOnClickSelectsEverything) {
    TextEntry e = entry("abcd");
    e.selectAllOnClick = true;
    // An ordinary press at 20 would put both indices at 0; the flag replaces that with anchor 0
    // and caret at the end.
    EXPECT_TRUE(pressEntry(dc, e, 20, 15, 1));
    EXPECT_EQ(e.anchorIndex, 0);
    EXPECT_EQ(e.cursorIndex, 4);
}

TEST_F(EntryTest, DragExtendsSelectionFromTheAnchorUntilRelease) {
    TextEntry e = entry("abcd");
    // The press sets the anchor and the selecting state that the drags build on, hence ASSERT.
    ASSERT_TRUE(pressEntry(dc, e, 26, 15, 1)); // caret 1
    dragEntry(dc, e, 42);
    EXPECT_EQ(e.anchorIndex, 1);
    EXPECT_EQ(e.cursorIndex, 3);
    // The caret may cross the anchor: the selection now runs backwards, from 1 to 0, with the
    // anchor unmoved.
    dragEntry(dc, e, 0); // back past the start
    EXPECT_EQ(e.anchorIndex, 1);
    EXPECT_EQ(e.cursorIndex, 0);
    EXPECT_TRUE(e.selecting);
    endSelecting(e);
    EXPECT_FALSE(e.selecting);
    // Release ends the drag but keeps the caret, and with it the selection.
    EXPECT_EQ(e.cursorIndex, 0);
}

TEST_F(EntryTest, DragScrollsALongTextToFollowTheCaret) {
    TextEntry e = entry("0123456789"); // 80 px in a 44-px area
    e.cursorIndex = e.anchorIndex = 0;
    ASSERT_TRUE(pressEntry(dc, e, 18, 15, 1));
    // The pointer is far past the field, so the caret goes to the last index, 10, and the view
    // follows it to the end of the text.
    dragEntry(dc, e, 1000);
    EXPECT_EQ(e.cursorIndex, 10);
    EXPECT_EQ(e.scrollX, 80 - 44);
}
