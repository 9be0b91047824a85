// Trim runs seen live: per storage stack, a stretch of samples with discards
// after at least kTrimRunQuietSeconds without any (counted from the first
// sample when nothing came before), ending once kTrimRunEndSeconds pass
// without; when one ends, what the devices at the top
// of the stack were asked to discard and what reached each bottom. A run on
// "/" through LVM and dm-crypt on a partition is one run, not one per layer:
// devices whose stacks share a bottom run together. Also the walks down a
// stack that the check's evidence uses. Fed by the main loop after each live
// sample with the reading and the topology the sample used; pure (times are
// parameters). Never touches X.
#pragma once

#include "stats/diskstats.h"
#include "stats/topology.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

constexpr double kTrimRunQuietSeconds = 10.0; // a run starts after this long without discards
constexpr double kTrimRunEndSeconds = 3.0;    // ... and ends after this long without

// A device by name; null for a name the topology does not know (a standalone disk).
using DeviceLookup = std::function<const BlockDevice*(const std::string&)>;

// The lookup over the sampling's topology: the stacks of its devices that
// are no stack bottom, made on first need and kept while the lookup lives
// (the cache keeps them as names only); null for the others. The cache must
// outlive the lookup and stay unchanged while it is used.
DeviceLookup topologyLookup(const TopologyCache& cache);

// The devices name sits on (its slaves, a partition's disk) and so on down,
// nearest first, each once, at most kMaxStackDepth layers.
std::vector<std::string> devicesBelow(const std::string& name, const DeviceLookup& find);

// The bottoms of name's stack: the devices below it, or name itself, that sit
// on nothing and are no partition; name alone for a device find does not know.
std::vector<std::string> stackBottoms(const std::string& name, const DeviceLookup& find);

// What one device of a run discarded during it.
struct TrimRunShare {
    std::string device;
    std::uint64_t bytes = 0;
    std::string partition; // a bottom's partition in the run's stack ("nvme0n1p2"), if any
};

// A run that ended.
struct TrimRun {
    double startWall = 0.0; // seconds since the epoch: the sample before its first discards
    double endWall = 0.0;   // the sample with its last discards
    std::vector<TrimRunShare> tops;    // devices with discards and none above them that had any, in the order they began
    std::vector<TrimRunShare> bottoms; // every bottom of their stacks
};

// A run still going.
struct OpenTrimRun {
    double startWall = 0.0;
    double endWall = 0.0;
    double lastActive = 0.0; // monotonic time of its last sample with discards
    std::vector<std::string> bottoms;
    std::vector<TrimRunShare> devices; // every device with discards, in the order they began
};

// The reading before, for the differences: of each device only its name
// and its sectors discarded, a few bytes where a reading's record takes 120
// (a machine with thousands of devices keeps this beside its readings).
struct TrimRunBaseline {
    std::string names;                 // the names, each ended by a NUL
    std::vector<std::uint32_t> nameAt; // per device: where its name starts in names
    std::vector<std::uint64_t> sectorsDiscarded;
};

struct TrimRunTracker {
    bool primed = false;
    double startedAt = 0.0;  // monotonic time of the first sample: quiet is counted from there
    double lastNow = 0.0;    // monotonic time of the sample before
    double lastWall = 0.0;   // ... and its wall time
    TrimRunBaseline last;    // the reading before
    std::unordered_map<std::string, double> lastDiscardAt; // per bottom: monotonic time of its last discards
    std::vector<OpenTrimRun> open;
};

// Takes one sample: the first count records of reading (cumulative counters),
// taken at monotonic time now and wall time wall, with find for the stacks.
// The first call only keeps the reading. Devices new to the reading start
// from their first counters; a counter that went back counts nothing.
// RETURNS: the runs that ended with this sample, in the order they began.
std::vector<TrimRun> trackTrimRuns(TrimRunTracker& tracker, const DiskstatsReading& reading, std::size_t count,
                                   const DeviceLookup& find, double now, double wall);

// "trim run 01:23:04-01:23:19: 21.4G on dm-1 -> 21.4G reached nvme0n1", times
// local; a bottom that received nothing reads "nothing reached nvme0n1p2's
// drive nvme0n1" (or "nothing reached sda" without a partition). Several tops
// or bottoms are listed with ", ". Names are shown as safeText
// (frame/safe_text.h) shows them.
std::string trimRunLine(const TrimRun& run);
