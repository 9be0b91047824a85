// List view without a display: construction content and theme colours, text
// shortening, visible row counts, press-to-row mapping, arrow-key navigation
// and scrolling to the selection. Null fonts measure 8 pixels per byte.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "widgets/list_view.h"
#include "toolkit/toolkit_settings.h"

#include "frame/themes.h"
#include "toolkit/smooth_style.h"

namespace {

// Same values as XK_Left, XK_Up, XK_Right and XK_Down in the X11 keysym headers.
constexpr KeySym kLeft = 0xff51;
constexpr KeySym kUp = 0xff52;
constexpr KeySym kRight = 0xff53;
constexpr KeySym kDown = 0xff54;

// The monitor's device list: 920 x 230 at (20, 300).
ListView deviceList(int rows) {
    // A new list already holds six sample rows, so they are cleared before the device rows go in.
    // The three sample columns stay, while each row added here has only two cells.
    ListView list = makeListView(20, 300, 920, 230);
    clearRows(list);
    for (int i = 0; i < rows; ++i) addRow(list, {"sd" + std::to_string(i), "0 B/s"});
    return list;
}

// Smooth drawing would round off the corners of the hit test, and a theme
// would change the construction colours; both are reset around every test.
struct ListTest : ::testing::Test {
    // The variable is removed before the settings are read again, so the new reading cannot pick
    // it up from the environment the tests were started in.
    void SetUp() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
        savedTheme = currentTheme;
        // With no current theme, a list made without a theme argument gets the built-in colours
        // that SampleContentAndDefaults expects.
        currentTheme = nullptr;
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        currentTheme = savedTheme;
    }
    // Borrowed, not owned: it only carries the pointer from SetUp to TearDown.
    const Theme* savedTheme = nullptr;
};

using ListConstruction = ListTest;
using ListPress = ListTest;
using ListKeys = ListTest;

} // namespace

