// Shape drawing on the real X server: plain faces, smooth compositing over
// what the window shows, the opaque fallback when the server refuses the
// read-back, and the image cache bound.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace {

// The centring test counts on this font's size: 7 px a glyph, 11 px above the baseline and 2
// below. Another font needs new numbers there.
const char* const kFont13 = "-misc-fixed-medium-r-normal--13-*";

// Smooth drawing, its settings record and the caches live outside the fixture, so both ends of a
// test put them back. A test starts with smooth drawing off and one style in dc.styles[0].
struct ShapesX : ::testing::Test {
    Display* display = nullptr;
    int screen = 0;
    GC gc = nullptr;
    // SetUp leaves the drawable unset; a test must create its window and store it here before
    // drawing.
    DrawContext dc;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        // The skip ends SetUp here, but GoogleTest still runs TearDown, with display still null.
        if (!display) GTEST_SKIP() << "no X display";
        screen = DefaultScreen(display);
        gc = DefaultGC(display, screen);
        resetTextAndColourCaches();
        // The cache must start empty, because two tests compare its exact size.
        clearShapeImageCache();
        // The variable goes first: the next line reads the environment into the record, and a
        // leftover "off" would be kept there.
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
        smoothStyle = SmoothStyle{};
        dc.display = display;
        dc.screen = screen;
        dc.gc = gc;
        // Red body, blue frame, corner radius 6, line width 1.
        addStyle(dc, "default", Rgb{200, 0, 0}, Rgb{100, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 0, 0}, 6, 1, kFont13);
    }
    // Also runs after a skip, so nothing but the closing of the connection may depend on the
    // display.
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
        clearShapeImageCache();
        if (display) XCloseDisplay(display);
    }
    // Sets the switch but not the environment, so a veto through ORVANTIS_ROUNDED still wins over
    // it.
    void enableSmooth() {
        smoothStyle.enabled = true; // the header defaults are the dark-theme values
        // An unusual colour, 0x0A141E as a pixel, so that a test can tell the assumed background
        // from the white of the window.
        smoothStyle.shapeBackground = Rgb{10, 20, 30};
    }
};

} // namespace

// Both rounds must give the same picture: in the first smooth drawing was never enabled, in the
// second it is enabled but vetoed.
TEST_F(ShapesX, PlainButtonFaceHasRadiusSixArcsAndOutline) {
    // Plain when no theme enabled smooth drawing, and when ORVANTIS_ROUNDED says so.
    for (bool roundedOff : {false, true}) {
        if (roundedOff) {
            enableSmooth();
            setenv("ORVANTIS_ROUNDED", "off", 1);
            // Setting the variable changes nothing by itself; drawing follows the record, which
            // has to be read again.
            toolkitSettings() = readToolkitSettings();
        }
        Window window = testsupport::createTestWindow(display, 0, 0, 200, 100, WhitePixel(display, screen));
        dc.drawable = window;
        // The corners are inclusive: column 130 is part of the frame and column 131 is still
        // window.
        drawButtonFace(dc, dc.styles[0], 20, 20, 130, 54);
        XSync(display, False);
        EXPECT_EQ(testsupport::pixelAt(display, window, 75, 37), 0xC80000u) << roundedOff;  // body
        // With radius 6 the corner arcs end near columns 26 and 124, so column 60 lies on the
        // straight part of the top line.
        EXPECT_EQ(testsupport::pixelAt(display, window, 60, 20), 0x0000FFu) << roundedOff;  // top line
        EXPECT_EQ(testsupport::pixelAt(display, window, 130, 37), 0x0000FFu) << roundedOff; // right edge included
        // The arc's centre is near (26, 26). This pixel is about 8.5 px from it, more than the
        // radius of 6, and keeps the window's white.
        EXPECT_EQ(testsupport::pixelAt(display, window, 20, 20), 0xFFFFFFu) << roundedOff;  // outside the arc
        EXPECT_EQ(testsupport::pixelAt(display, window, 131, 37), 0xFFFFFFu) << roundedOff;
        // Four pixels below the bottom edge, where a smooth shape's shadow would darken the white.
        EXPECT_EQ(testsupport::pixelAt(display, window, 75, 58), 0xFFFFFFu) << roundedOff; // no shadow
        XDestroyWindow(display, window);
    }
}

