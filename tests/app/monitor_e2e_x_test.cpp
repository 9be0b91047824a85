// The real kovanleth binary on the test X server: buttons clicked and keys
// typed through xdotool, then its standard output, standard error, exit
// status, CSV log, PNG screenshot and window pixels checked from outside.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "frame/monotonic_clock.h"
#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/png_reader.h"
#include "support/test_support.h"

namespace {

using testsupport::MonitorProcess;

// Matched in two ways: completeTables needs a line equal to it, while waitOut and countOf find it
// anywhere in the output. With -x the same text is only the start of a longer line, so
// completeTables would see no table there.
constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
constexpr const char* kLogHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors";
constexpr const char* kMonitorFont = "-misc-fixed-medium-r-normal--13-*";

// Window coordinates of the controls' centres.
constexpr int kControlY = 562;
// The click targets are fixed pixels of the unscaled 960x680 window. A test that starts the
// program with another size or scale cannot use them.
constexpr int kEntryX = 100;
constexpr int kShowAllX = 200;
constexpr int kRefreshX = 320;
constexpr int kStopX = 420;
constexpr int kExampleX = 560;
constexpr int kSelftestX = 742;

// The toolkit's environment stays out of the way: no theme, default drawing.
const std::vector<std::string> kPlainEnvironment = {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE", "ORVANTIS_ROUNDED",
                                                    "ORVANTIS_NO_CACHE", "GDK_SCALE"};

// Counts without overlap, since each search resumes after the whole match: "aa" in "aaaa" counts
// 2. The needle must not be empty, or the search would never move forward.
std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// Line ends are dropped and a final newline adds no empty line, so "a\nb\n" and "a\nb" both give
// two lines. A caller that must tell a finished last line from a partial one has to cut the text
// first, as completeTables does.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A failed stat for whatever reason counts as absent, and a directory counts as present.
bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The device rows of every console table that is complete (followed by
// another line) in text, in order.
std::vector<std::vector<std::string>> completeTables(const std::string& text) {
    std::vector<std::vector<std::string>> tables;
    // The output is read in pieces and may end in the middle of a line. Only the text up to the
    // last newline is kept; with no newline at all nothing is left and no table is found.
    std::string whole = text.substr(0, text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::vector<std::string> lines = linesOf(whole);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != kConsoleHeader) continue;
        std::vector<std::string> rows;
        std::size_t j = i + 1;
        // Rows run until something that cannot be one: the next header, an empty line, a line in
        // parentheses, one without a percent figure, or a message of the program itself. The
        // emptiness test has to come before the look at the first character.
        while (j < lines.size() && lines[j] != kConsoleHeader && !lines[j].empty() && lines[j][0] != '(' &&
               lines[j].find('%') != std::string::npos && lines[j].rfind("kovanleth:", 0) != 0)
            rows.push_back(lines[j++]);
        // The notice about missing activity belongs to the table above it, so the line that proves
        // the table finished must come after the notice.
        if (j < lines.size() && lines[j].rfind("(no TRIM/discard activity", 0) == 0) ++j;
        // Without a following line another row might still arrive, so the table is left out. For
        // header, sda row, header the result is one table with one row; the second header has
        // nothing after it yet.
        if (j < lines.size()) tables.push_back(rows);
    }
    return tables;
}

// Common ground of the tests: one X connection, one running program with its collected output, its
// window and a scratch directory. Tests act through click or xdotool, then wait on process.out,
// because a click that was sent says nothing about when the program handles it. Tests that run the
// program several times stop it between rounds and reuse the same members.
struct MonitorE2E : ::testing::Test {
    Display* display = nullptr;
    MonitorProcess process;
    // Zero stands for no window; launch turns that into false.
    Window window = 0;
    std::string scratch;

    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        // The skip returns at once, so scratch stays empty. GoogleTest still calls TearDown
        // afterwards, which is why that method checks both members.
        if (!display) GTEST_SKIP() << "no X display";
        scratch = testsupport::makeScratchDir();
    }
    void TearDown() override {
        // The program goes first, since it may still be writing into the scratch directory removed
        // below. Several tests have already stopped it by the time this runs.
        testsupport::stopMonitor(process);
        if (display) XCloseDisplay(display);
        // An empty name means SetUp ended early, and the shared /tmp itself must not be deleted.
        // The single quotes in the command rely on a path that contains none.
        if (!scratch.empty() && scratch != "/tmp") {
            const std::string command = "rm -rf '" + scratch + "'";
            if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << scratch;
        }
    }

    // Starts the binary and waits for its window to be viewable.
    bool launch(const std::vector<std::string>& args = {}) {
        window = testsupport::launchMonitor(display, process, args, kPlainEnvironment);
        return window != 0;
    }

    // A failure is recorded but does not end the test; the wait that follows the click in the
    // caller does that.
    void click(int x, int y) { EXPECT_TRUE(testsupport::clickInWindow(window, x, y)) << "xdotool failed"; }

