// The program's side of app/fleet_source.h: the fleet mode's functions
// forward to the module (app/fleet_module.h) once startFleetMode has opened
// it; before that, and when watching this machine, there is no fleet.
#include "app/fleet_module.h"

#include "frame/safe_text.h"
#include "stats/private_module.h"

// The program's own string, separate from the module's; startFleetMode copies the text across.
std::string fleetServerShown;
FleetState fleetState;

namespace {

// Holds the outcome of the one loading attempt, a failure's text included, so that later calls can
// report it again.
struct LoadedModule {
    const FleetModuleEntries* entries = nullptr;
    std::string error;
};

LoadedModule loadBesideExecutable() {
    LoadedModule loaded;
    std::string path;
    std::string reason;
    // The module is opened only when a path was found. After a failure entries stays null, and
    // reason ends up inside the parentheses.
    if (privateModuleBesideExecutable(kFleetModuleName, path, reason)) loaded.entries = openFleetModule(path, reason);
    if (!loaded.entries) loaded.error = "the fleet mode could not be loaded (" + reason + ")";
    return loaded;
}

// The module while the fleet mode runs.
const FleetModuleEntries* running = nullptr;

} // namespace

const FleetModuleEntries* openFleetModule(const std::string& path, std::string& error) {
    // Open for the rest of the process: its fetch thread runs until the end.
    return openModuleTable<FleetModuleEntries>(
        path, kFleetModuleEntrySymbol,
        [](const FleetModuleEntries& e) {
            // The version is compared first, and && stops there on a mismatch, before fields that
            // another version may lay out differently are read. The sizes catch a record that
            // changed while the version number did not. The null checks let callers use each entry
            // without testing it.
            return e.version == kFleetModuleVersion && e.activitySize == sizeof(ActivityState) &&
                   e.fleetStateSize == sizeof(FleetState) && e.answerSize == sizeof(FleetAnswer) &&
                   e.planSize == sizeof(FleetPlan) && e.healthSize == sizeof(FleetHealth) &&
                   e.stringSize == sizeof(std::string) && e.serverShown && e.startFleetMode && e.fleetMode &&
                   e.requestFleetAnswer && e.fleetWakeFd && e.fleetAnswerReady && e.takeFleetAnswer &&
                   e.resetFleet && e.sampleFleet && e.sampleFleetFigures && e.nextFleetPlan && e.noteFleetFailure &&
                   e.noteFleetAnswer && e.httpClientAvailable && e.checkServerUrl && e.urlForDisplay;
        },
        error);
}

const FleetModuleEntries* fleetModule(std::string& error) {
    // Loaded on the first call only; a failed load is kept too and not tried again.
    static const LoadedModule loaded = loadBesideExecutable();
    if (!loaded.entries) error = loaded.error;
    return loaded.entries;
}

const FleetModuleEntries& fleetCalls() { return *running; }

bool fleetMode() { return running && running->fleetMode(); }

bool startFleetMode(const std::string& serverUrl, const std::string& netrcFile, const std::string& bearerTokenFile,
                    std::string& error) {
    const FleetModuleEntries* module = fleetModule(error);
    // When the module loads but its start fails, running stays null, so fleetMode() remains false
    // and the forwarding functions below answer false or -1.
    if (!module || !module->startFleetMode(serverUrl, netrcFile, bearerTokenFile, error)) return false;
    running = module;
    // Copied only now because the module fills its string during its own start.
    fleetServerShown = *module->serverShown;
    return true;
}

// The test of running comes first, so without a fleet the request is simply refused.
bool requestFleetAnswer(const FleetPlan& plan) { return running && running->requestFleetAnswer(plan); }

int fleetWakeFd() { return running ? running->fleetWakeFd() : -1; }

bool fleetAnswerReady() { return running && running->fleetAnswerReady(); }

bool takeFleetAnswer(FleetAnswer& answer) { return running && running->takeFleetAnswer(answer); }