TEST_F(ListConstruction, SampleContentAndDefaults) {
    ListView list = makeListView(20, 300, 920, 230);
    EXPECT_EQ(list.base.className, "TListView");
    EXPECT_EQ(list.base.caption, "TListView");
    EXPECT_EQ(list.viewStyle, ViewStyle::Report);
    // ASSERT rather than EXPECT: with fewer than three columns the indexing below would read past
    // the end of the vector.
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[0].title, "Name");
    EXPECT_EQ(list.columns[0].width, 130);
    EXPECT_EQ(list.columns[1].title, "Size");
    EXPECT_EQ(list.columns[1].width, 70);
    EXPECT_EQ(list.columns[2].title, "Type");
    EXPECT_EQ(list.columns[2].width, 110);
    const std::vector<std::vector<std::string>> rows = {
        {"alpha.txt", "12 KB", "Text file"},  {"beta.png", "340 KB", "PNG image"},
        {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
        {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"},
    };
    EXPECT_EQ(list.rows, rows);
    EXPECT_EQ(list.selectedIndex, 0);
    EXPECT_EQ(list.topIndex, 0);
    EXPECT_EQ(list.headerHeight, 20);
    EXPECT_EQ(list.rowHeight, 18);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(list.backgroundColour, (Rgb{255, 255, 255}));
    EXPECT_EQ(list.selectionColour, (Rgb{180, 205, 240}));
    EXPECT_EQ(list.gridColour, (Rgb{215, 215, 215}));
    EXPECT_EQ(list.disabledTextColour, (Rgb{140, 140, 140}));
    // Without a handler the member tests false; the press and key tests install their own to count
    // notifications.
    EXPECT_FALSE(list.onSelectionChanged);
}

TEST_F(ListConstruction, ThemeColoursExceptSelection) {
    const Theme& theme = kThemes[0];
    ListView list = makeListView(0, 0, 100, 100, &theme);
    EXPECT_EQ(list.backgroundColour, theme.palette.background);
    EXPECT_EQ(list.gridColour, theme.palette.border);
    EXPECT_EQ(list.disabledTextColour, theme.palette.muted);
    // The selection colour is the same fixed value as without a theme; the other three colours
    // follow the palette.
    EXPECT_EQ(list.selectionColour, (Rgb{180, 205, 240}));
}

TEST_F(ListConstruction, ClearRowsStartsOverAtTheFirstRow) {
    ListView list = deviceList(30);
    // Both start away from 0, so the checks below prove that clearRows resets the selection and
    // the scroll position along with the rows.
    list.selectedIndex = 20;
    list.topIndex = 10;
    clearRows(list);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(list.selectedIndex, 0);
    EXPECT_EQ(list.topIndex, 0);

    std::vector<std::string> cells = {"nvme0n1", "1.0 MB/s"};
    addRow(list, cells);
    cells[0] = "changed";
    EXPECT_EQ(list.rows[0][0], "nvme0n1"); // copied in

    clearColumns(list);
    EXPECT_TRUE(list.columns.empty());
    addColumn(list, "DEVICE", 140);
    addColumn(list, "DISCARD/s", 150);
    // Columns start 2 pixels inside the list's left edge at 20 and follow one another: 22, then 22
    // + 140 = 162. Index 2 is one past the last column and gives the right edge of the final one,
    // 162 + 150 = 312.
    EXPECT_EQ(columnLeft(list, 0), 22);
    EXPECT_EQ(columnLeft(list, 1), 162);
    EXPECT_EQ(columnLeft(list, 2), 312);
}

TEST(ListFitText, ShortensWithTwoDots) {
    struct Case {
        std::string text;
        int limit;
        // Strict asks for a width below the limit; otherwise a width equal to the limit still
        // fits.
        bool strict;
        std::string shown;
    } cases[] = {
        {"abcdef", 48, false, "abcdef"}, // exactly the limit fits
        {"abcdef", 48, true, "abc.."},   // strict: 48 is not below 48, nor is "abcd.."
        {"abcdef", 47, false, "abc.."},
        {"abcdefgh", 63, false, "abcde.."},
        {"abcdef", 16, false, ".."},     // only the dots fit
        {"abcdef", 15, false, ".."},     // not even the dots fit: still ".."
        {"abcdef", 0, false, ".."},
        {"", 0, false, ""},
        {"nvme0n1p12-very-long-device", 142, false, "nvme0n1p12-very.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.limit) + (c.strict ? " strict" : ""));
        // The null font makes widths exact multiples of 8. For "abcdef" in 47, the whole text and
        // "abcd.." both take 48 pixels, so "abc.." at 40 is the longest that fits. The 142 pixel
        // case has room for 17 bytes, 15 of the name and the two dots.
        EXPECT_EQ(fitText(c.text, nullptr, c.limit, c.strict), c.shown);
    }
}

// Rows of a fleet differ in their ends: a name too wide loses its middle,
// and the device after the last '/' stays whole while anything else is left.
// In a column of such names, a shortened name keeps where the names differ:
// ports that differ at their end, host names that differ after a common
// start and before a common domain.
TEST(ListCells, ShortenedNamesKeepWhereTheColumnsNamesDiffer) {
    struct Case {
        std::vector<std::string> column;
        int limit; // 8 pixels a byte without a font
        std::vector<std::string> shown;
    } cases[] = {
        {{"127.0.0.1:19100/loop1p2", "127.0.0.1:19101/loop1p2"}, 136,
         {"..1:19100/loop1p2", "..1:19101/loop1p2"}},
        {{"node-00042.rack-02.dc-west.fleet.example/nvme0n1", "node-00043.rack-03.dc-west.fleet.example/nvme0n1"}, 176,
         {"..42.rack-02../nvme0n1", "..43.rack-03../nvme0n1"}},
        {{"node-00042.rack-02.dc-west.fleet.example/nvme0n1", "node-00043.rack-03.dc-west.fleet.example/nvme0n1"}, 256,
         {"node-00042.rack-02.dc-../nvme0n1", "node-00043.rack-03.dc-../nvme0n1"}},
        // Too narrow for the whole differing part: it keeps its start.
        {{"node-00042.rack-02.dc-west.fleet.example/nvme1n1p2", "node-00117.rack-37.dc-west.fleet.example/sda"}, 144,
         {"..042.../nvme1n1p2", "..117.rack-3../sda"}},
        // One name alone: nothing to tell it from, it keeps its start.
        {{"node-00042.rack-02.dc-west.fleet.example/nvme0n1"}, 256, {"node-00042.rack-02.dc-../nvme0n1"}},
        // Names that fit stay whole.
        {{"db/sda", "web/sda"}, 256, {"db/sda", "web/sda"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column[0] + " in " + std::to_string(c.limit));
        // Pointers into c.column, which is not changed while they are in use, so they stay valid.
        std::vector<const std::string*> cells;
        for (const std::string& cell : c.column) cells.push_back(&cell);
        std::size_t start = 0;
        std::size_t end = 0;
        // Called once for the whole column, since where names differ depends on all of them. Here
        // start is used as an offset from the front of each name, and end as a number of bytes
        // counted back from its last '/'.
        differingPart(cells, start, end);
        for (std::size_t i = 0; i < c.column.size(); ++i) {
            const std::string& cell = c.column[i];
            // Each name in the table contains a '/', so rfind finds one, and its position is also
            // the length of the part before the device.
            const std::size_t head = cell.rfind('/');
            // The subtraction is unsigned, so end is capped at head to keep a short name from
            // wrapping round to a huge offset.
            const std::size_t coreEnd = head - std::min(head, end);
            // The start is capped at coreEnd so the range never runs backwards: with head 2, start
            // 2 and end 2, coreEnd is 0 and the range becomes empty at 0. In the first case 136
            // pixels hold 17 bytes: 8 for "/loop1p2", 2 for the dots, and 7 left for "1:19100",
            // which reaches back from the differing last digit into the common start.
            const std::string shown = fitTextAround(cell, nullptr, c.limit, std::min(start, coreEnd), coreEnd);
            EXPECT_EQ(shown, c.shown[i]);
            // Checked apart from the expected text, so a wrong entry in the table cannot hide a
            // name that overflows its column. The cast avoids comparing signed with unsigned.
            EXPECT_LE(static_cast<int>(shown.size()) * 8, c.limit);
        }
    }
}

TEST(ListCells, LongNamesLoseTheirMiddleAndKeepTheDevice) {
    struct Case {
        std::string text;
        int limit; // 8 pixels a byte without a font
        std::string shown;
    } cases[] = {
        {"127.0.0.1:19100/loop1p2", 184, "127.0.0.1:19100/loop1p2"}, // fits
        {"127.0.0.1:19100/loop1p2", 136, "127...100/loop1p2"},
        {"127.0.0.1:19101/loop1p2", 136, "127...101/loop1p2"}, // told apart from the row above
        {"node-00042.rack-02.dc-west.fleet.example/nvme0n1", 256, "node-00042...eet.example/nvme0n1"},
        {"host/nvme0n1", 80, "../nvme0n1"}, // only the device is left
        {"host/nvme0n1p12", 64, "../nvm.."},   // not even that: cut from its end
        {"no-slash-in-this-name", 80, "no-slash.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.limit));
        // What the device and the dots leave is shared between both ends of the name, the odd byte
        // going to the front. In 136 pixels, 17 - 8 - 2 = 7 bytes remain: "127." before the dots
        // and "100" after them. Without a '/', the text is cut at its end, as fitText does.
        const std::string shown = fitTextMiddle(c.text, nullptr, c.limit);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(static_cast<int>(shown.size()) * 8, c.limit);
    }
}

TEST_F(ListConstruction, VisibleRowsPerStyle) {
    struct Case {
        ViewStyle style;
        int width;
        // Only Report gives up 20 pixels to a header. SmallList has (230 - 4) / 20 = 11 rows and
        // LargeList (230 - 4) / 30 = 7. Icon cells are 78 x 66, so height 70 is the first with a
        // full line, 70 - 4 = 66, and 69 has none. Width 920 gives (920 - 4) / 78 = 11 cells per
        // line.
        int height;
        int rows;
    } cases[] = {
        {ViewStyle::Report, 920, 230, 11}, // the monitor's list: (230 - 20 - 4) / 18
        {ViewStyle::Report, 920, 23, 0},
        {ViewStyle::SmallList, 920, 230, 11},
        {ViewStyle::LargeList, 920, 230, 7},
        {static_cast<ViewStyle>(7), 920, 230, 11}, // unknown: like SmallList
        {ViewStyle::Icons, 920, 230, 33},          // 3 lines of 11 cells
        {ViewStyle::Icons, 920, 69, 0},
        {ViewStyle::Icons, 920, 70, 11},
        {ViewStyle::Icons, 50, 140, 2},            // narrower than a cell: still one per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        ListView list = makeListView(0, 0, c.width, c.height);
        // Set after construction: the count follows the style the list has when it is asked.
        list.viewStyle = c.style;
        EXPECT_EQ(visibleRowCount(list), c.rows);
    }
}

TEST_F(ListPress, ReportRowUnderThePointer) {
    struct Case {
        const char* what;
        // Row k below the scroll position starts at 300 + 2 + 20 + 18k, so row 0 covers 322 to
        // 339. For y 525, (525 - 322) / 18 gives 11, the row after the eleven drawn ones.
        int y;
        int topIndex;
        int selected;
        bool changed;
    } cases[] = {
        {"header band top", 300, 0, 3, false},
        {"header band bottom row of pixels", 319, 0, 3, false},
        {"gap below the header selects the first drawn row", 320, 0, 0, true},
        {"gap, scrolled", 321, 5, 5, true},
        {"first row", 322, 0, 0, true},
        {"last pixel of the first row", 339, 0, 0, true},
        {"second row", 340, 0, 1, true},
        {"below the 11 drawn rows: the next row, not scrolled", 525, 0, 11, true},
        {"on the bottom edge", 530, 0, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView list = deviceList(15);
        // Differs from the row expected in each case that selects one, so a press that did nothing
        // would show.
        list.selectedIndex = 3;
        list.topIndex = c.topIndex;
        int changes = 0;
        list.onSelectionChanged = [&] { ++changes; };
        // True means the press was taken, which includes the header: it gives the list focus but
        // leaves the selection alone and the handler uncalled.
        EXPECT_TRUE(pressListView(list, 400, c.y, 1));
        EXPECT_TRUE(list.base.focused);
        EXPECT_EQ(list.selectedIndex, c.selected);
        // A press does not scroll, even when it selects row 11, which is only partly inside the
        // list.
        EXPECT_EQ(list.topIndex, c.topIndex);
        EXPECT_EQ(changes, c.changed ? 1 : 0);
    }
}

TEST_F(ListPress, PastTheLastRowTakesThePressButChangesNothing) {
    ListView list = deviceList(2);
    list.selectedIndex = 1;
    int changes = 0;
    list.onSelectionChanged = [&] { ++changes; };
    // y 400 falls on row (400 - 322) / 18 = 4, and the list has only rows 0 and 1.
    EXPECT_TRUE(pressListView(list, 400, 400, 1));
    EXPECT_EQ(list.selectedIndex, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(ListPress, RefusedPresses) {
    struct Case {
        const char* what;
        bool visible;
        bool enabled;
        int x;
        // At y 350 an accepted press would select row 1, so the unchanged selection of 0 is a real
        // check. The last two cases lie one pixel outside: the left edge is 20, and the bottom
        // edge 530 still counts as inside.
        int y;
        int pointerButton;
    } cases[] = {
        {"button 3", true, true, 400, 350, 3},
        {"disabled", true, false, 400, 350, 1},
        {"hidden", false, true, 400, 350, 1},
        {"left of the widget", true, true, 19, 350, 1},
        {"below the widget", true, true, 400, 531, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView list = deviceList(15);
        list.base.visible = c.visible;
        list.base.enabled = c.enabled;
        int changes = 0;
        list.onSelectionChanged = [&] { ++changes; };
        EXPECT_FALSE(pressListView(list, c.x, c.y, c.pointerButton));
        // A refused press must leave no trace at all: no focus, no new selection, no notification.
        EXPECT_FALSE(list.base.focused);
        EXPECT_EQ(list.selectedIndex, 0);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(ListPress, RowStylesAndIconGrid) {
    struct Case {
        const char* what;
        ViewStyle style;
        int x;
        int y;
        int topIndex;
        int expected;
    } cases[] = {
        {"small list second row", ViewStyle::SmallList, 100, 300 + 2 + 20, 0, 1},
        {"small list scrolled", ViewStyle::SmallList, 100, 300 + 2 + 19, 4, 4},
        {"large list second row", ViewStyle::LargeList, 100, 300 + 2 + 30, 0, 1},
        {"unknown style maps like small list", static_cast<ViewStyle>(9), 100, 300 + 2 + 40, 0, 2},
        // Icons ignore topIndex: line 1, column 2 of 11 cells per line.
        {"icon cell", ViewStyle::Icons, 20 + 4 + 2 * 78 + 10, 300 + 4 + 66 + 10, 3, 13},
        {"icon margin truncates into the first cell", ViewStyle::Icons, 21, 301, 0, 0},
        {"right of the last cell column", ViewStyle::Icons, 20 + 4 + 11 * 78 + 1, 310, 0, kNoRowAtPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView list = deviceList(30);
        list.viewStyle = c.style;
        list.topIndex = c.topIndex;
        EXPECT_EQ(rowAtPoint(list, c.x, c.y), c.expected);
        // No case expects row 29, so it shows both a selection that moved and, for the point
        // beyond the eleventh cell column, one that was kept.
        list.selectedIndex = 29;
        // Even the point without a row lies inside the list, at x 883 of 940, so the press is
        // still taken.
        EXPECT_TRUE(pressListView(list, c.x, c.y, 1));
        EXPECT_EQ(list.selectedIndex, c.expected == kNoRowAtPoint ? 29 : c.expected);
        EXPECT_EQ(list.topIndex, c.topIndex);
    }
}

TEST_F(ListKeys, ArrowsMoveAndScrollTheReport) {
    struct Case {
        const char* what;
        KeySym key;
        int selected;
        // With 11 rows drawn, the smallest scroll that shows row s at the bottom is s - 10: row 11
        // needs 1 and row 14 needs 4. Moving above the first drawn row makes the new row the
        // first.
        int topIndex;
        int selectedAfter;
        int topAfter;
    } cases[] = {
        {"Down", kDown, 3, 0, 4, 0},
        {"Right", kRight, 3, 0, 4, 0},
        {"Up", kUp, 3, 0, 2, 0},
        {"Left", kLeft, 3, 0, 2, 0},
        {"Down past the 11th drawn row scrolls by one", kDown, 10, 0, 11, 1},
        {"Up above the first drawn row scrolls to it", kUp, 5, 5, 4, 4},
        {"Down on the last row stays", kDown, 14, 4, 14, 4},
        {"Up on row 0 stays", kUp, 0, 0, 0, 0},
        {"a selection beyond the rows comes back to the last", kRight, 40, 0, 14, 4},
        {"a negative selection comes back to row 0", kLeft, -3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView list = deviceList(15);
        // Set directly, because moveSelection refuses keys while the list has no focus, as
        // KeysNotTaken shows.
        list.base.focused = true;
        list.selectedIndex = c.selected;
        list.topIndex = c.topIndex;
        int changes = 0;
        list.onSelectionChanged = [&] { ++changes; };
        // The step is applied and the result limited to rows 0 to 14, so 40 ends at 14 and -3 at
        // 0.
        EXPECT_TRUE(moveSelection(list, c.key));
        EXPECT_EQ(list.selectedIndex, c.selectedAfter);
        EXPECT_EQ(list.topIndex, c.topAfter);
        EXPECT_EQ(changes, 1); // reported even when the selection could not move
    }
}

TEST_F(ListKeys, KeysNotTaken) {
    struct Case {
        const char* what;
        bool focused;
        bool enabled;
        int rows;
        // The two codes written as numbers are XK_Return and XK_Page_Down.
        KeySym key;
    } cases[] = {
        {"not focused", false, true, 5, kDown},
        {"disabled", true, false, 5, kDown},
        {"no rows", true, true, 0, kDown},
        {"Return", true, true, 5, 0xff0d},
        {"Page Down", true, true, 5, 0xff56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView list = deviceList(c.rows);
        list.base.focused = c.focused;
        list.base.enabled = c.enabled;
        list.selectedIndex = 2;
        int changes = 0;
        list.onSelectionChanged = [&] { ++changes; };
        EXPECT_FALSE(moveSelection(list, c.key));
        // With no rows, 2 is out of range and still stays: a refused key does not correct the
        // selection either.
        EXPECT_EQ(list.selectedIndex, 2);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(ListKeys, IconsMoveByWholeLinesAndNeverScroll) {
    // 400 pixels wide: 5 cells per line; 140 high: two lines drawn.
    ListView list = makeListView(0, 0, 400, 140);
    // Removes the sample rows, so that row 12 is the last and the clamping below has a known end.
    clearRows(list);
    for (int i = 0; i < 13; ++i) addRow(list, {"file" + std::to_string(i)});
    list.viewStyle = ViewStyle::Icons;
    list.base.focused = true;
    list.selectedIndex = 1;

    // Up and Down move by one line of five cells: 1, 6, 11, then 16, which is limited to 12. Left
    // and Right move by a single cell.
    EXPECT_TRUE(moveSelection(list, kDown));
    EXPECT_EQ(list.selectedIndex, 6);
    EXPECT_TRUE(moveSelection(list, kDown));
    EXPECT_EQ(list.selectedIndex, 11); // on the third line, which is not drawn
    EXPECT_TRUE(moveSelection(list, kDown));
    EXPECT_EQ(list.selectedIndex, 12); // clamped to the last row
    EXPECT_TRUE(moveSelection(list, kLeft));
    EXPECT_EQ(list.selectedIndex, 11);
    EXPECT_TRUE(moveSelection(list, kUp));
    EXPECT_EQ(list.selectedIndex, 6);
    EXPECT_TRUE(moveSelection(list, kRight));
    EXPECT_EQ(list.selectedIndex, 7);
    // From 7 the first Up reaches 2 and the second would reach -3, which is limited to 0.
    EXPECT_TRUE(moveSelection(list, kUp));
    EXPECT_TRUE(moveSelection(list, kUp));
    EXPECT_EQ(list.selectedIndex, 0);
    // Row 11 was selected although only ten cells are drawn, and the scroll position still did not
    // move.
    EXPECT_EQ(list.topIndex, 0);
}

TEST_F(ListKeys, EnsureVisibleOnlyForRowStyles) {
    struct Case {
        ViewStyle style;
        // For a row below the drawn ones the new top is selected - drawn + 1: 20 - 11 + 1 = 10, or
        // 20 - 7 + 1 = 14 for LargeList. A row above the top becomes the top itself.
        int selected;
        int topIndex;
        int topAfter;
    } cases[] = {
        {ViewStyle::Report, 20, 0, 10},   // 11 rows drawn
        {ViewStyle::Report, 2, 8, 2},
        {ViewStyle::Report, 8, 2, 2},     // already drawn: unchanged
        {ViewStyle::SmallList, 20, 0, 10},
        {ViewStyle::LargeList, 20, 0, 14}, // 7 rows drawn
        {ViewStyle::Icons, 20, 0, 0},
        {static_cast<ViewStyle>(5), 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        ListView list = deviceList(30);
        list.viewStyle = c.style;
        list.selectedIndex = c.selected;
        list.topIndex = c.topIndex;
        // An unknown style is left unscrolled here, although visibleRowCount and rowAtPoint treat
        // one like SmallList.
        ensureSelectionVisible(list);
        EXPECT_EQ(list.topIndex, c.topAfter);
    }
}
