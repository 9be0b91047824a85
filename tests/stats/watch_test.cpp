// The four actions: what each prints, what it returns for the window and how it
// moves the watching/live/no-counters flags and the statistics; the example
// sequence's figures; the selftest's verdicts on fixture files.
#include "stats/watch.h"

// gtest before the support header: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Capture = testsupport::StreamCapture;

// No sysfs: every fixture device is a standalone disk, on any machine.
constexpr const char* kNoSysfs = "/nonexistent/kovanleth-sysfs";

// Returns a string by value. Callers use .c_str() inside the call itself, where the temporary
// lives until the call returns; a pointer kept longer would dangle.
std::string fixture(const char* name) { return testsupport::fixturePath(std::string("diskstats/") + name); }

// Splits on newlines and drops them; a final newline adds no empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Compared byte for byte, both as a whole line and as part of longer expected text, so any change
// to a column's width or title must be repeated here.
const char* const kHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";

// Pins the figures of the built-in sequence, which have to agree with one another. The discard
// history adds up to the total: 1+4+18+52+124+31+6+2 = 238. The peak covers both devices in one
// step: 60.0M on sda and 1.0M on sdb in step 5 make 61.0M, which is 124928 sectors of 512 bytes.
TEST(ShowExampleData, PlaysTheSyntheticSequence) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    std::string status = showExampleData(*state, 20, out.stream);

    EXPECT_EQ(status, "sample 8: sda 820.0K/s, sdb 0B/s");
    EXPECT_EQ(state->sampleCount, 8);
    EXPECT_EQ(state->newDiscards, 238);
    EXPECT_DOUBLE_EQ(state->peakBytesPerSec, 124928 * 512.0);
    EXPECT_EQ(state->discardHistory, (std::vector<double>{1, 4, 18, 52, 124, 31, 6, 2}));
    // Stops the test if the size is wrong, since the next line indexes the history directly.
    ASSERT_EQ(state->trimHistory.size(), 8u);
    EXPECT_DOUBLE_EQ(state->trimHistory[2], 17608 * 512.0);

    ActivityView view = buildActivityView(*state, 20);
    EXPECT_EQ(view.bottomStatus, "mock: 8 samples; peak 61.0M, 238 new discards");
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::string>>{{"sda", "820.0K", "0.2%", "1.1T", "307556"},
                                                                {"sdb", "0B", "0.0%", "512.0G", "120008"}}));

    std::string text = out.text();
    // Step 5 is the peak step. From here to the last table sda's discards rise from 307518 to
    // 307556 and sdb's from 120007 to 120008, which is the 31+6+2 = 39 of the last three history
    // entries.
    const std::string step5 = std::string(kHeader) + "\n" +
                              "sda                 60.0M    15.0%         1.1T         307518\n"
                              "sdb                  1.0M     0.8%       512.0G         120007\n";
    EXPECT_NE(text.find(step5), std::string::npos) << text;
    const std::string ending = std::string(kHeader) + "\n" +
                               "sda                820.0K     0.2%         1.1T         307556\n"
                               "sdb                    0B     0.0%       512.0G         120008\n"
                               "peak 61.0M, 238 new discards during run\n"
                               "example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n";
    // Without this guard a shorter text would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(text.size(), ending.size());
    // Comparing the tail, where a search would do for step 5, also proves that nothing is printed
    // after the closing line.
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);

    // Eight tables, sda leading each; sdb idle in steps 1, 2, 7 and 8.
    std::vector<std::string> all = lines(text);
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == kHeader) headers.push_back(i);
    // The count must be right before the loop, which takes the two lines after each header as the
    // rows of sda and sdb.
    ASSERT_EQ(headers.size(), 8u);
    for (std::size_t step = 0; step < headers.size(); ++step) {
        SCOPED_TRACE(step + 1);
        const std::string& first = all[headers[step] + 1];
        const std::string& second = all[headers[step] + 2];
        // The space after the name keeps a longer name such as sda1 from matching.
        EXPECT_EQ(first.compare(0, 4, "sda "), 0) << first;
        EXPECT_EQ(second.compare(0, 4, "sdb "), 0) << second;
        bool idle = step == 0 || step == 1 || step == 6 || step == 7;
        // The run of spaces before 0B makes it a whole column value; a rate such as 10B would not
        // match. The check works both ways, so a busy step must not show 0B.
        EXPECT_EQ(second.find("           0B ") != std::string::npos, idle) << second;
    }
}

