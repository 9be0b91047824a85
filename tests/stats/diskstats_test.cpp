// The diskstats readers against fixture files in the kernel formats (11, 15 and
// 17 counters) and against damaged files: which lines are accepted, which
// discard counters each field count yields, the result codes and the totals.
#include "stats/diskstats.h"

// gtest before the support header: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Record {
    std::string name;
    std::uint64_t discards;
    std::uint64_t sectorsDiscarded;
    std::uint64_t discardMs;
};

struct ReaderCase {
    const char* fixture;
    int result;
    std::vector<Record> leading; // the first records of the table, in order
    std::vector<std::string> totals;
};

std::string path(const char* fixture) { return testsupport::fixturePath(std::string("diskstats/") + fixture); }

const std::string kLong63(63, 'b');

const ReaderCase kReaderCases[] = {
    // Old kernels: every line stored with zero discard counters, but -2 tells the
    // caller to ignore the table.
    {"kernel-11-counters",
     NoDiscardCounters,
     {{"sda", 0, 0, 0}, {"sda1", 0, 0, 0}, {"nvme0n1", 0, 0, 0}, {"loop0", 0, 0, 0}, {"ram0", 0, 0, 0}, {"dm-0", 0, 0, 0}},
     {"85700344", "204585484"}},
    {"kernel-15-counters",
     6,
     {{"sda", 5120, 8912384, 2210}, {"sda1", 5100, 8900000, 2200}, {"nvme0n1", 20110, 41230336, 8811},
      {"loop0", 0, 0, 0}, {"ram0", 0, 0, 0}, {"dm-0", 4988, 8800000, 2301}},
     {"85700344", "204585484"}},
    {"kernel-17-counters",
     6,
     {{"sda", 5120, 8912384, 2210}, {"sda1", 5100, 8900000, 2200}, {"nvme0n1", 20110, 41230336, 8811},
      {"loop0", 0, 0, 0}, {"ram0", 0, 0, 0}, {"dm-0", 4988, 8800000, 2301}},
     {"85700344", "204585484"}},
    // Field counts 15, 16 and 17 keep what they have but never mark the file.
    {"cut-lines", NoDiscardCounters, {{"sda", 5120, 0, 0}, {"sdb", 5120, 0, 0}, {"sdc", 5120, 8912384, 0}},
     {"38653566", "106683720"}},
    // 10 fields: too short for the discard reader, enough for the totals; 9: neither.
    {"ten-fields", 0, {}, {"12884522", "35561240"}},
    {"many-devices", 300, {{"dev0", 0, 0, 0}, {"dev1", 1, 8, 1}}, {"300", "600"}},
    // The 70-character name leaves letters for the first counter (rejected); the
    // 64th character of the other name, a digit, becomes counter 1 and shifts the rest.
    {"long-name", 2, {{kLong63, 980345, 12, 8912384}, {"sdc", 5120, 8912384, 2210}},
     {"12924733", "35781581"}},
    {"empty", 0, {}, {"0", "0"}},
    {"garbage", 0, {}, {"0", "0"}},
    {"wrapping-totals", NoDiscardCounters, {{"sda", 0, 0, 0}, {"sdb", 0, 0, 0}}, {"1", "1"}},
    // A line longer than the 512-byte buffer is parsed piece by piece: its tail
    // here is a complete record of its own.
    {"overlong-line", 3, {{"sda", 5120, 8912384, 2210}, {"sdb", 5120, 8912384, 2210}, {"sdc", 5120, 8912384, 2210}},
     {"38653566", "106683720"}},
    {"does-not-exist", DiskstatsUnavailable, {}, {"0", "0"}},
};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, AcceptsLinesByFieldCount) {
    const ReaderCase& c = GetParam();
    // A table left over from a longer reading: emptied once the file opens,
    // untouched when it does not.
    DiskstatsReading table;
    for (int i = 0; i < 400; ++i) addDevice(table, i == 0 ? "stale" : "old");

    int result = readDiskstats(table, path(c.fixture).c_str());
    ASSERT_EQ(result, c.result);
    if (result >= 0) {
        EXPECT_EQ(table.devices.size(), static_cast<std::size_t>(result));
    }
    if (result == DiskstatsUnavailable) {
        EXPECT_EQ(table.devices.size(), 400u);
        EXPECT_STREQ(deviceName(table, 0), "stale");
    }
    ASSERT_GE(table.devices.size(), c.leading.size());
    for (std::size_t i = 0; i < c.leading.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(deviceName(table, i), std::string(c.leading[i].name));
        EXPECT_EQ(table.devices[i].discards, c.leading[i].discards);
        EXPECT_EQ(table.devices[i].sectorsDiscarded, c.leading[i].sectorsDiscarded);
        EXPECT_EQ(table.devices[i].discardMs, c.leading[i].discardMs);
    }
}

