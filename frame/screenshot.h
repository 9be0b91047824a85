// Captures an application's own window from the X server and writes it as a
// PNG (frame/png_writer.h). Called by the background worker once the window
// has settled. captureWindowPng expects the caller to hold the display lock;
// captureWindowPngLocking takes it itself, around its X requests only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Captures window (its current size from XGetWindowAttributes replaces
// width/height when the query succeeds) and writes it to path. Each of up to
// three captures follows an XSync and a 300 ms sleep; a solid black capture is
// retried. The caller holds XLockDisplay for the whole call. Returns false
// with error "XGetImage failed" (no retry), "screenshot is solid black after
// retries" (no file written) or a writePngRgb error text.
bool captureWindowPng(Display* display, Window window, int width, int height, const std::string& path,
                      std::string& error);

// The same, taking the display lock only around each X request: the settle
// pauses and the writing of the file (which may be a FIFO whose reader takes
// its time) run without it, so the window keeps answering meanwhile. The
// caller must not hold the lock.
bool captureWindowPngLocking(Display* display, Window window, int width, int height, const std::string& path,
                             std::string& error);

// One capture without the settle: XGetImage of the window's top-left width x
// height pixels, converted to rgb (width * height * 3 bytes, rows top to
// bottom, red, green, blue). Bits 16-23, 8-15 and 0-7 of each pixel are red,
// green and blue (24- and 32-bit TrueColor); 32-bit least-significant-byte-
// first images are read straight from their data, others pixel by pixel.
// The caller holds the display lock. Returns false with error
// "XGetImage failed" when the server gives no image.
bool captureWindowRgb(Display* display, Window window, int width, int height, std::vector<std::uint8_t>& rgb,
                      std::string& error);
