/*
 * Wraps Xlib requests for text and thin lines, all going into the drawable and shared GC of the
 * context passed in. The line routines first read the GC's line attributes. If these describe
 * plain strokes of width 1, pure helpers turn segments into pixel rectangles that go out in a
 * single fill, and whatever the helpers refuse goes to Xlib's own line calls. Text routines set
 * font and foreground themselves, whereas line routines use the foreground, width and dash style
 * the caller has already set. The last two functions work out which area a text may touch and
 * whether a box meets given areas.
 */
#include "toolkit/draw_steps.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"

void setLineWidth(Display* display, GC gc, int width) {
    XGCValues values{};
    values.line_width = width;
    XChangeGC(display, gc, GCLineWidth, &values);
}

void drawText(const DrawContext& dc, const Style& style, int x, int baseline, const std::string& text) {
    drawTextInPixel(dc, style, style.textPixel, x, baseline, text);
}

void drawTextInPixel(const DrawContext& dc, const Style& style, unsigned long pixel, int x, int baseline,
                     const std::string& text) {
    // The font and foreground set below stay in the shared GC afterwards, so a later line or fill
    // must set its own colour.
    if (!style.font || text.empty()) return;
    XSetFont(dc.display, dc.gc, style.font->fid);
    XSetForeground(dc.display, dc.gc, pixel);
    XDrawString(dc.display, dc.drawable, dc.gc, x, baseline, text.data(), static_cast<int>(text.size()));
}

void drawTextsOnBaseline(const DrawContext& dc, const Style& style, unsigned long pixel, int baseline,
                         const std::vector<PlacedText>& texts) {
    if (!style.font) return;
    // Each item moves the pen by its delta, then by its glyphs' widths, which
    // are what textWidth adds up: the delta is what lies between the end of
    // the text before and the start of this one. Xlib splits deltas and
    // texts too long for one item.
    std::vector<XTextItem> items;
    int first = 0;
    int pen = 0;
    for (const PlacedText& t : texts) {
        if (t.text.empty()) continue;
        // The first text that isn't empty fixes the origin of the request, so its own delta comes
        // out as 0.
        if (items.empty()) first = pen = t.x;
        XTextItem item{};
        item.chars = const_cast<char*>(t.text.data());
        item.nchars = static_cast<int>(t.text.size());
        // With a first text at x 10 that is 14 pixels wide, the pen stands at 24, and a next text
        // at 40 gets delta 16. Overlapping texts give a negative delta.
        item.delta = t.x - pen;
        // None keeps the GC's current font, which is why XSetFont has to come before XDrawText.
        item.font = None;
        items.push_back(item);
        pen = t.x + textWidth(style.font, t.text);
    }
    if (items.empty()) return;
    XSetFont(dc.display, dc.gc, style.font->fid);
    XSetForeground(dc.display, dc.gc, pixel);
    XDrawText(dc.display, dc.drawable, dc.gc, first, baseline, items.data(), static_cast<int>(items.size()));
}

namespace {

void pushRectangle(std::vector<XRectangle>& out, int x, int y, int width, int height) {
    // Tested before the casts, since a negative size would turn into a huge unsigned short.
    if (width <= 0 || height <= 0) return;
    out.push_back(XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width),
                             static_cast<unsigned short>(height)});
}

} // namespace

bool thinLineRectangles(const XSegment& s, std::vector<XRectangle>& out) {
    if (s.y1 == s.y2) {
        // A line from x 10 to x 4 becomes 6 pixels starting at 4, covering 4..9. A single point
        // also lands here, adds nothing and still counts as handled.
        pushRectangle(out, std::min(s.x1, s.x2), s.y1, std::abs(s.x2 - s.x1), 1);
        return true;
    }
    if (s.x1 == s.x2) {
        pushRectangle(out, s.x1, std::min(s.y1, s.y2), 1, std::abs(s.y2 - s.y1));
        return true;
    }
    return false;
}

bool thinOutlineRectangles(int x, int y, unsigned width, unsigned height, std::vector<XRectangle>& out) {
    // Up to 32767, width + 1 still fits the 16-bit fields of XRectangle. Callers must draw a
    // refused outline by other means.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return false;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    pushRectangle(out, x, y, w + 1, 1);
    pushRectangle(out, x, y + h, w + 1, 1);
    // The sides leave out both corner rows. At height 3 they cover rows y + 1 and y + 2, and at
    // height 1 they are empty and dropped.
    pushRectangle(out, x, y + 1, 1, h - 1);
    pushRectangle(out, x + w, y + 1, 1, h - 1);
    return true;
}

bool drawsThinLines(Display* display, GC gc) {
    XGCValues v{};
    if (!XGetGCValues(display, gc, GCLineWidth | GCLineStyle | GCCapStyle | GCFunction, &v)) return false;
    // Width 0 doesn't qualify, because X leaves the exact pixels of such lines to the server.
    return v.line_width == 1 && v.line_style == LineSolid && v.cap_style == CapButt && v.function == GXcopy;
}