// A limit of one has to hold in three places: the returned status, the printed tables and the rows
// built for the window. The newline before "sdb " in the search ties it to the start of a table
// row.
TEST(ShowExampleData, TopCountLimitsItsTables) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    EXPECT_EQ(showExampleData(*state, 1, out.stream), "sample 8: sda 820.0K/s");
    EXPECT_EQ(out.text().find("\nsdb "), std::string::npos);
    EXPECT_EQ(buildActivityView(*state, 1).rows.size(), 1u);
}

// StopWatching and StopIdle make the same call; they differ in the flags set beforehand and in the
// result expected from it.
enum class Action { StartUsable, StartMissing, StartNoCounters, StopWatching, StopIdle, Example };

// One action with the flags it starts from and the state it must leave. Everything else about the
// starting state is the same for each case and is set in the test body.
struct ActionCase {
    const char* label;
    Action action;
    bool watchingBefore;
    bool liveBefore;
    // after
    bool watching;
    bool live;
    // The flag is set before every action, so false here shows that the action cleared it, and
    // true that it was left or set again.
    bool noDiscardCounters;
    // True expects the seeded 4 samples, 9 discards and 2048.0 history unchanged; false expects
    // them cleared, except for the example, which fills in its own.
    bool statisticsKept;
    // Two devices are seeded and the usable fixture holds six, so the number tells whether the
    // baseline was replaced.
    int previousCount;
    // Name in the first slot of the baseline table, checked apart from the count because the two
    // can change separately.
    const char* baselineFirst;
    const char* status;  // returned status text ("" when the action gives none)
    const char* printed; // console output, exactly
};

// A failed start still ends watching and clears the statistics, but a missing file leaves the old
// baseline in place. The stop line is built from the seeded values: 4 samples, a peak of 2048
// bytes as 2.0K and 9 discards. The example's null output means its text is not compared here.
const ActionCase kActionCases[] = {
    {"start on a usable file", Action::StartUsable, false, false, true, true, false, false, 6, "sda",
     "watching live...", ""},
    {"start on a missing file", Action::StartMissing, true, true, false, true, false, false, 2, "old0",
     "/proc/diskstats not available", "kovanleth: /proc/diskstats not available on this system\n"},
    // The baseline table is overwritten but previousCount is left as it was.
    {"start without discard counters", Action::StartNoCounters, true, false, false, false, true, false, 2, "sda",
     "no TRIM/discard counters on this kernel",
     "kovanleth: this kernel reports no TRIM/discard counters in /proc/diskstats\n"},
    {"stop while watching", Action::StopWatching, true, true, false, true, true, true, 2, "old0", "stopped",
     "kovanleth: stopped after 4 samples; peak 2.0K, 9 new discards\n"},
    {"stop while not watching", Action::StopIdle, false, true, false, true, true, true, 2, "old0", "", ""},
    {"example data", Action::Example, true, true, false, false, false, false, 2, "old0",
     "sample 8: sda 820.0K/s, sdb 0B/s", nullptr},
};

// Carries no setup of its own; it exists so that TEST_P can hand each case to the test.
class ActionTest : public ::testing::TestWithParam<ActionCase> {};

