// Capturing the 960 x 680 window as PNG, without the 300 ms settle that
// captureWindowPng waits before each capture (by design): captureWindowRgb
// (one XGetImage converted to RGB bytes) plus writePngRgb, beside its parts
// measured in the same run: one bare XGetImage of the window and writePngRgb
// alone. Needs the X server of $DISPLAY.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/png_writer.h"
#include "frame/screenshot.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 680;

// The one window that the capturing benchmarks share. A null display means that no X server could
// be opened, which each of them checks before its loop.
struct CaptureWindow {
    Display* display = nullptr;
    Window window = 0;
};

// A mapped window showing a different colour at every pixel.
CaptureWindow& captureWindow() {
    // Built on the first call only and kept until the process ends, so its set-up stays outside
    // the timed loops.
    static CaptureWindow w = [] {
        CaptureWindow made;
        made.display = XOpenDisplay(nullptr);
        if (!made.display) return made;
        Display* d = made.display;
        const int screen = DefaultScreen(d);
        XSetWindowAttributes attrs{};
        // Keeps a window manager from moving, resizing or framing the window, so it stays at 960 x
        // 680.
        attrs.override_redirect = True;
        attrs.event_mask = ExposureMask;
        made.window = XCreateWindow(d, RootWindow(d, screen), 0, 0, kWidth, kHeight, 0, DefaultDepth(d, screen),
                                    InputOutput, DefaultVisual(d, screen), CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(d, made.window);
        XEvent event;
        // Waits until the window is on the screen: what is drawn before that may be lost, and
        // XGetImage fails on a window that is not viewable.
        do {
            XWindowEvent(d, made.window, ExposureMask, &event);
        } while (event.type != Expose);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
        // The multiplier is odd, so the low 24 bits repeat only after 2^24 steps, far more than
        // the 652,800 pixels here. Pixel 0 gets 0x000000 and pixel 1 gets 0x3779B1.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                                     ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
        if (image) {
            image->byte_order = LSBFirst;
            XPutImage(d, made.window, DefaultGC(d, screen), image, 0, 0, 0, 0, kWidth, kHeight);
            // The pixels belong to the vector; XDestroyImage would otherwise free them a second
            // time.
            image->data = nullptr;
            XDestroyImage(image);
        }
        // Has the server finish the drawing before the first timed capture.
        XSync(d, False);
        return made;
    }();
    return w;
}

std::string scratchPath() { return "/tmp/kovanleth-bench-" + std::to_string(getpid()) + "-capture.png"; }

void BM_CaptureRgbAndWritePng(benchmark::State& state) {
    CaptureWindow& w = captureWindow();
    if (!w.display) {
        state.SkipWithError("no X display");
        return;
    }
    // One path for the whole run: each iteration writes the same file, which is removed after the
    // loop, also when that ended on an error.
    const std::string path = scratchPath();
    std::vector<std::uint8_t> rgb;
    std::string error;
    for (auto _ : state) {
        if (!captureWindowRgb(w.display, w.window, kWidth, kHeight, rgb, error) ||
            !writePngRgb(path, kWidth, kHeight, rgb, error)) {
            state.SkipWithError(error.c_str());
            // The library requires leaving the loop by hand after SkipWithError.
            break;
        }
    }
    unlink(path.c_str());
}

void BM_CaptureRgb(benchmark::State& state) {
    CaptureWindow& w = captureWindow();
    if (!w.display) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<std::uint8_t> rgb;
    std::string error;
    for (auto _ : state) {
        if (!captureWindowRgb(w.display, w.window, kWidth, kHeight, rgb, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void BM_BareGetImage(benchmark::State& state) {
    CaptureWindow& w = captureWindow();
    if (!w.display) {
        state.SkipWithError("no X display");
        return;
    }
    // Freeing the image is part of the timed work, as each XGetImage allocates a new one.
    for (auto _ : state) {
        XImage* image = XGetImage(w.display, w.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) {
            state.SkipWithError("XGetImage failed");
            break;
        }
        XDestroyImage(image);
    }
}

// Needs no display, so it runs even where the others are skipped.
void BM_WritePngRgbAlone(benchmark::State& state) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Filled before the loop, so not timed. Each byte is bits 13 to 20 of the product: index 1
    // gives 187.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const std::string path = scratchPath();
    std::string error;
    for (auto _ : state) {
        if (!writePngRgb(path, kWidth, kHeight, rgb, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    unlink(path.c_str());
}

// Wall time: the X server's share runs in another process.
BENCHMARK(BM_BareGetImage)->UseRealTime();
BENCHMARK(BM_WritePngRgbAlone)->UseRealTime();
// Its time less that of the bare XGetImage is roughly the cost of the conversion to RGB.
BENCHMARK(BM_CaptureRgb)->UseRealTime();
BENCHMARK(BM_CaptureRgbAndWritePng)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
