// Label painting on the real X server with the 13-pixel fixed font
// (7 x 13, ascent 11): where the text lands, what does not fit, colours.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>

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
