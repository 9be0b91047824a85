/*
 * Judges for the block devices of a machine whether discards reach them, and writes the verdicts
 * as a table, JSON or OpenMetrics text. readCheckFacts gathers the kernel's and the system's files
 * into one CheckFacts, checkDevices turns that into rows, and runTrimCheck formats the rows and
 * derives the exit status from them. For a verdict the device is seen within its stack: a walk up
 * finds the mounts and swap that use it, a walk down finds devices that would take discards. The
 * helpers pass around pointers into the CheckFacts, so it must stay unchanged until the rows are
 * done.
 */
#include "stats/trim_check.h"

#include "frame/safe_text.h"
#include "stats/check_formats.h"
#include "stats/human_size.h"
#include "stats/trim_evidence.h"
#include "stats/proc_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

namespace {

// rfind with start 0 can match only at the first character, so a long text is not searched
// through.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The separator goes in only once text holds something, so empty parts at the front leave no
// trace: "", "a", "b" joined by ", " give "a, b".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

using Links = std::unordered_map<std::string, std::vector<std::string>>;

// The stacks of the facts as two lists per device: what it sits on (its
// slaves, and a partition's disk) and what sits on it.
struct Stacks {
    // Points into the vector given to the constructor, which must outlive this and must not grow
    // or shrink meanwhile.
    std::unordered_map<std::string, const BlockDevice*> byName;
    Links below;
    Links above;

    // Writes each link in both directions. With dm-0 on sda1, a partition of sda, below holds
    // dm-0: sda1 and sda1: sda, while above holds sda1: dm-0 and sda: sda1. A slave may be named
    // here without being among devices.
    explicit Stacks(const std::vector<BlockDevice>& devices) {
        for (const BlockDevice& d : devices) {
            byName.emplace(d.name, &d);
            std::vector<std::string>& down = below[d.name];
            down = d.slaves;
            if (d.partition && !d.disk.empty()) down.push_back(d.disk);
            for (const std::string& lower : down) above[lower].push_back(d.name);
        }
    }

