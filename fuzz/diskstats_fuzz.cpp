// readDiskstats on arbitrary file contents: lines of any length, NUL bytes,
// numbers past 64 bits, names longer than the record holds.
#include <cstring>

#include "fuzz_support.h"
#include "stats/diskstats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("diskstats");
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch diskstats file");

    // One record past the table, filled with a marker: the reader must stop at
    // kMaxDevices and never write beyond it.
    static DeviceCounters table[kMaxDevices + 1];
    std::memset(static_cast<void*>(table), 0, sizeof table);
    std::memset(static_cast<void*>(&table[kMaxDevices]), 0x5A, sizeof table[kMaxDevices]);

    int result = readDiskstats(table, path.c_str());
    FUZZ_CHECK(result == NoDiscardCounters || (result >= 0 && result <= kMaxDevices));
    const unsigned char* guard = reinterpret_cast<const unsigned char*>(&table[kMaxDevices]);
    for (std::size_t i = 0; i < sizeof table[kMaxDevices]; ++i) FUZZ_CHECK(guard[i] == 0x5A);

    int stored = result > 0 ? result : 0;
    if (result == NoDiscardCounters) {
        // Records are in the table: count them by their names.
        while (stored < kMaxDevices && table[stored].name[0] != '\0') ++stored;
        FUZZ_CHECK(stored > 0);
    }
    for (int i = 0; i < stored; ++i) {
        const DeviceCounters& d = table[i];
        FUZZ_CHECK(std::memchr(d.name, '\0', sizeof d.name) != nullptr);
        FUZZ_CHECK(d.name[0] != '\0'); // %s never converts an empty word
        if (result == NoDiscardCounters) FUZZ_CHECK(d.discardMs == 0); // no line reached counter 15
    }
    return 0;
}
