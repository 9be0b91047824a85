// The check's module, kovanleth-check.so: kovanleth --check (stats/trim_check.h)
// built apart from the program, which opens it with dlopen when --check asks
// for it (stats/check_module.h owns the entry table). The module exports
// that table's function and nothing else.
#include "stats/check_module.h"

namespace {

int runCheck(const CheckRoots& roots, const CheckOutput& output, std::FILE* out, std::FILE* err) {
    return runTrimCheck(roots, output, out, err);
}

const CheckModuleEntries kEntries = {
    kCheckModuleVersion,
    sizeof(CheckRoots),
    sizeof(CheckOutput),
    sizeof(std::string),
    runCheck,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const CheckModuleEntries* kovanleth_check_entries() {
    return &kEntries;
}