TEST_P(ReaderTest, SumsSectorTotals) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(readIoSectorTotals(path(c.fixture).c_str()), c.totals);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                             std::string name = info.param.fixture;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(ReadDiskstats, KeepsEveryDevice) {
    DiskstatsReading table;
    ASSERT_EQ(readDiskstats(table, path("many-devices").c_str()), 300);
    ASSERT_EQ(table.devices.size(), 300u);
    EXPECT_STREQ(deviceName(table, 255), "dev255");
    EXPECT_STREQ(deviceName(table, 299), "dev299");
    EXPECT_EQ(table.devices[299].discards, 299u);
    EXPECT_EQ(table.devices[299].sectorsDiscarded, 299u * 8);
}

// A machine with thousands of devices keeps two readings: the room a table
// keeps past its records is at most an eighth of them, whether it grew to
// the reading or was left larger by an earlier one, and a steady machine's
// next reading fits the room it has.
TEST(ReadDiskstats, KeepsRoomForTheReadingAndNotTwiceAsMuch) {
    const std::string dir = testsupport::makeScratchDir();
    DiskstatsReading reading;
    std::vector<DeviceCounters>& table = reading.devices;
    for (int devices : {10000, 300, 10000, 10000, 3}) {
        std::string text;
        for (int i = 0; i < devices; ++i)
            text += "   8 " + std::to_string(i) + " dev" + std::to_string(i) + " 1 0 2 3 4 0 5 6 0 7 8 9 0 10 11 0 0\n";
        testsupport::writeFile(dir + "/diskstats", text);
        const DeviceCounters* before = table.data();
        const std::size_t room = table.capacity();
        const char* namesBefore = reading.names.data();
        const std::size_t namesRoom = reading.names.capacity();
        ASSERT_EQ(readDiskstats(reading, (dir + "/diskstats").c_str()), devices);
        EXPECT_LE(table.capacity(), table.size() + table.size() / 8 + 16) << devices << " devices";
        if (room >= table.size() && room <= table.size() + table.size() / 8 + 16) {
            EXPECT_EQ(table.data(), before) << "the same machine again: no new room";
        }
        // The names likewise: no room kept from a larger machine, none made
        // again for the same one.
        const std::size_t names = reading.names.size();
        EXPECT_LE(reading.names.capacity(), names + names / 8 + 64) << devices << " devices";
        if (namesRoom >= names && namesRoom <= names + names / 8 + 64) {
            EXPECT_EQ(reading.names.data(), namesBefore) << "the same machine again: no new room for names";
        }
        EXPECT_STREQ(deviceName(reading, table.size() - 1), ("dev" + std::to_string(devices - 1)).c_str());
    }
    std::remove((dir + "/diskstats").c_str());
    rmdir(dir.c_str());
}

// The reader before it stopped using scanf: fgets into 512 bytes, sscanf on
// every piece. The fast reader must agree with it on any input.
int referenceRead(const std::string& file, DiskstatsReading& table) {
    clearReading(table);
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (!in) return DiskstatsUnavailable;
    char line[512];
    bool saw = false;
    while (std::fgets(line, sizeof line, in)) {
        unsigned major = 0, minor = 0;
        char name[64] = {};
        unsigned long long c[17] = {};
        int fields = std::sscanf(line,
                                 "%u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                                 "%llu %llu %llu",
                                 &major, &minor, name, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                                 &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15], &c[16]);
        if (fields <= 10) continue;
        DeviceCounters& d = addDevice(table, name);
        d.major = major;
        d.minor = minor;
        d.readsCompleted = c[0];
        d.discards = fields >= 15 ? c[11] : 0;
        d.discardsMerged = fields >= 16 ? c[12] : 0;
        d.sectorsDiscarded = fields >= 17 ? c[13] : 0;
        d.discardMs = fields >= 18 ? c[14] : 0;
        if (fields >= 18) saw = true;
    }
    std::fclose(in);
    if (table.devices.empty()) return 0;
    return saw ? static_cast<int>(table.devices.size()) : NoDiscardCounters;
}

