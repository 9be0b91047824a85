// Opening a core font by name, for the font cache (toolkit/colours.h) and the
// tests that draw text themselves.
#pragma once

#include <X11/Xlib.h>

// The font the server opens for NAME (an XLFD name or pattern), with its
// metrics, as XLoadQueryFont gives it: the same request, the same font, null
// when the server has none. libX11's XLoadQueryFont (and XLoadFont) first
// looks up the locale's charset for every name that ends in "-*", to try the
// name with that charset put in; that reads the locale's files and keeps their
// tables, some 40 KB of heap and a further 150 KB of the library's pages, for
// the rest of the run, which a window drawing Latin-1 text never needs.
XFontStruct* openFont(Display* display, const char* name);
