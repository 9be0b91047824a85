// List view painting on the test X server: background and outline, header
// panels, selected row and grid line colours, only the visible rows drawn,
// narrow and shortened cells, disabled text, the icon and list styles, and
// a paint within changed cells against the whole paint,
// probed pixel by pixel.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "widgets/list_view.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/themes.h"
#include "support/test_support.h"
#include "support/widget_window.h"
#include "toolkit/colours.h"
#include "toolkit/smooth_style.h"

namespace {

using testsupport::rgb24;

const Rgb kWindowColour{0, 90, 0};
const Rgb kPanelColour{225, 225, 225};
const Rgb kFrameColour{60, 60, 60};
const Rgb kTextColour{20, 20, 20};
const Rgb kWhite{255, 255, 255};
const Rgb kSelection{180, 205, 240};
const Rgb kGrid{215, 215, 215};
const Rgb kDisabled{140, 140, 140};

struct ListX : testsupport::WidgetWindowTest {
    void SetUp() override {
        openWidgetWindow(440, 280, kWindowColour, {kPanelColour, {120, 120, 120}, kFrameColour, kTextColour});
    }

    // 400 x 230 at (10, 10): header 11..30, row k from 32 + 18k, grid line
    // of row k at 50 + 18k, 11 rows drawn.
    ListView list(int width = 400, int height = 230) { return makeListView(10, 10, width, height); }
};

} // namespace

TEST_F(ListX, BackgroundOutlineAndHeaderPanels) {
    ListView l = list();
    paintListView(dc, l);
    EXPECT_EQ(pixel(10, 120), rgb24(kFrameColour));  // left outline
    EXPECT_EQ(pixel(409, 120), rgb24(kFrameColour)); // x + w - 1
    EXPECT_EQ(pixel(200, 239), rgb24(kFrameColour)); // y + h - 1
    EXPECT_EQ(pixel(410, 120), rgb24(kWindowColour));
    EXPECT_EQ(pixel(380, 200), rgb24(kWhite));
    // Header panel of "Size" (x 142..212) away from its title; none beyond the columns.
    EXPECT_EQ(pixel(190, 20), rgb24(kPanelColour));
    EXPECT_EQ(pixel(380, 20), rgb24(kWhite));
    EXPECT_GT(countColour(17, 11, 30, 19, kTextColour), 0); // "Name"
}

TEST_F(ListX, SelectedRowAndGridLines) {
    ListView l = list();
    l.selectedIndex = 2;
    paintListView(dc, l);
    EXPECT_EQ(pixel(380, 36), rgb24(kWhite));     // row 0
    EXPECT_EQ(pixel(380, 50), rgb24(kGrid));      // under row 0
    EXPECT_EQ(pixel(407, 50), rgb24(kGrid));      // grid runs towards right - 2
    EXPECT_EQ(pixel(11, 50), rgb24(kWhite));      // and starts at left + 2
    EXPECT_EQ(pixel(380, 72), rgb24(kSelection)); // row 2: 68..85
    EXPECT_EQ(pixel(12, 72), rgb24(kSelection));
    EXPECT_EQ(pixel(407, 72), rgb24(kSelection));
    EXPECT_EQ(pixel(408, 72), rgb24(kWhite));
    EXPECT_EQ(pixel(380, 86), rgb24(kGrid)); // under the selected row
    EXPECT_EQ(pixel(380, 140), rgb24(kGrid)); // under row 5, the last
    EXPECT_EQ(pixel(380, 158), rgb24(kWhite)); // no row 6
}

