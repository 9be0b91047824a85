/*
 * Gives paint tests a window whose pixels can be read back and compared as 0xRRGGBB numbers. The
 * suite opens the display once; openWidgetWindow then builds window, GC and style on it for each
 * test, and TearDown frees them. Theme, smooth style and toolkit settings are process-wide, so
 * both ends of a test reset them.
 */
#include "support/widget_window.h"

#include <X11/Xutil.h>

#include <cstdlib>

#include "frame/themes.h"
#include "support/test_support.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace testsupport {

std::uint32_t rgb24(Rgb c) {
    // Rgb{18, 52, 86} gives 0x123456.
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b);
}

Display* WidgetWindowTest::sharedDisplay = nullptr;

void WidgetWindowTest::SetUpTestSuite() {
    resetTextAndColourCaches();
    sharedDisplay = openTestDisplay();
}

void WidgetWindowTest::TearDownTestSuite() {
    if (sharedDisplay) XCloseDisplay(sharedDisplay);
    sharedDisplay = nullptr;
    resetTextAndColourCaches();
}

void WidgetWindowTest::openWidgetWindow(int width, int height, Rgb background, const StyleColours& style) {
    // Saved ahead of the skip below, since TearDown restores it even for a skipped test.
    savedTheme = currentTheme;
    currentTheme = nullptr;
    smoothStyle = SmoothStyle{};
    unsetenv("ORVANTIS_ROUNDED");
    // Read again only after unsetenv, or the old value would stay in the settings.
    toolkitSettings() = readToolkitSettings();
    display = sharedDisplay;
    // The skip returns from this function only; the calling SetUp runs on with a null display.
    if (!display) GTEST_SKIP() << "no X display";
    const int screen = DefaultScreen(display);
    window = createTestWindow(display, 0, 0, width, height, allocColour(display, screen, background));
    gc = XCreateGC(display, window, 0, nullptr);
    dc.display = display;
    dc.window = window;
    dc.drawable = window;
    dc.screen = screen;
    dc.gc = gc;
    addStyle(dc, "default", style.face, style.pressed, style.frame, style.text, 6, 1,
             "-misc-fixed-medium-r-normal--13-*");
    ASSERT_FALSE(dc.styles.empty());
    ASSERT_NE(dc.styles[0].font, nullptr);
}

void WidgetWindowTest::TearDown() {
    smoothStyle = SmoothStyle{};
    unsetenv("ORVANTIS_ROUNDED");
    toolkitSettings() = readToolkitSettings();
    currentTheme = savedTheme;
    // Without a display neither GC nor window was made.
    if (!display) return;
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
}

std::uint32_t WidgetWindowTest::pixel(int x, int y) {
    XSync(display, False);
    return pixelAt(display, window, x, y);
}

std::vector<std::uint32_t> WidgetWindowTest::region(int x, int y, int w, int h) {
    XSync(display, False);
    std::vector<std::uint32_t> out;
    XImage* image =
        XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    // An unreadable image gives an empty vector, which countColour counts as 0.
    if (!image) return out;
    // The mask drops bits above the 24 colour bits, so values compare equal to rgb24.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
}

int WidgetWindowTest::countColour(int x, int y, int w, int h, Rgb colour) {
    int n = 0;
    for (std::uint32_t p : region(x, y, w, h)) n += p == rgb24(colour);
    return n;
}

} // namespace testsupport
