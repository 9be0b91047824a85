// Smooth shapes composed into the back buffer's pixmap take short cuts (no
// read-back over the bare background, flat middles drawn as fills, clipping
// against the known pixmap size); on the real X server they must give exactly
// the pixels of the general path, which reads back everything from a window.
// Also: what the frame knows about where it has been drawn, once its painter
// declares that it names every area it draws in.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <functional>
#include <vector>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/render_setting.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

using Pixels = std::vector<char>;

struct FrameComposeX : ::testing::Test {
    Display* display = nullptr;
    DrawContext dc;
    Window window = 0;
    unsigned long background = 0;
    unsigned long red = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        dc.backBuffer = BackBuffer{};
        clearShapeImageCache();
        resetTextAndColourCaches();
        smoothStyle = SmoothStyle{};
        renderModeSetting() = RenderMode::retained;
        dc.display = display;
        dc.screen = DefaultScreen(display);
        dc.gc = DefaultGC(display, dc.screen);
        background = allocColour(display, dc.screen, 13, 17, 23);
        red = allocColour(display, dc.screen, 200, 30, 30);
        window = testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, background);
        dc.window = window;
        dc.drawable = window;
        handleExpose(dc, window, 0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        dc.backBuffer = BackBuffer{};
        clearShapeImageCache();
        if (display) XCloseDisplay(display);
    }
    // A frame shown whole, then one begun in two damaged areas.
    const std::vector<FrameArea> twoAreas = {FrameArea{20, 20, 120, 80}, FrameArea{200, 100, 300, 180}};
    Drawable beginPartialFrameInTwoAreas() {
        beginFrame(dc, background);
        finishFrame(dc);
        EXPECT_TRUE(dc.backBuffer.valid);
        bool partial = false;
        const Drawable target = beginFrame(dc, background, &twoAreas, &partial);
        EXPECT_TRUE(partial);
        return target;
    }
    Pixels windowPixels() {
        Pixels pixels = testsupport::windowPixels(display, window, kWidth, kHeight);
        EXPECT_FALSE(pixels.empty());
        return pixels;
    }
    void shape(Drawable target, int left, int top, int right, int bottom, double strength) {
        dc.drawable = target;
        ASSERT_TRUE(drawSmoothShape(dc, left, top, right, bottom, 8, Rgb{60, 120, 200}, Rgb{40, 90, 160},
                                    Rgb{220, 220, 220}, strength, nullptr));
    }
    void fill(Drawable target, int left, int top, int width, int height) {
        XSetForeground(display, dc.gc, red);
        XFillRectangle(display, target, dc.gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    // The same drawing straight on the cleared window (general path) and
    // composed in the back buffer, shown by finishFrame; `declared`: the
    // drawing names its areas (declareFrameDrawing).
    void expectSameAsGeneralPath(const std::function<void(Drawable)>& draw, bool declared = true) {
        XSetWindowBackground(display, window, background);
        XClearWindow(display, window);
        draw(window);
        const Pixels general = windowPixels();
        Drawable pixmap = beginFrame(dc, background);
        ASSERT_EQ(pixmap, dc.backBuffer.pixmap);
        if (declared) declareFrameDrawing(dc);
        draw(pixmap);
        finishFrame(dc);
        const Pixels composed = windowPixels();
        ASSERT_EQ(general.size(), composed.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < general.size(); ++i)
            if (general[i] != composed[i]) ++differing;
        EXPECT_EQ(differing, 0u);
    }
};

} // namespace

TEST_F(FrameComposeX, ShapesComposedInTheFrameMatchTheGeneralPath) {
    struct Case {
        const char* what;
        std::function<void(FrameComposeX&, Drawable)> draw;
        bool declared = true;
    };
    const std::vector<Case> cases = {
        {"alone on the background", [](FrameComposeX& t, Drawable d) { t.shape(d, 60, 50, 260, 150, 1.0); }},
        {"without shadow", [](FrameComposeX& t, Drawable d) { t.shape(d, 60, 50, 260, 150, 0.0); }},
        {"cut by the top-left corner", [](FrameComposeX& t, Drawable d) { t.shape(d, -30, -20, 120, 60, 1.0); }},
        {"cut by the bottom-right corner",
         [](FrameComposeX& t, Drawable d) { t.shape(d, 250, 150, 400, 260, 1.0); }},
        {"small, no flat middle", [](FrameComposeX& t, Drawable d) { t.shape(d, 100, 100, 115, 115, 0.0); }},
        {"overlapping shadows",
         [](FrameComposeX& t, Drawable d) {
             t.shape(d, 20, 40, 140, 80, 1.0);
             t.shape(d, 130, 60, 250, 100, 1.0);
             t.shape(d, 90, 90, 210, 130, 0.5);
         }},
        {"over a fill in a frame that does not name its areas",
         [](FrameComposeX& t, Drawable d) {
             t.fill(d, 0, 0, 150, 200);
             t.shape(d, 60, 50, 260, 150, 1.0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAsGeneralPath([&](Drawable d) { c.draw(*this, d); }, c.declared);
    }
}

TEST_F(FrameComposeX, DrawingNamedAsDrawnIsNotMistakenForBackground) {
    // A widget that fills part of its area before its smooth body: the body's
    // shadow must darken the fill, not the background.
    auto widget = [this](Drawable d) {
        markFrameDrawn(dc, FrameArea{40, 40, 280, 160});
        fill(d, 40, 140, 240, 20);
        shape(d, 60, 50, 260, 130, 1.0);
        // A later widget whose shadow falls on the first one's area.
        markFrameDrawn(dc, FrameArea{0, 150, 320, 200});
        shape(d, 100, 165, 220, 195, 1.0);
    };
    expectSameAsGeneralPath(widget);
}

TEST_F(FrameComposeX, TheFrameRemembersWhereItWasDrawn) {
    beginFrame(dc, background);
    // Until the drawing is declared, anything may lie anywhere.
    std::vector<FrameArea> areas = drawnFrameAreas(dc);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].left, 0);
    EXPECT_EQ(areas[0].top, 0);
    EXPECT_EQ(areas[0].right, kWidth);
    EXPECT_EQ(areas[0].bottom, kHeight);

    declareFrameDrawing(dc);
    EXPECT_TRUE(drawnFrameAreas(dc).empty());

    // A shape adds its own visible pixels.
    shape(dc.backBuffer.pixmap, 20, 20, 90, 50, 0.0);
    areas = drawnFrameAreas(dc);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].left, 20); // its visible pixels: without a shadow, the shape itself
    EXPECT_EQ(areas[0].top, 20);
    EXPECT_EQ(areas[0].right, 90);
    EXPECT_EQ(areas[0].bottom, 50);

    // An area named as drawn adds itself.
    fill(dc.backBuffer.pixmap, 130, 20, 10, 10);
    markFrameDrawn(dc, FrameArea{120, 10, 200, 60});
    areas = drawnFrameAreas(dc);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].left, 120);
    EXPECT_EQ(areas[1].right, 200);

    // The next frame starts knowing nothing again.
    finishFrame(dc);
    beginFrame(dc, background);
    areas = drawnFrameAreas(dc);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].right, kWidth);
    finishFrame(dc);
}

