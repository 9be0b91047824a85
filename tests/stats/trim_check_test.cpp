// The TRIM check on machines laid out in scratch directories: a sysfs tree,
// proc/diskstats, proc/self/mountinfo and the systemd timer files. One
// machine per situation, each verdict and each kind: a laptop whose dm-crypt
// blocks discards above an SSD partition, a server whose LVM and md RAID pass
// them, a btrfs mount with discard=async, a rotational disk, unused loop and
// ram devices, and damaged or missing files (unknown, never a crash); the
// periodic trim line for the three states of the timer; the exit statuses;
// fstrim's runs in a real journal as the evidence of whether trims reached
// the drive.
#include "stats/trim_check.h"

// gtest before the support headers: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "support/journal_files.h"
#include "support/sysfs_tree.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::SysfsTree;
using testsupport::kNoDiscard;
using testsupport::kSsd;

// This is the dashed form in which proc/sys/kernel/random/boot_id gives the ID. The journal
// entries of the fstrim test carry the same 32 digits without dashes, so a change here has to be
// made there too, or this boot's trims would count as another boot's.
constexpr const char* kBootId = "5d41402a-bc4b-4a76-b971-9d911017c592";

// Every machine's report in the other two formats agrees with its table
// (defined below the table's reader).
void expectFormatsAgreeWithTable(const CheckRoots& roots, const std::string& table);

// One machine: its sysfs tree plus proc and systemd files beside it.
struct Machine {
    // Declared before base, whose initializer reads tree.root: members are initialized in the
    // order of their declaration, so swapping the two would read a string that does not exist yet.
    SysfsTree tree;
    // The tree's root without its last component. Proc, etc, run, lib and var thus lie beside the
    // sysfs directory, and this one prefix, handed to the check as roots.system, stands for the
    // machine's root directory.
    std::string base = tree.root.substr(0, tree.root.rfind('/'));
    // Gathered line by line in counters() and written out by run(). A device that is in the tree
    // but has no line here comes out as unknown, so each test names its devices twice.
    std::string diskstats;
    std::string mountinfo;
    std::string swaps; // proc/swaps when not empty
    // The ID of the next mountinfo line, raised by mount() so that no two lines share one. The
    // parent ID stays 1 throughout.
    int mountId = 20;

    // Booted with systemd, unless a test says otherwise.
    Machine() { mkdirs(base + "/run/systemd/system"); }
    // Takes away just the last directory of the path the constructor made, which is how a system
    // booted with systemd is recognised. It works because rmdir removes empty directories and
    // nothing is ever put into this one.
    void noSystemd() const { rmdir((base + "/run/systemd/system").c_str()); }

    // Adds one device's line. The device number is 8 0 whatever the device, so lines can be told
    // apart by name alone. Nothing is summed up the stack: what a disk received and what its
    // partitions received are separate calls, and a test must choose numbers that agree.
    void counters(const std::string& name, unsigned long long discards, unsigned long long sectors) {
        // Eleven fields for reads, writes and I/O time follow the name, then the discards
        // completed, merged, their sectors and their milliseconds, then two fields for flushes. A
        // sector is 512 bytes, so 8192 sectors are the 4.0M that the table shows.
        diskstats += " 8 0 " + name + " 100 0 800 10 200 0 1600 20 0 30 40 " + std::to_string(discards) + " 0 " +
                     std::to_string(sectors) + " 9 0 0\n";
    }
    // Arguments go into the line unchanged, so a blank or newline in a path has to be passed
    // already escaped, as \040 or \012. The options of the mount and those of the super block are
    // separate lists, and ro or discard may stand in either one.
    void mount(const std::string& dev, const std::string& point, const std::string& type, const std::string& source,
               const std::string& options, const std::string& superOptions = "rw") {
        // The lone dash ends the optional fields, here just shared:1, and what follows it is the
        // type, the source and the super block's options. A reader has to look for the dash, since
        // the number of optional fields varies.
        mountinfo += std::to_string(mountId) + " 1 " + dev + " / " + point + " " + options + " shared:1 - " + type +
                     " " + source + " " + superOptions + "\n";
        ++mountId;
    }
    // The timer's link, and Debian's fstrim.service unless service is false.
    void enableTimer(bool service = true) const {
        // A unit is enabled by a link in the .wants directory of its target, so the link made here
        // is the whole of what enabling means. No fstrim.timer file is written into the scratch
        // directory.
        mkdirs(base + "/etc/systemd/system/timers.target.wants");
        if (symlink("/usr/lib/systemd/system/fstrim.timer",
                    (base + "/etc/systemd/system/timers.target.wants/fstrim.timer").c_str()) != 0) {
        }
        // Tests that lay out their own units pass false. Otherwise the unit written below would be
        // found as well, and a case such as "no service found" could not be set up.
        if (!service) return;
        mkdirs(base + "/lib/systemd/system");
        testsupport::writeFile(base + "/lib/systemd/system/fstrim.service",
                               "[Service]\nType=oneshot\nExecStart=/sbin/fstrim --listed-in "
                               "/etc/fstab:/proc/self/mountinfo --verbose --quiet-unsupported\n");
    }
    // Systemd keeps the last run of a persistent timer as the modification time of an empty stamp
    // file, so the time carries the information and the content none.
    void stampTimer(std::time_t when) const {
        mkdirs(base + "/var/lib/systemd/timers");
        const std::string stamp = base + "/var/lib/systemd/timers/stamp-fstrim.timer";
        testsupport::writeFile(stamp, "");
        utimbuf times{when, when};
        // Has to come after the file is written, because writing sets the modification time to now
        // and the last run would then be the moment of the test.
        utime(stamp.c_str(), &times);
    }
    // The kernel refuses writes to the device (blockdev --setro, losetup -r).
    void readOnly(const std::string& name) const {
        // deviceDir() gives an absolute path while write() takes one relative to the tree's root,
        // hence the cut of the root's length plus one for the slash.
        tree.write(tree.deviceDir(name).substr(tree.root.size() + 1) + "/ro", "1\n");
    }
    // Creates each prefix of the path and then the path itself: /a/b/c makes /a, /a/b and /a/b/c.
    // The search starts at 1 to pass over the leading slash. Results are ignored, because a
    // directory that already exists makes mkdir fail and that is the usual case here.
    static void mkdirs(const std::string& path) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        mkdir(path.c_str(), 0755);
    }

    // What one call of the check gave. The status starts at -1, which is none of the expected exit
    // statuses 0, 1, 3 and 4, so a run that was not carried out cannot look like one of them.
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };
    // Writes the gathered text to files, calls the check in this process and captures both
    // streams. Nothing reaches proc before this call, so counters, mounts and swaps have to be
    // complete by then. With writeDiskstats false the file is left as the test made it, either
    // missing or a directory.
    Run run(bool writeDiskstats = true) const {
        // Making proc/self also makes proc, which diskstats needs, so this line has to stay ahead
        // of the writes.
        mkdirs(base + "/proc/self");
        if (writeDiskstats) testsupport::writeFile(base + "/proc/diskstats", diskstats);
        testsupport::writeFile(base + "/proc/self/mountinfo", mountinfo);
        mkdirs(base + "/proc/sys/kernel/random");
        testsupport::writeFile(base + "/proc/sys/kernel/random/boot_id", std::string(kBootId) + "\n");
        // Without swap text there is no file at all, and the check takes that as a machine without
        // swap: such machines still get "not mounted, no swap". A swaps file that exists but
        // cannot be read is another matter and gives unknown.
        if (!swaps.empty()) testsupport::writeFile(base + "/proc/swaps", swaps);
        CheckRoots roots;
        roots.proc = base + "/proc";
        roots.sysfs = tree.root;
        roots.system = base;
        // The directory is not created here. Unless a test puts a journal there first, the report
        // has the line "cannot read the journal", which leaves the exit status as it is.
        roots.journal = base + "/journal";
        testsupport::StreamCapture out;
        testsupport::StreamCapture err;
        Run r;
        r.status = runTrimCheck(roots, out.stream, err.stream);
        r.out = out.text();
        r.err = err.text();
        // Status 1 means that no report was made, so there is no table to compare. In the other
        // cases the check runs twice more, once per format, which makes each test that calls run()
        // a test of the JSON and metrics reports too.
        if (r.status != 1) expectFormatsAgreeWithTable(roots, r.out);
        return r;
    }
};

// The cells of one table line as printed, without the padding; the device name is the key of the
// map that holds the row.
struct Row {
    std::string kind, discard, sinceBoot, mounted, verdict;
};

// The table's rows by device name, cut at the header's column starts.
std::map<std::string, Row> tableOf(const std::string& out) {
    // Cells hold blanks themselves, as in "3756 (51.3M)" or "/ +discard", so splitting at blanks
    // would not work. The header's words mark where the columns begin, and each line is cut at
    // those places.
    std::istringstream in(out);
    std::string header;
    std::getline(in, header);
    // In the header of the first test the words begin at 0, 8, 14, 25, 39 and 48. The columns
    // widen with their content, so the places are looked up anew for each table.
    std::vector<std::size_t> starts;
    for (const char* word : {"DEVICE", "KIND", "DISCARD", "SINCE BOOT", "MOUNTED", "VERDICT"})
        starts.push_back(header.find(word));
    std::map<std::string, Row> rows;
    for (std::string line; std::getline(in, line);) {
        // The rows end where the line on the periodic trim begins. Without this stop the closing
        // lines would be cut up as devices and the row counts would be wrong.
        if (line.rfind("periodic trim: ", 0) == 0) break;
        // Takes the text from one column's start to the next one's, and to the end of the line for
        // the verdict, then drops the padding. A line shorter than the column's start makes substr
        // throw, so a row broken in two does not pass unnoticed.
        auto cell = [&](std::size_t i) {
            std::string text = line.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        };
        // A second row with the same name replaces the first. The number of rows then falls short
        // of the number of devices in the JSON report, which the comparison of formats notices.
        rows[cell(0)] = Row{cell(1), cell(2), cell(3), cell(4), cell(5)};
    }
    return rows;
}

