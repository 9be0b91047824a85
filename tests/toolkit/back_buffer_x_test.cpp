// The back buffer on the real X server in the three render modes: where a
// frame is composed, when it reaches the window and what an Expose copies back.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/render_setting.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

struct BackBufferX : ::testing::Test {
    Display* display = nullptr;
    DrawContext dc;
    Window window = 0;
    unsigned long green = 0;
    unsigned long red = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        dc.backBuffer = BackBuffer{};
        dc.display = display;
        dc.screen = DefaultScreen(display);
        dc.gc = DefaultGC(display, dc.screen);
        window = testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, WhitePixel(display, dc.screen));
        dc.window = window;
        green = allocColour(display, dc.screen, 0, 200, 0);
        red = allocColour(display, dc.screen, 200, 0, 0);
    }
    void TearDown() override {
        dc.backBuffer = BackBuffer{};
        if (display) XCloseDisplay(display);
    }
    void fillWindow(unsigned long pixel) {
        XSetForeground(display, dc.gc, pixel);
        XFillRectangle(display, window, dc.gc, 0, 0, kWidth, kHeight);
        XFlush(display);
    }
    // One whole frame painted green over a white background.
    Drawable frame(unsigned long pixel) {
        Drawable target = beginFrame(dc, WhitePixel(display, dc.screen));
        XSetForeground(display, dc.gc, pixel);
        XFillRectangle(display, target, dc.gc, 10, 10, kWidth - 20, kHeight - 20);
        finishFrame(dc);
        return target;
    }
    // A shown green frame, then the window scribbled over in red as if covered.
    void frameThenScribble() {
        frame(green);
        ASSERT_TRUE(dc.backBuffer.valid);
        fillWindow(red);
    }
    std::uint32_t at(int x, int y) {
        XSync(display, False);
        return testsupport::pixelAt(display, window, x, y);
    }
};

constexpr std::uint32_t kGreen = 0x00C800u;
constexpr std::uint32_t kRed = 0xC80000u;
constexpr std::uint32_t kWhite = 0xFFFFFFu;

} // namespace

TEST_F(BackBufferX, ImmediateModeDrawsIntoTheClearedWindowAndNeverCreatesAPixmap) {
    renderModeSetting() = RenderMode::immediate;
    EXPECT_FALSE(handleExpose(dc, window, 0, 0, kWidth, kHeight));
    fillWindow(red);
    Drawable target = beginFrame(dc, WhitePixel(display, dc.screen));
    EXPECT_EQ(target, window);
    EXPECT_EQ(at(100, 50), kWhite); // cleared as a whole
    finishFrame(dc);
    EXPECT_EQ(dc.backBuffer.pixmap, 0u);
    EXPECT_FALSE(handleExpose(dc, window, 0, 0, kWidth, kHeight));
}

TEST_F(BackBufferX, FramesAreComposedOffScreenAndShownInOneStep) {
    for (RenderMode mode : {RenderMode::dirty, RenderMode::retained}) {
        dc.backBuffer = BackBuffer{};
        renderModeSetting() = mode;
        frame(green);
        fillWindow(red);
        Drawable target = beginFrame(dc, WhitePixel(display, dc.screen));
        EXPECT_NE(target, window);
        EXPECT_EQ(target, dc.backBuffer.pixmap);
        // The background is fresh in the pixmap; the window still shows the last frame.
        EXPECT_EQ(testsupport::pixelAt(display, target, 2, 2), kWhite);
        EXPECT_EQ(testsupport::pixelAt(display, target, 100, 50), kWhite);
        EXPECT_EQ(at(100, 50), kRed);
        finishFrame(dc);
        EXPECT_EQ(at(100, 50), kWhite);
        EXPECT_EQ(at(2, 2), kWhite);
    }
}

