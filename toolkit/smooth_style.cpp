#include "toolkit/smooth_style.h"

#include <cmath>

#include "frame/themes.h"
#include "toolkit/toolkit_settings.h"

SmoothStyle smoothStyle;

void applyThemeStyle(const Theme* theme) {
    if (theme == nullptr) return;
    if (toolkitSettings().roundedOff) return;
    smoothStyle.enabled = true;
    smoothStyle.radiusBase = 16;
    smoothStyle.radiusFactorLarge = 1.1;
    smoothStyle.radiusFactorSmall = 0.5;
    smoothStyle.textPadFactor = 0.9;
    smoothStyle.borderWidth = 1;
    smoothStyle.shadowOffsetY = 6;
    smoothStyle.shadowBlur = 16;
    smoothStyle.shadowOpacity = theme->dark ? 0.45 : 0.18;
    smoothStyle.lightenFactor = 0.07;
    smoothStyle.darkenFactor = 0.05;
    smoothStyle.shapeBackground = theme->palette.background;
}

void scaleSmoothStyle(double scale) {
    const SmoothStyle classic;
    smoothStyle.radiusBase = roundHalfAway(classic.radiusBase * scale);
    smoothStyle.borderWidth = roundHalfAway(classic.borderWidth * scale);
    smoothStyle.shadowOffsetY = roundHalfAway(classic.shadowOffsetY * scale);
    smoothStyle.shadowBlur = roundHalfAway(classic.shadowBlur * scale);
}

bool smoothActive() { return smoothStyle.enabled && !toolkitSettings().roundedOff; }

int roundHalfAway(double x) { return static_cast<int>(std::lround(x)); }
