// Graph painting on the X server: background, series, frame, candles, value
// labels, the crosshair and degenerate inputs, probed pixel by pixel.
// gtest goes first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/render_setting.h"
#include "toolkit/display_scale.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/draw_context.h"
#include "widgets/graph.h"
#include "widgets/graph_scroll.h"

namespace {

constexpr int kLeft = 20;
constexpr int kTop = 20;
constexpr std::uint32_t kWindowBackground = 0xFFFFFF;
constexpr std::uint32_t kFrame = 0x3C3C3C;
constexpr std::uint32_t kText = 0x141414;

std::uint32_t hex(Rgb c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); }

class GraphPaint : public ::testing::Test {
protected:
    // One connection for the whole suite: the toolkit caches fonts and colours
    // per connection, and a reopened connection may reuse the old address.
    static void SetUpTestSuite() { display = testsupport::openTestDisplay(); }
    static void TearDownTestSuite() {
        if (display) XCloseDisplay(display);
        display = nullptr;
    }

    void SetUp() override {
        if (!display) GTEST_SKIP() << "no X display";
        const int screen = DefaultScreen(display);
        window = testsupport::createTestWindow(display, 0, 0, 960, 280, WhitePixel(display, screen));
        dc.display = display;
        dc.window = window;
        dc.drawable = window;
        dc.screen = screen;
        dc.gc = XCreateGC(display, window, 0, nullptr);
        addStyle(dc, "default", Rgb{225, 225, 225}, Rgb{120, 120, 120}, Rgb{60, 60, 60}, Rgb{20, 20, 20}, 6, 1,
                 "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(dc.styles.size(), 1u);
        ASSERT_NE(dc.styles[0].font, nullptr);
    }
    void TearDown() override {
        if (!display) return;
        XFreeGC(display, dc.gc);
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    // A monitor-sized graph without the demonstration content, on a fixed 0..10 axis.
    Graph emptyGraph(int width = 920, int height = 220) {
        Graph g = makeGraph(kLeft, kTop, width, height);
        clearSeries(g);
        g.xLabels.clear();
        g.autoRange = false;
        g.fixedMin = 0;
        g.fixedMax = 10;
        return g;
    }

    std::uint32_t pixel(int x, int y) { return testsupport::pixelAt(display, window, x, y); }

    // How many pixels of the column x, rows from..to inclusive, have the colour.
    int countInColumn(int x, int from, int to, std::uint32_t colour) {
        int n = 0;
        for (int y = from; y <= to; ++y) n += pixel(x, y) == colour;
        return n;
    }
    int countInRow(int y, int from, int to, std::uint32_t colour) {
        int n = 0;
        for (int x = from; x <= to; ++x) n += pixel(x, y) == colour;
        return n;
    }

    static Display* display;
    Window window = 0;
    DrawContext dc;
};

Display* GraphPaint::display = nullptr;

TEST_F(GraphPaint, BackgroundFillAndWidgetOutline) {
    Graph g = emptyGraph();
    g.backgroundColour = Rgb{10, 40, 90};
    paintGraph(dc, g);
    XSync(display, False);
    EXPECT_EQ(pixel(kLeft + 10, kTop + 215), 0x0A285Au); // margin beside the label band
    EXPECT_EQ(pixel(kLeft + 900, kTop + 215), 0x0A285Au);
    EXPECT_EQ(pixel(kLeft, kTop + 110), kFrame);
    EXPECT_EQ(pixel(kLeft + 920, kTop + 110), kFrame); // the outline includes right
    EXPECT_EQ(pixel(kLeft + 921, kTop + 110), kWindowBackground);
}

TEST_F(GraphPaint, LineSeriesGridAndPlotFrame) {
    Graph g = emptyGraph();
    g.axisColour = Rgb{200, 0, 200};
    g.gridColour = Rgb{0, 200, 0};
    addSeries(g, "flat", Rgb{0, 120, 255}, {5, 5, 5, 5});
    paintGraph(dc, g);
    XSync(display, False);
    const GraphScale s = graphScale(g);
    const PlotArea& p = s.plot;
    ASSERT_EQ(p.left, kLeft + 56);

    const int y = valueY(s, 5);
    const int midX = (sampleX(s, 1) + sampleX(s, 2)) / 2;
    EXPECT_EQ(pixel(midX, y), 0x0078FFu);
    EXPECT_EQ(pixel(midX, y - 5), 0xFFFFFFu); // background above the 2-pixel line

    EXPECT_EQ(pixel(p.left + p.width - 3, valueY(s, 2)), 0x00C800u); // grid beyond the last sample
    EXPECT_EQ(pixel(p.left + 17, kTop + 18), 0x0078FFu);              // legend swatch

    const std::uint32_t axis = hex(g.axisColour);
    EXPECT_EQ(pixel(p.left, p.top + p.height / 4), axis);
    EXPECT_EQ(pixel(p.left + p.width, p.top + p.height / 4), axis);
    EXPECT_EQ(pixel(p.left + p.width - 5, p.top), axis);
    EXPECT_EQ(pixel(p.left + p.width - 5, p.bottom), axis);
}

TEST_F(GraphPaint, SingleSampleDrawsNoLine) {
    Graph g = emptyGraph();
    addSeries(g, "one", Rgb{0, 120, 255}, {5});
    paintGraph(dc, g);
    XSync(display, False);
    const GraphScale s = graphScale(g);
    const int y = valueY(s, 5);
    EXPECT_EQ(countInRow(y, s.plot.left + 1, s.plot.left + s.plot.width - 1, 0x0078FFu), 0);
}

TEST_F(GraphPaint, CandleBodiesAndBarTicksInUpAndDownColours) {
    Graph g = emptyGraph();
    GraphSeries c;
    c.name = "ohlc";
    c.kind = SeriesKind::Candles;
    c.candles = {Candle{2, 8, 1, 6}, Candle{6, 7, 3, 4}, Candle{5, 5, 5, 5}};
    g.series.push_back(c);
    paintGraph(dc, g);
    XSync(display, False);
    GraphScale s = graphScale(g);
    const std::uint32_t up = 0x009600;
    const std::uint32_t down = 0xC81E1E;
    EXPECT_EQ(pixel(sampleX(s, 0) - 40, valueY(s, 4)), up);
    EXPECT_EQ(pixel(sampleX(s, 0), valueY(s, 7)), up); // wick above the body
    EXPECT_EQ(pixel(sampleX(s, 1) - 40, valueY(s, 5)), down);
    // Close equal to open: up colour, one pixel high.
    const int flatX = sampleX(s, 2) - 40;
    EXPECT_EQ(countInColumn(flatX, s.plot.top + 1, s.plot.bottom - 1, up), 1);
    EXPECT_EQ(pixel(flatX, s.plot.top + valueOffset(s, 5)), up);

    g.series[0].kind = SeriesKind::Bars;
    paintGraph(dc, g);
    XSync(display, False);
    s = graphScale(g);
    const int k = static_cast<int>(s.pixelsPerSample * 0.35);
    EXPECT_EQ(pixel(sampleX(s, 0) - k / 2, valueY(s, 2)), up);   // open tick, left
    EXPECT_EQ(pixel(sampleX(s, 0) + k / 2, valueY(s, 6)), up);   // close tick, right
    EXPECT_EQ(pixel(sampleX(s, 0) - 40, valueY(s, 4.5)), 0xFFFFFFu); // bars have no body
    EXPECT_EQ(pixel(sampleX(s, 1) + k / 2, valueY(s, 4)), down);
}

TEST_F(GraphPaint, WideValueLabelsWidenTheMarginAndAreDrawn) {
    Graph g = emptyGraph();
    g.fixedMax = 1.5e9;
    paintGraph(dc, g);
    XSync(display, False);
    const XFontStruct* font = dc.styles[0].font;
    const int lw = textWidth(font, "1400000000");
    ASSERT_GT(lw, 42);
    EXPECT_EQ(g.leftMargin, lw + 14);

    const GraphScale s = graphScale(g);
    const int y = valueY(s, 1.4e9);
    int ink = 0;
    for (int row = y - 9; row <= y + 4; ++row) ink += countInRow(row, s.plot.left - lw - 6, s.plot.left - 7, kText);
    EXPECT_GT(ink, 0);
}

// An idle machine's all-zero series gets the value labels of the empty axis,
// pixel for pixel: no "-0" and no ten repeated "0".
TEST_F(GraphPaint, AllZeroSeriesLabelsTheAxisLikeNoSamples) {
    auto margin = [this](Graph& g) {
        XSetWindowBackground(display, window, WhitePixel(display, dc.screen));
        XClearWindow(display, window);
        paintGraph(dc, g);
        XSync(display, False);
        const PlotArea p = plotArea(g);
        XImage* image = XGetImage(display, window, kLeft + 1, kTop + 1, static_cast<unsigned>(p.left - kLeft - 2),
                                  static_cast<unsigned>(p.bottom - kTop + 6), AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; image && y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        if (image) XDestroyImage(image);
        return pixels;
    };
    Graph empty = emptyGraph();
    empty.autoRange = true;
    const std::vector<std::uint32_t> expected = margin(empty);
    int ink = 0;
    for (std::uint32_t v : expected) ink += (v & 0xFFFFFF) == kText;
    ASSERT_GT(ink, 0); // the labels 0 to 1 are there

    Graph idle = emptyGraph();
    idle.autoRange = true;
    addSeries(idle, "TRIM B/s", Rgb{200, 30, 30}, std::vector<double>(120, 0.0));
    addSeries(idle, "discards/s", Rgb{30, 80, 200}, std::vector<double>(120, 0.0));
    EXPECT_TRUE(margin(idle) == expected);
    EXPECT_EQ(idle.leftMargin, empty.leftMargin);
}

// A series on the right scale is drawn against it, and the scale's labels
// stand right of the plot in the series' colour.
TEST_F(GraphPaint, SecondScaleOnTheRightInItsSeriesColour) {
    Graph g = emptyGraph();
    g.autoRange = true;
    const Rgb rateColour{200, 30, 30};
    const Rgb countColour{30, 80, 200};
    addSeries(g, "rate", rateColour, {0, 3e7, 6e7, 3e7, 0});
    addSeries(g, "count", countColour, {0, 60, 120, 60, 0});
    g.seriesScales = {GraphScaleSide::Left, GraphScaleSide::Right};
    paintGraph(dc, g);
    XSync(display, False);
    const XFontStruct* font = dc.styles[0].font;
    EXPECT_EQ(g.rightMargin, textWidth(font, "120") + 14);
    const GraphScale s = graphScale(g);
    const PlotArea& p = s.plot;
    ASSERT_EQ(p.width, 920 - g.leftMargin - g.rightMargin);

    // Labels: ink of the series' colour between the plot and the widget's right edge.
    int ink = 0;
    for (int y = p.top; y <= p.bottom; ++y) ink += countInRow(y, p.left + p.width + 5, kLeft + 918, hex(countColour));
    EXPECT_GT(ink, 20);
    EXPECT_EQ(countInColumn(kLeft + 4, p.top, p.bottom, hex(countColour)), 0);

    // The count's peak lies on the rate's peak, at the top of the plot, not on zero.
    const GraphScale right = sideScale(s, GraphScaleSide::Right);
    const int x = sampleX(s, 2);
    const int y = valueY(right, 120);
    EXPECT_EQ(y, valueY(s, 6e7));
    EXPECT_LT(y, p.top + 20);
    int blue = 0;
    for (int dy = -1; dy <= 1; ++dy) blue += pixel(x, y + dy) == hex(countColour);
    EXPECT_GT(blue, 0);
}

TEST_F(GraphPaint, CrosshairDashesOnlyInsideThePlot) {
    Graph g = emptyGraph();
    g.axisColour = Rgb{200, 0, 200};
    const std::uint32_t axis = hex(g.axisColour);
    paintGraph(dc, g); // leftMargin settles before the pointer is mapped
    const PlotArea p = plotArea(g);
    const int hx = p.left + 100;
    const int hy = p.top + 120;

    graphPointerMoved(g, hx, hy);
    paintGraph(dc, g);
    XSync(display, False);
    const int column = countInColumn(hx, p.top + 1, p.bottom - 1, axis);
    const int length = p.height - 1;
    EXPECT_GT(column, length * 3 / 10); // dashed: about half on, half off
    EXPECT_LT(column, length * 7 / 10);
    const int row = countInRow(hy, p.left + 1, p.left + p.width - 1, axis);
    EXPECT_GT(row, (p.width - 1) * 3 / 10);
    EXPECT_LT(row, (p.width - 1) * 7 / 10);
    // The tooltip box is framed in the axis colour above the plot's middle.
    EXPECT_EQ(pixel(hx + 12, kTop + 20), axis);

    graphPointerMoved(g, hx, p.bottom + 8); // in the label band: gone
    paintGraph(dc, g);
    XSync(display, False);
    EXPECT_EQ(countInColumn(hx, p.top + 1, p.bottom - 1, axis), 0);
    EXPECT_TRUE(g.hoverActive);

    graphPointerMoved(g, p.left - 10, hy); // in the value margin: gone
    paintGraph(dc, g);
    XSync(display, False);
    EXPECT_EQ(countInRow(hy, p.left + 1, p.left + p.width - 1, axis), 0);
}

// A frame repaints a moved crosshair only in the areas its layer names: every
// pixel the layer changes over the body must lie in one of them, wherever
// the pointer is in the plot (its edges and corners, the tooltip flipped to
// the pointer's left near the right edge, the horizontal line through the
// tooltip, a tooltip of two lines) and at every scale; and they are not the
// box around it all, which would hold most of the plot.
TEST_F(GraphPaint, TheCrosshairDrawsOnlyInItsAreas) {
    struct Place {
        const char* what;
        double across; // of the plot's width, from its left edge
        double down;   // of its height, from its top
        bool twoLines;
    };
    const Place places[] = {
        {"the middle", 0.5, 0.5, false},
        {"the top left corner", 0.0, 0.0, false},
        {"the bottom right corner, tooltip flipped", 1.0, 1.0, false},
        {"near the right edge, tooltip flipped", 0.97, 0.3, false},
        {"the horizontal line through the tooltip", 0.2, 0.03, false},
        {"the left edge", 0.0, 0.8, false},
        {"a two-line tooltip near the right edge", 0.95, 0.6, true},
        {"a two-line tooltip under the pointer's row", 0.4, 0.05, true},
    };
    for (const double scale : {1.0, 1.5, 2.0}) {
        windowScaleSetting() = scale;
        dc.styles.clear();
        addStyle(dc, "default", Rgb{225, 225, 225}, Rgb{120, 120, 120}, Rgb{60, 60, 60}, Rgb{20, 20, 20},
                 scaled(6), scaled(1), fixedFontFor(scale).name);
        ASSERT_NE(dc.styles[0].font, nullptr) << fixedFontFor(scale).name;
        const int width = scaledLength(920, scale);
        const int height = scaledLength(220, scale);
        const int pw = kLeft + width + 40;
        const int ph = kTop + height + 40;
        const Pixmap target = XCreatePixmap(display, window, static_cast<unsigned>(pw), static_cast<unsigned>(ph),
                                            static_cast<unsigned>(DefaultDepth(display, dc.screen)));
        dc.drawable = target;
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.what) + " at scale " + std::to_string(scale));
            Graph g = emptyGraph(width, height);
            g.axisColour = Rgb{200, 0, 200};
            std::vector<double> values;
            for (int i = 0; i < 120; ++i) values.push_back(5 + 4 * std::sin(i / 7.0));
            addSeries(g, "rate", Rgb{0, 120, 255}, values);
            for (int i = 0; i < 120; ++i) g.xLabels.push_back("12:00:" + std::to_string(i));
            if (place.twoLines)
                g.tooltipOf = [](long long j) {
                    return "sample " + std::to_string(j) + "\nsda 2.0M/s  busy 140.9% = 1.41 discards in flight";
                };
            XSetForeground(display, dc.gc, WhitePixel(display, dc.screen));
            XFillRectangle(display, target, dc.gc, 0, 0, static_cast<unsigned>(pw), static_cast<unsigned>(ph));
            paintGraphBody(dc, g); // the margins settle before the pointer is placed
            const PlotArea p = plotArea(g);
            const int hx = p.left + static_cast<int>(std::lround(place.across * p.width));
            const int hy = p.top + static_cast<int>(std::lround(place.down * p.height));
            graphPointerMoved(g, hx, hy);
            const std::vector<char> body = testsupport::windowPixels(display, target, pw, ph);
            paintGraphHover(dc, g);
            const std::vector<char> over = testsupport::windowPixels(display, target, pw, ph);
            ASSERT_EQ(body.size(), over.size());
            ASSERT_FALSE(body.empty());
            const std::vector<LayerArea> areas = graphHoverAreas(dc, g);
            ASSERT_FALSE(areas.empty());
            const auto inAreas = [&areas](int x, int y) {
                return std::any_of(areas.begin(), areas.end(), [x, y](const LayerArea& a) {
                    return a.area.left <= x && x < a.area.right && a.area.top <= y && y < a.area.bottom;
                });
            };
            const std::size_t stride = body.size() / static_cast<std::size_t>(ph);
            int changed = 0;
            int outside = 0;
            std::string firstOutside;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                    if (std::memcmp(&body[at], &over[at], 4) == 0) continue;
                    ++changed;
                    if (inAreas(x, y)) continue;
                    if (outside++ == 0) firstOutside = std::to_string(x) + "," + std::to_string(y);
                }
            EXPECT_GT(changed, 0) << "the crosshair is drawn";
            EXPECT_EQ(outside, 0) << "pixels drawn outside the layer's areas, the first at " << firstOutside;
            // Halfway between the pointer and the plot's far sides, away from
            // both lines and below the tooltip, nothing is recomposed.
            const int fx = hx < p.left + p.width / 2 ? hx + (p.left + p.width - hx) / 2 : p.left + (hx - p.left) / 2;
            const int fy = hy < p.top + p.height / 2 ? hy + (p.bottom - hy) / 2 : p.top + (hy - p.top) / 2;
            EXPECT_FALSE(inAreas(fx, fy)) << fx << "," << fy;
        }
        XFreePixmap(display, target);
    }
    windowScaleSetting() = 1.0;
    dc.drawable = window;
}