// Kernel lines, and kernel lines with one thing wrong: signs, letters in
// numbers, numbers past 64 bits, long names, odd white space, NUL bytes,
// missing newlines, lines past the buffer.
std::string randomDiskstats(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto number = [&]() {
        std::string digits = std::to_string(random() % 10);
        int length = pick(8) == 0 ? 15 + pick(12) : pick(11);
        for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + pick(10));
        return digits;
    };
    const char* const blanks[] = {" ", " ", " ", "  ", "\t", " \r", "\v", "\f", "       "};
    const char* const oddities[] = {"-", "+", "x", "12ab", "", "\0", "\xff", "sda"};
    std::string text;
    int lines = 1 + pick(40);
    for (int l = 0; l < lines; ++l) {
        int fields = pick(6) == 0 ? pick(24) : 14 + pick(7);
        std::string line = pick(2) ? "   " : "";
        for (int f = 0; f < fields; ++f) {
            if (f > 0) line += blanks[pick(pick(3) == 0 ? 9 : 3)];
            if (f == 2) {
                int length = pick(10) == 0 ? 60 + pick(12) : 1 + pick(10);
                for (int i = 0; i < length; ++i) line += static_cast<char>(pick(4) == 0 ? '0' + pick(10) : 'a' + pick(26));
            } else {
                line += number();
            }
            if (pick(40) == 0) line += oddities[pick(8)];
        }
        if (pick(30) == 0) line += std::string(static_cast<std::size_t>(400 + pick(300)), pick(2) ? ' ' : '7');
        if (l + 1 < lines || pick(2)) line += "\n";
        text += line;
    }
    return text;
}

TEST(ReadDiskstats, AgreesWithScanfOnRandomInput) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("random diskstats seed %u\n", seed);
    std::mt19937 random(seed);
    const std::string file = testsupport::makeScratchDir() + "/diskstats";
    DiskstatsReading fastReading;
    DiskstatsReading slowReading;
    const std::vector<DeviceCounters>& fast = fastReading.devices;
    const std::vector<DeviceCounters>& slow = slowReading.devices;
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomDiskstats(random);
        testsupport::writeFile(file, text);
        int expected = referenceRead(file, slowReading);
        int result = readDiskstats(fastReading, file.c_str());
        ASSERT_EQ(result, expected) << "round " << round << ":\n" << text;
        ASSERT_EQ(fast.size(), slow.size()) << "round " << round << ":\n" << text;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_STREQ(deviceName(fastReading, i), deviceName(slowReading, i)) << "round " << round << " record " << i << ":\n" << text;
            ASSERT_EQ(fast[i].discards, slow[i].discards) << "round " << round << " record " << i << ":\n" << text;
            ASSERT_EQ(fast[i].sectorsDiscarded, slow[i].sectorsDiscarded) << "round " << round << ":\n" << text;
            ASSERT_EQ(fast[i].discardMs, slow[i].discardMs) << "round " << round << ":\n" << text;
            ASSERT_EQ(fast[i].discardsMerged, slow[i].discardsMerged) << "round " << round << ":\n" << text;
            ASSERT_EQ(fast[i].readsCompleted, slow[i].readsCompleted) << "round " << round << ":\n" << text;
            ASSERT_EQ(fast[i].major, slow[i].major) << "round " << round << ":\n" << text;
            ASSERT_EQ(fast[i].minor, slow[i].minor) << "round " << round << ":\n" << text;
        }
    }
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

} // namespace

namespace {

TEST(ReadDiskstats, KeepsTheDeviceNumberReadsCompletedAndMergedDiscards) {
    DiskstatsReading reading;
    const std::vector<DeviceCounters>& table = reading.devices;
    ASSERT_EQ(readDiskstats(reading, path("kernel-17-counters").c_str()), 6);
    EXPECT_EQ(table[0].major, 8u);
    EXPECT_EQ(table[0].minor, 0u);
    EXPECT_EQ(table[0].readsCompleted, 184312u);
    EXPECT_EQ(table[0].discardsMerged, 12u);
    EXPECT_EQ(table[2].major, 259u);
    EXPECT_EQ(table[2].discardsMerged, 0u);
}

} // namespace
