// Captures an application's own window from the X server and writes it as a
// PNG (frame/png_writer.h). Called by the background worker once the window
// has settled, with the display lock held; never locks the display itself.
#pragma once

#include <X11/Xlib.h>

#include <string>

// Captures window (its current size from XGetWindowAttributes replaces
// width/height when the query succeeds) and writes it to path. Each of up to
// three captures follows an XSync and a 300 ms sleep; a solid black capture is
// retried. The caller holds XLockDisplay for the whole call. Returns false
// with error "XGetImage failed" (no retry), "screenshot is solid black after
// retries" (no file written) or a writePngRgb error text.
bool captureWindowPng(Display* display, Window window, int width, int height, const std::string& path,
                      std::string& error);
