// kovanleth --check as a user runs it, on this machine: no display needed,
// the report's three parts, the settings it ignores and a full output; and,
// as root on loop devices and in private mount namespaces: a loop device that
// mkfs.ext4 trimmed and that is mounted with online discard is working with
// +discard; one that never discarded is unused when nothing is on it, when it
// is mounted -o ro or set read-only, and idle when /proc/swaps names it; a
// /proc/diskstats that answers nothing is no success. Skips what root, the
// loop driver or the tools do not allow here; detaches what it attached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

TEST(CheckCommand, AnswersWithoutADisplay) {
    testsupport::RunResult r = runCheck({testsupport::binaryPath(), "--check"});
    ASSERT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status << "\n" << r.out << r.err;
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
    const bool anyUnknown = r.out.find(" unknown: ") != std::string::npos;
    EXPECT_EQ(r.status, anyIdleOrBlocked ? 3 : anyUnknown ? 4 : 0);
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
    ASSERT_TRUE(testsupport::kernelDiscardCounters(name(), discards, sectors));
    if (discards == 0) GTEST_SKIP() << name() << " takes no discards on this file system";

    const std::string mnt = scratch + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    // The mount exists only in the namespace the check runs in.
    const std::string script = "mount -o discard '" + loopDevice + "' '" + mnt + "' && \"$0\" --check; s=$?; umount '" +
                               mnt + "' 2>/dev/null; exit $s";
    testsupport::RunResult r = runCheck({"/bin/sh", "-c", "exec unshare -m sh -c \"$0\" \"$1\"", script,
                                         testsupport::binaryPath()});
    ASSERT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status << "\n" << r.out << r.err;
    const std::string row = rowOf(r.out, name());
    ASSERT_FALSE(row.empty()) << r.out;
    EXPECT_NE(row.find(" loop "), std::string::npos) << row;
    EXPECT_NE(row.find(mnt + " +discard"), std::string::npos) << row;
    EXPECT_NE(row.find("working: "), std::string::npos) << row;
    EXPECT_NE(row.find(std::to_string(discards) + " ("), std::string::npos) << row;
}

// Attaches image at a loop device of this test's own range whose counters
// show no discard since boot (a loop device keeps its counters after it is
// detached; losetup makes the node of a number never used yet).
// RETURNS: "/dev/loopN", or "" when none of the range can be had.
std::string attachFreshLoopDevice(const std::string& image) {
    for (int n = 2100; n < 2200; ++n) {
        const std::string name = "loop" + std::to_string(n);
        unsigned long long discards = 0, sectors = 0;
        if (testsupport::kernelDiscardCounters(name, discards, sectors) && (discards != 0 || sectors != 0)) continue;
        if (std::system(("losetup '/dev/" + name + "' '" + image + "' 2>/dev/null").c_str()) == 0) return "/dev/" + name;
    }
    return "";
}

// The check in a private mount namespace, after setup (a shell command in
// which $dev is the loop device and $mnt a scratch directory) has run there.
testsupport::RunResult checkInNamespace(const std::string& setup, const std::string& device, const std::string& mnt) {
    const std::string script = "dev='" + device + "'; mnt='" + mnt + "'; " + setup + " && \"$0\" --check";
    return runCheck({"/bin/sh", "-c", "exec unshare -m sh -c \"$0\" \"$1\"", script, testsupport::binaryPath()});
}

// A loop device that never discarded, under each use the kernel shows: the
// mounts and the swap list exist only in the namespace of the check, and no
// swap is ever turned on.
TEST_F(LoopCheck, UseOfADeviceThatNeverDiscarded) {
    loopDevice = attachFreshLoopDevice(image);
    if (loopDevice.empty()) GTEST_SKIP() << "no loop device of this test's range without discards since boot";
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 '" + loopDevice +
                           "' >/dev/null 2>&1").c_str()), 0);
    const std::string mnt = scratch + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    const std::string swaps = scratch + "/swaps";
    testsupport::writeFile(swaps, "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n" + loopDevice +
                                      "                          partition\t32764\t\t0\t\t-2\n");
    const struct {
        const char* label;
        std::string setup;
        const char* verdict;
    } cases[] = {
        {"attached, nothing on it", "true", "unused: not mounted, no swap"},
        {"mounted -o ro", "mount -o ro \"$dev\" \"$mnt\"", "unused: mounted read-only"},
        {"named in /proc/swaps", "mount --bind '" + swaps + "' /proc/swaps", "idle: swap without discard"},
        // Last: the flag stays with the device.
        {"blockdev --setro", "blockdev --setro \"$dev\"", "unused: read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::RunResult r = checkInNamespace(c.setup, loopDevice, mnt);
        const std::string row = rowOf(r.out, name());
        ASSERT_FALSE(row.empty()) << r.status << "\n" << r.out << r.err;
        if (row.find(" unsupported: ") != std::string::npos) GTEST_SKIP() << "this file system gives loop devices no discard";
        unsigned long long discards = 1, sectors = 1;
        ASSERT_TRUE(testsupport::kernelDiscardCounters(name(), discards, sectors));
        if (discards != 0) GTEST_SKIP() << name() << " discarded meanwhile";
        EXPECT_NE(row.find(" 0 (0B) "), std::string::npos) << row;
        EXPECT_NE(row.find(c.verdict), std::string::npos) << row;
        if (std::string(c.verdict).rfind("idle", 0) == 0) {
            EXPECT_EQ(r.status, 3) << r.out;
        }
    }
    EXPECT_EQ(std::system(("blockdev --setrw '" + loopDevice + "'").c_str()), 0);
}

