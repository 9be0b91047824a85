/*
 * Tags a window with the properties by which a desktop names, groups and draws it, all as requests
 * on the caller's connection. The icon value is built afresh in client memory for each call, and
 * Xlib copies it into the request, so nothing built here has to outlive the call. The last request
 * may still sit in Xlib's buffer on return.
 */
#include "app/window_identity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

std::vector<unsigned long> windowIconProperty() {
    std::vector<unsigned long> value;
    // For the 48x48 icon this is 2 + 48 * 48 = 2306 entries, reserved in one allocation.
    value.reserve(2 + static_cast<std::size_t>(kWindowIconWidth) * kWindowIconHeight);
    value.push_back(static_cast<unsigned long>(kWindowIconWidth));
    value.push_back(static_cast<unsigned long>(kWindowIconHeight));
    for (int i = 0; i < kWindowIconWidth * kWindowIconHeight; ++i) value.push_back(kWindowIconPixels[i]);
    return value;
}

void setWindowIdentity(Display* display, Window window, const char* title) {
    // The hint's fields are not const in Xlib's declaration.
    std::string instance = kWindowInstanceName;
    std::string windowClass = kWindowClassName;
    XClassHint hint{&instance[0], &windowClass[0]};
    XSetClassHint(display, window, &hint);

    // A process id means something only with the machine it runs on.
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte is held back, so a name cut short still ends in the array's zero. Without a
    // host name neither property is set.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        XTextProperty machine{};
        char* names[] = {host};
        if (XStringListToTextProperty(names, 1, &machine)) {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
        }
        // Format 32 makes Xlib read a C long per item, even where a long has 64 bits.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));

    const std::vector<unsigned long> icon = windowIconProperty();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}
