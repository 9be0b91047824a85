// The shape rasteriser, the radius arithmetic and the text inset, without a
// display: pixels at known places of rendered images.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "toolkit/shapes.h"
#include "toolkit/toolkit_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "toolkit/smooth_style.h"

namespace {

struct SmoothOn : ::testing::Test {
    void SetUp() override {
        smoothStyle = SmoothStyle{};
        smoothStyle.enabled = true;
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
};

// A 40 x 20 button body with the monitor's shadow parameters.
ShapeSpec buttonSpec() {
    ShapeSpec spec;
    spec.width = 40;
    spec.height = 20;
    spec.radius = 8;
    spec.borderWidth = 1;
    spec.shadowOffsetY = 6;
    spec.shadowBlur = 16;
    spec.shadowOpacity = 0.45;
    spec.topColour = Rgb{100, 100, 100};
    spec.bottomColour = Rgb{100, 100, 100};
    spec.borderColour = Rgb{0, 0, 200};
    spec.behindColour = Rgb{200, 200, 200};
    return spec;
}

// Pixel of the image at shape coordinates (x, y).
std::uint32_t at(const ShapeImage& image, int x, int y) {
    return image.pixels[static_cast<std::size_t>((y + image.pad) * image.width + (x + image.pad))];
}

XFontStruct fakeFont(int ascent, int descent) {
    XFontStruct font{};
    font.ascent = ascent;
    font.descent = descent;
    return font;
}

} // namespace

using ShapeRadius = SmoothOn;

TEST_F(ShapeRadius, FollowsSizeClassesAndHalfOfTheShorterSide) {
    struct Case {
        int w, h, minRadius, expected;
    } cases[] = {
        {110, 34, 0, 8},    // monitor button: 16 * 0.5
        {110, 34, 13, 8},   // 13-px font does not raise the base of 16
        {920, 220, 13, 18}, // graph: N(17.6)
        {300, 40, 0, 18},   // 300 wide counts as large
        {299, 89, 0, 8},    // just below both large thresholds
        {15, 15, 13, 7},    // check box: cut to 15 / 2
        {200, 100, 60, 44}, // base capped at 40, then N(44.0)
        {0, 30, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(radiusForSize(c.w, c.h, c.minRadius), c.expected) << c.w << "x" << c.h << " min " << c.minRadius;
    }
}

using ShapeRaster = SmoothOn;

TEST_F(ShapeRaster, ImageHasShadowPadAndInnerRowColours) {
    ShapeSpec spec = buttonSpec();
    spec.topColour = Rgb{100, 100, 100};
    spec.bottomColour = Rgb{200, 200, 200};
    ShapeImage image = renderShapeArgb(spec);
    EXPECT_EQ(image.pad, 6 + 16 + 2);
    EXPECT_EQ(image.width, 40 + 48);
    EXPECT_EQ(image.height, 20 + 48);
    ASSERT_EQ(image.pixels.size(), 88u * 68u);
    // Gradient along rows: t = y / 19.
    EXPECT_EQ(at(image, 20, 1), 0xFF696969u);  // N(105.26) = 105
    EXPECT_EQ(at(image, 20, 10), 0xFF999999u); // N(152.63) = 153
    EXPECT_EQ(at(image, 20, 18), 0xFFC3C3C3u); // N(194.74); outside the inner test, inside the band limit
}

TEST_F(ShapeRaster, CornerOutsideTheArcIsTransparent) {
    ShapeSpec spec = buttonSpec();
    spec.shadowOpacity = 0.0;
    ShapeImage image = renderShapeArgb(spec);
    EXPECT_EQ(image.pad, 2);
    EXPECT_EQ(at(image, 0, 0), 0u);
    EXPECT_EQ(at(image, 1, 1), 0u);
    EXPECT_EQ(at(image, -2, -2), 0u);
    EXPECT_EQ(at(image, 39, 19), 0u);
}

TEST_F(ShapeRaster, ShadowBelowTheShapeIsTranslucentBlack) {
    ShapeImage image = renderShapeArgb(buttonSpec());
    // Two rows below the bottom edge, mid-width: alpha N(255 * 0.3632) = 93.
    EXPECT_EQ(at(image, 20, 22), 93u << 24);
    // The shadow is offset downwards: three rows above the shape there is none.
    EXPECT_EQ(at(image, 20, -3), 0u);
}

TEST_F(ShapeRaster, BorderBandBlendsTowardsBorderColour) {
    ShapeImage image = renderShapeArgb(buttonSpec());
    // Top edge, mid-width: full coverage, half way into the border band.
    EXPECT_EQ(at(image, 20, 0), 0xFF323296u);
    // Anti-aliased corner pixel: partial coverage over a faint shadow; the
    // colour is stored as straight alpha (divided by the total alpha).
    EXPECT_EQ(at(image, 2, 2), (187u << 24) | (22u << 16) | (22u << 8) | 175u);
}

TEST_F(ShapeRaster, OpaqueRenderingCompositesOverBehindColour) {
    ShapeImage image = renderShapeOpaque(buttonSpec());
    EXPECT_EQ(image.pad, 24);
    EXPECT_EQ(at(image, 20, 10), 0x646464u);
    EXPECT_EQ(at(image, 20, 0), 0x323296u);
    EXPECT_EQ(at(image, 20, 22), 0x7F7F7Fu); // N(200 - 200 * 0.3632)
    EXPECT_EQ(at(image, -24, -24), 0xC8C8C8u);
}

TEST_F(ShapeRaster, CheckBoxWithoutStrengthHasNoShadowPad) {
    ShapeSpec spec = buttonSpec();
    spec.width = 15;
    spec.height = 15;
    spec.radius = radiusForSize(15, 15, 13);
    spec.shadowOpacity = 0.0 * smoothStyle.shadowOpacity;
    ShapeImage image = renderShapeArgb(spec);
    EXPECT_EQ(spec.radius, 7);
    EXPECT_EQ(image.width, 19);
    EXPECT_EQ(image.height, 19);
    EXPECT_EQ(image.pad, 2);
    // Nearly a circle: the centre is filled, the bounding-box corner is not,
    // and the middle of each side is reached.
    EXPECT_EQ(at(image, 7, 7) >> 24, 255u);
    EXPECT_EQ(at(image, 0, 0), 0u);
    EXPECT_EQ(at(image, 7, 0) >> 24, 255u);
    EXPECT_EQ(at(image, 0, 7) >> 24, 255u);
}

// The frame painter repaints a shape's neighbours only within shapeReach of
// it, so no visible pixel may lie beyond; and the reach is not the whole pad.
TEST(ShapeReachBounds, EveryVisiblePixelLiesWithinTheReach) {
    struct Case {
        int width, height, radius, offset, blur;
        double opacity;
    };
    const Case cases[] = {{40, 20, 8, 6, 16, 0.45}, {100, 34, 8, 6, 16, 1.0}, {920, 220, 18, 6, 16, 0.18},
                          {30, 30, 15, -4, 10, 0.45}, {25, 15, 3, 3, 7, 0.45},   {20, 20, 4, 0, 0, 0.45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " offset " << c.offset << " blur " << c.blur);
        ShapeSpec spec = buttonSpec();
        spec.width = c.width;
        spec.height = c.height;
        spec.radius = c.radius;
        spec.shadowOffsetY = c.offset;
        spec.shadowBlur = c.blur;
        spec.shadowOpacity = c.opacity;
        const ShapeImage image = renderShapeArgb(spec);
        const ShapeReach reach = shapeReach(c.offset, c.blur);
        int outside = 0;
        for (int j = 0; j < image.height; ++j)
            for (int i = 0; i < image.width; ++i) {
                const int x = i - image.pad;
                const int y = j - image.pad;
                const bool within = x >= -reach.left && x < c.width + reach.right && y >= -reach.top &&
                                    y < c.height + reach.bottom;
                if ((image.pixels[static_cast<std::size_t>(j * image.width + i)] >> 24) != 0 && !within) ++outside;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_LE(reach.top + reach.bottom, 2 * image.pad);
    }
    const ShapeReach monitorReach = shapeReach(6, 16);
    EXPECT_EQ(monitorReach.top, 3);
    EXPECT_EQ(monitorReach.bottom, 15);
    EXPECT_EQ(monitorReach.left, 9);
}

TEST(ShapeSpecEquality, EveryFieldTakesPart) {
    ShapeSpec a = buttonSpec();
    EXPECT_TRUE(a == buttonSpec());
    ShapeSpec b = a;
    b.shadowOpacity = 0.45000001;
    EXPECT_FALSE(a == b);
    b = a;
    b.behindColour.b = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.shadowBlur = 15;
    EXPECT_FALSE(a == b);
}

using TextInsetSmooth = SmoothOn;

TEST_F(TextInsetSmooth, FourteenWithThirteenPixelFontWhenSmooth) {
    XFontStruct font = fakeFont(11, 2);
    EXPECT_EQ(textInset(&font), 14);
    EXPECT_EQ(textInset(nullptr), 14);
    XFontStruct tall = fakeFont(40, 10); // capped at 40: N(36)
    EXPECT_EQ(textInset(&tall), 36);
}

TEST_F(TextInsetSmooth, TwoWhenSmoothIsOff) {
    XFontStruct font = fakeFont(11, 2);
    setenv("ORVANTIS_ROUNDED", "off", 1);
    toolkitSettings() = readToolkitSettings();
    EXPECT_EQ(textInset(&font), 2);
    unsetenv("ORVANTIS_ROUNDED");
    toolkitSettings() = readToolkitSettings();
    smoothStyle.enabled = false;
    EXPECT_EQ(textInset(&font), 2);
}

namespace {

// The rasteriser's arithmetic pixel by pixel, with nothing worked out once
// for a run, a mirrored half or a group of rows: what every pixel of the
// images must equal.
struct ReferencePixel {
    const ShapeSpec& spec;

    static double boxDistance(double qx, double qy, double radius) {
        const double ox = std::max(qx, 0.0);
        const double oy = std::max(qy, 0.0);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
    }
    static int channel(int v) { return std::max(0, std::min(255, v)); }
    static std::uint32_t pack(int r, int g, int b) {
        return (static_cast<std::uint32_t>(channel(r)) << 16) | (static_cast<std::uint32_t>(channel(g)) << 8) |
               static_cast<std::uint32_t>(channel(b));
    }

    std::uint32_t operator()(int x, int y, bool opaque) const {
        const double t = spec.height >= 2 ? std::max(0.0, std::min(1.0, static_cast<double>(y) / (spec.height - 1))) : 0.0;
        const int rowR = roundHalfAway(spec.topColour.r + (spec.bottomColour.r - spec.topColour.r) * t);
        const int rowG = roundHalfAway(spec.topColour.g + (spec.bottomColour.g - spec.topColour.g) * t);
        const int rowB = roundHalfAway(spec.topColour.b + (spec.bottomColour.b - spec.topColour.b) * t);
        const int w = spec.width, h = spec.height, r = spec.radius, b = spec.borderWidth;
        if (r < x && x < w - r - 1 && b < y && y < h - b - 1 && b < x && x < w - b - 1)
            return (opaque ? 0u : 0xFF000000u) | pack(rowR, rowG, rowB);
        const double halfW = w / 2.0, halfH = h / 2.0;
        const double qx = std::fabs(x + 0.5 - halfW) - (halfW - r);
        double shadowAlpha = 0.0;
        if (spec.shadowOpacity > 0) {
            const double qys = std::fabs(y - spec.shadowOffsetY + 0.5 - halfH) - (halfH - r);
            const double s = 0.5 - boxDistance(qx, qys, r) / (spec.shadowBlur > 0 ? spec.shadowBlur : 1);
            shadowAlpha = spec.shadowOpacity * (s <= 0 ? 0.0 : (s >= 1 ? 1.0 : s * s * (3 - 2 * s)));
        }
        const double d = boxDistance(qx, std::fabs(y + 0.5 - halfH) - (halfH - r), r);
        const double coverage = std::max(0.0, std::min(1.0, 0.5 - d));
        int cr = rowR, cg = rowG, cb = rowB;
        if (coverage > 0 && b > 0 && d > -b) {
            const double u = std::max(0.0, std::min(1.0, (d + b) / b));
            cr = roundHalfAway(rowR + (spec.borderColour.r - rowR) * u);
            cg = roundHalfAway(rowG + (spec.borderColour.g - rowG) * u);
            cb = roundHalfAway(rowB + (spec.borderColour.b - rowB) * u);
        }
        const Rgb bg = spec.behindColour;
        if (opaque) {
            const int sr = roundHalfAway(bg.r - bg.r * shadowAlpha), sg = roundHalfAway(bg.g - bg.g * shadowAlpha),
                      sb = roundHalfAway(bg.b - bg.b * shadowAlpha);
            if (coverage <= 0) return pack(sr, sg, sb);
            return pack(roundHalfAway(sr + (cr - sr) * coverage), roundHalfAway(sg + (cg - sg) * coverage),
                        roundHalfAway(sb + (cb - sb) * coverage));
        }
        if (coverage <= 0)
            return shadowAlpha > 0 ? static_cast<std::uint32_t>(channel(roundHalfAway(255 * shadowAlpha))) << 24 : 0u;
        const double a = shadowAlpha * (1 - coverage) + coverage;
        return (static_cast<std::uint32_t>(channel(roundHalfAway(255 * a))) << 24) |
               pack(roundHalfAway(cr * coverage / a), roundHalfAway(cg * coverage / a), roundHalfAway(cb * coverage / a));
    }
};

// The first pixel of image that differs from the reference, as text; empty when none does.
std::string firstDifference(const ShapeSpec& spec, const ShapeImage& image, bool opaque) {
    const ReferencePixel reference{spec};
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i) {
            const std::uint32_t want = reference(i - image.pad, j - image.pad, opaque);
            const std::uint32_t got = image.pixels[static_cast<std::size_t>(j * image.width + i)];
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, want %08x", i - image.pad, j - image.pad, got, want);
                return text;
            }
        }
    return {};
}

} // namespace

// Gradient rows, borders, radii up to half the shorter side, shadows above
// and below and none, narrow and flat shapes: every pixel of both renderings
// is the per-pixel arithmetic's.
TEST(ShapeRasterPixels, EveryPixelIsThePerPixelArithmetics) {
    std::vector<ShapeSpec> specs;
    ShapeSpec panel;
    panel.width = 300, panel.height = 160, panel.radius = 10, panel.borderWidth = 1;
    panel.shadowOffsetY = 6, panel.shadowBlur = 16, panel.shadowOpacity = 0.45;
    panel.topColour = Rgb{40, 44, 52}, panel.bottomColour = Rgb{22, 27, 34};
    panel.borderColour = Rgb{48, 54, 61}, panel.behindColour = Rgb{13, 17, 23};
    specs.push_back(panel);
    ShapeSpec flat = panel;
    flat.shadowOpacity = 0, flat.borderWidth = 0, flat.radius = 0;
    specs.push_back(flat);
    ShapeSpec upward = panel;
    upward.shadowOffsetY = -5, upward.borderWidth = 3, upward.radius = 14;
    specs.push_back(upward);

    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::printf("shape raster seed %u\n", seed);
    std::mt19937 random(seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto colour = [&] { return Rgb{between(0, 255), between(0, 255), between(0, 255)}; };
    for (int n = 0; n < 40; ++n) {
        ShapeSpec spec;
        spec.width = between(3, 90);
        spec.height = between(3, 90);
        spec.radius = between(0, std::min(spec.width, spec.height) / 2);
        spec.borderWidth = between(0, 4);
        spec.shadowOffsetY = between(-8, 8);
        spec.shadowBlur = between(0, 20);
        spec.shadowOpacity = between(0, 2) == 0 ? 0.0 : between(1, 100) / 100.0;
        spec.topColour = colour(), spec.bottomColour = colour(), spec.borderColour = colour(), spec.behindColour = colour();
        specs.push_back(spec);
    }
    for (const ShapeSpec& spec : specs) {
        const std::string shape = std::to_string(spec.width) + "x" + std::to_string(spec.height) + " radius " +
                                  std::to_string(spec.radius) + " border " + std::to_string(spec.borderWidth) +
                                  " shadow " + std::to_string(spec.shadowOffsetY) + "/" + std::to_string(spec.shadowBlur) +
                                  "/" + std::to_string(spec.shadowOpacity);
        EXPECT_EQ(firstDifference(spec, renderShapeArgb(spec), false), "") << "ARGB, " << shape << ", seed " << seed;
        EXPECT_EQ(firstDifference(spec, renderShapeOpaque(spec), true), "") << "opaque, " << shape << ", seed " << seed;
    }
}
