// Trim runs seen live by the real program on real loop devices: an ext4 file
// system on the partition of a loop device, mounted in a private mount
// namespace and trimmed with fstrim after ten quiet seconds, and a loop
// device on nothing else discarded whole with blkdiscard. When the run ends
// the console prints its line with the totals at the top and the bottom of
// the stack, as the kernel's counters give them, and the window shows the
// same line. The window never maps libsystemd. Each test runs the monitor on
// an X server of its own, so no window of another test is mistaken for its
// own. They need root, the loop driver and the tools, skip otherwise, and
// undo what they set up.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stats/human_size.h"
#include "support/monitor_process.h"
#include "support/private_xserver.h"
#include "support/test_support.h"

namespace {

constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
constexpr const char* kMonitorFont = "-misc-fixed-medium-r-normal--13-*";
// The line of the last trim run in the window.
constexpr int kTrimRunX = 20, kTrimRunY = 628, kTrimRunWidth = 920, kTrimRunHeight = 20;

// Sectors discarded of device since boot; 0 when absent.
unsigned long long sectorsDiscarded(const std::string& device) {
    unsigned long long discards = 0, sectors = 0;
    return testsupport::kernelDiscardCounters(device, discards, sectors) ? sectors : 0;
}

bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

struct TrimRunsLive : ::testing::Test {
    testsupport::PrivateXServer server;
    Display* display = nullptr;
    testsupport::MonitorProcess process;
    std::string scratch;
    std::string loopDevice;
    pid_t namespaceShell = -1;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mount";
        if (std::system("for t in Xvfb losetup sfdisk mkfs.ext4 fstrim blkdiscard unshare mount; do "
                        "command -v $t >/dev/null 2>&1 || exit 1; done") != 0)
            GTEST_SKIP() << "Xvfb, losetup, sfdisk, mkfs.ext4, fstrim, blkdiscard, unshare or mount is missing";
        std::string error;
        if (!testsupport::startPrivateXServer(server, error)) GTEST_SKIP() << error;
        display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(display, nullptr) << server.display;
        scratch = testsupport::makeScratchDir();
    }

    void TearDown() override {
        testsupport::stopMonitor(process);
        if (namespaceShell > 0) {
            testsupport::writeFile(scratch + "/go", ""); // lets it unmount and end
            int status = 0;
            waitpid(namespaceShell, &status, 0);
        }
        if (!loopDevice.empty()) {
            const std::string detach = "losetup -d '" + loopDevice + "'";
            EXPECT_EQ(std::system(detach.c_str()), 0) << "could not detach " << loopDevice;
        }
        if (display) XCloseDisplay(display);
        testsupport::stopPrivateXServer(server);
        if (scratch.rfind("/tmp/kovanleth-test-", 0) == 0) {
            const std::string remove = "rm -rf '" + scratch + "'";
            EXPECT_EQ(std::system(remove.c_str()), 0);
        }
    }