TEST_F(GraphPaint, SmoothBodyReplacesThePlainOutline) {
    const SmoothStyle saved = smoothStyle;
    smoothStyle.enabled = true;
    smoothStyle.shapeBackground = Rgb{255, 255, 255};
    Graph g = emptyGraph();
    const bool smoothBody = paintGraphBody(dc, g);
    paintGraphHover(dc, g);
    paintGraphOutline(dc, g, smoothBody);
    XSync(display, False);
    smoothStyle = saved;
    EXPECT_TRUE(smoothBody);
    // A rounded body leaves the corner to what lay behind; a plain outline would not.
    EXPECT_NE(pixel(kLeft, kTop), kFrame);
}

TEST_F(GraphPaint, DegenerateInputsPaintWithoutErrors) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    std::vector<Graph> graphs;

    Graph values = emptyGraph();
    values.autoRange = true;
    addSeries(values, "bad", Rgb{0, 0, 255}, {nan, inf, -inf, 1e308, -1e308, 3});
    GraphSeries candles;
    candles.kind = static_cast<SeriesKind>(9);
    candles.candles = {Candle{nan, inf, -inf, 1}, Candle{1, 1, 1, 1}};
    values.series.push_back(candles);
    values.xLabels = {"a", "b"};
    values.hoverActive = true;
    values.hoverX = 300;
    values.hoverY = 100;
    graphs.push_back(values);

    Graph equal = emptyGraph();
    equal.fixedMin = equal.fixedMax = 3;
    addSeries(equal, "c", Rgb{0, 0, 255}, {3, 3, 4});
    graphs.push_back(equal);

    Graph fractional = emptyGraph();
    fractional.autoRange = true;
    fractional.viewOffset = 0.3;
    fractional.xLabels = {"a"};
    graphs.push_back(fractional);

    Graph farAway = emptyGraph();
    farAway.autoRange = true;
    addSeries(farAway, "c", Rgb{0, 0, 255}, std::vector<double>(50, 1e7));
    farAway.viewOffset = -1e18;
    graphs.push_back(farAway);

    Graph tiny = emptyGraph(10, 10);
    addSeries(tiny, "t", Rgb{0, 0, 255}, {1, 2, 3});
    tiny.hoverActive = true;
    tiny.hoverX = kLeft + 5;
    tiny.hoverY = kTop + 5;
    graphs.push_back(tiny);

    for (Graph& g : graphs) {
        g.backgroundColour = Rgb{10, 40, 90};
        testsupport::XErrorTrap trap(display);
        paintGraph(dc, g);
        XSync(display, False);
        EXPECT_EQ(trap.errors(), 0) << &g - graphs.data();
        // The tiny graph's plot has a negative width, so its grid crosses the corner.
        if (&g != &graphs.back()) {
            EXPECT_EQ(pixel(kLeft + 2, kTop + 2), 0x0A285Au) << &g - graphs.data();
        }
    }
}

