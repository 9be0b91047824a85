#include "stats/fleet_json_module.h"

#include "frame/safe_text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

// The build sets the installed layout (GNUInstallDirs' library directory);
// this is its default.
#ifndef KOVANLETH_FLEET_JSON_RELATIVE_DIR
#define KOVANLETH_FLEET_JSON_RELATIVE_DIR "../lib/kovanleth"
#endif

namespace {

struct LoadedModule {
    const FleetJsonEntries* entries = nullptr;
    std::string error;
};

LoadedModule loadBesideExecutable() {
    LoadedModule loaded;
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        loaded.error = "the fleet's JSON parser could not be loaded (the program's own path is unknown)";
        return loaded;
    }
    std::string reason;
    loaded.entries = openFleetJsonModule(fleetJsonModulePath(std::string(exe, static_cast<std::size_t>(length))), reason);
    if (!loaded.entries) loaded.error = "the fleet's JSON parser could not be loaded (" + reason + ")";
    return loaded;
}

} // namespace

std::string fleetJsonModulePath(const std::string& executablePath) {
    const std::size_t slash = executablePath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : executablePath.substr(0, slash);
    return directory + "/" KOVANLETH_FLEET_JSON_RELATIVE_DIR "/" + kFleetJsonModuleName;
}

const FleetJsonEntries* openFleetJsonModule(const std::string& path, std::string& error) {
    // The path comes from the file system, which may name it anything.
    const std::string shown = safeText(path);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror names the path itself ("PATH: cannot open shared object file: ...").
        const char* reason = dlerror();
        error = reason ? safeText(reason) : "cannot open " + shown;
        return nullptr;
    }
    void* symbol = dlsym(module, kFleetJsonEntrySymbol);
    if (!symbol) {
        error = shown + " lacks " + kFleetJsonEntrySymbol;
        dlclose(module);
        return nullptr;
    }
    const FleetJsonEntries* entries = reinterpret_cast<FleetJsonEntryFunction>(symbol)();
    if (!entries || entries->version != kFleetJsonVersion || entries->readingSize != sizeof(FleetReading) ||
        entries->vectorSampleSize != sizeof(FleetVectorSample) || entries->stringSize != sizeof(std::string) ||
        !entries->parseMatrix || !entries->parseVector) {
        error = shown + " is from another build of kovanleth";
        dlclose(module);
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
