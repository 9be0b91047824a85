// Live samples on a full history scroll the graph's plot: the frame painter
// moves the body it kept one sample step and paints afresh only where
// samples leave and enter, where a sample's step differs, the legend with
// its backdrop, the time ticks, and their labels when a late sample moved the
// ages on. The byte rate's area scrolls with its line. After every sample the window must show exactly the
// frame composed whole from the same state: random streams of samples
// (steady ones that keep the range, spikes and drops that move it, idle
// stretches, flat runs, sharp zigzags whose joins are mitred), with and
// without the pointer over the graph, zoomed in and not, without a theme and
// with both GitHub themes, in retained and dirty mode, in the classic window
// and in smaller and larger ones at scales 1, 1.5 and 2, with one device's
// line chosen from the list now and then. The seed is printed;
// KOVANLETH_SCROLL_SEED replays one.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "support/monitor_fixture.h"
#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/display_scale.h"
#include "toolkit/render_setting.h"

namespace {

constexpr int kSamplesPerMode = 160;

using Pixels = std::vector<char>;

// Where two window images differ, for the failure message.
std::string differences(const Pixels& a, const Pixels& b, int width, int height) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    int left = width, top = height, right = -1, bottom = -1;
    const std::size_t row = a.size() / static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 4) == 0) continue;
        ++count;
        const int x = static_cast<int>((i % row) / 4);
        const int y = static_cast<int>(i / row);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    std::string rows;
    for (int y = top; y <= bottom && y >= 0; ++y) {
        int n = 0;
        for (int x = 0; x < width; ++x) n += std::memcmp(&a[y * row + 4 * x], &b[y * row + 4 * x], 4) != 0;
        if (n) rows += " " + std::to_string(y) + ":" + std::to_string(n);
    }
    return std::to_string(count) + " pixels differ within x " + std::to_string(left) + ".." + std::to_string(right) +
           ", y " + std::to_string(top) + ".." + std::to_string(bottom) + "; rows" + rows;
}

unsigned long long scrollSeed() {
    if (const char* s = std::getenv("KOVANLETH_SCROLL_SEED"); s && *s) return std::strtoull(s, nullptr, 0);
    return std::random_device{}() ^ (static_cast<unsigned long long>(std::random_device{}()) << 32);
}

// The kinds of stream a sample comes from, each for a stretch of samples.
enum class Stream { Steady, Zigzag, Idle, Flat, Spikes };

struct SampleSource {
    std::mt19937_64 random;
    Stream stream = Stream::Steady;
    int left = 0; // samples before the stream changes
    int k = 0;
    double flat = 0;

    bool sharp = true; // zigzags and spikes among the streams

    SampleSource(unsigned long long seed, bool withSharp) : random(seed), sharp(withSharp) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    // bytes/s and discards/s of the next sample.
    std::pair<double, double> next() {
        if (left-- <= 0) {
            do {
                stream = static_cast<Stream>(random() % 5);
            } while (!sharp && (stream == Stream::Zigzag || stream == Stream::Spikes));
            left = 5 + static_cast<int>(random() % 40);
            flat = uniform(0, 3e7);
        }
        ++k;
        switch (stream) {
        case Stream::Steady:
            return {4.0e6 + 3.0e6 * ((k * 37) % 11), static_cast<double>((k * 13) % 17)};
        case Stream::Zigzag:
            return {k % 2 ? uniform(2.5e7, 3.4e7) : uniform(4e6, 6e6), k % 2 ? 16.0 : uniform(0, 3)};
        case Stream::Idle:
            return {0.0, 0.0};
        case Stream::Flat:
            return {flat, 7.0};
        case Stream::Spikes:
            return {random() % 6 == 0 ? uniform(5e7, 3e8) : uniform(4e6, 3.4e7), uniform(0, 40)};
        }
        return {0.0, 0.0};
    }
};

struct ScrollCase {
    const char* theme; // null: none
    int width;
    int height;
    double scale;
    // With zigzags and spikes. In a short plot the joins of a line near its
    // top reach past the widget's inside more often (they are mitred where a
    // taller plot's sharper ones are bevelled), and the plot is painted whole
    // while they are in view: fewer frames scroll there, and only some of
    // them are asked to.
    bool sharp = true;
    bool mostScroll = true; // else at least one frame per mode
};

