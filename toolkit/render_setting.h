// The process-wide render mode the back buffer and the frame painter follow.
// The application stores the mode the command line chose before the first
// frame; without one, the first use reads ORVANTIS_RENDER_MODE. Never touches X.
#pragma once

#include "frame/render_mode.h"

// The render mode of the toolkit's settings (toolkit/toolkit_settings.h):
// ORVANTIS_RENDER_MODE as their first use read it, unless a value was stored
// through the returned reference since.
RenderMode& renderModeSetting();
