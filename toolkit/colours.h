// Colours, fonts, styles and text measurement with their three caches (colour,
// font, text width), all switchable off with ORVANTIS_NO_CACHE = "1" or "on"
// (read once, with the toolkit's settings: toolkit/toolkit_settings.h).
// Used by every widget paint. Failures are never cached: a colour that cannot be
// allocated is the screen's black pixel, a font that cannot be loaded is null.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/rgb.h"
#include "toolkit/draw_context.h"
#include "toolkit/text_width_table.h"

// Process-wide caches, main thread only. Ordered maps for colours and fonts,
// a hash table for widths keyed by the font id's bytes and the text (toolkit/text_width_table.h).
struct ColourKey {
    Display* display = nullptr;
    int screen = 0;
    unsigned long rgb24 = 0; // r * 65536 + g * 256 + b
};
bool operator<(const ColourKey& a, const ColourKey& b);

struct TextAndColourCaches {
    std::map<ColourKey, unsigned long> colours;
    std::map<std::pair<Display*, std::string>, XFontStruct*> fonts;
    TextWidthTable widths;
    // The ids of the fonts measured so far: a font's place here is the tag
    // byte that starts its width keys.
    std::vector<Font> widthFonts;
};
extern TextAndColourCaches textAndColourCaches;

// The width cache is emptied whole when it already holds more than this many
// entries, or more than this many bytes of keys, and a new width is to be
// stored. The texts a live window measures anew at every sample would
// otherwise keep some hundreds of KiB after an hour. 8193 texts of up to
// four bytes fit in the bytes, so for short texts the count is the bound.
constexpr std::size_t kTextWidthCacheBound = 8192;
constexpr std::size_t kTextWidthCacheKeyBytes = 48 * 1024;

// True when the three caches are bypassed: ORVANTIS_NO_CACHE as the
// toolkit's settings read it.
bool cachesBypassed();

// The stdout line of addStyle when no font loads, e.g.
// "Failed to load any font (tried: x, fixed, helvetica)\n".
std::string fontFailureLine(const std::string& fontName);

// The pixel of an 8-bit RGB colour on a TrueColor visual whose three masks
// are 8 contiguous bits each (the server's own answer for such a visual).
// RETURNS: false, leaving pixel, for any other visual.
bool trueColourPixel(const Visual* visual, int r, int g, int b, unsigned long& pixel);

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
void addStyle(DrawContext& dc, const std::string& name, Rgb background, Rgb pressedBackground, Rgb frame, Rgb text,
              int cornerRadius, int lineWidth, const std::string& fontName);

// A copy of the named style, else of the active one (reset to 0 when out of
// range), else the empty style.
Style resolveStyle(DrawContext& dc, const std::string& styleName);

// Shortens byte by byte to `available` pixels, with "..." when it fits.
std::string ellipsize(const std::string& text, const XFontStruct* font, int available);

// Empties the three caches (for a fresh connection to the X server).
void resetTextAndColourCaches();
