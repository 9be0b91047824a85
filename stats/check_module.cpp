/*
 * Finds the module beside the executable, opens it, checks its table and only then calls through
 * it; a failure at either step leaves its reason in one string, printed before returning 1.
 */
#include "stats/check_module.h"

#include "stats/private_module.h"

const CheckModuleEntries* openCheckModule(const std::string& path, std::string& error) {
    // Open for the rest of the process, which ends once the check has answered.
    return openModuleTable<CheckModuleEntries>(
        path, kCheckModuleEntrySymbol,
        [](const CheckModuleEntries& e) {
            // The version is the table's first field and is compared first, so a table of another
            // version is refused before its later fields are read.
            return e.version == kCheckModuleVersion && e.rootsSize == sizeof(CheckRoots) &&
                   e.outputSize == sizeof(CheckOutput) && e.stringSize == sizeof(std::string) && e.runCheck;
        },
        error);
}

int runCheckModule(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err) {
    std::string path;
    std::string reason;
    const CheckModuleEntries* entries = nullptr;
    if (privateModuleBesideExecutable(kCheckModuleName, path, reason)) entries = openCheckModule(path, reason);
    if (!entries) {
        std::fprintf(err, "error: the check could not be loaded (%s)\n", reason.c_str());
        return 1;
    }
    return entries->runCheck(roots, output, out, err);
}
