// Colours, fonts, styles and text measurement with their three caches (colour,
// font, text width), all switchable off with ORVANTIS_NO_CACHE = "1" or "on".
// Used by every widget paint. Failures are never cached: a colour that cannot be
// allocated is the screen's black pixel, a font that cannot be loaded is null.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "frame/rgb.h"
#include "toolkit/ui_context.h"

unsigned long allocColour(Display* display, int screen, int r, int g, int b);
inline unsigned long allocColour(Display* display, int screen, Rgb c) {
    return allocColour(display, screen, c.r, c.g, c.b);
}

// Null for an empty name or a font the server does not have.
XFontStruct* loadFontCached(Display* display, const std::string& name);

// 8 pixels per byte without a font.
int textWidth(const XFontStruct* font, const std::string& text);

// ascent + descent, 0 without a font.
int fontHeight(const XFontStruct* font);

// Falls back to "fixed", then "helvetica"; when none loads, prints the failure
// line on stdout and adds nothing.
void addStyle(UiContext& ui, const std::string& name, Rgb background, Rgb pressedBackground, Rgb frame,
              Rgb text, int cornerRadius, int lineWidth, const std::string& fontName);

// A copy of the named style, else of the active one (reset to 0 when out of
// range), else the empty style.
Style resolveStyle(UiContext& ui, const std::string& styleName);

// Shortens byte by byte to `available` pixels, with "..." when it fits.
std::string ellipsize(const std::string& text, const XFontStruct* font, int available);

// Empties the three caches and forgets the ORVANTIS_NO_CACHE decision.
void resetTextAndColourCaches();
