#include "toolkit/colours.h"

#include "toolkit/open_font.h"
#include "toolkit/toolkit_settings.h"

#include <algorithm>

TextAndColourCaches textAndColourCaches;

bool operator<(const ColourKey& a, const ColourKey& b) {
    if (a.display != b.display) return std::less<Display*>()(a.display, b.display);
    if (a.screen != b.screen) return a.screen < b.screen;
    return a.rgb24 < b.rgb24;
}

bool cachesBypassed() { return toolkitSettings().cachesOff; }

void resetTextAndColourCaches() {
    textAndColourCaches.colours.clear();
    textAndColourCaches.fonts.clear();
    textAndColourCaches.widths = TextWidthTable{};
    textAndColourCaches.widthFonts.clear();
}

namespace {

// The 8-bit field a TrueColor visual's mask selects: its shift, or -1 when the
// mask is not eight contiguous bits.
int byteFieldShift(unsigned long mask) {
    if (mask == 0) return -1;
    int shift = 0;
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    return mask == 0xFFul ? shift : -1;
}

} // namespace

bool trueColourPixel(const Visual* visual, int r, int g, int b, unsigned long& pixel) {
    if (!visual || visual->c_class != TrueColor) return false;
    const int red = byteFieldShift(visual->red_mask);
    const int green = byteFieldShift(visual->green_mask);
    const int blue = byteFieldShift(visual->blue_mask);
    if (red < 0 || green < 0 || blue < 0) return false;
    pixel = (static_cast<unsigned long>(r & 0xFF) << red) | (static_cast<unsigned long>(g & 0xFF) << green) |
            (static_cast<unsigned long>(b & 0xFF) << blue);
    return true;
}

unsigned long allocColour(Display* display, int screen, int r, int g, int b) {
    bool bypass = cachesBypassed();
    ColourKey key{display, screen, static_cast<unsigned long>(r) * 65536ul + static_cast<unsigned long>(g) * 256ul +
                                       static_cast<unsigned long>(b)};
    if (!bypass) {
        auto found = textAndColourCaches.colours.find(key);
        if (found != textAndColourCaches.colours.end()) return found->second;
    }
    // On a TrueColor screen with 8-bit channels the server would answer with
    // exactly this pixel; working it out here saves a round trip per colour.
    unsigned long pixel = 0;
    if (trueColourPixel(DefaultVisual(display, screen), r, g, b, pixel)) {
        if (!bypass) textAndColourCaches.colours[key] = pixel;
        return pixel;
    }
    XColor colour{};
    colour.red = static_cast<unsigned short>(r << 8);
    colour.green = static_cast<unsigned short>(g << 8);
    colour.blue = static_cast<unsigned short>(b << 8);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour)) return BlackPixel(display, screen);
    if (!bypass) textAndColourCaches.colours[key] = colour.pixel;
    return colour.pixel;
}

XFontStruct* loadFontCached(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    bool bypass = cachesBypassed();
    auto key = std::make_pair(display, name);
    if (!bypass) {
        auto found = textAndColourCaches.fonts.find(key);
        if (found != textAndColourCaches.fonts.end()) return found->second;
    }
    XFontStruct* font = openFont(display, name.c_str());
    if (font && !bypass) textAndColourCaches.fonts[key] = font;
    return font;
}

int textWidth(const XFontStruct* font, const std::string& text) {
    if (!font) return 8 * static_cast<int>(text.size());
    // XTextWidth takes a non-const pointer but only reads the metrics.
    XFontStruct* f = const_cast<XFontStruct*>(font);
    if (cachesBypassed()) return XTextWidth(f, text.data(), static_cast<int>(text.size()));
    // The font as one tag byte, its place among the fonts measured so far:
    // as distinct as its id, and seven bytes less in every key. A program
    // with more fonts than tags measures the rest without the cache.
    std::vector<Font>& fonts = textAndColourCaches.widthFonts;
    const auto known = std::find(fonts.begin(), fonts.end(), font->fid);
    if (known == fonts.end() && fonts.size() > 0xff) return XTextWidth(f, text.data(), static_cast<int>(text.size()));
    const char tag = static_cast<char>(known - fonts.begin());
    if (known == fonts.end()) fonts.push_back(font->fid);
    // The key is built in room kept from call to call (main thread only, as
    // the caches are): a width found costs no allocation.
    static std::string key;
    key.assign(1, tag);
    key += text;
    TextWidthTable& widths = textAndColourCaches.widths;
    int width = 0;
    if (widths.find(key, width)) return width;
    width = XTextWidth(f, text.data(), static_cast<int>(text.size()));
    if (widths.size() > kTextWidthCacheBound || widths.keyBytes() > kTextWidthCacheKeyBytes) widths.clear();
    // The keys' whole room at once: their pages are touched only as they
    // fill, and no block outgrown on the way stays behind in the heap.
    if (widths.keys.capacity() < kTextWidthCacheKeyBytes) widths.keys.reserve(kTextWidthCacheKeyBytes + 256);
    widths.insert(key, width);
    return width;
}

int fontHeight(const XFontStruct* font) { return font ? font->ascent + font->descent : 0; }

std::string fontFailureLine(const std::string& fontName) {
    std::string line = "Failed to load any font (tried: ";
    if (!fontName.empty()) line += fontName + ", ";
    line += "fixed, helvetica)\n";
    return line;
}

void addStyle(DrawContext& dc, const std::string& name, Rgb background, Rgb pressedBackground, Rgb frame, Rgb text,
              int cornerRadius, int lineWidth, const std::string& fontName) {
    Style style;
    style.backgroundPixel = allocColour(dc.display, dc.screen, background);
    style.pressedPixel = allocColour(dc.display, dc.screen, pressedBackground);
    style.framePixel = allocColour(dc.display, dc.screen, frame);
    style.textPixel = allocColour(dc.display, dc.screen, text);
    style.background = background;
    style.pressedBackground = pressedBackground;
    style.frame = frame;
    style.text = text;
    style.hasRgb = true;
    style.cornerRadius = cornerRadius;
    style.lineWidth = lineWidth;

    XFontStruct* font = fontName.empty() ? nullptr : loadFontCached(dc.display, fontName);
    if (!font) font = loadFontCached(dc.display, "fixed");
    if (!font) font = loadFontCached(dc.display, "helvetica");
    if (!font) {
        std::fputs(fontFailureLine(fontName).c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    style.font = font;
    style.name = name;
    dc.styles.push_back(style);
}

Style resolveStyle(DrawContext& dc, const std::string& styleName) {
    if (!styleName.empty()) {
        for (const Style& style : dc.styles) {
            if (style.name == styleName) return style;
        }
    }
    if (dc.styles.empty()) return Style{};
    if (dc.activeStyle < 0 || dc.activeStyle >= static_cast<int>(dc.styles.size())) dc.activeStyle = 0;
    return dc.styles[static_cast<std::size_t>(dc.activeStyle)];
}

std::string ellipsize(const std::string& text, const XFontStruct* font, int available) {
    if (available <= 0) return std::string();
    if (textWidth(font, text) <= available) return text;
    std::string shown = text;
    if (available < textWidth(font, "...")) {
        while (!shown.empty() && textWidth(font, shown) > available) shown.pop_back();
        return shown;
    }
    while (!shown.empty() && textWidth(font, shown + "...") > available) shown.pop_back();
    return shown + "...";
}