// True for 1 to 24 printable ASCII characters without a blank, the names that the comparison can
// look up in the table as they stand. Bytes from 0x80 up are refused whether char is signed or
// not: as negative values they fail the first comparison, as large ones the second.
bool plainName(const std::string& text) {
    if (text.empty() || text.size() > 24) return false;
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// The JSON report, parsed by Python's json module, field by field against
// the table: the same devices with the same kind, verdict, reason, count of
// discards and use, and the same summary; and the exposition passes
// promtool check metrics (when promtool is installed).
void expectFormatsAgreeWithTable(const CheckRoots& roots, const std::string& table) {
    const std::string dir = testsupport::makeScratchDir();
    testsupport::StreamCapture out;
    testsupport::StreamCapture err;
    CheckOutput json;
    json.format = CheckFormat::Json;
    json.path = dir + "/check.json";
    CheckOutput metrics;
    metrics.format = CheckFormat::OpenMetrics;
    metrics.path = dir + "/check.prom";
    // Statuses 0, 3 and 4 all come with a report, so just 1 is an error here. ASSERT leaves this
    // helper alone and not the test that called it, which goes on with its own checks.
    ASSERT_NE(runTrimCheck(roots, json, out.stream, err.stream), 1) << err.text();
    ASSERT_NE(runTrimCheck(roots, metrics, out.stream, err.stream), 1) << err.text();

    // Prints one line per device with name, kind, verdict, count of discards or "?", use as 0 or
    // 1, and the reason, separated by tabs, then the summary worded like the table's. The first
    // assert pins the top-level keys, so a key added to the report has to be added here. A newline
    // in a reason becomes a blank, to keep a device on one line.
    const char* flatten =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1]))\n"
        "assert set(r) == {'devices', 'periodic_trim', 'summary'}, sorted(r)\n"
        "for d in r['devices']:\n"
        "    used = bool(d['mounts']) or d['swap']\n"
        "    n = '?' if d['discards'] is None else str(d['discards'])\n"
        "    print('\\t'.join([d['name'], d['kind'], d['verdict'], n, str(int(used)), d['reason'].replace('\\n', ' ')]))\n"
        "s = r['summary']\n"
        "words = ['working', 'idle', 'unsupported', 'blocked', 'unused', 'unknown']\n"
        "print('TRIM: ' + ', '.join('%d %s' % (s[w], w) for w in words))\n";
    const testsupport::RunResult parsed = testsupport::runProgram({"/usr/bin/env", "python3", "-c", flatten, json.path});
    // A failed assert, a missing key or text that is not JSON ends Python with a non-zero status,
    // and its traceback is shown here.
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    const std::map<std::string, Row> rows = tableOf(table);
    std::istringstream lines(parsed.out);
    std::size_t devices = 0;
    for (std::string line; std::getline(lines, line);) {
        // The summary line needs no parsing: the program builds it in the table's words and order,
        // so it has to occur in the table literally, up to its newline.
        if (line.rfind("TRIM: ", 0) == 0) {
            EXPECT_NE(table.find(line + "\n"), std::string::npos) << line << "\n" << table;
            continue;
        }
        // Counted before the names are looked at, so a device whose name is skipped below still
        // takes part in the comparison with the number of rows.
        ++devices;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_GE(f.size(), 5u) << line;
        // getline yields no last field when a line ends in the separator, so an empty reason
        // leaves five fields instead of six. The empty one is put back to keep f[5] valid.
        if (f.size() == 5) f.push_back("");
        if (!plainName(f[0])) continue; // shown escaped or elided in the table
        auto row = rows.find(f[0]);
        ASSERT_NE(row, rows.end()) << f[0] << " in the JSON, not in the table:\n" << table;
        EXPECT_EQ(row->second.kind, f[1]) << f[0];
        EXPECT_EQ(row->second.verdict.substr(0, f[2].size()), f[2]) << f[0];
        // A long reason is shortened in the table, with "..." at the cut, while the JSON has it
        // whole. For such a row just the verdict's leading word is compared.
        if (row->second.verdict.find("...") == std::string::npos) {
            EXPECT_EQ(row->second.verdict, f[2] + ": " + f[5]) << f[0];
        }
        if (f[3] == "?") {
            EXPECT_EQ(row->second.sinceBoot, "?") << f[0];
        } else {
            // The blank and parenthesis belong to the prefix: with them a count of 40 matches "40
            // (4.0M)" but not "401 (...)".
            EXPECT_EQ(row->second.sinceBoot.rfind(f[3] + " (", 0), 0u) << f[0] << ": " << row->second.sinceBoot;
        }
        // The column shows "-" exactly when the JSON lists neither a mount nor swap for the
        // device.
        EXPECT_EQ(row->second.mounted != "-", f[4] == "1") << f[0] << ": " << row->second.mounted;
    }
    EXPECT_EQ(devices, rows.size()) << table;

    // promtool is optional, so a machine without it passes on the JSON comparison alone.
    if (system("command -v promtool >/dev/null 2>&1") == 0) {
        // The file's path is passed as $0 instead of being pasted into the command, so the shell
        // does not interpret it. Standard error is merged into the output, because silence is
        // demanded below as well as status 0.
        const testsupport::RunResult lint =
            testsupport::runProgram({"/bin/sh", "-c", "promtool check metrics < \"$0\" 2>&1", metrics.path});
        EXPECT_EQ(lint.status, 0) << lint.out << testsupport::readFile(metrics.path);
        EXPECT_EQ(lint.out, "") << testsupport::readFile(metrics.path);
    }
}

// Steps back over count + 1 newlines, the first being the one that ends the text. For "a\nb\n" and
// a count of 1 it finds the newlines at 3 and 1 and returns "b\n". With fewer lines than asked
// for, the whole text comes back.
std::string lastLines(const std::string& out, int count) {
    std::size_t at = out.size();
    for (int i = 0; i <= count && at != std::string::npos && at > 0; ++i) at = out.rfind('\n', at - 1);
    return at == std::string::npos ? out : out.substr(at + 1);
}

