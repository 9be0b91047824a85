// Opening the program's own modules: code that watching this machine never
// runs (the check, the fleet mode and its JSON parser) is built as modules of
// the program's private library directory and opened with dlopen when a run
// asks for it, so that a watching window neither maps it nor keeps it
// resident. This header owns where such a module lies and the opening of one
// by its entry function; each module's header (stats/check_module.h,
// stats/fleet_json_module.h, app/fleet_module.h) owns its entry table and the
// check of it.
#pragma once

#include <string>

// The module's path for the executable at executablePath: the program's
// private library directory relative to its bin/ (../lib/kovanleth as
// installed; the build tree lays the modules out the same way, its
// executables each one folder deep).
std::string privateModulePath(const std::string& executablePath, const char* moduleName);

// The running executable's path (/proc/self/exe).
// RETURNS: false when it cannot be read.
bool ownExecutablePath(std::string& path);

// An opened module: its handle and its entry function, which the caller
// calls as the type its module header gives it.
struct OpenedModule {
    void* handle = nullptr;
    void* entry = nullptr;
};

// Opens the module at path and finds its entry function, entrySymbol.
// RETURNS: the module, or one with no handle and error set to one line naming
// the path and the reason (cannot be opened, lacks the entry); the caller
// checks the entry's table and, when it is from another build, hands the
// module to closePrivateModule.
OpenedModule openPrivateModule(const std::string& path, const char* entrySymbol, std::string& error);

void closePrivateModule(OpenedModule& module);

// "PATH is from another build of kovanleth", the path made safe to print.
std::string fromAnotherBuild(const std::string& path);

// The table of the module at path, as its entry function (entrySymbol, of
// type const Table* ()) returns it, when fromThisBuild(table) says it is of
// this build: its version and the sizes of the records it takes.
// RETURNS: the table, its module open for the rest of the process; or null
// with error set to one line naming the path and the reason
// (openPrivateModule's, or fromAnotherBuild), the module closed again.
template <typename Table, typename FromThisBuild>
const Table* openModuleTable(const std::string& path, const char* entrySymbol, FromThisBuild fromThisBuild,
                             std::string& error) {
    OpenedModule module = openPrivateModule(path, entrySymbol, error);
    if (!module.handle) return nullptr;
    const Table* table = reinterpret_cast<const Table* (*)()>(module.entry)();
    if (!table || !fromThisBuild(*table)) {
        error = fromAnotherBuild(path);
        closePrivateModule(module);
        return nullptr;
    }
    return table;
}

// The path of moduleName beside the running executable (privateModulePath).
// RETURNS: false, with reason "the program's own path is unknown", when the
// executable's path cannot be read.
bool privateModuleBesideExecutable(const char* moduleName, std::string& path, std::string& reason);