    // Gives nullptr for a name that appears only as some device's slave or disk, so callers must
    // test the result.
    const BlockDevice* find(const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

// Every device reachable from name through links, nearest first, name itself
// left out; at most kMaxStackDepth layers, each device once.
struct Walk {
    std::vector<std::string> found;
    bool deeper = false; // the stack goes on past the last layer looked at
};

// Goes breadth first, one layer per round, which gives the nearest-first order. Seen holds the
// starting name from the outset, so a loop in the links ends the walk instead of repeating it. In
// a plain chain of 17 devices above the start, 16 are found and deeper is set; with 16, deeper
// stays false.
Walk walk(const std::string& name, const Links& links) {
    Walk result;
    std::set<std::string> seen{name};
    std::vector<std::string> layer{name};
    for (int depth = 0; depth < kMaxStackDepth && !layer.empty(); ++depth) {
        std::vector<std::string> next;
        for (const std::string& at : layer) {
            auto it = links.find(at);
            if (it == links.end()) continue;
            for (const std::string& other : it->second)
                if (seen.insert(other).second) {
                    result.found.push_back(other);
                    next.push_back(other);
                }
        }
        layer.swap(next);
    }
    // Anything left in the last layer that leads further was not followed.
    for (const std::string& at : layer) {
        auto it = links.find(at);
        if (it == links.end()) continue;
        for (const std::string& other : it->second)
            if (!seen.count(other)) result.deeper = true;
    }
    return result;
}

bool mountIsOn(const MountEntry& mount, const BlockDevice& device) {
    // An unreadable device number is empty and must not be compared, or it would match a mount
    // whose number is empty too.
    if (!device.dev.empty() && mount.dev == device.dev) return true;
    // btrfs shows an anonymous device number; its source names the device.
    if (mount.source == "/dev/" + device.name) return true;
    return !device.dmName.empty() && mount.source == "/dev/mapper/" + device.dmName;
}

// /proc/swaps names the device node the swap area was opened through.
bool swapIsOn(const SwapArea& area, const BlockDevice& device) {
    if (area.type == "file") return false; // its file system's mount makes the device in use
    if (area.path == "/dev/" + device.name) return true;
    return !device.dmName.empty() && area.path == "/dev/mapper/" + device.dmName;
}

// Empty both for a device without attributes and for one whose flag could not be read. The callers
// take empty as writable, so a device is not called unused on a guess.
std::optional<bool> readOnlyOf(const CheckFacts& facts, const std::string& name) {
    auto it = facts.attributes.find(name);
    return it == facts.attributes.end() ? std::nullopt : it->second.readOnly;
}

// Active swap and the device it is on.
struct SwapOn {
    // Both point into the facts. The device is the layer that holds the swap, which can be one
    // above the device being judged.
    const SwapArea* area;
    const BlockDevice* device;
};

// Whatever writes to a device, on it or on a device above it.
struct Use {
    std::vector<const MountEntry*> writable; // read-write mounts
    // Set by a read-only mount even when a writable one stands beside it. unusedReason looks at it
    // only after inUse() was false, and by then no writable mount is left.
    bool readOnlyMounts = false;             // some mount, all of them read-only
    std::vector<SwapOn> swaps;
    bool deeper = false; // the stack above goes on past kMaxStackDepth
    bool inUse() const { return !writable.empty() || !swaps.empty(); }
};

// Collects use from the device and from the layers above it, because a write to an upper layer
// ends up here. With a root file system on dm-0 over sda1 over sda, the rows of all three count
// that mount as writable use.
Use useOf(const BlockDevice& device, const Walk& above, const Stacks& stacks, const CheckFacts& facts) {
    Use use;
    use.deeper = above.deeper;
    // The device comes first and the upper layers follow nearest first, so a mount is judged by
    // the lowest layer it matches.
    std::vector<const BlockDevice*> layers{&device};
    for (const std::string& name : above.found)
        if (const BlockDevice* upper = stacks.find(name)) layers.push_back(upper);
    for (const MountEntry& mount : facts.mounts) {
        for (const BlockDevice* layer : layers) {
            if (!mountIsOn(mount, *layer)) continue;
            // Nothing writes through a layer the kernel keeps read-only.
            if (mountIsReadOnly(mount) || readOnlyOf(facts, layer->name).value_or(false)) use.readOnlyMounts = true;
            else use.writable.push_back(&mount);
            // One mount counts once, even when it would match a second layer as well.
            break;
        }
    }
    // Swap on a layer known to be read-only is left out and does not make the device in use.
    for (const SwapArea& area : facts.swaps)
        for (const BlockDevice* layer : layers)
            if (swapIsOn(area, *layer) && !readOnlyOf(facts, layer->name).value_or(false)) {
                use.swaps.push_back(SwapOn{&area, layer});
                break;
            }
    return use;
}

std::optional<std::uint64_t> zramFreedOf(const CheckFacts& facts, const std::string& name) {
    auto it = facts.attributes.find(name);
    return it == facts.attributes.end() ? std::nullopt : it->second.zramFreed;
}

// RETURNS: true with the reason when nothing would ever be discarded on the
// device; false when something would, or, with unknown set and the reason,
// when that cannot be told.
bool unusedReason(const CheckFacts& facts, const BlockDevice& device, const Use& use, std::string& reason,
                  bool& unknown) {
    // The order of the tests matters. A read-only device is settled without knowing its mounts,
    // and a use that was found holds even if another file could not be read. Only the claim that
    // there is no use needs complete facts, so the three unknowns come after those and before the
    // final answer.
    unknown = false;
    if (readOnlyOf(facts, device.name).value_or(false)) {
        reason = "read-only";
        return true;
    }
    if (use.inUse()) return false;
    if (!facts.mountsRead) {
        unknown = true;
        reason = "cannot read " + facts.mountinfoPath;
        return false;
    }
    if (!facts.swapsRead) {
        unknown = true;
        reason = "cannot read " + facts.swapsPath;
        return false;
    }
    if (use.deeper) {
        unknown = true;
        reason = "the stack above it is deeper than " + std::to_string(kMaxStackDepth) + " layers; looked no further";
        return false;
    }
    reason = use.readOnlyMounts ? "mounted read-only" : "not mounted, no swap";
    return true;
}

// Names the first obstacle in the order the timer meets them. The last run is read only after it
// is known to be set.
std::string timerText(const TrimTimer& timer) {
    if (!timer.enabled) return "fstrim.timer not enabled";
    if (!timer.systemdRunning) return "fstrim.timer enabled, but systemd is not running here, so it never fires";
    if (!timer.lastRun) return "fstrim.timer enabled but never run";
    return "fstrim.timer enabled, last run " + utcMinute(*timer.lastRun);
}

// The file systems of mounts (one mount point each, the first) that the
// timer skips, each with why: "/ (not in /etc/fstab)". A file system is
// trimmed when the timer trims any of its mount points.
std::vector<std::string> skippedByTimer(const TrimTimer& timer, const std::vector<const MountEntry*>& mounts) {
    // Compares the mounts with one another, so the list must hold all the writable mounts that
    // matter. If one file system is mounted at / and at /srv, and the timer skips / but trims
    // /srv, nothing is reported for it.
    std::vector<std::string> skipped;
    std::vector<std::string> seen;
    for (const MountEntry* mount : mounts) {
        // Device number and source together stand for the file system, so two mount points of one
        // file system give the same key.
        const std::string fileSystem = mount->dev + " " + mount->source;
        if (std::find(seen.begin(), seen.end(), fileSystem) != seen.end()) continue;
        seen.push_back(fileSystem);
        std::string firstWhy;
        bool trimmed = false;
        for (const MountEntry* other : mounts) {
            if (other->dev + " " + other->source != fileSystem) continue;
            const std::string why = timerSkips(timer, other->mountPoint);
            if (why.empty()) trimmed = true;
            else if (firstWhy.empty()) firstWhy = why;
        }
        // The mount is the first of its file system, so when none is trimmed firstWhy is the
        // reason for this very mount point.
        if (!trimmed) skipped.push_back(mount->mountPoint + " (" + firstWhy + ")");
    }
    return skipped;
}

// The timer fires here and what it trims is known.
bool timerCoverageKnown(const TrimTimer& timer) {
    return timer.enabled && timer.systemdRunning && timer.coverageKnown;
}

// What would trim swap: its discard option, which fstab gives (or does not).
std::string swapReason(const CheckFacts& facts, const SwapOn& swap) {
    // Without a readable fstab nothing can be said of its entry, so only the bare fact is given.
    if (!facts.fstabRead) return "swap without discard";
    for (const FstabSwap& entry : facts.fstabSwaps) {
        const std::string& node = entry.node;
        // The same swap can be spelled as /dev/dm-1 in one file and /dev/mapper/NAME in the other,
        // so the path, the kernel name and the device-mapper name are tried in turn.
        const bool names = node == swap.area->path || node == "/dev/" + swap.device->name ||
                           (!swap.device->dmName.empty() && node == "/dev/mapper/" + swap.device->dmName);
        // The first entry that names the swap decides; later ones are not looked at.
        if (!names) continue;
        if (hasOption(entry.entry.options, "discard")) return "swap with discard, but nothing was discarded since boot";
        return "swap without discard: its " + std::string(kFstabPath) + " entry has no discard option";
    }
    return "swap without discard, and not in " + std::string(kFstabPath);
}

// What would trim a device in use that discarded nothing since boot, and why
// that does not happen.
std::string idleReason(const CheckFacts& facts, const Use& use, const std::vector<std::string>& blockedAbove) {
    // A file system above a layer that passes no discards cannot trim this device.
    if (!blockedAbove.empty()) return "discards stop above it, at " + joined(blockedAbove, ", ");
    // A single writable mount with discard is enough for this answer, so a device with several
    // mounts gets it even if the others lack the option.
    bool discardMount = false;
    for (const MountEntry* mount : use.writable) discardMount = discardMount || mountsWithDiscard(*mount);
    if (discardMount) return "mounted with discard, but nothing was deleted since boot";
    // front() needs at least one swap. The caller comes here only after unusedReason returned
    // false with unknown unset, which means the device is in use; without a writable mount that
    // use must be swap.
    if (use.writable.empty()) return swapReason(facts, use.swaps.front());
    const TrimTimer& timer = facts.timer;
    if (!timer.enabled) return "mounted without discard and fstrim.timer not enabled: enable it or mount with discard";
    // If systemd is not running, this and the next test are passed over, and the last line reports
    // through timerText that the timer does not fire.
    if (timer.systemdRunning && !timer.coverageKnown)
        return "mounted without discard; " + timerText(timer) + "; what it trims is unknown (" + timer.coverageUnknown + ")";
    if (timerCoverageKnown(timer)) {
        const std::vector<std::string> skipped = skippedByTimer(timer, use.writable);
        // Counts distinct file systems with the same key as skippedByTimer, so the two sizes can
        // be compared. With / and /home on the device and only /home skipped, 1 differs from 2 and
        // the answer falls through to the timer's last run.
        std::vector<std::string> fileSystems;
        for (const MountEntry* mount : use.writable)
            if (std::find(fileSystems.begin(), fileSystems.end(), mount->dev + " " + mount->source) == fileSystems.end())
                fileSystems.push_back(mount->dev + " " + mount->source);
        // Only when the timer trims none of them is it no help at all.
        if (skipped.size() == fileSystems.size()) return "mounted without discard; fstrim.timer skips " + joined(skipped, ", ");
    }
    return "mounted without discard; " + timerText(timer);
}

} // namespace

// There is no default label, so a compiler can warn about a kind that was forgotten; the return
// after the switch covers values outside the enumeration.
const char* kindName(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Disk: return "disk";
    case DeviceKind::Part: return "part";
    case DeviceKind::Crypt: return "crypt";
    case DeviceKind::Lvm: return "lvm";
    case DeviceKind::Dm: return "dm";
    case DeviceKind::Md: return "md";
    case DeviceKind::Loop: return "loop";
    case DeviceKind::Ram: return "ram";
    case DeviceKind::Other: return "other";
    }
    return "other";
}

const char* verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Working: return "working";
    case Verdict::Idle: return "idle";
    case Verdict::Unsupported: return "unsupported";
    case Verdict::Blocked: return "blocked";
    case Verdict::Unused: return "unused";
    case Verdict::Unknown: return "unknown";
    }
    return "unknown";
}