TEST_F(BackBufferX, NoFrameAnswersExposeBeforeTheFirstExpose) {
    for (RenderMode mode : {RenderMode::dirty, RenderMode::retained}) {
        dc.backBuffer = BackBuffer{};
        renderModeSetting() = mode;
        frame(green);
        EXPECT_EQ(at(100, 50), kGreen);
        EXPECT_FALSE(dc.backBuffer.valid);
        // The first Expose always asks for a full frame ...
        EXPECT_FALSE(handleExpose(dc, window, 0, 0, kWidth, kHeight));
        EXPECT_TRUE(dc.backBuffer.exposedOnce);
        // ... after which the pixmap, at the window's size, answers them.
        frame(green);
        EXPECT_NE(dc.backBuffer.pixmap, 0u);
        EXPECT_TRUE(dc.backBuffer.valid);
        EXPECT_EQ(dc.backBuffer.width, kWidth);
        EXPECT_EQ(dc.backBuffer.height, kHeight);
        EXPECT_EQ(dc.backBuffer.window, window);
    }
}

TEST_F(BackBufferX, DirtyModeCopiesOnlyTheClippedExposedRectangle) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(dc, window, 0, 0, kWidth, kHeight);
    frameThenScribble();
    EXPECT_TRUE(handleExpose(dc, window, 10, 10, 20, 20));
    EXPECT_EQ(at(15, 15), kGreen);
    EXPECT_EQ(at(29, 29), kGreen);
    EXPECT_EQ(at(30, 30), kRed);
    EXPECT_EQ(at(100, 50), kRed);

    // Reaching beyond the right and bottom edges: only the overlap.
    EXPECT_TRUE(handleExpose(dc, window, 185, 85, 50, 50));
    EXPECT_EQ(at(187, 87), kGreen);
    EXPECT_EQ(at(195, 95), kWhite);
    EXPECT_EQ(at(180, 87), kRed);

    // Entirely outside: answered, nothing copied.
    EXPECT_TRUE(handleExpose(dc, window, 300, 300, 10, 10));
    EXPECT_EQ(at(100, 50), kRed);
}

TEST_F(BackBufferX, EmptyRectangleInDirtyModeCopiesAll) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(dc, window, 0, 0, kWidth, kHeight);
    frameThenScribble();
    EXPECT_TRUE(handleExpose(dc, window, 10, 10, 0, 20));
    EXPECT_EQ(at(100, 50), kGreen);
    EXPECT_EQ(at(199, 99), kWhite);
}

TEST_F(BackBufferX, RetainedModeCopiesTheWholeWindow) {
    renderModeSetting() = RenderMode::retained;
    handleExpose(dc, window, 0, 0, kWidth, kHeight);
    frameThenScribble();
    EXPECT_TRUE(handleExpose(dc, window, 10, 10, 5, 5));
    EXPECT_EQ(at(12, 12), kGreen);
    EXPECT_EQ(at(150, 80), kGreen);
    EXPECT_EQ(at(2, 2), kWhite);
}

TEST_F(BackBufferX, SizeChangeInvalidatesTheBackBuffer) {
    renderModeSetting() = RenderMode::retained;
    handleExpose(dc, window, 0, 0, kWidth, kHeight);
    frameThenScribble();
    const Pixmap old = dc.backBuffer.pixmap;
    XResizeWindow(display, window, 150, 120);
    XSync(display, False);
    EXPECT_FALSE(handleExpose(dc, window, 0, 0, 150, 120));
    EXPECT_FALSE(dc.backBuffer.valid);
    EXPECT_FALSE(handleExpose(dc, window, 0, 0, 150, 120)); // still not used until a new frame
    frame(green);
    EXPECT_TRUE(dc.backBuffer.valid);
    EXPECT_NE(dc.backBuffer.pixmap, old);
    EXPECT_EQ(dc.backBuffer.width, 150);
    EXPECT_EQ(dc.backBuffer.height, 120);
    EXPECT_TRUE(handleExpose(dc, window, 0, 0, 150, 120));
}

TEST_F(BackBufferX, OtherWindowsAreNeverAnsweredAndUnmappedFramesStillCount) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(dc, window, 0, 0, kWidth, kHeight);
    frameThenScribble();
    EXPECT_FALSE(handleExpose(dc, window + 1, 0, 0, 10, 10));

    // Frames painted while unmapped are composed all the same, so the Expose
    // after mapping again shows the latest one.
    XUnmapWindow(display, window);
    XSync(display, False);
    frame(red);
    EXPECT_TRUE(dc.backBuffer.valid);
    XMapWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(handleExpose(dc, window, 0, 0, kWidth, kHeight));
    EXPECT_EQ(at(100, 50), kRed);
    EXPECT_EQ(at(2, 2), kWhite);
}
