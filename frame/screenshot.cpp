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

bool captureWindowRgb(Display* display, Window window, int width, int height, std::vector<std::uint8_t>& rgb,
                      std::string& error) {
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
    std::uint8_t* out = rgb.data();
    // 24- and 32-bit TrueColor layout; the visual's masks are not consulted.
    // Where the image is laid out as 0x00RRGGBB words in memory order B, G,
    // R, X, the bytes are taken directly: the same values XGetPixel gives.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < height; ++y) {
        if (direct) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
            for (int x = 0; x < width; ++x, row += 4) {
                *out++ = row[2];
                *out++ = row[1];
                *out++ = row[0];
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            *out++ = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            *out++ = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            *out++ = static_cast<std::uint8_t>(pixel & 0xFF);
        }
    }
    XDestroyImage(image);
    return true;
}

namespace {

// The settle and capture of captureWindowPng; with lockDisplay the display
// lock is taken around the X requests only, never across a pause or a write.
bool captureSettled(Display* display, Window window, int width, int height, const std::string& path,
                    bool lockDisplay, std::string& error) {
    const auto lock = [&] {
        if (lockDisplay) XLockDisplay(display);
    };
    const auto unlock = [&] {
        if (lockDisplay) XUnlockDisplay(display);
    };
    XWindowAttributes attributes;
    lock();
    if (XGetWindowAttributes(display, window, &attributes)) {
        width = attributes.width;
        height = attributes.height;
    }
    unlock();

    std::vector<std::uint8_t> rgb;
    for (int attempt = 1; attempt <= kCaptureAttempts; ++attempt) {
        // Let pending drawing reach the server, then give the compositor and
        // the application a moment before reading the pixels back.
        lock();
        XSync(display, False);
        unlock();
        sleepBeforeCapture();
        lock();
        const bool captured = captureWindowRgb(display, window, width, height, rgb, error);
        unlock();
        if (!captured) return false;
        bool solidBlack = std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t byte) { return byte == 0; });
        if (!solidBlack) return writePngRgb(path, width, height, rgb, error);
    }
    error = "screenshot is solid black after retries";
    return false;
}

}  // namespace

bool captureWindowPng(Display* display, Window window, int width, int height, const std::string& path,
                      std::string& error) {
    return captureSettled(display, window, width, height, path, false, error);
}

bool captureWindowPngLocking(Display* display, Window window, int width, int height, const std::string& path,
                             std::string& error) {
    return captureSettled(display, window, width, height, path, true, error);
}
