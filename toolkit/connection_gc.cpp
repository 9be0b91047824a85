#include "toolkit/connection_gc.h"

#include <vector>

// XESetCloseDisplay, the hook an extension frees its per-connection state
// from. Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

struct ConnectionGc {
    Display* display;
    GC gc;
};

std::vector<ConnectionGc> connectionGcs;

int freeConnectionGc(Display* display, XExtCodes*) {
    for (auto it = connectionGcs.begin(); it != connectionGcs.end(); ++it) {
        if (it->display != display) continue;
        XFreeGC(display, it->gc);
        connectionGcs.erase(it);
        break;
    }
    return 0;
}

} // namespace

GC unclippedGc(Display* display, Drawable drawable) {
    for (const ConnectionGc& c : connectionGcs)
        if (c.display == display) return c.gc;
    XGCValues values{};
    values.graphics_exposures = False;
    const GC gc = XCreateGC(display, drawable, GCGraphicsExposures, &values);
    // Kept only with the hook that forgets it: another connection may later
    // be given the same Display address.
    if (XExtCodes* codes = XAddExtension(display)) {
        XESetCloseDisplay(display, codes->extension, freeConnectionGc);
        connectionGcs.push_back(ConnectionGc{display, gc});
    }
    return gc;
}
