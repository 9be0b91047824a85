#include "toolkit/smooth_style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/themes.h"

SmoothStyle smoothStyle;

namespace {

// The variable switches smooth drawing off only for these two exact words;
// "OFF", "no" or an empty value leave it on.
bool roundedSwitchedOff() {
    const char* value = std::getenv("ORVANTIS_ROUNDED");
    return value != nullptr && (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0);
}

}  // namespace

void applyThemeStyle(const Theme* theme) {
    if (theme == nullptr) return;
    if (roundedSwitchedOff()) return;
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

bool smoothActive() { return smoothStyle.enabled && !roundedSwitchedOff(); }

int roundHalfAway(double x) { return static_cast<int>(std::lround(x)); }
