// The back buffer of the application window: a server-side pixmap in which
// dirty and retained mode compose every frame before it is shown with one
// copy, and from which Expose events are repaired without running any widget
// code (dirty mode: the exposed rectangle; retained: the whole window).
// Immediate mode draws straight into the window, cleared as a whole first.
// Main thread only; the render mode comes from renderModeSetting.
#pragma once

#include <X11/Xlib.h>

struct BackBuffer {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false;       // the pixmap holds what the window shows
    bool exposedOnce = false; // until the first Expose no frame counts as shown
    Drawable target = 0;      // where the frame being painted goes
};

extern BackBuffer backBuffer;

// Starts a frame of currentUiContext's window and returns the drawable every
// widget paints it into. Dirty and retained: the pixmap, sized to the window
// and filled with `background`, so smooth shapes always composite over a fresh
// background and the window never shows a half-painted frame. Immediate (or
// when the window cannot be queried): the window, cleared as a whole.
Drawable beginFrame(unsigned long background);

// Ends the frame begun by beginFrame: copies the composed pixmap to the window
// in one request and flushes. Once the first Expose has been seen the pixmap
// then answers Expose events.
void finishFrame();

// True when the exposed part was restored from the back buffer.
bool handleExpose(Window window, int x, int y, int width, int height);
