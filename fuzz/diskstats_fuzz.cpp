// readDiskstats on arbitrary file contents: lines of any length, NUL bytes,
// numbers past 64 bits, names longer than the record holds. The reader parses
// kernel-shaped lines itself and leaves the rest to sscanf; on every input it
// must give what fgets and sscanf alone give.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "stats/diskstats.h"

namespace {

// The reader as it was before it parsed lines itself.
int scanfReader(const char* path, std::vector<DeviceCounters>& table) {
    table.clear();
    std::FILE* in = std::fopen(path, "r");
    if (!in) return DiskstatsUnavailable;
    char line[512];
    bool saw = false;
    while (std::fgets(line, sizeof line, in)) {
        unsigned major = 0, minor = 0;
        char name[64] = {};
        unsigned long long c[17] = {};
        int fields = std::sscanf(line,
                                 "%u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                                 "%llu %llu %llu",
                                 &major, &minor, name, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                                 &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15], &c[16]);
        if (fields <= 10) continue;
        DeviceCounters d;
        std::memcpy(d.name, name, sizeof d.name);
        d.discards = fields >= 15 ? c[11] : 0;
        d.sectorsDiscarded = fields >= 17 ? c[13] : 0;
        d.discardMs = fields >= 18 ? c[14] : 0;
        saw = saw || fields >= 18;
        table.push_back(d);
    }
    std::fclose(in);
    if (table.empty()) return 0;
    return saw ? static_cast<int>(table.size()) : NoDiscardCounters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("diskstats");
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch diskstats file");

    static std::vector<DeviceCounters> table;
    static std::vector<DeviceCounters> expected;
    int result = readDiskstats(table, path.c_str());
    FUZZ_CHECK(result == NoDiscardCounters || (result >= 0 && static_cast<std::size_t>(result) == table.size()));
    if (result == NoDiscardCounters) FUZZ_CHECK(!table.empty());
    for (const DeviceCounters& d : table) {
        FUZZ_CHECK(std::memchr(d.name, '\0', sizeof d.name) != nullptr);
        FUZZ_CHECK(d.name[0] != '\0'); // %s never converts an empty word
        if (result == NoDiscardCounters) FUZZ_CHECK(d.discardMs == 0); // no line reached counter 15
    }

    FUZZ_CHECK(scanfReader(path.c_str(), expected) == result);
    FUZZ_CHECK(expected.size() == table.size());
    for (std::size_t i = 0; i < table.size() && i < expected.size(); ++i) {
        FUZZ_CHECK(std::strcmp(table[i].name, expected[i].name) == 0);
        FUZZ_CHECK(table[i].discards == expected[i].discards);
        FUZZ_CHECK(table[i].sectorsDiscarded == expected[i].sectorsDiscarded);
        FUZZ_CHECK(table[i].discardMs == expected[i].discardMs);
    }
    return 0;
}