// Seeds a state with recognisable old values, runs one action on it and compares flags, baseline,
// texts and statistics with the row. The starts are given time 9.0, later than the seeded 5.0.
TEST_P(ActionTest, MovesFlagsAndStatistics) {
    const ActionCase& c = GetParam();
    auto state = std::make_unique<ActivityState>();
    // The old names occur in no expected new baseline, so the first slot shows at once whether the
    // table was overwritten.
    addDevice(state->previous, "old0");
    addDevice(state->previous, "old1");
    state->previousCount = 2;
    state->previousTime = 5.0;
    state->sampleCount = 4;
    state->newDiscards = 9;
    state->peakBytesPerSec = 2048.0;
    state->trimHistory = {2048.0};
    state->noDiscardCounters = true;
    state->watching = c.watchingBefore;
    state->live = c.liveBefore;

    Capture out;
    std::string status;
    WatchTexts texts;
    switch (c.action) {
    case Action::StartUsable: status = startWatching(*state, 9.0, fixture("kernel-17-counters").c_str(), out.stream, kNoSysfs); break;
    case Action::StartMissing: status = startWatching(*state, 9.0, fixture("does-not-exist").c_str(), out.stream, kNoSysfs); break;
    case Action::StartNoCounters:
        status = startWatching(*state, 9.0, fixture("kernel-11-counters").c_str(), out.stream, kNoSysfs);
        break;
    case Action::StopWatching:
    case Action::StopIdle:
        // Only a stop while watching returns true. When idle, the texts keep their empty defaults,
        // which is why that row expects an empty status.
        EXPECT_EQ(stopWatching(*state, out.stream, texts), c.action == Action::StopWatching);
        status = texts.status;
        break;
    case Action::Example: status = showExampleData(*state, 20, out.stream); break;
    }

    EXPECT_EQ(status, c.status);
    if (c.printed) {
        EXPECT_EQ(out.text(), c.printed);
    }
    EXPECT_EQ(state->watching, c.watching);
    EXPECT_EQ(state->live, c.live);
    EXPECT_EQ(state->noDiscardCounters, c.noDiscardCounters);
    EXPECT_EQ(state->previousCount, c.previousCount);
    // Reads the slot whatever previousCount says: after a start without discard counters it holds
    // "sda" while the count is still 2.
    EXPECT_STREQ(deviceName(state->previous, 0), c.baselineFirst);
    if (c.statisticsKept) {
        EXPECT_EQ(state->sampleCount, 4);
        EXPECT_EQ(state->newDiscards, 9);
        EXPECT_EQ(state->trimHistory, std::vector<double>{2048.0});
    } else if (c.action != Action::Example) {
        // The example is kept out of this branch because it replaces the statistics with those of
        // its own run.
        EXPECT_EQ(state->sampleCount, 0);
        EXPECT_EQ(state->newDiscards, 0);
        EXPECT_EQ(state->peakBytesPerSec, 0.0);
        EXPECT_TRUE(state->trimHistory.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, ActionTest, ::testing::ValuesIn(kActionCases),
                         [](const ::testing::TestParamInfo<ActionCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique. Spaces are the only characters
                             // replaced, so a new label must have no punctuation and must differ
                             // from the others: "stop while watching" becomes
                             // "stop_while_watching".
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p) name += *p == ' ' ? '_' : *p;
                             return name;
                         });

// Starting takes a reading to compare against but counts no sample, so the view says there are
// none yet. The sample after it reads the same file, so each difference is zero: the sample count
// becomes 1, while peak and new discards stay at zero.
TEST(StartWatching, BaselineFeedsTheFirstSample) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    ASSERT_EQ(startWatching(*state, 100.0, fixture("kernel-17-counters").c_str(), out.stream, kNoSysfs), "watching live...");
    EXPECT_EQ(buildActivityView(*state, 20).bottomStatus, "(no samples yet)");

    // The same counters two seconds later: every device with history is listed, idle.
    ASSERT_TRUE(sampleActivity(*state, false, 102.0, fixture("kernel-17-counters").c_str(), kNoSysfs));
    std::vector<std::string> names;
    for (const ActivityRow& row : state->rows) names.push_back(row.name);
    // Four of the file's six devices are expected: idle ones are listed too, provided their
    // counters show past discards.
    EXPECT_EQ(names, (std::vector<std::string>{"sda", "sda1", "nvme0n1", "dm-0"}));
    EXPECT_EQ(buildActivityView(*state, 20).bottomStatus, "live: 1 samples; peak 0B, 0 new discards");
}

