#include "toolkit/text_width_table.h"

#include <functional>
#include <limits>

namespace {

std::uint32_t keyHash(std::string_view key) {
    const std::size_t h = std::hash<std::string_view>()(key);
    // Both halves, so that a table index (the low bits) depends on all of it.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The slot that holds `key`, or the empty slot where it would go.
std::size_t slotFor(const TextWidthTable& table, std::string_view key, std::uint32_t hash) {
    const std::size_t mask = table.slots.size() - 1;
    std::size_t i = hash & mask;
    for (;;) {
        const TextWidthTable::Slot& slot = table.slots[i];
        if (slot.length == 0) return i;
        if (slot.hash == hash && slot.length == key.size() &&
            std::string_view(table.keys).substr(slot.offset, slot.length) == key)
            return i;
        i = (i + 1) & mask;
    }
}

void grow(TextWidthTable& table) {
    std::vector<TextWidthTable::Slot> old;
    old.swap(table.slots);
    table.slots.assign(old.empty() ? 64 : old.size() * 2, TextWidthTable::Slot{});
    const std::size_t mask = table.slots.size() - 1;
    for (const TextWidthTable::Slot& slot : old) {
        if (slot.length == 0) continue;
        std::size_t i = slot.hash & mask;
        while (table.slots[i].length != 0) i = (i + 1) & mask;
        table.slots[i] = slot;
    }
}

} // namespace

bool TextWidthTable::find(std::string_view key, int& width) const {
    if (count == 0) return false;
    const Slot& slot = slots[slotFor(*this, key, keyHash(key))];
    if (slot.length == 0) return false;
    width = slot.width;
    return true;
}

void TextWidthTable::insert(std::string_view key, int width) {
    constexpr std::size_t kMostKeyBytes = std::numeric_limits<std::uint32_t>::max();
    if (key.empty() || key.size() > kMostKeyBytes - keys.size()) return;
    if ((count + 1) * 4 > slots.size() * 3) grow(*this);
    const std::uint32_t hash = keyHash(key);
    Slot& slot = slots[slotFor(*this, key, hash)];
    if (slot.length != 0) return;
    slot.hash = hash;
    slot.length = static_cast<std::uint32_t>(key.size());
    slot.offset = static_cast<std::uint32_t>(keys.size());
    slot.width = width;
    keys.append(key.data(), key.size());
    ++count;
}

void TextWidthTable::clear() {
    std::string().swap(keys);
    std::vector<Slot>().swap(slots);
    count = 0;
}
