// The extended figures against sysstat's iostat on the real machine: a loop
// device takes a burst of discards (blkdiscard, again and again) while
// iostat -d -x and the sampling step measure the same two-second interval;
// both read the same kernel counters, so the ratios agree within their
// printed rounding and the rates within 5 %. Needs root, the loop driver,
// blkdiscard and iostat; skips otherwise.
#include "stats/activity.h"

// gtest before the support header: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "frame/monotonic_clock.h"
#include "support/test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kInterval = 2.0;
constexpr int kDiscards = 24;

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The human size as bytes: "512B", "1.5K", "1.0M", ...; the unit in unit.
double bytesOf(const std::string& text, double& unit) {
    const std::string units = "BKMGTP";
    const std::size_t step = units.find(text.back());
    unit = std::pow(1024.0, static_cast<double>(step));
    return std::atof(text.c_str()) * unit;
}

struct IostatAgreement : ::testing::Test {
    std::string scratch;
    std::string loopDevice;
    std::string iostat; // its path

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup";
        if (std::system("command -v losetup >/dev/null 2>&1 && command -v blkdiscard >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "losetup or blkdiscard is not installed";
        iostat = testsupport::runProgram({"/bin/sh", "-c", "command -v iostat"}).out;
        while (!iostat.empty() && iostat.back() == '\n') iostat.pop_back();
        if (iostat.empty()) GTEST_SKIP() << "iostat (sysstat) is not installed";
        scratch = testsupport::makeScratchDir();
        ASSERT_TRUE(testsupport::makeSparseFile(scratch + "/loop.img", 64 << 20));
        loopDevice = testsupport::attachLoopDevice(scratch + "/loop.img");
        if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
    }

    void TearDown() override {
        if (!loopDevice.empty()) {
            EXPECT_EQ(std::system(("losetup -d '" + loopDevice + "'").c_str()), 0);
        }
        if (!scratch.empty() && scratch != "/tmp") {
            unlink((scratch + "/loop.img").c_str());
            rmdir(scratch.c_str());
        }
    }
};

TEST_F(IostatAgreement, ExtendedFiguresOfALoopDeviceMatchIostatOverTheSameInterval) {
    const std::string name = loopDevice.substr(std::string("/dev/").size());
    int outFd = -1;
    int errFd = -1;
    // Two reports two seconds apart; the second covers the interval.
    const int pid = testsupport::spawnProgram({iostat, "-d", "-x", name, "2", "2"}, {"LC_ALL=C", "POSIXLY_CORRECT"},
                                              outFd, errFd);
    ASSERT_GT(pid, 0);
    auto state = std::make_unique<ActivityState>();
    state->extended = true;
    const double start = monotonicSeconds();
    ASSERT_TRUE(sampleActivity(*state, true, start));

    // The burst lies well inside both intervals: after both first readings,
    // done long before the second ones.
    usleep(300000);
    for (int i = 0; i < kDiscards; ++i) {
        const std::string command = "blkdiscard -o " + std::to_string(i * 2) + "MiB -l 1MiB '" + loopDevice + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            GTEST_SKIP() << "the loop device takes no discards on this file system";
        }
    }
    ASSERT_LT(monotonicSeconds() - start, kInterval - 0.5) << "the discards took too long on this machine";
    while (monotonicSeconds() < start + kInterval) usleep(2000);
    ASSERT_TRUE(sampleActivity(*state, true, monotonicSeconds()));
    testsupport::StreamCapture table;
    printActivityReport(*state, 100, table.stream);
    const std::string ours = table.text();

    std::string theirs;
    char buffer[4096];
    for (ssize_t got; (got = read(outFd, buffer, sizeof buffer)) > 0;) theirs.append(buffer, static_cast<std::size_t>(got));
    close(outFd);
    close(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0) << theirs;

    // iostat: the columns of its last report, by their names.
    std::vector<std::string> header;
    std::vector<std::string> values;
    std::istringstream lines(theirs);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) continue;
        if (words[0] == "Device") header = words;
        if (words[0] == name) values = words;
    }
    ASSERT_EQ(header.size(), values.size()) << theirs;
    auto column = [&](const std::string& title) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == title) return std::atof(values[i].c_str());
        ADD_FAILURE() << "iostat printed no " << title << " column:\n" << theirs;
        return 0.0;
    };

    std::vector<std::string> row;
    std::istringstream ourLines(ours);
    for (std::string line; std::getline(ourLines, line);)
        if (line.rfind(name + " ", 0) == 0) row = wordsOf(line);
    ASSERT_EQ(row.size(), 10u) << ours;
    SCOPED_TRACE("kovanleth:\n" + ours + "iostat:\n" + theirs);

    const double discardsPerSec = std::atof(row[5].c_str());
    EXPECT_GT(discardsPerSec, 0.0);
    EXPECT_NEAR(discardsPerSec, column("d/s"), 0.05 * column("d/s"));
    EXPECT_NEAR(std::atof(row[6].c_str()), column("drqm/s"), 0.05 * column("drqm/s") + 0.011);
    EXPECT_NEAR(std::atof(row[7].c_str()), column("%drqm"), 0.011);
    EXPECT_NEAR(std::atof(row[8].c_str()), column("d_await"), 0.011);
    double unit = 1.0;
    const double requestBytes = bytesOf(row[9], unit);
    // One decimal of its unit against iostat's kB with two.
    EXPECT_NEAR(requestBytes, column("dareq-sz") * 1024.0, 0.05 * unit + 0.005 * 1024.0);
    EXPECT_NEAR(requestBytes, 1048576.0, 0.05 * unit + 1.0) << "1 MiB a request";
}

} // namespace