    // The offset from counts bytes of process.out. Tests note the size before an action and pass
    // it here, so that older output cannot satisfy the wait.
    bool waitOut(const std::string& needle, std::size_t from = 0, double timeout = 10.0) {
        return testsupport::waitForOutput(process, needle, from, timeout);
    }

    // The signature of a band of the window, and of a text in the monitor's font.
    std::vector<int> inkColumns(int x, int y, int width, int height) {
        return testsupport::inkColumns(display, window, x, y, width, height);
    }
    std::vector<int> referenceInk(const std::string& text) { return testsupport::textInk(display, kMonitorFont, text); }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body. The do/while lets it be used as a single statement.
#define NEED_XDOTOOL()                                                                                              \
    do {                                                                                                            \
        if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";                                \
    } while (0)

// --- the controls -------------------------------------------------------------

TEST_F(MonitorE2E, ExampleDataPrintsItsRunAndDrawsTheBottomLine) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    click(kExampleX, kControlY);
    ASSERT_TRUE(waitOut("example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n")) << process.out;
    // Both lines are in one search text, so they have to follow each other directly.
    EXPECT_NE(process.out.find("peak 61.0M, 238 new discards during run\n"
                               "example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n"),
              std::string::npos)
        << process.out;

    // The bottom status line carries the example's summary, glyph for glyph.
    const std::vector<int> expected = referenceInk("mock: 8 samples; peak 61.0M, 238 new discards");
    // Checked before the comparison, since an empty reference could be equal to a band in which
    // nothing is drawn yet.
    ASSERT_FALSE(expected.empty()) << "the fixed font is missing on the test server";
    std::vector<int> shown;
    const double deadline = monotonicSeconds() + 3.0;
    // Printing and repainting are not tied together, so the band is read again every 50 ms for up
    // to three seconds. The last reading is kept for the final check, which then shows how it
    // differs.
    do {
        shown = inkColumns(20, 600, 920, 28);
        if (shown == expected) break;
        usleep(50000);
    } while (monotonicSeconds() < deadline);
    EXPECT_EQ(shown, expected);
}

// -x and --extended: iostat's five discard figures after DISCARDS.
TEST_F(MonitorE2E, ExtendedAddsTheCostColumnsToTheConsoleTable) {
    NEED_XDOTOOL();
    for (const char* option : {"-x", "--extended"}) {
        SCOPED_TRACE(option);
        // Each option gets a new connection, process and scratch directory. The first TearDown
        // undoes the SetUp made by the framework, and the framework's own TearDown clears up after
        // the last round.
        TearDown();
        SetUp();
        ASSERT_TRUE(launch({option}));
        click(kExampleX, kControlY);
        ASSERT_TRUE(waitOut("example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n")) << process.out;
        // The plain header directly followed by a line end must not occur, as the extended header
        // goes on in the same line.
        EXPECT_EQ(process.out.find(std::string(kConsoleHeader) + "\n"), std::string::npos) << process.out;
        // The sda figures bear each other out: 2.00 discards a second of 410.0K each make 820.0K a
        // second, and at 1.00 ms each they take 2 ms of every 1000, the 0.2% shown as busy.
        EXPECT_NE(process.out.find(std::string(kConsoleHeader) +
                                   "        D/s     DRQM/s   %DRQM   D_AWAIT  DAREQ-SZ\n"
                                   "sda                820.0K     0.2%         1.1T         307556       2.00       "
                                   "0.00    0.00      1.00    410.0K\n"),
                  std::string::npos)
            << process.out;
    }
}

TEST_F(MonitorE2E, SelftestReportsPass) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    click(kSelftestX, kControlY);
    // The search text stops after the first result, so the rest of the line may vary without
    // breaking the test.
    ASSERT_TRUE(waitOut("selftest: PASS (human ok, ")) << process.out;
}

TEST_F(MonitorE2E, StopTwicePrintsOneSummary) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    click(kStopX, kControlY);
    ASSERT_TRUE(waitOut("kovanleth: stopped after ")) << process.out;
    click(kStopX, kControlY);
    // The selftest's line shows that the second click has been handled.
    click(kSelftestX, kControlY);
    ASSERT_TRUE(waitOut("selftest: ")) << process.out;
    EXPECT_EQ(countOf(process.out, "kovanleth: stopped after "), 1u) << process.out;
}

