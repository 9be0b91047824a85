// kovanleth --check lives in a module of its own, kovanleth-check.so
// (stats/check/): its verdicts, the reading of the journal and of the
// periodic trim timer and its output formats are code a watching window never
// runs, and as part of the program they were resident in every window (the
// kernel maps the cached pages around each page of code that runs). This
// header owns the one entry table between program and module and the call
// through it; runMonitor (app/monitor_main.cpp) runs the check with
// runCheckModule.
#pragma once

#include "stats/trim_check.h"

#include <cstdio>
#include <string>

// Raised whenever the table or the records passed through it change: program
// and module come from one build, and a module left from another is refused
// rather than called with records of another layout.
constexpr unsigned kCheckModuleVersion = 1;

// What the module exports: one function returning this table.
struct CheckModuleEntries {
    unsigned version;     // kCheckModuleVersion of the module's build
    unsigned rootsSize;   // sizeof(CheckRoots), the layout check
    unsigned outputSize;  // sizeof(CheckOutput)
    unsigned stringSize;  // sizeof(std::string): the same standard library
    // runTrimCheck (stats/trim_check.h) with its contract.
    int (*runCheck)(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err);
};

// The exported function's name; it takes nothing and returns the table
// (const CheckModuleEntries* ()).
constexpr const char* kCheckModuleEntrySymbol = "kovanleth_check_entries";

constexpr const char* kCheckModuleName = "kovanleth-check.so";

// Opens the module at path and checks its table.
// RETURNS: the table, or nullptr with error set to one line naming the path
// and the reason (cannot be opened, lacks the entry, from another build).
const CheckModuleEntries* openCheckModule(const std::string& path, std::string& error);

// runTrimCheck through the module beside the running executable
// (privateModulePath, stats/private_module.h).
// RETURNS: runTrimCheck's status, or 1 after "error: the check could not be
// loaded (REASON)" on err when the module cannot be opened or is from
// another build.
int runCheckModule(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err);
