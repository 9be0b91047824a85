// The frame painter on the real X server, with a small table of entries of
// its own: a frame composed only where something changed shows the very
// pixels of the frame composed whole from the same fields, also where an
// entry names an opaque area that the background fill leaves out, and where
// a layered entry's body is moved whole and paints afresh past its
// rectangle.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/frame_painter.h"
#include "toolkit/render_setting.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

using Pixels = std::vector<char>;

// The strip's bars scroll left this far a step; its label reaches at most
// this far left of its side, a step's length after the scroll.
constexpr int kStripStep = 6;
constexpr int kLabelReach = 30;
constexpr int kLabelLengths[] = {24, 10, 30, 4};

// What the entries paint from.
struct Scene {
    Widget shape = makeWidget(30, 20, 90, 50, "Shape", "");   // a smooth shape over the panel's corner
    Widget panel = makeWidget(80, 50, 180, 110, "Panel", ""); // a fill first, then a line over it
    Widget mark = makeWidget(120, 80, 12, 8, "Mark", "");     // a small fill over the panel
    Rgb panelColour{40, 90, 160};
    // How far the panel's fill reaches right of its rectangle, past its
    // extent: the clip keeps what lies beyond out, so its opaque area may not
    // claim it.
    int panelOverreach = 0;
    // A strip painted as a body and a layer over it, like a plot under its
    // crosshair: bars that scroll, and a label at its left end that reaches
    // past its side and changes as it scrolls.
    Widget strip = makeWidget(60, 176, 200, 16, "Strip", "");
    int stripScrolled = 0;
    bool crosshair = false;
};

std::string fieldsOf(const Widget& w) {
    return std::to_string(w.left) + "," + std::to_string(w.top) + "," + std::to_string(w.right) + "," +
           std::to_string(w.bottom) + (w.visible ? "v" : "h");
}

FrameArea stripRectangle(const Widget& w) { return FrameArea{w.left, w.top, w.right + 1, w.bottom + 1}; }

FrameArea stripLabel(const Widget& w) { return FrameArea{w.left - kLabelReach, w.top, w.left + 8, w.top + 9}; }

std::string stripBodyKey(const Scene& s, int scrolled) { return fieldsOf(s.strip) + "s" + std::to_string(scrolled); }

// Every column of the body but the label's is a function of where it lies
// in what has scrolled by, so a scrolled body is the last one moved left.
void paintStripBody(DrawContext& dc, const Scene& s) {
    const Widget& w = s.strip;
    const FrameArea r = stripRectangle(w);
    XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 30, 40, 50));
    XFillRectangle(dc.display, dc.drawable, dc.gc, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                   static_cast<unsigned>(r.bottom - r.top));
    XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 90, 200, 120));
    const int shift = s.stripScrolled * kStripStep;
    for (int bar = shift / 10; 10 * bar - shift < r.right - r.left; ++bar) {
        const int left = std::max(r.left + 10 * bar - shift, r.left);
        const int right = std::min(r.left + 10 * bar - shift + 4, r.right);
        const int height = 3 + 3 * (bar % 4);
        if (left < right)
            XFillRectangle(dc.display, dc.drawable, dc.gc, left, r.bottom - height, static_cast<unsigned>(right - left),
                           static_cast<unsigned>(height));
    }
    const FrameArea label = stripLabel(w);
    const int length = kLabelLengths[s.stripScrolled % 4];
    XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 230, 200, 60));
    XFillRectangle(dc.display, dc.drawable, dc.gc, w.left - length, label.top,
                   static_cast<unsigned>(label.right - w.left + length), static_cast<unsigned>(label.bottom - label.top));
}

std::vector<LayerArea> crosshairAreas(const Scene& s) {
    if (!s.crosshair) return {};
    const Widget& w = s.strip;
    return {LayerArea{FrameArea{w.left + 120, w.top, w.left + 121, w.bottom + 1}, "line"}};
}

