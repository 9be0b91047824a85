// The fleet's JSON parsing lives in a module of its own, kovanleth-fleet-json.so
// (stats/fleet_json/), because the JSON library it uses is inline C++ that
// cannot be opened at run time the way libcurl is: watching this machine
// never maps the module or the JSON library, the fleet mode opens the module
// with dlopen when it starts. This header owns the one entry table between
// program and module and the loader; parseFleetAnswer and parseFleetVector
// (stats/fleet.h, stats/fleet_queries.h) call through it, startFleetMode
// (app/fleet_source.h) loads it up front so that a missing module ends the
// start with its error.
#pragma once

#include "stats/fleet.h"
#include "stats/fleet_queries.h"

#include <string>
#include <vector>

// Raised whenever the table or the records passed through it change: program
// and module come from one build, and a module left from another is refused
// rather than called with records of another layout.
constexpr unsigned kFleetJsonVersion = 1;

// What the module exports: one function returning this table. The parsers
// keep the contracts of parseFleetAnswer and parseFleetVector.
struct FleetJsonEntries {
    unsigned version;           // kFleetJsonVersion of the module's build
    unsigned readingSize;       // sizeof(FleetReading), the layout check
    unsigned vectorSampleSize;  // sizeof(FleetVectorSample)
    unsigned stringSize;        // sizeof(std::string): the same standard library
    bool (*parseMatrix)(std::string& body, FleetReading& reading, std::string& error);
    bool (*parseVector)(std::string& body, std::vector<FleetVectorSample>& samples, std::string& error);
};

// The exported function's name; it takes nothing and returns the table
// (const FleetJsonEntries* ()).
constexpr const char* kFleetJsonEntrySymbol = "kovanleth_fleet_json_entries";

constexpr const char* kFleetJsonModuleName = "kovanleth-fleet-json.so";

// Opens the module at path and checks its table.
// RETURNS: the table, or nullptr with error set to one line naming the path
// and the reason (cannot be opened, lacks the entry, from another build).
const FleetJsonEntries* openFleetJsonModule(const std::string& path, std::string& error);

// The module beside the running executable (/proc/self/exe), opened once
// for the process by whichever thread asks first and never closed.
// RETURNS: the table, or nullptr with error set to
// "the fleet's JSON parser could not be loaded (REASON)".
const FleetJsonEntries* fleetJsonEntries(std::string& error);
