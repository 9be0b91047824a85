// Handing back a container's spare room, for the readers that keep their
// tables across readings (stats/diskstats.cpp, stats/topology.cpp) and must
// not keep a larger machine's room. The program is built without exceptions,
// and then the C++ library's shrink_to_fit does nothing: it only tries the
// smaller copy inside a try block. This makes the copy itself.
#pragma once

#include <utility>

// Leaves `c` with the same elements in room of exactly their size (as the
// container's constructor from a range allocates it).
template <typename Container>
void giveBackSpareRoom(Container& c) {
    if (c.capacity() == c.size()) return;
    Container exact(c.begin(), c.end());
    c.swap(exact);
}
