#include "toolkit/back_buffer.h"

#include <algorithm>

#include "toolkit/render_setting.h"
#include "toolkit/ui_context.h"

BackBuffer backBuffer;

namespace {

// Accounting counts requests by sequence number, but Xlib merges a drawing
// request into the previous one when both are of the same kind on the same
// drawable and GC (two fills in a row become one). A no-op request between
// two owners' drawing keeps the second from hiding inside the first.
unsigned long sealRequests(Display* display) {
    XLockDisplay(display);
    XNoOp(display);
    const unsigned long next = XNextRequest(display);
    XUnlockDisplay(display);
    return next;
}

unsigned long nextRequest(Display* display) {
    XLockDisplay(display);
    const unsigned long next = XNextRequest(display);
    XUnlockDisplay(display);
    return next;
}

UiContext* frameContext() {
    UiContext* ui = currentUiContext;
    return ui && ui->display ? ui : nullptr;
}

} // namespace

Drawable beginFrame(unsigned long background, const std::vector<FrameArea>* damage, bool* partial) {
    if (partial) *partial = false;
    UiContext* ui = currentUiContext;
    if (!ui || !ui->display) return 0;
    Display* display = ui->display;
    if (backBuffer.frame.clip) { // a partial frame that was never finished
        XSetClipMask(display, backBuffer.frame.clipGc, None);
        XDestroyRegion(backBuffer.frame.clip);
    }
    backBuffer.target = ui->window;
    backBuffer.frame = FrameKnowledge{};
    // Only the size and depth matter here: XGetGeometry costs one round trip,
    // XGetWindowAttributes two.
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    if (renderModeSetting() == RenderMode::immediate ||
        !XGetGeometry(display, ui->window, &root, &x, &y, &width, &height, &border, &depth)) {
        XClearWindow(display, ui->window);
        return ui->window;
    }
    if (ui->window != backBuffer.window) {
        backBuffer.valid = false;
        backBuffer.window = ui->window;
    }
    if (backBuffer.pixmap == 0 || backBuffer.width != static_cast<int>(width) ||
        backBuffer.height != static_cast<int>(height)) {
        if (backBuffer.pixmap != 0) XFreePixmap(display, backBuffer.pixmap);
        backBuffer.width = static_cast<int>(width);
        backBuffer.height = static_cast<int>(height);
        backBuffer.pixmap = XCreatePixmap(display, ui->window, width, height, depth);
        backBuffer.valid = false;
    }
    FrameKnowledge& f = backBuffer.frame;
    GC gc = DefaultGC(display, ui->screen);
    // Frames copy between pixmaps only, which never leave parts unavailable:
    // no GraphicsExpose or NoExpose event is wanted for those copies.
    XSetGraphicsExposures(display, gc, False);
    if (ui->gc && ui->gc != gc) XSetGraphicsExposures(display, ui->gc, False);
    // Outside the damage the pixmap keeps the frame the window shows, which
    // is only sure once that frame has been shown (valid).
    if (damage && backBuffer.valid && ui->gc) {
        gc = ui->gc;
        f.clip = XCreateRegion();
        for (const FrameArea& area : *damage) {
            const int left = std::max(area.left, 0);
            const int top = std::max(area.top, 0);
            const int right = std::min(area.right, backBuffer.width);
            const int bottom = std::min(area.bottom, backBuffer.height);
            if (left >= right || top >= bottom) continue;
            XRectangle r{static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                         static_cast<unsigned short>(bottom - top)};
            XUnionRectWithRegion(&r, f.clip, f.clip);
        }
        XClipBox(f.clip, &f.clipBox);
        f.clipGc = gc;
        XSetRegion(display, gc, f.clip);
        if (partial) *partial = true;
        XSetForeground(display, gc, background);
        if (f.clipBox.width > 0 && f.clipBox.height > 0)
            XFillRectangle(display, backBuffer.pixmap, gc, f.clipBox.x, f.clipBox.y, f.clipBox.width, f.clipBox.height);
    } else {
        XSetForeground(display, gc, background);
        XFillRectangle(display, backBuffer.pixmap, gc, 0, 0, static_cast<unsigned>(backBuffer.width),
                       static_cast<unsigned>(backBuffer.height));
    }
    backBuffer.target = backBuffer.pixmap;
    f.composing = true;
    f.known = true;
    f.background = background;
    f.quietFrom = sealRequests(display);
    return backBuffer.pixmap;
}

bool touchesDamage(const FrameArea& area, const std::vector<FrameArea>& damage) {
    for (const FrameArea& d : damage)
        if (area.left < d.right && d.left < area.right && area.top < d.bottom && d.top < area.bottom &&
            d.left < d.right && d.top < d.bottom)
            return true;
    return false;
}

FrameArea grownArea(int left, int top, int right, int bottom, int reach) {
    return FrameArea{left - reach, top - reach, right + reach + 1, bottom + reach + 1};
}