// The window's line is the console message without its "kovanleth: " prefix, and it takes the
// place of the usual summary.
TEST(StartWatching, NoCountersNamesTheCauseInTheBottomLine) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    startWatching(*state, 1.0, fixture("kernel-11-counters").c_str(), out.stream, kNoSysfs);
    EXPECT_EQ(buildActivityView(*state, 20).bottomStatus,
              "this kernel reports no TRIM/discard counters in /proc/diskstats");
}

// The example leaves rows, histories and cleared flags behind. A later start must drop all of it,
// or the window would show example figures under a live view until the first real sample.
TEST(StartWatching, RefreshAfterExampleReturnsToLive) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    showExampleData(*state, 20, out.stream);
    startWatching(*state, 50.0, fixture("kernel-15-counters").c_str(), out.stream, kNoSysfs);
    EXPECT_TRUE(state->watching);
    EXPECT_TRUE(state->live);
    // The baseline must come from the file just read, with the time given to the start, because
    // the first live rates are worked out against it.
    EXPECT_EQ(state->previousCount, 6);
    EXPECT_EQ(state->previousTime, 50.0);
    EXPECT_TRUE(state->rows.empty());
    EXPECT_TRUE(state->trimHistory.empty());
    EXPECT_TRUE(state->discardHistory.empty());
    ActivityView view = buildActivityView(*state, 20);
    EXPECT_EQ(view.bottomStatus, "(no samples yet)");
    EXPECT_TRUE(view.rows.empty());
}

// The first stop prints the summary and returns the same line for the window; a second must leave
// the stream and the caller's texts alone.
TEST(StopWatching, SecondPressDoesNothing) {
    auto state = std::make_unique<ActivityState>();
    Capture out;
    startWatching(*state, 1.0, fixture("kernel-17-counters").c_str(), out.stream, kNoSysfs);
    // Set after the start, because starting clears the statistics. The peak of 8912896 bytes is
    // 8.5 times 1048576, hence 8.5M.
    state->sampleCount = 12;
    state->peakBytesPerSec = 8912896.0;
    state->newDiscards = 17;

    WatchTexts texts;
    ASSERT_TRUE(stopWatching(*state, out.stream, texts));
    EXPECT_EQ(texts.status, "stopped");
    EXPECT_EQ(texts.bottomStatus, "kovanleth: stopped after 12 samples; peak 8.5M, 17 new discards");
    std::string printed = out.text();
    EXPECT_EQ(printed, "kovanleth: stopped after 12 samples; peak 8.5M, 17 new discards\n");

    // Filled with a marker, since empty strings could not tell texts left alone from texts
    // cleared.
    WatchTexts again{"untouched", "untouched"};
    EXPECT_FALSE(stopWatching(*state, out.stream, again));
    // The capture still holds the first summary, so equal text means the second call added
    // nothing.
    EXPECT_EQ(out.text(), printed);
    EXPECT_EQ(again.status, "untouched");
    EXPECT_EQ(again.bottomStatus, "untouched");
}

// Showing the example turns watching off, so there is nothing to stop, and its eight samples stay
// for display. It prints to a capture of its own so that the one given to the stop can be expected
// empty.
TEST(StopWatching, AfterExampleDataDoesNothing) {
    auto state = std::make_unique<ActivityState>();
    Capture example;
    showExampleData(*state, 20, example.stream);
    Capture out;
    WatchTexts texts;
    EXPECT_FALSE(stopWatching(*state, out.stream, texts));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(state->sampleCount, 8);
}

// A result of 0 is a pass and 1 a failure. A kernel without discard counters passes, and so do
// counters that are present but all without history. An unreadable file and a file with no usable
// device lines fail with different messages.
TEST(RunSelftest, VerdictsOnFixtures) {
    const struct {
        const char* fixture;
        int result;
        const char* printed;
    } cases[] = {
        {"kernel-11-counters", 0, "selftest: PASS (human ok, this kernel reports no discard counters)\n"},
        {"kernel-17-counters", 0,
         "selftest: PASS (human ok, 6 devices, discard counters present, 4 device(s) with TRIM history)\n"},
        {"discard-no-history", 0,
         "selftest: PASS (human ok, 6 devices, discard counters present, 0 device(s) with TRIM history)\n"},
        {"does-not-exist", 1, "FAIL: cannot read /proc/diskstats\n"},
        {"empty", 1, "FAIL: no devices in /proc/diskstats\n"},
        {"garbage", 1, "FAIL: no devices in /proc/diskstats\n"},
    };
    for (const auto& c : cases) {
        Capture out;
        // The last argument is the pause between the two readings; zero keeps the test quick, and
        // both readings find the same unchanged file.
        EXPECT_EQ(runSelftest(fixture(c.fixture).c_str(), out.stream, 0.0), c.result) << c.fixture;
        EXPECT_EQ(out.text(), c.printed) << c.fixture;
    }
}

