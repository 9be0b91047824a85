// Lines and outlines sent as the rectangles they cover, on the test X
// server: for every case the pixels equal those of the X server's own lines
// and rectangle outlines through the same GC (width 1, and the widths that
// keep the server's lines), also under a clip.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/patient_display.h"
#include "toolkit/draw_steps.h"

namespace {

// Side of the square pixmap. Some test shapes run to coordinates below 0 or beyond 63 on purpose,
// so that cutting at the edges is compared too.
constexpr int kSize = 64;

struct DrawStepsX : ::testing::Test {
    Display* display = nullptr;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    // The pixmap and its GC as the drawing context the steps draw through.
    DrawContext target() const {
        // Only the display, drawable and GC are filled in; the other members keep their defaults,
        // and the window is not set.
        DrawContext dc;
        dc.display = display;
        dc.drawable = pixmap;
        dc.gc = gc;
        return dc;
    }
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        // The skip returns from SetUp with no pixmap or GC made. TearDown still runs after a skip,
        // which is why it tests the display first.
        if (!display) GTEST_SKIP() << "no X display";
        const int screen = DefaultScreen(display);
        pixmap = XCreatePixmap(display, RootWindow(display, screen), kSize, kSize,
                               static_cast<unsigned>(DefaultDepth(display, screen)));
        // With no value mask the GC starts with the X defaults: line width 0, solid style, butt
        // caps, plain copying and no clip.
        gc = XCreateGC(display, pixmap, 0, nullptr);
    }
    void TearDown() override {
        if (!display) return;
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        XCloseDisplay(display);
    }
    void clear() {
        // The clip has to go before the fill, or pixels outside an earlier clip would keep the
        // previous drawing. The foreground is left white, so whatever is drawn next stands out
        // from the black.
        XSetClipMask(display, gc, None);
        XSetForeground(display, gc, 0x000000);
        XFillRectangle(display, pixmap, gc, 0, 0, kSize, kSize);
        XSetForeground(display, gc, 0xffffff);
    }
    std::vector<std::uint32_t> pixels() {
        // XGetImage waits for the server's reply, and the server handles requests in order, so all
        // drawing sent before is in the image without a separate XSync.
        XImage* image = XGetImage(display, pixmap, 0, 0, kSize, kSize, AllPlanes, ZPixmap);
        std::vector<std::uint32_t> out;
        if (!image) return out;
        // Pixels are stored row by row, (x, y) at index y * kSize + x. The mask drops bits above
        // the 24 colour bits, which a deeper pixmap may also carry.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
        XDestroyImage(image);
        return out;
    }
    // Called before each of the two drawings being compared, so both start from a black pixmap
    // with the same width and clip. It leaves the line style, dash offset, function and caps
    // alone; a test that changes those must set them again itself.
    void setUp(int lineWidth, bool clipped) {
        clear();
        XGCValues v{};
        v.line_width = lineWidth;
        XChangeGC(display, gc, GCLineWidth, &v);
        if (clipped) {
            // The first rectangle covers columns 0 to 16 in full height, the second columns 25 to
            // 54 in rows 12 to 20. A horizontal line from 10 to 30 at y 20 is thus interrupted
            // between them.
            XRectangle clip[] = {{0, 0, 17, 64}, {25, 12, 30, 9}};
            XSetClipRectangles(display, gc, 0, 0, clip, 2, Unsorted);
        }
    }
};

} // namespace

TEST_F(DrawStepsX, SegmentsAndOutlinesCoverTheServersOwnPixels) {
    const std::vector<XSegment> segments = {
        {10, 20, 30, 20}, // left to right
        {30, 24, 10, 24}, // right to left
        {20, 10, 20, 30}, // downwards
        {22, 30, 22, 10}, // upwards
        {40, 40, 40, 40}, // no length: nothing
        {5, 50, 6, 50},   // one pixel
        {10, 10, 30, 30}, // slanting: a line still
        {-5, 3, 70, 3},   // past the edges
    };
    struct Outline {
        int x, y;
        unsigned width, height;
    };
    // A width or height of 0 collapses the outline to a line or a point. The last one has its
    // sides at -4 and 76, all outside the pixmap, so nothing of it may show.
    const Outline outlines[] = {{10, 10, 20, 30}, {3, 3, 1, 1}, {5, 5, 2, 2}, {8, 40, 40, 1},
                                {12, 12, 0, 30},  {12, 12, 20, 0}, {12, 12, 0, 0}, {-4, -4, 80, 80}};
    for (int lineWidth : {1, 0, 2, 3}) {
        for (bool clipped : {false, true}) {
            SCOPED_TRACE("line width " + std::to_string(lineWidth) + (clipped ? ", clipped" : ""));
            for (const XSegment& s : segments) {
                SCOPED_TRACE("segment " + std::to_string(s.x1) + "," + std::to_string(s.y1) + " - " +
                             std::to_string(s.x2) + "," + std::to_string(s.y2));
                setUp(lineWidth, clipped);
                XDrawLine(display, pixmap, gc, s.x1, s.y1, s.x2, s.y2);
                const std::vector<std::uint32_t> lines = pixels();
                setUp(lineWidth, clipped);
                drawLineSegments(target(), {s});
                EXPECT_EQ(pixels(), lines);
            }
            for (const Outline& o : outlines) {
                SCOPED_TRACE("outline " + std::to_string(o.x) + "," + std::to_string(o.y) + " " +
                             std::to_string(o.width) + "x" + std::to_string(o.height));
                setUp(lineWidth, clipped);
                XDrawRectangle(display, pixmap, gc, o.x, o.y, o.width, o.height);
                const std::vector<std::uint32_t> server = pixels();
                setUp(lineWidth, clipped);
                drawOutline(target(), o.x, o.y, o.width, o.height);
                EXPECT_EQ(pixels(), server);
            }
            // Several segments at once, as a grid is drawn.
            setUp(lineWidth, clipped);
            // The segments cross each other here, for example at (20, 20), so one call with the
            // whole list has to cover the same pixels as separate requests.
            for (const XSegment& s : segments) XDrawLine(display, pixmap, gc, s.x1, s.y1, s.x2, s.y2);
            const std::vector<std::uint32_t> lines = pixels();
            setUp(lineWidth, clipped);
            drawLineSegments(target(), segments);
            EXPECT_EQ(pixels(), lines);
        }
    }
}