TEST_F(MonitorE2E, RefreshAfterExampleSamplesLiveAgainFromAFreshStart) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    click(kExampleX, kControlY);
    ASSERT_TRUE(waitOut("example: ok")) << process.out;
    // Stop after the example does nothing: watching is already off.
    click(kStopX, kControlY);
    // Taken before Refresh is clicked, so the example's tables, which use the same header, cannot
    // pass for live ones.
    const std::size_t mark = process.out.size();
    click(kRefreshX, kControlY);
    // A live table arrives after an idle second...
    ASSERT_TRUE(waitOut(kConsoleHeader, mark, 6.0)) << process.out.substr(mark);
    // Searching from just past the header's first character finds the end of the header line, so
    // the line has arrived in full.
    ASSERT_TRUE(waitOut("\n", process.out.find(kConsoleHeader, mark) + 1, 3.0));
    // ...and the statistics were reset: Stop counts the live samples only.
    click(kStopX, kControlY);
    ASSERT_TRUE(waitOut("kovanleth: stopped after ", mark)) << process.out.substr(mark);
    // Counted over the whole output and not from the mark, so a summary printed by the earlier
    // Stop would show up here as a second one.
    EXPECT_EQ(countOf(process.out, "kovanleth: stopped after "), 1u) << process.out;
    const std::size_t at = process.out.find("kovanleth: stopped after ", mark);
    // Reads the number right behind the fixed text. atoi gives 0 if there is no digit, and the
    // lower bound below then fails.
    const int samples = std::atoi(process.out.c_str() + at + std::strlen("kovanleth: stopped after "));
    EXPECT_GE(samples, 1);
    // Had the statistics been kept, the eight samples plus at least one live sample would give 9
    // or more.
    EXPECT_LT(samples, 8) << "the example's eight samples must not be counted";
}

TEST_F(MonitorE2E, TopOfOneLimitsTheConsoleTable) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    click(kShowAllX, kControlY); // every device, so that there is more than one to cut
    click(kEntryX, kControlY);
    // Two BackSpaces empty an entry of up to two characters, so that the typed 1 stands alone and
    // is not added to the old value.
    ASSERT_TRUE(testsupport::xdotool("key BackSpace BackSpace"));
    ASSERT_TRUE(testsupport::xdotool("type 1"));
    std::size_t mark = process.out.size();
    click(kRefreshX, kControlY);

    // Two live tables after the restart; the value is read at every sample.
    const double deadline = monotonicSeconds() + 8.0;
    std::vector<std::vector<std::string>> tables;
    while (monotonicSeconds() < deadline) {
        // The text since the mark is parsed afresh on each turn, as a table that was unfinished
        // last time may be complete now.
        tables = completeTables(process.out.substr(mark));
        if (tables.size() >= 2) break;
        testsupport::pumpOutput(process, 0.2);
    }
    ASSERT_GE(tables.size(), 2u) << process.out.substr(mark);
    // At most one and not exactly one, because a live table can have no rows. The example below
    // has known devices and allows the exact check.
    EXPECT_LE(tables.back().size(), 1u) << process.out.substr(mark);

    // The example data always has two devices: one row per table with Top 1.
    mark = process.out.size();
    click(kExampleX, kControlY);
    ASSERT_TRUE(waitOut("example: ok", mark)) << process.out.substr(mark);
    // A live sample may still print its table just before the click lands.
    tables = completeTables(process.out.substr(mark));
    // This bound also protects the erase below: with fewer than eight tables, end() - 8 would
    // point before the beginning.
    ASSERT_GE(tables.size(), 8u) << process.out.substr(mark);
    ASSERT_LE(tables.size(), 9u) << process.out.substr(mark);
    // Keeps the last eight, which are the example's. With nine tables the first, a live one, is
    // dropped; with eight the range is empty and nothing goes.
    tables.erase(tables.begin(), tables.end() - 8);
    for (const std::vector<std::string>& rows : tables) {
        ASSERT_EQ(rows.size(), 1u) << process.out.substr(mark);
        // The space after the name keeps a longer device name that begins with sda from matching.
        EXPECT_EQ(rows[0].rfind("sda ", 0), 0u) << rows[0];
    }
}

// --- live sampling ------------------------------------------------------------

TEST_F(MonitorE2E, SamplesKeepComingWhileThePointerMovesOverTheGraph) {
    NEED_XDOTOOL();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(waitOut(kConsoleHeader, 0, 6.0)) << process.out;
    const std::size_t mark = process.out.size();

    // Five seconds of steady motion over the graph, never a pause near a second.
    const double start = testsupport::monotonicSeconds();
    int step = 0;
    while (testsupport::monotonicSeconds() - start < 5.0) {
        // The remainders keep the pointer within x 120 to 879 and y 120 to 249. Each step differs
        // from the one before, so it is real motion: step 20 gives x 860, and step 21 wraps round
        // to 137.
        const int x = 120 + (step * 37) % 760;
        const int y = 120 + (step * 13) % 130;
        ASSERT_TRUE(testsupport::xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) +
                                         " " + std::to_string(y)));
        ++step;
        // Collects output between the motions; the short time keeps the pauses far below the
        // sampling interval.
        testsupport::pumpOutput(process, 0.02);
    }
    testsupport::pumpOutput(process, 0.05);
    const double moved = testsupport::monotonicSeconds() - start;
    const std::size_t tables = countOf(process.out.substr(mark), kConsoleHeader);
    // About one table a second; a loaded machine may delay a sample, not skip three.
    EXPECT_GE(tables, 3u) << step << " motions in " << moved << " s:\n" << process.out.substr(mark);
    // Five seconds should give about five tables. The upper bound catches motion that triggers
    // extra samples.
    EXPECT_LE(tables, 7u) << process.out.substr(mark);
}

