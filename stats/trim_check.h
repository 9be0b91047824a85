// "Is TRIM working here?" answered per block device for kovanleth --check:
// the kind of each device, its discard limits, what it discarded since boot,
// where it is mounted, and one verdict (working, idle, unsupported, blocked,
// unknown) with a reason a person can act on. checkDevices is a pure function
// of what was read (topology, counters, mounts, the periodic trim timer), so
// tests build the facts from fixture trees; runTrimCheck reads them from the
// roots it is given and prints the report. Never touches X.
#pragma once

#include "stats/diskstats.h"
#include "stats/mounts.h"
#include "stats/topology.h"
#include "stats/trim_journal.h"
#include "stats/trim_timer.h"

#include <cstdio>
#include <string>
#include <vector>

enum class DeviceKind { Disk, Part, Crypt, Lvm, Dm, Md, Loop, Ram, Other };
enum class Verdict { Working, Idle, Unsupported, Blocked, Unknown };

// "disk", "part", "crypt", "lvm", "dm", "md", "loop", "ram", "other".
const char* kindName(DeviceKind kind);
// "working", "idle", "unsupported", "blocked", "unknown".
const char* verdictWord(Verdict verdict);

// Partitions are part; device-mapper devices crypt, lvm or dm by their uuid's
// prefix; then md, loop and ram (ram, zram) by name; a device that sits on
// others is other, and what is left a disk.
DeviceKind kindOf(const BlockDevice& device);

// What the verdicts are built from.
struct CheckFacts {
    std::vector<BlockDevice> devices;     // in the order to list them
    std::vector<DeviceCounters> counters; // since boot, found by name
    bool discardCounters = true;          // false: the kernel prints none
    std::vector<MountEntry> mounts;
    bool mountsRead = true;
    TrimTimer timer;
    JournalTrimRuns journal; // fstrim's runs of this boot: the evidence of what was asked
    std::string diskstatsPath = kDiskstatsPath; // named in reasons
    std::string mountinfoPath = kMountinfoPath;
    std::string sysfsRoot = kSysfsRoot;
};

// One row of the report.
struct CheckedDevice {
    std::string name;
    DeviceKind kind = DeviceKind::Disk;
    std::string discard;   // "4.0K/2.0G" (granularity/maximum), "no", or "?" when unreadable
    std::string sinceBoot; // "3756 (51.3M)", or "?"
    std::string mounted;   // "/ +discard, /home" or "-"
    Verdict verdict = Verdict::Unknown;
    std::string reason;
};

// One row per device of facts, in their order, with the evidence of the
// journal's trim runs applied (stats/trim_evidence.h), leaving out devices of size 0
// (unused loop, ram and zram devices). Walks up and down the stacks are
// bounded by kMaxStackDepth and never visit a device twice.
std::vector<CheckedDevice> checkDevices(const CheckFacts& facts);

// The table: a header "DEVICE KIND DISCARD SINCE BOOT MOUNTED VERDICT" and
// one line per row, columns as wide as their longest text, two blanks apart;
// the verdict column holds "word: reason".
std::string formatCheckTable(const std::vector<CheckedDevice>& rows);

// "TRIM: N working, N idle, N unsupported, N blocked, N unknown"
std::string checkSummaryLine(const std::vector<CheckedDevice>& rows);

// RETURNS: 3 when any row is idle or blocked, 0 otherwise.
int checkExitStatus(const std::vector<CheckedDevice>& rows);

// Where runTrimCheck reads: proc/diskstats, proc/self/mountinfo and the boot
// id under proc, the sysfs tree, the systemd files under system, and the
// journal files in journal (empty: the system's journal).
struct CheckRoots {
    std::string proc = "/proc";
    std::string sysfs = kSysfsRoot;
    std::string system = kSystemRoot;
    std::string journal;
};

// Reads everything, prints the table, the periodic trim line, the lines of
// the trim runs of this boot (journalTrimRunLines) and the summary line to
// out (flushed).
// RETURNS: the exit status: checkExitStatus, or 1 after "error: cannot read
// PATH" on err when the diskstats file or the sysfs block class cannot be read.
int runTrimCheck(const CheckRoots& roots, std::FILE* out, std::FILE* err);
