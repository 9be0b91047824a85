// Live samples on a full history scroll the graph's plot: the frame painter
// moves the body it kept one sample step and paints afresh only where
// samples leave and enter, where a sample's step differs, the legend values
// and the time ticks. After every sample the window must show exactly the
// frame composed whole from the same state: random streams of samples
// (steady ones that keep the range, spikes and drops that move it, idle
// stretches, flat runs, sharp zigzags whose joins are mitred), with and
// without the pointer over the graph, zoomed in and not, without a theme and
// with both GitHub themes, in retained and dirty mode. The seed is printed;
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
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "support/monitor_fixture.h"
#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/render_setting.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 680;
constexpr int kSamplesPerMode = 160;

using Pixels = std::vector<char>;

// Where two window images differ, for the failure message.
std::string differences(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    const std::size_t row = a.size() / kHeight;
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
        for (int x = 0; x < kWidth; ++x) n += std::memcmp(&a[y * row + 4 * x], &b[y * row + 4 * x], 4) != 0;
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

    explicit SampleSource(unsigned long long seed) : random(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    // bytes/s and discards/s of the next sample.
    std::pair<double, double> next() {
        if (left-- <= 0) {
            stream = static_cast<Stream>(random() % 5);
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

struct GraphScroll : ::testing::TestWithParam<const char*> {
    Display* display = nullptr;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        testsupport::prepareTestMonitor(display, GetParam() ? findTheme(GetParam()) : nullptr);
        testsupport::buildTestMonitor(
            testsupport::createTestWindow(display, 0, 0, kWidth, kHeight, monitorApp.background));
    }
    void TearDown() override {
        currentUiContext = nullptr;
        backBuffer = BackBuffer{};
        renderModeSetting() = RenderMode::retained;
        if (display) XCloseDisplay(display);
    }
    Pixels windowPixels() { return testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight); }
};

// Eight devices watched live with a full history from the source.
void fillHistory(SampleSource& source) {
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
    for (int k = 0; k < kHistoryLength; ++k) {
        const auto [bytes, discards] = source.next();
        recordSample(s, bytes, discards, 3);
    }
    updateActivityView();
}

} // namespace

TEST_P(GraphScroll, ScrolledFramesMatchWholeFrames) {
    const unsigned long long seed = scrollSeed();
    std::printf("graph scroll seed %llu (KOVANLETH_SCROLL_SEED=%llu replays it)\n", seed, seed);
    for (RenderMode mode : {RenderMode::retained, RenderMode::dirty}) {
        SampleSource source(seed);
        std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ull);
        renderModeSetting() = mode;
        backBuffer = BackBuffer{};
        resetFrameHistory();
        handleExpose(monitorApp.window, 0, 0, kWidth, kHeight);
        fillHistory(source);
        renderFrame();
        const unsigned long movedBefore = monitorApp.painter.bodiesMoved;
        for (int step = 0; step < kSamplesPerMode; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", sample " + std::to_string(step) +
                         (mode == RenderMode::dirty ? " (dirty)" : " (retained)"));
            // Now and then the pointer comes, moves or goes, or the view zooms.
            const unsigned what = random() % 16;
            if (what == 0) monitor.graph.hoverActive = false;
            if (what == 1 || what == 2)
                graphPointerMoved(monitor.graph, 100 + static_cast<int>(random() % 840),
                                  76 + static_cast<int>(random() % 200));
            if (what == 3) zoomGraph(monitor.graph, 0.8, 0.5);
            if (what == 4) resetZoom(monitor.graph);
            const auto [bytes, discards] = source.next();
            activityState.rows[0].bytesPerSec = bytes;
            recordSample(activityState, bytes, discards, 3);
            updateActivityView(ViewUpdate::KeepView);
            renderFrame();
            const Pixels scrolled = windowPixels();
            ASSERT_FALSE(scrolled.empty());
            backBuffer.valid = false; // as after a lost window: the next frame is composed whole
            renderFrame();
            const Pixels whole = windowPixels();
            ASSERT_TRUE(scrolled == whole) << "the frame after the sample differs from a whole frame: "
                                           << differences(scrolled, whole) << " (moved "
                                           << monitorApp.painter.bodiesMoved - movedBefore << ")";
            // The next sample scrolls from the body this whole frame kept.
        }
        // The streams hold long steady stretches: most of them scrolled.
        EXPECT_GT(monitorApp.painter.bodiesMoved - movedBefore, static_cast<unsigned long>(kSamplesPerMode / 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GraphScroll, ::testing::Values(nullptr, "github-dark", "github-light"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             if (!info.param) return std::string("plain");
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
