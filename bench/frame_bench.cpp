// What a frame of the monitor window costs on the X server named by $DISPLAY,
// beside the physical floor of putting one window-sized image on the screen:
// a frame composed whole, and the frames of watching and of pointing at the
// graph, which recompose only what changed. Watching has three cases: a steady
// discard stream on 8 devices whose value range stays, an idle machine (every
// value zero), and a sample that moves the range. Every measured step ends
// with XSync, so the server's share of the work is counted too. The monitor
// shows 8 devices and a full history of 120 samples, with the pointer over the
// graph (crosshair and tooltip drawn); the filling cases watch the first
// minute instead, while the history is not full yet.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_main.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/render_setting.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 680;

Display* benchDisplay() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

Window mapBenchWindow(Display* display, unsigned long background) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = background;
    attrs.event_mask = ExposureMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                  DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(display, window);
    XEvent event;
    do {
        XWindowEvent(display, window, ExposureMask, &event);
    } while (event.type != Expose);
    XSync(display, False);
    return window;
}

// The busy samples cycle through 11 sums and 17 discard rates, so a full
// history holds every one of them and a new sample leaves the range as it is.
double busyByteSum(int k) { return 4.0e6 + 3.0e6 * ((k * 37) % 11); }
double busyDiscardRate(int k) { return (k * 13) % 17; }

// Eight devices and two histories of `samples` samples (full: as after two
// minutes of watching): busy ones, or on an idle machine devices that
// discarded before this run and nothing since.
void fillActivity(bool idle, int samples = kHistoryLength) {
    ActivityState& s = activityState;
    resetActivity(s);
    s.watching = true;
    s.live = true;
    for (int i = 0; i < 8; ++i) {
        ActivityRow row;
        std::snprintf(row.name, sizeof row.name, "nvme%dn1", i);
        row.bytesPerSec = idle ? 0.0 : 1.5e6 * (8 - i);
        row.busyPercent = idle ? 0.0 : 3.0 * (8 - i);
        row.sectorsDiscarded = 1000000ull * static_cast<unsigned long long>(i + 1);
        row.discards = 5000ull * static_cast<unsigned long long>(i + 1);
        s.rows.push_back(row);
    }
    for (int k = 0; k < samples; ++k) {
        if (idle)
            recordSample(s, 0.0, 0.0, 0);
        else
            recordSample(s, busyByteSum(k), busyDiscardRate(k), 3);
    }
}

// Builds the monitor window afresh for one theme (null: plain drawing).
void setUpMonitor(Display* display, const char* themeName, bool idle = false, int samples = kHistoryLength) {
    MonitorApp& a = monitorApp;
    if (a.window) XDestroyWindow(display, a.window);
    if (monitorApp.dc.backBuffer.pixmap) XFreePixmap(display, monitorApp.dc.backBuffer.pixmap);
    monitorApp.dc.backBuffer = BackBuffer{};
    resetFrameHistory();
    resetTextAndColourCaches();
    clearShapeImageCache();
    renderModeSetting() = RenderMode::retained;
    const Theme* theme = themeName ? findTheme(themeName) : nullptr;
    // The program's own start-up steps, but for the bench's own window.
    currentTheme = theme;
    smoothStyle = SmoothStyle{};
    CommonOptions options;
    options.theme = theme;
    applyCommonOptions(options);
    useMonitorDisplay(display, theme);
    a.dc = DrawContext{};
    monitor = MonitorWidgets{};
    const Window window = mapBenchWindow(display, a.background);
    noteWindowSize(monitorApp.dc, window, kWidth, kHeight); // as the program's own window creation tells it
    buildMonitor(window);
    handleExpose(monitorApp.dc, a.window, 0, 0, kWidth, kHeight);
    fillActivity(idle, samples);
    updateActivityView();
    setStatusText(idle ? "sample 120: (no TRIM activity)" : "sample 120: nvme0n1 12.0M/s, nvme1n1 10.5M/s, nvme2n1 9.0M/s");
    graphPointerMoved(monitor.graph, 400, 150);
    renderFrame();
    XSync(display, False);
}