// What only the fleet mode and the check use is opened when they start:
// watching this machine maps none of it.
TEST_F(MonitorE2E, WatchingMapsNoneOfTheFleetsOrTheChecksLibraries) {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(waitOut(kConsoleHeader, 0, 6.0)) << process.out;
    // Read only after the first table, when sampling and printing have already run and whatever
    // they need is mapped.
    const std::string maps = testsupport::readFile("/proc/" + std::to_string(process.pid) + "/maps");
    // Shows that the map was really read. An empty text would pass all the checks for absence
    // below.
    ASSERT_NE(maps.find("libX11"), std::string::npos) << maps;
    // These are searched as parts of whole paths, so they have to be specific: the bare program
    // name would match the mapping of the binary itself.
    for (const char* library : {"kovanleth-check", "kovanleth-fleet.so", "kovanleth-fleet-json", "libsimdjson", "libcurl", "libsystemd"})
        EXPECT_EQ(maps.find(library), std::string::npos) << "watching maps " << library << ":\n" << maps;
}

// --- the view across live samples ---------------------------------------------

// A diskstats text with sda, sdb and sdc in the given order, each with the
// same unchanging discard history, so every sample lists them all at 0B/s in
// file order.
std::string threeDevices(const std::vector<std::string>& order) {
    // Takes however many names it is given; the last step of the test passes two. All devices
    // share the numbers 8 0, so only the name tells them apart. In the kernel's field order, the
    // 10 0 2048 5 after the eleven older counters are discards completed, merged, sectors and
    // milliseconds.
    std::string text;
    for (const std::string& name : order)
        text += "   8 0 " + name + " 100 0 800 10 50 0 400 20 0 30 40 10 0 2048 5 0 0\n";
    return text;
}

constexpr const char* kUnshare = "/usr/bin/unshare";

// Puts the device list under the test's control. The program reads a file that the test rewrites
// between samples, and the helpers then read the window's pixels to see how the list and the graph
// reacted. Tests write diskstats before launchOnOwnDiskstats, which mounts it, and call waitTables
// after each change so that a sample and its frame have passed before the pixels are read.
struct MonitorViewE2E : MonitorE2E {
    std::string diskstats;

    void SetUp() override {
        MonitorE2E::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before going on without a display.
        if (IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a diskstats file of its own";
        if (access(kUnshare, X_OK) != 0) GTEST_SKIP() << kUnshare << " is not installed";
        diskstats = scratch + "/diskstats";
    }

    // The real binary in a private mount namespace where /proc/diskstats is
    // the test's file (rewritten in place, so the mount keeps showing it).
    bool launchOnOwnDiskstats() {
        // Windows that exist before the start are noted, so that the wait below can tell the new
        // one from them.
        const std::vector<Window> before = testsupport::monitorWindows(display);
        // With sh -c the words after the script become $0, the binary, and $1, the diskstats file;
        // the shift leaves the program no arguments. unshare and the shell both replace themselves
        // by exec, so the pid returned by the spawn ends up being the monitor's own. Status 97
        // marks a failed mount.
        const std::vector<std::string> argv = {
            kUnshare, "-m", "--", "/bin/sh", "-c",
            "f=$1; shift; mount --bind \"$f\" /proc/diskstats || exit 97; exec \"$0\" \"$@\"",
            testsupport::binaryPath(), diskstats};
        int outFd = -1;
        int errFd = -1;
        const pid_t pid = testsupport::spawnProgram(argv, kPlainEnvironment, outFd, errFd);
        if (pid < 0) return false;
        // A new value drops the output of an earlier run, so counts in process.out start from
        // zero.
        process = MonitorProcess{};
        process.pid = pid;
        process.outFd = outFd;
        process.errFd = errFd;
        process.startedAt = testsupport::monotonicSeconds();
        window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
        // On failure the program's last words are collected, as the caller prints process.err in
        // its message.
        if (window == 0) testsupport::pumpOutput(process, 0.2);
        return window != 0;
    }

    // Waits for `count` more console tables and for the frame after the last.
    bool waitTables(std::size_t count) {
        // Counts from what has been read so far, so the tables waited for are new ones. The limit
        // is three seconds for each table plus three: 24 seconds for seven.
        const std::size_t want = countOf(process.out, kConsoleHeader) + count;
        const double deadline = testsupport::monotonicSeconds() + 3.0 * static_cast<double>(count) + 3.0;
        while (countOf(process.out, kConsoleHeader) < want) {
            if (testsupport::monotonicSeconds() > deadline) return false;
            testsupport::pumpOutput(process, 0.05);
        }
        // The header has been seen, but the rest of the table and the repaint of the window may
        // still be under way.
        testsupport::pumpOutput(process, 0.15);
        return true;
    }

    // Returns the raw image bytes, including any padding at the line ends, so a result can only be
    // compared with one of the same size from the same window. The bytes are copied before the
    // image is freed.
    std::string region(int x, int y, int width, int height) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image) return "";
        std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
        XDestroyImage(image);
        return bytes;
    }

    // Pixels of the list's row k (Report style: 18-pixel rows under a
    // 20-pixel header) in the selection colour.
    int selectedPixelsInRow(int k) {
        // The list begins at y 300; its header takes 20 pixels and 2 more lie above the first row.
        // Row 0 starts at 322 and row 2 at 358.
        const int top = 300 + 20 + 2 + 18 * k;
        XSync(display, False);
        // Takes the middle 14 of the row's 18 pixel lines, clear of the neighbouring rows. That
        // makes 900 * 14 = 12600 pixels, so the tests' limit of 5000 leaves room for the text
        // drawn over the highlight.
        XImage* image = XGetImage(display, window, 25, top + 2, 900, 14, AllPlanes, ZPixmap);
        if (!image) return -1;
        int n = 0;
        for (int j = 0; j < 14; ++j)
            for (int i = 0; i < 900; ++i)
                if ((XGetPixel(image, i, j) & 0xFFFFFF) == 0xB4CDF0) ++n;
        XDestroyImage(image);
        return n;
    }

    // For failure messages: all three rows together show where the highlight went instead.
    std::string rowPixels() {
        return testing::PrintToString(std::vector<int>{selectedPixelsInRow(0), selectedPixelsInRow(1),
                                                       selectedPixelsInRow(2)});
    }
};

