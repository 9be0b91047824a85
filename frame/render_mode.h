// RenderMode: how the window's frames are drawn (straight into the window, or
// composed in a back buffer that answers Expose events for the exposed part or
// for the whole window), and the words that name the modes. The command line
// chooses one; the toolkit keeps the process-wide setting
// (toolkit/render_setting.h). Never touches X.
#pragma once

#include <string>

enum class RenderMode : int { immediate = 0, dirty = 1, retained = 2 };

// "immediate" and "dirty" name their modes; every other word ("retained",
// "prerender", and unknown or empty words alike) means retained.
inline RenderMode renderModeForName(const std::string& name) {
    if (name == "immediate") return RenderMode::immediate;
    if (name == "dirty") return RenderMode::dirty;
    return RenderMode::retained;
}
