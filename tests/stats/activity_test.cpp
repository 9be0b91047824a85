// Sampling against readings written to a scratch file: rates over the real time
// between readings, baseline matching by name, filtering, counters that went
// backwards, ordering, the history window, failures that must change nothing;
// then the console table, the summary and the widget view built from a state.
#include "stats/activity.h"

// gtest before the support header: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "support/sysfs_tree.h"
#include "support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// No sysfs at all: every device is a standalone disk and adds to the totals,
// whatever the machine running the tests has in /sys.
constexpr const char* kNoSysfs = "/nonexistent/kovanleth-sysfs";

// The counters are running totals as the file holds them, not amounts per sample. A test therefore
// gives absolute values in two readings and expects rates worked out from their differences.
struct Device {
    std::string name;
    std::uint64_t discards;
    std::uint64_t sectorsDiscarded;
    std::uint64_t discardMs;
};

// Writes one reading in the 17-counter format of current kernels.
void writeReading(const std::string& path, const std::vector<Device>& devices) {
    std::string text;
    int minor = 0;
    for (const Device& d : devices) {
        char line[512];
        // Seventeen numbers follow the name. The first eleven are fixed, then come discards,
        // merged discards (0 here), sectors discarded and milliseconds discarding, and two more
        // fixed ones. The casts are needed because %llu wants unsigned long long, which
        // std::uint64_t need not be.
        std::snprintf(line, sizeof line, "   8 %7d %s 100 0 800 10 200 0 1600 20 0 30 40 %llu 0 %llu %llu 5 6\n",
                      minor++, d.name.c_str(), static_cast<unsigned long long>(d.discards),
                      static_cast<unsigned long long>(d.sectorsDiscarded),
                      static_cast<unsigned long long>(d.discardMs));
        text += line;
    }
    testsupport::writeFile(path, text);
}

// Everything printed to a stream, for comparing with literal text.
using Capture = testsupport::StreamCapture;

// The order of the rows is kept, so comparing with a literal list checks the sorting too. Tests
// that care only about which devices are listed sort the names first.
std::vector<std::string> rowNames(const ActivityState& state) {
    std::vector<std::string> names;
    for (const ActivityRow& row : state.rows) names.push_back(row.name);
    return names;
}

// Builds a row by hand for tests that need no reading. At most one byte less than the size of the
// name field is copied, so the last byte of that field is not written here. The cost figures keep
// their defaults, which the extended table prints as dashes.
ActivityRow makeRow(const char* name, double bytesPerSec, double busy, std::uint64_t sectors, std::uint64_t discards) {
    ActivityRow row;
    std::strncpy(row.name, name, sizeof row.name - 1);
    row.bytesPerSec = bytesPerSec;
    row.busyPercent = busy;
    row.sectorsDiscarded = sectors;
    row.discards = discards;
    return row;
}

// GoogleTest constructs the fixture anew for each test, so a test starts with its own scratch
// directory and an empty state. Inside one test the state carries the baseline from one sampleAt
// call to the next.
class Sampling : public ::testing::Test {
protected:
    std::string file = testsupport::makeScratchDir() + "/diskstats";
    // The state holds two 256-record tables; keep it off the stack.
    std::unique_ptr<ActivityState> owned = std::make_unique<ActivityState>();
    // A reference bound to the object above it. Members are initialised in the order they are
    // declared, so this line has to stay below owned.
    ActivityState& state = *owned;

    // A sample at time t of the given reading.
    bool sampleAt(double t, const std::vector<Device>& devices, bool showAll = false) {
        // The file is replaced as a whole, so the reading before survives only inside the state.
        // The result is passed on so that a caller can assert that the sample was taken.
        writeReading(file, devices);
        return sampleActivity(state, showAll, t, file.c_str(), kNoSysfs);
    }
};

struct ElapsedCase {
    double elapsed;
    double bytesPerSec;
    double busyPercent;
    double discardsPerSec;
};

// The sector counter goes from 1000 to 21480, and 20480 sectors of 512 bytes are 10485760 bytes.
// Over 2.5 seconds that gives 4194304 bytes a second, 500 of 2500 ms busy or 20 percent, and 25 /
// 2.5 = 10 discards a second.
TEST_F(Sampling, RatesAreOverTheTimeBetweenReadings) {
    // Between the readings: 20480 sectors (10 MiB), 500 ms discarding, 25 discards.
    const ElapsedCase cases[] = {
        {1.0, 10485760.0, 50.0, 25.0},
        {2.5, 4194304.0, 20.0, 10.0},
        {10.0, 1048576.0, 5.0, 2.5},
        {0.0, 10485760.0, 50.0, 25.0},  // clock did not advance: one second
        {-3.0, 10485760.0, 50.0, 25.0}, // nor backwards
    };
    for (const ElapsedCase& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // A new state for each case, since the baseline and the peak left by the case before would
        // otherwise flow into this one.
        auto fresh = std::make_unique<ActivityState>();
        ActivityState& s = *fresh;
        writeReading(file, {{"sda", 100, 1000, 50}});
        ASSERT_TRUE(sampleActivity(s, false, 100.0, file.c_str(), kNoSysfs));
        writeReading(file, {{"sda", 125, 21480, 550}});
        ASSERT_TRUE(sampleActivity(s, false, 100.0 + c.elapsed, file.c_str(), kNoSysfs));

        ASSERT_EQ(s.rows.size(), 1u);
        EXPECT_DOUBLE_EQ(s.rows[0].bytesPerSec, c.bytesPerSec);
        EXPECT_DOUBLE_EQ(s.rows[0].busyPercent, c.busyPercent);
        // These two fields hold the counters as they stand in the file, not the difference between
        // the readings.
        EXPECT_EQ(s.rows[0].sectorsDiscarded, 21480u);
        EXPECT_EQ(s.rows[0].discards, 125u);
        // With one standalone disk the total over the devices is that disk's own rate, so row,
        // history and peak agree.
        EXPECT_DOUBLE_EQ(s.trimHistory.back(), c.bytesPerSec);
        EXPECT_DOUBLE_EQ(s.discardHistory.back(), c.discardsPerSec);
        EXPECT_DOUBLE_EQ(s.peakBytesPerSec, c.bytesPerSec);
        // A count of discards, whatever the time between readings.
        EXPECT_EQ(s.newDiscards, 25);
        // The first sample counts as well, although it had no baseline and gave no row.
        EXPECT_EQ(s.sampleCount, 2);
        // The time given is stored as it is, even when it did not advance. For the case of -3 that
        // is 97, while the one second put in its place was used for the rates alone.
        EXPECT_DOUBLE_EQ(s.previousTime, 100.0 + c.elapsed);
    }
}

TEST_F(Sampling, EachSampleIsMeasuredFromTheReadingBefore) {
    ASSERT_TRUE(sampleAt(0.0, {{"sda", 0, 1000, 0}}));
    ASSERT_TRUE(sampleAt(2.0, {{"sda", 7, 1000 + 4096, 1000}}));
    ASSERT_TRUE(sampleAt(6.0, {{"sda", 9, 1000 + 4096 + 4096, 1400}}));
    // The first sample has no baseline and enters both histories as 0. Then 4096 sectors over 2
    // seconds give 1048576 bytes a second, and the same amount over 4 seconds gives half of that.
    // The discards are 7 / 2 = 3.5 and 2 / 4 = 0.5.
    EXPECT_EQ(state.trimHistory, (std::vector<double>{0.0, 1048576.0, 524288.0}));
    EXPECT_EQ(state.discardHistory, (std::vector<double>{0.0, 3.5, 0.5}));
    // Between the last two readings the time counter rose by 400 ms in 4000 ms.
    EXPECT_DOUBLE_EQ(state.rows[0].busyPercent, 10.0);
    // The seven and the two discards of the later samples add up; this figure is a count and is
    // not divided by time.
    EXPECT_EQ(state.newDiscards, 9);
    EXPECT_DOUBLE_EQ(state.peakBytesPerSec, 1048576.0); // a lower sum leaves the peak alone
}

