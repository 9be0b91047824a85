// Colours, fonts, styles and the three caches against the real X server.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/colours.h"
#include "toolkit/toolkit_settings.h"

namespace {

const char* const kFont13 = "-misc-fixed-medium-r-normal--13-*";

struct ColoursX : ::testing::Test {
    Display* display = nullptr;
    DrawContext dc;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        unsetenv("ORVANTIS_NO_CACHE");
        toolkitSettings() = readToolkitSettings();
        resetTextAndColourCaches();
        dc.display = display;
        dc.screen = DefaultScreen(display);
    }
    void TearDown() override {
        resetTextAndColourCaches();
        unsetenv("ORVANTIS_NO_CACHE");
        toolkitSettings() = readToolkitSettings();
        if (display) XCloseDisplay(display);
    }
};

} // namespace

TEST_F(ColoursX, AllocatesTrueColourPixelsAndCachesThem) {
    EXPECT_EQ(allocColour(display, dc.screen, 255, 0, 0), 0xFF0000u);
    EXPECT_EQ(allocColour(display, dc.screen, Rgb{18, 52, 86}), 0x123456u);
    EXPECT_EQ(textAndColourCaches.colours.size(), 2u);
    EXPECT_EQ(allocColour(display, dc.screen, 255, 0, 0), 0xFF0000u);
    EXPECT_EQ(textAndColourCaches.colours.size(), 2u);
}

// The pixel worked out for a TrueColor screen is the one the server allocates,
// for every level of every channel and for mixed colours.
TEST_F(ColoursX, TrueColourPixelsAreTheServersOwn) {
    Visual* visual = DefaultVisual(display, dc.screen);
    unsigned long local = 0;
    if (!trueColourPixel(visual, 1, 2, 3, local)) GTEST_SKIP() << "the screen is not 8-bit TrueColor";
    auto serverPixel = [&](int r, int g, int b) {
        XColor colour{};
        colour.red = static_cast<unsigned short>(r << 8);
        colour.green = static_cast<unsigned short>(g << 8);
        colour.blue = static_cast<unsigned short>(b << 8);
        colour.flags = DoRed | DoGreen | DoBlue;
        EXPECT_TRUE(XAllocColor(display, DefaultColormap(display, dc.screen), &colour));
        return colour.pixel;
    };
    for (int level = 0; level < 256; ++level) {
        for (const auto& [r, g, b] : {std::array<int, 3>{level, 0, 0}, std::array<int, 3>{0, level, 0},
                                      std::array<int, 3>{0, 0, level}, std::array<int, 3>{level, 255 - level, level / 3}}) {
            ASSERT_TRUE(trueColourPixel(visual, r, g, b, local));
            EXPECT_EQ(local, serverPixel(r, g, b)) << r << "," << g << "," << b;
        }
    }
    Visual other = *visual;
    other.c_class = PseudoColor;
    EXPECT_FALSE(trueColourPixel(&other, 1, 2, 3, local));
    other = *visual;
    other.red_mask = 0x7C00; // 5 bits: the server must be asked
    EXPECT_FALSE(trueColourPixel(&other, 1, 2, 3, local));
}

TEST_F(ColoursX, AddStyleLoadsTheThirteenPixelFont) {
    testing::internal::CaptureStdout();
    addStyle(dc, "default", Rgb{240, 240, 240}, Rgb{200, 200, 200}, Rgb{0, 0, 255}, Rgb{0, 0, 0}, 6, 1, kFont13);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(dc.styles.size(), 1u);
    const Style& s = dc.styles[0];
    EXPECT_EQ(s.name, "default");
    ASSERT_NE(s.font, nullptr);
    EXPECT_EQ(fontHeight(s.font), 13);
    EXPECT_EQ(s.backgroundPixel, 0xF0F0F0u);
    EXPECT_EQ(s.framePixel, 0x0000FFu);
    EXPECT_TRUE(s.hasRgb);
    EXPECT_EQ(s.cornerRadius, 6);
    EXPECT_EQ(s.lineWidth, 1);
    // The 13-pixel fixed font is 7 pixels per character.
    EXPECT_EQ(textWidth(s.font, "Refresh"), 49);
    EXPECT_EQ(loadFontCached(display, kFont13), s.font);
}