bool thinDashRectangles(const XSegment& s, int dashOffset, std::vector<XRectangle>& out) {
    // Lines running left or up are refused: their dashes start from the other end, so the pattern
    // would fall on different pixels.
    const bool across = s.y1 == s.y2 && s.x2 >= s.x1;
    const bool down = s.x1 == s.x2 && s.y2 >= s.y1;
    if (!across && !down) return false;
    const int period = 2 * kDefaultDash;
    const int length = across ? s.x2 - s.x1 : s.y2 - s.y1;
    // Brings a negative offset into 0..7 as well: -3 becomes 5.
    const int phase = ((dashOffset % period) + period) % period;
    // The runs of the dash list along the line from its start, the on ones sent.
    for (int at = 0; at < length;) {
        const int position = (at + phase) % period;
        // Each run ends at the next on/off switch or at the line's end, and is at least 1, so the
        // loop finishes. With length 10 and offset 6, the runs are 2 off, 4 on (pixels 2..5) and 4
        // off.
        const int run = std::min(length - at, position < kDefaultDash ? kDefaultDash - position : period - position);
        if (position < kDefaultDash) {
            if (across)
                pushRectangle(out, s.x1 + at, s.y1, run, 1);
            else
                pushRectangle(out, s.x1, s.y1 + at, 1, run);
        }
        at += run;
    }
    return true;
}

void drawDashedSegments(const DrawContext& dc, const std::vector<XSegment>& segments) {
    Display* display = dc.display;
    XGCValues v{};
    const bool thin =
        XGetGCValues(display, dc.gc, GCLineWidth | GCLineStyle | GCCapStyle | GCFunction | GCDashOffset, &v) &&
        v.line_width == 1 && v.line_style == LineOnOffDash && v.cap_style == CapButt && v.function == GXcopy;
    std::vector<XSegment> lines;
    std::vector<XRectangle> rectangles;
    for (const XSegment& s : segments) {
        // One pixel of margin on each side, with right and bottom exclusive, hence the + 2.
        const FrameArea box{std::min(s.x1, s.x2) - 1, std::min(s.y1, s.y2) - 1, std::max(s.x1, s.x2) + 2,
                            std::max(s.y1, s.y2) + 2};
        if (!frameDamageReaches(dc, box)) continue;
        // The dash offset is read only when the GC query succeeded. A refused segment has added no
        // rectangles, so it isn't drawn twice.
        if (!thin || !thinDashRectangles(s, v.dash_offset, rectangles)) lines.push_back(s);
    }
    if (!rectangles.empty())
        XFillRectangles(display, dc.drawable, dc.gc, rectangles.data(), static_cast<int>(rectangles.size()));
    if (!lines.empty()) XDrawSegments(display, dc.drawable, dc.gc, lines.data(), static_cast<int>(lines.size()));
}

void drawLineSegments(const DrawContext& dc, const std::vector<XSegment>& segments) {
    if (segments.empty()) return;
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    std::vector<XSegment> lines;
    std::vector<XRectangle> rectangles;
    if (drawsThinLines(display, gc)) {
        for (const XSegment& s : segments)
            if (!thinLineRectangles(s, rectangles)) lines.push_back(s);
    } else {
        lines = segments;
    }
    if (!rectangles.empty())
        XFillRectangles(display, drawable, gc, rectangles.data(), static_cast<int>(rectangles.size()));
    if (!lines.empty()) XDrawSegments(display, drawable, gc, lines.data(), static_cast<int>(lines.size()));
}

void drawOutline(const DrawContext& dc, int x, int y, unsigned width, unsigned height) {
    Display* display = dc.display;
    const Drawable drawable = dc.drawable;
    GC gc = dc.gc;
    std::vector<XRectangle> rectangles;
    // Rectangles are computed only for a suitable GC, and a refused outline falls through to
    // XDrawRectangle.
    if (drawsThinLines(display, gc) && thinOutlineRectangles(x, y, width, height, rectangles)) {
        XFillRectangles(display, drawable, gc, rectangles.data(), static_cast<int>(rectangles.size()));
        return;
    }
    XDrawRectangle(display, drawable, gc, x, y, width, height);
}

FrameArea textReach(const Style& style, int x, int baseline, const std::string& text) {
    const XFontStruct* f = style.font;
    // Left of the pen, right of the last glyph's advance: at most the most
    // any glyph's ink reaches past its own width.
    const int left = f ? std::min(0, static_cast<int>(f->min_bounds.lbearing)) : 0;
    // The widest reach and the narrowest advance may belong to different glyphs, so this is an
    // upper bound: 8 and 6 give 2 extra pixels.
    const int right = f ? std::max(0, f->max_bounds.rbearing - f->min_bounds.width) : 8;
    const int ascent = f ? std::max(f->ascent, static_cast<int>(f->max_bounds.ascent)) : 12;
    const int descent = f ? std::max(f->descent, static_cast<int>(f->max_bounds.descent)) : 4;
    // A glyph's ink lies in the rows from its ascent above the baseline to
    // its descent below it (exclusive).
    return FrameArea{x + left, baseline - ascent, x + textWidth(f, text) + right, baseline + descent};
}

// Null areas mean everywhere, but an empty list means nowhere. Edges are exclusive, so a box
// ending at 10 doesn't meet an area starting at 10.
bool reachesAreas(const FrameArea& box, const std::vector<FrameArea>* areas) {
    if (!areas) return true;
    for (const FrameArea& a : *areas)
        if (box.left < a.right && a.left < box.right && box.top < a.bottom && a.top < box.bottom) return true;
    return false;
}
