#include "toolkit/text_width_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

std::size_t keyHash(std::string_view key) {
    const std::size_t h = std::hash<std::string_view>()(key);
    // Both halves, so that a table index (the low bits) depends on all of it.
    return h ^ (h >> 32);
}

std::string_view storedKey(const TextWidthTable& table, const TextWidthTable::Slot& slot) {
    return std::string_view(table.keys).substr(slot.offset, slot.length);
}

// The slot that holds `key`, or the empty slot where it would go. Without a
// stored hash, a slot is told apart by its length first: only keys of the
// same length have their bytes compared.
std::size_t slotFor(const TextWidthTable& table, std::string_view key) {
    const std::size_t mask = table.slots.size() - 1;
    std::size_t i = keyHash(key) & mask;
    for (;;) {
        const TextWidthTable::Slot& slot = table.slots[i];
        if (slot.length == 0) return i;
        if (slot.length == key.size() && std::memcmp(table.keys.data() + slot.offset, key.data(), key.size()) == 0)
            return i;
        i = (i + 1) & mask;
    }
}

// Twice the slots, every key placed again by its hash worked out anew:
// growing is rare (a few times per filling), finding is not.
void grow(TextWidthTable& table) {
    std::vector<TextWidthTable::Slot> old;
    old.swap(table.slots);
    table.slots.assign(old.empty() ? 64 : old.size() * 2, TextWidthTable::Slot{});
    const std::size_t mask = table.slots.size() - 1;
    for (const TextWidthTable::Slot& slot : old) {
        if (slot.length == 0) continue;
        std::size_t i = keyHash(storedKey(table, slot)) & mask;
        while (table.slots[i].length != 0) i = (i + 1) & mask;
        table.slots[i] = slot;
    }
}

} // namespace

bool TextWidthTable::find(std::string_view key, int& width) const {
    if (count == 0 || key.empty()) return false;
    const Slot& slot = slots[slotFor(*this, key)];
    if (slot.length == 0) return false;
    width = slot.width;
    return true;
}

void TextWidthTable::insert(std::string_view key, int width) {
    constexpr std::size_t kMostKeyBytes = std::numeric_limits<std::uint32_t>::max();
    if (key.empty() || key.size() > std::numeric_limits<std::uint16_t>::max() ||
        key.size() > kMostKeyBytes - keys.size() || width < std::numeric_limits<std::int16_t>::min() ||
        width > std::numeric_limits<std::int16_t>::max())
        return;
    if ((count + 1) * 4 > slots.size() * 3) grow(*this);
    Slot& slot = slots[slotFor(*this, key)];
    if (slot.length != 0) return;
    slot.offset = static_cast<std::uint32_t>(keys.size());
    slot.length = static_cast<std::uint16_t>(key.size());
    slot.width = static_cast<std::int16_t>(width);
    keys.append(key.data(), key.size());
    ++count;
}

void TextWidthTable::clear() {
    keys.clear();
    std::fill(slots.begin(), slots.end(), Slot{});
    count = 0;
}
