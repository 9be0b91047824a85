// The switch and parameters of smooth drawing (rounded, anti-aliased bodies
// with gradient and drop shadow). Written once by applyThemeStyle, which the
// application calls with the theme the command line chose, before the display
// is opened; read by the shapes, the rounded hit test and the text entry's
// inset. Never touches X.
#pragma once

#include "frame/rgb.h"

struct Theme;

struct SmoothStyle {
    bool enabled = false;
    int radiusBase = 16;
    double radiusFactorLarge = 1.1;
    double radiusFactorSmall = 0.5;
    double textPadFactor = 0.9;
    int borderWidth = 1;
    int shadowOffsetY = 6;
    int shadowBlur = 16;
    double shadowOpacity = 0.45;
    double lightenFactor = 0.07;
    double darkenFactor = 0.05;
    Rgb shapeBackground;
};

// Process-wide; `enabled` stays false until a theme switches it on.
extern SmoothStyle smoothStyle;

// Null theme or ORVANTIS_ROUNDED exactly "0"/"off" (toolkit/toolkit_settings.h):
// smooth drawing stays off.
void applyThemeStyle(const Theme* theme);

// The smooth style's lengths (radius base, border, shadow offset and
// softness) at `scale`, from their 1:1 values; colours and factors stay.
// After applyThemeStyle; scale 1 leaves the theme's style as it is.
void scaleSmoothStyle(double scale);

// smoothStyle.enabled and ORVANTIS_ROUNDED not exactly "0" or "off", as the
// toolkit's settings read it once (toolkit/toolkit_settings.h).
bool smoothActive();

// The nearest integer to x, halves rounded away from zero (2.5 gives 3,
// -2.5 gives -3): the rounding of every smooth-drawing size and colour.
int roundHalfAway(double x);
