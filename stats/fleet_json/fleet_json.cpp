// The fleet's JSON module, kovanleth-fleet-json.so: the parsing of the
// Prometheus query API's answers (a matrix of raw samples, an instant vector)
// into the fleet's records, with simdjson. The program opens it with dlopen
// when the fleet mode starts (stats/fleet_json_module.h owns the entry table);
// the module exports that table's function and nothing else. Pure: no
// network, no X; the parsers run on the fleet's fetch thread.
#include "stats/fleet_json_module.h"

#include "frame/safe_text.h"
#include "stats/fleet_labels.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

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

bool sameDevice(const FleetDevice& d, std::string_view instance, std::string_view device) {
    if (!plainFleetLabel(instance) || !plainFleetLabel(device)) {
        std::string shown;
        appendFleetLabel(shown, instance);
        shown += '/';
        appendFleetLabel(shown, device);
        return d.name == shown;
    }
    return d.deviceOffset == instance.size() + 1 && d.name.size() == d.deviceOffset + device.size() &&
           d.name.compare(0, instance.size(), instance) == 0 &&
           d.name.compare(d.deviceOffset, device.size(), device) == 0;
}

// One parser per thread, reused: it keeps the capacity of the largest answer.
thread_local simdjson::dom::parser jsonParser;

// A server's error answer, in its own words on one line, cut between characters.
std::string serverError(simdjson::dom::element doc) {
    std::string_view type;
    std::string_view text;
    if (doc["errorType"].get(type)) type = "unknown";
    if (doc["error"].get(text)) text = "";
    return "server error: " + safeTextCut(type, 40) + ": " + safeTextCut(text, 200);
}

// The result of a successful answer of the given resultType ("matrix",
// "vector"). RETURNS: false with error set for bytes that are not JSON, a
// server's error, or another shape.
bool answerResult(std::string& body, std::string_view type, simdjson::dom::array& result, std::string& error) {
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element doc;
    if (simdjson::error_code e = jsonParser.parse(body.data(), body.size(), false).get(doc)) {
        error = notJsonError(body, simdjson::error_message(e));
        return false;
    }
    std::string_view status;
    if (doc["status"].get(status)) {
        error = "unexpected answer (no status)";
        return false;
    }
    if (status != "success") {
        error = serverError(doc);
        return false;
    }
    std::string_view resultType;
    if (doc["data"]["resultType"].get(resultType) || resultType != type || doc["data"]["result"].get(result)) {
        error = "unexpected answer (no " + std::string(type) + " result)";
        return false;
    }
    return true;
}

bool parseMatrix(std::string& body, FleetReading& reading, std::string& error) {
    reading = FleetReading();
    simdjson::dom::array result;
    if (!answerResult(body, "matrix", result, error)) return false;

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
            appendFleetLabel(fresh.name, instance);
            fresh.name += '/';
            fresh.deviceOffset = fresh.name.size();
            appendFleetLabel(fresh.name, device);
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

// Prometheus writes sample values as strings ("12", "0.5", "NaN", "+Inf").
bool parseValue(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool parseVector(std::string& body, std::vector<FleetVectorSample>& samples, std::string& error) {
    samples.clear();
    simdjson::dom::array result;
    if (!answerResult(body, "vector", result, error)) return false;
    for (simdjson::dom::element element : result) {
        simdjson::dom::object labels;
        simdjson::dom::array pair;
        if (element["metric"].get(labels) || element["value"].get(pair)) {
            error = "unexpected answer (an element without metric or value)";
            return false;
        }
        FleetVectorSample sample;
        for (simdjson::dom::key_value_pair label : labels) {
            std::string_view text;
            if (label.value.get(text)) continue;
            if (label.key == "instance") sample.instance = text;
            else if (label.key == "device") sample.device = text;
            else if (label.key == "kovanleth") sample.figure = text;
            else if (label.key == "verdict") sample.verdict = text;
        }
        auto it = pair.begin();
        std::string_view value;
        if (it == pair.end() || (*it).get(sample.time)) continue;
        ++it;
        if (it == pair.end() || (*it).get(value) || !parseValue(value, sample.value)) continue;
        samples.push_back(std::move(sample));
    }
    return true;
}

const FleetJsonEntries kEntries = {kFleetJsonVersion, sizeof(FleetReading), sizeof(FleetVectorSample),
                                   sizeof(std::string), parseMatrix, parseVector};

} // namespace

extern "C" __attribute__((visibility("default"))) const FleetJsonEntries* kovanleth_fleet_json_entries() {
    return &kEntries;
}
