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

// As lround, without the library call: it runs several times for every edge
// pixel of a smooth shape. Below 2^30 the truncation is exact, and so is
// what it leaves (x - whole: the same binade, or x itself below 1).
int roundHalfAway(double x) {
    if (!(std::fabs(x) < 1073741824.0)) return static_cast<int>(std::lround(x));
    const long whole = static_cast<long>(x);
    const double rest = x - static_cast<double>(whole);
    if (rest >= 0.5) return static_cast<int>(whole + 1);
    if (rest <= -0.5) return static_cast<int>(whole - 1);
    return static_cast<int>(whole);
}