// What changes between two frames of a run.
enum class FrameChange {
    Everything, // as after an Expose the back buffer cannot repair: the whole window is composed
    Pointer,    // the pointer moved over the graph: crosshair and tooltip move
    Sample,     // one live sample of a steady discard stream on 8 devices: the
                // plot moves one step, list cells and status texts change, the
                // value range stays
    SampleAway, // the same with the pointer away from the graph (no crosshair),
                // as while one watches
    IdleSample, // one live sample of an idle machine: every value stays zero,
                // only the sample count in the status texts changes
    RangeSample, // one live sample that moves the value range: every other
                 // sample is a burst far above the rest of the history
    FillingSample, // a live sample of the steady stream on a history that is
                   // not full yet (30 to 60 of 120 samples, the program's
                   // first minute): the time axis stretches with every
                   // sample, so the plot cannot scroll, with the pointer away
    QuietSample,   // one live sample of a machine that trims now and then: a
                   // short burst every 40 samples, nothing between, with the
                   // pointer away; the plot scrolls, its line mostly flat at 0
    FillingIdleSample, // a live sample of an idle machine while the history
                       // fills, with the pointer away: the time axis
                       // stretches under lines flat at 0
};

// The quiet machine's samples: bytes and discards per second of sample k.
double quietByteSum(int k) { return k % 40 == 0 ? 6.0e7 : 0.0; }
double quietDiscardRate(int k) { return k % 40 == 0 ? 4.0 : 0.0; }

// The filling case's history runs from kFillingFirst samples up to
// kFillingLast, then starts again from kFillingFirst.
constexpr int kFillingFirst = 30;
constexpr int kFillingLast = 60;

// With KOVANLETH_BENCH_CHANGED_OUT set, every measured frame also reads the
// window back before and after it and writes to that file how many of its
// pixels the frame changed: a floor for the pixels a frame must write, as
// each of them is written at least once into the back buffer and once onto
// the window. The read-backs are extra requests, so this is a run of its own
// (scripts/bench-ratios.sh --counts), not one that is timed or counted.
struct ChangedPixels {
    FILE* out = nullptr;
    XImage* last = nullptr;
};

