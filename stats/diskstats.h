// Reading the kernel's block-device counters from /proc/diskstats (or any file
// in its format): the per-device discard counters that the statistics are
// built from, and the summed read/write sector totals for the CSV log.
// Called by the sampling step, the watch actions, the check command and the
// background worker. Keeps no state between calls but the descriptor a
// caller may hand in; never touches X.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/proc_file.h"

constexpr const char* kDiskstatsPath = "/proc/diskstats";

// Negative results of readDiskstats.
constexpr int DiskstatsUnavailable = -1; // the file cannot be opened or read
constexpr int NoDiscardCounters = -2;    // records stored, but no line had 15+ counters

// One device of a reading. Readings are matched by name; the device number
// tells the topology when the name has passed to another device. The name is
// kept in the reading's names: a machine with thousands of devices keeps two
// readings, and 64 bytes of name in every record would be most of them.
struct DeviceCounters {
    std::uint64_t readsCompleted = 0;   // counter 1: evidence of a re-created device
    std::uint64_t discards = 0;         // counter 12 (field count >= 15), else 0
    std::uint64_t discardsMerged = 0;   // counter 13 (field count >= 16), else 0
    std::uint64_t sectorsDiscarded = 0; // counter 14 (field count >= 17), else 0
    std::uint64_t discardMs = 0;        // counter 15 (field count >= 18), else 0
    std::uint32_t major = 0;            // field 1
    std::uint32_t minor = 0;            // field 2
    std::uint32_t nameAt = 0;           // where its name starts in the reading's names
    // Whether this device's activity adds to the sample's totals: set by the
    // reading's source. Locally that is markStackBottoms (stats/topology.h):
    // only the bottom of a storage stack counts, so that a discard passing
    // through dm-crypt, a partition and the disk is counted once.
    bool countsInTotals = true;
};

constexpr std::size_t kDeviceNameLength = 63; // the longest name a record keeps

// A reading: its devices in file order, and their names.
struct DiskstatsReading {
    std::vector<DeviceCounters> devices;
    std::string names; // each device's name, NUL-terminated, at its nameAt
};

// RETURNS: the name of the reading's device i.
inline const char* deviceName(const DiskstatsReading& reading, std::size_t i) {
    return reading.names.c_str() + reading.devices[i].nameAt;
}

// Appends a device named name (cut to kDeviceNameLength characters), its
// counters zero. RETURNS: its record, valid until the next append.
DeviceCounters& addDevice(DiskstatsReading& reading, const char* name);

// Empties the reading; its room stays.
void clearReading(DiskstatsReading& reading);

// The first count records of a reading found by name: at the index the
// caller expects first (a reading lists the same devices in the same order
// as the one before), through a name index, built on first need, otherwise;
// the first of equal names wins. The index is the records' numbers sorted by
// name, one block that goes back whole when the index goes (a hash node per
// device would leave holes in the heap after every change of the devices).
// The reading must outlive it, unchanged.
struct ReadingIndex {
    ReadingIndex(const DiskstatsReading& reading, std::size_t count);
    // RETURNS: the record named name, or nullptr.
    const DeviceCounters* find(const char* name, std::size_t expectedIndex);

private:
    const DiskstatsReading& reading_;
    std::size_t count_;
    std::vector<std::uint32_t> byName_;
    bool built_ = false;
};

// Fills table (emptied once the file is open; a table that is reused keeps
// its capacity, records and names, so a steady reading allocates nothing,
// and gives back what is more than an eighth beyond the reading) with one
// record per line that converts
// more than 10 fields, in file order, however many lines there are. Lines are
// read in pieces of at most 511 bytes and each piece is parsed as a line of
// its own, with scanf's rules (two unsigned numbers, a word of at most 63
// characters, up to 17 unsigned counters; conversion stops at the first field
// that does not match).
// RETURNS: the number of records stored when at least one of them had discard
// counters; 0 when the file opened but no line was accepted;
// DiskstatsUnavailable with errno set when the file cannot be opened or is no
// regular file (table untouched; see stats/proc_file.h), or when a read fails
// or the file holds more than kProcFileLimit bytes (EFBIG; table emptied);
// NoDiscardCounters when
// records were stored (they are in the table) but none came from a line with
// discard counters.
int readDiskstats(DiskstatsReading& table, const char* path = kDiskstatsPath);

// The same reading through the descriptor file keeps for path (see
// KeptProcFile in stats/proc_file.h), for a reader that comes back every
// second; a failed read lets the descriptor go.
int readDiskstats(DiskstatsReading& table, KeptProcFile& file, const char* path = kDiskstatsPath);

// Sums counter 3 (sectors read) and counter 7 (sectors written) over every line
// whose first ten fields convert, modulo 2^64, with no limit on the lines.
// RETURNS: exactly two plain decimal strings, read total then write total;
// "0", "0" when the file cannot be opened, is no regular file, cannot be read
// to its end or holds more than kProcFileLimit bytes.
std::vector<std::string> readIoSectorTotals(const char* path = kDiskstatsPath);