// --- a chart read at a glance ---------------------------------------------------

TEST_F(GraphPaint, FilledSeriesIsATintedAreaDownToZeroUnderItsLine) {
    Graph g = emptyGraph();
    g.autoRange = true;
    g.scalesFromZero = true;
    const Rgb red{200, 30, 30};
    addSeries(g, "bytes", red, {2, 8, 8, 4, 6, 6});
    g.series[0].filled = true;
    paintGraph(dc, g);
    XSync(display, False);
    const GraphScale s = graphScale(g);
    const PlotArea& p = s.plot;
    EXPECT_EQ(s.minValue, 0.0);
    EXPECT_EQ(s.maxValue, 9.0); // the step above 8
    const std::uint32_t tint = hex(fillTint(red, g.backgroundColour));
    EXPECT_EQ(tint, 0xEFBCBCu); // 30 % of (200, 30, 30) over white
    // Between samples 1 and 2 (both 8): the line, the tint below it down to
    // the bottom line, the background above; the grid lines cross the area.
    const int x = (sampleX(s, 1) + sampleX(s, 2)) / 2;
    const int line = valueY(s, 8);
    EXPECT_EQ(pixel(x, line), hex(red));
    EXPECT_EQ(pixel(x, line - 4), 0xFFFFFFu);
    EXPECT_EQ(pixel(x, (line + p.bottom) / 2 + 3), tint);
    EXPECT_GT(countInColumn(x, line + 2, p.bottom - 1, tint), (p.bottom - line) * 3 / 4);
    // Nothing is filled left of the first sample or right of the last.
    EXPECT_EQ(countInColumn(sampleX(s, 0) - 3, p.top + 1, p.bottom - 1, tint), 0);
    EXPECT_EQ(countInColumn(sampleX(s, 5) + 3, p.top + 1, p.bottom - 1, tint), 0);
}