// A name in the reading can hold anything but blanks: the console table, the
// summary and the list show it with visible escapes, one row per device.
TEST_F(Sampling, NamesWithControlCharactersAreShownEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The literal for the c1 name is split in two because a hex escape takes as many hex digits as
    // follow, so \x9b directly before 2J would swallow the 2. In the last case each escape byte
    // takes four characters when shown: fifteen of them and the three dots fill exactly 63.
    const Case cases[] = {
        {"sd\x1b[2Ja", "sd\\x1b[2Ja"},
        {"osc\x1b]0;owned\x07", "osc\\x1b]0;owned\\x07"},
        {"c1\xc2\x9b" "2J", "c1\\u009b2J"},
        {"plain-nvme0n1", "plain-nvme0n1"},
        // 63 characters of escapes do not fit 63 bytes: cut, with its ellipsis.
        {std::string(63, '\x1b'), "\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b\\x1b..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto fresh = std::make_unique<ActivityState>();
        ActivityState& s = *fresh;
        writeReading(file, {{c.name, 1, 100, 10}});
        ASSERT_TRUE(sampleActivity(s, false, 1.0, file.c_str(), kNoSysfs));
        writeReading(file, {{c.name, 2, 300, 20}});
        ASSERT_TRUE(sampleActivity(s, false, 2.0, file.c_str(), kNoSysfs));
        ASSERT_EQ(rowNames(s), std::vector<std::string>{c.shown});
        Capture out;
        const std::string summary = printActivityReport(s, 20, out.stream);
        const std::string printed = out.text();
        // The table has a header line and then the row, so the shown name must first occur
        // directly after the first line break.
        EXPECT_EQ(printed.find(c.shown), printed.find('\n') + 1) << printed;
        // One break ends the header and one ends the row. A third would mean that a name had
        // brought in a line of its own.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // would wrongly count as control characters.
        for (char ch : printed + summary) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << printed;
        EXPECT_EQ(buildActivityView(s, 20).rows.at(0).at(0), c.shown);
    }
}

TEST_F(Sampling, DeviceWithoutBaselineAppearsFromTheNextSample) {
    ASSERT_TRUE(sampleAt(1.0, {{"sda", 10, 100, 1}}));
    EXPECT_TRUE(state.rows.empty()); // nothing to compare with yet
    ASSERT_TRUE(sampleAt(2.0, {{"sda", 11, 108, 2}, {"sdb", 5, 50, 5}}));
    // sdb is in this reading but not in the one before, so it gets no row yet and its five
    // discards stay out of the count checked next.
    EXPECT_EQ(rowNames(state), (std::vector<std::string>{"sda"}));
    EXPECT_EQ(state.newDiscards, 1);
    ASSERT_TRUE(sampleAt(3.0, {{"sda", 11, 108, 2}, {"sdb", 6, 58, 6}}));
    // sdb now has a baseline and 8 new sectors, so it comes first. sda did nothing since the last
    // reading but stays listed, with a rate of 0.
    EXPECT_EQ(rowNames(state), (std::vector<std::string>{"sdb", "sda"}));
    EXPECT_EQ(state.previousCount, 2);
}

TEST_F(Sampling, ShowAllDecidesWhichDevicesAreListed) {
    const std::vector<Device> reading = {
        {"loop0", 3, 24, 1},  {"ram0", 3, 24, 1},    {"ramdisk", 3, 24, 1}, {"zram0", 3, 24, 1},
        {"sdb", 0, 0, 0},     {"sdc", 0, 16, 0},     {"sda", 9, 900, 20},
    };
    struct FilterCase {
        bool showAll;
        std::vector<std::string> listed;
    };
    // Without showAll the loop and ram names drop out, ramdisk among them, while zram0 stays
    // although it contains "ram". sdb has no discards on record and is hidden too. sdc has a
    // discard count of 0 but 16 sectors discarded, and that is enough to be listed.
    const FilterCase cases[] = {
        {false, {"sda", "sdc", "zram0"}},
        {true, {"loop0", "ram0", "ramdisk", "sda", "sdb", "sdc", "zram0"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.showAll);
        // Clears the number of baseline records before the first sample of a case, because the
        // state is shared by both cases.
        state.previousCount = 0;
        ASSERT_TRUE(sampleAt(1.0, reading, c.showAll));
        ASSERT_TRUE(sampleAt(2.0, reading, c.showAll));
        std::vector<std::string> names = rowNames(state);
        // The rates are equal here, so sorting by name makes the comparison independent of the
        // order of the rows.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.listed);
        // The same reading was sampled twice, so the listing follows from the names and the
        // running totals and not from fresh activity.
        for (const ActivityRow& row : state.rows) EXPECT_EQ(row.bytesPerSec, 0.0) << row.name;
    }
}

TEST_F(Sampling, CounterThatWentBackwardsGivesNoActivity) {
    ASSERT_TRUE(sampleAt(1.0, {{"sda", 500, 90000, 7000}, {"sdb", 10, 100, 10}}));
    ASSERT_TRUE(sampleAt(2.0, {{"sda", 2, 16, 3}, {"sdb", 12, 116, 20}}));
    ASSERT_EQ(rowNames(state), (std::vector<std::string>{"sdb", "sda"}));
    // sda's counters fell from 500 to 2 and from 90000 to 16. Its rate is taken as 0, which puts
    // it behind sdb, and the unsigned differences must not turn into huge numbers.
    const ActivityRow& recreated = state.rows[1];
    EXPECT_EQ(recreated.bytesPerSec, 0.0);
    EXPECT_EQ(recreated.busyPercent, 0.0);
    // The new counters are shown as they are, even though they yield no rate in this sample.
    EXPECT_EQ(recreated.sectorsDiscarded, 16u);
    EXPECT_EQ(recreated.discards, 2u);
    EXPECT_EQ(state.newDiscards, 2); // only sdb's two
    EXPECT_DOUBLE_EQ(state.trimHistory.back(), 16 * 512.0);
}

TEST_F(Sampling, RowsAreSortedByRateHighestFirst) {
    ASSERT_TRUE(sampleAt(1.0, {{"sda", 1, 8, 0}, {"sdb", 1, 8, 0}, {"sdc", 1, 8, 0}, {"sdd", 1, 8, 0}}));
    // The sector counts grow by 2, 200, 20 and 0, so the expected order differs from the order in
    // the file.
    ASSERT_TRUE(sampleAt(2.0, {{"sda", 2, 10, 0}, {"sdb", 2, 208, 0}, {"sdc", 2, 28, 0}, {"sdd", 2, 8, 0}}));
    EXPECT_EQ(rowNames(state), (std::vector<std::string>{"sdb", "sdc", "sda", "sdd"}));
}

TEST_F(Sampling, UnreadableReadingChangesNothing) {
    ASSERT_TRUE(sampleAt(1.0, {{"sda", 1, 8, 1}}));
    ASSERT_TRUE(sampleAt(2.0, {{"sda", 3, 24, 2}}));
    // A full copy of the state taken after two good samples, so that rows, histories and baseline
    // hold something that a failed sample could damage.
    const ActivityState before = state;

    const std::string failing[] = {testsupport::fixturePath("diskstats/kernel-11-counters"),
                                   testsupport::fixturePath("diskstats/does-not-exist")};
    for (const std::string& path : failing) {
        SCOPED_TRACE(path);
        // The time and the showAll flag differ from those of the last good sample. A time stored
        // before the reading turned out to be unusable would show in previousTime below.
        EXPECT_FALSE(sampleActivity(state, true, 3.0, path.c_str(), kNoSysfs));
        EXPECT_EQ(state.sampleCount, before.sampleCount);
        EXPECT_EQ(rowNames(state), rowNames(before));
        EXPECT_EQ(state.trimHistory, before.trimHistory);
        EXPECT_EQ(state.discardHistory, before.discardHistory);
        EXPECT_EQ(state.newDiscards, before.newDiscards);
        EXPECT_EQ(state.previousCount, before.previousCount);
        EXPECT_EQ(state.previousTime, before.previousTime);
        // This has to be an assertion that ends the test, since the loop indexes both device lists
        // with the same i.
        ASSERT_EQ(state.previous.devices.size(), before.previous.devices.size());
        for (std::size_t i = 0; i < state.previous.devices.size(); ++i) {
            EXPECT_STREQ(deviceName(state.previous, i), deviceName(before.previous, i));
            EXPECT_EQ(state.previous.devices[i].discards, before.previous.devices[i].discards);
            EXPECT_EQ(state.previous.devices[i].sectorsDiscarded, before.previous.devices[i].sectorsDiscarded);
            EXPECT_EQ(state.previous.devices[i].discardMs, before.previous.devices[i].discardMs);
        }
    }
}

TEST_F(Sampling, HistoriesKeepTheLast120Samples) {
    // The loop runs from 0 up to and including kHistoryLength, which makes one sample more than
    // the histories hold. Each sample after the first adds 2 discards and 8 sectors.
    for (int i = 0; i <= kHistoryLength; ++i)
        ASSERT_TRUE(sampleAt(i, {{"sda", static_cast<std::uint64_t>(i) * 2, static_cast<std::uint64_t>(i) * 8, 0}}));
    EXPECT_EQ(state.sampleCount, 121);
    ASSERT_EQ(state.trimHistory.size(), 120u);
    ASSERT_EQ(state.discardHistory.size(), 120u);
    // The very first sample (no baseline, 0) has been dropped.
    EXPECT_DOUBLE_EQ(state.trimHistory.front(), 8 * 512.0);
    EXPECT_DOUBLE_EQ(state.discardHistory.back(), 2.0);
    // The running count is not tied to the window: 120 samples with a baseline brought 2 discards
    // each.
    EXPECT_EQ(state.newDiscards, 240);

    // Every sample is labelled with its age against the newest one, which
    // the samples' times give: the oldest held is 119 seconds old.
    ActivityView view = buildActivityView(state, 20);
    ASSERT_EQ(view.xLabels.size(), 120u);
    ASSERT_EQ(view.sampleTimes.size(), 120u);
    EXPECT_EQ(view.sampleTimes.front(), 1.0);
    EXPECT_EQ(view.sampleTimes.back(), 120.0);
    EXPECT_EQ(view.xLabels.front(), "-119s");
    // Index 59 holds the sample taken at second 60, exactly a minute before the newest one at 120,
    // so the label changes to minutes.
    EXPECT_EQ(view.xLabels[59], "-1m");
    // Index 29 holds second 30, which is 90 seconds old. That is not a whole number of minutes, so
    // the label stays in seconds.
    EXPECT_EQ(view.xLabels[29], "-90s");
    EXPECT_EQ(view.xLabels.back(), "now");
}

TEST_F(Sampling, AgesComeFromTheSampleTimesNotFromTheirCount) {
    // One sample came late: the labels before it are older by its delay.
    const double times[] = {10.0, 11.0, 12.0, 17.0, 18.0};
    for (std::size_t i = 0; i < 5; ++i)
        ASSERT_TRUE(sampleAt(times[i], {{"sda", i * 2, i * 8, 0}}));
    const ActivityView view = buildActivityView(state, 20);
    // The ages are 18 minus each time: 8, 7, 6, 1 and 0. Counting samples would have given 4, 3,
    // 2, 1 and 0.
    EXPECT_EQ(view.xLabels, (std::vector<std::string>{"-8s", "-7s", "-6s", "-1s", "now"}));
}

TEST_F(Sampling, EachActiveDeviceKeepsItsLast120Rates) {
    // sda discards 512 bytes times the sample's number; sdb joins at sample
    // 100 and leaves at 130; sdc never discards;
    // loop7 is never listed.
    auto reading = [](int i) {
        const std::uint64_t n = static_cast<std::uint64_t>(i);
        // sda's sector counter is the sum of the numbers 1 to n, so sample n lies exactly n
        // sectors above the one before and each rate tells which sample it came from. loop7 does
        // discard, but is left out of the listing without showAll.
        std::vector<Device> devices = {{"sda", n, n * (n + 1) / 2, 0}, {"loop7", n, n * 4, 0}, {"sdc", 0, 0, 0}};
        // sdb gains 2 sectors and 3 ms a second while it is present. In sample 100 it has counters
        // but no baseline, and sample 129 is the last that contains it.
        if (i >= 100 && i < 130) devices.push_back({"sdb", n, 2 * n, n * 3});
        return devices;
    };
    for (int i = 0; i < 140; ++i) {
        ASSERT_TRUE(sampleAt(i, reading(i)));
        if (i == 125) {
            // sdb's rates read 0 before it was listed; its first sample
            // had no baseline for it, so samples 101..125 are its own.
            const std::vector<double> sdb = deviceRateSeries(state, "sdb");
            // The series has one value for each sample in the histories, also for a device that
            // joined late, so that it can be drawn against the same labels.
            ASSERT_EQ(sdb.size(), state.trimHistory.size());
            EXPECT_EQ(std::count(sdb.begin(), sdb.end(), 0.0), 120 - 25);
            EXPECT_EQ(sdb.back(), 2 * 512.0);
            EXPECT_EQ(deviceBusySeries(state, "sdb").back(), 0.3); // 3 ms a second
        }
    }
    const std::vector<double> sda = deviceRateSeries(state, "sda");
    ASSERT_EQ(sda.size(), 120u);
    // Samples 20..139, each the difference against the one before.
    for (std::size_t k = 0; k < sda.size(); ++k) EXPECT_EQ(sda[k], (20.0 + k) * 512.0) << k;
    // sdb left ten samples ago: zeros since, its rates before.
    const std::vector<double> sdb = deviceRateSeries(state, "sdb");
    ASSERT_EQ(sdb.size(), 120u);
    // The window now starts at sample 20, so index 109 is sample 129, the last one with sdb in it.
    EXPECT_EQ(sdb[109], 2 * 512.0);
    EXPECT_EQ(std::count(sdb.begin() + 110, sdb.end(), 0.0), 10);
    // Devices without activity keep no history and read 0 throughout.
    EXPECT_EQ(deviceRateSeries(state, "sdc"), std::vector<double>(120, 0.0));
    EXPECT_EQ(deviceRateSeries(state, "loop7"), std::vector<double>(120, 0.0));
    // sda and sdb have a history here. The series of zeros for the other two are made up when
    // asked for.
    EXPECT_EQ(state.deviceRates.size(), 2u);
    // Two rings of 120 doubles and their place: about 2 KiB per device.
    EXPECT_LE(sizeof(DeviceRateHistory), 2048u + 64u);

    // Once its last activity has left the 120 samples, sdb's history goes.
    for (int i = 140; i < 249; ++i) ASSERT_TRUE(sampleAt(i, reading(i)));
    // After sample 248 the window covers 129 to 248 and still holds sdb's last activity. One more
    // sample moves it to 130 to 249, which contains none, and the entry is dropped.
    EXPECT_EQ(state.deviceRates.count("sdb"), 1u);
    ASSERT_TRUE(sampleAt(249, reading(249)));
    EXPECT_EQ(state.deviceRates.count("sdb"), 0u);
    EXPECT_EQ(state.deviceRates.size(), 1u);

    // Resetting has to clear the rates per device and the sample times along with the totals; old
    // ones left behind would no longer line up with new samples.
    resetActivity(state);
    EXPECT_TRUE(state.deviceRates.empty());
    EXPECT_TRUE(state.timeHistory.empty());
}

TEST(BuildActivityView, TheGraphedDeviceIsAThirdSeriesUnderItsName) {
    auto state = std::make_unique<ActivityState>();
    state->rows = {makeRow("sda", 4096.0, 1.0, 8, 1), makeRow("sdb", 0.0, 0.0, 8, 1)};
    // recordSample takes the rates of the devices from the rows the state holds at that moment.
    // Two samples can therefore be made without a file, by changing the row in between.
    recordSample(*state, 4096.0, 1.0, 1, 50.0);
    state->rows[0].bytesPerSec = 1024.0;
    recordSample(*state, 1024.0, 1.0, 1, 51.0);

    const struct {
        const char* graphed;
        std::size_t series;
    } cases[] = {{"", 2}, {"sda", 3}, {"sdb", 3}, {"nvme0n1", 3}};
    // An empty name asks for no device and leaves the two series of totals. The idle sdb and the
    // unknown nvme0n1 still get a third series, which keeps the graph stable when the chosen
    // device is quiet or gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.graphed);
        const ActivityView view = buildActivityView(*state, 20, c.graphed);
        ASSERT_EQ(view.series.size(), c.series);
        // Without a graphed device there is no third series, and the checks below would read past
        // the end.
        if (c.series < 3) continue;
        EXPECT_EQ(view.series[2].name, c.graphed);
        EXPECT_EQ(view.series[2].colour, kDeviceColour);
        EXPECT_EQ(view.series[2].values, deviceRateSeries(*state, c.graphed));
        EXPECT_EQ(view.series[2].values.size(), view.series[0].values.size());
        EXPECT_EQ(view.graphedBusy, deviceBusySeries(*state, c.graphed));
    }
    // The busy value of the row was not changed between the two samples, unlike its rate, so both
    // entries are the same.
    EXPECT_EQ(deviceBusySeries(*state, "sda"), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(deviceRateSeries(*state, "sda"), (std::vector<double>{4096.0, 1024.0}));
    EXPECT_EQ(deviceRateSeries(*state, "sdb"), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(buildActivityView(*state, 20).xLabels, (std::vector<std::string>{"-1s", "now"}));
}

TEST(ResetActivity, KeepsTheBaseline) {
    auto state = std::make_unique<ActivityState>();
    // The fields are filled with values other than their defaults, so a field that the reset
    // misses, or one that it clears by mistake, shows up below.
    addDevice(state->previous, "sda");
    state->previousCount = 1;
    state->previousTime = 42.0;
    state->rows.push_back(makeRow("sda", 1, 1, 1, 1));
    state->trimHistory = {1.0};
    state->discardHistory = {2.0};
    state->sampleCount = 3;
    state->newDiscards = 4;
    state->peakBytesPerSec = 5.0;
    state->noDiscardCounters = true;
    state->watching = true;
    state->live = true;

    resetActivity(*state);
    EXPECT_TRUE(state->rows.empty());
    EXPECT_TRUE(state->trimHistory.empty());
    EXPECT_TRUE(state->discardHistory.empty());
    EXPECT_EQ(state->sampleCount, 0);
    EXPECT_EQ(state->newDiscards, 0);
    EXPECT_EQ(state->peakBytesPerSec, 0.0);
    EXPECT_FALSE(state->noDiscardCounters);
    // The previous reading, its count and its time survive the reset, so the next sample can be
    // measured against them instead of starting without a baseline.
    EXPECT_STREQ(deviceName(state->previous, 0), "sda");
    EXPECT_EQ(state->previousCount, 1);
    EXPECT_EQ(state->previousTime, 42.0);
    // Both flags also stay as they were; the reset clears what was collected.
    EXPECT_TRUE(state->watching);
    EXPECT_TRUE(state->live);
}

TEST(TopCount, ReadsLeadingNumberClampedTo1To100) {
    const struct {
        const char* text;
        int count;
    } cases[] = {{"20", 20}, {"1", 1},     {"100", 100}, {"0", 1},    {"-5", 1},  {"abc", 1},
                 {"", 1},    {"500", 100}, {"7x", 7},    {" 42", 42}, {"+3", 3}, {"99999999999999999999999", 100}};
    // Text without a number counts as 0 and is raised to 1, as are 0 and -5. Reading stops at the
    // first character that is not a digit, so "7x" gives 7. A number too long for any integer type
    // ends at 100 rather than wrapping.
    for (const auto& c : cases) EXPECT_EQ(topCount(c.text), c.count) << '"' << c.text << '"';
}

// A state with rows as a sample leaves them, for the formatting tests.
std::unique_ptr<ActivityState> reportState() {
    auto state = std::make_unique<ActivityState>();
    state->sampleCount = 3;
    // The values lie on and near the limits of the formats. 8912896 is 8.5 times 1048576, and
    // 1023.9 stays just below the step to K. The large totals are in sectors: 1073745608 times 512
    // bytes is a little over 512 GiB.
    state->rows = {makeRow("nvme0n1", 8912896.0, 12.34, 2259111904ULL, 307556),
                   makeRow("sdb", 102400.0, 0.04, 1073745608ULL, 120008),
                   makeRow("sdc", 1023.9, 100.0, 0, 0)};
    return state;
}

TEST(PrintActivityReport, PrintsHeaderAndRowsInFixedColumns) {
    auto state = reportState();
    Capture out;
    std::string summary = printActivityReport(*state, 20, out.stream);
    EXPECT_EQ(out.text(),
              "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n"
              "nvme0n1              8.5M    12.3%         1.1T         307556\n"
              "sdb                100.0K     0.0%       512.0G         120008\n"
              "sdc                 1023B   100.0%           0B              0\n");
    // The summary repeats names and rates in the order of the rows. 1023.9 is printed as 1023B in
    // both places: the fraction is cut off and not rounded up to 1.0K.
    EXPECT_EQ(summary, "sample 3: nvme0n1 8.5M/s, sdb 100.0K/s, sdc 1023B/s");
}

TEST(PrintActivityReport, TopCountLimitsTableAndSummary) {
    auto state = reportState();
    Capture out;
    // One limit serves both outputs, so the summary does not mention a device that the table
    // leaves out.
    std::string summary = printActivityReport(*state, 1, out.stream);
    EXPECT_EQ(out.text(),
              "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n"
              "nvme0n1              8.5M    12.3%         1.1T         307556\n");
    EXPECT_EQ(summary, "sample 3: nvme0n1 8.5M/s");
}

TEST(PrintActivityReport, NoRows) {
    auto state = std::make_unique<ActivityState>();
    state->sampleCount = 7;
    Capture out;
    std::string summary = printActivityReport(*state, 20, out.stream);
    EXPECT_EQ(out.text(),
              "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n"
              "(no TRIM/discard activity recorded on any device yet)\n");
    // Table and summary each have their own text for an empty list, and the header is printed even
    // then.
    EXPECT_EQ(summary, "sample 7: (no TRIM activity)");
}

TEST(PrintActivityReport, LongSummaryIsCutTo115Characters) {
    auto state = std::make_unique<ActivityState>();
    state->sampleCount = 12;
    // The full text is built here independently. Its length is 11 characters for the prefix, 12
    // entries of 15, and 11 separators of 2, which makes 213.
    std::string full = "sample 12: ";
    for (int i = 0; i < 12; ++i) {
        std::string name = "device" + std::to_string(10 + i);
        state->rows.push_back(makeRow(name.c_str(), 2048.0, 0.0, 0, 0));
        full += (i ? ", " : "") + name + " 2.0K/s";
    }
    Capture out;
    std::string summary = printActivityReport(*state, 100, out.stream);
    // Makes sure that the text is long enough for the next check to say something about the cut.
    ASSERT_GT(full.size(), 115u);
    // The cut is made by length alone, with no ellipsis: after six whole entries the summary ends
    // two letters into the seventh device name.
    EXPECT_EQ(summary, full.substr(0, 115));
}

TEST(BuildActivityView, SeriesRowsAndBottomLine) {
    auto state = reportState();
    state->trimHistory = {1.0, 2.0};
    state->discardHistory = {3.0, 4.0};
    state->peakBytesPerSec = 8912896.9;
    state->newDiscards = 17;
    state->live = true;

    // The limit of 2 applies to the list, so the third row of the report state is missing from the
    // rows below. The series come from the histories and do not depend on it.
    ActivityView view = buildActivityView(*state, 2);
    ASSERT_EQ(view.series.size(), 2u);
    EXPECT_EQ(view.series[0].name, "TRIM B/s");
    // The two colours are part of what is expected, so changing them in the view means changing
    // them here.
    EXPECT_EQ(view.series[0].colour, (Rgb{200, 30, 30}));
    EXPECT_EQ(view.series[0].values, state->trimHistory);
    EXPECT_EQ(view.series[1].name, "discards/s");
    EXPECT_EQ(view.series[1].colour, (Rgb{30, 80, 200}));
    EXPECT_EQ(view.series[1].values, state->discardHistory);
    // The byte rate is the area, the count a line over it.
    EXPECT_TRUE(view.series[0].filled);
    EXPECT_FALSE(view.series[1].filled);
    // Without sample times the samples count one interval each.
    EXPECT_EQ(view.xLabels, (std::vector<std::string>{"-1s", "now"}));
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::string>>{{"nvme0n1", "8.5M", "12.3%", "1.1T", "307556"},
                                                                {"sdb", "100.0K", "0.0%", "512.0G", "120008"}}));
    // Sample count, peak and new discards come from the fields set above. The fraction in the peak
    // of 8912896.9 does not show in the rounded text.
    EXPECT_EQ(view.bottomStatus, "live: 3 samples; peak 8.5M, 17 new discards");
}

TEST(BuildActivityView, BottomLineChoice) {
    struct BottomCase {
        bool noDiscardCounters;
        int sampleCount;
        bool live;
        const char* text;
    };
    // The cases fix an order of precedence. Missing counters win even when there are samples, and
    // having no samples wins over the live flag. That flag merely chooses between "live" and
    // "mock" at the start of the line.
    const BottomCase cases[] = {
        {true, 5, true, "this kernel reports no TRIM/discard counters in /proc/diskstats"},
        {false, 5, true, "live: 5 samples; peak 1.0K, 2 new discards"},
        {false, 5, false, "mock: 5 samples; peak 1.0K, 2 new discards"},
        {false, 0, true, "(no samples yet)"},
    };
    for (const BottomCase& c : cases) {
        auto state = std::make_unique<ActivityState>();
        state->noDiscardCounters = c.noDiscardCounters;
        state->sampleCount = c.sampleCount;
        state->live = c.live;
        state->peakBytesPerSec = 1024.0;
        state->newDiscards = 2;
        EXPECT_EQ(buildActivityView(*state, 20).bottomStatus, c.text);
        EXPECT_TRUE(buildActivityView(*state, 20).rows.empty());
    }
}

// --- the storage stack: rows for every layer, totals for the bottoms -------

struct StackCase {
    const char* label;
    // A plain function that fills the sysfs tree for the case. The tree decides which devices
    // stand on others; the two readings below supply the counters.
    void (*build)(testsupport::SysfsTree&);
    std::vector<Device> before;
    std::vector<Device> after;            // one second later
    std::vector<std::string> rows;        // listed, sorted by name
    // The total covers the devices at the bottom of the stack, and so does the count below it. The
    // rows above list the devices of every layer.
    double totalBytesPerSec;
    int newDiscards;
};

// Two partitions on one disk. The case with a name that sysfs lacks uses this tree as well,
// without listing the partitions in its readings.
void diskWithPartitions(testsupport::SysfsTree& t) {
    t.disk("sda", "8:0");
    t.partition("sda", "sda1", "8:1");
    t.partition("sda", "sda2", "8:2");
}

// Four layers in a chain: dm-1 stands on dm-0, dm-0 on the second partition, and that partition on
// the disk. Adding up the lines would count one discard four times.
void lvmOnCryptOnPartition(testsupport::SysfsTree& t) {
    t.disk("nvme0n1", "259:0");
    t.partition("nvme0n1", "nvme0n1p1", "259:1");
    t.partition("nvme0n1", "nvme0n1p2", "259:2");
    t.stacked("dm-0", "253:0", {"nvme0n1p2"}, testsupport::kSsd, "CRYPT-LUKS2-0f3c-luks", "luks-0f3c");
    t.stacked("dm-1", "253:1", {"dm-0"}, testsupport::kSsd, "LVM-Qm2", "vg-root");
}

// md0 has a member on each of two separate disks, so here the bottom of the stack is two devices
// and both must be counted.
void mdOverPartitions(testsupport::SysfsTree& t) {
    t.disk("sda", "8:0", testsupport::kSsd, 2097152, "pci0000:00/ata1/host0");
    t.partition("sda", "sda1", "8:1");
    t.disk("sdb", "8:16", testsupport::kSsd, 2097152, "pci0000:00/ata2/host1");
    t.partition("sdb", "sdb1", "8:17");
    t.stacked("md0", "9:0", {"sda1", "sdb1"});
}

// dm-6 stands on dm-5, and the extra link makes dm-5 stand on dm-6 as well. Following the links
// without remembering the path would not end. The link for sdq points to a directory that is not
// created in this tree.
void damaged(testsupport::SysfsTree& t) {
    t.disk("sda", "8:0");
    t.stacked("dm-5", "253:5", {"sda"});
    t.stacked("dm-6", "253:6", {"dm-5"});
    t.link("devices/virtual/block/dm-5/slaves/dm-6", "../../dm-6");
    t.link("class/block/sdq", "../../devices/pci0000:00/gone/block/sdq");
}

// The names contain an exclamation mark where the readings of this case have a slash, so a lookup
// that takes the name unchanged would not find them.
void smartArray(testsupport::SysfsTree& t) {
    t.disk("cciss!c0d0", "104:0", testsupport::kSsd, 2097152, "pci0000:00/0000:00:03.0/cciss0");
    t.partition("cciss!c0d0", "cciss!c0d0p1", "104:1");
}

const StackCase kStackCases[] = {
    // diskstats writes "cciss/c0d0p1", sysfs "cciss!c0d0p1": still a partition.
    {"a partition whose name has a slash", smartArray,
     {{"cciss/c0d0", 10, 1000, 5}, {"cciss/c0d0p1", 6, 600, 3}},
     {{"cciss/c0d0", 18, 3048, 9}, {"cciss/c0d0p1", 14, 2648, 7}},
     {"cciss/c0d0", "cciss/c0d0p1"}, 2048 * 512.0, 8},
    // A discard on sda2 is counted on sda2's line and again on sda's.
    {"disk with partitions", diskWithPartitions,
     {{"sda", 10, 1000, 5}, {"sda1", 4, 400, 2}, {"sda2", 6, 600, 3}},
     {{"sda", 18, 3048, 9}, {"sda1", 4, 400, 2}, {"sda2", 14, 2648, 7}},
     {"sda", "sda1", "sda2"}, 2048 * 512.0, 8},
    // The file system's discards pass dm-1, dm-0, nvme0n1p2 and reach nvme0n1.
    {"lvm on dm-crypt on a partition", lvmOnCryptOnPartition,
     {{"nvme0n1", 100, 8000, 10}, {"nvme0n1p1", 1, 8, 1}, {"nvme0n1p2", 99, 7992, 9}, {"dm-0", 99, 7992, 9},
      {"dm-1", 99, 7992, 9}},
     {{"nvme0n1", 125, 12096, 20}, {"nvme0n1p1", 1, 8, 1}, {"nvme0n1p2", 124, 12088, 19}, {"dm-0", 124, 12088, 19},
      {"dm-1", 124, 12088, 19}},
     {"dm-0", "dm-1", "nvme0n1", "nvme0n1p1", "nvme0n1p2"}, 4096 * 512.0, 25},
    // RAID 1: each member really received the discards.
    {"md raid 1 over two partitions", mdOverPartitions,
     {{"sda", 5, 80, 1}, {"sda1", 5, 80, 1}, {"sdb", 5, 80, 1}, {"sdb1", 5, 80, 1}, {"md0", 5, 80, 1}},
     {{"sda", 9, 1104, 2}, {"sda1", 9, 1104, 2}, {"sdb", 9, 1104, 2}, {"sdb1", 9, 1104, 2}, {"md0", 9, 1104, 2}},
     {"md0", "sda", "sda1", "sdb", "sdb1"}, 2 * 1024 * 512.0, 8},
    // sysfs does not know vdz: a standalone disk.
    {"name missing from sysfs", diskWithPartitions,
     {{"sda", 1, 8, 1}, {"vdz", 1, 8, 1}},
     {{"sda", 1, 8, 1}, {"vdz", 3, 1008, 2}},
     {"sda", "vdz"}, 1000 * 512.0, 2},
    // A cycle counts neither of its devices; a dangling link counts as a disk.
    {"slaves cycle and dangling link", damaged,
     {{"sda", 1, 8, 1}, {"dm-5", 1, 8, 1}, {"dm-6", 1, 8, 1}, {"sdq", 1, 8, 1}},
     {{"sda", 2, 16, 1}, {"dm-5", 2, 16, 1}, {"dm-6", 2, 16, 1}, {"sdq", 3, 24, 1}},
     {"dm-5", "dm-6", "sda", "sdq"}, 24 * 512.0, 3},
};

TEST(StackTotals, RowsForEveryLayerTotalsForTheBottoms) {
    for (const StackCase& c : kStackCases) {
        SCOPED_TRACE(c.label);
        testsupport::SysfsTree tree;
        c.build(tree);
        // The reading lies beside the tree and not inside it, so that the tree holds nothing but
        // sysfs entries.
        const std::string file = tree.root + "/../diskstats";
        auto state = std::make_unique<ActivityState>();
        writeReading(file, c.before);
        ASSERT_TRUE(sampleActivity(*state, false, 10.0, file.c_str(), tree.root.c_str()));
        writeReading(file, c.after);
        ASSERT_TRUE(sampleActivity(*state, false, 11.0, file.c_str(), tree.root.c_str()));

        std::vector<std::string> names = rowNames(*state);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.rows);
        // For the RAID case sda and sdb grow by 1024 sectors each, which gives 2048 in total; the
        // partitions and md0 show the same growth but add nothing. In the case with the cycle, 8
        // sectors of sda and 16 of sdq make 24.
        EXPECT_DOUBLE_EQ(state->trimHistory.back(), c.totalBytesPerSec);
        EXPECT_DOUBLE_EQ(state->peakBytesPerSec, c.totalBytesPerSec);
        EXPECT_EQ(state->newDiscards, c.newDiscards);
        // The readings are one second apart, so the rate equals the count.
        EXPECT_DOUBLE_EQ(state->discardHistory.back(), c.newDiscards);
        // Each row keeps its own rate, whether it counts or not.
        for (const ActivityRow& row : state->rows) {
            for (std::size_t i = 0; i < c.after.size(); ++i) {
                // The rows are sorted by rate, so a row is matched to its device by name. Both
                // readings of a case list the devices in the same order, which lets i serve for
                // before and after alike.
                if (c.after[i].name != row.name) continue;
                EXPECT_DOUBLE_EQ(row.bytesPerSec, (c.after[i].sectorsDiscarded - c.before[i].sectorsDiscarded) * 512.0)
                    << row.name;
            }
        }
    }
}