TEST_F(ShapesX, SmoothShapeCompositesOverTheWindow) {
    enableSmooth();
    // Equal channels let one blended value, repeated three times, stand for the whole expected
    // pixel.
    const unsigned long grey = allocColour(display, screen, 128, 128, 128);
    Window window = testsupport::createTestWindow(display, 0, 0, 300, 200, grey);
    dc.drawable = window;
    const Rgb green{0, 200, 0};
    testsupport::XErrorTrap trap(display);
    ASSERT_TRUE(drawSmoothShape(dc, 50, 50, 160, 84, 8, green, green, Rgb{0, 0, 0}, 1.0, nullptr));
    // Requests are buffered and errors come back late; the round trip makes sure the drawing is
    // done and its errors have arrived.
    XSync(display, False);
    EXPECT_EQ(testsupport::pixelAt(display, window, 100, 67), 0x00C800u);
    EXPECT_EQ(testsupport::pixelAt(display, window, 50, 50), 0x808080u); // corner outside the arc, above the shadow

    // Below the shape: the shadow's alpha over the grey the window showed.
    ShapeSpec spec;
    // The spec has to repeat what the call above asked for, 160 - 50 = 110 wide and 84 - 50 = 34
    // high, or its alpha would not be the one that was drawn.
    spec.width = 110;
    spec.height = 34;
    spec.radius = 8;
    spec.borderWidth = 1;
    spec.shadowOffsetY = 6;
    spec.shadowBlur = 16;
    spec.shadowOpacity = 0.45;
    spec.topColour = spec.bottomColour = green;
    spec.borderColour = Rgb{0, 0, 0};
    spec.behindColour = smoothStyle.shapeBackground;
    ShapeImage image = renderShapeArgb(spec);
    // The image is stored row by row with a pad around the shape, so pad is added to both
    // coordinates. Row 34 + 3 and column 55 of the shape are window pixel (50 + 55, 50 + 37) =
    // (105, 87), the one read below. Alpha is the top byte.
    const std::uint32_t alpha = image.pixels[static_cast<std::size_t>((34 + 3 + image.pad) * image.width + 55 + image.pad)] >> 24;
    // At 0 the grey would be untouched and at 255 it would be gone; a value strictly between them
    // is needed to show blending.
    ASSERT_GT(alpha, 0u);
    ASSERT_LT(alpha, 255u);
    // The shadow is black and adds no light of its own, so what is left is the grey's share,
    // rounded down. An alpha of 51 would give 128 * 204 / 255 = 102.
    const std::uint32_t c = 128 * (255 - alpha) / 255;
    EXPECT_EQ(testsupport::pixelAt(display, window, 105, 87), (c << 16) | (c << 8) | c);
    // One entry, from drawSmoothShape; the direct renderShapeArgb call above added none.
    EXPECT_EQ(shapeImageCacheSize(), 1u);
    EXPECT_EQ(trap.errors(), 0);
    XDestroyWindow(display, window);
}

// X refuses to read the pixels of a window that is not viewable. The shape must still count as
// drawn, and no error may reach the trap.
TEST_F(ShapesX, RefusedReadBackOnUnmappedWindowFallsBackQuietly) {
    enableSmooth();
    Window window = testsupport::createTestWindow(display, 0, 0, 200, 100, WhitePixel(display, screen));
    dc.drawable = window;
    XUnmapWindow(display, window);
    // The unmapping must have taken effect before the trap is set, so that what follows meets an
    // unmapped window.
    XSync(display, False);
    testsupport::XErrorTrap trap(display);
    EXPECT_TRUE(drawSmoothShape(dc, 20, 20, 130, 54, 8, Rgb{0, 200, 0}, Rgb{0, 200, 0}, Rgb{0, 0, 0}, 1.0, nullptr));
    // The button face takes the same road with the style's own colours and radius.
    drawButtonFace(dc, dc.styles[0], 20, 20, 130, 54);
    EXPECT_EQ(trap.errors(), 0);
    XDestroyWindow(display, window);
}

