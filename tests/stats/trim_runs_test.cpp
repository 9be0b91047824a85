// Trim runs found in sample sequences: a laptop's stack (LVM on dm-crypt on
// the second partition of an NVMe drive, a file system on the first), an
// md RAID over two drives, a standalone disk and a loop device sysfs does not
// describe. Each case plays one counter sequence, one sample a second, and
// compares the lines of the runs that ended with when they ended: where a
// run starts (after ten quiet seconds) and ends (three quiet seconds), what
// counts as one stack, the totals at its top and at its bottoms.
#include "stats/trim_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kWallStart = 1797729780.0; // 2026-12-20 01:23:00 UTC
constexpr std::uint64_t kG = 2097152;       // sectors in 1 GiB

BlockDevice device(const std::string& name, std::vector<std::string> slaves = {}, const std::string& disk = "") {
    BlockDevice d;
    d.name = name;
    d.inSysfs = true;
    d.resolved = true;
    d.slaves = std::move(slaves);
    d.partition = !disk.empty();
    d.disk = disk;
    return d;
}

std::unordered_map<std::string, BlockDevice> machine() {
    std::unordered_map<std::string, BlockDevice> devices;
    for (BlockDevice d : {device("nvme0n1"), device("nvme0n1p1", {}, "nvme0n1"), device("nvme0n1p2", {}, "nvme0n1"),
                          device("dm-0", {"nvme0n1p2"}), device("dm-1", {"dm-0"}), device("sda"), device("sdb"),
                          device("sdb1", {}, "sdb"), device("sdc"), device("sdc1", {}, "sdc"),
                          device("md0", {"sdb1", "sdc1"})})
        devices.emplace(d.name, d);
    return devices;
}

// Sectors discarded in one sample, by device.
using Sample = std::map<std::string, std::uint64_t>;

struct Ended {
    int sample;
    std::string line;
    bool operator==(const Ended& other) const { return sample == other.sample && line == other.line; }
};

std::ostream& operator<<(std::ostream& out, const Ended& e) { return out << "sample " << e.sample << ": " << e.line; }

// Plays samples 1..n (sample 0 is the first reading), one second apart;
// reversed turns the reading's order around every other sample.
std::vector<Ended> play(const std::vector<Sample>& samples, bool reversed = false) {
    const std::unordered_map<std::string, BlockDevice> devices = machine();
    const DeviceLookup find = [&devices](const std::string& name) -> const BlockDevice* {
        auto it = devices.find(name);
        return it == devices.end() ? nullptr : &it->second;
    };
    std::map<std::string, std::uint64_t> totals;
    for (const char* name : {"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0", "dm-1", "sda", "sdb", "sdb1", "sdc",
                             "sdc1", "md0", "loop2401"})
        totals[name] = 1000; // counters since boot: only what is added counts
    TrimRunTracker tracker;
    std::vector<Ended> ended;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        if (i > 0)
            for (const auto& [name, sectors] : samples[i - 1]) totals[name] += sectors;
        DiskstatsReading reading;
        for (const auto& [name, sectors] : totals) {
            DeviceCounters& c = addDevice(reading, name.c_str());
            c.sectorsDiscarded = sectors;
            c.discards = sectors / 8;
        }
        if (reversed && i % 2 == 1) std::reverse(reading.devices.begin(), reading.devices.end());
        const double t = static_cast<double>(i);
        for (const TrimRun& run : trackTrimRuns(tracker, reading, reading.devices.size(), find, 500.0 + t, kWallStart + t))
            ended.push_back({static_cast<int>(i), trimRunLine(run)});
    }
    return ended;
}

// quiet seconds, then the given samples, then quiet seconds.
std::vector<Sample> after(int quiet, std::vector<Sample> active, int trailing = 5) {
    std::vector<Sample> samples(static_cast<std::size_t>(quiet));
    for (Sample& s : active) samples.push_back(s);
    samples.resize(samples.size() + static_cast<std::size_t>(trailing));
    return samples;
}

const Sample kThroughTheStack = {{"dm-1", kG}, {"dm-0", kG}, {"nvme0n1p2", kG}, {"nvme0n1", kG}};