TEST_F(MonitorViewE2E, ZoomAndTheSelectedDeviceStayWhileSamplesComeIn) {
    NEED_XDOTOOL();
    testsupport::writeFile(diskstats, threeDevices({"sda", "sdb", "sdc"}));
    ASSERT_TRUE(launchOnOwnDiskstats()) << "stderr: " << process.err;
    // Gives the graph some history first, so that there is something to zoom into.
    ASSERT_TRUE(waitTables(7)) << process.out << process.err;

    // Zoom in with the wheel near the plot's left edge, select sda's row.
    const std::string w = std::to_string(window);
    // Button 4 is a wheel step up. The move and the step are in one command, so the pointer is
    // over the plot when the wheel turns.
    ASSERT_TRUE(testsupport::xdotool("mousemove --window " + w + " 200 180 click 4"));
    // Row 0 covers y 322 to 339, so 331 hits its middle.
    click(480, 331);
    ASSERT_TRUE(waitTables(1));
    // Kept for an exact comparison later: the row's text does not change, so the same pixels must
    // be highlighted after further samples.
    const int selected = selectedPixelsInRow(0);
    EXPECT_GT(selected, 5000) << rowPixels();
    EXPECT_LT(selectedPixelsInRow(1), 100) << rowPixels();

    // Nothing moves in the readings: with the zoom kept, later samples land
    // outside the view and the plot stays pixel for pixel. The time axis
    // under it (rows from 264 on) tells the shown samples' ages, which grow.
    const std::string graph = region(20, 70, 920, 194);
    ASSERT_TRUE(waitTables(2));
    // Compared as a plain condition, so that a failure does not print the raw image bytes.
    EXPECT_TRUE(region(20, 70, 920, 194) == graph) << "the zoom was lost";
    EXPECT_EQ(selectedPixelsInRow(0), selected) << rowPixels();

    // sda is listed last now: the highlight follows it there...
    testsupport::writeFile(diskstats, threeDevices({"sdb", "sdc", "sda"}));
    ASSERT_TRUE(waitTables(1));
    EXPECT_LT(selectedPixelsInRow(0), 100) << rowPixels();
    EXPECT_LT(selectedPixelsInRow(1), 100) << rowPixels();
    EXPECT_GT(selectedPixelsInRow(2), 5000) << rowPixels();

    // ...and goes when sda leaves the list.
    testsupport::writeFile(diskstats, threeDevices({"sdb", "sdc"}));
    ASSERT_TRUE(waitTables(1));
    EXPECT_LT(selectedPixelsInRow(0), 100) << rowPixels();
    EXPECT_LT(selectedPixelsInRow(1), 100) << rowPixels();
    // Rewriting the file while the program samples it must not be reported as the file being gone.
    EXPECT_EQ(process.out.find("kovanleth: /proc/diskstats went away"), std::string::npos) << process.out;
}

// --- screenshot, log and signals ----------------------------------------------

