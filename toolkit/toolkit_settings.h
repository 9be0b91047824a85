// The toolkit's settings from the environment, read into one record once,
// at the first use (main's start-up makes that use before anything draws):
// the render mode the back buffer and the frame painter follow when the
// command line names none, whether smooth drawing is switched off, and
// whether the colour, font and text-width caches are. The smooth style,
// renderModeSetting and the caches read this record; nothing reads the
// environment per call. Never touches X.
#pragma once

#include "frame/render_mode.h"

struct ToolkitSettings {
    RenderMode renderMode = RenderMode::retained; // ORVANTIS_RENDER_MODE; unknown words: retained
    bool roundedOff = false;                      // ORVANTIS_ROUNDED exactly "0" or "off"
    bool cachesOff = false;                       // ORVANTIS_NO_CACHE exactly "1" or "on"
};

// The settings the environment gives now.
ToolkitSettings readToolkitSettings();

// The process-wide record: read by the first call (thread-safely), kept
// until something stores a new one through the reference (the command
// line's render mode; a test that changes the environment reads it again).
ToolkitSettings& toolkitSettings();
