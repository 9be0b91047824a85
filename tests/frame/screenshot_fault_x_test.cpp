// Capturing a window the server cannot read back (unmapped, or reaching past
// the screen's edge): the capture fails with "XGetImage failed" and writes
// nothing, instead of the X library's default handler ending the process; and
// whatever error handler was installed before is back afterwards.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <string>

#include "frame/screenshot.h"
#include "support/test_support.h"

namespace {

int sentinelHandler(Display*, XErrorEvent*) { return 0; }

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

TEST(ScreenshotFault, UnreadableWindowIsReportedNotFatal) {
    Display* display = testsupport::openTestDisplay();
    if (display == nullptr) GTEST_SKIP() << "no X display";
    const std::string dir = testsupport::makeScratchDir();
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    struct Case {
        const char* name;
        bool unmap;
        int x, y;
    };
    const Case cases[] = {
        {"unmapped", true, 20, 20},
        {"partly above and left of the screen", false, -50, -30},
        {"partly past the bottom right corner", false, screenWidth - 20, screenHeight - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window = testsupport::createTestWindow(display, 20, 20, 64, 48, WhitePixel(display, 0));
        if (c.unmap) XUnmapWindow(display, window);
        else XMoveWindow(display, window, c.x, c.y);
        XSync(display, False);

        XErrorHandler before = XSetErrorHandler(sentinelHandler);
        const std::string path = dir + "/" + std::to_string(&c - cases) + ".png";
        std::string error;
        XLockDisplay(display);
        EXPECT_FALSE(captureWindowPng(display, window, 0, 0, path, error));
        XUnlockDisplay(display);
        EXPECT_EQ(error, "XGetImage failed");
        EXPECT_FALSE(fileExists(path));
        EXPECT_EQ(XSetErrorHandler(before), &sentinelHandler);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    XCloseDisplay(display);
}
