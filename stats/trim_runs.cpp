/*
 * Finds trim runs as they happen by comparing the discard counters of one diskstats reading with
 * those of the reading before. trackTrimRuns is called once per reading, in time order and with
 * the same tracker, which carries the baseline, the open runs and the last discard time of each
 * bottom. Devices whose counters grew are traced down to their stack bottoms, and activity on a
 * shared bottom belongs to one run. A run that stays quiet long enough goes through finish, is
 * returned to the caller, and can be printed with trimRunLine. The stack walk depends only on a
 * DeviceLookup, so it serves other sources of devices too.
 */
#include "stats/trim_runs.h"

#include "frame/safe_text.h"
#include "stats/human_size.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// What name sits on directly.
std::vector<std::string> directlyBelow(const std::string& name, const DeviceLookup& find) {
    const BlockDevice* device = find(name);
    if (!device) return {};
    std::vector<std::string> below = device->slaves;
    // A partition's disk is held in a field of its own, so it is added as one more layer below.
    if (device->partition && !device->disk.empty()) below.push_back(device->disk);
    return below;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The pointer goes into shares and holds only until the vector next grows, so callers use it at
// once.
TrimRunShare* shareOf(std::vector<TrimRunShare>& shares, const std::string& device) {
    for (TrimRunShare& share : shares)
        if (share.device == device) return &share;
    return nullptr;
}

// The partition of bottom that the stack of one of devices goes through.
std::string partitionAbove(const std::string& bottom, const std::vector<TrimRunShare>& devices,
                           const DeviceLookup& find) {
    for (const TrimRunShare& share : devices) {
        // The device itself is looked at too, as it may be the partition. For dm-0 on sda2 on sda
        // and bottom sda, the path is dm-0, sda2, sda and the answer is sda2; a stack on the whole
        // disk gives an empty string.
        std::vector<std::string> path{share.device};
        for (const std::string& below : devicesBelow(share.device, find)) path.push_back(below);
        for (const std::string& layer : path) {
            const BlockDevice* device = find(layer);
            if (device && device->partition && device->disk == bottom) return layer;
        }
    }
    return "";
}

TrimRun finish(const OpenTrimRun& open, const DeviceLookup& find) {
    TrimRun run;
    run.startWall = open.startWall;
    run.endWall = open.endWall;
    for (const TrimRunShare& share : open.devices) {
        // The same trim is often counted at several layers. If dm-0, sda2 and sda all counted it,
        // sda2 and sda lie below dm-0, so dm-0 alone is a top and the bytes are not shown three
        // times.
        bool below = false;
        for (const TrimRunShare& other : open.devices)
            if (other.device != share.device && contains(devicesBelow(other.device, find), share.device)) below = true;
        if (!below) run.tops.push_back(share);
    }
    for (const std::string& bottom : open.bottoms) {
        TrimRunShare share;
        share.device = bottom;
        // A bottom finds bytes here only when its own counter grew during the run. One that was
        // merely under an active device has no entry, which is how a blocked trim shows.
        for (const TrimRunShare& device : open.devices)
            if (device.device == bottom) share.bytes = device.bytes;
        share.partition = partitionAbove(bottom, open.devices, find);
        run.bottoms.push_back(share);
    }
    return run;
}

// Keeps the first count records of reading as the baseline; its room stays.
void keepBaseline(TrimRunBaseline& last, const DiskstatsReading& reading, std::size_t count) {
    last.names.clear();
    last.nameAt.clear();
    last.sectorsDiscarded.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // The offset is taken before the name is appended. For sda and sda1, names holds "sda", a
        // zero byte, "sda1", a zero byte, and nameAt holds 0 and 4. nameAt and sectorsDiscarded
        // share one index.
        last.nameAt.push_back(static_cast<std::uint32_t>(last.names.size()));
        last.names.append(deviceName(reading, i));
        last.names.push_back('\0');
        last.sectorsDiscarded.push_back(reading.devices[i].sectorsDiscarded);
    }
}

std::string clockTime(double wall) {
    const std::time_t when = static_cast<std::time_t>(wall);
    std::tm parts{};
    // The question marks stay when the time cannot be converted.
    char text[16] = "??:??:??";
    if (localtime_r(&when, &parts)) std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

} // namespace

// The lookup keeps a reference to cache, so the cache must outlive it and its copies. Each stack
// is built at the first request for its name and then reused, so later changes in the cache do not
// show for that name.
DeviceLookup topologyLookup(const TopologyCache& cache) {
    // std::function copies its target: the stacks made are shared by the copies.
    auto made = std::make_shared<std::unordered_map<std::string, BlockDevice>>();
    return [&cache, made](const std::string& name) -> const BlockDevice* {
        auto found = made->find(name);
        if (found != made->end()) return &found->second;
        const TopologyEntry* entry = findTopologyEntry(cache, name.c_str());
        // An entry with bottom set gets null just as an unknown name does; stackBottoms counts
        // both as bottoms.
        if (!entry || entry->bottom) return nullptr;
        // An unordered_map does not move its elements when it grows, so pointers handed out
        // earlier stay valid.
        return &made->emplace(name, topologyStack(cache, *entry)).first->second;
    };
}

