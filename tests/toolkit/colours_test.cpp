// Style resolution, the font failure line and text shortening, without a
// display (null fonts measure 8 pixels per byte).
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "toolkit/colours.h"

namespace {

Style named(const std::string& name, int cornerRadius) {
    Style s;
    s.name = name;
    s.cornerRadius = cornerRadius;
    return s;
}

} // namespace

TEST(ResolveStyle, FirstMatchingNameWins) {
    DrawContext dc;
    dc.styles = {named("default", 1), named("title", 2), named("title", 3)};
    EXPECT_EQ(resolveStyle(dc, "title").cornerRadius, 2);
    EXPECT_EQ(resolveStyle(dc, "default").cornerRadius, 1);
}

TEST(ResolveStyle, UnknownOrEmptyNameGivesActiveStyle) {
    DrawContext dc;
    dc.styles = {named("default", 1), named("title", 2)};
    dc.activeStyle = 1;
    EXPECT_EQ(resolveStyle(dc, "missing").cornerRadius, 2);
    EXPECT_EQ(resolveStyle(dc, "").cornerRadius, 2);
    EXPECT_EQ(resolveStyle(dc, "titl").cornerRadius, 2); // a prefix is no match
}

TEST(ResolveStyle, OutOfRangeActiveStyleIsResetToFirst) {
    DrawContext dc;
    dc.styles = {named("default", 1), named("title", 2)};
    for (int active : {5, 2, -1}) {
        dc.activeStyle = active;
        EXPECT_EQ(resolveStyle(dc, "").cornerRadius, 1) << active;
        EXPECT_EQ(dc.activeStyle, 0);
    }
}

TEST(ResolveStyle, EmptyListGivesEmptyStyle) {
    DrawContext dc;
    Style s = resolveStyle(dc, "default");
    EXPECT_EQ(s.lineWidth, 1);
    EXPECT_EQ(s.cornerRadius, 0);
    EXPECT_FALSE(s.hasRgb);
    EXPECT_EQ(s.font, nullptr);
    EXPECT_TRUE(s.name.empty());
}

TEST(FontFailureLine, NamesRequestedFontThenFallbacks) {
    EXPECT_EQ(fontFailureLine("-misc-none-*"), "Failed to load any font (tried: -misc-none-*, fixed, helvetica)\n");
    EXPECT_EQ(fontFailureLine(""), "Failed to load any font (tried: fixed, helvetica)\n");
}

TEST(TextWidthWithoutFont, EightPixelsPerByte) {
    EXPECT_EQ(textWidth(nullptr, ""), 0);
    EXPECT_EQ(textWidth(nullptr, "Top:"), 32);
    EXPECT_EQ(textWidth(nullptr, "\xc3\xa4"), 16); // one UTF-8 letter, two bytes
    EXPECT_EQ(fontHeight(nullptr), 0);
}

TEST(Ellipsize, ShortensByteByByte) {
    const std::string text = "Show example data"; // 17 bytes, 136 px
    struct Case {
        int available;
        std::string expected;
    } cases[] = {
        {136, text},
        {500, text},
        {135, "Show example ..."}, // 13 bytes + dots = 128 px
        {24, "..."},               // exactly the dots
        {23, "Sh"},                // below the dots: a bare prefix
        {7, ""},
        {0, ""},
        {-5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ellipsize(text, nullptr, c.available), c.expected) << c.available;
    }
    EXPECT_EQ(ellipsize("", nullptr, 10), "");
}