// XGetImage demands an area that lies wholly on the screen. The shape ends at window column 100,
// which is screen column 1280 and already outside, so the read-back is refused although the window
// is mapped. On a wider screen the window would fit and the background check below would fail.
TEST_F(ShapesX, PartlyOffScreenWindowGetsTheOpaqueRendering) {
    enableSmooth();
    // 1280 wide screen: only window columns 0..99 are on it.
    Window window = testsupport::createTestWindow(display, 1180, 100, 200, 150, WhitePixel(display, screen));
    dc.drawable = window;
    testsupport::XErrorTrap trap(display);
    EXPECT_TRUE(drawSmoothShape(dc, 40, 40, 100, 70, 8, Rgb{0, 200, 0}, Rgb{0, 200, 0}, Rgb{0, 0, 0}, 1.0, nullptr));
    XSync(display, False);
    EXPECT_EQ(trap.errors(), 0);
    // The columns checked, 60 and 17, are both below 100 and so on the visible part of the window.
    EXPECT_EQ(testsupport::pixelAt(display, window, 60, 55), 0x00C800u);
    // Far into the pad the opaque image shows the assumed background, not white.
    EXPECT_EQ(testsupport::pixelAt(display, window, 17, 17), 0x0A141Eu);
    XDestroyWindow(display, window);
}

// fillRounded returns whether it drew smoothly, and outlineRounded needs that answer to decide
// about its line, so the result of the fill is passed on to the outline.
TEST_F(ShapesX, FillFollowedByOutlineOfTheSameRectangle) {
    Window window = testsupport::createTestWindow(display, 0, 0, 200, 100, WhitePixel(display, screen));
    dc.drawable = window;
    Style style = dc.styles[0];
    // Square corners leave straight edges, so the edge pixels checked below do not depend on an
    // arc. The style is a copy; the one in dc stays as it was.
    style.cornerRadius = 0;

    // Plain fill: the outline is drawn.
    const bool plainFill = fillRounded(dc, style, 20, 20, 120, 60);
    EXPECT_FALSE(plainFill);
    outlineRounded(dc, style, 20, 20, 120, 60, plainFill);
    XSync(display, False);
    EXPECT_EQ(testsupport::pixelAt(display, window, 120, 40), 0x0000FFu);

    // Smooth fill, line width 1: the smooth border stands, no core outline.
    enableSmooth();
    const bool smoothFill = fillRounded(dc, style, 20, 20, 120, 60);
    EXPECT_TRUE(smoothFill);
    outlineRounded(dc, style, 20, 20, 120, 60, smoothFill);
    XSync(display, False);
    // The same window is used again: the plain outline had passed through this column, so the
    // smooth fill must also have covered the old blue.
    EXPECT_NE(testsupport::pixelAt(display, window, 20, 40), 0x0000FFu);

    // Line width 2 draws the outline even after a smooth fill.
    style.lineWidth = 2;
    const bool wideFill = fillRounded(dc, style, 20, 20, 120, 60);
    outlineRounded(dc, style, 20, 20, 120, 60, wideFill);
    XSync(display, False);
    // The very pixel that was not blue after the pass with line width 1 now is.
    EXPECT_EQ(testsupport::pixelAt(display, window, 20, 40), 0x0000FFu);
    XDestroyWindow(display, window);
}

