// The topology reader against sysfs trees laid out as the kernel's: disks,
// partitions and stacked devices as they are described, names sysfs does not
// know, damaged trees (cycles, dangling and looping links, files that are not
// files, nonsense values) that must never hang or crash, and the cache that
// reads sysfs only for names a reading did not have before.
#include "stats/topology.h"
#include "stats/trim_runs.h"

// gtest before the support headers: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "support/sysfs_tree.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::SysfsTree;

// A laptop: LVM on dm-crypt on the second partition of an NVMe drive.
void laptop(SysfsTree& tree) {
    tree.disk("nvme0n1", "259:0", {512, 2199023255040ULL, false}, 1000215216);
    tree.partition("nvme0n1", "nvme0n1p1", "259:1", 1048576);
    tree.partition("nvme0n1", "nvme0n1p2", "259:2", 999164591);
    tree.stacked("dm-0", "253:0", {"nvme0n1p2"}, {512, 2199023255040ULL, false},
                 "CRYPT-LUKS2-6b1c3a0e4f1d4b2c9e8a7f6d5c4b3a21-luks-6b1c", "luks-6b1c");
    tree.stacked("dm-1", "253:1", {"dm-0"}, {512, 2199023255040ULL, false}, "LVM-Xy12AbCdEfGh", "vg0-root");
}

TEST(ReadBlockDevice, DescribesDisksPartitionsAndStackedDevices) {
    SysfsTree tree;
    laptop(tree);

    BlockDevice disk = readBlockDevice(tree.root, "nvme0n1");
    EXPECT_TRUE(disk.inSysfs);
    EXPECT_TRUE(disk.resolved);
    EXPECT_FALSE(disk.partition);
    EXPECT_TRUE(disk.slaves.empty());
    EXPECT_EQ(disk.dev, "259:0");
    EXPECT_EQ(disk.sizeSectors, 1000215216u);
    EXPECT_EQ(disk.discardGranularity, 512u);
    EXPECT_EQ(disk.discardMaxBytes, 2199023255040ULL);
    EXPECT_EQ(disk.rotational, false);
    EXPECT_TRUE(isStackBottom(disk));

    // A partition has no queue of its own: its limits are its disk's.
    BlockDevice part = readBlockDevice(tree.root, "nvme0n1p2");
    EXPECT_TRUE(part.partition);
    EXPECT_EQ(part.disk, "nvme0n1");
    EXPECT_EQ(part.dev, "259:2");
    EXPECT_EQ(part.sizeSectors, 999164591u);
    EXPECT_EQ(part.discardMaxBytes, 2199023255040ULL);
    EXPECT_EQ(part.queueDirectory, disk.directory + "/queue");
    EXPECT_FALSE(isStackBottom(part));

    BlockDevice crypt = readBlockDevice(tree.root, "dm-0");
    EXPECT_EQ(crypt.slaves, std::vector<std::string>{"nvme0n1p2"});
    EXPECT_EQ(crypt.dmName, "luks-6b1c");
    EXPECT_EQ(dmUuidPrefix(crypt.dmUuid), "CRYPT");
    EXPECT_FALSE(isStackBottom(crypt));

    BlockDevice lvm = readBlockDevice(tree.root, "dm-1");
    EXPECT_EQ(lvm.slaves, std::vector<std::string>{"dm-0"});
    EXPECT_EQ(lvm.dmName, "vg0-root");
    EXPECT_EQ(dmUuidPrefix(lvm.dmUuid), "LVM");
}

TEST(ReadBlockDevice, NamesSysfsDoesNotKnowAreStandaloneDisks) {
    SysfsTree tree;
    laptop(tree);
    // Also names that would lead out of class/block if put into a path.
    for (const char* name : {"sdz", "..", ".", "../../devices/virtual/block/dm-0", "dm-0/slaves", ""}) {
        SCOPED_TRACE(name);
        BlockDevice device = readBlockDevice(tree.root, name);
        EXPECT_FALSE(device.inSysfs);
        EXPECT_TRUE(isStackBottom(device));
        EXPECT_FALSE(device.discardMaxBytes.has_value());
    }
    EXPECT_FALSE(readBlockDevice("/nonexistent/sys", "nvme0n1").inSysfs);
}