TEST_F(GraphPaint, LegendOnABackdropNoLineCrosses) {
    Graph g = emptyGraph();
    // A line right through the legend's rows.
    const Rgb blue{30, 80, 200};
    addSeries(g, "one", blue, std::vector<double>(40, 9.55));
    addSeries(g, "two", Rgb{200, 30, 30}, std::vector<double>(40, 1));
    paintGraph(dc, g);
    XSync(display, False);
    const GraphScale s = graphScale(g);
    const int y = valueY(s, 9.55);
    const FrameArea box = legendBackdrop(g, s.plot, legendTexts(g), dc.styles[0].font);
    ASSERT_LT(box.top, y);
    ASSERT_GT(box.bottom, y);
    EXPECT_EQ(countInRow(y, box.left, box.right - 1, hex(blue)), 0) << "the line is hidden behind the legend";
    EXPECT_GT(countInRow(y, box.right + 2, s.plot.left + s.plot.width - 2, hex(blue)), 300) << "and drawn beyond it";
    EXPECT_EQ(pixel(box.left, y), 0xFFFFFFu);
    // The swatches and texts are still drawn on it.
    EXPECT_GT(countInRow(kTop + 22 - 4, s.plot.left + 8, s.plot.left + 26, hex(blue)), 15);
}

TEST_F(GraphPaint, ScalesFromZeroKeepEveryLabelWholeAndDistinct) {
    // A steady 128 MB/s with a 0.05 % wobble, and a tiny count on the right.
    Graph g = emptyGraph();
    g.autoRange = true;
    g.scalesFromZero = true;
    addSeries(g, "bytes", Rgb{200, 30, 30}, {127.94e6, 128e6, 127.97e6, 128e6});
    addSeries(g, "count", Rgb{30, 80, 200}, {0.004, 0.011, 0.013, 0.002});
    g.seriesScales = {GraphScaleSide::Left, GraphScaleSide::Right};
    paintGraph(dc, g);
    XSync(display, False);
    const GraphScale s = graphScale(g);
    EXPECT_EQ(s.minValue, 0.0);
    EXPECT_EQ(s.maxValue, 140e6);
    EXPECT_EQ(s.rightMinValue, 0.0);
    EXPECT_DOUBLE_EQ(s.rightMaxValue, 0.014);
    // The steady rate is drawn near the top, not along the bottom.
    EXPECT_LT(valueY(s, 128e6), s.plot.top + s.plot.height / 4);
    for (GraphScaleSide side : {GraphScaleSide::Left, GraphScaleSide::Right}) {
        const AxisSpan span = valueSpan(g, side);
        std::vector<std::string> labels;
        for (double v : scaleTicks(g, side)) labels.push_back(tickLabel(g, side, v, span.step));
        ASSERT_GE(labels.size(), 5u);
        for (std::size_t k = 1; k < labels.size(); ++k) EXPECT_NE(labels[k], labels[k - 1]);
        EXPECT_EQ(labels.front(), "0");
    }
    EXPECT_EQ(tickLabel(g, GraphScaleSide::Right, 0.014, valueSpan(g, GraphScaleSide::Right).step), "0.014");
    // The top label's ink lies inside the widget, below its top edge.
    const XFontStruct* font = dc.styles[0].font;
    const int baseline = valueLabelBaseline(g, valueY(s, s.maxValue), font);
    EXPECT_GE(baseline - font->max_bounds.ascent, kTop + 1);
    int ink = 0;
    for (int x = kLeft + 2; x < s.plot.left - 2; ++x) ink += countInColumn(x, kTop + 1, baseline + 2, kText);
    EXPECT_GT(ink, 10) << "the top label is drawn";
    EXPECT_EQ(countInRow(kTop - 1, kLeft, kLeft + 920, kText), 0);
}

