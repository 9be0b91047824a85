// The scale of the whole window on screens of higher pixel density: the
// choice between the command line's factor, the Xft.dpi of the X resources
// (the root window's RESOURCE_MANAGER, as desktops set it) and GDK_SCALE;
// the length of a layout at a scale; and the core bitmap font whose pixel
// size matches it (a bitmap is never scaled). Called by the monitor's
// start-up once the display is open, and by the layout. No X connection:
// the resources arrive as the text the server holds.
#pragma once

#include <optional>

constexpr double kMinDisplayScale = 1.0;
constexpr double kMaxDisplayScale = 3.0;

// The factors the command line takes.
constexpr double kScaleChoices[] = {1.0, 1.5, 2.0, 3.0};

// `length` pixels of the 1:1 layout at `scale`, halves rounded away from
// zero: at scale 1 every length stays what it is.
int scaledLength(int length, double scale);

// The scale the toolkit and the widgets draw at: their line widths,
// paddings, margins, offsets and the smooth style's radii and shadows.
// Stored by the application once it has chosen one, before the first
// frame; 1 until then. Main thread.
double& windowScaleSetting();

// `length` at windowScaleSetting().
int scaled(int length);

// A density's scale: dpi / 96 rounded to the nearest half, halves up, and
// kept within kMinDisplayScale..kMaxDisplayScale.
double scaleForDpi(double dpi);

// The value of Xft.dpi in a resource database text (the contents of
// RESOURCE_MANAGER, read with the X library's resource manager, so "*dpi"
// matches as it does for Xft). None for a null text, no entry, or a value
// that is not a positive number.
std::optional<double> xftDpi(const char* resources);

// GDK_SCALE's value as a scale: a positive number, rounded to the nearest
// half and kept within the limits. None when unset, empty or not a number.
std::optional<double> gdkScale(const char* value);

// The window's scale: `chosen` when the command line chose one (> 0), else
// the Xft.dpi of `resources`, else `gdkScaleValue`, else 1.
double chooseDisplayScale(double chosen, const char* resources, const char* gdkScaleValue);

// One core bitmap font of the "fixed" family that xfonts-base ships.
struct FixedFont {
    int pixelSize = 13;
    int advance = 7; // every glyph's width: the family is monospaced
    const char* name = "";
};

// The font whose pixel size is nearest to 13 at `scale` (the 1:1 text),
// the larger one on a tie: 13, 14, 18, 20 or 24 pixels.
const FixedFont& fixedFontFor(double scale);
