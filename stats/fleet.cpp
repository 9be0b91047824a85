#include "stats/fleet.h"

#include "frame/safe_text.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr double kSectorBytes = 512.0;
constexpr double kMaxRate = 1e12;

enum FleetMetric { kSectorsMetric = 0, kDiscardsMetric = 1, kDiscardTimeMetric = 2, kOtherMetric = 3 };

// Equal to a literal; the constant length lets the compiler compare inline.
template <std::size_t N> bool is(std::string_view text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

FleetMetric metricOf(std::string_view name) {
    if (is(name, "node_disk_discarded_sectors_total")) return kSectorsMetric;
    if (is(name, "node_disk_discards_completed_total")) return kDiscardsMetric;
    if (is(name, "node_disk_discard_time_seconds_total")) return kDiscardTimeMetric;
    return kOtherMetric;
}

// Prometheus sends sample values as strings ("12345", "0.159", "NaN",
// "+Inf"); counters are mostly whole numbers, read here without from_chars.
bool parseSampleValue(std::string_view text, double& value) {
    if (!text.empty() && text.size() <= 15) {
        std::uint64_t whole = 0;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole = whole * 10 + static_cast<unsigned>(text[i++] - '0');
        if (i == text.size()) {
            value = static_cast<double>(whole); // at most 15 digits: exact
            return true;
        }
    }
    const char* end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value) && value >= 0.0;
}

std::uint64_t counterValue(double value) {
    if (value >= 18446744073709549568.0) return UINT64_MAX; // the last double below 2^64
    return static_cast<std::uint64_t>(value + 0.5);
}

struct LastTwo {
    double time[2] = {0.0, 0.0}; // [0] the one before the latest, [1] the latest
    double value[2] = {0.0, 0.0};
    int count = 0;
};

// Reads one [time, "value"] sample.
bool readSample(simdjson::dom::element sample, double& time, double& value) {
    simdjson::dom::array pair;
    if (sample.get(pair)) return false;
    auto it = pair.begin();
    if (it == pair.end() || (*it).get(time)) return false;
    ++it;
    std::string_view text;
    if (it == pair.end() || (*it).get(text)) return false;
    return parseSampleValue(text, value);
}

// Walks a series' [[time, "value"], ...] and reads its last two samples;
// only those are converted, the rest just counted.
// RETURNS: false when one of the two is malformed or not a counter value.
bool lastTwoSamples(simdjson::dom::array values, LastTwo& last) {
    simdjson::dom::element latest[2];
    for (simdjson::dom::element sample : values) {
        latest[0] = latest[1];
        latest[1] = sample;
        ++last.count;
    }
    for (int k = last.count >= 2 ? 0 : 1; k < 2 && last.count > 0; ++k)
        if (!readSample(latest[k], last.time[k], last.value[k])) return false;
    return true;
}

// Increase per second between the last two samples; a counter that went down
// restarted from zero (the host rebooted), so its latest value is the
// increase, as PromQL's irate counts it: never a negative rate.
double ratePerSecond(const LastTwo& last) {
    if (last.count < 2) return 0.0;
    double elapsed = last.time[1] - last.time[0];
    double increase = last.value[1] < last.value[0] ? last.value[1] : last.value[1] - last.value[0];
    if (!(elapsed > 0.0) || !(increase > 0.0)) return 0.0;
    // Beyond any device (10^12 sectors a second is 512 TB/s): a broken or
    // hostile answer, shown as no rate rather than a figure that overflows.
    double rate = increase / elapsed;
    return rate < kMaxRate ? rate : 0.0;
}

// Devices by name, open addressing over indices into the reading's devices:
// one allocation for the whole answer instead of one node per device.
struct DeviceTable {
    std::vector<std::uint32_t> slots; // index + 1, 0 for an empty slot
    std::size_t mask = 0;

    explicit DeviceTable(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots.assign(size, 0);
        mask = size - 1;
    }

    // The index of name among devices, or adds last (the device just
    // appended, named name) and returns it.
    std::size_t findOrAdd(const std::vector<FleetDevice>& devices, std::size_t last) {
        const std::string& name = devices[last].name;
        std::size_t slot = std::hash<std::string_view>()(name) & mask;
        for (;;) {
            std::uint32_t entry = slots[slot];
            if (entry == 0) {
                slots[slot] = static_cast<std::uint32_t>(last + 1);
                return last;
            }
            if (devices[entry - 1].name == name) return entry - 1;
            slot = (slot + 1) & mask;
        }
    }
};

// Labels come from whatever the server scrapes: a control character or a
// malformed byte in one is shown as a visible escape. Most labels are plain
// printable ASCII and are taken as they are.
bool plainLabel(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) return false;
    }
    return true;
}

void appendLabel(std::string& to, std::string_view label) {
    if (plainLabel(label))
        to.append(label);
    else
        to += safeText(label);
}

bool sameDevice(const FleetDevice& d, std::string_view instance, std::string_view device) {
    if (!plainLabel(instance) || !plainLabel(device)) {
        std::string shown;
        appendLabel(shown, instance);
        shown += '/';
        appendLabel(shown, device);
        return d.name == shown;
    }
    return d.deviceOffset == instance.size() + 1 && d.name.size() == d.deviceOffset + device.size() &&
           d.name.compare(0, instance.size(), instance) == 0 &&
           d.name.compare(d.deviceOffset, device.size(), device) == 0;
}

