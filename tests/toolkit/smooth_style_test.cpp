// Smooth drawing is switched on only by a chosen theme, can be vetoed by
// ORVANTIS_ROUNDED's two exact words, and takes its shadow and background
// from the theme.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/themes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace {

// The style and the settings record are global, so both are put back before and after a test.
class SmoothStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    // Changes the variable and reads the record again, in that order; without the second step
    // smoothActive would go on with the old value.
    static void setRounded(const char* value) {
        if (value == nullptr)
            unsetenv("ORVANTIS_ROUNDED");
        else
            setenv("ORVANTIS_ROUNDED", value, 1);
        toolkitSettings() = readToolkitSettings();
    }
};

TEST_F(SmoothStyleTest, WithoutThemeStaysOffWhateverTheVariableSays) {
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile here.
    for (const char* value : {static_cast<const char*>(nullptr), "", "1", "on", "0", "off"}) {
        setRounded(value);
        applyThemeStyle(nullptr);
        // A null pointer must not be streamed as text, hence the substitute label.
        EXPECT_FALSE(smoothStyle.enabled) << (value ? value : "(unset)");
        EXPECT_FALSE(smoothActive()) << (value ? value : "(unset)");
    }
}

TEST_F(SmoothStyleTest, ThemeSwitchesOnUnlessExactlyZeroOrOff) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    };
    // The match is on the whole word: another case, a trailing space or a doubled zero does not
    // veto.
    const Case cases[] = {{nullptr, true}, {"", true},   {"1", true},   {"OFF", true}, {"Off", true},
                          {"no", true},    {"00", true}, {"off ", true}, {"0", false}, {"off", false}};
    for (const Case& c : cases) {
        // Without the reset, enabled could still be set from the case before.
        smoothStyle = SmoothStyle{};
        setRounded(c.value);
        applyThemeStyle(findTheme("nord"));
        const char* label = c.value ? c.value : "(unset)";
        // The veto already counts when the theme is applied, so enabled itself stays false and not
        // just smoothActive's answer.
        EXPECT_EQ(smoothStyle.enabled, c.on) << label;
        EXPECT_EQ(smoothActive(), c.on) << label;
    }
}

// The theme is applied once and the veto comes later. smoothActive consults the record that
// setRounded refreshes, so "yes" brings smooth drawing back without applying the theme again.
TEST_F(SmoothStyleTest, ActiveRereadsTheVariableAtEveryCall) {
    applyThemeStyle(findTheme("dracula"));
    ASSERT_TRUE(smoothActive());
    setRounded("off");
    EXPECT_FALSE(smoothActive());
    setRounded("0");
    EXPECT_FALSE(smoothActive());
    setRounded("yes");
    EXPECT_TRUE(smoothActive());
}

TEST_F(SmoothStyleTest, ParametersComeFromTheTheme) {
    applyThemeStyle(findTheme("solarized-light"));
    EXPECT_TRUE(smoothStyle.enabled);
    EXPECT_DOUBLE_EQ(smoothStyle.shadowOpacity, 0.18);
    EXPECT_EQ(smoothStyle.shapeBackground, (Rgb{0xFD, 0xF6, 0xE3}));

    // Applied on top of the light theme without a reset: opacity and background must be replaced,
    // not kept from the first.
    applyThemeStyle(findTheme("nord"));
    EXPECT_DOUBLE_EQ(smoothStyle.shadowOpacity, 0.45);
    EXPECT_EQ(smoothStyle.shapeBackground, (Rgb{0x2E, 0x34, 0x40}));
    EXPECT_EQ(smoothStyle.radiusBase, 16);
    EXPECT_DOUBLE_EQ(smoothStyle.radiusFactorLarge, 1.1);
    EXPECT_DOUBLE_EQ(smoothStyle.radiusFactorSmall, 0.5);
    EXPECT_DOUBLE_EQ(smoothStyle.textPadFactor, 0.9);
    EXPECT_EQ(smoothStyle.borderWidth, 1);
    EXPECT_EQ(smoothStyle.shadowOffsetY, 6);
    EXPECT_EQ(smoothStyle.shadowBlur, 16);
    EXPECT_DOUBLE_EQ(smoothStyle.lightenFactor, 0.07);
    EXPECT_DOUBLE_EQ(smoothStyle.darkenFactor, 0.05);
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
    struct Case {
        double x;
        int n;
    };
    // The negative halves tell this rule from others: -2.5 must give -3, where rounding to even or
    // flooring x + 0.5 would give -2.
    const Case cases[] = {{0.5, 1},  {1.5, 2},   {2.5, 3},    {-0.5, -1}, {-2.5, -3},
                          {0.49, 0}, {-0.49, 0}, {2.51, 3},   {-2.51, -3}, {254.5, 255},
                          {7.0, 7},  {-7.0, -7}, {0.0, 0},
                          // Just below a half, where adding 0.5 would round up.
                          {0.49999999999999994, 0}, {-0.49999999999999994, 0}, {2.4999999999999996, 2},
                          {1073741823.5, 1073741824}, {-1073741823.5, -1073741824}};
    for (const Case& c : cases) EXPECT_EQ(roundHalfAway(c.x), c.n) << c.x;
}

}  // namespace

namespace {

TEST_F(SmoothStyleTest, LengthsFollowTheScaleColoursAndFactorsStay) {
    // Lengths are rounded to whole pixels: at 1.5 the border of 1 becomes 1.5 and then 2, while
    // the radius goes from 16 to 24.
    const struct {
        double scale;
        int radius, border, offset, blur;
    } cases[] = {{1.0, 16, 1, 6, 16}, {1.5, 24, 2, 9, 24}, {2.0, 32, 2, 12, 32}, {3.0, 48, 3, 18, 48}};
    for (const auto& c : cases) {
        smoothStyle = SmoothStyle{};
        applyThemeStyle(findTheme("github-dark"));
        // Kept from before the scaling, to show which values it must not touch.
        const SmoothStyle themed = smoothStyle;
        // Twice in a row: every scaling starts from the 1:1 lengths.
        scaleSmoothStyle(c.scale);
        // If scalings piled up, the radius at 2.0 would be 64 here instead of 32.
        scaleSmoothStyle(c.scale);
        EXPECT_EQ(smoothStyle.radiusBase, c.radius) << c.scale;
        EXPECT_EQ(smoothStyle.borderWidth, c.border) << c.scale;
        EXPECT_EQ(smoothStyle.shadowOffsetY, c.offset) << c.scale;
        EXPECT_EQ(smoothStyle.shadowBlur, c.blur) << c.scale;
        EXPECT_EQ(smoothStyle.shadowOpacity, themed.shadowOpacity) << c.scale;
        EXPECT_EQ(smoothStyle.radiusFactorSmall, themed.radiusFactorSmall) << c.scale;
        EXPECT_EQ(smoothStyle.shapeBackground.r, themed.shapeBackground.r) << c.scale;
        EXPECT_TRUE(smoothStyle.enabled) << c.scale;
    }
}

} // namespace
