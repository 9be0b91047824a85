#include "frame/screenshot.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "frame/png_writer.h"

namespace {

constexpr int kCaptureAttempts = 3;
constexpr long kSettleNanoseconds = 300L * 1000L * 1000L;

void sleepBeforeCapture() {
    struct timespec pause = {0, kSettleNanoseconds};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// XGetImage fails with BadMatch when the window is unmapped or reaches past
// the screen's edge. The capture reports that as "XGetImage failed"; the
// library's default handler would print the X error and exit the process.
int ignoreCaptureError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool captureWindowPng(Display* display, Window window, int width, int height, const std::string& path,
                      std::string& error) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        width = attributes.width;
        height = attributes.height;
    }

    std::vector<std::uint8_t> rgb;
    for (int attempt = 1; attempt <= kCaptureAttempts; ++attempt) {
        // Let pending drawing reach the server, then give the compositor and
        // the application a moment before reading the pixels back.
        XSync(display, False);
        sleepBeforeCapture();
        // XGetImage is a round trip: its error arrives, and is handled, within
        // the call, so the handler is in place for exactly this request (the
        // caller holds the display lock).
        XErrorHandler previous = XSetErrorHandler(ignoreCaptureError);
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        XSetErrorHandler(previous);
        if (image == nullptr) {
            error = "XGetImage failed";
            return false;
        }
        rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
        std::size_t i = 0;
        // 24- and 32-bit TrueColor layout; the visual's masks are not consulted.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                rgb[i++] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
                rgb[i++] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
                rgb[i++] = static_cast<std::uint8_t>(pixel & 0xFF);
            }
        }
        XDestroyImage(image);
        bool solidBlack = std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t byte) { return byte == 0; });
        if (!solidBlack) return writePngRgb(path, width, height, rgb, error);
    }
    error = "screenshot is solid black after retries";
    return false;
}