// Walks down level by level, nearest layers first: md0 on sda1 and sdb1 gives sda1, sdb1, sda,
// sdb. seen starts with name itself, so a loop ends and a device reached by two ways is listed
// once. kMaxStackDepth bounds the number of levels.
std::vector<std::string> devicesBelow(const std::string& name, const DeviceLookup& find) {
    std::vector<std::string> found;
    std::set<std::string> seen{name};
    std::vector<std::string> layer{name};
    for (int depth = 0; depth < kMaxStackDepth && !layer.empty(); ++depth) {
        std::vector<std::string> next;
        for (const std::string& at : layer)
            for (const std::string& lower : directlyBelow(at, find))
                if (seen.insert(lower).second) {
                    found.push_back(lower);
                    next.push_back(lower);
                }
        layer.swap(next);
    }
    return found;
}

std::vector<std::string> stackBottoms(const std::string& name, const DeviceLookup& find) {
    std::vector<std::string> bottoms;
    std::vector<std::string> layers{name};
    for (const std::string& below : devicesBelow(name, find)) layers.push_back(below);
    for (const std::string& layer : layers)
        if (directlyBelow(layer, find).empty()) {
            // A layer with nothing below it is a bottom when it is unknown or isStackBottom
            // accepts it. Other such layers are left out, so the list can be empty. A plain disk
            // is its own bottom.
            const BlockDevice* device = find(layer);
            if (!device || isStackBottom(*device)) bottoms.push_back(layer);
        }
    return bottoms;
}

