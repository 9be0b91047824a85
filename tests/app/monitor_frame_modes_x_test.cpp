// A monitor frame composed in the back buffer (where the smooth shapes skip
// read-backs over what the frame knows to be bare background) shows exactly
// the pixels of the same frame drawn straight into the window, where every
// shape reads back what lies under it. Checked with and without a theme and
// with the widgets in the states that draw the most; and a frame recomposed
// only where widgets changed shows what a frame composed whole shows.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "stats/activity.h"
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

struct FrameModes : ::testing::TestWithParam<const char*> {
    Display* display = nullptr;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        testsupport::prepareTestMonitor(display, GetParam() ? findTheme(GetParam()) : nullptr);
        testsupport::buildTestMonitor(
            testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, monitorApp.background));
        testing::internal::CaptureStdout();
        showExampleDataAction();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        monitorApp.dc.backBuffer = BackBuffer{};
        renderModeSetting() = RenderMode::retained;
        if (display) XCloseDisplay(display);
    }
    Pixels windowPixels() {
        Pixels pixels = testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight);
        EXPECT_FALSE(pixels.empty());
        return pixels;
    }
    void paintIn(RenderMode mode) {
        renderModeSetting() = mode;
        monitorApp.dc.backBuffer = BackBuffer{};
        handleExpose(monitorApp.dc, monitorApp.window, 0, 0, kWidth, kHeight);
        // Twice: the first frame of a mode also fills the colour and shape caches.
        renderFrame();
        renderFrame();
    }
    Pixels frameIn(RenderMode mode) {
        paintIn(mode);
        return windowPixels();
    }
};

} // namespace

TEST_P(FrameModes, ComposedFramesMatchFramesDrawnInTheWindow) {
    struct State {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<State> states = {
        {"example data", [] {}},
        {"crosshair and tooltip over the graph", [] { graphPointerMoved(monitor.graph, 400, 150); }},
        {"selected row, focused entry, pressed button",
         [] {
             monitor.devices.selectedIndex = 1;
             monitor.countEntry.base.focused = true;
             monitor.refresh.base.pressed = true;
         }},
        {"ticked check button, long status text",
         [] {
             monitor.showAll.checked = true;
             setStatusText(std::string(115, 'W'));
         }},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        s.apply();
        const Pixels direct = frameIn(RenderMode::immediate);
        const Pixels composed = frameIn(RenderMode::retained);
        ASSERT_FALSE(direct.empty());
        EXPECT_TRUE(direct == composed);
        EXPECT_TRUE(frameIn(RenderMode::dirty) == composed);
    }
}

// A frame recomposes only where a changed widget draws. After every step of a
// session the window shows exactly what a frame composed whole shows.
TEST_P(FrameModes, FramesRecomposedWhereWidgetsChangedMatchWholeFrames) {
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"crosshair over the graph", [] { graphPointerMoved(monitor.graph, 400, 150); }},
        {"crosshair moved", [] { graphPointerMoved(monitor.graph, 650, 220); }},
        // The example data shown again a second later: the same rates and
        // ages, taken at other clock times, which only the tooltip shows.
        {"the clock times under the crosshair",
         [] {
             for (double& t : monitorApp.graphed.sampleTimes) t += 1.0;
         }},
        {"crosshair gone", [] { monitor.graph.hoverActive = false; }},
        {"row selected", [] { monitor.devices.selectedIndex = 1; }},
        {"entry focused", [] { monitor.countEntry.base.focused = true; }},
        {"button pressed", [] { monitor.refresh.base.pressed = true; }},
        {"button released", [] { monitor.refresh.base.pressed = false; }},
        {"check button ticked", [] { monitor.showAll.checked = true; }},
        {"long status text", [] { setStatusText(std::string(115, 'W')); }},
        {"a new sample",
         [] {
             recordSample(activityState, 7.5e6, 3, 2);
             updateActivityView();
         }},
        {"crosshair after the sample", [] { graphPointerMoved(monitor.graph, 300, 120); }},
        {"crosshair near the right edge", [] { graphPointerMoved(monitor.graph, 925, 260); }},
        {"entry text", [] { setEntryText(monitorApp.dc, monitor.countEntry, "5"); }},
        {"entry unfocused, bottom line", [] {
             monitor.countEntry.base.focused = false;
             setLabelText(monitor.bottomStatus, "stopped");
         }},
        {"nothing", [] {}},
    };
    for (RenderMode mode : {RenderMode::retained, RenderMode::dirty}) {
        frameIn(mode);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) + (mode == RenderMode::dirty ? " (dirty)" : " (retained)"));
            step.apply();
            renderFrame();
            const Pixels recomposed = windowPixels();
            monitorApp.dc.backBuffer.valid = false; // as after a lost window: the next frame is composed whole
            renderFrame();
            const Pixels whole = windowPixels();
            ASSERT_FALSE(whole.empty());
            EXPECT_TRUE(recomposed == whole);
        }
    }
}