thread_local simdjson::dom::parser answerParser;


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

std::string fleetDeviceName(std::string_view instance, std::string_view device) {
    std::string name;
    appendLabel(name, instance);
    name += '/';
    appendLabel(name, device);
    return name;
}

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

std::string notJsonError(std::string_view body, const char* reason) {
    const std::string_view head = body.substr(0, 4096);
    const bool exposition = head.rfind("# HELP ", 0) == 0 || head.rfind("# TYPE ", 0) == 0 ||
                            head.find("\n# TYPE ") != std::string_view::npos;
    if (exposition || head.find("Exporter</title>") != std::string_view::npos)
        return "this is an exporter, not a Prometheus server: give the server's URL, usually port 9090";
    return std::string("not JSON (") + reason + ")";
}

bool parseFleetAnswer(std::string& body, FleetReading& reading, std::string& error) {
    reading = FleetReading();
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element doc;
    if (simdjson::error_code e = answerParser.parse(body.data(), body.size(), false).get(doc)) {
        error = notJsonError(body, simdjson::error_message(e));
        return false;
    }
    std::string_view status;
    if (doc["status"].get(status)) {
        error = "unexpected answer (no status)";
        return false;
    }
    if (status != "success") {
        std::string_view type;
        std::string_view text;
        if (doc["errorType"].get(type)) type = "unknown";
        if (doc["error"].get(text)) text = "";
        // The server's own words, on one line and cut between characters.
        error = "server error: " + safeTextCut(type, 40) + ": " + safeTextCut(text, 200);
        return false;
    }
    std::string_view resultType;
    simdjson::dom::array result;
    if (doc["data"]["resultType"].get(resultType) || resultType != "matrix" || doc["data"]["result"].get(result)) {
        error = "unexpected answer (no matrix result)";
        return false;
    }

    reading.devices.reserve(result.size());
    DeviceTable byName(result.size());
    std::vector<unsigned char> seen; // per device: bit per metric already taken
    // Prometheus sorts the series by name, then labels: each counter lists the
    // devices in the same order, so the next one is usually where the last
    // series of the same counter left off, and the map is the fallback.
    std::size_t expected[kOtherMetric] = {0, 0, 0};
    for (simdjson::dom::element series : result) {
        simdjson::dom::object seriesFields;
        simdjson::dom::object metricLabels;
        simdjson::dom::array values;
        bool haveMetric = false;
        bool haveValues = false;
        if (!series.get(seriesFields)) {
            for (simdjson::dom::key_value_pair field : seriesFields) {
                if (is(field.key, "metric"))
                    haveMetric = !field.value.get(metricLabels);
                else if (is(field.key, "values"))
                    haveValues = !field.value.get(values);
            }
        }
        if (!haveMetric || !haveValues) {
            error = "unexpected answer (a series without metric or values)";
            return false;
        }
        std::string_view metricName, instance, device;
        bool haveInstance = false;
        bool haveDevice = false;
        for (simdjson::dom::key_value_pair label : metricLabels) {
            std::string_view text;
            if (label.value.get(text)) continue;
            if (is(label.key, "__name__"))
                metricName = text;
            else if (is(label.key, "instance")) {
                instance = text;
                haveInstance = true;
            } else if (is(label.key, "device")) {
                device = text;
                haveDevice = true;
            }
        }
        FleetMetric metric = metricOf(metricName);
        if (metric == kOtherMetric || !haveInstance || !haveDevice || device.empty()) continue;

        LastTwo last;
        if (!lastTwoSamples(values, last)) continue;
        if (last.count == 0) continue;
        if (last.count < 2)
            reading.seriesWithOneSample = true;
        else
            reading.longestScrapeGap = std::max(reading.longestScrapeGap, last.time[1] - last.time[0]);

        std::size_t index = expected[metric];
        if (index >= reading.devices.size() || !sameDevice(reading.devices[index], instance, device)) {
            FleetDevice& fresh = reading.devices.emplace_back();
            fresh.name.reserve(instance.size() + 1 + device.size());
            appendLabel(fresh.name, instance);
            fresh.name += '/';
            fresh.deviceOffset = fresh.name.size();
            appendLabel(fresh.name, device);
            index = byName.findOrAdd(reading.devices, reading.devices.size() - 1);
            if (index == reading.devices.size() - 1)
                seen.push_back(0);
            else
                reading.devices.pop_back(); // seen before, out of the usual order
        }
        expected[metric] = index + 1;
        unsigned char bit = static_cast<unsigned char>(1u << metric);
        if (seen[index] & bit) continue; // the same device from another job: counted once
        seen[index] |= bit;

        FleetDevice& d = reading.devices[index];
        double rate = ratePerSecond(last);
        switch (metric) {
        case kSectorsMetric:
            d.hasSectorsSeries = true;
            d.sectorsDiscarded = counterValue(last.value[1]);
            d.sectorsPerSec = rate;
            break;
        case kDiscardsMetric:
            d.discards = counterValue(last.value[1]);
            d.discardsPerSec = rate;
            break;
        case kDiscardTimeMetric:
            d.discardSecondsPerSec = rate;
            break;
        case kOtherMetric:
            break;
        }
    }
    return true;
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
        if (before && d.discards > before->discards) newDiscards += d.discards - before->discards;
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