TEST(ReadBlockDevice, DamagedTreesLeaveUnknownsAndNeverHang) {
    SysfsTree tree;
    tree.disk("sda", "8:0");
    // A slaves/ cycle the kernel would never make.
    tree.stacked("dm-5", "253:5", {"sda"});
    tree.stacked("dm-6", "253:6", {"dm-5"});
    tree.link("devices/virtual/block/dm-5/slaves/dm-6", "../../dm-6");
    // A dangling link and a loop of links.
    tree.link("class/block/sdq", "../../devices/pci0000:00/gone/block/sdq");
    tree.link("class/block/loopy", "loopy2");
    tree.link("class/block/loopy2", "loopy");
    // Attributes that are no files: a FIFO (an open that would wait for a
    // writer), a directory, and values that are no numbers.
    tree.disk("sdb", "8:16");
    const std::string sdb = tree.deviceDir("sdb");
    unlink((sdb + "/queue/discard_max_bytes").c_str());
    ASSERT_EQ(mkfifo((sdb + "/queue/discard_max_bytes").c_str(), 0644), 0);
    unlink((sdb + "/size").c_str());
    ASSERT_EQ(mkdir((sdb + "/size").c_str(), 0755), 0);
    testsupport::writeFile(sdb + "/queue/discard_granularity", "-4096\n");
    testsupport::writeFile(sdb + "/queue/rotational", "yes\n");

    BlockDevice five = readBlockDevice(tree.root, "dm-5");
    EXPECT_EQ(five.slaves, (std::vector<std::string>{"dm-6", "sda"}));
    EXPECT_FALSE(isStackBottom(five));

    for (const char* name : {"sdq", "loopy"}) {
        SCOPED_TRACE(name);
        BlockDevice device = readBlockDevice(tree.root, name);
        EXPECT_TRUE(device.inSysfs);
        EXPECT_FALSE(device.resolved);
        EXPECT_TRUE(isStackBottom(device)); // its discards are not lost
    }

    BlockDevice odd = readBlockDevice(tree.root, "sdb");
    EXPECT_TRUE(odd.resolved);
    EXPECT_EQ(odd.dev, "8:16");
    EXPECT_FALSE(odd.discardMaxBytes.has_value());
    EXPECT_FALSE(odd.sizeSectors.has_value());
    EXPECT_FALSE(odd.discardGranularity.has_value());
    EXPECT_FALSE(odd.rotational.has_value());
}

TEST(ReadBlockDevice, DeepStacksAndWideSlaveListsAreBounded) {
    SysfsTree tree;
    tree.disk("sda", "8:0");
    std::string below = "sda";
    for (int i = 0; i < 200; ++i) {
        const std::string name = "dm-" + std::to_string(i);
        tree.stacked(name, "253:" + std::to_string(i), {below});
        below = name;
    }
    BlockDevice top = readBlockDevice(tree.root, below);
    EXPECT_EQ(top.slaves, std::vector<std::string>{"dm-198"});

    for (std::size_t i = 0; i < kMaxSlaves + 10; ++i)
        tree.link("devices/virtual/block/dm-0/slaves/s" + std::to_string(i), "../../sda");
    EXPECT_EQ(readBlockDevice(tree.root, "dm-0").slaves.size(), kMaxSlaves);
}

DiskstatsReading readingOf(const std::vector<std::string>& names) {
    DiskstatsReading reading;
    for (const std::string& name : names) addDevice(reading, name.c_str());
    return reading;
}

std::vector<bool> flagsOf(const DiskstatsReading& reading) {
    std::vector<bool> flags;
    for (const DeviceCounters& d : reading.devices) flags.push_back(d.countsInTotals);
    return flags;
}