// The first match wins. The partition test comes before the names, so md0p1 is a part and not an
// md. The uuid tells device-mapper devices apart: "CRYPT-LUKS2-..." has the prefix CRYPT and gives
// crypt, while a dm- name without a uuid has an empty prefix and gives plain dm.
DeviceKind kindOf(const BlockDevice& device) {
    const std::string& name = device.name;
    if (device.partition) return DeviceKind::Part;
    if (!device.dmUuid.empty() || startsWith(name, "dm-")) {
        std::string prefix = dmUuidPrefix(device.dmUuid);
        if (prefix == "CRYPT") return DeviceKind::Crypt;
        if (prefix == "LVM") return DeviceKind::Lvm;
        return DeviceKind::Dm;
    }
    if (startsWith(name, "md")) return DeviceKind::Md;
    if (startsWith(name, "loop")) return DeviceKind::Loop;
    if (startsWith(name, "ram") || startsWith(name, "zram")) return DeviceKind::Ram;
    // A device missing from sysfs altogether does not count as other; it ends up as a disk.
    if (!device.slaves.empty() || (device.inSysfs && !device.resolved)) return DeviceKind::Other;
    return DeviceKind::Disk;
}

// Gives the rows in the order of facts.devices. The verdict is a chain in which the first match
// wins: trouble with sysfs, then zram, then the device's own discard limit, which may be
// unreadable, above 0 or 0.
std::vector<CheckedDevice> checkDevices(const CheckFacts& facts) {
    Stacks stacks(facts.devices);
    // emplace keeps the first record of a name that is listed twice. The values point into
    // facts.counters.
    std::unordered_map<std::string, const DeviceCounters*> counters;
    for (std::size_t i = 0; i < facts.counters.devices.size(); ++i)
        counters.emplace(deviceName(facts.counters, i), &facts.counters.devices[i]);

    std::vector<CheckedDevice> rows;
    for (const BlockDevice& device : facts.devices) {
        // A size of 0, as for a loop device with nothing attached, drops the row, while an
        // unreadable size keeps it. The device stays in the stacks, so walks still pass through
        // it.
        if (device.sizeSectors && *device.sizeSectors == 0) continue;
        CheckedDevice row;
        row.name = device.name;
        row.kind = kindOf(device);
        row.discardGranularity = device.discardGranularity;
        row.discardMaxBytes = device.discardMaxBytes;

        auto count = counters.find(device.name);
        const DeviceCounters* since = count == counters.end() ? nullptr : count->second;
        // On a kernel without discard columns the two figures stay empty instead of 0, and the
        // table then shows "?" for them.
        if (since && facts.discardCounters) {
            row.discards = since->discards;
            row.sectorsDiscarded = since->sectorsDiscarded;
        }
        // These are the mounts on the device itself, for display. A disk whose partition is
        // mounted shows none here, yet useOf finds the mount through the stack.
        for (const MountEntry& mount : facts.mounts)
            if (mountIsOn(mount, device))
                row.mounts.push_back(CheckedMount{mount.mountPoint, mount.fsType, mountIsReadOnly(mount),
                                                  mountsWithDiscard(mount)});
        for (const SwapArea& area : facts.swaps) row.swap = row.swap || swapIsOn(area, device);

        const Walk above = walk(device.name, stacks.above);
        const Use use = useOf(device, above, stacks, facts);
        // Empty figures count as 0 here, so a false value alone does not prove that nothing was
        // discarded.
        const bool discarded = row.discards.value_or(0) > 0 || row.sectorsDiscarded.value_or(0) > 0;
        // zram tells its frees in io_stat; a device without that file is no zram to go by.
        const std::optional<std::uint64_t> zramStat = zramFreedOf(facts, device.name);
        const bool zram = startsWith(device.name, "zram") && zramStat.has_value();
        const std::uint64_t zramFreed = zramStat.value_or(0);
        std::string unused;
        bool unusedUnknown = false;

        if (!device.inSysfs) {
            row.verdict = Verdict::Unknown;
            row.reason = "not in " + facts.sysfsRoot + "/class/block";
        } else if (!device.resolved) {
            row.verdict = Verdict::Unknown;
            row.reason = "cannot resolve " + facts.sysfsRoot + "/class/block/" + device.name;
        } else if (zram && (zramFreed > 0 || discarded)) {
            // zram is told of every freed swap slot (and of discards) and drops
            // the page itself; no trim is needed there.
            row.verdict = Verdict::Working;
            row.reason = "zram frees pages itself (notify_free " + std::to_string(zramFreed) + ")";
        } else if (zram && !use.swaps.empty()) {
            row.verdict = Verdict::Working;
            row.reason = "zram frees pages itself (swap, nothing freed yet)";
        } else if (!device.discardMaxBytes) {
            // A missing limit differs from a limit of 0: it leaves open whether the device takes
            // discards.
            row.verdict = Verdict::Unknown;
            row.reason = "cannot read " + device.queueDirectory + "/discard_max_bytes";
        } else if (*device.discardMaxBytes > 0) {
            // Missing records and missing columns have to be ruled out before discarded is tested.
            // Otherwise absent figures would pass for zeros, and the device would be called idle
            // or unused.
            if (!since) {
                row.verdict = Verdict::Unknown;
                row.reason = "not in " + facts.diskstatsPath;
            } else if (!facts.discardCounters) {
                row.verdict = Verdict::Unknown;
                row.reason = facts.diskstatsPath + " has no discard counters on this kernel";
            } else if (discarded) {
                // Counted discards outweigh the present use, so a device that was trimmed and then
                // unmounted stays working.
                row.verdict = Verdict::Working;
                bool online = false;
                for (const MountEntry* mount : use.writable) online = online || mountsWithDiscard(*mount);
                const std::vector<std::string> skipped =
                    timerCoverageKnown(facts.timer) ? skippedByTimer(facts.timer, use.writable) : std::vector<std::string>{};
                // Said even while online discard keeps it trimmed: the timer
                // is no fallback for these.
                if (skipped.empty()) {
                    row.reason = "discards reached it since boot";
                } else {
                    row.reason = std::string(online ? "online discard" : "discards reached it since boot") +
                                 "; fstrim.timer skips " + joined(skipped, ", ");
                }
            } else if (unusedReason(facts, device, use, unused, unusedUnknown)) {
                row.verdict = Verdict::Unused;
                row.reason = unused;
            } else if (unusedUnknown) {
                row.verdict = Verdict::Unknown;
                row.reason = unused;
            } else {
                // Collects the upper layers whose limit was read as 0. For sda under a dm-0 that
                // takes no discards, sda is idle with the reason "discards stop above it, at
                // dm-0". A layer with an unreadable limit is not blamed.
                std::vector<std::string> blockedAbove;
                for (const std::string& upper : above.found) {
                    const BlockDevice* d = stacks.find(upper);
                    if (d && d->discardMaxBytes && *d->discardMaxBytes == 0) blockedAbove.push_back(upper);
                }
                row.verdict = Verdict::Idle;
                row.reason = idleReason(facts, use, blockedAbove);
            }
        } else {
            // No discard of its own: does anything below it take discards?
            std::vector<std::string> supporting;
            // Keeps the nearest device whose limit could not be read. One that was not resolved
            // has no queue directory, so its name stands in.
            std::string unreadable;
            const Walk below = walk(device.name, stacks.below);
            for (const std::string& lower : below.found) {
                const BlockDevice* d = stacks.find(lower);
                if (!d) continue;
                if (!d->discardMaxBytes) {
                    if (unreadable.empty())
                        unreadable = d->queueDirectory.empty() ? d->name : d->queueDirectory + "/discard_max_bytes";
                } else if (*d->discardMaxBytes > 0 &&
                           std::find(supporting.begin(), supporting.end(), d->name) == supporting.end()) {
                    supporting.push_back(d->name);
                }
            }
            // Nothing is ever sent to a device nothing writes to, passed on or
            // not; where its use cannot be told, what it passes on still can.
            if (unusedReason(facts, device, use, unused, unusedUnknown)) {
                row.verdict = Verdict::Unused;
                row.reason = unused;
            } else if (!supporting.empty()) {
                // One lower device that takes discards is proof enough, so this is tested before
                // unreadable limits and depth. For an encrypted dm-0 on nvme0n1p3 the reason names
                // nvme0n1p3 and then nvme0n1, because a partition reports its disk's limit.
                row.verdict = Verdict::Blocked;
                row.reason = "does not pass discards down to " + joined(supporting, ", ");
                if (row.kind == DeviceKind::Crypt) row.reason += " (dm-crypt opened without allow-discards)";
            } else if (!unreadable.empty()) {
                row.verdict = Verdict::Unknown;
                row.reason = "cannot read " + unreadable;
            } else if (below.deeper) {
                row.verdict = Verdict::Unknown;
                row.reason = "the stack below it is deeper than " + std::to_string(kMaxStackDepth) +
                             " layers; looked no further";
            } else {
                // Reached only when the walk down saw the whole stack and no limit it looked up
                // was unreadable.
                row.verdict = Verdict::Unsupported;
                row.reason = device.rotational.value_or(false) ? "no discard support (rotational disk)" : "no discard support";
            }
        }
        rows.push_back(std::move(row));
    }
    applyTrimEvidence(facts, rows);
    return rows;
}

