// The check's result for programs: JSON that stays valid whatever bytes the
// mount points hold, the exposition lines node_exporter's textfile collector
// reads, and a file replaced whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "stats/check_formats.h"
#include "support/test_support.h"

namespace {

// Sets only the name, kind, verdict and a fixed reason. All other fields keep their CheckedDevice
// defaults, and the tests below count on those defaults meaning "not read", so that such fields
// come out as null or are left out.
CheckedDevice device(const std::string& name, DeviceKind kind, Verdict verdict) {
    CheckedDevice d;
    d.name = name;
    d.kind = kind;
    d.verdict = verdict;
    d.reason = "a reason";
    return d;
}

// Hidden names are kept, so a leftover temporary file would show up whatever it is called. A
// directory that can't be opened gives an empty list, which fails the comparisons below because
// they expect one name. readdir promises no order, so sort the result before comparing more than
// one name.
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

TEST(CheckFormats, FormatWordsAreTheThreeNamedOnes) {
    struct Case {
        const char* word;
        bool accepted;
        CheckFormat format;
    };
    // Matching is exact and case-sensitive: "JSON" and the empty word are refused. The format in a
    // refused row is only filler and is never compared.
    for (const Case& c : {Case{"text", true, CheckFormat::Text}, Case{"json", true, CheckFormat::Json},
                          Case{"openmetrics", true, CheckFormat::OpenMetrics}, Case{"JSON", false, CheckFormat::Text},
                          Case{"", false, CheckFormat::Text}, Case{"prometheus", false, CheckFormat::Text}}) {
        // Reset for each word, so a format parsed for the previous row can't carry over into this
        // one.
        CheckFormat format = CheckFormat::Text;
        EXPECT_EQ(parseCheckFormat(c.word, format), c.accepted) << c.word;
        if (c.accepted) {
            EXPECT_EQ(format, c.format) << c.word;
        }
    }
}

TEST(CheckFormats, JsonHoldsEveryFieldAndNullWhereNothingWasRead) {
    CheckReport report;
    CheckedDevice d = device("nvme0n1p2", DeviceKind::Part, Verdict::Working);
    d.discardGranularity = 512;
    // Needs more than 32 bits, so this also checks that the number is printed in full, as plain
    // digits.
    d.discardMaxBytes = 2199023255040ull;
    d.discards = 3756;
    // Stored in sectors but reported in bytes: 100 sectors of 512 bytes become
    // "discarded_bytes":51200 below.
    d.sectorsDiscarded = 100;
    CheckedMount root;
    root.point = "/";
    root.fsType = "ext4";
    root.discard = true;
    d.mounts.push_back(root);
    report.devices.push_back(d);
    // None of the discard figures are set here, so all four must print as null and not as 0, which
    // would read as a measured value. The mount list is different: with no mounts it is an empty
    // array.
    CheckedDevice unread = device("sdz", DeviceKind::Disk, Verdict::Unknown);
    unread.swap = true;
    report.devices.push_back(unread);
    report.timer.enabled = true;
    report.timer.lastRun = 1766278860; // 2025-12-21 01:01:00 UTC
    // With the journal unread, the error text fills journal_error and runs stays an empty array.
    report.journal.read = false;
    report.journal.error = "no journal files";

    // Compares the whole text, so key order, the lack of spaces and the final newline are all
    // fixed here. systemd_running is true without being set above, so that is the field's default.
    // The summary counts each verdict, zeros included, and one working plus one unknown device
    // gives exit status 4.
    EXPECT_EQ(formatCheckJson(report),
              "{\"devices\":["
              "{\"name\":\"nvme0n1p2\",\"kind\":\"part\",\"discard_granularity\":512,"
              "\"discard_max_bytes\":2199023255040,\"discards\":3756,\"discarded_bytes\":51200,"
              "\"mounts\":[{\"target\":\"/\",\"fstype\":\"ext4\",\"read_only\":false,\"discard\":true}],"
              "\"swap\":false,\"verdict\":\"working\",\"reason\":\"a reason\"},"
              "{\"name\":\"sdz\",\"kind\":\"disk\",\"discard_granularity\":null,\"discard_max_bytes\":null,"
              "\"discards\":null,\"discarded_bytes\":null,\"mounts\":[],\"swap\":true,\"verdict\":\"unknown\","
              "\"reason\":\"a reason\"}],"
              "\"periodic_trim\":{\"timer\":\"fstrim.timer\",\"enabled\":true,\"systemd_running\":true,"
              "\"last_run\":\"2025-12-21T01:01:00Z\",\"journal_read\":false,\"journal_error\":\"no journal files\","
              "\"runs\":[]},"
              "\"summary\":{\"working\":1,\"idle\":0,\"unsupported\":0,\"blocked\":0,\"unused\":0,\"unknown\":1,"
              "\"exit_status\":4}}\n");
}

TEST(CheckFormats, JsonStringsStayValidWhateverTheMountPointHolds) {
    struct Case {
        std::string point;
        const char* json;
    };
    const std::vector<Case> cases = {
        {"/srv/a \"b\"\\c", "\"/srv/a \\\"b\\\"\\\\c\""},
        {"/mnt/new\nline\ttab", "\"/mnt/new\\u000aline\\u0009tab\""},
        {"/mnt/\x1b[2J", "\"/mnt/\\u001b[2J\""},
        {"/mnt/caf\xc3\xa9", "\"/mnt/caf\xc3\xa9\""},         // UTF-8 kept
        {"/mnt/\xff\xfe", "\"/mnt/\\ufffd\\ufffd\""},        // not UTF-8
        {"/mnt/\xc0\xaf", "\"/mnt/\\ufffd\\ufffd\""},        // overlong "/"
        {"/mnt/\xed\xa0\x80", "\"/mnt/\\ufffd\\ufffd\\ufffd\""}, // a surrogate
        {"/mnt/cut\xe2\x82", "\"/mnt/cut\\ufffd\\ufffd\""},  // cut inside a character
    };
    for (const Case& c : cases) {
        CheckReport report;
        CheckedDevice d = device("sda1", DeviceKind::Part, Verdict::Idle);
        CheckedMount m;
        m.point = c.point;
        m.fsType = "ext4";
        d.mounts.push_back(m);
        report.devices.push_back(d);
        const std::string json = formatCheckJson(report);
        // The key in front and the comma behind pin both ends of the value, so extra or missing
        // characters at either end fail the search.
        EXPECT_NE(json.find(std::string("{\"target\":") + c.json + ","), std::string::npos) << json;
    }
}

TEST(CheckFormats, JournalRunsAreListedWithTheirFileSystems) {
    CheckReport report;
    report.journal.read = true;
    JournalTrimRun run;
    // Microseconds since the epoch. The extra 250000 is a quarter of a second, which must be
    // dropped: "started" shows 01:01:00Z.
    run.startMicros = 1766278860ull * 1000000 + 250000;
    // The run's total is the sum over its file systems: 21474836480 + 1048576 = 21475885056. The
    // empty device name of /boot must come out as null, not as "".
    run.fileSystems = {{"/", "/dev/mapper/root", 21474836480ull}, {"/boot", "", 1048576}};
    report.journal.runs.push_back(run);
    const std::string json = formatCheckJson(report);
    EXPECT_NE(json.find("\"journal_read\":true,\"journal_error\":null,\"runs\":[{\"started\":\"2025-12-21T01:01:00Z\","
                        "\"trimmed_bytes\":21475885056,\"file_systems\":["
                        "{\"target\":\"/\",\"device\":\"/dev/mapper/root\",\"trimmed_bytes\":21474836480},"
                        "{\"target\":\"/boot\",\"device\":null,\"trimmed_bytes\":1048576}]}]}"),
              std::string::npos)
        << json;
}

TEST(CheckFormats, ExpositionGivesOneSeriesPerVerdictWordWithTheDevicesOneSet) {
    CheckReport report;
    CheckedDevice nvme = device("nvme0n1", DeviceKind::Disk, Verdict::Blocked);
    // Only this device has a discard limit. The loop device leaves it unset and so gets no
    // discard_max_bytes line at all, since 0 would claim that discard is unsupported.
    nvme.discardMaxBytes = 2199023255040ull;
    report.devices.push_back(nvme);
    report.devices.push_back(device("loop\"7\\", DeviceKind::Loop, Verdict::Unused)); // odd name: escaped
    report.timer.enabled = false;
    report.checkedAt = 1766278860;
    // Exact comparison: each metric's HELP and TYPE lines come directly before its samples, and "#
    // EOF" ends the text. lastRun is still unset, so the last-run metric is missing altogether,
    // headers included.
    EXPECT_EQ(formatCheckOpenMetrics(report),
              "# HELP kovanleth_trim_verdict TRIM verdict of kovanleth --check per device: 1 for the device's "
              "verdict, 0 for the others.\n"
              "# TYPE kovanleth_trim_verdict gauge\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"working\"} 0\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"idle\"} 0\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"unsupported\"} 0\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"blocked\"} 1\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"unused\"} 0\n"
              "kovanleth_trim_verdict{device=\"nvme0n1\",kind=\"disk\",verdict=\"unknown\"} 0\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"working\"} 0\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"idle\"} 0\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"unsupported\"} 0\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"blocked\"} 0\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"unused\"} 1\n"
              "kovanleth_trim_verdict{device=\"loop\\\"7\\\\\",kind=\"loop\",verdict=\"unknown\"} 0\n"
              "# HELP kovanleth_trim_discard_max_bytes Largest discard the device accepts, in bytes; 0 when it "
              "does not support discard.\n"
              "# TYPE kovanleth_trim_discard_max_bytes gauge\n"
              "kovanleth_trim_discard_max_bytes{device=\"nvme0n1\"} 2199023255040\n"
              "# HELP kovanleth_trim_timer_enabled Whether fstrim.timer is enabled on a machine running systemd, so "
              "that it fires (1), or not (0).\n"
              "# TYPE kovanleth_trim_timer_enabled gauge\n"
              "kovanleth_trim_timer_enabled 0\n"
              "# HELP kovanleth_check_timestamp_seconds When kovanleth --check read the facts, in seconds since "
              "the epoch.\n"
              "# TYPE kovanleth_check_timestamp_seconds gauge\n"
              "kovanleth_check_timestamp_seconds 1766278860\n"
              "# EOF\n");

    report.timer.enabled = true;
    report.timer.lastRun = 1766000000;
    const std::string ran = formatCheckOpenMetrics(report);
    // The fragment begins with the timer_enabled sample, so it also checks that the last-run
    // metric follows directly after it.
    EXPECT_NE(ran.find("kovanleth_trim_timer_enabled 1\n"
                       "# HELP kovanleth_trim_timer_last_run_timestamp_seconds When fstrim.timer last ran, in seconds "
                       "since the epoch.\n"
                       "# TYPE kovanleth_trim_timer_last_run_timestamp_seconds gauge\n"
                       "kovanleth_trim_timer_last_run_timestamp_seconds 1766000000\n"),
              std::string::npos)
        << ran;

    // Enabled where systemd does not run: it never fires.
    report.timer.systemdRunning = false;
    EXPECT_NE(formatCheckOpenMetrics(report).find("kovanleth_trim_timer_enabled 0\n"), std::string::npos);
}

TEST(CheckFormats, AtomicWriteReplacesTheFileWholeAndLeavesNothingBehind) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/kovanleth.prom";
    testsupport::writeFile(path, "old\n");
    // A mode other than the expected 0644, so the check below shows that the new file doesn't take
    // over the old one's permissions.
    chmod(path.c_str(), 0600);
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "new contents\n", error)) << error;
    EXPECT_EQ(testsupport::readFile(path), "new contents\n");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u); // the collector may run as another user
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"kovanleth.prom"});

    // A relative name writes in the working directory.
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored below
    // for the tests that run later.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // EXPECT, not ASSERT: a failure must not leave the test before the chdir back.
    EXPECT_TRUE(writeFileAtomically("relative.prom", "x\n", error)) << error;
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(testsupport::readFile(dir + "/relative.prom"), "x\n");
}

TEST(CheckFormats, AtomicWriteThatFailsLeavesTheOldFileAndSaysWhy) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string missing = dir + "/no/such/dir/kovanleth.prom";
    std::string error;
    EXPECT_FALSE(writeFileAtomically(missing, "x\n", error));
    // The message names the path the caller asked for, followed by the system's text for the
    // error.
    EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");

    // Into a file's place that is a directory: rename fails, the temporary goes.
    const std::string taken = dir + "/taken.prom";
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
    testsupport::writeFile(taken + "/inside", "keep\n");
    EXPECT_FALSE(writeFileAtomically(taken, "x\n", error));
    // Only the start is compared, which leaves the system's reason open.
    EXPECT_EQ(error.rfind("cannot write " + taken + ": ", 0), 0u) << error;
    EXPECT_EQ(testsupport::readFile(taken + "/inside"), "keep\n");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"taken.prom"});

    // A path that names a directory, not a file.
    EXPECT_FALSE(writeFileAtomically(dir + "/", "x\n", error));
    // The same error string served the earlier failures, so equality also shows that each failure
    // replaces the old message and doesn't append to it.
    EXPECT_EQ(error, "cannot write " + dir + "/: not a file name");
}

} // namespace