TEST(TrimRuns, SampleSequences) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* label;
        std::vector<Sample> samples;
        std::vector<Ended> ended;
        bool reversed = false;
    };
    const std::vector<Case> cases = {
        {"a run through LVM, dm-crypt and a partition is one run", after(11, {kThroughTheStack, kThroughTheStack, kThroughTheStack}),
         {{17, "trim run 01:23:11-01:23:14: 3.0G on dm-1 -> 3.0G reached nvme0n1"}}},
        {"the same with the reading in another order every other sample",
         after(11, {kThroughTheStack, kThroughTheStack, kThroughTheStack}),
         {{17, "trim run 01:23:11-01:23:14: 3.0G on dm-1 -> 3.0G reached nvme0n1"}},
         true},
        {"nothing reached the drive", after(11, {{{"dm-1", kG}, {"dm-0", kG}}}),
         {{15, "trim run 01:23:11-01:23:12: 1.0G on dm-1 -> nothing reached nvme0n1p2's drive nvme0n1"}}},
        {"discards sooner than ten quiet seconds after watching began are no run", after(9, {kThroughTheStack}), {}},
        {"nor sooner than ten seconds after the last discards",
         [] {
             std::vector<Sample> s = after(11, {{{"sda", 8}}}, 8);
             s.push_back({{"sda", kG}}); // eight quiet seconds after: too soon
             s.resize(s.size() + 10);
             s.push_back({{"sda", kG}}); // ten quiet seconds after the one before: a run
             s.resize(s.size() + 4);
             return s;
         }(),
         {{15, "trim run 01:23:11-01:23:12: 4.0K on sda -> 4.0K reached sda"},
          {35, "trim run 01:23:31-01:23:32: 1.0G on sda -> 1.0G reached sda"}}},
        {"a pause shorter than three seconds keeps the run going",
         after(11, {kThroughTheStack, {}, {}, kThroughTheStack}),
         {{18, "trim run 01:23:11-01:23:15: 2.0G on dm-1 -> 2.0G reached nvme0n1"}}},
        {"two file systems on one drive: one run, both tops in the order they began",
         after(11, {{{"nvme0n1p1", kG / 2}, {"nvme0n1", kG / 2}}, kThroughTheStack}),
         {{16, "trim run 01:23:11-01:23:13: 512.0M on nvme0n1p1, 1.0G on dm-1 -> 1.5G reached nvme0n1"}}},
        {"two stacks at once: two runs", after(11, {{{"sda", kG}, {"dm-1", kG}, {"dm-0", kG}}}),
         {{15, "trim run 01:23:11-01:23:12: 1.0G on dm-1 -> nothing reached nvme0n1p2's drive nvme0n1"},
          {15, "trim run 01:23:11-01:23:12: 1.0G on sda -> 1.0G reached sda"}}},
        {"md RAID over two drives: one run, each drive's share",
         after(11, {{{"md0", 2 * kG}, {"sdb1", kG}, {"sdb", kG}, {"sdc1", kG}}}),
         {{15, "trim run 01:23:11-01:23:12: 2.0G on md0 -> 1.0G reached sdb, nothing reached sdc1's drive sdc"}}},
        {"a loop device on nothing is its own top and bottom", after(11, {{{"loop2401", 2048}}, {{"loop2401", 2048}}}),
         {{16, "trim run 01:23:11-01:23:13: 2.0M on loop2401 -> 2.0M reached loop2401"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(play(c.samples, c.reversed), c.ended);
    }
}

// Device names come from /proc/diskstats and sysfs: the line shows their
// control characters as visible escapes and stays one line.
TEST(TrimRuns, LineShowsNamesWithVisibleEscapes) {
    setenv("TZ", "UTC", 1);
    tzset();
    TrimRun run;
    run.startWall = kWallStart;
    run.endWall = kWallStart + 2.0;
    run.tops = {TrimRunShare{"dm\x1b[2J", 1024, ""}};
    run.bottoms = {TrimRunShare{"sd\na", 1024, ""}, TrimRunShare{"sdb\x07", 0, "sdb1\x1b]0;x\x07"}};
    EXPECT_EQ(trimRunLine(run), "trim run 01:23:00-01:23:02: 1.0K on dm\\x1b[2J -> 1.0K reached sd\\na, "
                                "nothing reached sdb1\\x1b]0;x\\x07's drive sdb\\x07");
}

TEST(TrimRuns, StacksAreWalkedDownOnce) {
    const std::unordered_map<std::string, BlockDevice> devices = machine();
    const DeviceLookup find = [&devices](const std::string& name) -> const BlockDevice* {
        auto it = devices.find(name);
        return it == devices.end() ? nullptr : &it->second;
    };
    EXPECT_EQ(devicesBelow("dm-1", find), (std::vector<std::string>{"dm-0", "nvme0n1p2", "nvme0n1"}));
    EXPECT_EQ(stackBottoms("dm-1", find), (std::vector<std::string>{"nvme0n1"}));
    EXPECT_EQ(stackBottoms("md0", find), (std::vector<std::string>{"sdb", "sdc"}));
    EXPECT_EQ(stackBottoms("nvme0n1", find), (std::vector<std::string>{"nvme0n1"}));
    EXPECT_EQ(stackBottoms("loop7", find), (std::vector<std::string>{"loop7"}));

    // A loop in a damaged tree ends the walk instead of going round it.
    std::unordered_map<std::string, BlockDevice> looped;
    looped.emplace("dm-5", device("dm-5", {"dm-6"}));
    looped.emplace("dm-6", device("dm-6", {"dm-5"}));
    const DeviceLookup findLooped = [&looped](const std::string& name) -> const BlockDevice* {
        auto it = looped.find(name);
        return it == looped.end() ? nullptr : &it->second;
    };
    EXPECT_EQ(devicesBelow("dm-5", findLooped), (std::vector<std::string>{"dm-6"}));
    EXPECT_TRUE(stackBottoms("dm-5", findLooped).empty());
}

} // namespace