std::string discardCell(const CheckedDevice& device) {
    if (!device.discardMaxBytes) return "?";
    if (*device.discardMaxBytes == 0) return "no";
    std::string granularity = device.discardGranularity ? humanSize(*device.discardGranularity) : "?";
    return granularity + "/" + humanSize(*device.discardMaxBytes);
}

std::string sinceBootCell(const CheckedDevice& device) {
    if (!device.discards || !device.sectorsDiscarded) return "?";
    // The kernel counts in sectors of 512 bytes whatever the device's own block size: 2048 sectors
    // are 1048576 bytes.
    return std::to_string(*device.discards) + " (" + humanSize(*device.sectorsDiscarded * 512) + ")";
}

// A mount with both marks reads "/data +discard ro". Swap comes last, and a device with neither
// mounts nor swap gets "-".
std::string mountedCell(const CheckedDevice& device) {
    std::vector<std::string> parts;
    for (const CheckedMount& mount : device.mounts)
        parts.push_back(mount.point + (mount.discard ? " +discard" : "") + (mount.readOnly ? " ro" : ""));
    if (device.swap) parts.push_back("[SWAP]");
    return parts.empty() ? "-" : joined(parts, ", ");
}

std::string formatCheckTable(const std::vector<CheckedDevice>& devices) {
    struct Column {
        const char* header;
        std::size_t most; // characters shown of a cell; a longer one loses its middle
    };
    // Names from outside (device names, mount points) can be of any length:
    // bounded columns keep every row as wide as a sane one and the report
    // proportional to what was read.
    static const Column kColumns[] = {{"DEVICE", 32},     {"KIND", 8},     {"DISCARD", 20},
                                      {"SINCE BOOT", 32}, {"MOUNTED", 64}, {"VERDICT", 480}};
    constexpr std::size_t kCount = sizeof kColumns / sizeof kColumns[0];
    std::vector<std::array<std::string, kCount>> cells;
    cells.reserve(devices.size() + 1);
    std::array<std::string, kCount> header;
    for (std::size_t c = 0; c < kCount; ++c) header[c] = kColumns[c].header;
    cells.push_back(header);
    for (const CheckedDevice& row : devices) {
        // The cells must stand in the order of kColumns, since the limits and headers are applied
        // by index. A new column needs an entry in both.
        const std::string raw[kCount] = {row.name,         kindName(row.kind), discardCell(row), sinceBootCell(row),
                                         mountedCell(row), std::string(verdictWord(row.verdict)) + ": " + row.reason};
        std::array<std::string, kCount> shown;
        // Control characters (a newline in a mount point) become visible
        // escapes, so a row stays one line.
        for (std::size_t c = 0; c < kCount; ++c) shown[c] = safeTextElided(raw[c], kColumns[c].most);
        cells.push_back(std::move(shown));
    }
    // The last column is not measured or padded, so lines end without trailing blanks.
    std::size_t widths[kCount] = {};
    for (const auto& line : cells)
        for (std::size_t c = 0; c + 1 < kCount; ++c) widths[c] = std::max(widths[c], safeTextWidth(line[c]));
    std::string text;
    // The header and the rows all went into widths, so the subtraction below cannot wrap. Two
    // blanks separate the columns: with a widest cell of 9, a cell of 4 is followed by 7 blanks.
    for (const auto& line : cells) {
        for (std::size_t c = 0; c + 1 < kCount; ++c)
            text += line[c] + std::string(widths[c] - safeTextWidth(line[c]) + 2, ' ');
        text += line[kCount - 1] + "\n";
    }
    return text;
}

