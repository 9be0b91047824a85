// Button and check button painting on the test X server: pressed face colour,
// focus rectangle, disabled caption, check mark and dash, plain and smooth
// check box, unshortened check caption and focus ring, probed pixel by pixel.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "widgets/button.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

#include "frame/themes.h"
#include "support/test_support.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

std::uint32_t rgb24(Rgb c) {
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b);
}

const Rgb kWindowColour{0, 90, 0};
const Rgb kFaceColour{225, 225, 225};
const Rgb kPressedColour{120, 120, 120};
const Rgb kFrameColour{60, 60, 60};
const Rgb kTextColour{20, 20, 20};
const Rgb kDisabledColour{140, 140, 140};
const Rgb kWhite{255, 255, 255};

struct ButtonX : ::testing::Test {
    // One connection for the suite: the colour and font caches are keyed by
    // the Display pointer.
    static Display* sharedDisplay;
    static void SetUpTestSuite() {
        resetTextAndColourCaches();
        sharedDisplay = testsupport::openTestDisplay();
    }
    static void TearDownTestSuite() {
        if (sharedDisplay) XCloseDisplay(sharedDisplay);
        sharedDisplay = nullptr;
        resetTextAndColourCaches();
    }

    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    UiContext ui;
    const Theme* savedTheme = nullptr;

    void SetUp() override {
        savedTheme = currentTheme;
        currentTheme = nullptr;
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        display = sharedDisplay;
        if (!display) GTEST_SKIP() << "no X display";
        const int screen = DefaultScreen(display);
        window = testsupport::createTestWindow(display, 0, 0, 300, 200, allocColour(display, screen, kWindowColour));
        gc = XCreateGC(display, window, 0, nullptr);
        ui.display = display;
        ui.window = window;
        ui.screen = screen;
        ui.gc = gc;
        addStyle(ui, "default", kFaceColour, kPressedColour, kFrameColour, kTextColour, 6, 1,
                 "-misc-fixed-medium-r-normal--13-*");
        ASSERT_FALSE(ui.styles.empty());
        ASSERT_NE(ui.styles[0].font, nullptr);
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        lastShapeSmooth = false;
        currentTheme = savedTheme;
        if (!display) return;
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    Button button(int x, int y, int width, int height, const std::string& caption) {
        Button b = makeButton(display, ui.screen, window, gc, &ui, x, y, width, height);
        b.base.caption = caption;
        return b;
    }
    CheckButton check(int x, int y, int width, int height, const std::string& caption) {
        CheckButton c = makeCheckButton(display, ui.screen, window, gc, &ui, x, y, width, height);
        c.base.caption = caption;
        return c;
    }
    void clearWindow() {
        XClearWindow(display, window);
        XSync(display, False);
    }
    std::uint32_t pixel(int x, int y) {
        XSync(display, False);
        return testsupport::pixelAt(display, window, x, y);
    }
    int countColour(int x, int y, int w, int h, Rgb colour) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  AllPlanes, ZPixmap);
        if (!image) return -1;
        int count = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if ((static_cast<std::uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu) == rgb24(colour)) ++count;
        XDestroyImage(image);
        return count;
    }
};
Display* ButtonX::sharedDisplay = nullptr;

} // namespace

TEST_F(ButtonX, PressedFaceUsesThePressedColourUntilRelease) {
    Button b = button(20, 20, 100, 34, "Stop");
    paintButton(b);
    EXPECT_EQ(pixel(28, 28), rgb24(kFaceColour));

    ASSERT_TRUE(pressButton(b, 60, 35, 1));
    paintButton(b);
    EXPECT_EQ(pixel(28, 28), rgb24(kPressedColour));
    EXPECT_EQ(pixel(110, 48), rgb24(kPressedColour));

    ASSERT_TRUE(releaseButton(b, 60, 35, 1));
    paintButton(b);
    EXPECT_EQ(pixel(28, 28), rgb24(kFaceColour));
}

TEST_F(ButtonX, SmoothPressedFaceIsShadedFromThePressedColour) {
    smoothStyle.enabled = true;
    smoothStyle.shapeBackground = kWindowColour;
    Button b = button(20, 20, 100, 34, "");
    b.base.pressed = true;
    paintButton(b);
    // Middle row of the gradient: between 129 (top) and 114 (bottom).
    const std::uint32_t middle = pixel(60, 37);
    const int red = static_cast<int>(middle >> 16);
    EXPECT_GE(red, 114);
    EXPECT_LE(red, 129);
}

TEST_F(ButtonX, FocusRectangleInsideTheFace) {
    Button b = button(20, 20, 100, 34, "");
    paintButton(b);
    EXPECT_EQ(pixel(23, 37), rgb24(kFaceColour));
    b.base.focused = true;
    paintButton(b);
    EXPECT_EQ(pixel(23, 37), rgb24(kFrameColour));  // left + 3
    EXPECT_EQ(pixel(117, 37), rgb24(kFrameColour)); // right - 3
    EXPECT_EQ(pixel(70, 23), rgb24(kFrameColour));  // top + 3
    EXPECT_EQ(pixel(70, 51), rgb24(kFrameColour));  // bottom - 3
    EXPECT_EQ(pixel(25, 37), rgb24(kFaceColour));
}

TEST_F(ButtonX, DisabledCaptionIsGrey) {
    Button b = button(20, 20, 100, 34, "Refresh");
    paintButton(b);
    EXPECT_GT(countColour(20, 20, 100, 34, kTextColour), 0);
    EXPECT_EQ(countColour(20, 20, 100, 34, kDisabledColour), 0);

    b.base.enabled = false;
    paintButton(b);
    EXPECT_EQ(countColour(20, 20, 100, 34, kTextColour), 0);
    EXPECT_GT(countColour(20, 20, 100, 34, kDisabledColour), 0);
}