TEST_F(ShapesX, FillShapeWithColourReportsSmoothness) {
    Window window = testsupport::createTestWindow(display, 0, 0, 100, 100, WhitePixel(display, screen));
    dc.drawable = window;
    Style style = dc.styles[0];
    // The plain fill gets its colour twice, as the context's foreground and as an argument, so the
    // two must agree. The foreground stays blue for the smooth call below, where the blue limit
    // would expose its use.
    XSetForeground(display, gc, allocColour(display, screen, 0, 0, 200));
    EXPECT_FALSE(fillShapeWithColour(dc, style, Rgb{0, 0, 200}, true, 0.0, 10, 10, 25, 25, false));
    XSync(display, False);
    EXPECT_EQ(testsupport::pixelAt(display, window, 10, 10), 0x0000C8u); // plain square corner

    enableSmooth();
    EXPECT_TRUE(fillShapeWithColour(dc, style, Rgb{255, 255, 255}, true, 0.0, 40, 10, 55, 25, true));
    XSync(display, False);
    // White means the style's background: the centre shows the red body's gradient.
    std::uint32_t centre = testsupport::pixelAt(display, window, 47, 17);
    // The limits are loose because the gradient shifts the body's red of 200. White itself would
    // pass here with 255 and fail on the blue channel, so both checks are needed.
    EXPECT_GT((centre >> 16) & 0xFF, 150u);
    EXPECT_LT(centre & 0xFF, 50u);
    XDestroyWindow(display, window);
}

TEST_F(ShapesX, ImageCacheIsEmptiedWholeBeyondItsBound) {
    enableSmooth();
    Window window = testsupport::createTestWindow(display, 0, 0, 50, 50, WhitePixel(display, screen));
    dc.drawable = window;
    // Entirely clipped away: the image is still rendered and cached.
    auto drawDistinct = [&](int i) {
        // Spreads the number over two channels so that no two images share a colour: 7 gives (7,
        // 0, 0) and 1025 gives (1, 4, 0).
        Rgb colour{i % 256, i / 256, 0};
        drawSmoothShape(dc, -500, -500, -490, -490, 3, colour, colour, colour, 0.0, nullptr);
    };
    // Numbers 0 to 1024 are 1025 distinct images, and they all stay. The emptying comes with the
    // next new one.
    for (int i = 0; i < 1025; ++i) drawDistinct(i);
    EXPECT_EQ(shapeImageCacheSize(), 1025u);
    drawDistinct(7); // a hit stores nothing
    EXPECT_EQ(shapeImageCacheSize(), 1025u);
    // The 1025 old images go at once and the new one is stored afterwards, which leaves a size of
    // 1.
    drawDistinct(1025);
    EXPECT_EQ(shapeImageCacheSize(), 1u);
    XDestroyWindow(display, window);
}

