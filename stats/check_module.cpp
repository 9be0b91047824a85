#include "stats/check_module.h"

#include "frame/safe_text.h"
#include "stats/private_module.h"

const CheckModuleEntries* openCheckModule(const std::string& path, std::string& error) {
    OpenedModule module = openPrivateModule(path, kCheckModuleEntrySymbol, error);
    if (!module.handle) return nullptr;
    const CheckModuleEntries* entries = reinterpret_cast<CheckModuleEntryFunction>(module.entry)();
    if (!entries || entries->version != kCheckModuleVersion || entries->rootsSize != sizeof(CheckRoots) ||
        entries->outputSize != sizeof(CheckOutput) || entries->stringSize != sizeof(std::string) ||
        !entries->runCheck) {
        error = safeText(path) + " is from another build of kovanleth";
        closePrivateModule(module);
        return nullptr;
    }
    // Open for the rest of the process, which ends once the check has answered.
    return entries;
}

int runCheckModule(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err) {
    std::string executable;
    std::string reason = "the program's own path is unknown";
    const CheckModuleEntries* entries = nullptr;
    if (ownExecutablePath(executable)) entries = openCheckModule(privateModulePath(executable, kCheckModuleName), reason);
    if (!entries) {
        std::fprintf(err, "error: the check could not be loaded (%s)\n", reason.c_str());
        return 1;
    }
    return entries->runCheck(roots, output, out, err);
}
