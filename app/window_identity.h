// What lets a desktop tell the monitor's window apart and match it to the
// desktop entry the package installs: WM_CLASS ("kovanleth", "Kovanleth",
// the entry's StartupWMClass), WM_CLIENT_MACHINE with _NET_WM_PID, the
// title as _NET_WM_NAME in UTF-8, and _NET_WM_ICON, the package's 48x48 icon
// (app/window_icon_pixels.cpp, made from it by scripts/make-window-icon.py).
// Called by the start-up before the window is mapped.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

constexpr const char* kWindowInstanceName = "kovanleth";
constexpr const char* kWindowClassName = "Kovanleth";

// The package's icon, row by row, each pixel 0xAARRGGBB (not premultiplied).
extern const int kWindowIconWidth;
extern const int kWindowIconHeight;
extern const std::uint32_t kWindowIconPixels[];

// The _NET_WM_ICON value: width, height, then the pixels, each in a long as
// Xlib hands 32-bit properties over.
std::vector<unsigned long> windowIconProperty();

// Sets the properties above on window; title is its name (ASCII or UTF-8).
void setWindowIdentity(Display* display, Window window, const char* title);