XImage* windowImage(Display* display) {
    return XGetImage(display, monitorApp.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
}

ChangedPixels startChangedPixels(Display* display) {
    ChangedPixels changed;
    const char* path = std::getenv("KOVANLETH_BENCH_CHANGED_OUT");
    if (!path || !*path) return changed;
    changed.out = std::fopen(path, "w");
    if (changed.out) changed.last = windowImage(display);
    return changed;
}

void countChangedPixels(Display* display, ChangedPixels& changed) {
    if (!changed.out || !changed.last) return;
    XImage* now = windowImage(display);
    if (!now) return;
    long count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (XGetPixel(now, x, y) != XGetPixel(changed.last, x, y)) ++count;
    std::fprintf(changed.out, "%ld\n", count);
    XDestroyImage(changed.last);
    changed.last = now;
}

void stopChangedPixels(ChangedPixels& changed) {
    if (changed.last) XDestroyImage(changed.last);
    if (changed.out) std::fclose(changed.out);
}

void frameBenchmark(benchmark::State& state, const char* themeName, FrameChange change) {
    Display* display = benchDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const bool filling = change == FrameChange::FillingSample || change == FrameChange::FillingIdleSample;
    const bool idle = change == FrameChange::IdleSample || change == FrameChange::FillingIdleSample ||
                      change == FrameChange::QuietSample;
    setUpMonitor(display, themeName, idle, filling ? kFillingFirst : kHistoryLength);
    if (change == FrameChange::QuietSample) {
        ActivityState& s = activityState;
        s.trimHistory.clear();
        s.discardHistory.clear();
        s.timeHistory.clear();
        for (int k = 0; k < kHistoryLength; ++k) recordSample(s, quietByteSum(k), quietDiscardRate(k), 0);
        updateActivityView();
        renderFrame();
        XSync(display, False);
    }
    if (change == FrameChange::SampleAway || change == FrameChange::QuietSample || filling) {
        graphPointerMoved(monitor.graph, 5, 5);
        renderFrame();
        XSync(display, False);
    }
    ActivityState& s = activityState;
    const ActivityState before = s;
    ChangedPixels changed = startChangedPixels(display);
    int k = 0;
    for (auto _ : state) {
        ++k;
        switch (change) {
        case FrameChange::Everything:
            monitorApp.dc.backBuffer.valid = false;
            break;
        case FrameChange::Pointer:
            graphPointerMoved(monitor.graph, 200 + (k * 37) % 600, 100 + (k * 11) % 150);
            break;
        case FrameChange::Sample:
        case FrameChange::SampleAway:
            for (std::size_t i = 0; i < s.rows.size(); ++i)
                s.rows[i].bytesPerSec = 1.5e6 * static_cast<double>(8 - i) + 4096.0 * (k % 5);
            recordSample(s, 4.0e6 + 3.0e6 * ((k * 37) % 11), (k * 13) % 17, 3);
            updateActivityView();
            setStatusText("sample " + std::to_string(120 + k) + ": nvme0n1 12.0M/s, nvme1n1 10.5M/s, nvme2n1 9.0M/s");
            break;
        case FrameChange::FillingSample:
            if (static_cast<int>(s.trimHistory.size()) >= kFillingLast) s = before;
            for (std::size_t i = 0; i < s.rows.size(); ++i)
                s.rows[i].bytesPerSec = 1.5e6 * static_cast<double>(8 - i) + 4096.0 * (k % 5);
            recordSample(s, busyByteSum(static_cast<int>(s.trimHistory.size())),
                         busyDiscardRate(static_cast<int>(s.trimHistory.size())), 3);
            updateActivityView();
            setStatusText("sample " + std::to_string(s.sampleCount) + ": nvme0n1 12.0M/s, nvme1n1 10.5M/s, nvme2n1 9.0M/s");
            break;
        case FrameChange::QuietSample:
            recordSample(s, quietByteSum(kHistoryLength + k), quietDiscardRate(kHistoryLength + k), 0);
            updateActivityView();
            setStatusText("sample " + std::to_string(120 + k) + ": (no TRIM activity)");
            break;
        case FrameChange::FillingIdleSample:
            if (static_cast<int>(s.trimHistory.size()) >= kFillingLast) s = before;
            recordSample(s, 0.0, 0.0, 0);
            updateActivityView();
            setStatusText("sample " + std::to_string(s.sampleCount) + ": (no TRIM activity)");
            break;
        case FrameChange::IdleSample:
            recordSample(s, 0.0, 0.0, 0);
            updateActivityView();
            setStatusText("sample " + std::to_string(120 + k) + ": (no TRIM activity)");
            break;
        case FrameChange::RangeSample: {
            // From the same full history each time, so the range alternates
            // between the steady one and one raised by the burst.
            const bool burst = k % 2 == 1;
            s.trimHistory = before.trimHistory;
            s.discardHistory = before.discardHistory;
            s.peakBytesPerSec = before.peakBytesPerSec;
            s.rows[0].bytesPerSec = burst ? 2.4e8 : 1.2e7;
            recordSample(s, burst ? 2.5e8 : busyByteSum(k), burst ? 400.0 : busyDiscardRate(k), 3);
            updateActivityView();
            setStatusText("sample " + std::to_string(120 + k) + (burst ? ": nvme0n1 240.0M/s" : ": nvme0n1 12.0M/s"));
            break;
        }
        }
        renderFrame();
        XSync(display, False);
        countChangedPixels(display, changed);
    }
    stopChangedPixels(changed);
}

void BM_FramePlain(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::Everything); }
void BM_FrameSmoothGithubDark(benchmark::State& state) { frameBenchmark(state, "github-dark", FrameChange::Everything); }
void BM_FrameSmoothGithubLight(benchmark::State& state) {
    frameBenchmark(state, "github-light", FrameChange::Everything);
}
void BM_FramePlainPointer(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::Pointer); }
void BM_FrameSmoothGithubDarkPointer(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::Pointer);
}
void BM_FramePlainSample(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::Sample); }
void BM_FrameSmoothGithubDarkSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::Sample);
}
void BM_FramePlainSampleAway(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::SampleAway); }
void BM_FrameSmoothGithubDarkSampleAway(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::SampleAway);
}
void BM_FramePlainIdleSample(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::IdleSample); }
void BM_FrameSmoothGithubDarkIdleSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::IdleSample);
}
void BM_FramePlainFillingSample(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::FillingSample); }
void BM_FrameSmoothGithubDarkFillingSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::FillingSample);
}
void BM_FramePlainQuietSample(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::QuietSample); }
void BM_FrameSmoothGithubDarkQuietSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::QuietSample);
}
void BM_FramePlainFillingIdleSample(benchmark::State& state) {
    frameBenchmark(state, nullptr, FrameChange::FillingIdleSample);
}
void BM_FrameSmoothGithubDarkFillingIdleSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::FillingIdleSample);
}
void BM_FramePlainRangeSample(benchmark::State& state) { frameBenchmark(state, nullptr, FrameChange::RangeSample); }
void BM_FrameSmoothGithubDarkRangeSample(benchmark::State& state) {
    frameBenchmark(state, "github-dark", FrameChange::RangeSample);
}

