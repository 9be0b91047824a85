// parseFleetAnswer and the fleet sampling step on arbitrary bytes as a
// server's answer. Whatever arrives, the parse gives a reading or a one-line
// error, and a reading gives rows with names, finite rates that are never
// negative, and totals made only of them. The parser is the fleet's JSON
// module beside the target (../lib/kovanleth): without it nothing would be
// fuzzed, so a module that cannot be loaded stops the target at once.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "stats/fleet.h"
#include "stats/fleet_json_module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool moduleLoaded = [] {
        std::string error;
        return fleetJsonEntries(error) != nullptr;
    }();
    FUZZ_CHECK(moduleLoaded);
    std::string body(reinterpret_cast<const char*>(data), size);
    FleetReading reading;
    std::string error;
    if (!parseFleetAnswer(body, reading, error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    static ActivityState state;
    static FleetState fleet;
    sampleFleet(state, fleet, reading, size % 2 == 0);
    double sum = 0.0;
    for (const ActivityRow& row : state.rows) {
        FUZZ_CHECK(row.name[0] != '\0');
        FUZZ_CHECK(std::isfinite(row.bytesPerSec) && row.bytesPerSec >= 0.0);
        FUZZ_CHECK(std::isfinite(row.busyPercent) && row.busyPercent >= 0.0);
        if (row.countsInTotals) sum += row.bytesPerSec;
    }
    FUZZ_CHECK(state.trimHistory.back() == sum || std::fabs(state.trimHistory.back() - sum) <= 1e-9 * sum);
    FUZZ_CHECK(fleet.windowSeconds >= kFleetMinWindowSeconds && fleet.windowSeconds <= kFleetMaxWindowSeconds);
    return 0;
}