    // Starts the monitor on the private server and waits for its window and
    // its first table: the first sample, from which quiet is counted.
    Window startWatching() {
        const std::vector<Window> before = testsupport::monitorWindows(display);
        EXPECT_TRUE(testsupport::startMonitor(process, {},
                                              {"DISPLAY=" + server.display, "TZ=UTC", "ORVANTIS_THEME",
                                               "ORVANTIS_RENDER_MODE"}));
        const Window window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
        EXPECT_NE(window, 0u) << process.err;
        EXPECT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, 0, 6.0)) << process.out << process.err;
        return window;
    }

    // Waits until the first sample lies more than ten seconds back.
    void waitForQuiet() {
        const double firstSample = testsupport::monotonicSeconds();
        while (testsupport::monotonicSeconds() < firstSample + 11.0) testsupport::pumpOutput(process, 0.5);
    }

    // The line of the trim run on top printed after byte `from`; empty after
    // the timeout. The monitor watches the whole machine: runs on other
    // devices (other tests use loop devices too) may come first.
    std::string trimRunLine(std::size_t from, const std::string& top) {
        const std::string mark = " on " + top + " -> ";
        const double deadline = testsupport::monotonicSeconds() + 12.0;
        while (testsupport::monotonicSeconds() < deadline && !process.exited) {
            for (std::size_t at = process.out.find("trim run ", from); at != std::string::npos;
                 at = process.out.find("trim run ", at + 1)) {
                const std::size_t end = process.out.find('\n', at);
                if (end == std::string::npos) break;
                const std::string line = process.out.substr(at, end - at);
                if (line.find(mark) != std::string::npos) return line;
            }
            testsupport::pumpOutput(process, 0.2);
        }
        return "";
    }

    // "trim run HH:MM:SS-HH:MM:SS: " cut off, after checking its shape.
    static std::string withoutTimes(const std::string& line) {
        const std::string prefix = "trim run ", shape = "dd:dd:dd-dd:dd:dd: ";
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + shape.size()) return "bad line: " + line;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = line[prefix.size() + i];
            if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return "bad times: " + line;
        }
        return line.substr(prefix.size() + shape.size());
    }

    // The window shows, on its line of the last trim run, the run printed
    // last: ours, or one on another device of the machine that ended later.
    void expectWindowShowsLastRun(Window window, const std::string& ours) {
        std::string last;
        std::vector<int> shown, expected;
        for (int i = 0; i < 30; ++i) {
            testsupport::pumpOutput(process, 0.1);
            const std::size_t at = process.out.rfind("trim run ");
            const std::size_t end = at == std::string::npos ? at : process.out.find('\n', at);
            if (end == std::string::npos) continue;
            last = process.out.substr(at, end - at);
            expected = testsupport::textInk(display, kMonitorFont, last);
            shown = testsupport::inkColumns(display, window, kTrimRunX, kTrimRunY, kTrimRunWidth, kTrimRunHeight);
            if (!expected.empty() && shown == expected) break;
        }
        ASSERT_FALSE(last.empty()) << "no trim run line after " << ours;
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shown, expected) << "the window does not show \"" << last << "\"";
    }

    void expectNoLibsystemd() {
        const std::string maps = testsupport::readFile("/proc/" + std::to_string(process.pid) + "/maps");
        ASSERT_FALSE(maps.empty());
        EXPECT_EQ(maps.find("libsystemd"), std::string::npos) << "the window maps libsystemd";
    }
};

