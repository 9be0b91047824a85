// One fleet answer processed beside the floor of parsing the same bytes with
// the same JSON library. The answer is laid out as Prometheus writes it for
// the fleet's query over 1,000 instances with 10 devices each: the three
// discard counters of every device, five scrapes a second apart (the range a
// 1 s scrape interval settles on). Processing is what happens to every
// answer: parseFleetAnswer on the fetch thread, then sampleFleet, the console
// table (into /dev/null) and the view on the main thread.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <cstdio>
#include <string>

#include "stats/activity.h"
#include "stats/fleet.h"

namespace {

constexpr int kInstances = 1000;
constexpr int kDevicesPerInstance = 10;
constexpr int kScrapes = 5;

const char* const kDeviceNames[kDevicesPerInstance] = {"nvme0n1", "nvme1n1", "sda", "sdb", "sdc",
                                                        "sdd",     "dm-0",    "dm-1", "md0", "vda"};
const char* const kMetrics[] = {"node_disk_discard_time_seconds_total", "node_disk_discarded_sectors_total",
                                "node_disk_discards_completed_total"};

// Series sorted as Prometheus returns them: by metric name, then labels.
std::string recordedAnswer() {
    std::string text = "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[";
    bool first = true;
    char buf[256];
    for (int m = 0; m < 3; ++m) {
        for (int d = 0; d < kDevicesPerInstance; ++d) {
            for (int i = 0; i < kInstances; ++i) {
                if (!first) text += ',';
                first = false;
                std::snprintf(buf, sizeof buf,
                              "{\"metric\":{\"__name__\":\"%s\",\"device\":\"%s\",\"instance\":\"10.%d.%d.%d:9100\","
                              "\"job\":\"node\"},\"values\":[",
                              kMetrics[m], kDeviceNames[d], i / 65536, (i / 256) % 256, i % 256);
                text += buf;
                const double base = 1000.0 * (i * kDevicesPerInstance + d);
                for (int s = 0; s < kScrapes; ++s) {
                    const double t = 1798091865.970 + s;
                    const double v = m == 0 ? (base + s * 7) / 1000.0 : base * 64 + s * 4096.0 * (d + 1);
                    std::snprintf(buf, sizeof buf, "%s[%.3f,\"%.15g\"]", s > 0 ? "," : "", t, v);
                    text += buf;
                }
                text += "]}";
            }
        }
    }
    return text + "]}}";
}

const std::string& answerBytes() {
    static const std::string bytes = recordedAnswer();
    return bytes;
}

std::FILE* devNull() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// The floor: simdjson's DOM parse of the same bytes, parser reused.
void BM_BareParse(benchmark::State& state) {
    std::string body = answerBytes();
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(body.data(), body.size(), false).get(doc)) {
            state.SkipWithError("the recorded answer does not parse");
            break;
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

// Parse, rows and totals, console table, view: one answer's whole processing.
void BM_ProcessAnswer(benchmark::State& state) {
    std::string body = answerBytes();
    ActivityState activity;
    FleetState fleet;
    resetFleet(activity, fleet);
    for (int k = 0; k < kHistoryLength; ++k) recordSample(activity, 1.0e6 * (k % 7), k % 5, 1);
    FleetReading reading;
    std::string error;
    for (auto _ : state) {
        if (!parseFleetAnswer(body, reading, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        sampleFleet(activity, fleet, reading, false);
        std::string summary = printActivityReport(activity, 20, devNull());
        ActivityView view = buildActivityView(activity, 20);
        benchmark::DoNotOptimize(summary);
        benchmark::DoNotOptimize(view);
    }
    state.counters["devices"] = static_cast<double>(reading.devices.size());
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

// The parse alone, for reading the figure above.
void BM_ParseAnswer(benchmark::State& state) {
    std::string body = answerBytes();
    FleetReading reading;
    std::string error;
    for (auto _ : state) {
        if (!parseFleetAnswer(body, reading, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(reading);
    }
}

} // namespace

BENCHMARK(BM_BareParse);
BENCHMARK(BM_ProcessAnswer);
BENCHMARK(BM_ParseAnswer);

BENCHMARK_MAIN();