// The floor: one window-sized image uploaded and waited for.
void BM_FullWindowPut(benchmark::State& state) {
    Display* display = benchDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    setUpMonitor(display, nullptr);
    const int screen = DefaultScreen(display);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
    if (!image) {
        state.SkipWithError("XCreateImage failed");
        return;
    }
    image->byte_order = LSBFirst;
    for (auto _ : state) {
        XPutImage(display, monitorApp.window, monitorApp.gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XSync(display, False);
    }
    image->data = nullptr;
    XDestroyImage(image);
}

// Parts of a frame that every frame pays, for reading the figures above: one
// round trip to the server, and clearing plus showing a window-sized pixmap.
void BM_RoundTrip(benchmark::State& state) {
    Display* display = benchDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) XSync(display, False);
}

void BM_PixmapClearAndCopy(benchmark::State& state) {
    Display* display = benchDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    setUpMonitor(display, nullptr);
    MonitorApp& a = monitorApp;
    for (auto _ : state) {
        XSetForeground(display, a.gc, a.background);
        XFillRectangle(display, monitorApp.dc.backBuffer.pixmap, a.gc, 0, 0, kWidth, kHeight);
        XCopyArea(display, monitorApp.dc.backBuffer.pixmap, a.window, a.gc, 0, 0, kWidth, kHeight, 0, 0);
        XSync(display, False);
    }
}

// A burst of 1000 pointer motions over the graph, queued at once as the
// server would deliver them to a busy client, handled by the main loop's
// event step until the last motion's crosshair is on the screen. Each motion
// lands somewhere else; the last one decides what the frame shows.
void burstBenchmark(benchmark::State& state, const char* themeName) {
    constexpr int kMotions = 1000;
    Display* display = benchDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    setUpMonitor(display, themeName);
    MonitorApp& a = monitorApp;
    const Graph& g = monitor.graph;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int lastX = 0;
        int lastY = 0;
        for (int k = 0; k < kMotions; ++k) {
            XEvent event{};
            event.type = MotionNotify;
            XMotionEvent& m = event.xmotion;
            m.display = display;
            m.window = a.window;
            m.root = RootWindow(display, a.screen);
            m.same_screen = True;
            m.x = g.base.left + 80 + (k * 7 + round * 13) % (g.base.right - g.base.left - 120);
            m.y = g.base.top + 20 + (k * 3 + round) % (g.base.bottom - g.base.top - 60);
            lastX = m.x;
            lastY = m.y;
            XSendEvent(display, a.window, False, 0, &event);
        }
        XSync(display, False); // every motion is in the client's queue now
        ++round;
        state.ResumeTiming();
        processPendingEvents();
        XSync(display, False);
        state.PauseTiming();
        if (g.hoverX != lastX || g.hoverY != lastY) {
            state.SkipWithError("the frame does not show the last motion");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_PointerBurstPlain(benchmark::State& state) { burstBenchmark(state, nullptr); }
void BM_PointerBurstSmoothGithubDark(benchmark::State& state) { burstBenchmark(state, "github-dark"); }

// Wall time: most of the work is the X server's, in another process.
BENCHMARK(BM_FullWindowPut)->UseRealTime();
BENCHMARK(BM_FramePlain)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDark)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubLight)->UseRealTime();
BENCHMARK(BM_FramePlainPointer)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkPointer)->UseRealTime();
BENCHMARK(BM_FramePlainSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkSample)->UseRealTime();
BENCHMARK(BM_FramePlainSampleAway)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkSampleAway)->UseRealTime();
BENCHMARK(BM_FramePlainIdleSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkIdleSample)->UseRealTime();
BENCHMARK(BM_FramePlainFillingSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkFillingSample)->UseRealTime();
BENCHMARK(BM_FramePlainQuietSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkQuietSample)->UseRealTime();
BENCHMARK(BM_FramePlainFillingIdleSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkFillingIdleSample)->UseRealTime();
BENCHMARK(BM_FramePlainRangeSample)->UseRealTime();
BENCHMARK(BM_FrameSmoothGithubDarkRangeSample)->UseRealTime();
BENCHMARK(BM_PointerBurstPlain)->UseRealTime();
BENCHMARK(BM_PointerBurstSmoothGithubDark)->UseRealTime();
BENCHMARK(BM_RoundTrip)->UseRealTime();
BENCHMARK(BM_PixmapClearAndCopy)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
