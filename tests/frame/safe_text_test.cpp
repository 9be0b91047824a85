// Outside text made safe to show: escapes for every control character and
// malformed byte, one line whatever the input, cuts between whole characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "frame/safe_text.h"

namespace {

// Whether text is well-formed UTF-8 without a C0/C1 control or DEL.
bool isShownForm(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7F) return false;
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint >= 0x80 && codePoint <= 0x9F) return false;
        at += length;
    }
    return true;
}

TEST(SafeText, ShowsEveryDangerousCharacterAsAVisibleEscape) {
    struct Case {
        const char* name;
        std::string input;
        std::string shown;
    };
    const Case cases[] = {
        {"plain ASCII stays", "sda1 /mnt/data", "sda1 /mnt/data"},
        {"UTF-8 stays", "/mnt/d\xC3\xA4ta \xE2\x82\xAC \xF0\x9F\x92\xBE", "/mnt/d\xC3\xA4ta \xE2\x82\xAC \xF0\x9F\x92\xBE"},
        {"clear screen", "\x1b[2Jsda", "\\x1b[2Jsda"},
        {"OSC title set", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"fake table row", "sda\nsdb 0 0 0", "sda\\nsdb 0 0 0"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI as UTF-8", "a\xC2\x9B" "2J", "a\\u009b2J"},
        {"raw C1 byte", "a\x9b" "2J", "a\\x9b2J"},
        {"bidi override", "abc\xE2\x80\xAE" "fdp.exe", "abc\\u202efdp.exe"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"truncated at the end", "ab\xE2\x82", "ab\\xe2\\x82"},
        {"backslash kept", "a\\nb", "a\\nb"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safeText(c.input), c.shown) << c.name;
        EXPECT_EQ(safeTextWidth(c.input), safeTextWidth(c.shown)) << c.name;
        EXPECT_TRUE(isShownForm(safeText(c.input))) << c.name;
    }
}

TEST(SafeText, CutsBetweenWholeCharactersAndNeverInsideAnEscape) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t limit;
        std::string cut;
        std::string elided;
    };
    const Case cases[] = {
        {"fits", "abcdef", 6, "abcdef", "abcdef"},
        {"one too long", "abcdefg", 6, "abc...", "ab...g"},
        {"multi-byte head", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F" "xyz", 6, "\xC3\xA4\xC3\xB6\xC3\xBC...", "\xC3\xA4\xC3\xB6...z"},
        {"escape does not fit whole", "ab\x1b" "cdefgh", 7, "ab...", "ab...gh"},
        {"limit below the ellipsis", "abcdef", 2, "..", ".."},
        {"limit zero", "abcdef", 0, "", ""},
        {"long mount point", "/srv/" + std::string(200, 'x') + "/data", 16, "/srv/xxxxxxxx...", "/srv/xx...x/data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safeTextCut(c.input, c.limit), c.cut) << c.name;
        EXPECT_EQ(safeTextElided(c.input, c.limit), c.elided) << c.name;
        EXPECT_LE(safeTextWidth(safeTextCut(c.input, c.limit)), c.limit) << c.name;
        EXPECT_LE(safeTextWidth(safeTextElided(c.input, c.limit)), c.limit) << c.name;
    }
}

TEST(Utf8CutOffset, StopsBeforeAPartialCharacter) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x92\xBE";  // 1 + 2 + 3 + 4 bytes
    struct Case {
        std::size_t maxBytes, offset;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
    for (const Case& c : cases) EXPECT_EQ(utf8CutOffset(text, c.maxBytes), c.offset) << c.maxBytes;
    EXPECT_EQ(utf8CutOffset("ab\x80\x80" "c", 3), 3u) << "a stray continuation byte is a character of its own";
}

TEST(MaskUrlUserinfo, HidesEveryPartOfAPasswordAndNothingElse) {
    struct Case {
        const char* input;
        const char* shown;
    };
    const Case cases[] = {
        {"http://alice:S3cr3tPW@127.0.0.1:9090/", "http://***@127.0.0.1:9090/"},
        {"--promethues=http://alice:S3cr3tPW@prom:9090", "--promethues=http://***@prom:9090"},
        {"http://alice:1234#secret@127.0.0.1:9090", "http://***@127.0.0.1:9090"},
        {"http://alice:a/b@c@host/path", "http://***@host/path"},
        {"https://bob@host", "https://***@host"},
        {"--interval=alice:pw@host", "--interval=***@host"},
        {"alice:pw@host:9090", "***@host:9090"},
        {"two words http://u:p@a and https://v:q@b", "two words http://***@a and https://***@b"},
        {"http://host:9090/", "http://host:9090/"},
        {"--logging=me@host.csv", "--logging=me@host.csv"},
        {"user@example.org", "user@example.org"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(maskUrlUserinfo(c.input), c.shown) << c.input;
    EXPECT_EQ(shownArgument("--x=http://u:pw@h/\x1b[2J"), "--x=http://***@h/\\x1b[2J");
}

// Random bytes, weighted towards the troublesome ranges: whatever comes in,
// the shown form is valid UTF-8 without controls, and the cuts keep their
// limit and are prefixes/suffixes of it.
TEST(SafeText, AnyBytesGiveOneLineOfValidText) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const unsigned char pool[] = {0x00, 0x07, 0x0A, 0x0D, 0x1B, 0x41, 0x5C, 0x7F, 0x80, 0x9B, 0xBF,
                                  0xC2, 0xC3, 0xE2, 0xED, 0xF0, 0xF4, 0xF8, 0xFF, 0x80, 0xA8, 0xAE};
    for (int round = 0; round < 2000; ++round) {
        std::string input(random() % 40, '\0');
        for (char& byte : input) byte = static_cast<char>(pool[random() % sizeof pool]);
        const std::string shown = safeText(input);
        ASSERT_TRUE(isShownForm(shown)) << "seed " << seed << " round " << round;
        const std::size_t limit = random() % 20;
        const std::string cut = safeTextCut(input, limit), elided = safeTextElided(input, limit);
        ASSERT_TRUE(isShownForm(cut) && isShownForm(elided)) << "seed " << seed << " round " << round;
        ASSERT_LE(safeTextWidth(cut), limit) << "seed " << seed << " round " << round;
        ASSERT_LE(safeTextWidth(elided), limit) << "seed " << seed << " round " << round;
        if (safeTextWidth(input) > limit && limit > kSafeTextEllipsis.size()) {
            const std::string head = cut.substr(0, cut.size() - kSafeTextEllipsis.size());
            ASSERT_EQ(shown.compare(0, head.size(), head), 0) << "seed " << seed << " round " << round;
        }
    }
}

}  // namespace
