// One fleet sample's cost on the client, against a real server, for
// scripts/bench-fleet.sh:
//   fleet_probe SERVER WAY SAMPLES [AT]
// WAY is "computed" (the figures the server computes, as the program asks
// for them), "raw" (every series' samples, worked out here) or "count" (the
// server's own floor: count(node_disk_discarded_sectors_total)). AT, when
// given, is the evaluation time (Unix seconds) of every request. For each
// sample it prints one line: "bytes N ms T cpu-ms C rows R ok|error TEXT",
// with T from the request to the rows ready (parsed and sampled) and C the
// process's CPU time over the sample (all its threads). The raw way is given
// 60 s and 1 GiB instead of the program's 2 s and 64 MiB, so that its
// figures are measured at all.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/monotonic_clock.h"
#include "stats/fleet_queries.h"
#include "stats/http_client.h"

namespace {

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: fleet_probe SERVER computed|raw|count SAMPLES [AT]\n", stderr);
        return 2;
    }
    const std::string server = argv[1];
    const std::string way = argv[2];
    const int samples = std::atoi(argv[3]);
    const double at = argc > 4 ? std::atof(argv[4]) : 0.0;
    std::string error;
    if (!initHttpClient(error)) {
        std::fprintf(stderr, "fleet_probe: %s\n", error.c_str());
        return 1;
    }
    HttpLimits patient;
    patient.totalTimeoutMs = 60000;
    patient.maxBodyBytes = std::size_t{1} << 30;
    ActivityState state;
    FleetState fleet;
    fleet.windowSeconds = 45;
    for (int i = 0; i < samples; ++i) {
        const double cpu0 = cpuMs();
        const double t0 = monotonicSeconds();
        std::size_t bytes = 0;
        bool ok = false;
        if (way == "computed") {
            FleetPlan plan = nextFleetPlan(fleet, 10, false);
            plan.windowSeconds = 45;
            FleetFetch fetch = fetchFleetFigures(server, plan, at);
            bytes = fetch.bytesReceived;
            ok = fetch.ok;
            error = fetch.error;
            if (ok) sampleFleetFigures(state, fleet, fetch.figures, false);
        } else {
            const std::string query = way == "raw" ? fleetQuery(45) : "count(node_disk_discarded_sectors_total)";
            std::string url;
            prometheusQueryUrl(server, query, url, error, at);
            HttpAnswer http = httpGet(url, patient);
            bytes = http.body.size();
            ok = http.ok;
            error = http.error;
            if (ok && way == "raw") {
                FleetReading reading;
                ok = parseFleetAnswer(http.body, reading, error);
                if (ok) sampleFleet(state, fleet, reading, false);
            }
        }
        const double ms = (monotonicSeconds() - t0) * 1e3;
        std::printf("bytes %zu ms %.1f cpu-ms %.2f rows %zu %s %s\n", bytes, ms, cpuMs() - cpu0, state.rows.size(),
                    ok ? "ok" : "error", ok ? "" : error.c_str());
        std::fflush(stdout);
    }
    return 0;
}
