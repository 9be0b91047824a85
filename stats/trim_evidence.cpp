/*
 * Sets what fstrim reported trimming against the discards the kernel counted at the bottom of each
 * storage stack, and corrects the rows by the result. Each report is tied to a block device,
 * through the mount table first, then added to that device and to every bottom of its stack. A
 * second pass over the rows compares those sums with the counters: a row whose bottoms got nothing
 * becomes Blocked, otherwise a bottom that got too little is noted in the reason.
 */
#include "stats/trim_evidence.h"

#include "stats/human_size.h"
#include "stats/trim_runs.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

using DeviceIndex = std::unordered_map<std::string, const BlockDevice*>;

// The device a path such as "/dev/nvme0n1p2" or "/dev/mapper/vg0-root" names.
const BlockDevice* deviceNamed(const std::vector<BlockDevice>& devices, const std::string& path) {
    for (const BlockDevice& d : devices) {
        if (path == "/dev/" + d.name) return &d;
        // A device-mapper device answers to both its /dev/dm-N and its /dev/mapper path. Without
        // the empty test, a bare "/dev/mapper/" would match a device that has no such name.
        if (!d.dmName.empty() && path == "/dev/mapper/" + d.dmName) return &d;
    }
    return nullptr;
}

// The device of a reported file system: where its mount point is mounted now
// (the last mount there is the one seen), else the device fstrim named.
const BlockDevice* deviceOf(const CheckFacts& facts, const FstrimReport& report) {
    for (auto mount = facts.mounts.rbegin(); mount != facts.mounts.rend(); ++mount) {
        if (mount->mountPoint != report.mountPoint) continue;
        // The device number is compared first. btrfs, for one, shows an anonymous number that no
        // block device has, so the mount's source path is tried next.
        for (const BlockDevice& d : facts.devices)
            if (!d.dev.empty() && d.dev == mount->dev) return &d;
        if (const BlockDevice* named = deviceNamed(facts.devices, mount->source)) return named;
        // Earlier mounts on the same point are hidden by this one, so they are not asked.
        break;
    }
    return report.device.empty() ? nullptr : deviceNamed(facts.devices, report.device);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Keeps first-seen order. A mount point trimmed in two runs is named once, though the bytes of
// both runs are added.
void addOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// What fstrim reported for the file systems on one device, or ending on one bottom.
struct Reported {
    std::uint64_t bytes = 0;
    std::vector<std::string> mountPoints;
};

} // namespace

void applyTrimEvidence(const CheckFacts& facts, std::vector<CheckedDevice>& rows) {
    if (!facts.journal.read || !facts.discardCounters) return;
    DeviceIndex byName;
    for (const BlockDevice& d : facts.devices) byName.emplace(d.name, &d);
    auto find = [&byName](const std::string& name) -> const BlockDevice* {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    };
    std::unordered_map<std::string, std::uint64_t> received; // bytes since boot, by name
    std::unordered_map<std::string, std::uint64_t> discards;
    for (std::size_t i = 0; i < facts.counters.devices.size(); ++i) {
        const DeviceCounters& c = facts.counters.devices[i];
        // Sectors in these counters are 512 bytes whatever the drive's block size: 2048 sectors
        // are 1 MiB.
        received[deviceName(facts.counters, i)] = c.sectorsDiscarded * 512;
        discards[deviceName(facts.counters, i)] = c.discards;
    }

    // Per file system's device, and per stack bottom, what fstrim reported.
    std::map<std::string, Reported> onDevice;
    std::map<std::string, Reported> onBottom;
    for (const JournalTrimRun& run : facts.journal.runs)
        for (const FstrimReport& report : run.fileSystems) {
            const BlockDevice* device = report.bytes > 0 ? deviceOf(facts, report) : nullptr;
            if (!device) continue;
            Reported& mine = onDevice[device->name];
            mine.bytes += report.bytes;
            addOnce(mine.mountPoints, report.mountPoint);
            for (const std::string& bottom : stackBottoms(device->name, find)) {
                // Each bottom gets the full count, not a share: 20 GiB reported on a mirror of two
                // drives sets 20 GiB against each.
                onBottom[bottom].bytes += report.bytes;
                addOnce(onBottom[bottom].mountPoints, report.mountPoint);
            }
        }

    for (CheckedDevice& row : rows) {
        auto mine = onDevice.find(row.name);
        if (mine == onDevice.end()) continue;
        const std::vector<std::string> bottoms = stackBottoms(row.name, find);
        bool anyReached = false;
        bool known = !bottoms.empty();
        for (const std::string& bottom : bottoms) {
            auto got = received.find(bottom);
            if (got == received.end()) known = false;
            else if (got->second > 0 || discards[bottom] > 0) anyReached = true;
        }
        if (!known) continue; // a bottom without counters tells nothing
        const std::string trimmed =
            "fstrim trimmed " + humanSize(mine->second.bytes) + " on " + joined(mine->second.mountPoints) + " this boot";
        if (!anyReached) {
            row.verdict = Verdict::Blocked;
            // Replaces the reason the row came with, while the shortfall further down is appended
            // to it.
            row.reason = trimmed + "; none reached " + joined(bottoms);
            // The lowest layer above the bottoms that did receive discards.
            std::string lowest;
            // Ordered from the row downwards, so the last match is the deepest. With dm-0 on sda1
            // on sda and discards counted on dm-0 alone, lowest is dm-0.
            std::vector<std::string> layers{row.name};
            for (const std::string& below : devicesBelow(row.name, find)) layers.push_back(below);
            for (const std::string& layer : layers)
                if (std::find(bottoms.begin(), bottoms.end(), layer) == bottoms.end() &&
                    (received[layer] > 0 || discards[layer] > 0))
                    lowest = layer;
            if (!lowest.empty()) row.reason += "; discards stop at " + lowest;
            continue;
        }
        for (const std::string& bottom : bottoms) {
            const Reported& all = onBottom[bottom];
            const std::uint64_t got = received[bottom];
            // The division is in whole bytes: 20 GiB reported sets the mark at 2 GiB. The total
            // covers the file systems of other rows too when their stacks end on this bottom.
            if (got < all.bytes / 10)
                row.reason += "; fstrim trimmed " + humanSize(all.bytes) + " on " + joined(all.mountPoints) +
                              " this boot, only " + humanSize(got) + " reached " + bottom;
        }
    }
}
