// The window's scale: the command line's factor first, then the X
// resources' Xft.dpi, then GDK_SCALE; lengths at a scale; and the bitmap
// font of the nearest pixel size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "toolkit/display_scale.h"

namespace {

TEST(DisplayScale, XftDpiFromTheResourceText) {
    struct Case {
        const char* resources;
        double dpi; // 0: none
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.dpi: 96\nXft.antialias: 1\n", 96},
        {"Xcursor.size: 24\nXft.hinting: 1\nXft.dpi:\t144.5\n", 144.5},
        {"*dpi: 120\n", 120},
        {"Xft.antialias: 1\n", 0},
        {"Xft.dpi: lots\n", 0},
        {"Xft.dpi: -96\n", 0},
        {"Xft.dpi: 0\n", 0},
        {"Xft.dpi:\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        // A std::string cannot be built from a null pointer, so the null row gets a readable name
        // for the failure messages.
        const std::string name = c.resources ? c.resources : "(none)";
        const std::optional<double> dpi = xftDpi(c.resources);
        if (c.dpi == 0) {
            EXPECT_FALSE(dpi.has_value()) << name;
        } else {
            // The assertion leaves the test when no value came back, so the dereference below
            // never reads an empty optional.
            ASSERT_TRUE(dpi.has_value()) << name;
            EXPECT_DOUBLE_EQ(*dpi, c.dpi) << name;
        }
    }
}

// The quotient is dpi / 96, taken to the nearest 0.5 and held between 1 and 3. 110 gives 1.146, so
// 1; 120 gives 1.25, exactly between two steps, and goes up to 1.5; 384 gives 4 and is held at 3;
// 10 is held at 1.
TEST(DisplayScale, DpiToTheNearestHalfWithinTheLimits) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {{96, 1},   {72, 1},    {110, 1},   {120, 1.5}, {144, 1.5}, {168, 2},
                 {192, 2},  {216, 2.5}, {240, 2.5}, {288, 3},   {384, 3},   {10, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(scaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(DisplayScale, TheCommandLineThenXftDpiThenGdkScale) {
    struct Case {
        double chosen;
        const char* resources;
        const char* gdk;
        double scale;
    };
    // A chosen value of 0 means the command line gave no factor, while 1 is a real choice that
    // beats 288 dpi. Resources without a usable dpi fall through to the third source, which is
    // rounded and limited too: "1.4" gives 1.5 and "9" gives 3.
    const Case cases[] = {
        {0, nullptr, nullptr, 1},
        {0, "Xft.dpi: 192\n", nullptr, 2},
        {0, "Xft.dpi: 192\n", "3", 2},
        {1.5, "Xft.dpi: 192\n", "3", 1.5},
        {1, "Xft.dpi: 288\n", nullptr, 1},
        {0, "Xft.antialias: 1\n", "2", 2},
        {0, nullptr, "2", 2},
        {0, nullptr, "1.4", 1.5},
        {0, nullptr, "9", 3},
        {0, nullptr, "", 1},
        {0, nullptr, "two", 1},
        {0, nullptr, "0", 1},
        {0, "Xft.dpi: none\n", "2", 2},
    };
    // Null strings are replaced by "-" before streaming, as a null char pointer must not be
    // written to a stream.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(chooseDisplayScale(c.chosen, c.resources, c.gdk), c.scale)
            << c.chosen << " / " << (c.resources ? c.resources : "-") << " / " << (c.gdk ? c.gdk : "-");
}

// 45 at 1.5 is 67.5 and becomes 68. The negative row fixes the direction: -3 at 1.5 is -4.5 and
// must become -5, where adding a half and rounding down would give -4.
TEST(DisplayScale, LengthsRoundHalvesAwayFromZero) {
    const struct {
        int length;
        double scale;
        int scaled;
    } cases[] = {{960, 1, 960}, {1, 1.5, 2}, {3, 1.5, 5}, {45, 1.5, 68}, {6, 2, 12}, {0, 3, 0}, {-3, 1.5, -5}};
    for (const auto& c : cases) EXPECT_EQ(scaledLength(c.length, c.scale), c.scaled) << c.length << " " << c.scale;
}

// The wanted size is 13 times the scale: 1.5 asks for 19.5 and gets 20, 1.3 asks for 16.9 and gets
// 18. From scale 2 on the answer stays at 24, although 2.5 asks for 32.5.
TEST(DisplayScale, FontOfTheNearestPixelSize) {
    const struct {
        double scale;
        int pixels;
    } cases[] = {{1, 13}, {1.5, 20}, {2, 24}, {2.5, 24}, {3, 24}, {1.1, 14}, {1.3, 18}};
    for (const auto& c : cases) {
        const FixedFont& font = fixedFontFor(c.scale);
        EXPECT_EQ(font.pixelSize, c.pixels) << c.scale;
        // The name asks for exactly that pixel size.
        EXPECT_NE(std::string(font.name).find("--" + std::to_string(c.pixels) + "-"), std::string::npos) << font.name;
    }
    // The 1:1 font is the one the window has always used.
    EXPECT_STREQ(fixedFontFor(1.0).name, "-misc-fixed-medium-r-normal--13-*");
}

} // namespace
