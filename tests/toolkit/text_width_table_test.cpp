/*
 * Checks a table that maps byte-string keys to text widths, where find reports a hit and fills in
 * the width, and insert adds an entry. The keys are built from a font number and a text, and the
 * table must tell them apart by their whole bytes. A long random run compares it with a standard
 * hash map; other tests look at its storage directly to see that clearing keeps the memory, and
 * try keys and widths on both sides of the limits.
 */
#include "toolkit/text_width_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>

namespace {

// The NUL ends the number, so font 7 with "1abc" and font 71 with "abc" stay different keys. It is
// built by count because a "\0" literal would append nothing.
std::string key(unsigned fontId, const std::string& text) { return std::to_string(fontId) + std::string(1, '\0') + text; }

// Keys that differ only where a hash node's string compare would tell them
// apart: a prefix, a NUL inside, another font, a byte past the end.
TEST(TextWidthTable, KeysAreTheirWholeBytes) {
    TextWidthTable table;
    struct Case {
        std::string key;
        int width;
    } cases[] = {
        {key(7, "abc"), 21},
        {key(7, "ab"), 14},
        {key(7, "abcd"), 28},
        {key(17, "abc"), 30},
        {key(71, "bc"), 16},
        {key(7, std::string("a\0c", 3)), 22},
        {key(7, ""), 0},
    };
    for (const Case& c : cases) table.insert(c.key, c.width);
    EXPECT_EQ(table.size(), std::size(cases));
    for (const Case& c : cases) {
        int width = -1;
        ASSERT_TRUE(table.find(c.key, width)) << c.key.size();
        EXPECT_EQ(width, c.width);
    }
    int width = -1;
    EXPECT_FALSE(table.find(key(7, "a"), width));
    EXPECT_FALSE(table.find(key(1, "abc"), width));
    EXPECT_FALSE(table.find("", width));
    // Three misses have left the caller's variable alone; find writes it on a hit.
    EXPECT_EQ(width, -1);
}

// The table against a hash map over a growing, shrinking run of keys drawn
// from a small alphabet, so that many share prefixes and table indexes.
TEST(TextWidthTable, AnswersAsAHashMapDoes) {
    const unsigned seed = std::random_device()();
    // The seed differs from run to run, so it is printed to let a failure be repeated.
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    TextWidthTable table;
    std::unordered_map<std::string, int> expected;
    for (int step = 0; step < 40000; ++step) {
        std::string text;
        const int length = static_cast<int>(random() % 6);
        // Picks a, b, NUL or a dot. With up to five characters and three fonts there are 4095
        // possible keys, so 40000 steps meet many of them again.
        for (int i = 0; i < length; ++i) text.push_back("ab\0."[random() % 4]);
        const std::string k = key(random() % 3, text);
        int width = -1;
        const auto found = expected.find(k);
        ASSERT_EQ(table.find(k, width), found != expected.end()) << "seed " << seed << " step " << step;
        if (found != expected.end()) {
            ASSERT_EQ(width, found->second) << "seed " << seed << " step " << step;
        } else {
            // Insertion follows a miss, so a key goes in once between two clearings; inserting a
            // stored key again is not tried here.
            const int w = static_cast<int>(random() % 1000);
            table.insert(k, w);
            expected.emplace(k, w);
        }
        ASSERT_EQ(table.size(), expected.size());
        // Happens about eight times in a run, at random fill levels.
        if (random() % 5000 == 0) {
            table.clear();
            expected.clear();
            EXPECT_TRUE(table.empty());
        }
    }
}

TEST(TextWidthTable, ClearingKeepsTheRoom) {
    TextWidthTable table;
    for (int i = 0; i < 9000; ++i) table.insert(key(5, "sample " + std::to_string(i)), i);
    EXPECT_EQ(table.size(), 9000u);
    // At most three quarters of the slots are in use: 9000 keys need at least 12000 slots.
    EXPECT_LE(table.size() * 4, table.slots.size() * 3);
    const std::size_t keyRoom = table.keys.capacity();
    const std::size_t slots = table.slots.size();
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.keyBytes(), 0u);
    EXPECT_EQ(table.keys.capacity(), keyRoom);
    EXPECT_EQ(table.slots.size(), slots);
    int width = -1;
    // The slots are still there, but what they held before the clearing must no longer be found.
    EXPECT_FALSE(table.find(key(5, "sample 1"), width));
    table.insert(key(5, "sample 1"), 3);
    EXPECT_TRUE(table.find(key(5, "sample 1"), width));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(table.size(), 1u);
}

// What the slots cannot hold is left out, and the table goes on.
TEST(TextWidthTable, KeysAndWidthsBeyondTheSlotsAreNotStored) {
    struct Case {
        const char* what;
        std::string key;
        int width;
        bool stored;
    } cases[] = {
        {"the longest key", std::string(65535, 'k'), 7, true},
        {"a byte longer", std::string(65536, 'l'), 7, false},
        {"the widest width", key(1, "wide"), 32767, true},
        {"a pixel wider", key(1, "wider"), 32768, false},
        {"the most negative width", key(1, "left"), -32768, true},
        {"a pixel below", key(1, "lefter"), -32769, false},
        {"an empty key", "", 3, false},
    };
    // One table serves the whole list, so a refused entry must also leave the count of those
    // before it unchanged.
    TextWidthTable table;
    std::size_t stored = 0;
    for (const Case& c : cases) {
        table.insert(c.key, c.width);
        // Adds 1 for a stored case and 0 for a refused one.
        stored += c.stored;
        int width = 0;
        EXPECT_EQ(table.find(c.key, width), c.stored) << c.what;
        if (c.stored) {
            EXPECT_EQ(width, c.width) << c.what;
        }
        EXPECT_EQ(table.size(), stored) << c.what;
    }
    table.insert(key(1, "after"), 35);
    int width = 0;
    EXPECT_TRUE(table.find(key(1, "after"), width));
    EXPECT_EQ(width, 35);
}

} // namespace