TEST_F(GraphPaint, TimeTicksOnRoundAgesFromTheNewestAndAMultiLineTooltip) {
    Graph g = emptyGraph();
    g.ticksFromNewest = true;
    std::vector<double> values(120, 5);
    addSeries(g, "v", Rgb{0, 0, 0}, values);
    for (int i = 0; i < 120; ++i) g.xLabels.push_back(std::to_string(i));
    paintGraph(dc, g);
    const GraphScale s = graphScale(g);
    EXPECT_EQ(timeLabelIndices(s, g.xLabels.size()), (std::vector<long long>{14, 29, 44, 59, 74, 89, 104, 119}));
    // Zoomed into older samples: the ticks keep their samples.
    g.viewOffset = 10;
    g.viewSpan = 40;
    EXPECT_EQ(timeLabelIndices(graphScale(g), g.xLabels.size()), (std::vector<long long>{14, 19, 24, 29, 34, 39, 44, 49}));

    g.viewOffset = 0;
    g.viewSpan = 0;
    g.tooltipOf = [](long long j) { return j == 60 ? std::string("first line\nsecond, longer line") : std::string(); };
    graphPointerMoved(g, sampleX(s, 60), kTop + 100);
    EXPECT_EQ(tooltipText(g, graphScale(g)), "first line\nsecond, longer line");
    // The tooltip's area, after the two lines', holds both lines of text.
    const std::vector<LayerArea> areas = graphHoverAreas(dc, g);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[2].area.top, kTop + 12);
    EXPECT_EQ(areas[2].area.bottom, kTop + 12 + 32 + 1);
    paintGraph(dc, g);
    XSync(display, False);
    // Both lines are written in the box, one under the other.
    const int boxLeft = std::min(sampleX(s, 60) + 12, s.plot.left + s.plot.width);
    int first = 0;
    int second = 0;
    for (int x = boxLeft; x < boxLeft + 200; ++x) {
        first += countInColumn(x, kTop + 14, kTop + 27, kText);
        second += countInColumn(x, kTop + 30, kTop + 43, kText);
    }
    EXPECT_GT(first, 20);
    EXPECT_GT(second, first);
    // An answer of nothing leaves the chart's own text.
    graphPointerMoved(g, sampleX(s, 61), kTop + 100);
    EXPECT_EQ(tooltipText(g, graphScale(g)).rfind("61  v=", 0), 0u) << tooltipText(g, graphScale(g));
}

} // namespace

