// One capture of a real window as RGB bytes: every pixel of a window painted
// with a different colour per pixel comes out as XGetPixel reads it (red from
// bits 16-23, green 8-15, blue 0-7), row 0 first, for widths with and without
// row padding; and a capture of a window that is gone fails with its message.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/screenshot.h"
#include "support/test_support.h"

TEST(CaptureWindowRgb, GivesEveryPixelAsXGetPixelReadsIt) {
    Display* display = testsupport::openTestDisplay();
    if (!display) GTEST_SKIP() << "no X display";
    const int screen = DefaultScreen(display);
    for (int width : {333, 64}) {
        SCOPED_TRACE(width);
        const int height = 41;
        Window window = testsupport::createTestWindow(display, 0, 0, width, height, 0);
        std::vector<std::uint32_t> pattern(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
        XImage* put = XCreateImage(display, DefaultVisual(display, screen),
                                   static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                   reinterpret_cast<char*>(pattern.data()), static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 32, 0);
        ASSERT_NE(put, nullptr);
        put->byte_order = LSBFirst;
        XPutImage(display, window, DefaultGC(display, screen), put, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        put->data = nullptr;
        XDestroyImage(put);
        XSync(display, False);

        std::vector<std::uint8_t> rgb;
        std::string error;
        ASSERT_TRUE(captureWindowRgb(display, window, width, height, rgb, error)) << error;
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width) * height * 3);
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::size_t wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
                if (rgb[at] != ((pixel >> 16) & 0xFF) || rgb[at + 1] != ((pixel >> 8) & 0xFF) ||
                    rgb[at + 2] != (pixel & 0xFF))
                    ++wrong;
            }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0u);
        EXPECT_NE(rgb[3], rgb[0]); // the pattern really differs from pixel to pixel
        XDestroyWindow(display, window);
    }

    std::vector<std::uint8_t> rgb;
    std::string error;
    EXPECT_FALSE(captureWindowRgb(display, 0x1FFFFFFF, 10, 10, rgb, error));
    EXPECT_EQ(error, "XGetImage failed");
    XCloseDisplay(display);
}