// The one place where the whole report is compared literally, blanks included. Other tests read it
// through tableOf(), which would not notice a change in padding, so a change of layout shows up
// here.
TEST(TrimCheck, HeaderAndColumnsLineUp) {
    Machine m;
    m.tree.disk("sda", "8:0");
    // 105062 sectors of 512 bytes are 53791744 bytes, shown as 51.3M. The disk is neither mounted
    // nor swap and still counts as working, because discards received settle the matter before use
    // is asked about.
    m.counters("sda", 3756, 105062);
    Machine::Run r = m.run();
    EXPECT_EQ(r.out,
              "DEVICE  KIND  DISCARD    SINCE BOOT    MOUNTED  VERDICT\n"
              "sda     disk  4.0K/2.0G  3756 (51.3M)  -        working: discards reached it since boot\n"
              "periodic trim: fstrim.timer not enabled\n"
              "trim runs this boot: cannot read the journal: " + m.base + "/journal: No such file or directory\n"
              "TRIM: 1 working, 0 idle, 0 unsupported, 0 blocked, 0 unused, 0 unknown\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(TrimCheck, DmCryptWithoutAllowDiscardsBlocksAboveAnSsdPartition) {
    Machine m;
    m.tree.disk("nvme0n1", "259:0");
    m.tree.partition("nvme0n1", "nvme0n1p1", "259:1");
    m.tree.partition("nvme0n1", "nvme0n1p2", "259:2");
    // The prefix of the device-mapper UUID gives the kind: CRYPT- shows as crypt and LVM- as lvm.
    // The name dm-0 by itself says nothing about what the layer does.
    m.tree.stacked("dm-0", "253:0", {"nvme0n1p2"}, kNoDiscard, "CRYPT-LUKS2-7c1e-luks-7c1e", "luks-7c1e");
    m.tree.stacked("dm-1", "253:1", {"dm-0"}, kNoDiscard, "LVM-vg0root", "vg0-root");
    // The EFI partition received discards, so the disk counts as working although the root's stack
    // beside it is blocked. A disk's verdict therefore does not vouch for each of its partitions.
    for (const char* name : {"nvme0n1", "nvme0n1p1"}) m.counters(name, 12, 2048);
    for (const char* name : {"nvme0n1p2", "dm-0", "dm-1"}) m.counters(name, 0, 0);
    m.mount("259:1", "/boot/efi", "vfat", "/dev/nvme0n1p1", "rw,relatime");
    // The mount asks for discard, and the column shows "+discard", but the layers below have no
    // discard limits, so the verdict stays blocked.
    m.mount("253:1", "/", "ext4", "/dev/mapper/vg0-root", "rw,relatime,discard", "rw,errors=remount-ro");
    m.enableTimer();
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    EXPECT_EQ(rows["nvme0n1"].kind, "disk");
    EXPECT_EQ(rows["nvme0n1"].verdict, "working: discards reached it since boot");
    EXPECT_EQ(rows["nvme0n1p1"].kind, "part");
    EXPECT_EQ(rows["nvme0n1p1"].discard, "4.0K/2.0G"); // the disk's limits
    EXPECT_EQ(rows["nvme0n1p1"].mounted, "/boot/efi");
    // The partition could take discards and has no fault of its own, so it is idle, and the reason
    // names the layers above that hold them back.
    EXPECT_EQ(rows["nvme0n1p2"].verdict, "idle: discards stop above it, at dm-0, dm-1");
    EXPECT_EQ(rows["dm-0"].kind, "crypt");
    EXPECT_EQ(rows["dm-0"].discard, "no");
    EXPECT_EQ(rows["dm-0"].verdict,
              "blocked: does not pass discards down to nvme0n1p2, nvme0n1 (dm-crypt opened without allow-discards)");
    EXPECT_EQ(rows["dm-1"].kind, "lvm");
    EXPECT_EQ(rows["dm-1"].mounted, "/ +discard");
    EXPECT_EQ(rows["dm-1"].verdict, "blocked: does not pass discards down to nvme0n1p2, nvme0n1");
    EXPECT_EQ(lastLines(r.out, 3),
              "periodic trim: fstrim.timer enabled, never run\n"
              "trim runs this boot: cannot read the journal: " + m.base + "/journal: No such file or directory\n"
              "TRIM: 2 working, 1 idle, 0 unsupported, 2 blocked, 0 unused, 0 unknown\n");
    // Two devices work, but a blocked one is enough for status 3.
    EXPECT_EQ(r.status, 3);
}

// The laptop above with fstrim's weekly run in its journal: 512M on
// /boot/efi and 20G on / this boot (and an earlier boot's run and another
// unit's line that must not count), against what each layer received.
TEST(TrimCheck, FstrimRunsAreSetAgainstWhatReachedTheDrive) {
    // The journal is made by an external program, so without it the test is skipped and not
    // failed.
    if (!testsupport::haveJournalRemote()) GTEST_SKIP() << testsupport::kJournalRemote << " is not installed";
    const std::string thisBoot = "5d41402abc4b4a76b9719d911017c592";
    // Journal times are microseconds since the epoch, hence the factor. The first entry lies
    // 86400000000 microseconds, one day, earlier.
    const std::uint64_t t = 1797729780ULL * 1000000; // 2026-12-20 01:23 UTC
    // Two of the four entries count: 512 MiB and 20 GiB make the 20.5G in the expected texts. The
    // first has another boot's ID and the third another unit's name; counting either would show as
    // 50 or 99 GiB more. The two that count share their last ID, and the report shows them as one
    // run.
    const std::vector<testsupport::JournalEntry> journal = {
        {t - 86400000000ULL, "0b1c2d3e4f5a46b7c8d9e0f1a2b3c4d5", "fstrim.service", "aaaa0000aaaa0000aaaa0000aaaa0000",
         "/: 50 GiB (53687091200 bytes) trimmed on /dev/mapper/vg0-root"},
        {t, thisBoot, "fstrim.service", "bbbb1111bbbb1111bbbb1111bbbb1111", "/boot/efi: 512 MiB (536870912 bytes) trimmed"},
        {t + 1000000, thisBoot, "backup.service", "", "/: 99 GiB (106300440576 bytes) trimmed"},
        {t + 2000000, thisBoot, "fstrim.service", "bbbb1111bbbb1111bbbb1111bbbb1111",
         "/: 20 GiB (21474836480 bytes) trimmed on /dev/mapper/vg0-root"},
    };
    // Sizes in sectors of 512 bytes: 20 GiB is 21474836480 bytes, and divided by 512 that gives
    // 41943040.
    constexpr unsigned long long k20G = 41943040, k512M = 1048576, k1G = 2097152; // sectors
    // The counts run down the stack from dm-1 to the drive, with the EFI partition beside the
    // root's branch. The two verdicts are those of dm-1 and of nvme0n1p1.
    struct Case {
        const char* label;
        testsupport::QueueLimits crypt;
        unsigned long long root, crypted, part2, part1, drive; // sectors received since boot
        const char* rootVerdict;
        const char* bootVerdict;
    };
    // In the first case dm-0 received 20G and the partition below it nothing, so the reason names
    // dm-0 as the place where discards stop. In the last no layer received any, so no place is
    // named. In the third 1.0G of 20.5G arrived, less than the 2.05G that a tenth would be, and
    // the verdict stays working with a remark.
    const Case cases[] = {
        {"the drive received nothing, though every limit passes discards", kSsd, k20G, k20G, 0, 0, 0,
         "blocked: fstrim trimmed 20.0G on / this boot; none reached nvme0n1; discards stop at dm-0",
         "blocked: fstrim trimmed 512.0M on /boot/efi this boot; none reached nvme0n1"},
        {"the drive received it", kSsd, k20G, k20G, k20G, k512M, k20G + k512M,
         "working: discards reached it since boot", "working: discards reached it since boot"},
        {"the drive received less than a tenth", kSsd, k20G, k20G, k512M, k512M, k1G,
         "working: discards reached it since boot; fstrim trimmed 20.5G on /boot/efi, / this boot, only 1.0G "
         "reached nvme0n1",
         "working: discards reached it since boot; fstrim trimmed 20.5G on /boot/efi, / this boot, only 1.0G "
         "reached nvme0n1"},
        {"dm-crypt passes no discards and nothing received any", kNoDiscard, 0, 0, 0, 0, 0,
         "blocked: fstrim trimmed 20.0G on / this boot; none reached nvme0n1",
         "blocked: fstrim trimmed 512.0M on /boot/efi this boot; none reached nvme0n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        m.tree.disk("nvme0n1", "259:0");
        m.tree.partition("nvme0n1", "nvme0n1p1", "259:1");
        m.tree.partition("nvme0n1", "nvme0n1p2", "259:2");
        m.tree.stacked("dm-0", "253:0", {"nvme0n1p2"}, c.crypt, "CRYPT-LUKS2-7c1e-luks-7c1e", "luks-7c1e");
        m.tree.stacked("dm-1", "253:1", {"dm-0"}, c.crypt, "LVM-vg0root", "vg0-root");
        // The number of discards is zero just when the sectors are, as it would be in real
        // counters; its exact value is of no account here.
        m.counters("nvme0n1", c.drive ? 40 : 0, c.drive);
        m.counters("nvme0n1p1", c.part1 ? 10 : 0, c.part1);
        m.counters("nvme0n1p2", c.part2 ? 30 : 0, c.part2);
        m.counters("dm-0", c.crypted ? 30 : 0, c.crypted);
        m.counters("dm-1", c.root ? 30 : 0, c.root);
        m.mount("259:1", "/boot/efi", "vfat", "/dev/nvme0n1p1", "rw,relatime");
        m.mount("253:1", "/", "ext4", "/dev/mapper/vg0-root", "rw,relatime", "rw,errors=remount-ro");
        m.enableTimer();
        // The journal has to exist before run() starts the check. An empty string stands for
        // success, and otherwise the text tells what went wrong.
        ASSERT_EQ(testsupport::makeJournal(m.base + "/journal", journal), "");
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        EXPECT_EQ(rows["dm-1"].verdict, c.rootVerdict) << r.out;
        EXPECT_EQ(rows["nvme0n1p1"].verdict, c.bootVerdict) << r.out;
        // The closing lines are compared without the summary, which differs from case to case,
        // while the run read from the journal is the same in all four.
        const std::string tail = r.out.substr(r.out.find("periodic trim: "));
        EXPECT_EQ(tail.substr(0, tail.rfind("TRIM: ")),
                  "periodic trim: fstrim.timer enabled, never run\n"
                  "trim run 2026-12-20 01:23 UTC: 2 file systems, 20.5G\n"
                  "  /boot/efi  512.0M\n"
                  "  /  20.0G on /dev/mapper/vg0-root\n");
        // The colon matters in the search: " blocked: " occurs in a device's verdict, whereas the
        // summary has "blocked," even when it counts none.
        EXPECT_EQ(r.status, r.out.find(" blocked: ") != std::string::npos ? 3 : 0);
    }
}

TEST(TrimCheck, LvmMdRaidAndBtrfsPassDiscards) {
    Machine m;
    m.tree.disk("sda", "8:0", kSsd, 2097152, "pci0000:00/ata1/host0");
    m.tree.partition("sda", "sda1", "8:1");
    m.tree.stacked("dm-0", "253:0", {"sda1"}, kSsd, "CRYPT-LUKS2-11aa-luks-11aa", "luks-11aa");
    m.tree.stacked("dm-1", "253:1", {"dm-0"}, kSsd, "LVM-vg1home", "vg1-home");
    m.tree.disk("sdb", "8:16", kSsd, 2097152, "pci0000:00/ata2/host1");
    m.tree.partition("sdb", "sdb1", "8:17");
    m.tree.disk("sdc", "8:32", kSsd, 2097152, "pci0000:00/ata3/host2");
    m.tree.partition("sdc", "sdc1", "8:33");
    // The array has limits of its own, 512 bytes and 1 GiB, which the table shows as 512B/1.0G
    // instead of those of its members.
    m.tree.stacked("md0", "9:0", {"sdb1", "sdc1"}, {512, 1073741824ULL, false});
    m.tree.disk("nvme1n1", "259:4", {512, 2199023255040ULL, false});
    // A device-mapper UUID with neither the crypt nor the LVM prefix gets the general kind dm.
    m.tree.stacked("dm-7", "253:7", {"sdb"}, kSsd, "mpath-3600508b4", "mpatha");
    for (const char* name : {"sda", "sda1", "dm-0", "dm-1", "sdb", "sdb1", "sdc", "sdc1", "md0", "nvme1n1", "dm-7"})
        m.counters(name, 40, 8192);
    m.mount("253:1", "/home", "ext4", "/dev/mapper/vg1-home", "rw,noatime,discard");
    m.mount("9:0", "/srv", "xfs", "/dev/md0", "rw,relatime", "rw,attr2,inode64,discard");
    // btrfs shows an anonymous device number; the source names the drive.
    m.mount("0:33", "/data", "btrfs", "/dev/nvme1n1", "rw,relatime", "rw,ssd,discard=async,space_cache=v2");
    // A second mount of the same drive with nodiscard. The column marks each mount by its own
    // options, so "+discard" stands after /data and not after /data/snap.
    m.mount("0:34", "/data/snap", "btrfs", "/dev/nvme1n1", "rw,relatime", "rw,ssd,nodiscard");
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    ASSERT_EQ(rows.size(), 11u) << r.out;
    for (const auto& [name, row] : rows) EXPECT_EQ(row.verdict, "working: discards reached it since boot") << name;
    EXPECT_EQ(rows["dm-0"].kind, "crypt");
    EXPECT_EQ(rows["dm-1"].kind, "lvm");
    EXPECT_EQ(rows["dm-1"].mounted, "/home +discard");
    EXPECT_EQ(rows["md0"].kind, "md");
    EXPECT_EQ(rows["md0"].discard, "512B/1.0G");
    EXPECT_EQ(rows["md0"].mounted, "/srv +discard"); // the super options say so
    EXPECT_EQ(rows["nvme1n1"].mounted, "/data +discard, /data/snap");
    EXPECT_EQ(rows["nvme1n1"].discard, "512B/2.0T");
    EXPECT_EQ(rows["dm-7"].kind, "dm");
    // 8192 sectors of 512 bytes are 4 MiB.
    EXPECT_EQ(rows["sda1"].sinceBoot, "40 (4.0M)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lastLines(r.out, 1), "TRIM: 11 working, 0 idle, 0 unsupported, 0 blocked, 0 unused, 0 unknown\n");
}

// No device receives a discard in these cases, so the verdict hangs on use first and on the timer
// second: an unmounted array is unused with status 0 even if the timer is enabled, while a mounted
// one is idle with status 3 even if the timer has run.
TEST(TrimCheck, IdleSaysWhatWouldTrim) {
    struct Case {
        const char* label;
        bool enabled;
        bool stamped;
        bool mounted;
        bool discardMount;
        const char* verdict;
        int status;
    };
    const Case cases[] = {
        {"nothing mounted, no timer", false, false, false, false, "unused: not mounted, no swap", 0},
        {"nothing mounted, timer enabled", true, false, false, false, "unused: not mounted, no swap", 0},
        {"mounted without discard, no timer", false, false, true, false,
         "idle: mounted without discard and fstrim.timer not enabled: enable it or mount with discard", 3},
        {"mounted, timer never run", true, false, true, false,
         "idle: mounted without discard; fstrim.timer enabled but never run", 3},
        {"mounted, timer ran", true, true, true, false,
         "idle: mounted without discard; fstrim.timer enabled, last run 2026-12-20 01:23 UTC", 3},
        {"mounted with discard", false, false, true, true,
         "idle: mounted with discard, but nothing was deleted since boot", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        m.tree.disk("sdb", "8:16");
        m.tree.partition("sdb", "sdb1", "8:17");
        // The array sits on the partition, and just the array gets mounted. The disk and the
        // partition have to find that mount by looking up the stack.
        m.tree.stacked("md0", "9:0", {"sdb1"});
        for (const char* name : {"sdb", "sdb1", "md0"}) m.counters(name, 0, 0);
        if (c.mounted) m.mount("9:0", "/srv", "ext4", "/dev/md0", c.discardMount ? "rw,discard" : "rw");
        if (c.enabled) m.enableTimer();
        if (c.stamped) m.stampTimer(1797729780); // 2026-12-20 01:23 UTC
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        // The disk, its partition and the array all wait for the same thing.
        for (const char* name : {"sdb", "sdb1", "md0"}) EXPECT_EQ(rows[name].verdict, c.verdict) << name;
        EXPECT_EQ(rows["md0"].mounted, c.mounted ? (c.discardMount ? "/srv +discard" : "/srv") : "-");
        EXPECT_EQ(r.status, c.status);
    }
}

// Calls the reader and the formatter of the timer line directly, without devices or a report. A
// stamp without the link does not count as enabled: the timer may have run once and been turned
// off since.
TEST(TrimCheck, PeriodicTrimLine) {
    const struct {
        bool enabled;
        bool stamped;
        const char* line;
    } cases[] = {
        {true, true, "periodic trim: fstrim.timer enabled, last run 2026-12-20 01:23 UTC"},
        {true, false, "periodic trim: fstrim.timer enabled, never run"},
        {false, true, "periodic trim: fstrim.timer not enabled"},
        {false, false, "periodic trim: fstrim.timer not enabled"},
    };
    for (const auto& c : cases) {
        Machine m;
        if (c.enabled) m.enableTimer();
        if (c.stamped) m.stampTimer(1797729780);
        EXPECT_EQ(trimTimerLine(readTrimTimer(m.base)), c.line);
        // The same machine is read again without systemd. That changes the line for an enabled
        // timer, where it replaces the last run, and leaves the line for a timer that is not
        // enabled as it was.
        m.noSystemd();
        EXPECT_EQ(trimTimerLine(readTrimTimer(m.base)),
                  c.enabled ? "periodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires"
                            : "periodic trim: fstrim.timer not enabled");
    }
    // A root that does not exist reads as a timer that is not enabled; there is no error to
    // report.
    EXPECT_EQ(trimTimerLine(readTrimTimer("/nonexistent/root")), "periodic trim: fstrim.timer not enabled");
}

TEST(TrimCheck, NoDiscardSupportAndUnusedDevices) {
    Machine m;
    m.tree.disk("sdd", "8:48", testsupport::kSpinningDisk, 3907029168ULL, "pci0000:00/ata4/host3");
    m.tree.partition("sdd", "sdd1", "8:49");
    // Without discard support but not rotational, so the reason comes without the remark in
    // parentheses that sdd gets.
    m.tree.disk("sde", "8:64", kNoDiscard, 60062500, "pci0000:00/usb1/1-1");
    // The last argument is the size. Loop and ram devices that are set up with nothing in them
    // have size 0 and get no row, although they have a line in diskstats.
    m.tree.stacked("loop0", "7:0", {}, kSsd, "", "", 0);
    m.tree.stacked("loop1", "7:1", {}, kSsd, "", "", 204800);
    m.tree.stacked("ram0", "1:0", {}, kNoDiscard, "", "", 0);
    m.tree.stacked("zram0", "252:0", {}, kNoDiscard, "", "", 8388608);
    // The mount on bcache0 also puts sdd1 and sdd below it in use. Without it they would be
    // unused, and their missing support would not show.
    m.tree.stacked("bcache0", "250:0", {"sdd1"}, kNoDiscard);
    for (const char* name : {"sdd", "sdd1", "sde", "loop0", "loop1", "ram0", "zram0", "bcache0"}) m.counters(name, 0, 0);
    // In use, so that their support decides; loop1 and zram0 are not.
    m.mount("250:0", "/srv", "ext4", "/dev/bcache0", "rw,relatime");
    m.mount("8:64", "/media/usb", "vfat", "/dev/sde", "rw,nosuid,nodev");
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    EXPECT_EQ(rows.count("loop0"), 0u) << "size 0: left out";
    EXPECT_EQ(rows.count("ram0"), 0u) << "size 0: left out";
    EXPECT_EQ(rows["sdd"].verdict, "unsupported: no discard support (rotational disk)");
    EXPECT_EQ(rows["sdd1"].verdict, "unsupported: no discard support (rotational disk)");
    EXPECT_EQ(rows["sdd"].discard, "no");
    EXPECT_EQ(rows["sde"].verdict, "unsupported: no discard support");
    EXPECT_EQ(rows["zram0"].kind, "ram");
    EXPECT_EQ(rows["zram0"].verdict, "unused: not mounted, no swap");
    EXPECT_EQ(rows["bcache0"].kind, "other");
    EXPECT_EQ(rows["bcache0"].verdict, "unsupported: no discard support");
    EXPECT_EQ(rows["loop1"].kind, "loop");
    EXPECT_EQ(rows["loop1"].verdict, "unused: not mounted, no swap");
    // The four are sdd, sdd1, sde and bcache0, the two unused ones loop1 and zram0. Neither
    // verdict asks for any action, so the status is 0.
    EXPECT_EQ(lastLines(r.out, 1), "TRIM: 0 working, 0 idle, 4 unsupported, 0 blocked, 2 unused, 0 unknown\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TrimCheck, UnreadableOrMissingFilesGiveUnknown) {
    Machine m;
    m.tree.disk("sda", "8:0");
    // One limits file is missing. The verdict has to name its path, and the column shows "?" and
    // not "no", since a missing answer is not a refusal.
    m.tree.remove(m.tree.deviceDir("sda").substr(m.tree.root.size() + 1) + "/queue/discard_max_bytes");
    m.tree.disk("sdb", "8:16", kSsd, 2097152, "pci0000:00/ata2/host1");
    // A FIFO in place of the file: an ordinary open for reading would wait for a writer that never
    // comes and hang the check. It has to be reported as unreadable instead.
    const std::string fifo = m.tree.deviceDir("sdb") + "/queue/discard_max_bytes";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    m.tree.partition("sdb", "sdb1", "8:17");
    m.tree.stacked("dm-3", "253:3", {"sdb1"}, kNoDiscard);
    // The entry in class/block is a link whose target does not exist, so the name is known but the
    // device behind it cannot be reached.
    m.tree.link("class/block/sdg", "../../devices/pci0000:00/gone/block/sdg");
    m.tree.disk("sdh", "8:112", kSsd, 2097152, "pci0000:00/ata8/host7");
    // The lists differ on purpose: vdz has counters but no sysfs entry, and sdh a sysfs entry but
    // no counters. The report covers the devices of both sources, seven in all.
    for (const char* name : {"sda", "sdb", "sdb1", "dm-3", "sdg", "vdz"}) m.counters(name, 0, 0);
    m.mount("253:3", "/srv", "ext4", "/dev/dm-3", "rw"); // in use: what lies below decides
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    const std::string sys = m.tree.root;
    EXPECT_EQ(rows["sda"].verdict, "unknown: cannot read " + m.tree.deviceDir("sda") + "/queue/discard_max_bytes");
    EXPECT_EQ(rows["sda"].discard, "?");
    EXPECT_EQ(rows["sdb"].verdict, "unknown: cannot read " + fifo);
    EXPECT_EQ(rows["sdb1"].verdict, "unknown: cannot read " + fifo); // a partition's limits are its disk's
    EXPECT_EQ(rows["dm-3"].verdict, "unknown: cannot read " + fifo);
    EXPECT_EQ(rows["sdg"].verdict, "unknown: cannot resolve " + sys + "/class/block/sdg");
    EXPECT_EQ(rows["vdz"].verdict, "unknown: not in " + sys + "/class/block");
    EXPECT_EQ(rows["sdh"].verdict, "unknown: not in " + m.base + "/proc/diskstats");
    EXPECT_EQ(rows["sdh"].sinceBoot, "?");
    EXPECT_EQ(lastLines(r.out, 1), "TRIM: 0 working, 0 idle, 0 unsupported, 0 blocked, 0 unused, 7 unknown\n");
    EXPECT_EQ(r.status, 4) << "no answer is no success";
}

// Without diskstats or class/block there are no devices to judge, so the check prints an error, no
// table, and ends with status 1. A fault in one device's files, in contrast, costs just that
// device its verdict.
TEST(TrimCheck, UnreadableDiskstatsOrBlockClassEndsWithStatusOne) {
    {
        Machine m;
        m.tree.disk("sda", "8:0");
        Machine::Run r = m.run(false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: cannot read " + m.base + "/proc/diskstats: No such file or directory\n");
    }
    {
        Machine m;
        m.counters("sda", 1, 8);
        const std::string command = "rm -rf '" + m.tree.root + "/class'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Machine::Run r = m.run();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot read " + m.tree.root + "/class/block: No such file or directory\n");
    }
    {
        // A directory opens, but nothing can be read from it.
        Machine m;
        m.tree.disk("sda", "8:0");
        // Creates a directory under the file's name. run(false) is needed afterwards, as run()
        // would otherwise try to write the file in its place.
        Machine::mkdirs(m.base + "/proc/diskstats");
        Machine::Run r = m.run(false);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: cannot read " + m.base + "/proc/diskstats: Is a directory\n");
        rmdir((m.base + "/proc/diskstats").c_str());
    }
    {
        // A kernel without discard counters: nothing tells working from idle.
        Machine m;
        m.tree.disk("sda", "8:0");
        // The line ends after the eleven fields for reads, writes and I/O time, as older kernels
        // print it. The text is set directly because counters() adds the discard fields to each
        // line.
        m.diskstats = "   8       0 sda 184312 40211 12884522 91234 402113 220341 35561240 812344 0 402100 980345\n";
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        EXPECT_EQ(rows["sda"].verdict, "unknown: " + m.base + "/proc/diskstats has no discard counters on this kernel");
        EXPECT_EQ(r.status, 4);
    }
}

// Idle or blocked gives 3 and outranks unknown, which gives 4; the rest gives 0. Something known
// to need attention is thus not hidden by a device that could not be judged, and an empty list is
// 4, not success.
TEST(TrimCheck, ExitStatusFollowsTheWorstVerdict) {
    using V = Verdict;
    const struct {
        std::vector<V> verdicts;
        int status;
    } cases[] = {
        {{V::Working, V::Unsupported, V::Unused}, 0},
        {{V::Unused}, 0},
        {{V::Working, V::Idle, V::Unknown}, 3},
        {{V::Blocked, V::Unused}, 3},
        {{V::Working, V::Unknown}, 4},
        {{V::Unknown, V::Unknown}, 4},
        {{}, 4}, // no device at all: nothing was answered
    };
    for (const auto& c : cases) {
        std::vector<CheckedDevice> devices;
        for (V verdict : c.verdicts) {
            CheckedDevice d;
            d.verdict = verdict;
            devices.push_back(d);
        }
        EXPECT_EQ(checkExitStatus(devices), c.status) << ::testing::PrintToString(devices.size()) << " devices";
    }
}

// One SSD partition under every kind of use: what writes to it decides
// between idle (something would trim it) and unused (nothing would).
TEST(TrimCheck, WhatWritesToADeviceDecidesIdleOrUnused) {
    // The mounts are lines separated by "|", each with six words: device number, mount point,
    // type, source, options and super block options. An empty text gives no mount, and a null
    // swaps gives no proc/swaps file.
    struct Case {
        const char* label;
        bool sysfsReadOnly;
        const char* mounts;   // "dev point type source options super|..." lines for mountinfo
        const char* swaps;    // proc/swaps text after the header, or null
        const char* verdict;  // of sdb1
        int status;
    };
    // The LV dm-0 lies on sdb1 in each case, so use of either one counts for the partition.
    // Read-only in sysfs wins over a read-write mount, and a single read-write mount wins over
    // read-only ones. The swap file belongs to no device here and changes nothing.
    const Case cases[] = {
        {"nothing on it", false, "", nullptr, "unused: not mounted, no swap", 0},
        {"read-only in sysfs", true, "", nullptr, "unused: read-only", 0},
        {"read-only in sysfs, though mounted", true, "8:17 /mnt ext4 /dev/sdb1 rw rw", nullptr, "unused: read-only", 0},
        {"mounted -o ro", false, "8:17 /mnt ext4 /dev/sdb1 ro,relatime ro", nullptr, "unused: mounted read-only", 0},
        {"read-only super block", false, "8:17 /mnt ext4 /dev/sdb1 rw,relatime ro", nullptr, "unused: mounted read-only", 0},
        {"read-only twice", false, "8:17 /mnt ext4 /dev/sdb1 ro ro|8:17 /srv ext4 /dev/sdb1 ro ro", nullptr,
         "unused: mounted read-only", 0},
        {"read-only and read-write", false, "8:17 /mnt ext4 /dev/sdb1 ro ro|8:17 /srv ext4 /dev/sdb1 rw rw", nullptr,
         "idle: mounted without discard and fstrim.timer not enabled: enable it or mount with discard", 3},
        {"an LV above mounted read-only", false, "253:0 /data xfs /dev/mapper/vg-data ro ro", nullptr,
         "unused: mounted read-only", 0},
        {"an LV above mounted read-write", false, "253:0 /data xfs /dev/mapper/vg-data rw rw,discard", nullptr,
         "idle: mounted with discard, but nothing was deleted since boot", 3},
        {"swap on it", false, "", "/dev/sdb1                               partition\t8388604\t0\t-2\n",
         "idle: swap without discard, and not in /etc/fstab", 3},
        {"swap on the LV above", false, "", "/dev/dm-0 partition 8388604 1024 -2\n", "idle: swap without discard, and not in /etc/fstab", 3},
        {"swap on the LV above, by its mapper name", false, "", "/dev/mapper/vg-data partition 8388604 0 -2\n",
         "idle: swap without discard, and not in /etc/fstab", 3},
        {"a swap file elsewhere", false, "", "/swap.img file 2097148 0 -2\n", "unused: not mounted, no swap", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        m.tree.disk("sdb", "8:16");
        m.tree.partition("sdb", "sdb1", "8:17");
        m.tree.stacked("dm-0", "253:0", {"sdb1"}, kSsd, "LVM-vgdata", "vg-data");
        for (const char* name : {"sdb", "sdb1", "dm-0"}) m.counters(name, 0, 0);
        if (c.sysfsReadOnly) m.readOnly("sdb1");
        std::istringstream mounts(c.mounts);
        for (std::string line; std::getline(mounts, line, '|');) {
            std::istringstream f(line);
            std::string dev, point, type, source, options, super;
            f >> dev >> point >> type >> source >> options >> super;
            m.mount(dev, point, type, source, options, super);
        }
        // The column heads are put in front, as the kernel prints them, so that the first line
        // with an area is not taken for the header.
        if (c.swaps) m.swaps = std::string("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n") + c.swaps;
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        EXPECT_EQ(rows["sdb1"].verdict, c.verdict) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
    }
}

// Swap is shown as "[SWAP]" in place of a mount point. The disk itself shows "-", because the
// column lists what uses a device directly and not what uses its partitions.
TEST(TrimCheck, SwapShowsInTheMountedColumn) {
    Machine m;
    m.tree.disk("nvme0n1", "259:0");
    m.tree.partition("nvme0n1", "nvme0n1p2", "259:2");
    m.tree.partition("nvme0n1", "nvme0n1p3", "259:3");
    for (const char* name : {"nvme0n1", "nvme0n1p2", "nvme0n1p3"}) m.counters(name, 5, 80);
    m.mount("259:2", "/", "ext4", "/dev/nvme0n1p2", "rw,relatime,discard");
    // The second mount of the partition is read-only by its own options, while the super block
    // stays writable, and the column marks just this one with "ro".
    m.mount("259:2", "/var/snap/x", "ext4", "/dev/nvme0n1p2", "ro,relatime");
    // A blank in a path is escaped in /proc/swaps as in mountinfo.
    m.swaps = "Filename Type Size Used Priority\n/dev/nvme0n1p3 partition 8388604 0 -2\n/home/a\\040b/swap file 1024 0 -3\n";
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    EXPECT_EQ(rows["nvme0n1p2"].mounted, "/ +discard, /var/snap/x ro");
    EXPECT_EQ(rows["nvme0n1p3"].mounted, "[SWAP]");
    EXPECT_EQ(rows["nvme0n1"].mounted, "-");

    std::vector<SwapArea> areas;
    // Reads the file that run() wrote, to look at the parsed areas themselves: the header is no
    // area, sizes are in KiB, and \040 has become a blank.
    ASSERT_TRUE(readSwaps(m.base + "/proc/swaps", areas));
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].path, "/dev/nvme0n1p3");
    EXPECT_EQ(areas[0].type, "partition");
    EXPECT_EQ(areas[0].sizeKiB, 8388604u);
    EXPECT_EQ(areas[1].path, "/home/a b/swap");
    EXPECT_FALSE(readSwaps(m.base + "/proc", areas)) << "a directory is no swaps list";
}

// Snaps are read-only squashfs images on loop devices, most of them attached
// read-only too; the root is ext4 on an NVMe partition, beside a swap
// partition and the EFI system partition.
TEST(TrimCheck, UbuntuLikeLaptop) {
    for (bool rootDiscards : {true, false}) {
        SCOPED_TRACE(rootDiscards ? "the root discards" : "the root does not discard");
        Machine m;
        m.tree.disk("nvme0n1", "259:0", kSsd, 1000215216);
        m.tree.partition("nvme0n1", "nvme0n1p1", "259:1");
        m.tree.partition("nvme0n1", "nvme0n1p2", "259:2");
        m.tree.partition("nvme0n1", "nvme0n1p3", "259:3");
        // The disk's counters stay the same in both passes, so it remains working while the root
        // partition changes between working and idle.
        m.counters("nvme0n1", 9123, 812345);
        m.counters("nvme0n1p1", 3, 2048);
        m.counters("nvme0n1p2", rootDiscards ? 9000 : 0, rootDiscards ? 800000 : 0);
        m.counters("nvme0n1p3", 120, 10297);
        m.mount("259:2", "/", "ext4", "/dev/nvme0n1p2", "rw,relatime", "rw,errors=remount-ro");
        m.mount("259:1", "/boot/efi", "vfat", "/dev/nvme0n1p1", "rw,relatime", "rw,fmask=0077,dmask=0077");
        m.swaps = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n/dev/nvme0n1p3 partition\t2097148\t\t0\t\t-2\n";
        for (int i = 0; i < 12; ++i) {
            const std::string name = "loop" + std::to_string(i);
            m.tree.stacked(name, "7:" + std::to_string(i), {}, {4096, 4294966784ULL, false}, "", "", 114000 + i);
            m.counters(name, 0, 0);
            // Loops 0, 3, 6 and 9 stay writable in sysfs and count as unused for their read-only
            // mount, the other eight for the device being read-only. Both reasons have to keep the
            // images out of the idle ones, or the status would be 3 on a machine that trims
            // properly.
            if (i % 3 != 0) m.readOnly(name); // snapd attaches most of them read-only
            m.mount("7:" + std::to_string(i), "/snap/core22/" + std::to_string(1000 + i), "squashfs",
                    "/dev/" + name, "ro,nodev,relatime", "ro,errors=continue,threads=single");
        }
        m.enableTimer();
        m.stampTimer(1797729780);
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        // The disk, its three partitions and the twelve loop devices.
        ASSERT_EQ(rows.size(), 16u) << r.out;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "loop" + std::to_string(i);
            EXPECT_EQ(rows[name].verdict, i % 3 != 0 ? "unused: read-only" : "unused: mounted read-only") << name;
            EXPECT_EQ(rows[name].mounted, "/snap/core22/" + std::to_string(1000 + i) + " ro") << name;
        }
        EXPECT_EQ(rows["nvme0n1p3"].verdict, "working: discards reached it since boot");
        EXPECT_EQ(rows["nvme0n1p3"].mounted, "[SWAP]");
        if (rootDiscards) {
            EXPECT_EQ(rows["nvme0n1p2"].verdict, "working: discards reached it since boot");
            EXPECT_EQ(lastLines(r.out, 1), "TRIM: 4 working, 0 idle, 0 unsupported, 0 blocked, 12 unused, 0 unknown\n");
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(rows["nvme0n1p2"].verdict,
                      "idle: mounted without discard; fstrim.timer enabled, last run 2026-12-20 01:23 UTC");
            EXPECT_EQ(r.status, 3);
        }
    }
}

// Without systemd (a container, another init) the timer's link is there but
// nothing ever starts it.
TEST(TrimCheck, TimerWithoutSystemdNeverFires) {
    Machine m;
    m.tree.disk("vda", "254:0", {512, 1073741824ULL, false});
    m.counters("vda", 0, 0);
    m.mount("254:0", "/", "ext4", "/dev/vda", "rw,relatime");
    m.enableTimer();
    m.stampTimer(1797729780);
    // The link and the stamp stay in place. The reason has to leave out the last run all the same,
    // since a past run promises nothing when no timer can start.
    m.noSystemd();
    Machine::Run r = m.run();
    EXPECT_EQ(tableOf(r.out)["vda"].verdict,
              "idle: mounted without discard; fstrim.timer enabled, but systemd is not running here, so it never fires");
    // The newline in front demands a line of its own that begins with these words.
    EXPECT_NE(r.out.find("\nperiodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(lastLines(r.out, 1), "TRIM: 0 working, 1 idle, 0 unsupported, 0 blocked, 0 unused, 0 unknown\n");
    EXPECT_EQ(r.status, 3);
}

// Whether anything uses a device cannot be told without the lists of mounts
// and swap: unknown, exit 4, never unused.
TEST(TrimCheck, UseThatCannotBeReadIsUnknown) {
    for (const char* broken : {"proc/self/mountinfo", "proc/swaps"}) {
        SCOPED_TRACE(broken);
        Machine m;
        m.tree.disk("sdb", "8:16");
        m.counters("sdb", 0, 0);
        // A header without areas: the text must not be empty, or run() would write no swaps file
        // and there would be nothing to replace below.
        m.swaps = "Filename Type Size Used Priority\n";
        Machine::mkdirs(m.base + "/proc/self");
        m.run(); // writes the files; one of them is then replaced by a directory
        const std::string path = m.base + "/" + broken;
        unlink(path.c_str());
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // The roots are filled in by hand because a second run() would write the files again, and
        // mountinfo cannot be written where a directory now stands.
        CheckRoots roots;
        roots.proc = m.base + "/proc";
        roots.sysfs = m.tree.root;
        roots.system = m.base;
        testsupport::StreamCapture out, err;
        // The list that can still be read shows no use of sdb, but that alone does not prove the
        // device unused, so the answer is unknown and the status 4.
        EXPECT_EQ(runTrimCheck(roots, out.stream, err.stream), 4);
        EXPECT_EQ(tableOf(out.text())["sdb"].verdict, "unknown: cannot read " + path);
        rmdir(path.c_str());
    }
}

// Twenty device-mapper layers over an SSD, mounted at the top: the walk
// follows 16 layers, and what lies beyond them is not guessed.
TEST(TrimCheck, StackDeeperThanTheWalkIsUnknown) {
    Machine m;
    m.tree.disk("sda", "8:0");
    m.counters("sda", 0, 0);
    std::string below = "sda";
    // Each layer lies on the one before, so sda has twenty layers above it and dm-19 twenty
    // devices below.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "dm-" + std::to_string(i);
        m.tree.stacked(name, "253:" + std::to_string(i), {below}, kNoDiscard);
        m.counters(name, 0, 0);
        below = name;
    }
    m.mount("253:19", "/deep", "ext4", "/dev/dm-19", "rw");
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    // Counted downwards, dm-15 reaches sda as the 16th device below it and can still name it,
    // while dm-16 would need a 17th step and is unknown. A layer that can see the drive is blocked
    // even when the walk upwards is cut short.
    const struct {
        const char* device;
        const char* verdict;
    } cases[] = {
        {"sda", "unknown: the stack above it is deeper than 16 layers; looked no further"},
        // Whether anything uses it cannot be told, but it blocks what would.
        {"dm-2", "blocked: does not pass discards down to sda"},
        {"dm-3", "blocked: does not pass discards down to sda"}, // the mount is 16 layers up
        {"dm-15", "blocked: does not pass discards down to sda"},
        {"dm-16", "unknown: the stack below it is deeper than 16 layers; looked no further"},
        {"dm-19", "unknown: the stack below it is deeper than 16 layers; looked no further"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows[c.device].verdict, c.verdict) << c.device;
    // Some layers are unknown, but the blocked ones decide the status.
    EXPECT_EQ(r.status, 3);
}

// What the timer trims, from fstrim.service as systemd finds it and the
// lists fstrim reads: a root that /etc/fstab leaves out, an entry with
// X-fstrim.notrim, a drop-in that replaces ExecStart=, an administrator's
// unit over the packaged one, and what cannot be interpreted.
TEST(TrimCheck, WhatTheTimerTrims) {
    // The option --listed-in names files to be tried in order: fstrim takes the first one that
    // lists anything. As soon as fstab has entries, mountinfo is not consulted, and a root missing
    // from fstab is skipped.
    const char* const kDebianUnit =
        "[Unit]\nDescription=Discard unused blocks on filesystems from /etc/fstab\n\n[Service]\nType=oneshot\n"
        "ExecStart=/sbin/fstrim --listed-in /etc/fstab:/proc/self/mountinfo --verbose --quiet-unsupported\n"
        "PrivateDevices=no\n";
    // Made to differ from the mounts below: there is no line for /, the one for /srv opts out of
    // trimming, and /home is written with a slash at its end, which must still match the mount
    // point /home.
    const char* const kFstab =
        "# /etc/fstab: static file system information.\n"
        "UUID=7C1E-22AB  /boot/efi  vfat  umask=0077  0  1\n"
        "/dev/sdb1  /srv  ext4  defaults,X-fstrim.notrim  0  2\n"
        "/dev/sdc1  /home/  ext4  defaults  0  2\n";
    // A unit file or drop-in linked to /dev/null is masked in systemd, which differs from one that
    // is absent: it also hides files of the same name in directories of lower rank.
    struct Unit {
        const char* path; // under the root
        const char* text; // null: a link to /dev/null
    };
    struct Case {
        const char* label;
        std::vector<Unit> units;
        const char* fstab; // null: none
        const char* root;  // verdict of the root's device, mounted without discard
        const char* srv;   // ... of /srv's
        const char* home;  // ... of /home's
    };
    const std::string neverRun = "idle: mounted without discard; fstrim.timer enabled but never run";
    // An empty ExecStart= clears the commands gathered so far, so the last drop-in to do this
    // decides. Drop-ins are sorted by file name over all directories: 10-all.conf from usr/lib
    // comes before 20-home.conf from etc, which leaves just /home. The directory's rank matters
    // between files of the same name.
    const Case cases[] = {
        {"the root is not in fstab",
         {{"lib/systemd/system/fstrim.service", kDebianUnit}},
         kFstab,
         "idle: mounted without discard; fstrim.timer skips / (not in /etc/fstab)",
         "idle: mounted without discard; fstrim.timer skips /srv (X-fstrim.notrim in /etc/fstab)",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"fstab lists nothing: mountinfo is used",
         {{"usr/lib/systemd/system/fstrim.service", kDebianUnit}},
         "# nothing here\n\n",
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"no fstab at all: mountinfo is used",
         {{"lib/systemd/system/fstrim.service", kDebianUnit}},
         nullptr,
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"a drop-in replaces ExecStart= with -a",
         {{"lib/systemd/system/fstrim.service", kDebianUnit},
          {"etc/systemd/system/fstrim.service.d/10-all.conf", "[Service]\nExecStart=\nExecStart=/sbin/fstrim -av\n"}},
         kFstab,
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"drop-ins apply in the order of their names, across directories",
         {{"lib/systemd/system/fstrim.service", kDebianUnit},
          {"etc/systemd/system/fstrim.service.d/20-home.conf", "[Service]\nExecStart=\nExecStart=/sbin/fstrim /home\n"},
          {"usr/lib/systemd/system/fstrim.service.d/10-all.conf", "[Service]\nExecStart=\nExecStart=/sbin/fstrim -a\n"}},
         kFstab,
         "idle: mounted without discard; fstrim.timer skips / (fstrim.service names only /home)",
         "idle: mounted without discard; fstrim.timer skips /srv (fstrim.service names only /home)",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"a drop-in masked by one of the same name in etc",
         {{"lib/systemd/system/fstrim.service", kDebianUnit},
          {"etc/systemd/system/fstrim.service.d/10-all.conf", nullptr},
          {"usr/lib/systemd/system/fstrim.service.d/10-all.conf", "[Service]\nExecStart=\nExecStart=/sbin/fstrim -a\n"}},
         kFstab,
         "idle: mounted without discard; fstrim.timer skips / (not in /etc/fstab)",
         "idle: mounted without discard; fstrim.timer skips /srv (X-fstrim.notrim in /etc/fstab)",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"the administrator's unit wins, with a continued line",
         {{"lib/systemd/system/fstrim.service", kDebianUnit},
          {"etc/systemd/system/fstrim.service", "[Service]\n# trims the lot\nExecStart=/sbin/fstrim \\\n  --all\n"}},
         kFstab,
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run",
         "idle: mounted without discard; fstrim.timer enabled but never run"},
        {"a masked service",
         {{"lib/systemd/system/fstrim.service", kDebianUnit}, {"etc/systemd/system/fstrim.service", nullptr}},
         kFstab,
         "idle: mounted without discard; fstrim.timer skips / (fstrim.service is masked)",
         "idle: mounted without discard; fstrim.timer skips /srv (fstrim.service is masked)",
         "idle: mounted without discard; fstrim.timer skips /home (fstrim.service is masked)"},
        {"a shell instead of fstrim",
         {{"lib/systemd/system/fstrim.service", "[Service]\nExecStart=/bin/sh -c 'fstrim -a'\n"}},
         kFstab,
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(fstrim.service runs /bin/sh, not fstrim)",
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(fstrim.service runs /bin/sh, not fstrim)",
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(fstrim.service runs /bin/sh, not fstrim)"},
        {"no service found",
         {},
         kFstab,
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(no fstrim.service found)",
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(no fstrim.service found)",
         "idle: mounted without discard; fstrim.timer enabled but never run; what it trims is unknown "
         "(no fstrim.service found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        // Three disks with one mounted partition each, so that the verdicts for /, /srv and /home
        // come from separate stacks and do not influence each other.
        m.tree.disk("sda", "8:0");
        m.tree.partition("sda", "sda2", "8:2");
        m.tree.disk("sdb", "8:16");
        m.tree.partition("sdb", "sdb1", "8:17");
        m.tree.disk("sdc", "8:32");
        m.tree.partition("sdc", "sdc1", "8:33");
        for (const char* name : {"sda", "sda2", "sdb", "sdb1", "sdc", "sdc1"}) m.counters(name, 0, 0);
        m.mount("8:2", "/", "ext4", "/dev/sda2", "rw,relatime");
        m.mount("8:17", "/srv", "ext4", "/dev/sdb1", "rw,relatime");
        m.mount("8:33", "/home", "ext4", "/dev/sdc1", "rw,relatime");
        // Just the timer's link, as the units come from the case.
        m.enableTimer(false);
        for (const Unit& unit : c.units) {
            const std::string path = m.base + "/" + unit.path;
            Machine::mkdirs(path.substr(0, path.rfind('/')));
            // The parent directories were made in the line above; neither the file nor the link
            // could be created without them.
            if (unit.text) testsupport::writeFile(path, unit.text);
            else ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        }
        // With a null fstab no file is written, a different situation from a file that holds
        // nothing but comments; both lead to mountinfo.
        if (c.fstab) {
            Machine::mkdirs(m.base + "/etc");
            testsupport::writeFile(m.base + "/etc/fstab", c.fstab);
        }
        Machine::Run r = m.run();
        std::map<std::string, Row> rows = tableOf(r.out);
        EXPECT_EQ(rows["sda2"].verdict, c.root) << r.out;
        EXPECT_EQ(rows["sda"].verdict, c.root) << "the disk waits for the same";
        EXPECT_EQ(rows["sdb1"].verdict, c.srv);
        EXPECT_EQ(rows["sdc1"].verdict, c.home);
        EXPECT_EQ(r.status, 3);
    }
}

// Online discard keeps a file system trimmed that the timer skips; the
// reason still says so, for the day discard is turned off.
TEST(TrimCheck, WorkingButSkippedByTheTimer) {
    Machine m;
    m.tree.disk("nvme0n1", "259:0");
    m.tree.partition("nvme0n1", "nvme0n1p2", "259:2");
    m.tree.disk("sdb", "8:16");
    for (const char* name : {"nvme0n1", "nvme0n1p2", "sdb"}) m.counters(name, 40, 8192);
    m.mount("259:2", "/", "ext4", "/dev/nvme0n1p2", "rw,relatime,discard");
    // Mounted without discard, so the counters are the sole evidence for this disk, and its reason
    // differs from that of the online discard on the root.
    m.mount("8:16", "/data", "xfs", "/dev/sdb", "rw,relatime"); // trimmed by hand: not online
    m.enableTimer();
    Machine::mkdirs(m.base + "/lib/systemd/system");
    // Replaces the unit that enableTimer() wrote to the same path, so this command line is the one
    // that counts.
    testsupport::writeFile(m.base + "/lib/systemd/system/fstrim.service",
                           "[Service]\nExecStart=/sbin/fstrim --listed-in /etc/fstab:/proc/self/mountinfo\n");
    Machine::mkdirs(m.base + "/etc");
    // One entry for another file system is enough: fstab now lists something, mountinfo is not
    // used, and both / and /data are skipped.
    testsupport::writeFile(m.base + "/etc/fstab", "/dev/sdc1 /backup ext4 defaults 0 2\n");
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    EXPECT_EQ(rows["nvme0n1p2"].verdict, "working: online discard; fstrim.timer skips / (not in /etc/fstab)");
    EXPECT_EQ(rows["nvme0n1"].verdict, "working: online discard; fstrim.timer skips / (not in /etc/fstab)");
    EXPECT_EQ(rows["sdb"].verdict, "working: discards reached it since boot; fstrim.timer skips /data (not in /etc/fstab)");
    // Being skipped by the timer is a remark and no verdict of its own, so the status stays 0 as
    // long as discards arrive.
    EXPECT_EQ(r.status, 0);
}

// What would trim swap is its discard option: fstab says whether it has one,
// found through the /dev/disk links of its UUID or label.
TEST(TrimCheck, SwapWithoutDiscard) {
    const struct {
        const char* label;
        const char* fstab;
        const char* verdict;
    } cases[] = {
        {"by UUID, no discard", "UUID=5f1c-aa  none  swap  sw  0  0\n",
         "idle: swap without discard: its /etc/fstab entry has no discard option"},
        {"by label, discard=pages", "LABEL=swap  none  swap  sw,discard=pages  0  0\n",
         "idle: swap with discard, but nothing was discarded since boot"},
        {"by path", "/dev/sda3 swap swap defaults,discard 0 0\n",
         "idle: swap with discard, but nothing was discarded since boot"},
        {"by a dangling UUID", "UUID=0000-00  none  swap  sw  0  0\n",
         "idle: swap without discard, and not in /etc/fstab"},
        {"not in fstab", "/dev/sda2 / ext4 defaults 0 1\n", "idle: swap without discard, and not in /etc/fstab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        m.tree.disk("sda", "8:0");
        m.tree.partition("sda", "sda3", "8:3");
        m.counters("sda", 0, 0);
        m.counters("sda3", 0, 0);
        m.swaps = "Filename Type Size Used Priority\n/dev/sda3 partition 8388604 0 -2\n";
        Machine::mkdirs(m.base + "/etc");
        Machine::mkdirs(m.base + "/dev/disk/by-uuid");
        Machine::mkdirs(m.base + "/dev/disk/by-label");
        // The link leads from dev/disk/by-uuid two levels up to dev/sda3. No such file is made in
        // the scratch directory, so the device has to be recognised by the name the link ends in.
        ASSERT_EQ(symlink("../../sda3", (m.base + "/dev/disk/by-uuid/5f1c-aa").c_str()), 0);
        ASSERT_EQ(symlink("../../sda3", (m.base + "/dev/disk/by-label/swap").c_str()), 0);
        // This link ends in sdz9, which is no device of this machine. The fstab entry that uses it
        // therefore does not describe the swap on sda3, which then counts as not in fstab.
        ASSERT_EQ(symlink("../../sdz9", (m.base + "/dev/disk/by-uuid/0000-00").c_str()), 0);
        testsupport::writeFile(m.base + "/etc/fstab", c.fstab);
        Machine::Run r = m.run();
        EXPECT_EQ(tableOf(r.out)["sda3"].verdict, c.verdict) << r.out;
        // No discards have arrived in these cases, so the swap is idle with or without the option;
        // the option changes just the reason.
        EXPECT_EQ(r.status, 3);
    }
}

// zram is told of every freed swap slot and drops the page itself.
TEST(TrimCheck, ZramFreesPagesItself) {
    // The fourth number of io_stat is the notify_free that the verdict quotes. Swap on zram works
    // even while it is 0; a file system needs evidence, either that number or the discard counter.
    // Without io_stat the device is judged like any other swap.
    const struct {
        const char* label;
        const char* ioStat; // null: no io_stat
        bool swap;
        bool mounted;
        unsigned long long discards;
        const char* verdict;
        int status;
    } cases[] = {
        {"swap with frees", "       0        0        0    48213        0\n", true, false, 0,
         "working: zram frees pages itself (notify_free 48213)", 0},
        {"swap, nothing freed yet", "0 0 0 0 0\n", true, false, 0, "working: zram frees pages itself (swap, nothing freed yet)", 0},
        {"a file system that discarded", "0 0 0 0 0\n", false, true, 12, "working: zram frees pages itself (notify_free 0)", 0},
        {"a file system, nothing freed", "0 0 0 0 0\n", false, true, 0,
         "idle: mounted without discard and fstrim.timer not enabled: enable it or mount with discard", 3},
        {"set up but unused", "0 0 0 0 0\n", false, false, 0, "unused: not mounted, no swap", 0},
        {"no io_stat", nullptr, true, false, 0, "idle: swap without discard, and not in /etc/fstab", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Machine m;
        m.tree.stacked("zram0", "252:0", {}, {4096, 2199023251456ULL, false}, "", "", 16777216);
        // Eight sectors of 512 bytes, one page of 4 KiB, per discard: 12 discards make 96 sectors.
        m.counters("zram0", c.discards, c.discards * 8);
        if (c.ioStat) m.tree.write(m.tree.deviceDir("zram0").substr(m.tree.root.size() + 1) + "/io_stat", c.ioStat);
        if (c.swap) m.swaps = "Filename Type Size Used Priority\n/dev/zram0 partition 8388604 1024 100\n";
        if (c.mounted) m.mount("252:0", "/tmp", "ext4", "/dev/zram0", "rw,nosuid,nodev");
        Machine::mkdirs(m.base + "/etc");
        testsupport::writeFile(m.base + "/etc/fstab", "");
        Machine::Run r = m.run();
        EXPECT_EQ(tableOf(r.out)["zram0"].verdict, c.verdict) << r.out;
        EXPECT_EQ(r.status, c.status);
    }
}

// Names from outside of any length and content: a 200,000-character mount
// point, one holding a newline and an escape sequence, a device name with an
// escape byte. Every row stays one line of bounded width, nothing raw reaches
// the terminal, and the report grows with the devices, not with the longest
// name.
TEST(TrimCheck, OutsideNamesStayOnOneBoundedLine) {
    Machine m;
    // None of these devices is in the sysfs tree. They get their rows from diskstats alone, which
    // is enough for a test of how names are printed.
    for (int i = 0; i < 200; ++i) m.counters("vd" + std::to_string(i), 0, 0);
    // The escape \x1b ends before the x, which is no hexadecimal digit; a letter from a to f in
    // its place would be read as part of the number.
    m.counters("vd\x1bx", 0, 0);
    // The device number 0:40 matches no device, so the mount is assigned by its source, /dev/vd1.
    m.mount("0:40", "/" + std::string(200000, 'a'), "ext4", "/dev/vd1", "rw");
    // Once decoded, the path holds a newline followed by "vd199 " and an escape sequence. Printed
    // raw, it would start a line that looks like the row of vd199; the table has to escape it
    // again.
    m.mount("0:41", "/x\\012vd199\\040\\033[2J", "ext4", "/dev/vd2", "rw");
    Machine::Run r = m.run();
    std::map<std::string, Row> rows = tableOf(r.out);
    EXPECT_EQ(rows.size(), 201u) << "one row per device, none split";
    EXPECT_EQ(rows["vd2"].mounted, "/x\\nvd199 \\x1b[2J");
    ASSERT_EQ(rows.count("vd\\x1bx"), 1u);
    const std::string& longMount = rows["vd1"].mounted;
    // One slash, 30 letters, three dots and 30 letters make the 64 characters that the column
    // allows.
    EXPECT_EQ(longMount.size(), 64u) << longMount;
    EXPECT_EQ(longMount, "/" + std::string(30, 'a') + "..." + std::string(30, 'a')) << "head and tail kept";
    // The widest row: every column at its most, two blanks apart.
    const std::size_t widest = 32 + 8 + 20 + 32 + 64 + 480 + 5 * 2;
    std::istringstream lines(r.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), widest) << line.substr(0, 80);
        // Read as unsigned char, so that bytes from 0x80 up do not turn negative and fail as
        // control characters.
        for (unsigned char c : line) ASSERT_GE(c, 0x20) << "a raw control character in: " << line.substr(0, 80);
    }
    EXPECT_EQ(count, 201u + 4) << "header, rows, periodic trim, trim runs, summary";
    // 205 lines of 646 characters are 132430, fewer than the 200000 of the long mount point, so
    // printing that name in full even once would break the limit.
    EXPECT_LT(r.out.size(), count * widest);
}

TEST(ReadMountinfo, FieldsEscapesAndOptions) {
    const std::string file = testsupport::makeScratchDir() + "/mountinfo";
    // The lines have one, two and no optional fields before the dash, so a reader that counted
    // fields from the left would go wrong on some of them. One line has no dash at all.
    testsupport::writeFile(file,
                           "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,discard\n"
                           "35 22 0:33 /@home /home\\040dir rw,noatime master:3 shared:7 - btrfs /dev/nvme0n1p3 "
                           "rw,ssd,discard=async,space_cache=v2,subvol=/@home\n"
                           "36 22 8:1 / /mnt rw - xfs /dev/sda1 rw,attr2\n"
                           "garbage without separator\n"
                           "37 22 8:2 / /x rw,discard - ext4 /dev/sda2 rw,nodiscard\n");
    std::vector<MountEntry> mounts;
    ASSERT_TRUE(readMountinfo(file, mounts));
    // Five lines, four entries: the line without a separator is left out and does not make the
    // reading fail.
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[1].dev, "0:33");
    EXPECT_EQ(mounts[1].mountPoint, "/home dir");
    EXPECT_EQ(mounts[1].fsType, "btrfs");
    EXPECT_EQ(mounts[1].source, "/dev/nvme0n1p3");
    EXPECT_TRUE(mountsWithDiscard(mounts[0]));
    // The option counts with a value too, here discard=async among the super block's options.
    EXPECT_TRUE(mountsWithDiscard(mounts[1]));
    EXPECT_FALSE(mountsWithDiscard(mounts[2]));
    EXPECT_FALSE(mountsWithDiscard(mounts[3])) << "nodiscard in the super options comes last";
    EXPECT_FALSE(readMountinfo("/nonexistent/mountinfo", mounts));
    // The file has to go first, as rmdir refuses a directory that is not empty.
    unlink(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

} // namespace