// The X server draws a polyline without the inner points of its flat runs
// exactly as with them, at the series' width and at the widths next to it.
TEST_F(GraphPaint, PolylinesWithoutInnerPointsOfFlatRunsDrawTheSamePixels) {
    Pixmap a = XCreatePixmap(display, window, 400, 200, static_cast<unsigned>(DefaultDepth(display, dc.screen)));
    Pixmap b = XCreatePixmap(display, window, 400, 200, static_cast<unsigned>(DefaultDepth(display, dc.screen)));
    unsigned seed = 7;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    int differing = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<XPoint> points(static_cast<std::size_t>(2 + next(60)));
        double x = 5 + next(10);
        int y = 20 + next(150);
        const double step = next(4) == 0 ? next(3) * 0.5 : 1.0 + next(800) / 100.0;
        for (XPoint& p : points) {
            p.x = static_cast<short>(x);
            x += step;
            if (next(3) == 0) y = 20 + next(150);
            p.y = static_cast<short>(y);
        }
        std::vector<XPoint> merged = points;
        dropInnerPointsOfFlatRuns(merged);
        for (int width : {1, 2, 3}) {
            XGCValues values{};
            values.line_width = width;
            values.foreground = 0xFFFFFF;
            XChangeGC(display, dc.gc, GCLineWidth | GCForeground, &values);
            XFillRectangle(display, a, dc.gc, 0, 0, 400, 200);
            XFillRectangle(display, b, dc.gc, 0, 0, 400, 200);
            XSetForeground(display, dc.gc, 0x123456);
            XDrawLines(display, a, dc.gc, points.data(), static_cast<int>(points.size()), CoordModeOrigin);
            XDrawLines(display, b, dc.gc, merged.data(), static_cast<int>(merged.size()), CoordModeOrigin);
            XImage* ia = XGetImage(display, a, 0, 0, 400, 200, AllPlanes, ZPixmap);
            XImage* ib = XGetImage(display, b, 0, 0, 400, 200, AllPlanes, ZPixmap);
            ASSERT_NE(ia, nullptr);
            ASSERT_NE(ib, nullptr);
            if (std::memcmp(ia->data, ib->data, static_cast<std::size_t>(ia->bytes_per_line) * 200) != 0) ++differing;
            XDestroyImage(ia);
            XDestroyImage(ib);
        }
    }
    EXPECT_EQ(differing, 0);
    XFreePixmap(display, a);
    XFreePixmap(display, b);
}

