// fstrim's runs from the journal: its verbose lines parsed, grouped into runs
// by invocation id or by time, and read through libsystemd from real journal
// files that systemd-journal-remote makes here (this boot and an earlier one,
// fstrim.service beside other units, two files of one directory), the check's
// lines about them, and every way the journal cannot be read (no directory,
// no files, files this user may not open, no boot id), each one line saying why.
#include "stats/trim_journal.h"

#include <gtest/gtest.h>

#include "support/journal_files.h"
#include "support/test_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::JournalEntry;

// The same id in two spellings: journal entries carry 32 hex digits without dashes, while the boot
// id file has dashes and a final newline. The reader must bring them to one form, or no entry
// would match this boot.
constexpr const char* kThisBoot = "4f2a1c9e8b7d4e6fa1b2c3d4e5f60718";
constexpr const char* kBootIdText = "4f2a1c9e-8b7d-4e6f-a1b2-c3d4e5f60718\n";
constexpr const char* kEarlierBoot = "0b1c2d3e4f5a46b7c8d9e0f1a2b3c4d5";
constexpr std::uint64_t kSecond = 1000000;
// Microseconds since the epoch. It falls on a whole minute, so an entry even one second earlier
// belongs to 01:22, and a heading that took its time from the wrong line would show it.
constexpr std::uint64_t kDecember20 = 1797729780ULL * kSecond; // 2026-12-20 01:23 UTC

// A scratch machine: its boot id file and a journal directory beside it.
struct JournalMachine {
    // Members are initialised in the order they are declared, so base must stay first: the other
    // two paths are built from it.
    std::string base = testsupport::makeScratchDir();
    std::string journal = base + "/journal";
    std::string bootId = base + "/proc/sys/kernel/random/boot_id";

    // Makes the boot id file but not the journal directory; UnreadableJournals relies on that
    // directory being absent at first. EXPECT is used because gtest's ASSERT macros return from
    // the function, which a constructor does not allow.
    JournalMachine() {
        const std::string command = "mkdir -p '" + base + "/proc/sys/kernel/random'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        testsupport::writeFile(bootId, kBootIdText);
    }
    ~JournalMachine() {
        const std::string command = "rm -rf '" + base + "'";
        // The rfind test at position 0 means "starts with": rm -rf runs only on a path with the
        // scratch prefix, so an empty or unexpected base deletes nothing. The result of the
        // command is looked at but a failure is ignored.
        if (base.rfind("/tmp/kovanleth-test-", 0) == 0 && std::system(command.c_str()) != 0) {
        }
    }
    JournalTrimRuns read() const { return readJournalTrimRuns(journal, bootId); }
};

// An entry of fstrim.service, for this boot unless another is given. Tests pass an empty
// invocation for a line that has no id.
JournalEntry fstrim(std::uint64_t when, const std::string& invocation, const std::string& message,
                    const char* boot = kThisBoot) {
    return JournalEntry{when, boot, "fstrim.service", invocation, message};
}

// Each line gets its own newline, the last one too, so the expected texts end in one and an empty
// list gives an empty string.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(ParseFstrimLine, ReportsAndEverythingElse) {
    // The byte count expected is the exact one in parentheses, not the rounded size before it:
    // 503.9 MiB must come out as 528371712. A line without "on" still counts as a report, with an
    // empty device.
    const struct {
        const char* message;
        bool report;
        const char* mountPoint;
        const char* device;
        std::uint64_t bytes;
    } cases[] = {
        {"/: 20 GiB (21474836480 bytes) trimmed on /dev/mapper/root", true, "/", "/dev/mapper/root", 21474836480ULL},
        {"/boot/efi: 503.9 MiB (528371712 bytes) trimmed", true, "/boot/efi", "", 528371712ULL},
        {"/home: 0 B (0 bytes) trimmed on /dev/nvme0n1p3", true, "/home", "/dev/nvme0n1p3", 0},
        {"/srv/a: b: 1 KiB (1024 bytes) trimmed", true, "/srv/a: b", "", 1024}, // the last ": " ends it
        {"/mnt: 2 GiB (2147483648 bytes) trimmed on /dev/sdb1\n", true, "/mnt", "/dev/sdb1", 2147483648ULL},
        {"fstrim: /data: the discard operation is not supported", false, "", "", 0},
        {"Starting fstrim.service - Discard unused blocks on filesystems from /etc/fstab...", false, "", "", 0},
        {"/: 20 GiB (21474836480 bytes) trimmed and more", false, "", "", 0},
        {"/: 20 GiB (2147x483648 bytes) trimmed", false, "", "", 0},
        {"/: 1 EiB (99999999999999999999 bytes) trimmed", false, "", "", 0}, // beyond 64 bits
        {"20 GiB (21474836480 bytes) trimmed", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FstrimReport report;
        // A wrong verdict ends the whole test, since the fields checked below mean something only
        // for a line that parsed.
        ASSERT_EQ(parseFstrimLine(c.message, report), c.report);
        // For rejected lines nothing is asked of what the parser left in report.
        if (!c.report) continue;
        EXPECT_EQ(report.mountPoint, c.mountPoint);
        EXPECT_EQ(report.device, c.device);
        EXPECT_EQ(report.bytes, c.bytes);
    }
}

