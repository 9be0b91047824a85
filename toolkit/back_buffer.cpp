#include "toolkit/back_buffer.h"

#include <algorithm>

#include "frame/command_line.h"
#include "toolkit/ui_context.h"

BackBuffer backBuffer;

Drawable beginFrame(unsigned long background) {
    UiContext* ui = currentUiContext;
    if (!ui || !ui->display) return 0;
    Display* display = ui->display;
    backBuffer.target = ui->window;
    XWindowAttributes attrs;
    if (renderModeSetting() == RenderMode::immediate || !XGetWindowAttributes(display, ui->window, &attrs)) {
        XClearWindow(display, ui->window);
        return ui->window;
    }
    if (ui->window != backBuffer.window) {
        backBuffer.valid = false;
        backBuffer.window = ui->window;
    }
    if (backBuffer.pixmap == 0 || backBuffer.width != attrs.width || backBuffer.height != attrs.height) {
        if (backBuffer.pixmap != 0) XFreePixmap(display, backBuffer.pixmap);
        backBuffer.width = attrs.width;
        backBuffer.height = attrs.height;
        backBuffer.pixmap = XCreatePixmap(display, ui->window, static_cast<unsigned>(attrs.width),
                                          static_cast<unsigned>(attrs.height), static_cast<unsigned>(attrs.depth));
        backBuffer.valid = false;
    }
    GC gc = DefaultGC(display, ui->screen);
    XSetForeground(display, gc, background);
    XFillRectangle(display, backBuffer.pixmap, gc, 0, 0, static_cast<unsigned>(backBuffer.width),
                   static_cast<unsigned>(backBuffer.height));
    backBuffer.target = backBuffer.pixmap;
    return backBuffer.pixmap;
}

void finishFrame() {
    UiContext* ui = currentUiContext;
    if (!ui || !ui->display) return;
    Display* display = ui->display;
    if (backBuffer.target != 0 && backBuffer.target == backBuffer.pixmap) {
        XCopyArea(display, backBuffer.pixmap, ui->window, DefaultGC(display, ui->screen), 0, 0,
                  static_cast<unsigned>(backBuffer.width), static_cast<unsigned>(backBuffer.height), 0, 0);
        // The first Expose after mapping always gets a full frame of its own.
        if (backBuffer.exposedOnce) backBuffer.valid = true;
    }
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
