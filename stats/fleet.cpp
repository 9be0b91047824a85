#include "stats/fleet.h"

#include "frame/safe_text.h"
#include "stats/fleet_json_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr double kSectorBytes = 512.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of characters of s from i for which pred holds.
template <typename Pred> std::size_t runLength(const char* s, std::size_t i, Pred pred) {
    std::size_t n = 0;
    while (s[i + n] != '\0' && pred(s[i + n])) ++n;
    return n;
}

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// s from i is "p" followed by digits and nothing else.
bool isPartitionSuffix(const char* s, std::size_t i) {
    if (s[i] != 'p') return false;
    std::size_t digits = runLength(s, i + 1, isDigit);
    return digits > 0 && s[i + 1 + digits] == '\0';
}

bool hasPrefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// The fleet's size as the server counts it: instances and devices with a
// sector counter.
void countFleet(ActivityState& state, const FleetReading& reading) {
    std::unordered_set<std::string_view> hosts;
    long devices = 0;
    for (const FleetDevice& d : reading.devices) {
        if (!d.hasSectorsSeries) continue;
        ++devices;
        hosts.insert(std::string_view(d.name).substr(0, d.deviceOffset - 1));
    }
    state.fleetHosts = static_cast<long>(hosts.size());
    state.fleetDevices = devices;
}

} // namespace

namespace {

// The ":PORT" at the end of a device's instance part, or empty.
std::string_view portOf(const FleetDevice& d) {
    if (d.deviceOffset == 0) return {};
    std::string_view instance(d.name.data(), d.deviceOffset - 1);
    std::size_t colon = instance.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == instance.size() || colon == 0) return {};
    for (std::size_t i = colon + 1; i < instance.size(); ++i)
        if (!isDigit(instance[i])) return {};
    return instance.substr(colon);
}

} // namespace

std::size_t commonFleetPortLength(const std::vector<const FleetDevice*>& devices) {
    if (devices.empty()) return 0;
    const std::string_view port = portOf(*devices[0]);
    if (port.empty()) return 0;
    for (const FleetDevice* d : devices)
        if (portOf(*d) != port) return 0;
    return port.size();
}

void fillFleetRow(ActivityRow& row, const FleetDevice& d, std::size_t portLength) {
    std::string shown = d.name;
    std::size_t slash = d.deviceOffset - 1;
    if (portLength > 0 && portLength < d.deviceOffset) {
        shown.erase(slash - portLength, portLength);
        slash -= portLength;
    }
    // Too long for the row: the instance loses its middle, the device stays.
    const std::size_t room = sizeof row.name - 1;
    const std::size_t deviceSize = shown.size() - slash;
    if (shown.size() > room && deviceSize + 8 <= room)
        shown = safeTextElided(shown.substr(0, slash), room - deviceSize) + shown.substr(slash);
    // Cut between whole characters: the name may hold UTF-8 from a label.
    std::size_t length = utf8CutOffset(shown, room);
    std::memcpy(row.name, shown.data(), length);
    row.name[length] = '\0';
    row.bytesPerSec = d.sectorsPerSec * kSectorBytes;
    row.busyPercent = d.discardSecondsPerSec * 100.0;
    row.sectorsDiscarded = d.sectorsDiscarded;
    row.discards = d.discards;
    row.countsInTotals = isBottomDeviceName(d.name.c_str() + d.deviceOffset);
    const std::size_t verdictLength = std::min(d.verdict.size(), sizeof row.verdict - 1);
    std::memcpy(row.verdict, d.verdict.data(), verdictLength);
    row.verdict[verdictLength] = '\0';
}

std::string fleetQuery(int windowSeconds) {
    return "{__name__=~\"node_disk_(discards_completed|discarded_sectors|discard_time_seconds)_total\"}[" +
           std::to_string(windowSeconds) + "s]";
}

bool parseFleetAnswer(std::string& body, FleetReading& reading, std::string& error) {
    const FleetJsonEntries* json = fleetJsonEntries(error);
    if (!json) {
        reading = FleetReading();
        return false;
    }
    return json->parseMatrix(body, reading, error);
}

bool isBottomDeviceName(const char* device) {
    // Stacked devices: device-mapper (dm-crypt, LVM, multipath) and md RAID.
    if (startsWith(device, "dm-") || startsWith(device, "md")) return false;
    // Partitions of disks named letters + digits: sda1, vdb2, xvda1, hdc3.
    for (const char* family : {"sd", "vd", "xvd", "hd"}) {
        if (!startsWith(device, family)) continue;
        std::size_t i = std::strlen(family);
        std::size_t letters = runLength(device, i, [](char c) { return c >= 'a' && c <= 'z'; });
        std::size_t digits = runLength(device, i + letters, isDigit);
        if (letters > 0 && digits > 0 && device[i + letters + digits] == '\0') return false;
    }
    // Partitions of disks whose names end in a digit take a "p": nvme0n1p2,
    // mmcblk0p1, loop0p1, nbd0p1.
    std::size_t length = std::strlen(device);
    for (std::size_t i = 1; i + 1 < length; ++i)
        if (device[i] == 'p' && isDigit(device[i - 1]) && isPartitionSuffix(device, i)) return false;
    return true;
}

