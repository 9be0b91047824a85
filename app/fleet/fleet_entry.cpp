// The fleet mode's module, kovanleth-fleet.so: the fetch thread of
// app/fleet_source.h with its HTTP client, queries and the fleet's
// statistics, built apart from the program, which opens it with dlopen when
// --prometheus asks for it (app/fleet_module.h owns the entry table). The
// module exports that table's function and nothing else.
#include "app/fleet_module.h"

namespace {

const FleetModuleEntries kEntries = {
    kFleetModuleVersion,
    sizeof(ActivityState),
    sizeof(FleetState),
    sizeof(FleetAnswer),
    sizeof(FleetPlan),
    sizeof(FleetHealth),
    sizeof(std::string),
    &fleetServerShown,
    startFleetMode,
    fleetMode,
    requestFleetAnswer,
    fleetWakeFd,
    fleetAnswerReady,
    takeFleetAnswer,
    resetFleet,
    sampleFleet,
    sampleFleetFigures,
    nextFleetPlan,
    noteFleetFailure,
    noteFleetAnswer,
    httpClientAvailable,
    checkServerUrl,
    urlForDisplay,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const FleetModuleEntries* kovanleth_fleet_entries() {
    return &kEntries;
}
