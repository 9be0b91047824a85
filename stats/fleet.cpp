#include "stats/fleet.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr double kSectorBytes = 512.0;

enum FleetMetric { kSectorsMetric = 0, kDiscardsMetric = 1, kDiscardTimeMetric = 2, kOtherMetric = 3 };

struct MetricName {
    const char* name;
    FleetMetric metric;
};

constexpr MetricName kMetrics[] = {
    {"node_disk_discarded_sectors_total", kSectorsMetric},
    {"node_disk_discards_completed_total", kDiscardsMetric},
    {"node_disk_discard_time_seconds_total", kDiscardTimeMetric},
};

FleetMetric metricOf(std::string_view name) {
    for (const MetricName& m : kMetrics)
        if (name == m.name) return m.metric;
    return kOtherMetric;
}

// Prometheus sends sample values as strings ("12345", "NaN", "+Inf").
bool parseSampleValue(std::string_view text, double& value) {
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

// Walks a series' [[time, "value"], ...] keeping the last two samples.
// RETURNS: false when a sample is malformed or a value is not a counter value.
bool lastTwoSamples(simdjson::dom::array values, LastTwo& last) {
    for (simdjson::dom::element sample : values) {
        simdjson::dom::array pair;
        if (sample.get(pair)) return false;
        auto it = pair.begin();
        if (it == pair.end()) return false;
        double time = 0.0;
        if ((*it).get(time)) return false;
        ++it;
        if (it == pair.end()) return false;
        std::string_view text;
        if ((*it).get(text)) return false;
        double value = 0.0;
        if (!parseSampleValue(text, value)) return false;
        last.time[0] = last.time[1];
        last.value[0] = last.value[1];
        last.time[1] = time;
        last.value[1] = value;
        ++last.count;
    }
    return true;
}

// Increase per second between the last two samples; a counter that went down
// restarted (the host rebooted): no rate rather than a negative or huge one.
double ratePerSecond(const LastTwo& last) {
    if (last.count < 2) return 0.0;
    double elapsed = last.time[1] - last.time[0];
    double increase = last.value[1] - last.value[0];
    if (!(elapsed > 0.0) || !(increase > 0.0)) return 0.0;
    return increase / elapsed;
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

} // namespace

std::string fleetQuery(int windowSeconds) {
    return "{__name__=~\"node_disk_(discards_completed|discarded_sectors|discard_time_seconds)_total\"}[" +
           std::to_string(windowSeconds) + "s]";
}

bool parseFleetAnswer(std::string& body, FleetReading& reading, std::string& error) {
    reading = FleetReading();
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element doc;
    if (simdjson::error_code e = answerParser.parse(body.data(), body.size(), false).get(doc)) {
        error = std::string("not JSON (") + simdjson::error_message(e) + ")";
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
        error = "server error: " + std::string(type) + ": " + std::string(text.substr(0, 200));
        return false;
    }
    std::string_view resultType;
    simdjson::dom::array result;
    if (doc["data"]["resultType"].get(resultType) || resultType != "matrix" || doc["data"]["result"].get(result)) {
        error = "unexpected answer (no matrix result)";
        return false;
    }

    std::unordered_map<std::string, std::size_t> byName;
    std::vector<unsigned char> seen; // per device: bit per metric already taken
    std::string key;
    for (simdjson::dom::element series : result) {
        simdjson::dom::object metricLabels;
        simdjson::dom::array values;
        if (series["metric"].get(metricLabels) || series["values"].get(values)) {
            error = "unexpected answer (a series without metric or values)";
            return false;
        }
        std::string_view metricName, instance, device;
        bool haveInstance = false;
        bool haveDevice = false;
        for (simdjson::dom::key_value_pair label : metricLabels) {
            std::string_view text;
            if (label.value.get(text)) continue;
            if (label.key == "__name__")
                metricName = text;
            else if (label.key == "instance") {
                instance = text;
                haveInstance = true;
            } else if (label.key == "device") {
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

        key.assign(instance);
        key += '/';
        key.append(device);
        auto found = byName.find(key);
        std::size_t index;
        if (found == byName.end()) {
            index = reading.devices.size();
            byName.emplace(key, index);
            FleetDevice fresh;
            fresh.name = key;
            fresh.deviceOffset = instance.size() + 1;
            reading.devices.push_back(std::move(fresh));
            seen.push_back(0);
        } else {
            index = found->second;
        }
        unsigned char bit = static_cast<unsigned char>(1u << metric);
        if (seen[index] & bit) continue; // the same device from another job: counted once
        seen[index] |= bit;

        FleetDevice& d = reading.devices[index];
        double rate = ratePerSecond(last);
        switch (metric) {
        case kSectorsMetric:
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
    fleet.previousDiscards.clear();
    fleet.windowSeconds = kFleetFirstWindowSeconds;
}

void sampleFleet(ActivityState& state, FleetState& fleet, const FleetReading& reading, bool showAll) {
    state.rows.clear();
    double byteSum = 0.0;
    double discardRateSum = 0.0;
    std::uint64_t newDiscards = 0;
    std::unordered_map<std::string, std::uint64_t> baseline;
    baseline.reserve(reading.devices.size());
    for (const FleetDevice& d : reading.devices) {
        const char* device = d.name.c_str() + d.deviceOffset;
        auto before = fleet.previousDiscards.find(d.name);
        bool seenBefore = before != fleet.previousDiscards.end();
        std::uint64_t previousCount = seenBefore ? before->second : 0;
        baseline.emplace(d.name, d.discards);

        if (!showAll && (hasPrefix(device, "loop") || hasPrefix(device, "ram"))) continue;
        if (!showAll && d.discards == 0 && d.sectorsDiscarded == 0) continue;

        ActivityRow row;
        std::size_t length = std::min(d.name.size(), sizeof row.name - 1);
        std::memcpy(row.name, d.name.data(), length);
        row.name[length] = '\0';
        row.bytesPerSec = d.sectorsPerSec * kSectorBytes;
        row.busyPercent = d.discardSecondsPerSec * 100.0;
        row.sectorsDiscarded = d.sectorsDiscarded;
        row.discards = d.discards;
        state.rows.push_back(row);

        if (!isBottomDeviceName(device)) continue;
        byteSum += row.bytesPerSec;
        discardRateSum += d.discardsPerSec;
        if (seenBefore && d.discards > previousCount) newDiscards += d.discards - previousCount;
    }
    std::stable_sort(state.rows.begin(), state.rows.end(),
                     [](const ActivityRow& a, const ActivityRow& b) { return a.bytesPerSec > b.bytesPerSec; });
    int count = newDiscards > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(newDiscards);
    recordSample(state, byteSum, discardRateSum, count);
    fleet.previousDiscards.swap(baseline);
    fleet.windowSeconds = nextFleetWindow(fleet.windowSeconds, reading);
}

int nextFleetWindow(int windowSeconds, const FleetReading& reading) {
    // A series that just appeared, or stopped being scraped, has one sample
    // whatever the range; only when no series had two is the range too short.
    int next = windowSeconds;
    if (reading.longestScrapeGap > 0.0)
        next = static_cast<int>(std::ceil(3.0 * reading.longestScrapeGap));
    else if (reading.seriesWithOneSample)
        next = windowSeconds * 2;
    return std::clamp(next, kFleetMinWindowSeconds, kFleetMaxWindowSeconds);
}
