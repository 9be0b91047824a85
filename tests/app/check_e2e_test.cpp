// kovanleth --check as a user runs it, on this machine: no display needed,
// the report's three parts, and, as root on loop devices, the two verdicts
// the kernel's counters decide: a loop device that mkfs.ext4 trimmed and that
// is mounted with online discard (in a private mount namespace) is working
// with +discard, and a loop device that never discarded is idle. Skips what
// root, the loop driver or the tools do not allow here; detaches what it
// attached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

testsupport::RunResult runCheck(const std::vector<std::string>& argv) {
    return testsupport::runProgram(argv, {"DISPLAY", "ORVANTIS_THEME", "ORVANTIS_RENDER_MODE"}, 60.0);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The table line of device; empty when it is not listed.
std::string rowOf(const std::string& out, const std::string& device) {
    for (const std::string& line : linesOf(out))
        if (line.rfind(device + " ", 0) == 0) return line;
    return "";
}

// Discards completed and sectors discarded of device since boot; false when absent.
bool kernelCounters(const std::string& device, unsigned long long& discards, unsigned long long& sectors) {
    std::ifstream in("/proc/diskstats");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string major, minor, name;
        fields >> major >> minor >> name;
        if (name != device) continue;
        std::vector<unsigned long long> c;
        for (unsigned long long v; fields >> v;) c.push_back(v);
        if (c.size() < 14) return false;
        discards = c[11];
        sectors = c[13];
        return true;
    }
    return false;
}

TEST(CheckCommand, AnswersWithoutADisplay) {
    testsupport::RunResult r = runCheck({testsupport::binaryPath(), "--check"});
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.status << "\n" << r.out << r.err;
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind("DEVICE  ", 0), 0u) << lines[0];
    for (const char* column : {"KIND", "DISCARD", "SINCE BOOT", "MOUNTED", "VERDICT"})
        EXPECT_NE(lines[0].find(column), std::string::npos) << column;
    // After the table: the periodic trim line, this boot's trim runs from
    // the journal (or one line saying why it cannot be read), the summary.
    std::size_t timer = 1;
    while (timer < lines.size() && lines[timer].rfind("periodic trim: ", 0) != 0) ++timer;
    ASSERT_LT(timer + 2, lines.size()) << r.out;
    EXPECT_EQ(lines[timer].rfind("periodic trim: fstrim.timer ", 0), 0u) << lines[timer];
    EXPECT_EQ(lines[timer + 1].rfind("trim run", 0), 0u) << lines[timer + 1];
    for (std::size_t i = timer + 2; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("trim run ", 0) == 0 || lines[i].rfind("  ", 0) == 0) << lines[i];
    EXPECT_EQ(lines.back().rfind("TRIM: ", 0), 0u) << lines.back();
    const bool anyIdleOrBlocked = r.out.find(" idle: ") != std::string::npos || r.out.find(" blocked: ") != std::string::npos;
    EXPECT_EQ(r.status, anyIdleOrBlocked ? 3 : 0);
    EXPECT_EQ(r.err, "");
}

struct LoopCheck : ::testing::Test {
    std::string scratch;
    std::string image;
    std::string loopDevice;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mount";
        if (std::system("for t in losetup mkfs.ext4 unshare mount; do command -v $t >/dev/null 2>&1 || exit 1; done") != 0)
            GTEST_SKIP() << "losetup, mkfs.ext4, unshare or mount is missing";
        scratch = testsupport::makeScratchDir();
        image = scratch + "/loop.img";
        ASSERT_TRUE(testsupport::makeSparseFile(image, 32 << 20));
    }

    void TearDown() override {
        if (!loopDevice.empty()) {
            const std::string detach = "losetup -d '" + loopDevice + "'";
            EXPECT_EQ(std::system(detach.c_str()), 0) << "could not detach " << loopDevice;
        }
        if (!scratch.empty() && scratch != "/tmp") {
            unlink(image.c_str());
            rmdir((scratch + "/mnt").c_str());
            rmdir(scratch.c_str());
        }
    }

    std::string name() const { return loopDevice.substr(std::string("/dev/").size()); }
};

TEST_F(LoopCheck, TrimmedAndMountedWithDiscardIsWorking) {
    loopDevice = testsupport::attachLoopDevice(image);
    if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
    // mkfs.ext4 discards the whole device before it writes.
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E discard '" + loopDevice + "' >/dev/null 2>&1").c_str()), 0);
    unsigned long long discards = 0, sectors = 0;
    ASSERT_TRUE(kernelCounters(name(), discards, sectors));
    if (discards == 0) GTEST_SKIP() << name() << " takes no discards on this file system";

    const std::string mnt = scratch + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    // The mount exists only in the namespace the check runs in.
    const std::string script = "mount -o discard '" + loopDevice + "' '" + mnt + "' && \"$0\" --check; s=$?; umount '" +
                               mnt + "' 2>/dev/null; exit $s";
    testsupport::RunResult r = runCheck({"/bin/sh", "-c", "exec unshare -m sh -c \"$0\" \"$1\"", script,
                                         testsupport::binaryPath()});
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.status << "\n" << r.out << r.err;
    const std::string row = rowOf(r.out, name());
    ASSERT_FALSE(row.empty()) << r.out;
    EXPECT_NE(row.find(" loop "), std::string::npos) << row;
    EXPECT_NE(row.find(mnt + " +discard"), std::string::npos) << row;
    EXPECT_NE(row.find("working: "), std::string::npos) << row;
    EXPECT_NE(row.find(std::to_string(discards) + " ("), std::string::npos) << row;
}

TEST_F(LoopCheck, LoopDeviceThatNeverDiscardedIsIdle) {
    // A loop device's counters survive detaching: only one still at zero
    // gives an idle device.
    std::ifstream in("/proc/diskstats");
    std::vector<std::string> candidates;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string major, minor, device;
        fields >> major >> minor >> device;
        unsigned long long discards = 1, sectors = 1;
        if (device.rfind("loop", 0) == 0 && device.find('p', 4) == std::string::npos &&
            kernelCounters(device, discards, sectors) && discards == 0 && sectors == 0)
            candidates.push_back(device);
    }
    for (const std::string& device : candidates) {
        if (std::system(("losetup '/dev/" + device + "' '" + image + "' 2>/dev/null").c_str()) == 0) {
            loopDevice = "/dev/" + device;
            break;
        }
    }
    if (loopDevice.empty()) GTEST_SKIP() << "no free loop device without discards since boot";

    testsupport::RunResult r = runCheck({testsupport::binaryPath(), "--check"});
    const std::string row = rowOf(r.out, name());
    ASSERT_FALSE(row.empty()) << r.out;
    if (row.find(" unsupported: ") != std::string::npos) GTEST_SKIP() << "this file system gives loop devices no discard";
    EXPECT_NE(row.find(" 0 (0B) "), std::string::npos) << row;
    EXPECT_NE(row.find("idle: no file system on it or above it is mounted"), std::string::npos) << row;
    EXPECT_EQ(r.status, 3) << r.out;
}

} // namespace
