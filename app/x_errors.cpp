#include "app/x_errors.h"

#include <atomic>

namespace {

std::atomic<Window> watchedWindow{0};
std::atomic<bool> windowGone{false};
// Once the server refused memory, requests on what it could not make
// (a pixmap id that names nothing) fail in turn: they are lived through too.
std::atomic<bool> allocationRefused{false};
XErrorHandler defaultHandler = nullptr;

} // namespace

int handleMonitorXError(Display* display, XErrorEvent* error) {
    const unsigned char code = error->error_code;
    if (code == BadAlloc) {
        allocationRefused = true;
        return 0;
    }
    const bool namesWindow = error->resourceid != 0 && error->resourceid == watchedWindow.load();
    if (namesWindow && (code == BadWindow || code == BadDrawable || code == BadMatch)) {
        windowGone = true;
        return 0;
    }
    // After the window is gone, or a pixmap was never made, requests on them
    // fail in turn; none of them matters any more.
    if ((windowGone || allocationRefused) && (code == BadDrawable || code == BadPixmap || code == BadWindow))
        return 0;
    return defaultHandler ? defaultHandler(display, error) : 0;
}

void installMonitorErrorHandler(Window window) {
    watchedWindow = window;
    XErrorHandler previous = XSetErrorHandler(handleMonitorXError);
    if (previous != handleMonitorXError) defaultHandler = previous;
}

bool monitorWindowGone() { return windowGone; }