TEST_F(ButtonX, HiddenButtonPaintsNothing) {
    Button b = button(20, 20, 100, 34, "Refresh");
    b.base.visible = false;
    paintButton(b);
    EXPECT_EQ(countColour(20, 20, 101, 35, kWindowColour), 101 * 35);
}

// Box of a 110 x 34 check button at (20, 20): left 22, top 29, right 37,
// middle line 36, mark centre x 29.
TEST_F(ButtonX, PlainBoxIsAFilledSquareWithAFrame) {
    CheckButton c = check(20, 20, 110, 34, "Show all");
    c.checked = false;
    paintCheckButton(c);
    EXPECT_EQ(pixel(22, 29), rgb24(kFrameColour)); // corner: square, not rounded
    EXPECT_EQ(pixel(22, 36), rgb24(kFrameColour));
    EXPECT_EQ(pixel(37, 36), rgb24(kFrameColour));
    EXPECT_EQ(pixel(29, 44), rgb24(kFrameColour));
    EXPECT_EQ(pixel(25, 32), rgb24(kWhite));
    EXPECT_EQ(pixel(28, 41), rgb24(kWhite)); // no mark
    EXPECT_EQ(pixel(38, 36), rgb24(kWindowColour));
}

TEST_F(ButtonX, MarkDashAndDisabledMark) {
    struct Case {
        const char* what;
        bool checked;
        bool inconsistent;
        bool enabled;
        Rgb vertex;   // where the two strokes of the tick meet
        Rgb longArm;  // a point on the long stroke
        Rgb dash;     // a point of the dash only
    } cases[] = {
        {"ticked", true, false, true, kTextColour, kTextColour, kWhite},
        {"unticked", false, false, true, kWhite, kWhite, kWhite},
        {"inconsistent wins over checked", true, true, true, kWhite, kTextColour, kTextColour},
        {"ticked while disabled", true, false, false, kDisabledColour, kDisabledColour, kWhite},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearWindow();
        CheckButton c = check(20, 20, 110, 34, "Show all");
        c.checked = k.checked;
        c.inconsistent = k.inconsistent;
        c.base.enabled = k.enabled;
        paintCheckButton(c);
        EXPECT_EQ(pixel(28, 41), rgb24(k.vertex));
        EXPECT_EQ(pixel(31, 36), rgb24(k.longArm)); // (31, 36) also lies on the dash
        EXPECT_EQ(pixel(26, 36), rgb24(k.dash));
    }
}

TEST_F(ButtonX, SmoothBoxHasRoundedCornersAndNoFrameRectangle) {
    smoothStyle.enabled = true;
    smoothStyle.shapeBackground = kWindowColour;
    CheckButton c = check(20, 20, 110, 34, "Show all");
    c.checked = false;
    paintCheckButton(c);
    EXPECT_FALSE(lastShapeSmooth); // consumed by the paint
    EXPECT_EQ(pixel(22, 29), rgb24(kWindowColour)); // the corner is cut away
    const std::uint32_t centre = pixel(29, 36);
    // White means the style's face colour here, shaded by the gradient.
    EXPECT_NE(centre, rgb24(kWhite));
    EXPECT_NEAR(static_cast<int>(centre >> 16), 220, 8);

    setenv("ORVANTIS_ROUNDED", "0", 1);
    clearWindow();
    paintCheckButton(c);
    EXPECT_EQ(pixel(22, 29), rgb24(kFrameColour));
    EXPECT_EQ(pixel(29, 36), rgb24(kWhite));
}

TEST_F(ButtonX, CaptionIsNeitherShortenedNorClipped) {
    CheckButton c = check(20, 20, 60, 34, "Show all devices here");
    c.checked = false;
    paintCheckButton(c);
    // 21 bytes of a 6-pixel font from x 43 run far past the right edge at 80.
    EXPECT_GT(countColour(43, 20, 37, 34, kTextColour), 0);
    EXPECT_GT(countColour(100, 20, 60, 34, kTextColour), 0);
}

TEST_F(ButtonX, BoxOnTheRightAndCaptionAtTheLeft) {
    CheckButton c = check(20, 20, 110, 34, "On");
    c.checked = false;
    c.boxOnRight = 1;
    paintCheckButton(c);
    EXPECT_EQ(pixel(113, 36), rgb24(kFrameColour)); // right - 17
    EXPECT_EQ(pixel(128, 36), rgb24(kFrameColour)); // right - 2
    EXPECT_EQ(pixel(120, 32), rgb24(kWhite));
    EXPECT_GT(countColour(22, 20, 20, 34, kTextColour), 0);
    EXPECT_EQ(countColour(40, 20, 70, 34, kTextColour), 0);
}

TEST_F(ButtonX, FocusRingAroundTheWholeCheckButton) {
    CheckButton c = check(20, 20, 110, 34, "Show all");
    paintCheckButton(c);
    EXPECT_EQ(pixel(70, 20), rgb24(kWindowColour));
    c.base.focused = true;
    paintCheckButton(c);
    EXPECT_EQ(pixel(70, 20), rgb24(kFrameColour));  // top edge
    EXPECT_EQ(pixel(70, 54), rgb24(kFrameColour));  // bottom edge, included
    EXPECT_EQ(pixel(130, 37), rgb24(kFrameColour)); // right edge, included
}