TEST_F(ListX, OnlyTheRowsThatFitAreDrawn) {
    ListView l = list();
    clearRows(l);
    for (int i = 0; i < 14; ++i) addRow(l, {"row" + std::to_string(i)});
    l.selectedIndex = 10;
    paintListView(dc, l);
    EXPECT_EQ(pixel(380, 220), rgb24(kSelection)); // row 10: 212..229
    EXPECT_EQ(pixel(380, 230), rgb24(kGrid));

    l.selectedIndex = 11;
    paintListView(dc, l);
    EXPECT_EQ(countColour(12, 231, 396, 8, kSelection), 0); // row 11 would start at 230
    EXPECT_EQ(countColour(12, 231, 396, 8, kTextColour), 0);

    l.topIndex = 3; // now rows 3..13 are drawn, row 11 at 176..193
    paintListView(dc, l);
    EXPECT_EQ(pixel(380, 180), rgb24(kSelection));
}

TEST_F(ListX, NarrowColumnsAndShortenedCells) {
    ListView l = list();
    clearColumns(l);
    addColumn(l, "A", 15);  // x 12..27: too narrow for any cell text
    addColumn(l, "B", 16);  // x 27..43: room for 8 pixels, drawn as ".."
    addColumn(l, "C", 100); // x 43..143: 92 pixels, 13 bytes and ".."
    clearRows(l);
    addRow(l, {"WWWWWWWW", "WWWWWWWW", "abcdefghijklmnopqrstuvwxyz"});
    l.selectedIndex = 5;
    paintListView(dc, l);
    EXPECT_GT(countColour(12, 11, 15, 19, kTextColour), 0) << "the title is still drawn";
    EXPECT_EQ(countColour(12, 32, 15, 18, kTextColour), 0) << "no cell text in a 15-pixel column";
    EXPECT_GT(countColour(32, 32, 11, 18, kTextColour), 0) << "\"..\" in the 16-pixel column";
    EXPECT_GT(countColour(48, 32, 90, 18, kTextColour), 0);
    // Unshortened the alphabet would run to x 204.
    EXPECT_EQ(countColour(140, 32, 80, 18, kTextColour), 0);
}

TEST_F(ListX, DisabledListDrawsGreyText) {
    ListView l = list();
    paintListView(dc, l);
    EXPECT_GT(countColour(12, 32, 300, 108, kTextColour), 0);
    l.base.enabled = false;
    paintListView(dc, l);
    EXPECT_EQ(countColour(12, 11, 300, 129, kTextColour), 0);
    EXPECT_GT(countColour(12, 32, 300, 108, kDisabled), 0);
    EXPECT_GT(countColour(12, 11, 300, 19, kDisabled), 0) << "titles too";
}

TEST_F(ListX, RowListStylesDrawIconBoxesAndFirstCells) {
    struct Case {
        const char* what;
        ViewStyle style;
        int rowHeight;
        int iconSize;
    } cases[] = {
        {"small list", ViewStyle::SmallList, 20, 14},
        {"large list", ViewStyle::LargeList, 30, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XClearWindow(display, window);
        ListView l = list();
        l.viewStyle = c.style;
        l.selectedIndex = 1;
        paintListView(dc, l);
        const int row1 = 12 + c.rowHeight;
        const int iconTop = row1 + (c.rowHeight - c.iconSize) / 2;
        EXPECT_EQ(pixel(380, 12 + c.rowHeight / 2), rgb24(kWhite));
        EXPECT_EQ(pixel(380, row1 + c.rowHeight / 2), rgb24(kSelection));
        EXPECT_EQ(pixel(16 + c.iconSize / 2, iconTop + c.iconSize / 2), rgb24(kPanelColour));
        EXPECT_EQ(pixel(380, row1 + c.rowHeight), rgb24(kWhite)) << "no grid lines";
        // First cell at x + s + 12; the other columns are not drawn.
        EXPECT_GT(countColour(10 + c.iconSize + 12, row1, 60, c.rowHeight, kTextColour), 0);
        EXPECT_EQ(countColour(150, 12, 250, 200, kTextColour), 0);
    }
}

TEST_F(ListX, IconCellsThatDoNotFitAreNotDrawn) {
    // 160 x 180: two cells per line; line 2 (rows 4, 5) would end at 212 > 190.
    ListView l = list(160, 180);
    l.viewStyle = ViewStyle::Icons;
    l.topIndex = 4; // ignored by this style
    l.selectedIndex = 3;
    paintListView(dc, l);
    EXPECT_EQ(pixel(50, 30), rgb24(kPanelColour)); // icon of row 0: 34..68 x 17..51
    EXPECT_GT(countColour(14, 54, 74, 22, kTextColour), 0) << "caption of row 0";
    EXPECT_EQ(pixel(93, 81), rgb24(kSelection));   // cell of row 3 at (92, 80)
    EXPECT_EQ(pixel(165, 141), rgb24(kSelection));
    EXPECT_EQ(pixel(166, 142), rgb24(kWhite));
    EXPECT_EQ(pixel(50, 165), rgb24(kWhite)); // where row 4's icon would be
    EXPECT_EQ(countColour(12, 147, 140, 40, kTextColour), 0);

    l.selectedIndex = 4;
    paintListView(dc, l);
    EXPECT_EQ(countColour(12, 12, 146, 176, kSelection), 0);
}

namespace {

std::vector<std::uint32_t> windowPixels(Display* display, Window window, int width, int height) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return pixels;
}

} // namespace