TEST(MarkStackBottoms, MarksTheBottomOfEveryStack) {
    SysfsTree tree;
    laptop(tree);
    tree.disk("sda", "8:0", testsupport::kSpinningDisk, 1953525168, "pci0000:00/0000:00:17.0/ata1/host0");
    tree.partition("sda", "sda1", "8:1");
    tree.disk("sdb", "8:16", testsupport::kSpinningDisk, 1953525168, "pci0000:00/0000:00:17.0/ata2/host1");
    tree.partition("sdb", "sdb1", "8:17");
    tree.stacked("md0", "9:0", {"sda1", "sdb1"}, testsupport::kNoDiscard);
    tree.stacked("loop0", "7:0", {});

    TopologyCache cache;
    DiskstatsReading reading = readingOf(
        {"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0", "dm-1", "sda", "sda1", "sdb", "sdb1", "md0", "loop0", "zram9"});
    markStackBottoms(reading, {}, cache, tree.root);
    EXPECT_EQ(flagsOf(reading),
              (std::vector<bool>{true, false, false, false, false, true, false, true, false, false, true, true}));
}

TEST(MarkStackBottoms, ReadsSysfsOnlyForNamesNotSeenBefore) {
    SysfsTree tree;
    laptop(tree);
    TopologyCache cache;
    DiskstatsReading first = readingOf({"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0"});
    markStackBottoms(first, {}, cache, tree.root);
    EXPECT_EQ(cache.sysfsReads, 4);

    // The tree changes under the same names: nothing is read again, so the
    // flags stay what they were.
    tree.remove(tree.deviceDir("nvme0n1p1").substr(tree.root.size() + 1) + "/partition");
    DiskstatsReading same = readingOf({"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0"});
    markStackBottoms(same, first, cache, tree.root);
    EXPECT_EQ(cache.sysfsReads, 4);
    EXPECT_EQ(flagsOf(same), (std::vector<bool>{true, false, false, false}));

    // The same names in another order: still nothing read.
    DiskstatsReading shuffled = readingOf({"dm-0", "nvme0n1p2", "nvme0n1", "nvme0n1p1"});
    markStackBottoms(shuffled, same, cache, tree.root);
    EXPECT_EQ(cache.sysfsReads, 4);
    EXPECT_EQ(flagsOf(shuffled), (std::vector<bool>{false, false, true, false}));

    // A device comes (read) and one goes (forgotten, read again when it returns).
    DiskstatsReading grown = readingOf({"dm-0", "nvme0n1p2", "nvme0n1", "dm-1"});
    markStackBottoms(grown, shuffled, cache, tree.root);
    EXPECT_EQ(cache.sysfsReads, 5);
    EXPECT_EQ(findTopologyEntry(cache, "nvme0n1p1"), nullptr);
    DiskstatsReading back = readingOf({"dm-0", "nvme0n1p2", "nvme0n1", "dm-1", "nvme0n1p1"});
    markStackBottoms(back, grown, cache, tree.root);
    EXPECT_EQ(cache.sysfsReads, 6);
    EXPECT_EQ(flagsOf(back), (std::vector<bool>{false, false, true, false, true})); // now read without partition

    // Another root is another machine.
    DiskstatsReading elsewhere = readingOf({"dm-0", "nvme0n1p2", "nvme0n1", "dm-1", "nvme0n1p1"});
    markStackBottoms(elsewhere, back, cache, "/nonexistent/sys");
    EXPECT_EQ(cache.sysfsReads, 11);
    EXPECT_EQ(flagsOf(elsewhere), (std::vector<bool>{true, true, true, true, true}));
}

