// Button and check button painting on the test X server: pressed face colour,
// focus rectangle, disabled caption, check mark and dash, plain and smooth
// check box, unshortened check caption and focus ring, probed pixel by pixel.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "widgets/button.h"
#include "toolkit/toolkit_settings.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

#include "frame/themes.h"
#include "support/test_support.h"
#include "support/widget_window.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

using testsupport::rgb24;

const Rgb kWindowColour{0, 90, 0};
const Rgb kFaceColour{225, 225, 225};
const Rgb kPressedColour{120, 120, 120};
const Rgb kFrameColour{60, 60, 60};
const Rgb kTextColour{20, 20, 20};
const Rgb kDisabledColour{140, 140, 140};
const Rgb kWhite{255, 255, 255};

struct ButtonX : testsupport::WidgetWindowTest {
    void SetUp() override {
        openWidgetWindow(300, 200, kWindowColour, {kFaceColour, kPressedColour, kFrameColour, kTextColour});
    }

    Button button(int x, int y, int width, int height, const std::string& caption) {
        Button b = makeButton(x, y, width, height);
        b.base.caption = caption;
        return b;
    }
    CheckButton check(int x, int y, int width, int height, const std::string& caption) {
        CheckButton c = makeCheckButton(x, y, width, height);
        c.base.caption = caption;
        return c;
    }
    void clearWindow() {
        XClearWindow(display, window);
        XSync(display, False);
    }
};

} // namespace

TEST_F(ButtonX, PressedFaceUsesThePressedColourUntilRelease) {
    Button b = button(20, 20, 100, 34, "Stop");
    paintButton(dc, b);
    EXPECT_EQ(pixel(28, 28), rgb24(kFaceColour));

    ASSERT_TRUE(pressButton(b, 60, 35, 1));
    paintButton(dc, b);
    EXPECT_EQ(pixel(28, 28), rgb24(kPressedColour));
    EXPECT_EQ(pixel(110, 48), rgb24(kPressedColour));

    ASSERT_TRUE(releaseButton(b, 60, 35, 1));
    paintButton(dc, b);
    EXPECT_EQ(pixel(28, 28), rgb24(kFaceColour));
}

TEST_F(ButtonX, SmoothPressedFaceIsShadedFromThePressedColour) {
    smoothStyle.enabled = true;
    smoothStyle.shapeBackground = kWindowColour;
    Button b = button(20, 20, 100, 34, "");
    b.base.pressed = true;
    paintButton(dc, b);
    // Middle row of the gradient: between 129 (top) and 114 (bottom).
    const std::uint32_t middle = pixel(60, 37);
    const int red = static_cast<int>(middle >> 16);
    EXPECT_GE(red, 114);
    EXPECT_LE(red, 129);
}

TEST_F(ButtonX, FocusRectangleInsideTheFace) {
    Button b = button(20, 20, 100, 34, "");
    paintButton(dc, b);
    EXPECT_EQ(pixel(23, 37), rgb24(kFaceColour));
    b.base.focused = true;
    paintButton(dc, b);
    EXPECT_EQ(pixel(23, 37), rgb24(kFrameColour));  // left + 3
    EXPECT_EQ(pixel(117, 37), rgb24(kFrameColour)); // right - 3
    EXPECT_EQ(pixel(70, 23), rgb24(kFrameColour));  // top + 3
    EXPECT_EQ(pixel(70, 51), rgb24(kFrameColour));  // bottom - 3
    EXPECT_EQ(pixel(25, 37), rgb24(kFaceColour));
}

TEST_F(ButtonX, DisabledCaptionIsGrey) {
    Button b = button(20, 20, 100, 34, "Refresh");
    paintButton(dc, b);
    EXPECT_GT(countColour(20, 20, 100, 34, kTextColour), 0);
    EXPECT_EQ(countColour(20, 20, 100, 34, kDisabledColour), 0);

    b.base.enabled = false;
    paintButton(dc, b);
    EXPECT_EQ(countColour(20, 20, 100, 34, kTextColour), 0);
    EXPECT_GT(countColour(20, 20, 100, 34, kDisabledColour), 0);
}

TEST_F(ButtonX, HiddenButtonPaintsNothing) {
    Button b = button(20, 20, 100, 34, "Refresh");
    b.base.visible = false;
    paintButton(dc, b);
    EXPECT_EQ(countColour(20, 20, 101, 35, kWindowColour), 101 * 35);
}

// Box of a 110 x 34 check button at (20, 20): left 22, top 29, right 37,
// middle line 36, mark centre x 29.
TEST_F(ButtonX, PlainBoxIsAFilledSquareWithAFrame) {
    CheckButton c = check(20, 20, 110, 34, "Show all");
    c.checked = false;
    paintCheckButton(dc, c);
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
        paintCheckButton(dc, c);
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
    paintCheckButton(dc, c);
    EXPECT_EQ(pixel(22, 29), rgb24(kWindowColour)); // the corner is cut away
    const std::uint32_t centre = pixel(29, 36);
    // White means the style's face colour here, shaded by the gradient.
    EXPECT_NE(centre, rgb24(kWhite));
    EXPECT_NEAR(static_cast<int>(centre >> 16), 220, 8);

    setenv("ORVANTIS_ROUNDED", "0", 1);
    toolkitSettings() = readToolkitSettings();

    clearWindow();
    paintCheckButton(dc, c);
    EXPECT_EQ(pixel(22, 29), rgb24(kFrameColour));
    EXPECT_EQ(pixel(29, 36), rgb24(kWhite));
}

TEST_F(ButtonX, CaptionIsNeitherShortenedNorClipped) {
    CheckButton c = check(20, 20, 60, 34, "Show all devices here");
    c.checked = false;
    paintCheckButton(dc, c);
    // 21 bytes of a 6-pixel font from x 43 run far past the right edge at 80.
    EXPECT_GT(countColour(43, 20, 37, 34, kTextColour), 0);
    EXPECT_GT(countColour(100, 20, 60, 34, kTextColour), 0);
}

TEST_F(ButtonX, BoxOnTheRightAndCaptionAtTheLeft) {
    CheckButton c = check(20, 20, 110, 34, "On");
    c.checked = false;
    c.boxOnRight = 1;
    paintCheckButton(dc, c);
    EXPECT_EQ(pixel(113, 36), rgb24(kFrameColour)); // right - 17
    EXPECT_EQ(pixel(128, 36), rgb24(kFrameColour)); // right - 2
    EXPECT_EQ(pixel(120, 32), rgb24(kWhite));
    EXPECT_GT(countColour(22, 20, 20, 34, kTextColour), 0);
    EXPECT_EQ(countColour(40, 20, 70, 34, kTextColour), 0);
}

TEST_F(ButtonX, FocusRingAroundTheWholeCheckButton) {
    CheckButton c = check(20, 20, 110, 34, "Show all");
    paintCheckButton(dc, c);
    EXPECT_EQ(pixel(70, 20), rgb24(kWindowColour));
    c.base.focused = true;
    paintCheckButton(dc, c);
    EXPECT_EQ(pixel(70, 20), rgb24(kFrameColour));  // top edge
    EXPECT_EQ(pixel(70, 54), rgb24(kFrameColour));  // bottom edge, included
    EXPECT_EQ(pixel(130, 37), rgb24(kFrameColour)); // right edge, included
}
