#include "toolkit/toolkit_settings.h"

#include <cstdlib>
#include <cstring>

namespace {

bool exactly(const char* value, const char* a, const char* b) {
    return value != nullptr && (std::strcmp(value, a) == 0 || std::strcmp(value, b) == 0);
}

} // namespace

ToolkitSettings readToolkitSettings() {
    ToolkitSettings s;
    // Unknown words are not worth a complaint: they simply mean the default.
    const char* mode = std::getenv("ORVANTIS_RENDER_MODE");
    s.renderMode = mode == nullptr ? RenderMode::retained : renderModeForName(mode);
    // Only these exact words switch smooth drawing off: "OFF", "no" or an
    // empty value leave it on.
    s.roundedOff = exactly(std::getenv("ORVANTIS_ROUNDED"), "0", "off");
    s.cachesOff = exactly(std::getenv("ORVANTIS_NO_CACHE"), "1", "on");
    return s;
}

ToolkitSettings& toolkitSettings() {
    // A function-local static gives the thread-safe one-time read.
    static ToolkitSettings settings = readToolkitSettings();
    return settings;
}