// The cache keeps a device's stack as names only, and carries the names it
// knows from one rebuild to the next: the stacks the trim runs are given
// must be those sysfs describes, whatever came and went around them.
TEST(MarkStackBottoms, StacksKeptAsNamesAreTheOnesSysfsDescribes) {
    SysfsTree tree;
    laptop(tree);
    tree.disk("sda", "8:0");
    tree.partition("sda", "sda1", "8:1");
    tree.disk("sdb", "8:16", testsupport::kSsd, 2097152, "pci0000:00/ata2/host1");
    tree.partition("sdb", "sdb1", "8:17");
    tree.stacked("md0", "9:0", {"sda1", "sdb1"});
    tree.stacked("dm-2", "253:2", {"md0"});
    const std::vector<std::vector<std::string>> readings = {
        {"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0", "dm-1", "sda", "sda1", "sdb", "sdb1", "md0"},
        // md0 and sdb1 went, dm-2 came, sorted between names kept; one name twice
        {"dm-2", "sda", "nvme0n1", "dm-1", "sda1", "nvme0n1p2", "sdb", "dm-0", "nvme0n1p1", "dm-1"},
        // md0 back, under the name it had
        {"md0", "dm-2", "sda", "nvme0n1", "dm-1", "sda1", "nvme0n1p2", "sdb", "sdb1", "dm-0", "nvme0n1p1"},
    };
    TopologyCache cache;
    DiskstatsReading before;
    for (const std::vector<std::string>& names : readings) {
        DiskstatsReading reading = readingOf(names);
        markStackBottoms(reading, before, cache, tree.root);
        const DeviceLookup find = topologyLookup(cache);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const BlockDevice sysfs = readBlockDevice(tree.root, names[i]);
            EXPECT_EQ(reading.devices[i].countsInTotals, isStackBottom(sysfs));
            const BlockDevice* kept = find(names[i]);
            if (isStackBottom(sysfs)) {
                EXPECT_EQ(kept, nullptr);
                continue;
            }
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->name, names[i]);
            EXPECT_EQ(kept->partition, sysfs.partition);
            EXPECT_EQ(kept->disk, sysfs.disk);
            EXPECT_EQ(kept->slaves, sysfs.slaves);
        }
        EXPECT_EQ(find("sdz"), nullptr);
        before = reading;
    }
    EXPECT_EQ(devicesBelow("dm-2", topologyLookup(cache)), (std::vector<std::string>{"md0", "sda1", "sdb1", "sda", "sdb"}));
}

// A Compaq Smart Array: diskstats writes "cciss/c0d0p1", sysfs "cciss!c0d0p1".
void smartArray(SysfsTree& tree) {
    tree.disk("cciss!c0d0", "104:0", {512, 2147483648ULL, false}, 286749480, "pci0000:00/0000:00:03.0/cciss0");
    tree.partition("cciss!c0d0", "cciss!c0d0p1", "104:1", 1024000);
    tree.partition("cciss!c0d0", "cciss!c0d0p2", "104:2", 285723480);
    tree.stacked("dm-0", "253:0", {"cciss!c0d0p2"}, testsupport::kSsd, "LVM-Cc1", "vg-root");
}

TEST(ReadBlockDevice, NamesWithASlashAreLookedUpWithTheBang) {
    SysfsTree tree;
    smartArray(tree);
    BlockDevice disk = readBlockDevice(tree.root, "cciss/c0d0");
    EXPECT_TRUE(disk.resolved);
    EXPECT_EQ(disk.name, "cciss/c0d0");
    EXPECT_EQ(disk.dev, "104:0");
    EXPECT_TRUE(isStackBottom(disk));
    BlockDevice part = readBlockDevice(tree.root, "cciss/c0d0p1");
    EXPECT_TRUE(part.partition);
    EXPECT_EQ(part.disk, "cciss/c0d0"); // as diskstats spells it
    EXPECT_EQ(part.discardMaxBytes, 2147483648ULL);
    EXPECT_FALSE(isStackBottom(part));
    EXPECT_EQ(readBlockDevice(tree.root, "dm-0").slaves, std::vector<std::string>{"cciss/c0d0p2"});
    // A slash still never climbs out of the class directory.
    for (const char* name : {"cciss/../sda", "/", "../class"}) EXPECT_FALSE(readBlockDevice(tree.root, name).resolved) << name;

    TopologyCache cache;
    DiskstatsReading reading = readingOf({"cciss/c0d0", "cciss/c0d0p1", "cciss/c0d0p2", "dm-0"});
    markStackBottoms(reading, {}, cache, tree.root);
    EXPECT_EQ(flagsOf(reading), (std::vector<bool>{true, false, false, false}));
}

// The reading of one device: its name, number and counters.
struct NamedCounters {
    std::string name;
    DeviceCounters counters;
};