TEST_F(ShapesX, CentredTextSitsInTheMiddle) {
    Window window = testsupport::createTestWindow(display, 0, 0, 200, 60, WhitePixel(display, screen));
    dc.drawable = window;
    const Style& style = dc.styles[0];
    drawCenteredText(dc, style, 0, 0, 200, 34, "Stop");
    XSync(display, False);
    // 4 glyphs of 7 px: x = (200 - 28) / 2 = 86; baseline 0 + (34 + 11 - 2) / 2 = 21.
    XImage* image = XGetImage(display, window, 0, 0, 200, 60, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Compares the 24 colour bits alone; a pixel value may carry more bits above them.
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    XDestroyImage(image);
    // The checks are bounds, not exact positions, because a glyph's ink can be smaller than its 7
    // px cell. It must stay in columns 86 to 113 and rows 10 to 23.
    EXPECT_GE(minX, 86);
    EXPECT_LT(maxX, 86 + 28);
    EXPECT_LE(maxY, 21 + 2);
    EXPECT_GE(minY, 21 - 11);
    XDestroyWindow(display, window);
}

// Where fillShapeWithColour says its pixels are its own, they are the same
// whatever the drawable held before: drawn over two different backgrounds,
// the area reads back alike, and a large smooth body names most of itself.
TEST_F(ShapesX, FillShapeOpaqueAreaDoesNotDependOnWhatLayBelow) {
    // One way of filling the shape, with the promise expected of its opaque area.
    struct Case {
        const char* name;
        bool smooth;
        bool roundedOff;
        Rgb colour;
        bool whiteMeansBackground;
        // Handed on as the shadow's strength; 0.0 is the case without a shadow.
        double strength;
        int width;
        int height;
        bool mostOfIt; // the area holds at least 80 % of the rectangle
    };
    const Case cases[] = {
        {"plain", false, false, Rgb{0, 0, 200}, true, 1.0, 160, 70, true},
        {"smooth graph body", true, false, Rgb{13, 17, 23}, true, 1.0, 160, 70, true},
        {"smooth, white means the style's background", true, false, Rgb{255, 255, 255}, true, 1.0, 160, 70, true},
        {"smooth without shadow", true, false, Rgb{0, 150, 0}, false, 0.0, 160, 70, true},
        {"smooth, small", true, false, Rgb{0, 150, 0}, false, 1.0, 24, 12, false},
        {"smooth, too small for a shape", true, false, Rgb{0, 150, 0}, false, 1.0, 2, 2, false},
        {"smooth turned off by ORVANTIS_ROUNDED", true, true, Rgb{0, 150, 0}, true, 1.0, 160, 70, true},
    };
    // The largest shape ends at (190, 95) in a window of 240 by 120, which leaves room around it
    // for a shadow.
    const int left = 30;
    const int top = 25;
    const int size = 240;
    for (const Case& c : cases) {
        // The cases switch smooth drawing and the veto on and off, so each one starts again from
        // the defaults.
        smoothStyle = SmoothStyle{};
        if (c.smooth) enableSmooth();
        if (c.roundedOff) {
            setenv("ORVANTIS_ROUNDED", "off", 1);
        } else {
            unsetenv("ORVANTIS_ROUNDED");
        }
        toolkitSettings() = readToolkitSettings();
        const Style& style = dc.styles[0];
        // Asked before anything is drawn and with the same arguments as the fills below; the
        // promise holds for that very call.
        const FrameArea area = fillShapeOpaqueArea(dc, style, c.colour, true, c.strength, left, top, left + c.width,
                                                   top + c.height, c.whiteMeansBackground);
        // An empty area is a valid answer, one that promises nothing. Right and bottom are
        // exclusive, as the comparing loops show.
        const bool empty = area.right <= area.left || area.bottom <= area.top;
        if (!empty) {
            EXPECT_GE(area.left, left) << c.name;
            EXPECT_GE(area.top, top) << c.name;
            EXPECT_LE(area.right, left + c.width) << c.name;
            EXPECT_LE(area.bottom, top + c.height) << c.name;
        }
        const long pixels = empty ? 0 : long{area.right - area.left} * (area.bottom - area.top);
        if (c.mostOfIt) {
            // Whole numbers instead of a fraction: of 160 * 70 = 11200 pixels at least 8960 must
            // be in the area.
            EXPECT_GE(pixels * 10, long{c.width} * c.height * 8) << c.name;
        }

        std::vector<XImage*> images;
        // Magenta and cyan differ fully in red and in green, so a background that shines through
        // shows up as a difference.
        for (const Rgb below : {Rgb{255, 0, 255}, Rgb{0, 255, 255}}) {
            Window window = testsupport::createTestWindow(display, 0, 0, size, size / 2,
                                                          allocColour(display, screen, below.r, below.g, below.b));
            dc.drawable = window;
            XSetForeground(display, gc, allocColour(display, screen, c.colour.r, c.colour.g, c.colour.b));
            fillShapeWithColour(dc, style, c.colour, true, c.strength, left, top, left + c.width, top + c.height,
                                c.whiteMeansBackground);
            XSync(display, False);
            // The image is a copy on the client's side and outlives the window destroyed next.
            images.push_back(XGetImage(display, window, 0, 0, size, size / 2, AllPlanes, ZPixmap));
            XDestroyWindow(display, window);
        }
        ASSERT_NE(images[0], nullptr) << c.name;
        ASSERT_NE(images[1], nullptr) << c.name;
        long differing = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (XGetPixel(images[0], x, y) != XGetPixel(images[1], x, y)) ++differing;
        EXPECT_EQ(differing, 0) << c.name;
        for (XImage* image : images) XDestroyImage(image);
    }
}