TEST_F(TrimRunsLive, FstrimOnAPartitionedLoopDevice) {
    const std::string image = scratch + "/disk.img";
    ASSERT_TRUE(testsupport::makeSparseFile(image, 64 << 20));
    ASSERT_EQ(std::system(("printf 'label: dos\\n,\\n' | sfdisk -q '" + image + "' >/dev/null 2>&1").c_str()), 0);
    loopDevice = testsupport::attachLoopDevice(image, true);
    if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
    // The kernel's word that the partition is there (a node under /dev may
    // be left from an earlier device of the same name); partx when the
    // partition table was not read.
    const std::string partition = loopDevice + "p1";
    const std::string known = "/sys/class/block/" + partition.substr(5);
    for (int i = 0; i < 20 && !pathExists(known); ++i) usleep(100000);
    if (!pathExists(known) && std::system(("partx -a '" + loopDevice + "' >/dev/null 2>&1").c_str()) == 0)
        for (int i = 0; i < 50 && !pathExists(known); ++i) usleep(100000);
    for (int i = 0; i < 50 && !pathExists(partition); ++i) usleep(100000);
    if (!pathExists(known) || !pathExists(partition)) GTEST_SKIP() << "no partition node for " << loopDevice;
    // No discards and no lazy initialisation: fstrim's are the only ones.
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 '" + partition +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);

    // The file system is mounted in a namespace of its own until the test
    // says go; then fstrim trims it and it is unmounted.
    const std::string mnt = scratch + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    const std::string script = "mount '" + partition + "' '" + mnt + "' || exit 1; touch '" + scratch +
                               "/ready'; while [ ! -e '" + scratch + "/go' ]; do sleep 0.1; done; fstrim -v '" + mnt +
                               "' >'" + scratch + "/fstrim.out' 2>&1; umount '" + mnt + "'";
    int outFd = -1, errFd = -1;
    namespaceShell = testsupport::spawnProgram({"/bin/sh", "-c", "exec unshare -m sh -c \"$0\"", script}, {}, outFd, errFd);
    ASSERT_GT(namespaceShell, 0);
    for (int i = 0; i < 100 && !pathExists(scratch + "/ready"); ++i) usleep(100000);
    if (!pathExists(scratch + "/ready")) {
        char buffer[4096] = {};
        fcntl(errFd, F_SETFL, O_NONBLOCK);
        const ssize_t got = read(errFd, buffer, sizeof buffer - 1);
        FAIL() << "the file system was not mounted: " << (got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "");
    }
    close(outFd);
    close(errFd);

    const Window window = startWatching();
    ASSERT_NE(window, 0u);
    expectNoLibsystemd();
    waitForQuiet();

    const std::string top = partition.substr(5), bottom = loopDevice.substr(5);
    const unsigned long long topBefore = sectorsDiscarded(top), bottomBefore = sectorsDiscarded(bottom);
    const std::size_t mark = process.out.size();
    testsupport::writeFile(scratch + "/go", "");
    int status = 0;
    ASSERT_EQ(waitpid(namespaceShell, &status, 0), namespaceShell);
    namespaceShell = -1;
    const std::string fstrimOut = testsupport::readFile(scratch + "/fstrim.out");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fstrimOut;
    const unsigned long long topDelta = sectorsDiscarded(top) - topBefore;
    const unsigned long long bottomDelta = sectorsDiscarded(bottom) - bottomBefore;
    if (topDelta == 0) GTEST_SKIP() << "the loop device takes no discards on this file system: " << fstrimOut;

    const std::string line = trimRunLine(mark, top);
    ASSERT_FALSE(line.empty()) << process.out.substr(mark);
    EXPECT_EQ(withoutTimes(line),
              humanSize(topDelta * 512) + " on " + top + " -> " + humanSize(bottomDelta * 512) + " reached " + bottom)
        << fstrimOut;
    // What fstrim says it trimmed is what the partition received.
    const std::size_t open = fstrimOut.find(" (");
    ASSERT_NE(open, std::string::npos) << fstrimOut;
    EXPECT_EQ(humanSize(std::strtoull(fstrimOut.c_str() + open + 2, nullptr, 10)), humanSize(topDelta * 512))
        << fstrimOut;
    expectWindowShowsLastRun(window, line);
}

TEST_F(TrimRunsLive, BlkdiscardOnALoopDeviceOnNothingElse) {
    const std::string image = scratch + "/plain.img";
    ASSERT_TRUE(testsupport::makeSparseFile(image, 32 << 20));
    loopDevice = testsupport::attachLoopDevice(image, false);
    if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";

    const Window window = startWatching();
    ASSERT_NE(window, 0u);
    waitForQuiet();
    const std::string name = loopDevice.substr(5);
    const unsigned long long before = sectorsDiscarded(name);
    const std::size_t mark = process.out.size();
    if (std::system(("blkdiscard '" + loopDevice + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the loop device takes no discards on this file system";
    const unsigned long long delta = sectorsDiscarded(name) - before;
    EXPECT_EQ(delta, 65536u) << "blkdiscard discards all 32M";

    const std::string line = trimRunLine(mark, name);
    ASSERT_FALSE(line.empty()) << process.out.substr(mark);
    EXPECT_EQ(withoutTimes(line), "32.0M on " + name + " -> 32.0M reached " + name);
    expectWindowShowsLastRun(window, line);
    expectNoLibsystemd();
}

} // namespace