TEST(GroupTrimRuns, ByInvocationIdElseByTime) {
    const std::uint64_t t = kDecember20;
    // The pause limit in microseconds. Below, a pause of exactly this length still joins two lines
    // without ids, and one second more splits them. The table stays in time order only while the
    // limit is under 2700 seconds, because its last line stands at 9000.
    const std::uint64_t gap = static_cast<std::uint64_t>(kJournalRunGapSeconds) * kSecond;
    const std::vector<FstrimJournalLine> lines = {
        {t, "aa", "/: 1 KiB (1024 bytes) trimmed"},
        {t + 5 * kSecond, "aa", "fstrim: /data: the discard operation is not supported"},
        {t + 9 * kSecond, "aa", "/home: 2 KiB (2048 bytes) trimmed"},
        // A second invocation at once after the first is a run of its own.
        {t + 10 * kSecond, "bb", "/: 4 KiB (4096 bytes) trimmed"},
        // Without ids: close together is one run, a long pause starts another.
        {t + 3600 * kSecond, "", "/: 8 KiB (8192 bytes) trimmed"},
        {t + 3600 * kSecond + gap, "", "/home: 16 KiB (16384 bytes) trimmed"},
        {t + 3600 * kSecond + 2 * gap + kSecond, "", "/: 32 KiB (32768 bytes) trimmed"},
        // Lines that report nothing make no run.
        {t + 9000 * kSecond, "cc", "fstrim: /: FITRIM ioctl failed: Operation not permitted"},
    };
    const std::vector<JournalTrimRun> runs = groupTrimRuns(lines);
    // Eight lines give four runs: aa, bb, and two without ids; cc only holds a failure. This must
    // be an ASSERT because the loop below uses the run number as an index into the four expected
    // lists.
    ASSERT_EQ(runs.size(), 4u);
    const std::vector<std::vector<std::uint64_t>> bytes = {{1024, 2048}, {4096}, {8192, 16384}, {32768}};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<std::uint64_t> got;
        for (const FstrimReport& fs : runs[r].fileSystems) got.push_back(fs.bytes);
        EXPECT_EQ(got, bytes[r]) << "run " << r;
    }
    EXPECT_EQ(runs[0].startMicros, t);
    // A run starts at its first line: the 8 KiB line, not the 16 KiB one that joined it later.
    EXPECT_EQ(runs[2].startMicros, t + 3600 * kSecond);
}

