#include "stats/trim_check.h"

#include "stats/human_size.h"
#include "stats/trim_evidence.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// The stacks of the facts as two lists per device: what it sits on (its
// slaves, and a partition's disk) and what sits on it.
struct Stacks {
    std::unordered_map<std::string, const BlockDevice*> byName;
    std::unordered_map<std::string, std::vector<std::string>> below;
    std::unordered_map<std::string, std::vector<std::string>> above;

    explicit Stacks(const std::vector<BlockDevice>& devices) {
        for (const BlockDevice& d : devices) {
            byName.emplace(d.name, &d);
            std::vector<std::string>& down = below[d.name];
            down = d.slaves;
            if (d.partition && !d.disk.empty()) down.push_back(d.disk);
            for (const std::string& lower : down) above[lower].push_back(d.name);
        }
    }

    // Every device reachable from name through links, nearest first, name
    // itself left out; at most kMaxStackDepth layers, each device once.
    std::vector<std::string> walk(const std::string& name,
                                  const std::unordered_map<std::string, std::vector<std::string>>& links) const {
        std::vector<std::string> found;
        std::set<std::string> seen{name};
        std::vector<std::string> layer{name};
        for (int depth = 0; depth < kMaxStackDepth && !layer.empty(); ++depth) {
            std::vector<std::string> next;
            for (const std::string& at : layer) {
                auto it = links.find(at);
                if (it == links.end()) continue;
                for (const std::string& other : it->second)
                    if (seen.insert(other).second) {
                        found.push_back(other);
                        next.push_back(other);
                    }
            }
            layer.swap(next);
        }
        return found;
    }
};

bool mountIsOn(const MountEntry& mount, const BlockDevice& device) {
    if (!device.dev.empty() && mount.dev == device.dev) return true;
    // btrfs shows an anonymous device number; its source names the device.
    if (mount.source == "/dev/" + device.name) return true;
    return !device.dmName.empty() && mount.source == "/dev/mapper/" + device.dmName;
}

std::string discardText(const BlockDevice& device) {
    if (!device.discardMaxBytes) return "?";
    if (*device.discardMaxBytes == 0) return "no";
    std::string granularity = device.discardGranularity ? humanSize(*device.discardGranularity) : "?";
    return granularity + "/" + humanSize(*device.discardMaxBytes);
}

std::string idleReason(const CheckFacts& facts, const std::vector<const MountEntry*>& mounts,
                       const std::vector<std::string>& blockedAbove) {
    // A file system above a layer that passes no discards cannot trim this device.
    if (!blockedAbove.empty()) return "discards stop above it, at " + joined(blockedAbove, ", ");
    bool discardMount = false;
    for (const MountEntry* mount : mounts) discardMount = discardMount || mountsWithDiscard(*mount);
    if (discardMount) return "mounted with discard, but nothing was deleted since boot";
    if (!facts.mountsRead) return "no discard since boot (cannot read " + facts.mountinfoPath + ")";
    std::string timer;
    if (!facts.timer.enabled) timer = "fstrim.timer not enabled";
    else if (!facts.timer.lastRun) timer = "fstrim.timer enabled but never run";
    else timer = "fstrim.timer enabled, last run " + utcMinute(*facts.timer.lastRun);
    if (mounts.empty()) return "no file system on it or above it is mounted; " + timer;
    if (!facts.timer.enabled) return "mounted without discard and fstrim.timer not enabled: enable it or mount with discard";
    return "mounted without discard; " + timer;
}

} // namespace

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
    case Verdict::Unknown: return "unknown";
    }
    return "unknown";
}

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
    if (!device.slaves.empty() || (device.inSysfs && !device.resolved)) return DeviceKind::Other;
    return DeviceKind::Disk;
}

