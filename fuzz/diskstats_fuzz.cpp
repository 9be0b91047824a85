// readDiskstats on arbitrary file contents: lines of any length, NUL bytes,
// numbers past 64 bits, names longer than the record holds.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "stats/diskstats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("diskstats");
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch diskstats file");

    static std::vector<DeviceCounters> table;
    int result = readDiskstats(table, path.c_str());
    FUZZ_CHECK(result == NoDiscardCounters || (result >= 0 && static_cast<std::size_t>(result) == table.size()));
    if (result == NoDiscardCounters) FUZZ_CHECK(!table.empty());
    for (const DeviceCounters& d : table) {
        FUZZ_CHECK(std::memchr(d.name, '\0', sizeof d.name) != nullptr);
        FUZZ_CHECK(d.name[0] != '\0'); // %s never converts an empty word
        if (result == NoDiscardCounters) FUZZ_CHECK(d.discardMs == 0); // no line reached counter 15
    }
    return 0;
}