PaintEntry stripEntry(Scene& s) {
    const auto extent = [&s] {
        FrameArea e = widgetExtent(s.strip, false);
        e.left = std::min(e.left, s.strip.left - kLabelReach);
        return e;
    };
    PaintLayers l;
    l.bodyKey = [&s] { return stripBodyKey(s, s.stripScrolled); };
    l.overKey = [&s] { return s.crosshair ? std::string("c") : std::string(); };
    l.shapeKey = [&s] { return fieldsOf(s.strip); };
    l.inner = extent;
    l.overAreas = [&s](DrawContext&) { return crosshairAreas(s); };
    l.paintBody = [&s](DrawContext& dc) {
        paintStripBody(dc, s);
        return false;
    };
    l.paintOver = [&s](DrawContext& dc, bool) {
        XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 250, 250, 250));
        for (const LayerArea& a : crosshairAreas(s))
            XFillRectangle(dc.display, dc.drawable, dc.gc, a.area.left, a.area.top,
                           static_cast<unsigned>(a.area.right - a.area.left),
                           static_cast<unsigned>(a.area.bottom - a.area.top));
    };
    l.worthKeeping = [&s] { return s.crosshair; };
    // The bars scrolled in at the right end, and the label, are painted
    // afresh; the rest is the last body moved left.
    l.moveBody = [&s](DrawContext&) -> std::optional<BodyMove> {
        if (s.stripScrolled == 0) return std::nullopt;
        const FrameArea r = stripRectangle(s.strip);
        BodyMove m;
        m.fromKey = stripBodyKey(s, s.stripScrolled - 1);
        m.area = FrameArea{r.left, r.top, r.right - kStripStep, r.bottom};
        m.dx = kStripStep;
        m.fresh = {FrameArea{r.right - kStripStep, r.top, r.right, r.bottom}, stripLabel(s.strip)};
        return m;
    };
    l.paintBodyIn = [&s](DrawContext& dc, const std::vector<FrameArea>&) {
        paintStripBody(dc, s); // the painter clips it to the fresh areas
        return false;
    };
    PaintEntry e;
    e.widget = &s.strip;
    e.key = [&s] { return stripBodyKey(s, s.stripScrolled) + (s.crosshair ? "c" : ""); };
    e.extent = [extent](DrawContext&) { return extent(); };
    e.layers = std::move(l);
    return e;
}

std::vector<PaintEntry> sceneEntries(Scene& s) {
    std::vector<PaintEntry> entries(3);
    PaintEntry& shape = entries[0];
    shape.widget = &s.shape;
    shape.key = [&s] { return fieldsOf(s.shape); };
    shape.extent = [&s](DrawContext&) { return widgetExtent(s.shape, true); };
    shape.paint = [&s](DrawContext& dc) {
        const Widget& w = s.shape;
        if (w.visible)
            drawSmoothShape(dc, w.left, w.top, w.right, w.bottom, 8, Rgb{200, 120, 60}, Rgb{160, 90, 40},
                            Rgb{220, 220, 220}, 1.0, nullptr);
    };
    shape.shapesFirst = true;

    PaintEntry& panel = entries[1];
    panel.widget = &s.panel;
    panel.key = [&s] {
        return fieldsOf(s.panel) + std::to_string(s.panelColour.r) + std::to_string(s.panelOverreach);
    };
    panel.extent = [&s](DrawContext&) { return widgetExtent(s.panel, false); };
    panel.paint = [&s](DrawContext& dc) {
        const Widget& w = s.panel;
        if (!w.visible) return;
        XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, s.panelColour));
        XFillRectangle(dc.display, dc.drawable, dc.gc, w.left, w.top,
                       static_cast<unsigned>(w.right - w.left + s.panelOverreach), static_cast<unsigned>(w.bottom - w.top));
        XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 250, 250, 250));
        XDrawLine(dc.display, dc.drawable, dc.gc, w.left, w.bottom - 10, w.right, w.top + 10);
    };
    panel.opaqueArea = [&s](DrawContext&) {
        const Widget& w = s.panel;
        if (!w.visible) return FrameArea{};
        return FrameArea{w.left, w.top, w.right + s.panelOverreach, w.bottom};
    };

    PaintEntry& mark = entries[2];
    mark.widget = &s.mark;
    mark.key = [&s] { return fieldsOf(s.mark); };
    mark.extent = [&s](DrawContext&) { return widgetExtent(s.mark, false); };
    mark.paint = [&s](DrawContext& dc) {
        const Widget& w = s.mark;
        if (!w.visible) return;
        XSetForeground(dc.display, dc.gc, allocColour(dc.display, dc.screen, 230, 30, 30));
        XFillRectangle(dc.display, dc.drawable, dc.gc, w.left, w.top, static_cast<unsigned>(w.right - w.left),
                       static_cast<unsigned>(w.bottom - w.top));
    };
    entries.push_back(stripEntry(s));
    return entries;
}