TEST(StackTotals, ThreeHundredDevicesBusiestListedLastIsShownFirst) {
    std::vector<Device> before;
    std::vector<Device> after;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "sd" + std::to_string(i);
        before.push_back({name, 10, 100, 10});
        // Device i discards 8 times (i + 1) sectors, so the rates rise along the file and the
        // order of the rows must be exactly the reverse.
        after.push_back({name, 11, 100 + 8 * static_cast<std::uint64_t>(i + 1), 11});
    }
    const std::string file = testsupport::makeScratchDir() + "/diskstats";
    auto state = std::make_unique<ActivityState>();
    writeReading(file, before);
    ASSERT_TRUE(sampleActivity(*state, false, 1.0, file.c_str(), kNoSysfs));
    writeReading(file, after);
    ASSERT_TRUE(sampleActivity(*state, false, 2.0, file.c_str(), kNoSysfs));

    // Each of the 300 devices discarded something, so none of them is idle and none loses its row,
    // although the list is far longer than the table printed below.
    ASSERT_EQ(state->rows.size(), 300u);
    EXPECT_STREQ(state->rows[0].name, "sd299");
    EXPECT_STREQ(state->rows[299].name, "sd0");
    EXPECT_EQ(state->newDiscards, 300);
    Capture out;
    printActivityReport(*state, 3, out.stream);
    // sd299 gained 2400 sectors, or 1228800 bytes, which prints as 1.2M. Its total of 2500 sectors
    // rounds to the same text. One millisecond in a second is 0.1 percent.
    EXPECT_EQ(out.text(),
              "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n"
              "sd299                1.2M     0.1%         1.2M             11\n"
              "sd298                1.2M     0.1%         1.2M             11\n"
              "sd297                1.2M     0.1%         1.2M             11\n");
    // The file goes first because rmdir removes only an empty directory.
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

