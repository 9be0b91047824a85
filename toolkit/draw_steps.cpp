#include "toolkit/draw_steps.h"

void setLineWidth(Display* display, GC gc, int width) {
    XGCValues values{};
    values.line_width = width;
    XChangeGC(display, gc, GCLineWidth, &values);
}

void drawText(const Widget& w, const Style& style, int x, int baseline, const std::string& text) {
    drawTextInPixel(w, style, style.textPixel, x, baseline, text);
}

void drawTextInPixel(const Widget& w, const Style& style, unsigned long pixel, int x, int baseline,
                     const std::string& text) {
    if (!style.font || text.empty()) return;
    XSetFont(w.display, w.gc, style.font->fid);
    XSetForeground(w.display, w.gc, pixel);
    XDrawString(w.display, w.window, w.gc, x, baseline, text.data(), static_cast<int>(text.size()));
}
