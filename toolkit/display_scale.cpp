#include "toolkit/display_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/smooth_style.h"

namespace {

// The 1:1 text of the window is the 13-pixel font.
constexpr int kBaseFontPixels = 13;

// Sorted by size. The 24-pixel member of the family comes from Sony, the
// others from the misc foundry; all are ISO 8859-1 at their first match.
constexpr FixedFont kFixedFonts[] = {
    {13, 7, "-misc-fixed-medium-r-normal--13-*"},
    {14, 7, "-misc-fixed-medium-r-normal--14-*"},
    {18, 9, "-misc-fixed-medium-r-normal--18-*"},
    {20, 10, "-misc-fixed-medium-r-normal--20-*"},
    {24, 12, "-sony-fixed-medium-r-normal--24-*"},
};

double withinLimits(double scale) {
    if (scale < kMinDisplayScale) return kMinDisplayScale;
    if (scale > kMaxDisplayScale) return kMaxDisplayScale;
    return scale;
}

double nearestHalf(double value) { return std::floor(value * 2.0 + 0.5) / 2.0; }

// A positive finite number and nothing after it but blanks.
std::optional<double> positiveNumber(const char* text) {
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || !std::isfinite(value) || !(value > 0.0)) return std::nullopt;
    return value;
}

} // namespace

int scaledLength(int length, double scale) {
    // At scale 1 (most windows) every length is itself: an int times 1.0
    // is exact, and so is its rounding.
    if (scale == 1.0) return length;
    return roundHalfAway(length * scale);
}

double& windowScaleSetting() {
    static double scale = 1.0;
    return scale;
}

int scaled(int length) { return scaledLength(length, windowScaleSetting()); }

double scaleForDpi(double dpi) { return withinLimits(nearestHalf(dpi / 96.0)); }

std::optional<double> xftDpi(const char* resources) {
    if (resources == nullptr || resources[0] == '\0') return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    std::optional<double> dpi;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // The value is the text after the colon, without its leading blanks.
        const std::string text(value.addr, strnlen(value.addr, value.size));
        dpi = positiveNumber(text.c_str());
    }
    XrmDestroyDatabase(database);
    return dpi;
}

std::optional<double> gdkScale(const char* value) {
    const std::optional<double> number = positiveNumber(value);
    if (!number) return std::nullopt;
    return withinLimits(nearestHalf(*number));
}

double chooseDisplayScale(double chosen, const char* resources, const char* gdkScaleValue) {
    if (chosen > 0.0) return withinLimits(chosen);
    if (const std::optional<double> dpi = xftDpi(resources)) return scaleForDpi(*dpi);
    if (const std::optional<double> gdk = gdkScale(gdkScaleValue)) return *gdk;
    return 1.0;
}

const FixedFont& fixedFontFor(double scale) {
    const double wanted = kBaseFontPixels * scale;
    const FixedFont* best = &kFixedFonts[0];
    for (const FixedFont& font : kFixedFonts) {
        // Later entries are larger: "<=" takes the larger one on a tie.
        if (std::fabs(font.pixelSize - wanted) <= std::fabs(best->pixelSize - wanted)) best = &font;
    }
    return *best;
}