// A large machine is mostly idle: rows for idle devices past what a list can
// show would be kept for nobody. Those that did something keep theirs.
TEST_F(Sampling, IdleDevicesPastTheLongestListGetNoRow) {
    std::vector<Device> before;
    for (int i = 0; i < 400; ++i) before.push_back({"sd" + std::to_string(i), 10, 100, 10});
    std::vector<Device> after = before;
    after[350].sectorsDiscarded += 8; // discarded: listed first
    after[390].discardMs += 100;      // busy without sectors: listed, for its busy history
    ASSERT_TRUE(sampleAt(1.0, before));
    ASSERT_TRUE(sampleAt(2.0, after));
    const std::vector<std::string> names = rowNames(state);
    // sd350 and the first idle devices fill the longest list, and sd390 comes on top of that. It
    // is kept for its busy time, although its rate of 0 puts it behind the idle devices that
    // precede it in the reading.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxTopCount) + 1);
    EXPECT_EQ(names.front(), "sd350");
    EXPECT_EQ(names[1], "sd0"); // then the idle ones in the reading's order
    // sd350 takes the first of the kMaxTopCount places, which leaves one fewer for idle devices.
    // As those start at sd0, the last of them has the number kMaxTopCount - 2.
    EXPECT_EQ(names[kMaxTopCount - 1], "sd" + std::to_string(kMaxTopCount - 2));
    EXPECT_EQ(names.back(), "sd390");
    // 100 ms of discarding in one second.
    EXPECT_DOUBLE_EQ(state.rows.back().busyPercent, 10.0);
    EXPECT_EQ(deviceBusySeries(state, "sd390").back(), 10.0);
    // The longest list and table show the same rows as with every row kept.
    EXPECT_EQ(buildActivityView(state, kMaxTopCount).rows.size(), static_cast<std::size_t>(kMaxTopCount));
    EXPECT_EQ(buildActivityView(state, kMaxTopCount).rows[1][0], "sd0");
}