std::string caseName(const ScrollCase& c) {
    std::string name = c.theme ? c.theme : "plain";
    if (c.width != 960 || c.height != 680 || c.scale != 1.0) {
        char size[64];
        std::snprintf(size, sizeof size, "_%dx%d_scale%g", c.width, c.height, c.scale);
        name += size;
    }
    for (char& ch : name)
        if (ch == '-' || ch == '.') ch = '_';
    return name;
}

struct GraphScroll : ::testing::TestWithParam<ScrollCase> {
    Display* display = nullptr;
    int width = 0;
    int height = 0;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        const ScrollCase c = GetParam();
        width = c.width;
        height = c.height;
        testsupport::prepareTestMonitor(display, c.theme ? findTheme(c.theme) : nullptr);
        useMonitorScale(c.scale);
        const Window window = testsupport::createTestWindow(display, 0, 0, width, height, monitorApp.background);
        noteWindowSize(monitorApp.dc, window, width, height);
        testsupport::buildTestMonitor(window);
    }
    void TearDown() override {
        monitorApp.dc.backBuffer = BackBuffer{};
        renderModeSetting() = RenderMode::retained;
        windowScaleSetting() = 1.0;
        if (display) XCloseDisplay(display);
    }
    Pixels windowPixels() { return testsupport::windowPixels(display, monitorApp.window, width, height); }
};

// Eight devices watched live with `samples` of history from the source.
void fillHistory(SampleSource& source, int samples) {
    ActivityState& s = activityState;
    resetActivity(s);
    s.watching = true;
    s.live = true;
    for (int i = 0; i < 8; ++i) {
        ActivityRow row;
        std::snprintf(row.name, sizeof row.name, "nvme%dn1", i);
        row.bytesPerSec = 1.5e6 * (8 - i);
        row.sectorsDiscarded = 1000000ull * static_cast<unsigned long long>(i + 1);
        row.discards = 5000ull * static_cast<unsigned long long>(i + 1);
        s.rows.push_back(row);
    }
    for (int k = 0; k < samples; ++k) {
        const auto [bytes, discards] = source.next();
        recordSample(s, bytes, discards, 3);
    }
    updateActivityView();
}

// From a history of `atStart` samples, `samples` live samples, each frame
// compared with the whole frame of its state; returns how many frames
// brought the plot up to date from its last painting (moved or repainted in
// place), and how many of those showed a device's line, per mode.
struct MovedFrames {
    unsigned long moved = 0;
    unsigned long graphedFrames = 0;
    unsigned long graphedMoves = 0;
};

MovedFrames sampleAndCompare(GraphScroll& t, unsigned long long seed, RenderMode mode, int atStart, int samples,
                             int idleFirst = 0) {
    MovedFrames counts;
    SampleSource source(seed, t.GetParam().sharp);
    if (idleFirst > 0) {
        source.stream = Stream::Idle;
        source.left = idleFirst;
    }
    std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ull);
    renderModeSetting() = mode;
    monitorApp.dc.backBuffer = BackBuffer{};
    resetFrameHistory();
    handleExpose(monitorApp.dc, monitorApp.window, 0, 0, t.width, t.height);
    fillHistory(source, atStart);
    renderFrame();
    const unsigned long movedBefore = monitorApp.painter.bodiesMoved;
    for (int step = 0; step < samples; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", sample " + std::to_string(step) +
                     (mode == RenderMode::dirty ? " (dirty)" : " (retained)"));
        // Now and then the pointer comes, moves or goes, or the view zooms.
        const unsigned what = random() % 16;
        if (what == 0) monitor.graph.hoverActive = false;
        const Widget& g = monitor.graph.base;
        if (what == 1 || what == 2)
            graphPointerMoved(monitor.graph, g.left + 80 + static_cast<int>(random() % static_cast<unsigned>(g.right - g.left - 100)),
                              g.top + 6 + static_cast<int>(random() % static_cast<unsigned>(g.bottom - g.top - 20)));
        if (what == 3) zoomGraph(monitor.graph, 0.8, 0.5);
        if (what == 4) resetZoom(monitor.graph);
        // A device is chosen in the list (its line scrolls with the
        // totals) or none any more.
        if ((what == 5 || what == 6) && random() % 3 == 0) {
            monitor.devices.selectedIndex = what == 5 ? static_cast<std::int32_t>(random() % 3) : -1;
            monitor.devices.onSelectionChanged();
        }
        const auto [bytes, discards] = source.next();
        activityState.rows[0].bytesPerSec = bytes;
        activityState.rows[1].bytesPerSec = bytes * static_cast<double>(random() % 5) / 4;
        // Now and then a sample comes late: the ages under the ticks move on.
        const double takenAt = activityState.timeHistory.back() + (what == 7 ? 1.6 : 1.0);
        recordSample(activityState, bytes, discards, 3, takenAt);
        updateActivityView(ViewUpdate::KeepView);
        const bool graphed = !monitorApp.graphed.device.empty();
        const unsigned long movedAlready = monitorApp.painter.bodiesMoved;
        renderFrame();
        if (graphed) {
            ++counts.graphedFrames;
            counts.graphedMoves += monitorApp.painter.bodiesMoved - movedAlready;
        }
        const Pixels moved = t.windowPixels();
        EXPECT_FALSE(moved.empty());
        monitorApp.dc.backBuffer.valid = false; // as after a lost window: the next frame is composed whole
        renderFrame();
        const Pixels whole = t.windowPixels();
        EXPECT_TRUE(moved == whole) << "the frame after the sample differs from a whole frame: "
                                    << differences(moved, whole, t.width, t.height) << " (moved "
                                    << monitorApp.painter.bodiesMoved - movedBefore << ")";
        if (moved != whole) break;
        // The next sample starts from the body this whole frame kept.
    }
    counts.moved = monitorApp.painter.bodiesMoved - movedBefore;
    return counts;
}

} // namespace