TEST_F(DrawStepsX, OnlyThinSolidCopyingLinesBecomeRectangles) {
    XGCValues v{};
    v.line_width = 1;
    // A fresh GC has width 0, so the width must be set to 1 before the first expectation can hold.
    // After that each step puts the previous attribute back while changing the next, leaving a
    // single reason for each refusal.
    XChangeGC(display, gc, GCLineWidth, &v);
    EXPECT_TRUE(drawsThinLines(display, gc));
    v.line_style = LineOnOffDash;
    XChangeGC(display, gc, GCLineStyle, &v);
    EXPECT_FALSE(drawsThinLines(display, gc));
    v.line_style = LineSolid;
    v.function = GXxor;
    XChangeGC(display, gc, GCLineStyle | GCFunction, &v);
    EXPECT_FALSE(drawsThinLines(display, gc));
    v.function = GXcopy;
    v.cap_style = CapNotLast;
    XChangeGC(display, gc, GCFunction | GCCapStyle, &v);
    EXPECT_FALSE(drawsThinLines(display, gc));
    v.cap_style = CapButt;
    // Width 0 is not a thinner 1: X lets the server choose its own algorithm for such lines, so
    // their pixels cannot be predicted by rectangles.
    v.line_width = 0;
    XChangeGC(display, gc, GCCapStyle | GCLineWidth, &v);
    EXPECT_FALSE(drawsThinLines(display, gc));
}

// Texts on one baseline sent in one request land glyph for glyph where one
// request per text puts them: gaps wider than one text item's delta can
// hold, texts that overlap or run backwards, empty texts, a text longer than
// one item, under a clip too.
TEST_F(DrawStepsX, TextsOnOneBaselineShowTheirPixelsOneByOne) {
    XFontStruct* font = XLoadQueryFont(display, "-misc-fixed-medium-r-normal--13-*");
    if (!font) GTEST_SKIP() << "no 13-pixel fixed font";
    Style style;
    style.font = font;
    constexpr int kRunWidth = 1400;
    constexpr int kRunHeight = 20;
    const int screen = DefaultScreen(display);
    const Pixmap run = XCreatePixmap(display, RootWindow(display, screen), kRunWidth, kRunHeight,
                                     static_cast<unsigned>(DefaultDepth(display, screen)));
    // The copy shares the fixture's GC, so clips set on that GC also act on the wide pixmap.
    DrawContext dc = target();
    dc.drawable = run;
    auto runPixels = [&] {
        XImage* image = XGetImage(display, run, 0, 0, kRunWidth, kRunHeight, AllPlanes, ZPixmap);
        std::vector<std::uint32_t> out;
        if (!image) return out;
        for (int y = 0; y < kRunHeight; ++y)
            for (int x = 0; x < kRunWidth; ++x)
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
        XDestroyImage(image);
        return out;
    };
    auto clearRun = [&](bool clipped) {
        XSetClipMask(display, gc, None);
        XSetForeground(display, gc, 0x000000);
        XFillRectangle(display, run, gc, 0, 0, kRunWidth, kRunHeight);
        if (clipped) {
            // The second rectangle shows only rows 4 to 12. With the baseline at 14 it cuts the
            // glyphs horizontally as well as at its left and right ends.
            XRectangle clip[] = {{0, 0, 40, 20}, {300, 4, 500, 9}};
            XSetClipRectangles(display, gc, 0, 0, clip, 2, Unsorted);
        }
    };
    struct Case {
        const char* name;
        std::vector<PlacedText> texts;
    };
    // In the X protocol a text item's delta is a signed byte, -128 to 127, and an item holds at
    // most 254 characters. The step from 140 to 700 therefore needs more than one delta, and the
    // 300 letters more than one item. The "z" at 30 lands on top of the long text.
    const Case cases[] = {
        {"time labels", {{10, "-2m"}, {98, "-1m45s"}, {190, "-1m30s"}, {280, "now"}}},
        {"gaps beyond a delta's range", {{5, "a"}, {140, "b"}, {700, "c"}, {1390, "d"}}},
        {"overlapping and backwards", {{400, "overlap"}, {420, "ping"}, {100, "back"}, {-30, "off the left"}}},
        {"empty texts between", {{0, ""}, {50, "x"}, {60, ""}, {900, "y"}}},
        {"a text longer than one item", {{3, std::string(300, 'w')}, {30, "z"}}},
    };
    for (const Case& c : cases) {
        for (bool clipped : {false, true}) {
            clearRun(clipped);
            // The reference picture: one call per text, in list order, on baseline 14.
            for (const PlacedText& t : c.texts) drawTextInPixel(dc, style, 0xffffff, t.x, 14, t.text);
            const std::vector<std::uint32_t> oneByOne = runPixels();
            clearRun(clipped);
            drawTextsOnBaseline(dc, style, 0xffffff, 14, c.texts);
            EXPECT_EQ(runPixels(), oneByOne) << c.name << (clipped ? ", clipped" : "");
        }
    }
    XSetClipMask(display, gc, None);
    XFreePixmap(display, run);
    // The style only holds this pointer, so the font must stay loaded until the last text has been
    // drawn.
    XFreeFont(display, font);
}