// A frame composed only where cells changed: the background there, then the
// list painted within those areas alone, must show what a whole paint of the
// new rows shows, for changes next to the header, in the selected row, in
// the last row drawn, in a column too narrow for its text, and in a row
// below the ones drawn (nothing changes).
TEST_F(ListX, PaintedWithinChangedCellsItShowsTheWholePaint) {
    struct Case {
        const char* what;
        int row;
        std::size_t column;
        std::string text;
    };
    const Case cases[] = {
        {"first row, under the header", 0, 1, "1.5 MB"},
        {"selected row", 2, 2, "C++ header file, long enough to be shortened"},
        {"last row drawn", 10, 0, "omega.bin"},
        {"narrow column", 4, 3, "0123456789"},
        {"row below those drawn", 12, 0, "hidden.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView l = list();
        addColumn(l, "N", 14); // shows no cell text, only its title
        for (int r = 0; r < 14; ++r) addRow(l, {"row" + std::to_string(r), "1 KB", "File", "xxxxxx"});
        l.selectedIndex = 2;
        l.rows[static_cast<std::size_t>(c.row)].resize(4);
        XSetForeground(display, gc, allocColour(display, dc.screen, kWindowColour));
        XFillRectangle(display, window, gc, 0, 0, 440, 280);
        paintListView(dc, l);
        l.rows[static_cast<std::size_t>(c.row)][c.column] = c.text;
        const std::optional<std::vector<FrameArea>> cells = listChangedCells(l);
        ASSERT_TRUE(cells.has_value());
        // The frame painter's clip and background, then the list within.
        Region clip = XCreateRegion();
        for (const FrameArea& a : *cells) {
            XRectangle r{static_cast<short>(a.left), static_cast<short>(a.top),
                         static_cast<unsigned short>(a.right - a.left), static_cast<unsigned short>(a.bottom - a.top)};
            XUnionRectWithRegion(&r, clip, clip);
        }
        XSetRegion(display, gc, clip);
        XDestroyRegion(clip);
        XSetForeground(display, gc, allocColour(display, dc.screen, kWindowColour));
        XFillRectangle(display, window, gc, 0, 0, 440, 280);
        paintListViewIn(dc, l, *cells);
        XSetClipMask(display, gc, None);
        const std::vector<std::uint32_t> within = windowPixels(display, window, 440, 280);
        paintListView(dc, l);
        const std::vector<std::uint32_t> whole = windowPixels(display, window, 440, 280);
        ASSERT_EQ(within.size(), whole.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += within[i] != whole[i];
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(cells->empty(), c.row >= 11);
    }
}
