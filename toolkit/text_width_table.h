// The table behind the text-width cache (toolkit/colours.cpp): widths keyed
// by the font id's bytes followed by the text, hashed, with open addressing
// over one block of key bytes. A live window measures several texts it has
// not measured before every sample (status lines, legend values, list
// cells), and the cache keeps up to a little over 8192 of them before it is
// emptied. Kept as hash nodes, each entry cost a node, a string and a bucket
// (about 120 bytes for a status line); here it costs its key's bytes and a
// 16-byte slot. Main thread only, as the caches are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TextWidthTable {
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t length = 0; // 0: an empty slot (no key is empty)
        std::uint32_t offset = 0; // of the key in `keys`
        std::int32_t width = 0;
    };
    std::string keys;        // every stored key, one after another
    std::vector<Slot> slots; // a power of two of them, at most three quarters used
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // True with the stored width when `key` is in the table.
    bool find(std::string_view key, int& width) const;
    // Stores a key that is not in the table yet. A key too long for the
    // table's offsets (4 GiB of keys) is not stored: the caller measures it
    // again next time.
    void insert(std::string_view key, int width);
    // Empties the table and gives its memory back.
    void clear();
};