void resetFleet(ActivityState& state, FleetState& fleet) {
    resetActivity(state);
    fleet = FleetState();
}

void sampleFleet(ActivityState& state, FleetState& fleet, const FleetReading& reading, bool showAll) {
    double byteSum = 0.0;
    double discardRateSum = 0.0;
    std::uint64_t newDiscards = 0;
    // The shown devices by rate; rows are built once, in their final order.
    std::vector<std::pair<double, std::size_t>> shown;
    shown.reserve(reading.devices.size());
    // Successive answers list the devices in the same order, so a device's
    // baseline is usually at its own index; the map is the fallback.
    const std::vector<FleetBaseline>& previous = fleet.previous;
    std::unordered_map<std::string_view, std::size_t> previousIndex;
    for (std::size_t i = 0; i < reading.devices.size(); ++i) {
        const FleetDevice& d = reading.devices[i];
        const char* device = d.name.c_str() + d.deviceOffset;
        if (!showAll && (hasPrefix(device, "loop") || hasPrefix(device, "ram"))) continue;
        if (!showAll && d.discards == 0 && d.sectorsDiscarded == 0) continue;
        const double bytesPerSec = d.sectorsPerSec * kSectorBytes;
        shown.emplace_back(bytesPerSec, i);

        if (!isBottomDeviceName(device)) continue;
        byteSum += bytesPerSec;
        discardRateSum += d.discardsPerSec;

        const FleetBaseline* before = nullptr;
        if (i < previous.size() && previous[i].name == d.name) {
            before = &previous[i];
        } else if (!previous.empty()) {
            if (previousIndex.empty()) {
                previousIndex.reserve(previous.size());
                for (std::size_t k = 0; k < previous.size(); ++k) previousIndex.emplace(previous[k].name, k);
            }
            auto found = previousIndex.find(d.name);
            if (found != previousIndex.end()) before = &previous[found->second];
        }
        // Summed over many hosts the increases can pass 2^64: the sum stops at
        // its maximum, as the total it adds to does.
        if (before && d.discards > before->discards) {
            const std::uint64_t increase = d.discards - before->discards;
            newDiscards = increase > UINT64_MAX - newDiscards ? UINT64_MAX : newDiscards + increase;
        }
    }
    std::sort(shown.begin(), shown.end(), [](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<const FleetDevice*> listed;
    listed.reserve(shown.size());
    for (const std::pair<double, std::size_t>& s : shown) listed.push_back(&reading.devices[s.second]);
    const std::size_t portLength = commonFleetPortLength(listed);
    state.rows.resize(shown.size());
    for (std::size_t r = 0; r < shown.size(); ++r) fillFleetRow(state.rows[r], *listed[r], portLength);
    // The count stops at its maximum rather than wrapping round. Taken when
    // it was asked for: the request's time paces the samples.
    recordSample(state, byteSum, discardRateSum, newDiscards, state.previousTime);
    countFleet(state, reading);

    // The reading becomes the baseline; the entries' texts keep their room.
    fleet.previous.resize(reading.devices.size());
    for (std::size_t i = 0; i < reading.devices.size(); ++i) {
        fleet.previous[i].name.assign(reading.devices[i].name);
        fleet.previous[i].discards = reading.devices[i].discards;
    }
    fleet.windowSeconds = nextFleetWindow(fleet.windowSeconds, reading);
}

int nextFleetWindow(int windowSeconds, const FleetReading& reading) {
    // A series that just appeared, or stopped being scraped, has one sample
    // whatever the range; only when no series had two is the range too short.
    int next = windowSeconds;
    if (reading.longestScrapeGap > 0.0)
        next = static_cast<int>(std::ceil(std::min(3.0 * reading.longestScrapeGap, double(kFleetMaxWindowSeconds))));
    else if (reading.seriesWithOneSample)
        next = windowSeconds * 2;
    return std::clamp(next, kFleetMinWindowSeconds, kFleetMaxWindowSeconds);
}

namespace {

bool unreachableFailure(const std::string& failure) {
    return failure == "connect" || failure == "timeout" || failure.rfind("curl ", 0) == 0;
}

} // namespace

FleetNotice noteFleetFailure(FleetHealth& health, const std::string& server, const std::string& error,
                             const std::string& failure, std::time_t now) {
    FleetNotice notice;
    const std::string message = "prometheus: " + server + ": " + error;
    if (failure != health.failure) {
        notice.errorLine = message;
        const bool unreachable = unreachableFailure(failure);
        // A server that stays out of reach keeps the time it was last reached.
        if (!(unreachable && health.unreachable)) health.since = now;
        health.failure = failure;
        health.unreachable = unreachable;
    }
    if (!health.unreachable) {
        notice.status = message;
        return notice;
    }
    std::tm local{};
    localtime_r(&health.since, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    notice.status = "prometheus: " + server + ": unreachable since " + clock;
    notice.stale = true;
    return notice;
}

std::string noteFleetAnswer(FleetHealth& health, const std::string& server) {
    const bool wasUnreachable = health.unreachable;
    health = FleetHealth();
    return wasUnreachable ? "prometheus: " + server + ": answering again" : std::string();
}