// Where nothing changed, nothing is drawn: a pixel of the window's bare
// background that something else painted over stays as it is, until a frame
// is composed whole.
TEST_P(FrameModes, UnchangedWidgetsAreNotRepainted) {
    frameIn(RenderMode::retained);
    const std::uint32_t background = testsupport::pixelAt(display, monitorApp.window, 5, 5);
    XSetForeground(display, monitorApp.gc, allocColour(display, monitorApp.screen, 255, 0, 255));
    XDrawPoint(display, monitorApp.window, monitorApp.gc, 5, 5);
    graphPointerMoved(monitor.graph, 500, 160);
    renderFrame();
    EXPECT_EQ(testsupport::pixelAt(display, monitorApp.window, 5, 5), 0xFF00FFu);
    monitorApp.dc.backBuffer.valid = false;
    renderFrame();
    EXPECT_EQ(testsupport::pixelAt(display, monitorApp.window, 5, 5), background);
}

// With the window partly off the screen, a smooth shape that reaches past the
// screen's edge cannot read back what lies under it from the window. Pointer
// motions below the widgets, each a frame, must still leave on the screen
// what a whole frame of the same state shows: no widget painted over, none
// lost.
TEST_P(FrameModes, AWindowPartlyOffTheScreenShowsWholeFramesInEveryMode) {
    const int screen = DefaultScreen(display);
    constexpr int kOff = 20;
    XMoveWindow(display, monitorApp.window, DisplayWidth(display, screen) - kWidth + kOff,
                DisplayHeight(display, screen) - kHeight + kOff);
    XSync(display, False);
    auto onScreen = [this] { return testsupport::windowPixels(display, monitorApp.window, kWidth - kOff, kHeight - kOff); };
    for (RenderMode mode : {RenderMode::immediate, RenderMode::dirty, RenderMode::retained}) {
        SCOPED_TRACE(mode == RenderMode::immediate ? "immediate" : mode == RenderMode::dirty ? "dirty" : "retained");
        paintIn(mode);
        for (int x : {200, 700, 300, 800, 450}) {
            graphPointerMoved(monitor.graph, x, 650);
            renderFrame();
        }
        const Pixels shown = onScreen();
        ASSERT_FALSE(shown.empty());
        paintIn(RenderMode::retained); // composed whole in the back buffer, shown as it is
        EXPECT_TRUE(shown == onScreen());
    }
}

// A label whose text runs past its rectangle draws where the next widget's
// smooth edges lie: every mode composes those edges over the text alike, and
// a frame recomposed after the text changes matches a whole one.
TEST_P(FrameModes, ALabelWhoseTextRunsPastItsRectangleIsComposedAlikeInEveryMode) {
    setLabelText(monitor.topLabel, "Top devices shown:");
    const Pixels direct = frameIn(RenderMode::immediate);
    const Pixels composed = frameIn(RenderMode::retained);
    ASSERT_FALSE(direct.empty());
    EXPECT_TRUE(direct == composed);
    EXPECT_TRUE(frameIn(RenderMode::dirty) == composed);
    for (const char* text : {"Top:", "Top devices shown, a longer text:", "T"}) {
        SCOPED_TRACE(text);
        setLabelText(monitor.topLabel, text);
        renderFrame();
        const Pixels recomposed = windowPixels();
        monitorApp.dc.backBuffer.valid = false; // the next frame is composed whole
        renderFrame();
        EXPECT_TRUE(recomposed == windowPixels());
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, FrameModes, ::testing::Values(nullptr, "github-dark", "github-light"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             if (!info.param) return std::string("plain");
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