void moveWidget(Widget& w, int dx, int dy) {
    w.left += dx;
    w.right += dx;
    w.top += dy;
    w.bottom += dy;
}

struct FramePainterX : ::testing::TestWithParam<bool> {
    Display* display = nullptr;
    DrawContext dc;
    Window window = 0;
    unsigned long background = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        dc.backBuffer = BackBuffer{};
        clearShapeImageCache();
        resetTextAndColourCaches();
        smoothStyle = SmoothStyle{};
        smoothStyle.enabled = GetParam();
        renderModeSetting() = RenderMode::retained;
        dc.display = display;
        dc.screen = DefaultScreen(display);
        dc.gc = DefaultGC(display, dc.screen);
        background = allocColour(display, dc.screen, 13, 17, 23);
        smoothStyle.shapeBackground = Rgb{13, 17, 23};
        window = testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, background);
        dc.window = window;
        dc.drawable = window;
        noteWindowSize(dc, window, kWidth, kHeight);
        handleExpose(dc, window, 0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        dc.backBuffer = BackBuffer{};
        clearShapeImageCache();
        if (display) XCloseDisplay(display);
    }
    Pixels windowPixels() {
        Pixels pixels = testsupport::windowPixels(display, window, kWidth, kHeight);
        EXPECT_FALSE(pixels.empty());
        return pixels;
    }
};

} // namespace

TEST_P(FramePainterX, PartialFramesShowTheWholeFrameOfTheirFields) {
    struct Step {
        const char* what;
        std::function<void(Scene&)> change;
        bool movesBody = false; // the strip's body is brought up to date by a move
    };
    const Step steps[] = {
        {"the mark moves over the panel", [](Scene& s) { moveWidget(s.mark, 30, 12); }},
        {"the panel changes colour", [](Scene& s) { s.panelColour = Rgb{90, 160, 40}; }},
        {"the mark moves onto the panel's edge", [](Scene& s) { moveWidget(s.mark, 120, -40); }},
        {"the shape moves over the panel", [](Scene& s) { moveWidget(s.shape, 20, 10); }},
        {"the panel's fill reaches past its extent", [](Scene& s) { s.panelOverreach = 12; }},
        {"the mark moves beside the panel's right edge", [](Scene& s) { moveWidget(s.mark, 20, 0); }},
        {"the panel is hidden", [](Scene& s) { s.panel.visible = false; }},
        {"the mark moves where the panel was", [](Scene& s) { moveWidget(s.mark, -100, 20); }},
        {"the panel shows again", [](Scene& s) { s.panel.visible = true; }},
        {"the panel moves under the mark", [](Scene& s) { moveWidget(s.panel, -15, 8); }},
        {"the strip scrolls, its label shorter", [](Scene& s) { ++s.stripScrolled; }, true},
        {"the strip's crosshair shows", [](Scene& s) { s.crosshair = true; }},
        {"the strip scrolls under its crosshair, its label longer", [](Scene& s) { ++s.stripScrolled; }, true},
        {"the strip scrolls under its crosshair, its label shorter", [](Scene& s) { ++s.stripScrolled; }, true},
    };
    Scene scene;
    FramePainter painter;
    painter.entries = sceneEntries(scene);
    paintFrame(dc, painter, background, "");
    // The first Expose's frame is composed whole; from the next on, frames
    // are composed where their entries changed.
    paintFrame(dc, painter, background, "");
    for (const Step& step : steps) {
        step.change(scene);
        const unsigned long movedBefore = painter.bodiesMoved;
        paintFrame(dc, painter, background, "");
        EXPECT_EQ(painter.bodiesMoved - movedBefore, step.movesBody ? 1u : 0u) << step.what;
        const Pixels partial = windowPixels();
        forgetFrames(painter);
        paintFrame(dc, painter, background, "");
        const Pixels whole = windowPixels();
        ASSERT_EQ(partial.size(), whole.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (partial[i] != whole[i]) ++differing;
        EXPECT_EQ(differing, 0u) << step.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, FramePainterX, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Smooth, FramePainterX, ::testing::Values(true));