DiskstatsReading readingOf(const std::vector<NamedCounters>& devices) {
    DiskstatsReading reading;
    for (const NamedCounters& d : devices) {
        DeviceCounters& record = addDevice(reading, d.name.c_str());
        const std::uint32_t nameAt = record.nameAt;
        record = d.counters;
        record.nameAt = nameAt;
    }
    return reading;
}

NamedCounters counters(const char* name, std::uint32_t major, std::uint32_t minor, std::uint64_t discards,
                       std::uint64_t reads = 100) {
    NamedCounters named{name, {}};
    DeviceCounters& d = named.counters;
    d.major = major;
    d.minor = minor;
    d.discards = discards;
    d.sectorsDiscarded = discards * 8;
    d.readsCompleted = reads;
    return named;
}

// A device behind a name that is not the one the cache read: the topology is
// read again, and only then.
TEST(MarkStackBottoms, FollowsTheDeviceNotTheName) {
    struct Case {
        const char* what;
        std::vector<std::string> slavesAfter; // dm-3's slaves in the second tree; empty: no dm-3 change
        NamedCounters dmAfter;
        bool reread;
        bool countsAfter; // dm-3's flag in the second reading
    } cases[] = {
        {"unchanged", {}, counters("dm-3", 253, 3, 60, 140), false, false},
        {"re-created on other devices", {"sdb"}, counters("dm-3", 253, 3, 2, 12), true, false},
        {"re-created on no device (a zero target)", {"-"}, counters("dm-3", 253, 3, 0, 5), true, true},
        {"another device number, counters going on", {}, counters("dm-3", 253, 9, 60, 140), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SysfsTree tree;
        tree.disk("sda", "8:0");
        tree.partition("sda", "sda1", "8:1");
        tree.disk("sdb", "8:16", testsupport::kSsd, 2097152, "pci0000:00/ata2/host1");
        tree.stacked("dm-3", "253:3", {"sda1"});
        const std::string dm = "devices/virtual/block/dm-3";
        tree.write(dm + "/diskseq", "17\n");

        TopologyCache cache;
        DiskstatsReading first = readingOf({counters("sda", 8, 0, 50), counters("sda1", 8, 1, 50),
                                            counters("sdb", 8, 16, 0), counters("dm-3", 253, 3, 50, 120)});
        markStackBottoms(first, {}, cache, tree.root);
        ASSERT_NE(findTopologyEntry(cache, "dm-3"), nullptr);
        EXPECT_EQ(findTopologyEntry(cache, "dm-3")->diskseq, 17u);
        const long reads = cache.sysfsReads;

        if (!c.slavesAfter.empty()) {
            // dmsetup remove, then create: a new device under the old name.
            tree.remove(dm + "/slaves/sda1");
            tree.remove("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/block/sda/sda1/holders/dm-3");
            if (c.slavesAfter[0] != "-") tree.stacked("dm-3", "253:3", c.slavesAfter);
            tree.write(dm + "/diskseq", "42\n");
        }
        DiskstatsReading second = readingOf({counters("sda", 8, 0, 60), counters("sda1", 8, 1, 60),
                                             counters("sdb", 8, 16, 0), c.dmAfter});
        markStackBottoms(second, first, cache, tree.root);
        EXPECT_EQ(cache.sysfsReads - reads, c.reread ? 1 : 0);
        EXPECT_EQ(flagsOf(second), (std::vector<bool>{true, false, true, c.countsAfter}));
        ASSERT_NE(findTopologyEntry(cache, "dm-3"), nullptr);
        EXPECT_EQ(findTopologyEntry(cache, "dm-3")->diskseq, c.slavesAfter.empty() ? 17u : 42u);

        // The reading after that takes the new device as it is.
        DiskstatsReading third = second;
        third.devices[3].discards += 5;
        markStackBottoms(third, second, cache, tree.root);
        EXPECT_EQ(cache.sysfsReads - reads, c.reread ? 1 : 0);
        EXPECT_EQ(flagsOf(third), flagsOf(second));
    }
}

} // namespace