// What the check does not use cannot make it fail, and a report that could
// not be written is no success.
TEST(CheckCommand, SettingsItDoesNotUseAndAFullOutput) {
    const struct {
        const char* label;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        const char* err; // empty: none, and the status is an answer's
    } cases[] = {
        {"a theme that does not exist", {testsupport::binaryPath(), "--check"}, {"ORVANTIS_THEME=bad"}, ""},
        {"a render mode that does not exist", {testsupport::binaryPath(), "--check"}, {"ORVANTIS_RENDER_MODE=bad"}, ""},
        {"standard output on a full disk", {"/bin/sh", "-c", "exec \"$0\" --check >/dev/full", testsupport::binaryPath()},
         {}, "error: cannot write the report: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> env = {"DISPLAY", "ORVANTIS_THEME", "ORVANTIS_RENDER_MODE"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        testsupport::RunResult r = testsupport::runProgram(c.argv, env, 60.0);
        EXPECT_EQ(r.err, c.err);
        if (*c.err) {
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status;
            EXPECT_EQ(r.out.rfind("DEVICE  ", 0), 0u) << r.out;
        }
    }
}

// The check's code is a module found from where the program lies
// (../lib/kovanleth from its bin/). A copy of the program with the module
// there answers as the program does; without it, with a file that is no
// shared object, a shared object that is not this module or a module of
// another build there, it says so in one line and ends with 1.
TEST(CheckCommand, ItsModuleBesideTheProgram) {
    const struct {
        const char* what;
        std::string source; // copied to the module's place; empty: none there
        const char* reason; // ends the error line; nullptr: the check answers
    } cases[] = {
        {"the module", testsupport::builtModulePath("kovanleth-check.so"), nullptr},
        {"no module", "", ": cannot open shared object file: No such file or directory)"},
        {"not a shared object", "junk", ""},
        {"another module", testsupport::builtModulePath("kovanleth-fleet-json.so"), " lacks kovanleth_check_entries)"},
        {"a module of another build", KOVANLETH_STALE_MODULE, " is from another build of kovanleth)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::ProgramCopy copy = testsupport::copyProgram({}, "kovanleth-check.so", c.source);
        testsupport::RunResult r = runCheck({copy.program, "--check"});
        if (!c.reason) {
            EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.status << "\n" << r.err;
            EXPECT_EQ(r.out.rfind("DEVICE  ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(testsupport::isOneLine(r.err, "error: the check could not be loaded (" + copy.module, c.reason))
                << r.err;
            EXPECT_EQ(r.out, "");
        }
        std::filesystem::remove_all(copy.scratch);
    }
}

// /proc/diskstats replaced, in a private mount namespace: an empty file
// answers nothing, which is exit 4, never 0; /dev/null is no file to read.
TEST(CheckCommand, DiskstatsThatAnswersNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare is missing";
    const std::string scratch = testsupport::makeScratchDir();
    const std::string empty = scratch + "/diskstats";
    testsupport::writeFile(empty, "");
    const struct {
        const char* label;
        std::string over;
        int status;
        const char* err;
    } cases[] = {
        {"an empty file", empty, 4, ""},
        {"/dev/null", "/dev/null", 1, "error: cannot read /proc/diskstats: Invalid argument\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::RunResult r = runCheck({"/bin/sh", "-c", "exec unshare -m sh -c \"$0\" \"$1\"",
                                             "mount --bind '" + c.over + "' /proc/diskstats && \"$0\" --check",
                                             testsupport::binaryPath()});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find(" working: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" idle: "), std::string::npos) << r.out;
        // A layer that passes no discards needs no counters to be blocked.
        const bool blocked = r.out.find(" blocked: ") != std::string::npos;
        EXPECT_EQ(r.status, blocked ? 3 : c.status) << r.out;
    }
    unlink(empty.c_str());
    rmdir(scratch.c_str());
}

} // namespace