TEST_P(GraphScroll, ScrolledFramesMatchWholeFrames) {
    const unsigned long long seed = scrollSeed();
    std::printf("graph scroll seed %llu (KOVANLETH_SCROLL_SEED=%llu replays it)\n", seed, seed);
    for (RenderMode mode : {RenderMode::retained, RenderMode::dirty}) {
        const MovedFrames counts = sampleAndCompare(*this, seed, mode, kHistoryLength, kSamplesPerMode);
        // The streams hold long steady stretches: most of them scrolled, with
        // a device's line too.
        if (GetParam().mostScroll) {
            EXPECT_GT(counts.moved, static_cast<unsigned long>(kSamplesPerMode / 8));
            if (counts.graphedFrames > kSamplesPerMode / 4) {
                EXPECT_GT(counts.graphedMoves, 0u) << counts.graphedFrames << " frames with a device";
            }
        } else {
            EXPECT_GT(counts.moved, 0ul);
        }
    }
}

// While the history fills, the time axis stretches with every sample: where
// the ranges stay, the plot is repainted in place only where its lines were
// and are, and the frame must still be the whole one. From two samples up
// past a full history, so the first frames that scroll follow frames
// repainted in place. The streams start idle, as a machine mostly is: lines
// that swing over the plot have it painted whole instead, and some seeds'
// streams swing from the start.
TEST_P(GraphScroll, FramesWhileTheHistoryFillsMatchWholeFrames) {
    const unsigned long long seed = scrollSeed();
    std::printf("graph scroll seed %llu (KOVANLETH_SCROLL_SEED=%llu replays it)\n", seed, seed);
    for (RenderMode mode : {RenderMode::retained, RenderMode::dirty}) {
        const MovedFrames counts = sampleAndCompare(*this, seed, mode, 2, kHistoryLength + 10, 30);
        EXPECT_GT(counts.moved, 0ul);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GraphScroll,
                         ::testing::Values(ScrollCase{nullptr, 960, 680, 1.0}, ScrollCase{"github-dark", 960, 680, 1.0},
                                           ScrollCase{"github-light", 960, 680, 1.0}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return caseName(info.param); });

// Narrower and wider plots, other sample steps, wider lines and larger text.
INSTANTIATE_TEST_SUITE_P(SizesAndScales, GraphScroll,
                         ::testing::Values(ScrollCase{nullptr, 640, 480, 1.0, false, false},
                                           ScrollCase{"github-light", 960, 720, 1.5, false, false},
                                           ScrollCase{"github-dark", 1280, 960, 2.0, true, false}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return caseName(info.param); });
