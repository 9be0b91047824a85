// A test display connection that survives the X server briefly refusing
// connections made in quick succession (seen on Xvfb when one test closes its
// connection and the next opens one at once). Used by the toolkit X tests.
#pragma once

#include <X11/Xlib.h>

namespace testsupport {

// openTestDisplay, retried a few times with a short pause; null when there is
// no $DISPLAY or the server keeps refusing.
Display* openTestDisplayPatiently();

} // namespace testsupport