std::string checkSummaryLine(const std::vector<CheckedDevice>& devices) {
    int counts[6] = {};
    // The verdict's number is the index, so Verdict has to run from 0 to 5 in the order of the
    // words below. A seventh verdict needs a larger array, or this writes past its end.
    for (const CheckedDevice& row : devices) ++counts[static_cast<int>(row.verdict)];
    return "TRIM: " + std::to_string(counts[0]) + " working, " + std::to_string(counts[1]) + " idle, " +
           std::to_string(counts[2]) + " unsupported, " + std::to_string(counts[3]) + " blocked, " +
           std::to_string(counts[4]) + " unused, " + std::to_string(counts[5]) + " unknown";
}

// A device that is idle or blocked gives 3 at once and outranks unknown ones: unknown followed by
// idle is 3, not 4. An empty list gives 4, because nothing was checked.
int checkExitStatus(const std::vector<CheckedDevice>& devices) {
    bool unknown = devices.empty();
    for (const CheckedDevice& row : devices) {
        if (row.verdict == Verdict::Idle || row.verdict == Verdict::Blocked) return 3;
        if (row.verdict == Verdict::Unknown) unknown = true;
    }
    return unknown ? 4 : 0;
}

namespace {

// A small sysfs attribute as a number; none when missing or not a number.
std::optional<std::uint64_t> readAttributeNumber(const std::string& path, std::size_t field = 0) {
    std::string text;
    if (!readProcFile(path.c_str(), text, 4096)) return std::nullopt;
    const char* p = text.c_str();
    // Each round reads one number and steps past it until the wanted field, counted from 0. In "0
    // 0 0 57" field 3 is 57.
    for (std::size_t i = 0;; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        // strtoull would accept a sign or skip a newline, so a digit is required first. This also
        // ends the loop at the end of a line that has too few numbers.
        if (*p < '0' || *p > '9') return std::nullopt;
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it, so an older error
        // would otherwise look like one.
        errno = 0;
        const unsigned long long value = std::strtoull(p, &end, 10);
        if (errno != 0) return std::nullopt;
        if (i == field) return value;
        p = end;
    }
}

// Joins with exactly one slash, provided relative does not begin with one: "/" and "/tmp/tree"
// give "/etc/fstab" and "/tmp/tree/etc/fstab".
std::string under(const std::string& root, const char* relative) {
    if (root.empty() || root.back() != '/') return root + "/" + relative;
    return root + relative;
}

} // namespace

