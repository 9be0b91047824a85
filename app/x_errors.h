// The monitor's X error handler: which protocol errors the program lives
// through and what they mean for it. A server short of memory refuses a
// pixmap (BadAlloc): the frame is painted without it. A window destroyed by
// someone else (xdotool windowclose, a crashed window manager) makes every
// later request on it fail: the run ends as if the window had been closed,
// with its log's shutdown row. Every other error still goes to the library's
// default handler, which prints it and ends the process. Installed by
// runMonitor once the window exists; the handler may run on the GUI thread
// or the worker's, so what it records is atomic.
#pragma once

#include <X11/Xlib.h>

// Installs the handler for errors on `window` (the monitor's top level).
void installMonitorErrorHandler(Window window);

// Whether an error said the window is gone.
bool monitorWindowGone();

// The handler itself, for tests: RETURNS 0 for an error it lives through;
// others are passed to the handler that was in place before.
int handleMonitorXError(Display* display, XErrorEvent* error);