TEST(JournalTrimRuns, ThisBootsRunsFromRealJournalFiles) {
    if (!testsupport::haveJournalRemote()) GTEST_SKIP() << testsupport::kJournalRemote << " is not installed";
    JournalMachine m;
    const std::uint64_t t = kDecember20;
    // The earlier boot's run lies in a file of its own, as after a rotation.
    ASSERT_EQ(testsupport::makeJournal(m.journal,
                                       {fstrim(t - 86400 * kSecond, "11111111111111111111111111111111",
                                               "/: 50 GiB (53687091200 bytes) trimmed on /dev/mapper/root",
                                               kEarlierBoot)},
                                       "system@0001"),
              "");
    // A second file in the same directory, so the reader has to pick this boot's entries out of
    // both files.
    ASSERT_EQ(testsupport::makeJournal(
                  m.journal,
                  {
                      JournalEntry{t - kSecond, kThisBoot, "init.scope", "",
                                   "Starting fstrim.service - Discard unused blocks on filesystems from /etc/fstab..."},
                      fstrim(t, "22222222222222222222222222222222",
                             "/boot/efi: 503.9 MiB (528371712 bytes) trimmed on /dev/nvme0n1p1"),
                      fstrim(t + kSecond, "22222222222222222222222222222222",
                             "/: 20 GiB (21474836480 bytes) trimmed on /dev/mapper/vg0-root"),
                      // Another unit printing the same words is not fstrim.service.
                      JournalEntry{t + 2 * kSecond, kThisBoot, "backup.service", "33333333333333333333333333333333",
                                   "/: 99 GiB (106300440576 bytes) trimmed"},
                      fstrim(t + 3 * kSecond, "22222222222222222222222222222222",
                             "/home: 1 GiB (1073741824 bytes) trimmed on /dev/mapper/vg0-home"),
                      // A week later, by hand and without an invocation id.
                      fstrim(t + 7 * 86400 * kSecond, "", "/: 2 GiB (2147483648 bytes) trimmed"),
                      fstrim(t + 7 * 86400 * kSecond + 2 * kSecond, "", "fstrim: /srv: the discard operation is not supported"),
                  }),
              "");
    const JournalTrimRuns journal = m.read();
    ASSERT_TRUE(journal.read) << journal.error;
    // The total is the sum of exact bytes: 528371712 + 21474836480 + 1073741824 = 23076950016, or
    // 21.5G. The backup unit's 99 GiB is left out although it falls between two lines of the run,
    // and the failure on /srv adds no file system to the second run.
    EXPECT_EQ(joinedLines(journalTrimRunLines(journal)),
              "trim run 2026-12-20 01:23 UTC: 3 file systems, 21.5G\n"
              "  /boot/efi  503.9M on /dev/nvme0n1p1\n"
              "  /  20.0G on /dev/mapper/vg0-root\n"
              "  /home  1.0G on /dev/mapper/vg0-home\n"
              "trim run 2026-12-27 01:23 UTC: 1 file system, 2.0G\n"
              "  /  2.0G\n");
}

TEST(JournalTrimRuns, NewestFiveRunsNewestLastAndNoneThisBoot) {
    if (!testsupport::haveJournalRemote()) GTEST_SKIP() << testsupport::kJournalRemote << " is not installed";
    JournalMachine m;
    std::vector<JournalEntry> entries;
    // Seven runs a day apart, each with its own id and size: day 0 trims 1 KiB, day 6 trims 7 KiB,
    // so the size in the output tells which run was kept.
    for (int day = 0; day < 7; ++day)
        entries.push_back(fstrim(kDecember20 + static_cast<std::uint64_t>(day) * 86400 * kSecond,
                                 std::string(32, static_cast<char>('a' + day)),
                                 "/: " + std::to_string(day + 1) + " KiB (" + std::to_string((day + 1) * 1024) +
                                     " bytes) trimmed"));
    ASSERT_EQ(testsupport::makeJournal(m.journal, entries), "");
    const JournalTrimRuns journal = m.read();
    ASSERT_TRUE(journal.read) << journal.error;
    // Reading keeps all seven runs; the limit of five applies only when the lines are made, which
    // drops the 1 KiB and 2 KiB runs.
    EXPECT_EQ(journal.runs.size(), 7u);
    EXPECT_EQ(joinedLines(journalTrimRunLines(journal)),
              "trim run 2026-12-22 01:23 UTC: 1 file system, 3.0K\n  /  3.0K\n"
              "trim run 2026-12-23 01:23 UTC: 1 file system, 4.0K\n  /  4.0K\n"
              "trim run 2026-12-24 01:23 UTC: 1 file system, 5.0K\n  /  5.0K\n"
              "trim run 2026-12-25 01:23 UTC: 1 file system, 6.0K\n  /  6.0K\n"
              "trim run 2026-12-26 01:23 UTC: 1 file system, 7.0K\n  /  7.0K\n");

    // The same journal seen from another boot holds no run of it.
    testsupport::writeFile(m.bootId, "9e8d7c6b-5a49-4837-a261-5f4e3d2c1b0a\n");
    const JournalTrimRuns other = m.read();
    // Finding no run is still a successful read, reported differently from a journal that cannot
    // be read.
    ASSERT_TRUE(other.read) << other.error;
    EXPECT_EQ(joinedLines(journalTrimRunLines(other)), "trim runs this boot: none in the journal\n");
}

