// The monitor's window set up in-process on the test X server through
// runMonitor's own start-up steps (app/monitor_startup.h), for tests that
// drive its widgets and frames directly. Each process-wide record a previous test may have left
// behind (caches keyed by an old connection, the back buffer, the widgets) is
// emptied first.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "support/test_support.h"

struct Theme;

namespace testsupport {

// Empties the process-wide records, applies the theme as the start-up applies
// a parsed one (with its smooth style) and fills monitorApp's display, screen,
// theme and background pixel. The caller then creates the window with
// monitorApp.background.
void prepareTestMonitor(Display* display, const Theme* theme);

// Drawing context, widgets and their callbacks for the window, as the
// start-up builds them; startWatchingAction and the first Expose are left to the
// caller.
void buildTestMonitor(Window window);

// The pixels of a frame composed whole from the widgets as they are now, at
// the window's current size, the way a retained frame is composed after an
// Expose the back buffer cannot repair; row by row like windowPixels. Made
// aside, in a pixmap, with the frame painter's table but none of its history:
// the window, the back buffer and what the next frame is composed from stay
// as they were.
std::vector<char> wholeFramePixels(Display* display);

} // namespace testsupport
