// Room of containers: given back exactly, and taken in a few sizes for the
// vectors made afresh every sample.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/spare_room.h"

TEST(SpareRoom, RoomComesInPowersOfTwoFromEight) {
    const struct {
        std::size_t n, room;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {64, 64}, {65, 128}, {120, 128}, {1000, 1024}, {4097, 8192}};
    for (const auto& c : cases) EXPECT_EQ(roomInFewSizes(c.n), c.room) << c.n;
}

// A history one value longer at every sample, copied every sample, takes
// blocks of five sizes on its way to 120 values, not one of each length;
// every copy holds what it copied.
TEST(SpareRoom, CopiesOfAGrowingHistoryTakeAFewSizesOfRoom) {
    std::vector<double> history;
    std::vector<double> kept;
    std::set<std::size_t> rooms;
    std::set<std::size_t> freshRooms;
    for (int n = 1; n <= 120; ++n) {
        history.push_back(n * 1.5);
        copyInFewSizes(kept, history);
        ASSERT_EQ(kept, history);
        rooms.insert(kept.capacity());
        const std::vector<double> fresh = copiedInFewSizes(history);
        ASSERT_EQ(fresh, history);
        freshRooms.insert(fresh.capacity());
    }
    EXPECT_EQ(rooms, (std::set<std::size_t>{8, 16, 32, 64, 128}));
    EXPECT_EQ(freshRooms, rooms);

    // Copying a shorter one keeps the room it has.
    copyInFewSizes(kept, std::vector<double>{1.0, 2.0});
    EXPECT_EQ(kept, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(kept.capacity(), 128u);
}

TEST(SpareRoom, ReservingKeepsTheElementsAndGivingBackLeavesExactRoom) {
    std::vector<std::string> labels = {"-2s", "-1s", "now"};
    reserveInFewSizes(labels, 100);
    EXPECT_EQ(labels, (std::vector<std::string>{"-2s", "-1s", "now"}));
    EXPECT_EQ(labels.capacity(), 128u);
    reserveInFewSizes(labels, 10); // enough room already
    EXPECT_EQ(labels.capacity(), 128u);
    giveBackSpareRoom(labels);
    EXPECT_EQ(labels, (std::vector<std::string>{"-2s", "-1s", "now"}));
    EXPECT_EQ(labels.capacity(), 3u);
}

// A key a few bytes longer at every sample, copied afresh every sample (the
// key a graph's move starts from): its room comes in powers of two beyond
// the string's own short buffer, and every copy is the key.
TEST(SpareRoom, CopiesOfAGrowingKeyTakeAFewSizesOfRoom) {
    std::string key;
    std::set<std::size_t> rooms;
    for (int n = 1; n <= 120; ++n) {
        key += "v" + std::to_string(n * 7) + ";";
        std::string fresh;
        copyInFewSizes(fresh, key);
        ASSERT_EQ(fresh, key);
        if (fresh.capacity() > std::string().capacity()) rooms.insert(fresh.capacity());
    }
    EXPECT_EQ(rooms, (std::set<std::size_t>{32, 64, 128, 256, 512, 1024}));
    // Into a string with room enough: the room stays.
    std::string kept;
    copyInFewSizes(kept, key);
    const std::size_t room = kept.capacity();
    copyInFewSizes(kept, "short");
    EXPECT_EQ(kept, "short");
    EXPECT_EQ(kept.capacity(), room);
}
