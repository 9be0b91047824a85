// A module as a later build of kovanleth would leave it: the entry functions
// of the program's modules, their tables of the version after this build's.
// The tests put it in a module's place to see the program refuse it.
#include "app/fleet_module.h"
#include "stats/check_module.h"

namespace {

int neverCalled(const CheckRoots&, const CheckOutput&, std::FILE*, std::FILE* err) {
    std::fputs("the stale check module ran\n", err);
    return 99;
}

const CheckModuleEntries kStaleCheck = {
    kCheckModuleVersion + 1, sizeof(CheckRoots), sizeof(CheckOutput), sizeof(std::string), neverCalled,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const CheckModuleEntries* kovanleth_check_entries() {
    return &kStaleCheck;
}

// The fleet's table of the next version; its functions are not there, as
// none of them may be called.
extern "C" __attribute__((visibility("default"))) const FleetModuleEntries* kovanleth_fleet_entries() {
    static const FleetModuleEntries stale = [] {
        FleetModuleEntries entries{};
        entries.version = kFleetModuleVersion + 1;
        return entries;
    }();
    return &stale;
}
