// The storage stack as sysfs describes it: for each block device name, whether
// it is a partition (and of which disk), which devices it sits on (slaves/),
// its numbers, size and discard limits, and its device-mapper name and uuid.
// The sampling step uses it to count each discard once, at the bottom of its
// stack; the check command builds its verdicts on it. The sysfs root is a
// parameter ("/sys" by default) so that tests feed fixture trees. Every walk is
// bounded and whatever cannot be read is left unknown: a damaged or hostile
// tree never hangs or crashes the caller. Never touches X.
#pragma once

#include "stats/diskstats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

constexpr const char* kSysfsRoot = "/sys";
constexpr std::size_t kMaxSlaves = 4096;  // entries of slaves/ read per device
constexpr int kMaxStackDepth = 16;        // layers followed up or down a stack

// What sysfs says about one device. A device that /sys/class/block does not
// list (fixtures, containers that hide sysfs) is a standalone disk: inSysfs is
// false and everything else empty.
struct BlockDevice {
    std::string name;
    bool inSysfs = false;             // /sys/class/block/NAME exists
    bool resolved = false;            // ... and leads to a device directory
    std::string directory;            // that directory, symlinks resolved
    bool partition = false;           // it has a "partition" file
    std::string disk;                 // a partition's disk: the directory above it
    std::vector<std::string> slaves;  // the devices it sits on, sorted
    std::string dev;                  // "MAJOR:MINOR"; empty when unreadable
    std::optional<std::uint64_t> diskseq; // the kernel's sequence number of the device (5.15 and later)
    std::optional<std::uint64_t> sizeSectors;        // in 512-byte sectors
    // The discard limits and the rotational flag; a partition's are its disk's.
    std::string queueDirectory;       // where they were read: DIR/queue
    std::optional<std::uint64_t> discardGranularity; // bytes
    std::optional<std::uint64_t> discardMaxBytes;    // bytes; 0: no discard support
    std::optional<bool> rotational;
    std::string dmName;               // dm/name of a device-mapper device
    std::string dmUuid;               // dm/uuid ("CRYPT-LUKS2-...", "LVM-...")
};

// Reads what sysfsRoot says about name. The kernel writes a "/" in a name
// ("cciss/c0d0p1") as "!" in sysfs ("cciss!c0d0p1"): the name is looked up
// that way, and the disk and slaves found are given back in the spelling of
// /proc/diskstats. A name that could still leave the block class directory
// ("", "." or "..") is treated as one sysfs does not know.
// RETURNS: the device; files that are missing or unreadable leave their field
// empty, a symlink that cannot be resolved (dangling, a loop) leaves resolved false.
BlockDevice readBlockDevice(const std::string& sysfsRoot, const std::string& name);

// The bottom of a storage stack: not a partition and on no other device. Only
// these add to a sample's totals (a partition's discards are counted again in
// its disk's line, a stacked device's again on the devices below it).
bool isStackBottom(const BlockDevice& device);

// The part of a device-mapper uuid before the first "-" ("CRYPT", "LVM",
// "mpath", ...); empty for none.
std::string dmUuidPrefix(const std::string& uuid);

// What the sampling step keeps of a device: whether it is the bottom of its
// stack (all that sampling needs), the way down its stack for the trim runs,
// its diskseq, and which device number the reading gave it then. A name can
// pass to another device: a loop device re-attached, a dm device removed and
// made again on other devices. A machine with thousands of devices keeps one
// of these for each, so the rest of what sysfs said is not kept, and the
// names are kept in the cache's one text rather than a string each.
struct TopologyEntry {
    // Where the entry's names start in TopologyCache::text, each ended by a
    // NUL: the device's own, then those of its slaves, then a partition's
    // disk's (possibly empty).
    std::size_t text = 0;
    std::uint32_t major = 0; // the device number the reading gave when the entry was read
    std::uint32_t minor = 0;
    std::uint16_t slaves = 0; // at most kMaxSlaves
    bool partition = false;
    bool bottom = true;      // isStackBottom of the device
    std::optional<std::uint64_t> diskseq;
};

// The topology of the names seen so far. A device is read from sysfs when
// its name was not in the reading before, when the reading gives it another
// device number, or when its counters show it was re-created (counterDelta's
// restarted against the reading before): the diskseq and the stack are then
// those of the new device. Owned by the activity state.
struct TopologyCache {
    std::string sysfsRoot;               // the root the devices were read from
    std::vector<TopologyEntry> devices;  // sorted by name, each name once
    std::string text;                    // the entries' names
    long sysfsReads = 0;                 // devices read from sysfs so far
};

// RETURNS: the entry named name, or nullptr.
const TopologyEntry* findTopologyEntry(const TopologyCache& cache, const char* name);
// RETURNS: the entry's name.
const char* topologyName(const TopologyCache& cache, const TopologyEntry& entry);
// The entry as a device of its stack: its name, partition, disk and slaves
// (the other fields empty), as the trim runs walk them.
BlockDevice topologyStack(const TopologyCache& cache, const TopologyEntry& entry);

// Sets countsInTotals of every record of reading to isStackBottom of its
// device. A record whose name sits at the same index of hint (the previous
// reading, marked the same way), with the same device number and counters
// that did not restart, takes its flag from there; other names come from the
// cache, which reads sysfs as TopologyCache says and forgets names no longer
// read. A change of sysfsRoot empties the cache.
void markStackBottoms(DiskstatsReading& reading, const DiskstatsReading& hint, TopologyCache& cache,
                      const std::string& sysfsRoot);

// The names in sysfsRoot/class/block, sorted.
// RETURNS: false when that directory cannot be read.
bool listBlockClass(const std::string& sysfsRoot, std::vector<std::string>& names);