std::vector<CheckedDevice> checkDevices(const CheckFacts& facts) {
    Stacks stacks(facts.devices);
    std::unordered_map<std::string, const DeviceCounters*> counters;
    for (const DeviceCounters& c : facts.counters) counters.emplace(c.name, &c);

    std::vector<CheckedDevice> rows;
    for (const BlockDevice& device : facts.devices) {
        if (device.sizeSectors && *device.sizeSectors == 0) continue;
        CheckedDevice row;
        row.name = device.name;
        row.kind = kindOf(device);
        row.discard = discardText(device);

        auto count = counters.find(device.name);
        const DeviceCounters* since = count == counters.end() ? nullptr : count->second;
        if (since && facts.discardCounters) {
            row.sinceBoot = std::to_string(since->discards) + " (" + humanSize(since->sectorsDiscarded * 512) + ")";
        } else {
            row.sinceBoot = "?";
        }

        // Mount points on the device itself for the column, and on it or
        // anything above it for what would trim it.
        std::vector<std::string> points;
        std::vector<const MountEntry*> mountsOnOrAbove;
        std::vector<std::string> aboveNames = stacks.walk(device.name, stacks.above);
        for (const MountEntry& mount : facts.mounts) {
            if (mountIsOn(mount, device)) {
                points.push_back(mount.mountPoint + (mountsWithDiscard(mount) ? " +discard" : ""));
                mountsOnOrAbove.push_back(&mount);
                continue;
            }
            for (const std::string& upper : aboveNames) {
                auto it = stacks.byName.find(upper);
                if (it != stacks.byName.end() && mountIsOn(mount, *it->second)) {
                    mountsOnOrAbove.push_back(&mount);
                    break;
                }
            }
        }
        row.mounted = points.empty() ? "-" : joined(points, ", ");

        if (!device.inSysfs) {
            row.verdict = Verdict::Unknown;
            row.reason = "not in " + facts.sysfsRoot + "/class/block";
        } else if (!device.resolved) {
            row.verdict = Verdict::Unknown;
            row.reason = "cannot resolve " + facts.sysfsRoot + "/class/block/" + device.name;
        } else if (!device.discardMaxBytes) {
            row.verdict = Verdict::Unknown;
            row.reason = "cannot read " + device.queueDirectory + "/discard_max_bytes";
        } else if (*device.discardMaxBytes > 0) {
            if (!since) {
                row.verdict = Verdict::Unknown;
                row.reason = "not in " + facts.diskstatsPath;
            } else if (!facts.discardCounters) {
                row.verdict = Verdict::Unknown;
                row.reason = facts.diskstatsPath + " has no discard counters on this kernel";
            } else if (since->discards > 0 || since->sectorsDiscarded > 0) {
                row.verdict = Verdict::Working;
                row.reason = "discards reached it since boot";
            } else {
                std::vector<std::string> blockedAbove;
                for (const std::string& upper : aboveNames) {
                    auto it = stacks.byName.find(upper);
                    if (it != stacks.byName.end() && it->second->discardMaxBytes && *it->second->discardMaxBytes == 0)
                        blockedAbove.push_back(upper);
                }
                row.verdict = Verdict::Idle;
                row.reason = idleReason(facts, mountsOnOrAbove, blockedAbove);
            }
        } else {
            // No discard of its own: does anything below it take discards?
            std::vector<std::string> supporting;
            std::string unreadable;
            for (const std::string& lower : stacks.walk(device.name, stacks.below)) {
                auto it = stacks.byName.find(lower);
                if (it == stacks.byName.end()) continue;
                const BlockDevice& d = *it->second;
                if (!d.discardMaxBytes) {
                    if (unreadable.empty()) unreadable = d.queueDirectory.empty() ? d.name : d.queueDirectory + "/discard_max_bytes";
                } else if (*d.discardMaxBytes > 0 && std::find(supporting.begin(), supporting.end(), d.name) == supporting.end()) {
                    supporting.push_back(d.name);
                }
            }
            if (!supporting.empty()) {
                row.verdict = Verdict::Blocked;
                row.reason = "does not pass discards down to " + joined(supporting, ", ");
                if (row.kind == DeviceKind::Crypt) row.reason += " (dm-crypt opened without allow-discards)";
            } else if (!unreadable.empty()) {
                row.verdict = Verdict::Unknown;
                row.reason = "cannot read " + unreadable;
            } else {
                row.verdict = Verdict::Unsupported;
                row.reason = device.rotational.value_or(false) ? "no discard support (rotational disk)" : "no discard support";
            }
        }
        rows.push_back(std::move(row));
    }
    applyTrimEvidence(facts, rows);
    return rows;
}