// The window's selftest in two halves: nothing is printed and no sleep is
// taken between them; the second reading is due 0.2 s after the first.
TEST(SelftestHalves, SecondReadingIsDueLaterAndGivesTheSameLine) {
    struct Case {
        const char* fixture;
        // Result of the first half: 0 or 1 is a final verdict, already printed, and -1 means that
        // a second reading is still needed.
        int begin;
        const char* printed;
    };
    const Case cases[] = {
        {"kernel-17-counters", -1,
         "selftest: PASS (human ok, 6 devices, discard counters present, 4 device(s) with TRIM history)\n"},
        {"kernel-11-counters", 0, "selftest: PASS (human ok, this kernel reports no discard counters)\n"},
        {"does-not-exist", 1, "FAIL: cannot read /proc/diskstats\n"},
    };
    for (const Case& c : cases) {
        SelftestRun run;
        Capture first;
        EXPECT_EQ(beginSelftest(run, fixture(c.fixture).c_str(), first.stream, 100.0), c.begin) << c.fixture;
        // The pending flag has to agree with the returned value, as it tells that the second half
        // is still owed.
        EXPECT_EQ(run.pending, c.begin < 0) << c.fixture;
        // With a final verdict there is no second half to run, so the case ends here.
        if (c.begin >= 0) {
            EXPECT_EQ(first.text(), c.printed) << c.fixture;
            continue;
        }
        EXPECT_EQ(first.text(), "") << c.fixture;
        // The due time is the start time handed in plus 0.2, here 100.0 + 0.2.
        EXPECT_DOUBLE_EQ(run.secondDueAt, 100.2);
        Capture second;
        // No time is passed to the second half, so waiting until the due time is up to the caller;
        // the test calls it at once.
        EXPECT_EQ(finishSelftest(run, fixture(c.fixture).c_str(), second.stream), 0);
        EXPECT_FALSE(run.pending);
        EXPECT_EQ(second.text(), c.printed) << c.fixture;
    }
}

// Covers the one failure that needs the file to change between the readings: the first succeeds,
// the second finds nothing, and the message differs from that of a file missing from the start.
TEST(RunSelftest, FileGoneBeforeTheSecondRead) {
    // The file disappears as soon as the first read has closed it, well
    // inside the pause before the second read.
    std::string dir = testsupport::makeScratchDir();
    std::string path = dir + "/diskstats";
    // Works on a scratch copy, because the test deletes the file.
    testsupport::writeFile(path, testsupport::readFile(fixture("kernel-17-counters")));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The event is raised when a descriptor opened for reading only is closed. The watch is placed
    // after the copy is written and before the selftest starts, so the first reading's close is
    // the one that triggers it.
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread remover([&] {
        // The kernel writes inotify_event structures into this buffer, hence the alignment; the
        // extra bytes leave room for a name after the structure.
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        // Blocks until the event arrives, so the file is removed only after the first reading is
        // done with it.
        if (read(watch, event, sizeof event) > 0) unlink(path.c_str());
    });
    Capture out;
    // The one-second pause gives the other thread time to unlink the file; with a pause of zero
    // the second reading could come first and pass.
    int result = runSelftest(path.c_str(), out.stream, 1.0);
    // Joined before the descriptor is closed, because the thread reads from it and captures the
    // path and descriptor by reference.
    remover.join();
    close(watch);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.text(), "FAIL: second diskstats read failed\n");
}

} // namespace
