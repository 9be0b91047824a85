#include "toolkit/render_setting.h"

#include <cstdlib>

RenderMode& renderModeSetting() {
    // A function-local static gives the thread-safe one-time read of the
    // environment; the application overwrites it through the reference.
    // Unknown words are not worth a complaint: they simply mean the default.
    static RenderMode mode = [] {
        const char* value = std::getenv("ORVANTIS_RENDER_MODE");
        return value == nullptr ? RenderMode::retained : renderModeForName(value);
    }();
    return mode;
}
