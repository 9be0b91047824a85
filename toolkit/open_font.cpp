#include "toolkit/open_font.h"

#include <cstring>

#include <X11/Xlibint.h>

XFontStruct* openFont(Display* display, const char* name) {
    if (!display || !name) return nullptr;
    const std::size_t length = std::strlen(name);
    if (length > 0xFFFF) return nullptr;
    // Held across both requests, so no other thread's request comes between
    // them and the sequence number the error watch covers is the open's.
    XLockDisplay(display);
    _XAsyncErrorState failed{};
    _XAsyncHandler watch{};
    LockDisplay(display);
    auto* request = static_cast<xOpenFontReq*>(_XGetRequest(display, X_OpenFont, SIZEOF(xOpenFontReq)));
    failed.min_sequence_number = failed.max_sequence_number = display->request;
    failed.error_code = BadName;
    failed.major_opcode = X_OpenFont;
    request->nbytes = static_cast<CARD16>(length);
    const Font id = request->fid = XAllocID(display);
    request->length += static_cast<CARD16>((length + 3) >> 2);
    Data(display, name, static_cast<long>(length));
    // A name the server does not have is an answer, not a fault for the
    // program's error handler: the watch takes that error, and the query
    // that follows gives null for the font that was not opened.
    watch.next = display->async_handlers;
    watch.handler = _XAsyncErrorHandler;
    watch.data = reinterpret_cast<XPointer>(&failed);
    display->async_handlers = &watch;
    UnlockDisplay(display);
    XFontStruct* font = XQueryFont(display, id);
    LockDisplay(display);
    DeqAsyncHandler(display, &watch);
    UnlockDisplay(display);
    XUnlockDisplay(display);
    if (font && failed.error_count) {
        XFreeFontInfo(nullptr, font, 1);
        return nullptr;
    }
    return font;
}
