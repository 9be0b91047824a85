// The back buffer of the application window: a server-side pixmap holding the
// last finished frame, from which Expose events are repaired without running
// any widget code (dirty mode: the exposed rectangle; retained: the whole
// window). Main thread only; the render mode comes from renderModeSetting.
#pragma once

#include <X11/Xlib.h>

struct BackBuffer {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false;
    bool exposedOnce = false;
};

extern BackBuffer backBuffer;

// End of every frame, after the final XFlush; uses currentUiContext.
void takeSnapshot();

// True when the exposed part was restored from the back buffer.
bool handleExpose(Window window, int x, int y, int width, int height);