TEST_F(FrameComposeX, ANarrowedClipKeepsDrawingInsideBothClipsUntilItWidensAgain) {
    // A partial frame with the drawing clipped to an extent that cuts the
    // second of its areas.
    const Drawable target = beginPartialFrameInTwoAreas();
    const FrameArea extent{0, 0, 250, kHeight};
    clipFrameDrawing(dc, extent, twoAreas);
    const unsigned long green = allocColour(display, dc.screen, 0, 200, 0);

    // Narrowed to a part across both areas: only what lies in the part, the
    // damage and the extent takes the fill.
    ASSERT_EQ(narrowFrameClip(dc, {FrameArea{100, 0, 220, 150}, FrameArea{0, 70, 30, 200}}), NarrowedClip::Narrowed);
    XSetForeground(display, dc.gc, red);
    XFillRectangle(display, target, dc.gc, 0, 0, kWidth, kHeight);
    // Nothing of the clip lies there: the clip stays the narrowed one.
    EXPECT_EQ(narrowFrameClip(dc, {FrameArea{130, 0, 190, kHeight}}), NarrowedClip::Empty);
    XSetForeground(display, dc.gc, green);
    XFillRectangle(display, target, dc.gc, 105, 0, 10, kHeight);
    widenFrameClip(dc);
    // Back to the whole clip: the first area's left part, the second's left of the extent.
    XSetForeground(display, dc.gc, green);
    XFillRectangle(display, target, dc.gc, 0, 0, 60, kHeight);
    finishFrame(dc);

    XSync(display, False);
    const auto at = [&](int x, int y) { return testsupport::pixelAt(display, window, x, y); };
    const std::uint32_t kRedPixel = 0xC81E1Eu;
    const std::uint32_t kGreenPixel = 0x00C800u;
    const std::uint32_t kBackground = 0x0D1117u;
    struct Probe {
        int x, y;
        std::uint32_t colour;
        const char* what;
    };
    for (const Probe& p : std::vector<Probe>{
             {118, 30, kRedPixel, "part and first area"},
             {110, 30, kGreenPixel, "part and first area, filled again while narrowed"},
             {90, 30, kBackground, "first area, beside the part"},
             {25, 75, kGreenPixel, "both parts and the first area, then widened"},
             {210, 120, kRedPixel, "part and second area"},
             {210, 160, kBackground, "second area, below the part"},
             {240, 120, kBackground, "second area beside the part"},
             {260, 120, kBackground, "second area outside the extent"},
             {150, 30, kBackground, "in the part, outside the damage"},
             {40, 40, kGreenPixel, "first area, widened"},
         }) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(at(p.x, p.y), p.colour);
    }

    // Outside a frame there is no clip to narrow.
    EXPECT_EQ(narrowFrameClip(dc, {FrameArea{0, 0, 10, 10}}), NarrowedClip::NoClip);
}

// A clip to one area after a clip to areas: narrowing and widening again go
// by the later clip, not by the one before it.
TEST_F(FrameComposeX, AClipToOneAreaIsTheClipANarrowingWidensBackTo) {
    const Drawable target = beginPartialFrameInTwoAreas();
    clipFrameDrawing(dc, FrameArea{0, 0, kWidth, kHeight}, twoAreas);
    clipFrameDrawing(dc, FrameArea{0, 0, 60, kHeight});
    ASSERT_EQ(narrowFrameClip(dc, {FrameArea{0, 0, 40, kHeight}}), NarrowedClip::Narrowed);
    widenFrameClip(dc);
    XSetForeground(display, dc.gc, red);
    XFillRectangle(display, target, dc.gc, 0, 0, kWidth, kHeight);
    finishFrame(dc);

    XSync(display, False);
    const auto at = [&](int x, int y) { return testsupport::pixelAt(display, window, x, y); };
    const std::uint32_t kRedPixel = 0xC81E1Eu;
    const std::uint32_t kBackground = 0x0D1117u;
    EXPECT_EQ(at(50, 30), kRedPixel) << "the first area, inside the later clip";
    EXPECT_EQ(at(90, 30), kBackground) << "the first area, outside the later clip";
    EXPECT_EQ(at(250, 150), kBackground) << "the second area, outside the later clip";
}
