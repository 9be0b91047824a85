// The drawing context every paint takes first, as dwm's drawing calls take
// their Drw: the connection and screen, the window frames are shown in, the
// drawable the paints go into now, the shared GC, the named styles with the
// active one, and the window's back buffer with the frame being composed.
// Built once by the application before any widget and passed down; widgets
// hold none of it. Main thread only. Also the Style record.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/back_buffer.h"

struct Style {
    unsigned long backgroundPixel = 0;
    unsigned long pressedPixel = 0;
    unsigned long framePixel = 0;
    unsigned long textPixel = 0;
    Rgb background;
    Rgb pressedBackground;
    Rgb frame;
    Rgb text;
    bool hasRgb = false;
    int cornerRadius = 0;
    int lineWidth = 1;
    XFontStruct* font = nullptr;
    std::string name;
};

struct DrawContext {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0; // the window every frame is shown in
    // Where paints go: what beginFrame composes the frame in (the back
    // buffer's pixmap, or the window), and the window again after
    // finishFrame. A context that paints without frames sets it to the window.
    Drawable drawable = 0;
    GC gc = nullptr; // every paint sets foreground, font and line width before each use
    std::vector<Style> styles; // appended by addStyle (toolkit/colours.h)
    int activeStyle = 0; // for widgets whose style name is empty or matches none
    BackBuffer backBuffer;
};