TEST_F(MonitorE2E, ScreenshotIsWrittenAndReportedUnlessQuiet) {
    struct Case {
        const char* what;
        bool quiet;
        bool writable;
        int status;
    };
    const Case cases[] = {
        {"plain", false, true, 0},
        {"quiet", true, true, 0},
        {"quiet, unwritable path", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nobody, not even root, can create a directory under /proc, so this path fails whichever
        // user runs the test.
        const std::string png = c.writable ? scratch + "/" + c.what + ".png" : "/proc/kovanleth-test/shot.png";
        std::vector<std::string> argv = {testsupport::binaryPath(), "--screenshot", png};
        if (c.quiet) argv.push_back("--quiet");
        testsupport::RunResult r = testsupport::runProgram(argv, kPlainEnvironment, 15.0);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.writable) {
            EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << "--quiet keeps error lines: " << r.err;
            continue;
        }
        // The whole of standard error is compared, so an unexpected extra line fails the test as
        // well.
        EXPECT_EQ(r.err, c.quiet ? "" : "screenshot written to " + png + "\n");
        testsupport::DecodedPng decoded;
        std::string problem;
        ASSERT_TRUE(testsupport::decodeStoredPng(testsupport::readFile(png), decoded, problem)) << problem;
        EXPECT_EQ(decoded.width, 960u);
        EXPECT_EQ(decoded.height, 680u);
    }
}

// Reads the stamp as UTC through timegm, so the machine's time zone plays no part. It has whole
// seconds only, and text that does not fit the pattern gives -1.
time_t parseStamp(const std::string& stamp) {
    tm t{};
    if (!strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t)) return -1;
    return timegm(&t);
}

TEST_F(MonitorE2E, LogRowsEveryHalfSecondUntilTheScreenshotThenOneShutdown) {
    const std::string csv = scratch + "/logs/run.csv"; // the directory is created
    const std::string png = scratch + "/shot.png";
    testsupport::RunResult r = testsupport::runProgram(
        {testsupport::binaryPath(), "--logging", csv, "--interval", "0.5", "--screenshot", png}, kPlainEnvironment,
        15.0);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(testsupport::readFile(csv));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kLogHeader);

    std::vector<time_t> samples;
    // Leaves out the header and the last line, which is checked as the shutdown row further down.
    // Adding to i instead of subtracting from the size keeps the unsigned arithmetic from
    // wrapping.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        // Splitting with getline drops an empty field after the last comma, so a row without its
        // final figure would give four fields and fail here.
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[1], "kovanleth");
        EXPECT_EQ(fields[2], "sample");
        EXPECT_EQ(fields[3].find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(fields[4].find_first_not_of("0123456789"), std::string::npos);
        samples.push_back(parseStamp(fields[0]));
    }
    // Rows at about 0, 0.5, 1.0 and 1.5 seconds; none at 2.0, where the
    // screenshot comes first.
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_GE(samples.front(), 0);
    // The rows span about 1.5 seconds, but the stamps are cut to whole seconds: 10.2 to 11.7 shows
    // as 1, and 10.7 to 12.2 as 2.
    EXPECT_LE(samples.back() - samples.front(), 2);
    EXPECT_GE(samples.back() - samples.front(), 1);

    const std::string& last = lines.back();
    // A stamp such as 2026-01-01T00:00:00Z is 20 characters long. The check makes sure there is
    // text behind it before the line is split at that point.
    ASSERT_GT(last.size(), 20u);
    EXPECT_EQ(last.substr(20), ",kovanleth,shutdown,,");
    EXPECT_GE(parseStamp(last.substr(0, 20)), samples.back());
    EXPECT_EQ(countOf(testsupport::readFile(csv), "shutdown"), 1u);
}

TEST_F(MonitorE2E, StopSignalDuringTheSettleEndsCleanlyWithoutScreenshot) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // Named after the signal's number, so the second round does not find the files of the
        // first.
        const std::string csv = scratch + "/" + std::to_string(signalNumber) + ".csv";
        const std::string png = scratch + "/" + std::to_string(signalNumber) + ".png";
        ASSERT_TRUE(testsupport::startMonitor(process, {"--screenshot", png, "--logging", csv}, kPlainEnvironment));
        // The worker writes its first row at once; the signal comes inside the
        // two-second settle.
        double deadline = process.startedAt + 5.0;
        while (testsupport::readFile(csv).find(",sample,") == std::string::npos &&
               monotonicSeconds() < deadline)
            usleep(20000);
        // The loop also ends at its deadline, so the row is looked for once more.
        ASSERT_NE(testsupport::readFile(csv).find(",sample,"), std::string::npos);
        // Aims the signal at 0.8 seconds after the start, well inside the settle. If the first row
        // took longer than that, the signal goes out at once.
        const double wait = process.startedAt + 0.8 - monotonicSeconds();
        if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
        ASSERT_EQ(kill(process.pid, signalNumber), 0);
        ASSERT_TRUE(testsupport::waitForExit(process, 5.0));
        // A process killed by the signal's default action would not exit normally; zero means that
        // the program took the signal and finished by itself.
        EXPECT_EQ(process.status, 0) << process.err;
        EXPECT_FALSE(fileExists(png));
        EXPECT_EQ(process.err.find("screenshot written"), std::string::npos) << process.err;
        const std::string log = testsupport::readFile(csv);
        EXPECT_EQ(countOf(log, ",shutdown,"), 1u) << log;
        // The distance from the last shutdown row to the end of the file equals the row's own
        // length, so nothing was written after it.
        EXPECT_EQ(log.size() - log.rfind(",kovanleth,shutdown,,\n"), std::strlen(",kovanleth,shutdown,,\n")) << log;
        testsupport::stopMonitor(process);
    }
}

