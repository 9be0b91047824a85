// The back buffer on the real X server in the three render modes: when a
// snapshot is taken and what an Expose copies back.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "frame/command_line.h"
#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

struct BackBufferX : ::testing::Test {
    Display* display = nullptr;
    UiContext ui;
    Window window = 0;
    unsigned long green = 0;
    unsigned long red = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        backBuffer = BackBuffer{};
        ui.display = display;
        ui.screen = DefaultScreen(display);
        ui.gc = DefaultGC(display, ui.screen);
        window = testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, WhitePixel(display, ui.screen));
        ui.window = window;
        currentUiContext = &ui;
        green = allocColour(display, ui.screen, 0, 200, 0);
        red = allocColour(display, ui.screen, 200, 0, 0);
    }
    void TearDown() override {
        currentUiContext = nullptr;
        backBuffer = BackBuffer{};
        if (display) XCloseDisplay(display);
    }
    void fill(unsigned long pixel) {
        XSetForeground(display, ui.gc, pixel);
        XFillRectangle(display, window, ui.gc, 0, 0, kWidth, kHeight);
        XFlush(display);
    }
    // A finished frame in green, then scribbled over in red as if covered.
    void snapshotGreenThenScribble() {
        fill(green);
        takeSnapshot();
        ASSERT_TRUE(backBuffer.valid);
        fill(red);
    }
    std::uint32_t at(int x, int y) {
        XSync(display, False);
        return testsupport::pixelAt(display, window, x, y);
    }
};

} // namespace

TEST_F(BackBufferX, ImmediateModeNeverCreatesAPixmap) {
    renderModeSetting() = RenderMode::immediate;
    EXPECT_FALSE(handleExpose(window, 0, 0, kWidth, kHeight));
    fill(green);
    takeSnapshot();
    EXPECT_EQ(backBuffer.pixmap, 0u);
    EXPECT_FALSE(handleExpose(window, 0, 0, kWidth, kHeight));
}

TEST_F(BackBufferX, NoSnapshotBeforeTheFirstExpose) {
    for (RenderMode mode : {RenderMode::dirty, RenderMode::retained}) {
        backBuffer = BackBuffer{};
        renderModeSetting() = mode;
        fill(green);
        takeSnapshot();
        EXPECT_EQ(backBuffer.pixmap, 0u);
        // The first Expose always asks for a full frame ...
        EXPECT_FALSE(handleExpose(window, 0, 0, kWidth, kHeight));
        EXPECT_TRUE(backBuffer.exposedOnce);
        // ... whose snapshot creates the pixmap at the window's size.
        takeSnapshot();
        EXPECT_NE(backBuffer.pixmap, 0u);
        EXPECT_TRUE(backBuffer.valid);
        EXPECT_EQ(backBuffer.width, kWidth);
        EXPECT_EQ(backBuffer.height, kHeight);
        EXPECT_EQ(backBuffer.window, window);
    }
}

TEST_F(BackBufferX, DirtyModeCopiesOnlyTheClippedExposedRectangle) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(window, 0, 0, kWidth, kHeight);
    snapshotGreenThenScribble();
    EXPECT_TRUE(handleExpose(window, 10, 10, 20, 20));
    EXPECT_EQ(at(15, 15), 0x00C800u);
    EXPECT_EQ(at(29, 29), 0x00C800u);
    EXPECT_EQ(at(30, 30), 0xC80000u);
    EXPECT_EQ(at(100, 50), 0xC80000u);

    // Reaching beyond the right and bottom edges: only the overlap.
    EXPECT_TRUE(handleExpose(window, 190, 90, 50, 50));
    EXPECT_EQ(at(195, 95), 0x00C800u);
    EXPECT_EQ(at(185, 95), 0xC80000u);

    // Entirely outside: answered, nothing copied.
    EXPECT_TRUE(handleExpose(window, 300, 300, 10, 10));
    EXPECT_EQ(at(100, 50), 0xC80000u);
}

TEST_F(BackBufferX, EmptyRectangleInDirtyModeCopiesAll) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(window, 0, 0, kWidth, kHeight);
    snapshotGreenThenScribble();
    EXPECT_TRUE(handleExpose(window, 10, 10, 0, 20));
    EXPECT_EQ(at(100, 50), 0x00C800u);
    EXPECT_EQ(at(199, 99), 0x00C800u);
}

TEST_F(BackBufferX, RetainedModeCopiesTheWholeWindow) {
    renderModeSetting() = RenderMode::retained;
    handleExpose(window, 0, 0, kWidth, kHeight);
    snapshotGreenThenScribble();
    EXPECT_TRUE(handleExpose(window, 10, 10, 5, 5));
    EXPECT_EQ(at(12, 12), 0x00C800u);
    EXPECT_EQ(at(150, 80), 0x00C800u);
}

TEST_F(BackBufferX, SizeChangeInvalidatesTheSnapshot) {
    renderModeSetting() = RenderMode::retained;
    handleExpose(window, 0, 0, kWidth, kHeight);
    snapshotGreenThenScribble();
    const Pixmap old = backBuffer.pixmap;
    XResizeWindow(display, window, 150, 120);
    XSync(display, False);
    EXPECT_FALSE(handleExpose(window, 0, 0, 150, 120));
    EXPECT_FALSE(backBuffer.valid);
    EXPECT_FALSE(handleExpose(window, 0, 0, 150, 120)); // still not used until a new frame
    takeSnapshot();
    EXPECT_TRUE(backBuffer.valid);
    EXPECT_NE(backBuffer.pixmap, old);
    EXPECT_EQ(backBuffer.width, 150);
    EXPECT_EQ(backBuffer.height, 120);
    EXPECT_TRUE(handleExpose(window, 0, 0, 150, 120));
}

TEST_F(BackBufferX, OtherWindowsAndUnmappedFramesAreLeftAlone) {
    renderModeSetting() = RenderMode::dirty;
    handleExpose(window, 0, 0, kWidth, kHeight);
    snapshotGreenThenScribble();
    EXPECT_FALSE(handleExpose(window + 1, 0, 0, 10, 10));

    // While unmapped a frame takes no snapshot; the old one stays valid.
    XUnmapWindow(display, window);
    XSync(display, False);
    takeSnapshot();
    EXPECT_TRUE(backBuffer.valid);
    XMapWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(handleExpose(window, 0, 0, kWidth, kHeight));
    EXPECT_EQ(at(100, 50), 0x00C800u);
}
