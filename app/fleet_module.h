// The fleet mode lives in a module of its own, kovanleth-fleet.so
// (app/fleet/): its fetch thread, HTTP client, queries and statistics are
// code a watching window never runs, and as part of the program they were
// resident in every window (the kernel maps the cached pages around each
// page of code that runs). This header owns the one entry table between
// program and module and its loading. The program's side of
// app/fleet_source.h (app/fleet_module.cpp) calls through it, and so do the
// fleet's actions (app/monitor_actions.cpp) and the check of the
// --prometheus URL (app/monitor_startup.cpp).
#pragma once

#include "app/fleet_source.h"
#include "stats/activity.h"
#include "stats/fleet.h"
#include "stats/fleet_queries.h"
#include "stats/http_client.h"

#include <ctime>
#include <string>

// Raised whenever the table or the records passed through it change: program
// and module come from one build, and a module left from another is refused
// rather than called with records of another layout.
constexpr unsigned kFleetModuleVersion = 1;

// What the module exports: one function returning this table. Each entry
// keeps the contract of the function of the same name (app/fleet_source.h,
// stats/fleet.h, stats/fleet_queries.h, stats/http_client.h).
struct FleetModuleEntries {
    unsigned version;           // kFleetModuleVersion of the module's build
    unsigned activitySize;      // sizeof(ActivityState), the layout check
    unsigned fleetStateSize;    // sizeof(FleetState)
    unsigned answerSize;        // sizeof(FleetAnswer)
    unsigned planSize;          // sizeof(FleetPlan)
    unsigned healthSize;        // sizeof(FleetHealth)
    unsigned stringSize;        // sizeof(std::string): the same standard library
    const std::string* serverShown; // fleetServerShown once startFleetMode succeeded
    bool (*startFleetMode)(const std::string& serverUrl, const std::string& netrcFile,
                           const std::string& bearerTokenFile, std::string& error);
    bool (*fleetMode)();
    bool (*requestFleetAnswer)(const FleetPlan& plan);
    int (*fleetWakeFd)();
    bool (*fleetAnswerReady)();
    bool (*takeFleetAnswer)(FleetAnswer& answer);
    void (*resetFleet)(ActivityState& state, FleetState& fleet);
    void (*sampleFleet)(ActivityState& state, FleetState& fleet, const FleetReading& reading, bool showAll);
    void (*sampleFleetFigures)(ActivityState& state, FleetState& fleet, const FleetFigures& figures, bool showAll);
    FleetPlan (*nextFleetPlan)(const FleetState& fleet, int top, bool showAll);
    FleetNotice (*noteFleetFailure)(FleetHealth& health, const std::string& server, const std::string& error,
                                    const std::string& failure, std::time_t now);
    std::string (*noteFleetAnswer)(FleetHealth& health, const std::string& server);
    bool (*httpClientAvailable)(std::string& error);
    bool (*checkServerUrl)(const std::string& url, std::string& error);
    std::string (*urlForDisplay)(const std::string& url);
};

// The exported function's name; it takes nothing and returns the table
// (const FleetModuleEntries* ()).
constexpr const char* kFleetModuleEntrySymbol = "kovanleth_fleet_entries";

constexpr const char* kFleetModuleName = "kovanleth-fleet.so";

// Opens the module at path and checks its table.
// RETURNS: the table, or nullptr with error set to one line naming the path
// and the reason (cannot be opened, lacks the entry, from another build).
const FleetModuleEntries* openFleetModule(const std::string& path, std::string& error);

// The module beside the running executable (stats/private_module.h), opened
// once for the process by the main thread and never closed.
// RETURNS: the table, or nullptr with error set to
// "the fleet mode could not be loaded (REASON)".
const FleetModuleEntries* fleetModule(std::string& error);

// The module's table while the fleet mode runs (startFleetMode succeeded).
// Only called where fleetMode() holds.
const FleetModuleEntries& fleetCalls();
