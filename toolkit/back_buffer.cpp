#include "toolkit/back_buffer.h"

#include <algorithm>

#include "frame/command_line.h"
#include "toolkit/ui_context.h"

BackBuffer backBuffer;

namespace {

void copyWindowIntoPixmap(Display* display, int screen, Window window) {
    XCopyArea(display, window, backBuffer.pixmap, DefaultGC(display, screen), 0, 0,
              static_cast<unsigned>(backBuffer.width), static_cast<unsigned>(backBuffer.height), 0, 0);
    backBuffer.valid = true;
}

} // namespace

void takeSnapshot() {
    if (renderModeSetting() == RenderMode::immediate || !backBuffer.exposedOnce) return;
    UiContext* ui = currentUiContext;
    if (!ui || !ui->display) return;
    Display* display = ui->display;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, ui->window, &attrs) || attrs.map_state != IsViewable) return;
    if (ui->window != backBuffer.window) {
        backBuffer.valid = false;
        backBuffer.window = ui->window;
    }
    if (backBuffer.pixmap != 0 && backBuffer.width == attrs.width && backBuffer.height == attrs.height) {
        copyWindowIntoPixmap(display, ui->screen, ui->window);
        return;
    }
    if (backBuffer.pixmap != 0) XFreePixmap(display, backBuffer.pixmap);
    backBuffer.width = attrs.width;
    backBuffer.height = attrs.height;
    backBuffer.pixmap = XCreatePixmap(display, ui->window, static_cast<unsigned>(attrs.width),
                                      static_cast<unsigned>(attrs.height), static_cast<unsigned>(attrs.depth));
    backBuffer.valid = false;
    copyWindowIntoPixmap(display, ui->screen, ui->window);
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