TEST_F(MonitorE2E, ExistingLogWithAnotherHeaderIsRefusedAndLeftAlone) {
    const std::string csv = scratch + "/other.csv";
    const std::string png = scratch + "/shot.png";
    // The first three columns agree with the program's own header and only the rest differs, so a
    // check of the beginning alone would not notice.
    const std::string before = "timestamp,app,event,temperature\n2026-01-01T00:00:00Z,other,sample,41\n";
    testsupport::writeFile(csv, before);
    testsupport::RunResult r = testsupport::runProgram(
        {testsupport::binaryPath(), "--logging", csv, "--screenshot", png}, kPlainEnvironment, 15.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: logging file " + csv +
                         " exists with different header 'timestamp,app,event,temperature', expected '" + kLogHeader +
                         "'; refusing to append/truncate\n");
    EXPECT_EQ(testsupport::readFile(csv), before);
    EXPECT_FALSE(fileExists(png));
}

// --- the window -----------------------------------------------------------------

TEST_F(MonitorE2E, WindowManagerCloseEndsWithZeroAndOneShutdownRow) {
    struct Case {
        const char* what;
        bool logging;
        // The close request is known by the WM_DELETE_WINDOW atom in the first data item; the last
        // case expects the program to end on it under another message type too.
        const char* messageType;
    };
    const Case cases[] = {
        {"without log", false, "WM_PROTOCOLS"},
        {"with log", true, "WM_PROTOCOLS"},
        {"other message type", false, "KOVANLETH_TEST_MESSAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string csv = scratch + "/close.csv";
        // The rounds share one path, and rows left from an earlier round would spoil the counts
        // below.
        unlink(csv.c_str());
        std::vector<std::string> args;
        if (c.logging) args = {"--logging", csv};
        ASSERT_TRUE(launch(args));
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, c.messageType, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        ASSERT_NE(XSendEvent(display, window, False, NoEventMask, &event), 0);
        // Xlib buffers requests, and the wait below does not use this connection, so without the
        // flush the message might never leave.
        XFlush(display);
        ASSERT_TRUE(testsupport::waitForExit(process, 5.0)) << "still running after WM_DELETE_WINDOW";
        EXPECT_EQ(process.status, 0) << process.err;
        if (c.logging) {
            const std::vector<std::string> lines = linesOf(testsupport::readFile(csv));
            // Header, at least one sample and the shutdown row.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines.front(), kLogHeader);
            EXPECT_NE(lines[1].find(",kovanleth,sample,"), std::string::npos);
            EXPECT_EQ(lines.back().substr(lines.back().size() - std::strlen(",kovanleth,shutdown,,")),
                      ",kovanleth,shutdown,,");
            EXPECT_EQ(countOf(testsupport::readFile(csv), "shutdown"), 1u);
        }
        testsupport::stopMonitor(process);
    }
}

TEST_F(MonitorE2E, NoDisplayIsReportedWithStatusOne) {
    std::vector<std::string> env = kPlainEnvironment;
    // A bare name in this list removes the variable from the program's environment, while an entry
    // with = sets it.
    env.push_back("DISPLAY");
    testsupport::RunResult r = testsupport::runProgram({testsupport::binaryPath()}, env, 10.0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kovanleth: cannot open display\n");
    EXPECT_EQ(r.out, "") << "nothing is read or printed before the display";
}

// The X resources of the test server's root window, as xrdb sets them, for
// the life of one test; what was there before comes back.
struct RootResources {
    Display* display;
    // Tells a property that was there but empty from none at all; the first is written back and
    // the second deleted.
    bool had = false;
    std::string before;
    RootResources(Display* d, const std::string& text) : display(d) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Window root = DefaultRootWindow(display);
        // The length is given in units of four bytes, so this asks for up to 4 MiB.
        if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            type == XA_STRING && data) {
            had = true;
            before.assign(reinterpret_cast<char*>(data), count);
        }
        // Xlib can return a buffer even when the type is not the wanted one, so it is freed
        // outside the condition above.
        if (data) XFree(data);
        set(text);
    }
    void set(const std::string& text) {
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // The monitor reads the property over a connection of its own. Waiting for the server here
        // makes sure that the new value is in place before the program starts.
        XSync(display, False);
    }
    ~RootResources() {
        if (had) set(before);
        else XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
        XSync(display, False);
    }
};