std::string formatCheckTable(const std::vector<CheckedDevice>& rows) {
    const char* const headers[] = {"DEVICE", "KIND", "DISCARD", "SINCE BOOT", "MOUNTED", "VERDICT"};
    std::vector<std::vector<std::string>> cells;
    cells.push_back(std::vector<std::string>(std::begin(headers), std::end(headers)));
    for (const CheckedDevice& row : rows)
        cells.push_back({row.name, kindName(row.kind), row.discard, row.sinceBoot, row.mounted,
                         std::string(verdictWord(row.verdict)) + ": " + row.reason});
    std::size_t widths[5] = {};
    for (const std::vector<std::string>& line : cells)
        for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], line[c].size());
    std::string text;
    for (const std::vector<std::string>& line : cells) {
        for (std::size_t c = 0; c < 5; ++c) text += line[c] + std::string(widths[c] - line[c].size() + 2, ' ');
        text += line[5] + "\n";
    }
    return text;
}

std::string checkSummaryLine(const std::vector<CheckedDevice>& rows) {
    int counts[5] = {};
    for (const CheckedDevice& row : rows) ++counts[static_cast<int>(row.verdict)];
    return "TRIM: " + std::to_string(counts[0]) + " working, " + std::to_string(counts[1]) + " idle, " +
           std::to_string(counts[2]) + " unsupported, " + std::to_string(counts[3]) + " blocked, " +
           std::to_string(counts[4]) + " unknown";
}

int checkExitStatus(const std::vector<CheckedDevice>& rows) {
    for (const CheckedDevice& row : rows)
        if (row.verdict == Verdict::Idle || row.verdict == Verdict::Blocked) return 3;
    return 0;
}

int runTrimCheck(const CheckRoots& roots, std::FILE* out, std::FILE* err) {
    CheckFacts facts;
    facts.diskstatsPath = roots.proc + "/diskstats";
    facts.mountinfoPath = roots.proc + "/self/mountinfo";
    facts.sysfsRoot = roots.sysfs;

    int result = readDiskstats(facts.counters, facts.diskstatsPath.c_str());
    if (result == DiskstatsUnavailable) {
        std::fprintf(err, "error: cannot read %s: %s\n", facts.diskstatsPath.c_str(), std::strerror(errno));
        return 1;
    }
    facts.discardCounters = result != NoDiscardCounters;
    std::vector<std::string> names;
    if (!listBlockClass(roots.sysfs, names)) {
        std::fprintf(err, "error: cannot read %s/class/block: %s\n", roots.sysfs.c_str(), std::strerror(errno));
        return 1;
    }

    // The kernel's order (a disk, then its partitions), then what only sysfs lists.
    std::set<std::string> listed;
    for (const DeviceCounters& c : facts.counters)
        if (listed.insert(c.name).second) facts.devices.push_back(readBlockDevice(roots.sysfs, c.name));
    for (const std::string& name : names)
        if (listed.insert(name).second) facts.devices.push_back(readBlockDevice(roots.sysfs, name));

    facts.mountsRead = readMountinfo(facts.mountinfoPath, facts.mounts);
    facts.timer = readTrimTimer(roots.system);
    facts.journal = readJournalTrimRuns(roots.journal, roots.proc + "/" + kBootIdFile);

    std::vector<CheckedDevice> rows = checkDevices(facts);
    std::fputs(formatCheckTable(rows).c_str(), out);
    std::fprintf(out, "%s\n", trimTimerLine(facts.timer).c_str());
    for (const std::string& line : journalTrimRunLines(facts.journal)) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "%s\n", checkSummaryLine(rows).c_str());
    std::fflush(out);
    return checkExitStatus(rows);
}
