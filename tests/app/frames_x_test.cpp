// Whole monitor frames on the real X server: a frame shows the same pixels
// however many frames came before it, in every render mode, and a burst of
// queued input is routed event by event but painted once, and a click with
// its action is one frame.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <X11/Xutil.h>

#include "app/monitor_actions.h"
#include "app/monitor_startup.h"
#include "app/monitor_main.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "support/monitor_fixture.h"
#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/render_setting.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 680;

using Pixels = std::vector<char>;

// The monitor window with a smooth theme, showing the example data, with the
// pointer over the graph so that the crosshair and its tooltip are drawn too.
struct MonitorFrames : ::testing::TestWithParam<RenderMode> {
    Display* display = nullptr;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        renderModeSetting() = GetParam();
        testsupport::prepareTestMonitor(display, findTheme("github-dark"));
        ASSERT_TRUE(smoothActive());
        MonitorApp& a = monitorApp;
        Window window = testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, a.background);
        XSelectInput(display, window, kMonitorInputMask);
        testsupport::buildTestMonitor(window);
        handleExpose(monitorApp.dc, a.window, 0, 0, kWidth, kHeight);

        testing::internal::CaptureStdout();
        showExampleDataAction();
        testing::internal::GetCapturedStdout();
        graphPointerMoved(monitor.graph, 400, 150);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    Pixels windowPixels() {
        Pixels pixels = testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight);
        EXPECT_FALSE(pixels.empty());
        return pixels;
    }
    void paintFrames(int count) {
        for (int i = 0; i < count; ++i) renderFrame();
    }
};

} // namespace

TEST_P(MonitorFrames, RepeatedFramesOfTheSameStateAreIdentical) {
    paintFrames(1);
    const Pixels first = windowPixels();
    ASSERT_FALSE(first.empty());
    int painted = 1;
    for (int total : {2, 10, 100}) {
        paintFrames(total - painted);
        painted = total;
        EXPECT_TRUE(windowPixels() == first) << "after " << total << " frames";
    }

    // The same as one frame over a window whose old contents are wiped out
    // (as when the back buffer cannot repair it, so the frame is composed whole).
    XSetForeground(display, monitorApp.gc, allocColour(display, monitorApp.screen, 255, 0, 255));
    XFillRectangle(display, monitorApp.window, monitorApp.gc, 0, 0, kWidth, kHeight);
    monitorApp.dc.backBuffer.valid = false;
    paintFrames(1);
    EXPECT_TRUE(windowPixels() == first);
}

TEST_P(MonitorFrames, ShadowsAroundTheButtonsDoNotDarken) {
    // Just below the "Refresh" button lies its soft shadow: composited once per
    // frame, it keeps its shade.
    paintFrames(1);
    const std::uint32_t once = testsupport::pixelAt(display, monitorApp.window, 320, 584);
    paintFrames(30);
    EXPECT_EQ(testsupport::pixelAt(display, monitorApp.window, 320, 584), once);
    EXPECT_NE(once, 0x0D1117u) << "the probe should lie in the shadow, not on the bare background";
}

TEST_P(MonitorFrames, ABurstOfPointerMotionIsPaintedOnce) {
    MonitorApp& a = monitorApp;
    renderFrame();
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.display = display;
    motion.xmotion.window = a.window;
    motion.xmotion.same_screen = True;
    int lastX = 0;
    int lastY = 0;
    for (int i = 0; i < 500; ++i) {
        lastX = 100 + i % 700;
        lastY = 100 + (i * 7) % 150;
        motion.xmotion.x = lastX;
        motion.xmotion.y = lastY;
        XSendEvent(display, a.window, False, PointerMotionMask, &motion);
    }
    XSync(display, False);

    const unsigned long before = a.framesPainted;
    EXPECT_FALSE(processPendingEvents());
    const unsigned long frames = a.framesPainted - before;
    EXPECT_GE(frames, 1u);
    EXPECT_LT(frames, 10u);

    // Every motion was still routed: the graph ends where the last one was,
    // and the window shows what a frame of that state shows.
    EXPECT_TRUE(monitor.graph.hoverActive);
    EXPECT_EQ(monitor.graph.hoverX, lastX);
    EXPECT_EQ(monitor.graph.hoverY, lastY);
    const Pixels afterBurst = windowPixels();
    graphPointerMoved(monitor.graph, lastX, lastY);
    renderFrame();
    EXPECT_TRUE(windowPixels() == afterBurst);
}

// A click's button press, its release and the action the release runs are
// one turn of the loop: one frame, with the action's texts in it. An action
// taken outside the events (a live sample) asks for its frame the same way.
TEST_P(MonitorFrames, AClickAndItsActionArePaintedOnce) {
    MonitorApp& a = monitorApp;
    renderFrame();
    const Widget& stop = monitor.stop.base;
    const int x = (stop.left + stop.right) / 2;
    const int y = (stop.top + stop.bottom) / 2;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent click{};
        click.xbutton.type = type;
        click.xbutton.display = display;
        click.xbutton.window = a.window;
        click.xbutton.x = x;
        click.xbutton.y = y;
        click.xbutton.button = 1;
        click.xbutton.same_screen = True;
        XSendEvent(display, a.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &click);
    }
    XSync(display, False);
    const unsigned long before = a.framesPainted;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(processPendingEvents());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.framesPainted - before, 1u);
    EXPECT_FALSE(a.frameDue);
    // What the frame shows is that of the state after the action.
    const Pixels afterClick = windowPixels();
    renderFrame();
    EXPECT_TRUE(windowPixels() == afterClick);

    // Nothing asked for: no frame.
    EXPECT_FALSE(processPendingEvents());
    EXPECT_EQ(a.framesPainted - before, 2u);
    requestFrame();
    requestFrame();
    EXPECT_FALSE(processPendingEvents());
    EXPECT_EQ(a.framesPainted - before, 3u);
}

TEST_P(MonitorFrames, TheWindowCloseMessageEndsTheLoop) {
    MonitorApp& a = monitorApp;
    a.deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = a.window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(a.deleteAtom);
    XSendEvent(display, a.window, False, NoEventMask, &close);
    XSync(display, False);
    EXPECT_TRUE(processPendingEvents());
}

INSTANTIATE_TEST_SUITE_P(RenderModes, MonitorFrames,
                         ::testing::Values(RenderMode::immediate, RenderMode::dirty, RenderMode::retained),
                         [](const ::testing::TestParamInfo<RenderMode>& info) {
                             switch (info.param) {
                             case RenderMode::immediate:
                                 return "immediate";
                             case RenderMode::dirty:
                                 return "dirty";
                             case RenderMode::retained:
                                 break;
                             }
                             return "retained";
                         });