TEST(JournalTrimRuns, ControlCharactersInMountPointsAreEscaped) {
    if (!testsupport::haveJournalRemote()) GTEST_SKIP() << testsupport::kJournalRemote << " is not installed";
    JournalMachine m;
    // The mount point holds an escape sequence that clears a terminal and a newline, the device a
    // tab. The newline inside the message must not cut the parse short, and all three must reach
    // the output as visible text.
    ASSERT_EQ(testsupport::makeJournal(m.journal, {fstrim(kDecember20, "dd", "/mnt/\x1b[2Jx\ny: 1 KiB (1024 bytes) trimmed on /dev/sd\ta")}), "");
    const JournalTrimRuns journal = m.read();
    ASSERT_TRUE(journal.read) << journal.error;
    EXPECT_EQ(joinedLines(journalTrimRunLines(journal)),
              "trim run 2026-12-20 01:23 UTC: 1 file system, 1.0K\n"
              "  /mnt/\\x1b[2Jx\\ny  1.0K on /dev/sd\\ta\n");
}

// Runs readJournalTrimRuns as the unprivileged user nobody in a child.
std::string lineAsNobody(const JournalMachine& m) {
    // The child cannot count on creating this file in a directory owned by root, so the caller
    // makes it beforehand and gives it to nobody.
    const std::string result = m.base + "/as-nobody";
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // Clearing the supplementary groups keeps an inherited one from granting access to the
        // journal.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        FILE* out = std::fopen(result.c_str(), "w");
        if (!out) _exit(4);
        std::fputs(joinedLines(journalTrimRunLines(m.read())).c_str(), out);
        // The file must be closed before _exit, which does not flush stdio buffers. _exit itself
        // keeps the child from running the test program's exit handlers.
        std::fclose(out);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // This text equals no expected line, so a child that failed also fails the comparison in the
    // caller.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return testsupport::readFile(result);
}

TEST(JournalTrimRuns, UnreadableJournalsSayWhy) {
    if (!testsupport::haveJournalRemote()) GTEST_SKIP() << testsupport::kJournalRemote << " is not installed";
    const std::string cannot = "trim runs this boot: cannot read the journal: ";
    {
        JournalMachine m;
        // The journal directory has not been made yet.
        EXPECT_EQ(joinedLines(journalTrimRunLines(m.read())),
                  cannot + m.journal + ": No such file or directory\n");
        ASSERT_EQ(mkdir(m.journal.c_str(), 0755), 0);
        EXPECT_EQ(joinedLines(journalTrimRunLines(m.read())), cannot + "no journal files in " + m.journal + "\n");
        // The journal directory is still empty here, yet the expected line names the boot id file:
        // that failure is the one reported when both apply.
        unlink(m.bootId.c_str());
        EXPECT_EQ(joinedLines(journalTrimRunLines(m.read())),
                  cannot + "cannot read " + m.bootId + ": No such file or directory\n");
    }
    // The cases above run for any user. Without root the test is reported as skipped from here on,
    // though those checks have already been made.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make journals that another user may not read";
    {
        // journald's own modes: the files 0640 root, in a directory anyone may
        // list, or a directory only root may enter.
        JournalMachine m;
        // Nobody must be able to pass through the base directory, or the journal below it would be
        // out of reach for a different reason than the one tested.
        chmod(m.base.c_str(), 0755);
        ASSERT_EQ(testsupport::makeJournal(m.journal, {fstrim(kDecember20, "ee", "/: 1 KiB (1024 bytes) trimmed")}), "");
        ASSERT_EQ(chmod((m.journal + "/system.journal").c_str(), 0640), 0);
        const std::string result = m.base + "/as-nobody";
        testsupport::writeFile(result, "");
        // Both calls of lineAsNobody write to this file; opening it with "w" empties it, so the
        // second result does not follow the first.
        ASSERT_EQ(chown(result.c_str(), 65534, 65534), 0);
        EXPECT_EQ(lineAsNobody(m), cannot + "no journal file in " + m.journal +
                                       " could be opened: not root and not in the systemd-journal or adm group\n");
        // Now the directory itself is closed to nobody, so the line names the directory and the
        // system's error instead of the files and the groups.
        ASSERT_EQ(chmod(m.journal.c_str(), 0700), 0);
        EXPECT_EQ(lineAsNobody(m), cannot + m.journal + ": Permission denied\n");
        // Root reads them still.
        EXPECT_EQ(journalTrimRunLines(m.read()).size(), 2u);
    }
}

} // namespace
