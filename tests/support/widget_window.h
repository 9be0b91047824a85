// A window on the test X server with a drawing context and one "default"
// style, for the widget paint tests. One connection serves a whole test
// suite: the toolkit's colour and font caches are keyed by the connection, so
// a new one that reused an old address would get fonts of a closed one.
#pragma once

// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/draw_context.h"

struct Theme;

namespace testsupport {

// 0xRRGGBB, as pixelAt reports it.
std::uint32_t rgb24(Rgb c);

// The colours of the window's "default" style.
struct StyleColours {
    Rgb face;
    Rgb pressed;
    Rgb frame;
    Rgb text;
};

struct WidgetWindowTest : ::testing::Test {
    static Display* sharedDisplay;
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    DrawContext dc;
    const Theme* savedTheme = nullptr;

    // Called from SetUp: no theme, smooth drawing off, a fresh width x height
    // window at the screen's corner. Skips the test without a display.
    void openWidgetWindow(int width, int height, Rgb background, const StyleColours& style);
    void TearDown() override;

    std::uint32_t pixel(int x, int y);
    // Pixels of a rectangle, row by row, in one request.
    std::vector<std::uint32_t> region(int x, int y, int w, int h);
    int countColour(int x, int y, int w, int h, Rgb colour);
};

} // namespace testsupport
