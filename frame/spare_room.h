// A container's room: handing back what is spare, for the readers that keep
// their tables across readings (stats/diskstats.cpp, stats/topology.cpp) and
// must not keep a larger machine's room; and room in a few sizes for the
// vectors made afresh every sample (the histories of stats/activity.cpp and
// the graph's copies and polylines, widgets/graph.cpp, graph_scroll.cpp).
//
// The program is built without exceptions, and then the C++ library's
// shrink_to_fit does nothing: it only tries the smaller copy inside a try
// block. giveBackSpareRoom makes the copy itself.
//
// glibc's allocator keeps the last few freed blocks of every small size for
// its thread, and gives them only to requests of that very size. A vector
// made every sample one element longer than the last, while the graph's
// history fills, leaves a block of each of a hundred sizes there, kept for
// the rest of the run: a window's heap grew by some 250 KiB so. Room in
// powers of two comes in a few sizes, and their blocks are taken again.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Leaves `c` with the same elements in room of exactly their size (as the
// container's constructor from a range allocates it).
template <typename Container>
void giveBackSpareRoom(Container& c) {
    if (c.capacity() == c.size()) return;
    Container exact(c.begin(), c.end());
    c.swap(exact);
}

// Room for n elements: n rounded up to a power of two, at least 8.
inline std::size_t roomInFewSizes(std::size_t n) {
    std::size_t room = 8;
    while (room < n) room *= 2;
    return room;
}

// Makes room for n elements in `v` (keeping its elements), in a few sizes.
template <typename T>
void reserveInFewSizes(std::vector<T>& v, std::size_t n) {
    if (v.capacity() < n) v.reserve(roomInFewSizes(n));
}

// `to` made a copy of `from`, growing its room in a few sizes.
template <typename T>
void copyInFewSizes(std::vector<T>& to, const std::vector<T>& from) {
    if (to.capacity() < from.size()) {
        std::vector<T> room;
        room.reserve(roomInFewSizes(from.size()));
        to.swap(room);
    }
    to.assign(from.begin(), from.end());
}

// `to` made a copy of the string `from`, growing its room in a few sizes:
// the keys as long as a graph's history.
inline void copyInFewSizes(std::string& to, const std::string& from) {
    if (to.capacity() < from.size()) {
        std::string room;
        room.reserve(roomInFewSizes(from.size()));
        to.swap(room);
    }
    to.assign(from);
}

// A copy of `from` in room of a few sizes.
template <typename T>
std::vector<T> copiedInFewSizes(const std::vector<T>& from) {
    std::vector<T> to;
    copyInFewSizes(to, from);
    return to;
}
