#include "stats/fleet_json_module.h"

#include "stats/private_module.h"

namespace {

struct LoadedModule {
    const FleetJsonEntries* entries = nullptr;
    std::string error;
};

LoadedModule loadBesideExecutable() {
    LoadedModule loaded;
    std::string path;
    std::string reason;
    if (privateModuleBesideExecutable(kFleetJsonModuleName, path, reason))
        loaded.entries = openFleetJsonModule(path, reason);
    if (!loaded.entries) loaded.error = "the fleet's JSON parser could not be loaded (" + reason + ")";
    return loaded;
}

} // namespace

const FleetJsonEntries* openFleetJsonModule(const std::string& path, std::string& error) {
    // Kept open for the rest of the process, as a linked library would be:
    // its parsers are thread-local and live until their threads end.
    return openModuleTable<FleetJsonEntries>(
        path, kFleetJsonEntrySymbol,
        [](const FleetJsonEntries& e) {
            return e.version == kFleetJsonVersion && e.readingSize == sizeof(FleetReading) &&
                   e.vectorSampleSize == sizeof(FleetVectorSample) && e.stringSize == sizeof(std::string) &&
                   e.parseMatrix && e.parseVector;
        },
        error);
}

const FleetJsonEntries* fleetJsonEntries(std::string& error) {
    // Loaded once, by whichever thread asks first (a function-local static is
    // initialised exactly once even when threads race for it).
    static const LoadedModule loaded = loadBesideExecutable();
    if (!loaded.entries) error = loaded.error;
    return loaded.entries;
}
