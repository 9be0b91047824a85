// The table behind the text-width cache (toolkit/colours.cpp): widths keyed
// by a tag of the font followed by the text, with open addressing over one
// block of key bytes. A live window measures several texts it has not
// measured before every sample (status lines, legend values, list cells), so
// the cache is bounded by its keys' bytes as well as by their number, and
// each entry costs its key's bytes and an 8-byte slot. Main thread only, as
// the caches are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TextWidthTable {
    struct Slot {
        std::uint32_t offset = 0; // of the key in `keys`
        std::uint16_t length = 0; // 0: an empty slot (no key is empty)
        std::int16_t width = 0;
    };
    std::string keys;        // every stored key, one after another
    std::vector<Slot> slots; // a power of two of them, at most three quarters used
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t keyBytes() const { return keys.size(); }
    // True with the stored width when `key` is in the table.
    bool find(std::string_view key, int& width) const;
    // Stores a key that is not in the table yet. A key the slots cannot
    // hold (empty, longer than 65,535 bytes, past 4 GiB of keys, or with a
    // width beyond 16 bits) is not stored: the caller measures it again
    // next time.
    void insert(std::string_view key, int width);
    // Empties the table and keeps its room: a cache emptied at its bound
    // fills to the same bound again, in the same blocks.
    void clear();
};