TEST(StackTotals, DevicesInAnotherOrderStillMatchTheirBaseline) {
    const std::string file = testsupport::makeScratchDir() + "/diskstats";
    auto state = std::make_unique<ActivityState>();
    writeReading(file, {{"sda", 1, 8, 1}, {"sdb", 1, 8, 1}, {"sdc", 1, 8, 1}});
    ASSERT_TRUE(sampleActivity(*state, false, 1.0, file.c_str(), kNoSysfs));
    // sdb went away, sdd came, and the rest swapped places.
    writeReading(file, {{"sdd", 1, 8, 1}, {"sdc", 2, 24, 1}, {"sda", 3, 40, 1}});
    ASSERT_TRUE(sampleActivity(*state, false, 2.0, file.c_str(), kNoSysfs));
    // sdd is new and gets no row. The other two are measured from their own records: 40 - 8 = 32
    // sectors for sda and 24 - 8 = 16 for sdc.
    EXPECT_EQ(rowNames(*state), (std::vector<std::string>{"sda", "sdc"}));
    EXPECT_DOUBLE_EQ(state->rows[0].bytesPerSec, 32 * 512.0);
    EXPECT_DOUBLE_EQ(state->rows[1].bytesPerSec, 16 * 512.0);
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

// The baseline is found by name: a device that takes another one's place in
// the file (the same index, a name of the same length at the same offset in
// the reading's names, or one that moves the names after it) has no baseline
// in that sample, and the devices around it keep theirs.
TEST(StackTotals, ADeviceInAnotherOnesPlaceStartsFromItsOwnCounters) {
    struct Case {
        const char* what;
        std::vector<Device> after;
        std::vector<std::string> rows;
        // Runs in step with rows: the first rate belongs to the first name.
        std::vector<double> bytesPerSec;
    } cases[] = {
        {"same length", {{"sda", 2, 24, 1}, {"sdx", 9, 800, 1}, {"sdc", 3, 40, 1}}, {"sdc", "sda"}, {32 * 512.0, 16 * 512.0}},
        {"longer", {{"sda", 2, 24, 1}, {"sdbb", 9, 800, 1}, {"sdc", 3, 40, 1}}, {"sdc", "sda"}, {32 * 512.0, 16 * 512.0}},
        {"shorter", {{"sda", 2, 24, 1}, {"sd", 9, 800, 1}, {"sdc", 3, 40, 1}}, {"sdc", "sda"}, {32 * 512.0, 16 * 512.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = testsupport::makeScratchDir() + "/diskstats";
        auto state = std::make_unique<ActivityState>();
        writeReading(file, {{"sda", 1, 8, 1}, {"sdb", 1, 8, 1}, {"sdc", 1, 8, 1}});
        ASSERT_TRUE(sampleActivity(*state, false, 1.0, file.c_str(), kNoSysfs));
        writeReading(file, c.after);
        ASSERT_TRUE(sampleActivity(*state, false, 2.0, file.c_str(), kNoSysfs));
        // The newcomer has 800 sectors where sdb had 8. Matched by its place in the file it would
        // show 792 new sectors and head the list, so its absence here proves the match by name.
        EXPECT_EQ(rowNames(*state), c.rows);
        // The check of the names does not end the test when it fails, so the loop is limited by
        // both lengths.
        for (std::size_t i = 0; i < c.bytesPerSec.size() && i < state->rows.size(); ++i)
            EXPECT_DOUBLE_EQ(state->rows[i].bytesPerSec, c.bytesPerSec[i]) << state->rows[i].name;
        // The next sample measures the newcomer from its own first counters.
        std::vector<Device> later = c.after;
        // Only the newcomer's counter moves in the third reading. It is then the one device with a
        // rate and must come first, with 8 sectors instead of 800.
        later[1].sectorsDiscarded += 8;
        writeReading(file, later);
        ASSERT_TRUE(sampleActivity(*state, false, 3.0, file.c_str(), kNoSysfs));
        ASSERT_FALSE(state->rows.empty());
        EXPECT_EQ(state->rows[0].name, later[1].name);
        EXPECT_DOUBLE_EQ(state->rows[0].bytesPerSec, 8 * 512.0);
        unlink(file.c_str());
        rmdir(file.substr(0, file.rfind('/')).c_str());
    }
}

// A name listed twice (a fake or damaged file): its first record is the
// baseline, found by name when the order changed too.
TEST(StackTotals, ANameListedTwiceIsMeasuredFromItsFirstRecord) {
    const std::string file = testsupport::makeScratchDir() + "/diskstats";
    auto state = std::make_unique<ActivityState>();
    std::vector<Device> before = {{"sdb", 1, 8, 1}};
    // The forty devices in between push sda far away from the place it has in the second reading,
    // so it cannot be found by its position or close to it.
    for (int i = 0; i < 40; ++i) before.push_back({"sdc" + std::to_string(i), 1, 8, 1});
    before.push_back({"sda", 1, 8, 1});
    before.push_back({"sda", 1, 4000, 1});
    writeReading(file, before);
    ASSERT_TRUE(sampleActivity(*state, false, 1.0, file.c_str(), kNoSysfs));
    // sda now has 24 sectors. Measured from its first record of 8 that is 16 new ones; measured
    // from the second, 4000, the counter would have gone backwards and the rate would be 0.
    writeReading(file, {{"sda", 2, 24, 1}, {"sdb", 2, 16, 1}});
    ASSERT_TRUE(sampleActivity(*state, false, 2.0, file.c_str(), kNoSysfs));
    EXPECT_EQ(rowNames(*state), (std::vector<std::string>{"sda", "sdb"}));
    ASSERT_EQ(state->rows.size(), 2u);
    EXPECT_DOUBLE_EQ(state->rows[0].bytesPerSec, 16 * 512.0);
    EXPECT_DOUBLE_EQ(state->rows[1].bytesPerSec, 8 * 512.0);
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

// --- what discards cost (--extended), and counters past their width --------

// Every counter the sampling step reads, in the 17-counter format.
struct FullDevice {
    std::string name;
    // Unlike Device, this also sets the reads and the merged discards, which the tests of wrapped
    // and restarted counters and of the extended columns need.
    std::uint64_t reads, discards, merged, sectors, ms;
};

void writeFullReading(const std::string& path, const std::vector<FullDevice>& devices) {
    std::string text;
    for (const FullDevice& d : devices) {
        char line[512];
        // The same seventeen counters as in writeReading, with the reads and the merges now
        // variable as well. The device number is the same on each line, so the devices differ by
        // name alone.
        std::snprintf(line, sizeof line, "   8       0 %s %llu 0 800 10 200 0 1600 20 0 30 40 %llu %llu %llu %llu 5 6\n",
                      d.name.c_str(), static_cast<unsigned long long>(d.reads),
                      static_cast<unsigned long long>(d.discards), static_cast<unsigned long long>(d.merged),
                      static_cast<unsigned long long>(d.sectors), static_cast<unsigned long long>(d.ms));
        text += line;
    }
    testsupport::writeFile(path, text);
}

// Splits on runs of blanks, so a test can compare the figures of a table line without depending on
// the widths of the columns.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The largest value that 32 bits hold. A counter set slightly below it in the first reading and to
// a small value in the second looks as it would after wrapping.
constexpr std::uint64_t kTop32 = (std::uint64_t{1} << 32) - 1;

struct TwoReadingCase {
    const char* what;
    std::vector<FullDevice> before;
    std::vector<FullDevice> after; // two seconds later
    // The console row of sda, word by word from DISCARD/s to DAREQ-SZ; empty: none.
    std::vector<std::string> row;
    // Bytes a second over the two seconds, while newDiscards below is a plain count. A case can
    // thus show that a device was left out of both.
    double totalBytesPerSec;
    std::uint64_t newDiscards;
};

const TwoReadingCase kTwoReadingCases[] = {
    {"nothing happened", {{"sda", 10, 5, 1, 800, 40}}, {{"sda", 10, 5, 1, 800, 40}},
     {"0B", "0.0%", "400.0K", "5", "0.00", "0.00", "0.00", "0.00", "0B"}, 0.0, 0},
    {"only merges", {{"sda", 10, 5, 1, 800, 40}}, {{"sda", 10, 5, 11, 800, 40}},
     {"0B", "0.0%", "400.0K", "5", "0.00", "5.00", "100.00", "0.00", "0B"}, 0.0, 0},
    {"discards and merges", {{"sda", 10, 5, 1, 800, 40}}, {{"sda", 12, 9, 2, 800 + 8192, 50}},
     {"2.0M", "0.5%", "4.4M", "9", "2.00", "0.50", "20.00", "2.50", "1.0M"}, 2.0 * 1048576, 4},
    {"a time field wrapped", {{"sda", 10, 5, 0, 800, kTop32 - 5}}, {{"sda", 10, 9, 0, 808, 6}},
     {"2.0K", "0.6%", "404.0K", "9", "2.00", "0.00", "0.00", "3.00", "1.0K"}, 2048.0, 4},
    {"32-bit counts wrapped", {{"sda", kTop32 - 1, kTop32 - 3, kTop32, kTop32 - 511, 100}}, {{"sda", 3, 1, 4, 512, 110}},
     {"256.0K", "0.5%", "256.0K", "1", "2.50", "2.50", "50.00", "2.00", "102.4K"}, 262144.0, 5},
    // No rate, nothing to the totals; its new counters are shown.
    {"a re-created device", {{"sda", 900, 500, 20, 90000, 7000}}, {{"sda", 40, 2, 0, 16, 3}},
     {"0B", "0.0%", "8.0K", "2", "0.00", "0.00", "0.00", "0.00", "0B"}, 0.0, 0},
    {"a device that appears", {{"sdb", 1, 1, 0, 8, 1}}, {{"sdb", 1, 1, 0, 8, 1}, {"sda", 10, 5, 1, 800, 40}}, {},
     0.0, 0},
};

TEST_F(Sampling, ExtendedFiguresOfTwoReadings) {
    for (const TwoReadingCase& c : kTwoReadingCases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_unique<ActivityState>();
        ActivityState& s = *fresh;
        // Selects the wide table, whose nine figures after the name are what the cases list.
        s.extended = true;
        writeFullReading(file, c.before);
        ASSERT_TRUE(sampleActivity(s, false, 100.0, file.c_str(), kNoSysfs));
        writeFullReading(file, c.after);
        ASSERT_TRUE(sampleActivity(s, false, 102.0, file.c_str(), kNoSysfs));
        Capture out;
        printActivityReport(s, 20, out.stream);
        std::vector<std::string> row;
        std::istringstream lines(out.text());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("sda ", 0) == 0) {
                const std::vector<std::string> words = wordsOf(line);
                // The device name is dropped, since the cases begin with the rate.
                row.assign(words.begin() + 1, words.end());
            }
        EXPECT_EQ(row, c.row) << out.text();
        EXPECT_DOUBLE_EQ(s.trimHistory.back(), c.totalBytesPerSec);
        EXPECT_EQ(s.newDiscards, c.newDiscards);
    }
}

TEST_F(Sampling, ExtendedTableColumnsListAndTooltip) {
    state.extended = true;
    ASSERT_TRUE(sampleAt(1.0, {{"sda", 5, 800, 40}}));
    // sampleAt wrote 100 reads and no merges, so this reading repeats the 100 and adds 2 merges.
    // With 4 new discards in 2 seconds that gives 1.00 merges a second and 2 of 6 requests, or
    // 33.33 percent.
    writeFullReading(file, {{"sda", 100, 9, 2, 800 + 8192, 50}});
    ASSERT_TRUE(sampleActivity(state, false, 3.0, file.c_str(), kNoSysfs));
    Capture out;
    printActivityReport(state, 20, out.stream);
    EXPECT_EQ(out.text(),
              "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS        D/s     DRQM/s   %DRQM   D_AWAIT  DAREQ-SZ\n"
              "sda                  2.0M     0.5%         4.4M              9       2.00       1.00   33.33      2.50      1.0M\n");
    ActivityView view = buildActivityView(state, 20);
    // After the five usual cells come the waiting time and the size per discard, and then all five
    // extended figures once more, each with its column name in front.
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::string>>{
                             {"sda", "2.0M", "0.5%", "4.4M", "9", "2.50", "1.0M", "D/s 2.00", "DRQM/s 1.00",
                              "%DRQM 33.33", "D_AWAIT 2.50", "DAREQ-SZ 1.0M"}}));

    // Without the option: the five columns and cells as always.
    state.extended = false;
    Capture plain;
    printActivityReport(state, 20, plain.stream);
    EXPECT_EQ(plain.text(), "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n"
                            "sda                  2.0M     0.5%         4.4M              9\n");
    EXPECT_EQ(buildActivityView(state, 20).rows,
              (std::vector<std::vector<std::string>>{{"sda", "2.0M", "0.5%", "4.4M", "9"}}));

    // A row from a source without the counters shows none.
    state.extended = true;
    // Dashes mean that the figures are not known. A device that has the counters but did nothing
    // shows 0.00 instead, as in the cases above.
    state.rows = {makeRow("a:9100/sda", 1024.0, 1.0, 8, 1)};
    Capture fleet;
    printActivityReport(state, 20, fleet.stream);
    const std::string text = fleet.text();
    EXPECT_EQ(wordsOf(text.substr(text.find('\n') + 1)),
              (std::vector<std::string>{"a:9100/sda", "1.0K", "1.0%", "4.0K", "1", "-", "-", "-", "-", "-"}));
}

TEST_F(Sampling, ARecreatedDeviceIsMeasuredFromItsNewCountersNext) {
    writeFullReading(file, {{"loop7", 900, 500, 20, 90000, 7000}, {"sda", 1, 1, 0, 8, 1}});
    // loop7 would not be listed without showAll, so the flag is set in all three samples of this
    // test.
    ASSERT_TRUE(sampleActivity(state, true, 1.0, file.c_str(), kNoSysfs));
    writeFullReading(file, {{"loop7", 40, 2, 0, 16, 3}, {"sda", 1, 1, 0, 8, 1}});
    ASSERT_TRUE(sampleActivity(state, true, 2.0, file.c_str(), kNoSysfs));
    // The drop from 500 to 2 discards adds nothing, neither the 2 now on record nor a wrapped
    // difference.
    EXPECT_EQ(state.newDiscards, 0u);
    writeFullReading(file, {{"loop7", 41, 6, 0, 16 + 4096, 11}, {"sda", 1, 1, 0, 8, 1}});
    ASSERT_TRUE(sampleActivity(state, true, 3.0, file.c_str(), kNoSysfs));
    ASSERT_EQ(rowNames(state), (std::vector<std::string>{"loop7", "sda"}));
    EXPECT_DOUBLE_EQ(state.rows[0].bytesPerSec, 4096 * 512.0);
    // The restarted counters have become the baseline. They go from 3 to 11 ms and from 2 to 6
    // discards, so 8 ms are spread over 4 discards.
    EXPECT_DOUBLE_EQ(state.rows[0].cost.awaitMs, 2.0);
    EXPECT_EQ(state.newDiscards, 4u);
    EXPECT_EQ(state.sampleCount, 3);
}

// Figures past what their old types held: they are counted in 64 bits, stop
// at the largest value, and are printed huge rather than wrapped.
TEST_F(Sampling, CountsRatesAndTotalsPastTheirOldWidths) {
    // This many sectors of 512 bytes are 2^65 bytes, one step beyond a 64-bit byte count, while
    // the sector count itself still fits.
    const std::uint64_t k2To56 = std::uint64_t{1} << 56;
    struct HugeCase {
        const char* what;
        FullDevice before;
        FullDevice after; // one second later
        // Put into the state between the two samples. In the second case 10 discards are added to
        // a count that has room for 4, and it must stop at the maximum instead of starting again
        // near 0.
        std::uint64_t newDiscardsBefore;
        std::vector<std::string> row; // DISCARD/s, BUSY%, TOTAL TRIMMED, DISCARDS
        std::uint64_t newDiscards;
        const char* bottom;
    } cases[] = {
        {"a jump of more than 2^31 discards", {"sda", 1, 10, 0, 80, 5}, {"sda", 1, 3000000010ULL, 0, 3000000080ULL, 6}, 0,
         {"1.4T", "0.1%", "1.4T", "3000000010"}, 3000000000ULL, "live: 2 samples; peak 1.4T, 3000000000 new discards"},
        {"the running total stops at its maximum", {"sda", 1, 10, 0, 80, 5}, {"sda", 1, 20, 0, 160, 6}, UINT64_MAX - 4,
         {"40.0K", "0.1%", "80.0K", "20"}, UINT64_MAX, "live: 2 samples; peak 40.0K, 18446744073709551615 new discards"},
        {"a rate of 2^64 bytes a second and more", {"sda", 1, 10, 0, 0, 5}, {"sda", 1, 11, 0, k2To56, 6}, 0,
         {"16384.0P", "0.1%", "32768.0P", "11"}, 1, "live: 2 samples; peak 16384.0P, 1 new discards"},
        {"busy beyond what the column holds", {"sda", 1, 10, 0, 80, 5}, {"sda", 1, 11, 0, 88, 5 + (std::uint64_t{1} << 40)},
         0, {"4.0K", "99999.9%", "44.0K", "11"}, 1, "live: 2 samples; peak 4.0K, 1 new discards"},
        {"a total trimmed past 2^55 sectors", {"sda", 1, 10, 0, k2To56 - 8, 5}, {"sda", 1, 11, 0, k2To56, 6}, 0,
         {"4.0K", "0.1%", "32768.0P", "11"}, 1, "live: 2 samples; peak 4.0K, 1 new discards"},
    };
    // In the third case the rate stops at 2^64 bytes a second, shown as 16384.0P, while the total
    // of 2^65 bytes is shown in full as 32768.0P. In the fourth, 2^40 ms within one second is far
    // more than the busy column can show, so it is held at 99999.9%.
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_unique<ActivityState>();
        ActivityState& s = *fresh;
        s.live = true;
        writeFullReading(file, {c.before});
        ASSERT_TRUE(sampleActivity(s, false, 10.0, file.c_str(), kNoSysfs));
        // Has to follow the first sample and precede the second, so that just the second sample's
        // discards are added to it.
        s.newDiscards = c.newDiscardsBefore;
        writeFullReading(file, {c.after});
        ASSERT_TRUE(sampleActivity(s, false, 11.0, file.c_str(), kNoSysfs));
        EXPECT_EQ(s.newDiscards, c.newDiscards);
        Capture out;
        printActivityReport(s, 20, out.stream);
        std::string text = out.text();
        std::vector<std::string> words = wordsOf(text.substr(text.find('\n') + 1));
        // Figures as wide as these could run into the next column. Two of them without a blank in
        // between would be read as one word and change the count.
        ASSERT_EQ(words.size(), 5u) << text;
        EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.row);
        const ActivityView view = buildActivityView(s, 20);
        ASSERT_EQ(view.rows.size(), 1u);
        // The cells of the list must carry the same texts as the console table, including the
        // figures held at their limits.
        EXPECT_EQ(std::vector<std::string>(view.rows[0].begin() + 1, view.rows[0].end()), c.row);
        EXPECT_EQ(view.bottomStatus, c.bottom);
    }
}

} // namespace