TEST_F(GraphPaint, ABodyPaintedInManySmallAreasAtOnceDrawsThereWhatTheWholeBodyDraws) {
    // Lines painted only where a frame is composed afresh go area by area,
    // each line only near its areas: in every such frame the window must
    // show the body painted whole. Random lines (steep, flat at zero, sharp
    // joins) and random areas; KOVANLETH_GRAPH_SEED replays a run.
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_GRAPH_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::fprintf(stderr, "graph areas: KOVANLETH_GRAPH_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned long long>(n)); };
    const RenderMode mode = renderModeSetting();
    renderModeSetting() = RenderMode::retained;
    dc.backBuffer = BackBuffer{};
    handleExpose(dc, window, 0, 0, 960, 280);
    const unsigned long white = WhitePixel(display, dc.screen);
    const auto shown = [this] { return testsupport::windowPixels(display, window, 960, 280); };
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Graph g = emptyGraph();
        const int samples = 20 + below(140);
        for (const Rgb colour : {Rgb{200, 60, 30}, Rgb{30, 90, 200}}) {
            std::vector<double> values;
            double v = 0;
            for (int i = 0; i < samples; ++i) {
                const int kind = below(4);
                v = kind == 0 ? 0.0 : kind == 1 ? v : below(1000) / 100.0;
                values.push_back(v);
            }
            addSeries(g, "line", colour, values);
        }
        // The whole body, shown.
        beginFrame(dc, white);
        paintGraphBody(dc, g);
        finishFrame(dc);
        ASSERT_TRUE(dc.backBuffer.valid);
        const std::vector<char> whole = shown();
        // The same body again in up to 30 areas: thin columns, rows across,
        // small boxes, some overlapping, all inside the widget.
        std::vector<FrameArea> areas;
        const int count = 1 + below(30);
        for (int a = 0; a < count; ++a) {
            const int kind = below(3);
            const int w = kind == 0 ? 1 + below(6) : kind == 1 ? 100 + below(800) : 5 + below(60);
            const int h = kind == 0 ? 5 + below(210) : kind == 1 ? 1 + below(8) : 5 + below(60);
            const int left = kLeft + below(920 - std::min(w, 919));
            const int top = kTop + below(220 - std::min(h, 219));
            areas.push_back(FrameArea{left, top, left + w, top + h});
        }
        bool partial = false;
        beginFrame(dc, white, &areas, &partial);
        ASSERT_TRUE(partial);
        clipFrameDrawing(dc, FrameArea{0, 0, 960, 280}, areas);
        paintGraphBodyIn(dc, g, &areas);
        finishFrame(dc);
        const std::vector<char> composed = shown();
        ASSERT_EQ(whole.size(), composed.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != composed[i];
        EXPECT_EQ(differing, 0u) << count << " areas, " << samples << " samples";
    }
    if (dc.backBuffer.pixmap) XFreePixmap(display, dc.backBuffer.pixmap);
    dc.backBuffer = BackBuffer{};
    renderModeSetting() = mode;
}