TEST_F(ColoursX, MissingFontFallsBackToFixedSilently) {
    testing::internal::CaptureStdout();
    addStyle(dc, "title", Rgb{}, Rgb{}, Rgb{}, Rgb{}, 6, 1, "-nonexistent-font-foundry-*");
    addStyle(dc, "empty", Rgb{}, Rgb{}, Rgb{}, Rgb{}, 6, 1, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(dc.styles.size(), 2u);
    XFontStruct* fixed = loadFontCached(display, "fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(dc.styles[0].font, fixed);
    EXPECT_EQ(dc.styles[1].font, fixed);
    // A failed load is not remembered.
    EXPECT_EQ(loadFontCached(display, "-nonexistent-font-foundry-*"), nullptr);
    EXPECT_EQ(textAndColourCaches.fonts.count({display, "-nonexistent-font-foundry-*"}), 0u);
    EXPECT_EQ(loadFontCached(display, ""), nullptr);
}

TEST_F(ColoursX, WidthCacheIsEmptiedWholeBeyondItsBound) {
    XFontStruct* font = loadFontCached(display, kFont13);
    ASSERT_NE(font, nullptr);
    for (std::size_t i = 0; i <= kTextWidthCacheBound; ++i) textWidth(font, std::to_string(i));
    EXPECT_EQ(textAndColourCaches.widths.size(), kTextWidthCacheBound + 1);
    // A hit does not count as an insertion.
    textWidth(font, "0");
    EXPECT_EQ(textAndColourCaches.widths.size(), kTextWidthCacheBound + 1);
    // The 8194th distinct pair empties the table before it is stored.
    EXPECT_EQ(textWidth(font, "one more"), 56);
    EXPECT_EQ(textAndColourCaches.widths.size(), 1u);
}

// Long texts, each new (as a live window's status lines are): the bytes of
// their keys bound the cache before their number does, and it is emptied
// whole once more than that many are held.
TEST_F(ColoursX, WidthCacheIsEmptiedWholeBeyondItsBytes) {
    XFontStruct* font = loadFontCached(display, kFont13);
    ASSERT_NE(font, nullptr);
    const std::string pad(90, 'x');
    std::size_t stored = 0;
    while (textAndColourCaches.widths.keyBytes() <= kTextWidthCacheKeyBytes) {
        textWidth(font, pad + std::to_string(stored));
        ++stored;
        ASSERT_EQ(textAndColourCaches.widths.size(), stored);
    }
    EXPECT_LT(stored, kTextWidthCacheBound);
    const std::size_t room = textAndColourCaches.widths.keys.capacity();
    EXPECT_EQ(textWidth(font, pad + "one more"), 56 + 7 * 90);
    EXPECT_EQ(textAndColourCaches.widths.size(), 1u);
    // The widths measured before are measured again, the same.
    EXPECT_EQ(textWidth(font, pad + "0"), 7 * 91);
    EXPECT_EQ(textAndColourCaches.widths.size(), 2u);
    // Emptied, the table fills again in the room it had.
    EXPECT_EQ(textAndColourCaches.widths.keys.capacity(), room);
}

TEST_F(ColoursX, WidthKeyTellsFontsApart) {
    XFontStruct* small = loadFontCached(display, kFont13);
    XFontStruct* large = loadFontCached(display, "-misc-fixed-medium-r-normal--20-*");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    const int smallWidth = textWidth(small, "Stop");
    const int largeWidth = textWidth(large, "Stop");
    EXPECT_LT(smallWidth, largeWidth);
    EXPECT_EQ(textWidth(small, "Stop"), smallWidth);
    EXPECT_EQ(textAndColourCaches.widths.size(), 2u);
}

// A font's tag is one byte: past 256 fonts measured, a new one is measured
// without the cache, and rightly.
TEST_F(ColoursX, FontsPastTheTagsAreMeasuredUncached) {
    XFontStruct* font = loadFontCached(display, kFont13);
    ASSERT_NE(font, nullptr);
    for (Font other = 1; textAndColourCaches.widthFonts.size() < 256; ++other)
        if (other != font->fid) textAndColourCaches.widthFonts.push_back(other);
    EXPECT_EQ(textWidth(font, "Stop"), 28);
    EXPECT_EQ(textWidth(font, "Stop"), 28);
    EXPECT_TRUE(textAndColourCaches.widths.empty());
    EXPECT_EQ(textAndColourCaches.widthFonts.size(), 256u);
}

TEST_F(ColoursX, NoCacheDecisionReadsExactWordsOnce) {
    struct Case {
        const char* value; // null: unset
        bool bypassed;
    } cases[] = {
        {"1", true}, {"on", true}, {nullptr, false}, {"", false},    {"0", false},
        {"ON", false}, {"true", false}, {"1 ", false}, {"off", false},
    };
    for (const Case& c : cases) {
        resetTextAndColourCaches();
        if (c.value) {
            setenv("ORVANTIS_NO_CACHE", c.value, 1);
        } else {
            unsetenv("ORVANTIS_NO_CACHE");
        }
        toolkitSettings() = readToolkitSettings();
        EXPECT_EQ(cachesBypassed(), c.bypassed) << (c.value ? c.value : "(unset)");
    }
    // Once decided the variable is not read again.
    resetTextAndColourCaches();
    unsetenv("ORVANTIS_NO_CACHE");
    toolkitSettings() = readToolkitSettings();
    allocColour(display, dc.screen, 1, 2, 3);
    setenv("ORVANTIS_NO_CACHE", "1", 1);
    EXPECT_FALSE(cachesBypassed());
    EXPECT_FALSE(toolkitSettings().cachesOff);
}

TEST_F(ColoursX, DisabledCachesStoreNothing) {
    setenv("ORVANTIS_NO_CACHE", "on", 1);
    toolkitSettings() = readToolkitSettings();
    EXPECT_EQ(allocColour(display, dc.screen, 0, 255, 0), 0x00FF00u);
    XFontStruct* font = loadFontCached(display, kFont13);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(textWidth(font, "abc"), 21);
    addStyle(dc, "default", Rgb{1, 1, 1}, Rgb{2, 2, 2}, Rgb{3, 3, 3}, Rgb{4, 4, 4}, 6, 1, kFont13);
    EXPECT_EQ(dc.styles.size(), 1u);
    EXPECT_TRUE(textAndColourCaches.colours.empty());
    EXPECT_TRUE(textAndColourCaches.fonts.empty());
    EXPECT_TRUE(textAndColourCaches.widths.empty());
}
