/*
 * Keeps no mode itself: callers read and write the toolkit settings' own field.
 */
#include "toolkit/render_setting.h"

#include "toolkit/toolkit_settings.h"

RenderMode& renderModeSetting() { return toolkitSettings().renderMode; }