TEST_F(DrawStepsX, DashedLinesCoverTheServersOwnDashes) {
    // Every start of the dash list along lines of every length up to three
    // periods, both ways, and across the pixmap's edges, plain and clipped.
    std::vector<XSegment> segments;
    // The default dash list is 4 pixels on and 4 off, a period of 8. Lengths up to 25 go one pixel
    // past three periods, and length 0 checks a segment whose ends coincide.
    for (int length = 0; length <= 25; ++length) {
        segments.push_back(XSegment{3, 5, static_cast<short>(3 + length), 5});   // right
        segments.push_back(XSegment{7, 9, 7, static_cast<short>(9 + length)});   // down
        segments.push_back(XSegment{static_cast<short>(40 + length), 12, 40, 12}); // left: the server's line
        segments.push_back(XSegment{50, static_cast<short>(20 + length), 50, 20}); // up: the server's line
    }
    // The pattern counts from the segment's start, not from the pixmap's edge. Starting at -6 with
    // offset 0, the next dash begins at x 2, so columns 0 and 1 stay empty.
    segments.push_back(XSegment{-6, 30, 70, 30});
    segments.push_back(XSegment{30, -9, 30, 70});
    segments.push_back(XSegment{10, 10, 30, 25}); // slanting: the server's line
    for (bool clipped : {false, true}) {
        // 8 must look like 0, and 13 like 5, which starts inside the gap: three empty pixels come
        // before the first dash.
        for (int offset : {0, 1, 3, 4, 7, 8, 13}) {
            SCOPED_TRACE("dash offset " + std::to_string(offset) + (clipped ? ", clipped" : ""));
            for (const XSegment& s : segments) {
                SCOPED_TRACE("segment " + std::to_string(s.x1) + "," + std::to_string(s.y1) + " - " +
                             std::to_string(s.x2) + "," + std::to_string(s.y2));
                const auto dashed = [&] {
                    // setUp comes first because it clears and sets the width; the dash style and
                    // offset are then applied on top, identically for both drawings.
                    setUp(1, clipped);
                    XGCValues v{};
                    v.line_style = LineOnOffDash;
                    v.dash_offset = offset;
                    XChangeGC(display, gc, GCLineStyle | GCDashOffset, &v);
                };
                dashed();
                XDrawLine(display, pixmap, gc, s.x1, s.y1, s.x2, s.y2);
                const std::vector<std::uint32_t> server = pixels();
                dashed();
                drawDashedSegments(target(), {s});
                EXPECT_EQ(pixels(), server);
            }
        }
    }
    // A solid GC draws solid lines.
    const auto solidGc = [&] {
        // The loops above leave the GC dashed and setUp does not undo that, so the solid style is
        // set explicitly.
        setUp(1, false);
        XGCValues v{};
        v.line_style = LineSolid;
        XChangeGC(display, gc, GCLineStyle, &v);
    };
    solidGc();
    XDrawLine(display, pixmap, gc, 2, 40, 60, 40);
    const std::vector<std::uint32_t> solid = pixels();
    solidGc();
    drawDashedSegments(target(), {XSegment{2, 40, 60, 40}});
    EXPECT_EQ(pixels(), solid);
    // Butt caps leave out the end pixel, so the line covers columns 2 to 59, which is 58 pixels.
    // The count also shows that the two equal pictures are neither blank nor dashed.
    EXPECT_EQ(std::count(solid.begin(), solid.end(), 0xffffffu), 58);
}
