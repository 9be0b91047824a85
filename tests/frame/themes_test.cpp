// The theme table: exact lookup, the printed list, and the palette columns in
// their documented order.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "frame/themes.h"
#include "support/test_support.h"

namespace {

std::string printedList() {
    // The whole list is printed into a captured stream and handed back as one string, so a
    // difference in a blank or line end shows in the comparison.
    testsupport::StreamCapture out;
    printThemeList(out.stream);
    return out.text();
}

TEST(FindTheme, LookupIsExactAndCaseSensitive) {
    ASSERT_NE(findTheme("nord"), nullptr);
    EXPECT_STREQ(findTheme("nord")->name, "nord");
    // Comparing addresses shows that the lookup returns the row inside kThemes itself and not a
    // copy. It also pins two positions, so moving rows 0 or 11 in the table breaks these lines.
    EXPECT_EQ(findTheme("solarized-light"), &kThemes[11]);
    EXPECT_EQ(findTheme("github-dark"), &kThemes[0]);
    // The near misses cover the empty string, changed case, a blank on either side, a name cut
    // short, a name with a letter added, and the beginning shared by the two solarized themes.
    for (const char* miss : {"", "Nord", "NORD", "nord ", " nord", "nor", "nordx", "solarized"})
        EXPECT_EQ(findTheme(miss), nullptr) << "'" << miss << "'";
}

TEST(FindTheme, EveryRowIsFoundByItsOwnName) {
    std::set<std::string> names;
    for (const Theme& theme : kThemes) {
        EXPECT_EQ(findTheme(theme.name), &theme) << theme.name;
        names.insert(theme.name);
    }
    // A set drops duplicates, so its size equals kThemeCount only if the names are distinct and
    // the constant agrees with the number of rows in the table.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThemeCount));
}

TEST(PrintThemeList, MatchesTheExpectedListByteForByte) {
    EXPECT_EQ(printedList(), testsupport::readFile(testsupport::fixturePath("frame-theme-list.txt")));
}

// One colour from each palette column, spread over different rows, so that a
// shifted column or a swapped row shows.
TEST(Palettes, ColumnsHoldTheDocumentedColours) {
    struct Case {
        const char* theme;
        const char* field;
        // A pointer to member lets one loop read a different palette column for each case; field
        // only names that column in a failure message.
        Rgb Palette::*member;
        Rgb expected;
    };
    const Case cases[] = {
        {"github-dark", "background", &Palette::background, {0x0D, 0x11, 0x17}},
        {"one-dark", "foreground", &Palette::foreground, {0xAB, 0xB2, 0xBF}},
        {"dracula", "surface", &Palette::surface, {0x34, 0x37, 0x46}},
        {"monokai", "accent", &Palette::accent, {0x66, 0xD9, 0xEF}},
        {"tokyo-night", "selection", &Palette::selection, {0x29, 0x2E, 0x42}},
        {"catppuccin-mocha", "border", &Palette::border, {0x58, 0x5B, 0x70}},
        {"nord", "muted", &Palette::muted, {0xD8, 0xDE, 0xE9}},
        {"solarized-dark", "green", &Palette::green, {0x85, 0x99, 0x00}},
        {"gruvbox-dark", "yellow", &Palette::yellow, {0xFA, 0xBD, 0x2F}},
        {"github-light", "red", &Palette::red, {0xCF, 0x22, 0x2E}},
        {"catppuccin-latte", "background", &Palette::background, {0xEF, 0xF1, 0xF5}},
        {"solarized-light", "green", &Palette::green, {0x6B, 0x7F, 0x00}},
        {"solarized-light", "muted", &Palette::muted, {0x65, 0x7B, 0x83}},
    };
    for (const Case& c : cases) {
        const Theme* theme = findTheme(c.theme);
        ASSERT_NE(theme, nullptr) << c.theme;
        // The member operators bind more tightly than the pointer-to-member one, so this reads the
        // chosen column of theme->palette without parentheses.
        EXPECT_EQ(theme->palette.*c.member, c.expected) << c.theme << " " << c.field;
    }
}

TEST(Palettes, SwatchesInOrder) {
    const Rgb mocha[8] = {{0x89, 0xB4, 0xFA}, {0xA6, 0xE3, 0xA1}, {0xF9, 0xE2, 0xAF}, {0xF3, 0x8B, 0xA8},
                          {0xCB, 0xA6, 0xF7}, {0x94, 0xE2, 0xD5}, {0xFA, 0xB3, 0x87}, {0xF5, 0xC2, 0xE7}};
    const Theme* theme = findTheme("catppuccin-mocha");
    ASSERT_NE(theme, nullptr);
    // Swatches are indexed from 0 but numbered from 1 in the failure message, so "swatch 8" means
    // index 7.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(theme->palette.swatches[i], mocha[i]) << "swatch " << i + 1;
    EXPECT_EQ(findTheme("gruvbox-dark")->palette.swatches[7], (Rgb{0xEB, 0xDB, 0xB2}));
    EXPECT_EQ(findTheme("github-light")->palette.swatches[0], (Rgb{0x09, 0x69, 0xDA}));
}

TEST(Themes, TitlesAndDarkFlags) {
    EXPECT_STREQ(findTheme("catppuccin-mocha")->title, "Catppuccin Mocha");
    EXPECT_STREQ(findTheme("github-light")->title, "GitHub Light");
    int light = 0;
    for (const Theme& theme : kThemes) light += theme.dark ? 0 : 1;
    // This is a count over the whole table, so adding or removing a light theme means changing the
    // number here.
    EXPECT_EQ(light, 3);
    EXPECT_FALSE(findTheme("solarized-light")->dark);
    EXPECT_TRUE(findTheme("nord")->dark);
}

}  // namespace
