// A GC of each connection's own, without a clip: for copies that must not
// be clipped to the frame's damage (taking a kept body, toolkit/frame_painter).
// Made on first use and freed as the connection closes, from XCloseDisplay's
// own hook, so nobody that draws with it has one to make or to free, and a
// painter that is dropped or copied leaks none. Main thread only.
#pragma once

#include <X11/Xlib.h>

// The connection's unclipped GC, without graphics exposures; made on
// `drawable`'s screen the first time.
GC unclippedGc(Display* display, Drawable drawable);
