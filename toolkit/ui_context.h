// The drawing context every widget points to (display, window, screen, the
// shared GC, the named styles and the active one) and the Style record.
// Created by the application before any widget; lives until exit.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "frame/rgb.h"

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

struct UiContext {
    std::vector<Style> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int activeStyle = 0;
};

// The process-wide current context; set by the application at start-up.
extern UiContext* currentUiContext;