TEST_F(MonitorE2E, GeometryScaleAndFullscreenSizeTheWindow) {
    const int screen = DefaultScreen(display);
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);
    // The classic size at a scale, no larger than the screen from (20, 20).
    auto fit = [&](int width, int height) { return std::make_pair(std::min(width, screenWidth - 22), std::min(height, screenHeight - 22)); };
    // Twice and one and a half times 960x680. The 22 pixels are the offset of 20 and a one-pixel
    // border on both sides: on a 1280x1024 screen the doubled window would be 1258x1002.
    const auto atTwo = fit(1920, 1360);
    const auto atOneAndHalf = fit(1440, 1020);
    struct Case {
        std::vector<std::string> args;
        const char* resources; // on the root window; null: none
        const char* gdkScale;  // null: unset
        int x, y, width, height;
        int minWidth, minHeight;
        bool fullscreen;
    };
    // The minimum of 640x480 grows with the scale but may not exceed what the screen holds inside
    // the borders.
    const int least2w = std::min(1280, screenWidth - 2), least2h = std::min(960, screenHeight - 2);
    // The cases also fix the order of the sources. --scale 1 beats a Xft.dpi of 192, and 144 beats
    // a GDK_SCALE of 3; resources without Xft.dpi leave the choice to GDK_SCALE. The scale is the
    // dpi over 96, so 192 gives 2 and 144 gives 1.5. A size from --geometry is taken as it stands,
    // and only the minimum is scaled.
    const Case cases[] = {
        {{}, nullptr, nullptr, 20, 20, 960, 680, 640, 480, false},
        {{"--geometry", "640x480"}, nullptr, nullptr, 20, 20, 640, 480, 640, 480, false},
        {{"--fullscreen"}, nullptr, nullptr, 0, 0, screenWidth - 2, screenHeight - 2, 640, 480, true},
        {{"--fullscreen", "--geometry", "640x480"}, nullptr, nullptr, 0, 0, screenWidth - 2, screenHeight - 2, 640, 480, true},
        {{"--scale", "2"}, nullptr, nullptr, 20, 20, atTwo.first, atTwo.second, least2w, least2h, false},
        {{"--scale=1.5", "--geometry", "1000x800"}, nullptr, nullptr, 20, 20, 1000, 800, 960, 720, false},
        // Without the option: the resources' Xft.dpi, else GDK_SCALE.
        {{}, "Xft.dpi:\t192\n", nullptr, 20, 20, atTwo.first, atTwo.second, least2w, least2h, false},
        {{}, "Xft.dpi:\t144\n", "3", 20, 20, atOneAndHalf.first, atOneAndHalf.second, 960, 720, false},
        {{"--scale", "1"}, "Xft.dpi:\t192\n", nullptr, 20, 20, 960, 680, 640, 480, false},
        {{}, "Xft.antialias:\t1\n", "2", 20, 20, atTwo.first, atTwo.second, least2w, least2h, false},
        {{}, nullptr, "1.5", 20, 20, atOneAndHalf.first, atOneAndHalf.second, 960, 720, false},
    };
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreenState = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        if (c.resources) what += std::string("resources ") + c.resources;
        if (c.gdkScale) what += std::string(" GDK_SCALE=") + c.gdkScale;
        SCOPED_TRACE(what);
        // Lives until the end of the round, so the old resources come back only after the program
        // has been stopped.
        std::optional<RootResources> resources;
        if (c.resources) resources.emplace(display, c.resources);
        std::vector<std::string> env = kPlainEnvironment;
        // The list already holds the bare GDK_SCALE that removes the variable; this entry comes
        // after it and has to win.
        if (c.gdkScale) env.push_back(std::string("GDK_SCALE=") + c.gdkScale);
        const std::vector<Window> before = testsupport::monitorWindows(display);
        ASSERT_TRUE(testsupport::startMonitor(process, c.args, env));
        window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
        ASSERT_NE(window, 0u) << process.err;
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(static_cast<int>(width), c.width);
        EXPECT_EQ(static_cast<int>(height), c.height);
        // XGetGeometry gives the size without the border, which is why a fullscreen window is
        // expected to be 2 pixels smaller than the screen each way.
        EXPECT_EQ(border, 1u);

        XSizeHints* hints = XAllocSizeHints();
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, window, hints, &supplied));
        EXPECT_TRUE(hints->flags & PMinSize);
        EXPECT_EQ(hints->min_width, c.minWidth);
        EXPECT_EQ(hints->min_height, c.minHeight);
        XFree(hints);

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool askedFullscreen = false;
        // A missing property also returns Success, but with no items, and then counts as not
        // fullscreen. Items of format 32 arrive as C longs, so they are read as Atom and not as
        // 32-bit integers.
        if (XGetWindowProperty(display, window, state, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            for (unsigned long i = 0; i < count; ++i)
                if (reinterpret_cast<Atom*>(data)[i] == fullscreenState) askedFullscreen = true;
        }
        if (data) XFree(data);
        EXPECT_EQ(askedFullscreen, c.fullscreen);
        testsupport::stopMonitor(process);
        // The next round notes the windows already present. This one must be gone by then, as the
        // server may give the next client the same window id.
        ASSERT_TRUE(testsupport::waitForMonitorWindowGone(display, window, 10.0));
    }
}

} // namespace
