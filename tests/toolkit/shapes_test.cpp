// The shape rasteriser, the radius arithmetic and the text inset, without a
// display: pixels at known places of rendered images.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "toolkit/shapes.h"
#include "toolkit/toolkit_settings.h"

#include <cstdlib>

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
