// "Is TRIM working here?" answered per block device for kovanleth --check:
// the kind of each device, its discard limits, what it discarded since boot,
// where it is mounted, and one verdict (working, idle, unsupported, blocked,
// unused, unknown) with a reason a person can act on. readCheckFacts reads
// what the verdicts are built from (topology, counters, mounts, swap, the
// periodic trim timer) under the roots it is given; checkDevices is a pure
// function of those facts and returns plain records, which the text report
// (formatCheckTable and the summary line) and any other output are built
// from; runTrimCheck does all three and prints. Never touches X.
#pragma once

#include "stats/diskstats.h"
#include "stats/mounts.h"
#include "stats/swaps.h"
#include "stats/topology.h"
#include "stats/trim_journal.h"
#include "stats/trim_timer.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

enum class DeviceKind { Disk, Part, Crypt, Lvm, Dm, Md, Loop, Ram, Other };
// In the order of the summary line.
enum class Verdict { Working, Idle, Unsupported, Blocked, Unused, Unknown };

// "disk", "part", "crypt", "lvm", "dm", "md", "loop", "ram", "other".
const char* kindName(DeviceKind kind);
// "working", "idle", "unsupported", "blocked", "unused", "unknown".
const char* verdictWord(Verdict verdict);

// Partitions are part; device-mapper devices crypt, lvm or dm by their uuid's
// prefix; then md, loop and ram (ram, zram) by name; a device that sits on
// others is other, and what is left a disk.
DeviceKind kindOf(const BlockDevice& device);

// What the check reads of a device besides its topology.
struct DeviceAttributes {
    std::optional<bool> readOnly;             // NAME/ro is 1: the kernel refuses writes
    std::optional<std::uint64_t> zramFreed;   // zram: notify_free of NAME/io_stat
};

// A swap entry of /etc/fstab and the device node it names (resolveFstabSpec).
struct FstabSwap {
    FstabEntry entry;
    std::string node; // "/dev/sda3", "/dev/mapper/cryptswap"
};

// What the verdicts are built from.
struct CheckFacts {
    std::vector<BlockDevice> devices;     // in the order to list them
    DiskstatsReading counters;            // since boot, found by name
    bool discardCounters = true;          // false: the kernel prints none
    std::unordered_map<std::string, DeviceAttributes> attributes; // by device name
    std::vector<MountEntry> mounts;
    bool mountsRead = true;
    std::vector<SwapArea> swaps;
    bool swapsRead = true;
    std::vector<FstabSwap> fstabSwaps; // the swap entries of /etc/fstab
    bool fstabRead = true;             // false: it is there but cannot be read
    TrimTimer timer;
    JournalTrimRuns journal; // fstrim's runs of this boot: the evidence of what was asked
    std::string diskstatsPath = kDiskstatsPath; // named in reasons
    std::string mountinfoPath = kMountinfoPath;
    std::string swapsPath = kSwapsPath;
    std::string sysfsRoot = kSysfsRoot;
};

// A mount of a file system on the device itself.
struct CheckedMount {
    std::string point;  // as mountinfo gives it, escapes decoded (may hold any byte)
    std::string fsType;
    bool readOnly = false;
    bool discard = false; // mounted with online discard
};

// One device of the check's result: what was read, and the verdict.
struct CheckedDevice {
    std::string name;
    DeviceKind kind = DeviceKind::Disk;
    std::optional<std::uint64_t> discardGranularity; // bytes; none when unreadable
    std::optional<std::uint64_t> discardMaxBytes;    // bytes; 0: no discard support
    std::optional<std::uint64_t> discards;           // since boot; none when not read
    std::optional<std::uint64_t> sectorsDiscarded;   // 512-byte sectors since boot
    std::vector<CheckedMount> mounts;
    bool swap = false; // active swap on the device itself
    Verdict verdict = Verdict::Unknown;
    std::string reason; // plain text; names from outside are in it unescaped
};

// One record per device of facts, in their order, with the evidence of the
// journal's trim runs applied (stats/trim_evidence.h), leaving out devices of
// size 0 (unused loop, ram and zram devices). Walks up and down the stacks are
// bounded by kMaxStackDepth and never visit a device twice; a stack that goes
// deeper leaves the verdicts that depend on it unknown.
std::vector<CheckedDevice> checkDevices(const CheckFacts& facts);

// The cells of the table: "4.0K/2.0G" (granularity/maximum), "no" or "?";
// "3756 (51.3M)" or "?"; "/ +discard, /snap/core ro, [SWAP]" or "-".
std::string discardCell(const CheckedDevice& device);
std::string sinceBootCell(const CheckedDevice& device);
std::string mountedCell(const CheckedDevice& device);

// The table: a header "DEVICE KIND DISCARD SINCE BOOT MOUNTED VERDICT" and
// one line per device, two blanks between columns; the verdict column holds
// "word: reason". Cells are shown as frame/safe_text.h shows outside text
// (control characters escaped, so every row is one line) and each column has
// a most width (32, 8, 20, 32, 64 and 480 characters): a longer cell keeps
// its head and tail with "..." between.
std::string formatCheckTable(const std::vector<CheckedDevice>& devices);

// "TRIM: N working, N idle, N unsupported, N blocked, N unused, N unknown"
std::string checkSummaryLine(const std::vector<CheckedDevice>& devices);

// RETURNS: 3 when any device is idle or blocked; otherwise 4 when any is
// unknown or there are none at all (the answer could not be had); 0 when
// every device is working, unsupported or unused.
int checkExitStatus(const std::vector<CheckedDevice>& devices);

// Where the check reads: proc/diskstats, proc/self/mountinfo, proc/swaps and
// the boot id under proc, the sysfs tree, the systemd files under system,
// and the journal files in journal (empty: the system's journal).
struct CheckRoots {
    std::string proc = "/proc";
    std::string sysfs = kSysfsRoot;
    std::string system = kSystemRoot;
    std::string journal;
};

// Reads everything the verdicts need into facts.
// RETURNS: false with "cannot read PATH: why" in error when the diskstats
// file or the sysfs block class cannot be read; what else cannot be read is
// left in facts and makes the verdicts that need it unknown.
bool readCheckFacts(const CheckRoots& roots, CheckFacts& facts, std::string& error);

// Reads everything, prints the table, the periodic trim line, the lines of
// the trim runs of this boot (journalTrimRunLines) and the summary line to
// out (flushed).
// RETURNS: the exit status: checkExitStatus, or 1 after "error: cannot read
// PATH: why" on err when readCheckFacts fails, or after "error: cannot write
// the report: why" when out does not take it.
int runTrimCheck(const CheckRoots& roots, std::FILE* out, std::FILE* err);

// How the report is handed over: as the text above, as JSON or in the
// exposition format for node_exporter's textfile collector
// (stats/check_formats.h), on out or written atomically to a file.
enum class CheckFormat { Text, Json, OpenMetrics };
struct CheckOutput {
    CheckFormat format = CheckFormat::Text;
    std::string path; // empty: out
};

// As above in the format of output, to its file when it names one.
// RETURNS: as above; 1 after "error: cannot write PATH: why" on err when the
// file cannot be written (it is then left as it was).
int runTrimCheck(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err);