std::vector<TrimRun> trackTrimRuns(TrimRunTracker& tracker, const DiskstatsReading& reading, std::size_t count,
                                   const DeviceLookup& find, double now, double wall) {
    count = std::min(count, reading.devices.size());
    std::vector<TrimRun> ended;
    // The first reading has nothing to be compared with, so it only sets the baseline. startedAt
    // later stands in as the last discard time of bottoms not yet seen discarding.
    if (!tracker.primed) {
        tracker.primed = true;
        tracker.startedAt = now;
        tracker.lastNow = now;
        tracker.lastWall = wall;
        keepBaseline(tracker.last, reading, count);
        return ended;
    }

    // The devices that discarded since the reading before, found by index
    // while the kernel keeps its order, by name otherwise.
    const TrimRunBaseline& last = tracker.last;
    auto lastName = [&last](std::size_t j) { return last.names.data() + last.nameAt[j]; };
    // By name: the baseline's numbers sorted by name, in one block (see ReadingIndex).
    std::vector<std::uint32_t> lastIndex;
    std::vector<std::pair<std::string, std::uint64_t>> active; // name, bytes discarded
    for (std::size_t i = 0; i < count; ++i) {
        const DeviceCounters& device = reading.devices[i];
        const char* name = deviceName(reading, i);
        std::size_t before = SIZE_MAX;
        if (i < last.nameAt.size() && std::strcmp(lastName(i), name) == 0) {
            before = i;
        } else {
            // Sorted at the first name that is out of place and then reused for the rest of this
            // reading, so an unchanged device order costs no sort.
            if (lastIndex.empty()) {
                lastIndex.resize(last.nameAt.size());
                for (std::size_t j = 0; j < lastIndex.size(); ++j) lastIndex[j] = static_cast<std::uint32_t>(j);
                std::stable_sort(lastIndex.begin(), lastIndex.end(), [&](std::uint32_t a, std::uint32_t b) {
                    return std::strcmp(lastName(a), lastName(b)) < 0;
                });
            }
            auto found = std::lower_bound(lastIndex.begin(), lastIndex.end(), name, [&](std::uint32_t j, const char* n) {
                return std::strcmp(lastName(j), n) < 0;
            });
            if (found != lastIndex.end() && std::strcmp(lastName(*found), name) == 0) before = *found;
        }
        // A device new since the last reading has no baseline and is passed over. A counter that
        // went down is passed over too, which keeps the subtraction from wrapping. Growth from
        // 1000 to 3048 sectors gives 2048 * 512 bytes, 1 MiB.
        if (before != SIZE_MAX && device.sectorsDiscarded > last.sectorsDiscarded[before])
            active.emplace_back(name, (device.sectorsDiscarded - last.sectorsDiscarded[before]) * 512);
    }

    // Runs parallel to tracker.open: an element added to or erased from one must be added to or
    // erased from the other at the same place.
    std::vector<bool> activeRun(tracker.open.size(), false);
    for (const auto& [name, bytes] : active) {
        const std::vector<std::string> bottoms = stackBottoms(name, find);
        // The open runs on any of these bottoms become one.
        std::size_t into = SIZE_MAX;
        for (std::size_t r = 0; r < tracker.open.size(); ++r) {
            bool shared = false;
            for (const std::string& bottom : bottoms) shared = shared || contains(tracker.open[r].bottoms, bottom);
            if (!shared) continue;
            if (into == SIZE_MAX) {
                into = r;
                continue;
            }
            // Two runs that seemed separate turn out to be linked by this device's bottoms, as
            // when a mirror spans both drives. The earlier one in the list takes over the other's
            // times, bottoms and bytes.
            OpenTrimRun& target = tracker.open[into];
            OpenTrimRun& other = tracker.open[r];
            target.startWall = std::min(target.startWall, other.startWall);
            target.endWall = std::max(target.endWall, other.endWall);
            target.lastActive = std::max(target.lastActive, other.lastActive);
            activeRun[into] = activeRun[into] || activeRun[r];
            for (const std::string& bottom : other.bottoms)
                if (!contains(target.bottoms, bottom)) target.bottoms.push_back(bottom);
            for (const TrimRunShare& share : other.devices) {
                if (TrimRunShare* mine = shareOf(target.devices, share.device)) mine->bytes += share.bytes;
                else target.devices.push_back(share);
            }
            // Erased only after the last use of other, which refers to this element. r is greater
            // than into here, so into still points at the same run, and stepping r back keeps the
            // next run from being skipped.
            tracker.open.erase(tracker.open.begin() + static_cast<std::ptrdiff_t>(r));
            activeRun.erase(activeRun.begin() + static_cast<std::ptrdiff_t>(r));
            --r;
        }
        if (into == SIZE_MAX) {
            // Starting from startedAt means discards soon after the first reading open no run,
            // since they may be the tail of one already under way. With the last discard at 470
            // and lastNow at 500, 30 seconds of quiet are held against kTrimRunQuietSeconds.
            double quietSince = tracker.startedAt;
            for (const std::string& bottom : bottoms) {
                auto seen = tracker.lastDiscardAt.find(bottom);
                if (seen != tracker.lastDiscardAt.end()) quietSince = std::max(quietSince, seen->second);
            }
            // The discards came after the sample before: the quiet ended there.
            if (tracker.lastNow - quietSince >= kTrimRunQuietSeconds) {
                OpenTrimRun run;
                run.startWall = tracker.lastWall;
                tracker.open.push_back(run);
                activeRun.push_back(false);
                into = tracker.open.size() - 1;
            }
        }
        // Noted even when no run opens, so a steady trickle of discards keeps putting off the
        // quiet and is not taken for a run. It has to follow the test above, which needs the
        // earlier time.
        for (const std::string& bottom : bottoms) tracker.lastDiscardAt[bottom] = now;
        if (into == SIZE_MAX) continue; // discards, but no run: too soon after the last
        OpenTrimRun& run = tracker.open[into];
        activeRun[into] = true;
        run.lastActive = now;
        run.endWall = wall;
        for (const std::string& bottom : bottoms)
            if (!contains(run.bottoms, bottom)) run.bottoms.push_back(bottom);
        // Bytes add up over the readings: 500 MiB in one and 300 MiB in the next make 800 MiB for
        // this device.
        if (TrimRunShare* mine = shareOf(run.devices, name)) mine->bytes += bytes;
        else run.devices.push_back(TrimRunShare{name, bytes, ""});
    }

    for (std::size_t r = 0; r < tracker.open.size(); ++r) {
        // endWall is left at the last reading that saw discards, so the waiting time does not
        // count as part of the run.
        if (activeRun[r] || now - tracker.open[r].lastActive < kTrimRunEndSeconds) continue;
        ended.push_back(finish(tracker.open[r], find));
        tracker.open.erase(tracker.open.begin() + static_cast<std::ptrdiff_t>(r));
        activeRun.erase(activeRun.begin() + static_cast<std::ptrdiff_t>(r));
        // At r 0 this wraps, and the loop's increment brings it back to 0, which is defined for
        // unsigned numbers.
        --r;
    }
    std::stable_sort(ended.begin(), ended.end(), [](const TrimRun& a, const TrimRun& b) { return a.startWall < b.startWall; });

    // Comes after the comparison because last refers to this same object; replacing it sooner
    // would compare the reading with itself.
    keepBaseline(tracker.last, reading, count);
    tracker.lastNow = now;
    tracker.lastWall = wall;
    return ended;
}

// Tops stand before the arrow and bottoms after it, as in "20.0G on dm-0 -> nothing reached sda2's
// drive sda". The partition is named only when its drive got nothing.
std::string trimRunLine(const TrimRun& run) {
    std::string line = "trim run " + clockTime(run.startWall) + "-" + clockTime(run.endWall) + ": ";
    for (std::size_t i = 0; i < run.tops.size(); ++i)
        line += (i ? ", " : "") + humanSize(run.tops[i].bytes) + " on " + safeText(run.tops[i].device);
    line += " ->";
    for (std::size_t i = 0; i < run.bottoms.size(); ++i) {
        const TrimRunShare& bottom = run.bottoms[i];
        line += i ? ", " : " ";
        // Names from /proc/diskstats and sysfs are outside text: shown escaped.
        const std::string device = safeText(bottom.device);
        if (bottom.bytes > 0) line += humanSize(bottom.bytes) + " reached " + device;
        else if (!bottom.partition.empty()) line += "nothing reached " + safeText(bottom.partition) + "'s drive " + device;
        else line += "nothing reached " + device;
    }
    return line;
}