// Only unreadable diskstats or an unreadable block class directory is fatal; then error is set and
// facts are incomplete. Other failures are recorded in the facts and make single verdicts less
// certain.
bool readCheckFacts(const CheckRoots& roots, CheckFacts& facts, std::string& error) {
    facts = CheckFacts{};
    facts.diskstatsPath = roots.proc + "/diskstats";
    facts.mountinfoPath = roots.proc + "/self/mountinfo";
    facts.swapsPath = roots.proc + "/swaps";
    facts.sysfsRoot = roots.sysfs;

    int result = readDiskstats(facts.counters, facts.diskstatsPath.c_str());
    if (result == DiskstatsUnavailable) {
        error = "cannot read " + facts.diskstatsPath + ": " + std::strerror(errno);
        return false;
    }
    // A kernel without discard columns still lists its devices, so the check goes on with this
    // flag unset.
    facts.discardCounters = result != NoDiscardCounters;
    std::vector<std::string> names;
    if (!listBlockClass(roots.sysfs, names)) {
        error = "cannot read " + roots.sysfs + "/class/block: " + std::strerror(errno);
        return false;
    }

    // The kernel's order (a disk, then its partitions), then what only sysfs lists.
    std::set<std::string> listed;
    // The set lets a name in once, so a name repeated in diskstats is read from sysfs a single
    // time.
    for (std::size_t i = 0; i < facts.counters.devices.size(); ++i) {
        const char* name = deviceName(facts.counters, i);
        if (listed.insert(name).second) facts.devices.push_back(readBlockDevice(roots.sysfs, name));
    }
    for (const std::string& name : names)
        if (listed.insert(name).second) facts.devices.push_back(readBlockDevice(roots.sysfs, name));
    for (const BlockDevice& device : facts.devices) {
        // An unresolved device has an empty directory, and the paths below would then start at the
        // root of the file system.
        if (!device.resolved) continue;
        DeviceAttributes& attributes = facts.attributes[device.name];
        if (std::optional<std::uint64_t> ro = readAttributeNumber(device.directory + "/ro")) attributes.readOnly = *ro != 0;
        // io_stat: failed_reads failed_writes invalid_io notify_free ...
        if (startsWith(device.name, "zram")) attributes.zramFreed = readAttributeNumber(device.directory + "/io_stat", 3);
    }

    facts.mountsRead = readMountinfo(facts.mountinfoPath, facts.mounts);
    // Without the file there is no swap: only a file that is there and cannot
    // be read leaves it unknown.
    facts.swapsRead = readSwaps(facts.swapsPath, facts.swaps) || errno == ENOENT;
    std::vector<FstabEntry> fstab;
    if (readFstab(under(roots.system, "etc/fstab"), fstab)) {
        for (FstabEntry& entry : fstab)
            if (entry.fsType == "swap") {
                // The spec is resolved before the entry is moved into the list, which leaves the
                // entry's strings unusable here.
                const std::string node = resolveFstabSpec(entry.spec, roots.system);
                facts.fstabSwaps.push_back(FstabSwap{std::move(entry), node});
            }
    } else {
        // A missing fstab counts as read and empty, so swap is then reported as not in it. errno
        // must still be the one readFstab left.
        facts.fstabRead = errno == ENOENT;
    }
    facts.timer = readTrimTimer(roots.system, roots.proc);
    facts.journal = readJournalTrimRuns(roots.journal, roots.proc + "/" + kBootIdFile);
    return true;
}