void beginPaintArea(int left, int top, int right, int bottom) {
    FrameKnowledge& f = backBuffer.frame;
    if (!f.composing) return;
    if (f.areaOpen) endPaintArea();
    accountFrameRequests();
    f.areaOpen = true;
    f.areaTouched = false;
    f.area = FrameArea{left, top, right, bottom};
    if (UiContext* ui = frameContext()) f.quietFrom = sealRequests(ui->display);
}

void endPaintArea() {
    FrameKnowledge& f = backBuffer.frame;
    if (!f.composing || !f.areaOpen) return;
    accountFrameRequests();
    if (f.areaTouched) f.drawn.push_back(f.area);
    f.areaOpen = false;
    f.areaTouched = false;
    if (UiContext* ui = frameContext()) f.quietFrom = sealRequests(ui->display);
}

bool frameIsComposing(Drawable drawable) {
    return backBuffer.frame.composing && drawable != 0 && drawable == backBuffer.pixmap &&
           drawable == backBuffer.target;
}

void accountFrameRequests() {
    FrameKnowledge& f = backBuffer.frame;
    UiContext* ui = frameContext();
    if (!f.composing || !ui) return;
    const unsigned long next = nextRequest(ui->display);
    if (next != f.quietFrom) {
        if (f.areaOpen)
            f.areaTouched = true;
        else
            f.known = false;
    }
    f.quietFrom = next;
}

void quietFrameRequests() {
    FrameKnowledge& f = backBuffer.frame;
    UiContext* ui = frameContext();
    if (f.composing && ui) f.quietFrom = nextRequest(ui->display);
}

void recordShapeDrawn(const FrameArea& area) {
    FrameKnowledge& f = backBuffer.frame;
    if (!f.composing) return;
    f.drawn.push_back(area);
    if (UiContext* ui = frameContext()) f.quietFrom = sealRequests(ui->display);
}

std::vector<FrameArea> drawnFrameAreas() {
    const FrameKnowledge& f = backBuffer.frame;
    if (!f.known) return {FrameArea{0, 0, backBuffer.width, backBuffer.height}};
    std::vector<FrameArea> areas = f.drawn;
    if (f.areaOpen && f.areaTouched) areas.push_back(f.area);
    return areas;
}

void finishFrame() {
    UiContext* ui = currentUiContext;
    if (!ui || !ui->display) return;
    Display* display = ui->display;
    FrameKnowledge& f = backBuffer.frame;
    if (f.clip) {
        // The GC is still clipped to the damage: only it reaches the window.
        if (f.clipBox.width > 0 && f.clipBox.height > 0)
            XCopyArea(display, backBuffer.pixmap, ui->window, f.clipGc, f.clipBox.x, f.clipBox.y, f.clipBox.width,
                      f.clipBox.height, f.clipBox.x, f.clipBox.y);
        XSetClipMask(display, f.clipGc, None);
        XDestroyRegion(f.clip);
        f.clip = nullptr;
    } else if (backBuffer.target != 0 && backBuffer.target == backBuffer.pixmap) {
        XCopyArea(display, backBuffer.pixmap, ui->window, DefaultGC(display, ui->screen), 0, 0,
                  static_cast<unsigned>(backBuffer.width), static_cast<unsigned>(backBuffer.height), 0, 0);
        // The first Expose after mapping always gets a full frame of its own.
        if (backBuffer.exposedOnce) backBuffer.valid = true;
    }
    backBuffer.frame = FrameKnowledge{};
    XFlush(display);
}

bool handleExpose(Window window, int x, int y, int width, int height) {
    backBuffer.exposedOnce = true;
    const RenderMode mode = renderModeSetting();
    if (mode == RenderMode::immediate) return false;
    UiContext* ui = currentUiContext;
    if (!backBuffer.valid || backBuffer.pixmap == 0 || window != backBuffer.window || !ui || !ui->display) {
        return false;
    }
    Display* display = ui->display;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs)) return false;
    if (attrs.width != backBuffer.width || attrs.height != backBuffer.height) {
        backBuffer.valid = false;
        return false;
    }
    GC gc = DefaultGC(display, ui->screen);
    if (mode == RenderMode::dirty && width > 0 && height > 0) {
        const int left = std::max(x, 0);
        const int right = std::min(backBuffer.width, x + width);
        const int top = std::max(y, 0);
        const int bottom = std::min(backBuffer.height, y + height);
        if (left < right && top < bottom) {
            XCopyArea(display, backBuffer.pixmap, window, gc, left, top, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), left, top);
        }
        XFlush(display);
        return true;
    }
    XCopyArea(display, backBuffer.pixmap, window, gc, 0, 0, static_cast<unsigned>(backBuffer.width),
              static_cast<unsigned>(backBuffer.height), 0, 0);
    XFlush(display);
    return true;
}

void flushPaint(Display* display, Drawable drawable) {
    if (!frameIsComposing(drawable)) XFlush(display);
}
