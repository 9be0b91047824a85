// Label painting on the real X server with the 13-pixel fixed font
// (7 x 13, ascent 11): where the text lands, what does not fit, colours, and
// what a change of it damages.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/colours.h"
#include "toolkit/smooth_style.h"
#include "widgets/label.h"

namespace {

struct Box {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1, count = 0;
};

struct LabelX : ::testing::Test {
    Display* display = nullptr;
    int screen = 0;
    DrawContext dc;
    Window window = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        smoothStyle = SmoothStyle{}; // plain: inset 2
        // The caches key on the Display pointer, which a new connection may reuse.
        resetTextAndColourCaches();
        screen = DefaultScreen(display);
        dc.display = display;
        dc.screen = screen;
        dc.gc = DefaultGC(display, screen);
        addStyle(dc, "default", Rgb{230, 230, 230}, Rgb{200, 200, 200}, Rgb{0, 0, 0}, Rgb{0, 0, 0}, 6, 1,
                 "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(dc.styles.size(), 1u);
        window = testsupport::createTestWindow(display, 0, 0, 400, 120, WhitePixel(display, screen));
        dc.window = window;
        dc.drawable = window;
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    Label label(int x, int y, int w, int h, const std::string& text) {
        Label l = makeLabel(x, y, w, h);
        setLabelText(l, text);
        return l;
    }
    // Bounding box of the pixels of one colour in the whole window.
    Box find(std::uint32_t rgb) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, 400, 120, AllPlanes, ZPixmap);
        Box box;
        if (!image) return box;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 400; ++x) {
                if ((XGetPixel(image, x, y) & 0xFFFFFF) != rgb) continue;
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
                ++box.count;
            }
        }
        XDestroyImage(image);
        return box;
    }
};

} // namespace

TEST_F(LabelX, TextSitsAtInsetAndCentredBaseline) {
    Label l = label(20, 40, 300, 26, "Status");
    paintLabel(dc, l);
    Box text = find(0x000000);
    ASSERT_GT(text.count, 0);
    // Line top 40 + T(11 * 0.5) = 45, baseline 45 + 11 = 56; x = 20 + 2.
    EXPECT_EQ(text.maxY, 55); // no descenders: the glyphs end just above the baseline
    EXPECT_GE(text.minY, 45);
    EXPECT_GE(text.minX, 22);
    EXPECT_LE(text.minX, 24);
    EXPECT_LT(text.maxX, 22 + 6 * 7);
}

TEST_F(LabelX, RightAlignedTextEndsAtTheInset) {
    Label l = label(20, 40, 300, 26, "Status");
    l.xAlign = 1.0;
    paintLabel(dc, l);
    Box text = find(0x000000);
    ASSERT_GT(text.count, 0);
    EXPECT_GE(text.minX, 318 - 42);
    EXPECT_LT(text.maxX, 318);
}

TEST_F(LabelX, LabelLowerThanOneLineDrawsNothing) {
    Label l = label(20, 40, 300, 14, "Status"); // line height is 15
    paintLabel(dc, l);
    EXPECT_EQ(find(0x000000).count, 0);
}

TEST_F(LabelX, WrappedLinesThatDoNotFitAreDropped) {
    // 58 wide: one word per line; 34 high holds two lines of 15.
    Label l = label(20, 10, 58, 34, "first second third");
    l.wrap = true;
    l.yAlign = 0.0;
    paintLabel(dc, l);
    Box text = find(0x000000);
    ASSERT_GT(text.count, 0);
    EXPECT_GE(text.minY, 10);
    EXPECT_LT(text.maxY, 10 + 2 * 15);
}

TEST_F(LabelX, DisabledLabelUsesItsDisabledColour) {
    Label l = label(20, 40, 300, 26, "Status");
    l.base.enabled = false;
    l.disabledTextColour = Rgb{0, 0, 255};
    paintLabel(dc, l);
    EXPECT_EQ(find(0x000000).count, 0);
    EXPECT_GT(find(0x0000FF).count, 0);
}

TEST_F(LabelX, SelectionHighlightCoversTheRangeBeforeTheText) {
    Label l = label(20, 40, 300, 26, "Status");
    l.selectable = true;
    l.selectionStart = 1;
    l.selectionEnd = 3;
    paintLabel(dc, l);
    Box highlight = find(0xA0BEE6);
    ASSERT_GT(highlight.count, 0);
    EXPECT_EQ(highlight.minX, 22 + 7);
    EXPECT_EQ(highlight.maxX, 22 + 21 - 1);
    EXPECT_EQ(highlight.minY, 46);
    EXPECT_EQ(highlight.maxY, 46 + 13 - 1);
    EXPECT_GT(find(0x000000).count, 0); // text drawn over it

    // A range reaching past the caption is cut to it.
    Label wide = label(20, 80, 300, 26, "ab");
    wide.selectable = true;
    wide.selectionStart = 0;
    wide.selectionEnd = 50;
    paintLabel(dc, wide);
    Box both = find(0xA0BEE6);
    EXPECT_EQ(both.maxX, 22 + 21 - 1); // the first label's range is still the widest
}

TEST_F(LabelX, InvisibleLabelPaintsNothing) {
    Label l = label(20, 40, 300, 26, "Status");
    l.base.visible = false;
    paintLabel(dc, l);
    EXPECT_EQ(find(0x000000).count, 0);
}