int runTrimCheck(const CheckRoots& roots, std::FILE* out, std::FILE* err) {
    return runTrimCheck(roots, CheckOutput{}, out, err);
}

// Returns 1 when the facts cannot be read or the report cannot be written, and otherwise the
// status of checkExitStatus.
int runTrimCheck(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err) {
    CheckFacts facts;
    std::string error;
    if (!readCheckFacts(roots, facts, error)) {
        std::fprintf(err, "error: %s\n", error.c_str());
        return 1;
    }
    CheckReport checked;
    checked.checkedAt = std::time(nullptr);
    checked.devices = checkDevices(facts);
    checked.timer = facts.timer;
    checked.journal = facts.journal;
    // The report is built whole before anything is written, so both destinations below get the
    // same text.
    std::string report;
    switch (output.format) {
    case CheckFormat::Text:
        report = formatCheckTable(checked.devices);
        report += trimTimerLine(facts.timer) + "\n";
        for (const std::string& line : journalTrimRunLines(facts.journal)) report += line + "\n";
        report += checkSummaryLine(checked.devices) + "\n";
        break;
    case CheckFormat::Json: report = formatCheckJson(checked); break;
    case CheckFormat::OpenMetrics: report = formatCheckOpenMetrics(checked); break;
    }
    // With a path given, nothing is written to out.
    if (!output.path.empty()) {
        if (!writeFileAtomically(output.path, report, error)) {
            std::fprintf(err, "error: %s\n", error.c_str());
            return 1;
        }
        return checkExitStatus(checked.devices);
    }
    std::fputs(report.c_str(), out);
    // fputs may only fill the stream's buffer, so a full disk can show up as late as the flush.
    // Without this check a lost report would still return a verdict status.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "error: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    return checkExitStatus(checked.devices);
}
