#include "stats/fleet_json_module.h"

#include "frame/safe_text.h"
#include "stats/private_module.h"

namespace {

struct LoadedModule {
    const FleetJsonEntries* entries = nullptr;
    std::string error;
};

LoadedModule loadBesideExecutable() {
    LoadedModule loaded;
    std::string exe;
    if (!ownExecutablePath(exe)) {
        loaded.error = "the fleet's JSON parser could not be loaded (the program's own path is unknown)";
        return loaded;
    }
    std::string reason;
    loaded.entries = openFleetJsonModule(fleetJsonModulePath(exe), reason);
    if (!loaded.entries) loaded.error = "the fleet's JSON parser could not be loaded (" + reason + ")";
    return loaded;
}

} // namespace

std::string fleetJsonModulePath(const std::string& executablePath) {
    return privateModulePath(executablePath, kFleetJsonModuleName);
}

const FleetJsonEntries* openFleetJsonModule(const std::string& path, std::string& error) {
    OpenedModule module = openPrivateModule(path, kFleetJsonEntrySymbol, error);
    if (!module.handle) return nullptr;
    const FleetJsonEntries* entries = reinterpret_cast<FleetJsonEntryFunction>(module.entry)();
    if (!entries || entries->version != kFleetJsonVersion || entries->readingSize != sizeof(FleetReading) ||
        entries->vectorSampleSize != sizeof(FleetVectorSample) || entries->stringSize != sizeof(std::string) ||
        !entries->parseMatrix || !entries->parseVector) {
        error = safeText(path) + " is from another build of kovanleth";
        closePrivateModule(module);
        return nullptr;
    }
    // Kept open for the rest of the process, as a linked library would be:
    // its parsers are thread-local and live until their threads end.
    return entries;
}

const FleetJsonEntries* fleetJsonEntries(std::string& error) {
    // Loaded once, by whichever thread asks first (a function-local static is
    // initialised exactly once even when threads race for it).
    static const LoadedModule loaded = loadBesideExecutable();
    if (!loaded.entries) error = loaded.error;
    return loaded.entries;
}