// A changed label damages where its lines were and where they are: the
// background there and a paint clipped to those areas show what a whole
// paint shows, for text that gets shorter, longer, highlighted, wrapped onto
// fewer lines and hidden; and a label whose lines lie away from the areas
// says it draws nothing there.
TEST_F(LabelX, ItsChangedLinesAreAllAChangeDamages) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        bool wrap = false;
        bool select = false;
        bool hide = false;
    };
    const Case cases[] = {
        {"shorter", "sample 120: nvme0n1 12.0M/s, nvme1n1 10.5M/s", "sample 121: idle"},
        {"longer", "idle", "sample 121: nvme0n1 12.0M/s, nvme1n1 10.5M/s"},
        {"highlighted", "some text here", "some text here", false, true},
        {"wrapped onto fewer lines", "one two three four five six seven eight nine ten eleven twelve", "one two",
         true},
        {"hidden", "visible text", "visible text", false, false, true},
        {"a digit in the middle", "sample 121: (no TRIM activity)", "sample 122: (no TRIM activity)"},
        {"a middle of another width", "sample 99: (no TRIM activity)", "sample 100: (no TRIM activity)"},
        {"the same start, longer", "sample 12", "sample 12: idle"},
        {"the same end, shorter", "sample 121: idle", "121: idle"},
        {"a word of a wrapped line", "one two three four five six seven eight nine ten eleven twelve",
         "one two three four five six seven eight nine ten eleven twelvE", true},
    };
    auto capture = [&] {
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, 400, 120, AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        for (int y = 0; image && y < 120; ++y)
            for (int x = 0; x < 400; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        if (image) XDestroyImage(image);
        return pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label l = label(10, 20, 300, 60, c.before);
        l.wrap = c.wrap;
        l.selectable = c.select;
        WidgetEntry e = widgetEntry(l);
        XSetForeground(display, dc.gc, WhitePixel(display, screen));
        XFillRectangle(display, window, dc.gc, 0, 0, 400, 120);
        paintLabel(dc, l);
        setLabelText(l, c.after);
        if (c.select) {
            l.selectionStart = 2;
            l.selectionEnd = 9;
        }
        if (c.hide) l.base.visible = false;
        const std::optional<std::vector<FrameArea>> areas = e.paint.changedAreas(dc);
        ASSERT_TRUE(areas.has_value());
        Region clip = XCreateRegion();
        for (const FrameArea& a : *areas) {
            XRectangle r{static_cast<short>(a.left), static_cast<short>(a.top),
                         static_cast<unsigned short>(a.right - a.left), static_cast<unsigned short>(a.bottom - a.top)};
            XUnionRectWithRegion(&r, clip, clip);
        }
        XSetRegion(display, dc.gc, clip);
        XDestroyRegion(clip);
        XSetForeground(display, dc.gc, WhitePixel(display, screen));
        XFillRectangle(display, window, dc.gc, 0, 0, 400, 120);
        if (e.paint.drawsIn(dc, *areas)) paintLabel(dc, l);
        XSetClipMask(display, dc.gc, None);
        const std::vector<unsigned long> within = capture();
        XSetForeground(display, dc.gc, WhitePixel(display, screen));
        XFillRectangle(display, window, dc.gc, 0, 0, 400, 120);
        paintLabel(dc, l);
        EXPECT_EQ(within, capture());
        EXPECT_FALSE(e.paint.drawsIn(dc, {FrameArea{0, 0, 400, 19}, FrameArea{0, 81, 400, 120}}));
    }
}

TEST_F(LabelX, AChangeOfAFewBytesDamagesOnlyThem) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        int glyphs; // the width of this many, and a pixel, at most
    };
    const Case cases[] = {
        {"one digit", "sample 121: (no TRIM activity)", "sample 122: (no TRIM activity)", 1},
        {"two digits", "sample 129: 1.5M/s", "sample 130: 1.5M/s", 2},
        {"the same text", "sample 121", "sample 121", 0},
    };
    const XFontStruct* font = dc.styles[0].font;
    ASSERT_NE(font, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label l = label(10, 20, 300, 60, c.before);
        WidgetEntry e = widgetEntry(l);
        paintLabel(dc, l);
        setLabelText(l, c.after);
        const std::optional<std::vector<FrameArea>> areas = e.paint.changedAreas(dc);
        ASSERT_TRUE(areas.has_value());
        int width = 0;
        for (const FrameArea& a : *areas) width += a.right - a.left;
        EXPECT_LE(width, c.glyphs == 0 ? 0 : c.glyphs * font->max_bounds.width + 1);
        EXPECT_LE(areas->size(), 1u);
    }
    // Anything else that changes damages the lines whole: the colour, here.
    Label l = label(10, 20, 300, 60, "sample 121");
    WidgetEntry e = widgetEntry(l);
    paintLabel(dc, l);
    setLabelText(l, "sample 122");
    l.base.enabled = false;
    const std::optional<std::vector<FrameArea>> areas = e.paint.changedAreas(dc);
    ASSERT_TRUE(areas.has_value());
    ASSERT_EQ(areas->size(), 2u);
    EXPECT_GE((*areas)[1].right - (*areas)[1].left, textWidth(font, "sample 122"));
}
