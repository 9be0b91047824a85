// Capturing a real window on the test X server: the PNG holds the window's
// colours, a black window is retried and then refused, and a window that gets
// painted late is caught by a retry.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "frame/screenshot.h"
#include "support/png_reader.h"
#include "support/test_support.h"

namespace {

std::uint32_t pngPixel(const testsupport::DecodedPng& png, int x, int y) {
    std::size_t at = (static_cast<std::size_t>(y) * png.width + static_cast<std::size_t>(x)) * 3;
    return (static_cast<std::uint32_t>(png.rgb[at]) << 16) | (static_cast<std::uint32_t>(png.rgb[at + 1]) << 8) |
           png.rgb[at + 2];
}

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void fill(Display* display, Window window, unsigned long pixel, int x, int y, int w, int h) {
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, window, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display, gc);
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = testsupport::openTestDisplay();
        if (display == nullptr) GTEST_SKIP() << "no X display";
        dir = testsupport::makeScratchDir();
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }
    Display* display = nullptr;
    std::string dir;
};

TEST_F(ScreenshotTest, PngHoldsTheWindowContent) {
    // The size passed in is replaced by the window's own.
    Window window = testsupport::createTestWindow(display, 10, 10, 120, 80, 0x000000);
    fill(display, window, 0xFF0000, 0, 0, 60, 80);
    fill(display, window, 0x00FF00, 60, 0, 60, 80);
    fill(display, window, 0x123456, 0, 70, 120, 10);
    XSync(display, False);

    const std::string path = dir + "/nested/window.png";
    std::string error;
    ASSERT_TRUE(captureWindowPng(display, window, 0, 0, path, error)) << error;
    XDestroyWindow(display, window);

    testsupport::DecodedPng png;
    std::string problem;
    ASSERT_TRUE(testsupport::decodeStoredPng(testsupport::readFile(path), png, problem)) << problem;
    EXPECT_EQ(png.width, 120u);
    EXPECT_EQ(png.height, 80u);
    EXPECT_EQ(pngPixel(png, 0, 0), 0xFF0000u);
    EXPECT_EQ(pngPixel(png, 59, 69), 0xFF0000u);
    EXPECT_EQ(pngPixel(png, 60, 0), 0x00FF00u);
    EXPECT_EQ(pngPixel(png, 119, 69), 0x00FF00u);
    EXPECT_EQ(pngPixel(png, 0, 70), 0x123456u);
    EXPECT_EQ(pngPixel(png, 119, 79), 0x123456u);
}

TEST_F(ScreenshotTest, BlackWindowIsRefusedAfterThreeTries) {
    Window window = testsupport::createTestWindow(display, 10, 10, 64, 48, 0x000000);
    const std::string path = dir + "/black.png";
    std::string error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(captureWindowPng(display, window, 64, 48, path, error));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    XDestroyWindow(display, window);
    EXPECT_EQ(error, "screenshot is solid black after retries");
    EXPECT_FALSE(fileExists(path));
    // Each capture is preceded by its own 300 ms pause, so three tries take
    // at least 0.9 s; a single try would be done after 0.3 s.
    EXPECT_GE(seconds, 0.9);
}

TEST_F(ScreenshotTest, LatePaintIsCaughtByARetry) {
    Window window = testsupport::createTestWindow(display, 10, 10, 64, 48, 0x000000);
    // Paint over a connection of its own ~450 ms into the capture: after the
    // first (black) try at ~300 ms and before the second at ~600 ms.
    std::thread painter([window] {
        Display* other = XOpenDisplay(nullptr);
        if (other == nullptr) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        fill(other, window, 0x3366CC, 0, 0, 64, 48);
        XSync(other, False);
        XCloseDisplay(other);
    });
    const std::string path = dir + "/late.png";
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool written = captureWindowPng(display, window, 0, 0, path, error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    painter.join();
    XDestroyWindow(display, window);
    ASSERT_TRUE(written) << error;
    EXPECT_GE(seconds, 0.6);  // the first capture was black and was retried

    testsupport::DecodedPng png;
    std::string problem;
    ASSERT_TRUE(testsupport::decodeStoredPng(testsupport::readFile(path), png, problem)) << problem;
    EXPECT_EQ(pngPixel(png, 0, 0), 0x3366CCu);
    EXPECT_EQ(pngPixel(png, 63, 47), 0x3366CCu);
}

}  // namespace
