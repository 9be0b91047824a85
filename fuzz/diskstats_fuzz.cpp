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
int scanfReader(const char* path, DiskstatsReading& table) {
    clearReading(table);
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
        DeviceCounters& d = addDevice(table, name);
        d.discards = fields >= 15 ? c[11] : 0;
        d.sectorsDiscarded = fields >= 17 ? c[13] : 0;
        d.discardMs = fields >= 18 ? c[14] : 0;
        saw = saw || fields >= 18;
    }
    std::fclose(in);
    if (table.devices.empty()) return 0;
    return saw ? static_cast<int>(table.devices.size()) : NoDiscardCounters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("diskstats");
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch diskstats file");

    static DiskstatsReading table;
    static DiskstatsReading expected;
    int result = readDiskstats(table, path.c_str());
    const std::vector<DeviceCounters>& got = table.devices;
    FUZZ_CHECK(result == NoDiscardCounters || (result >= 0 && static_cast<std::size_t>(result) == got.size()));
    if (result == NoDiscardCounters) FUZZ_CHECK(!got.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t at = got[i].nameAt;
        FUZZ_CHECK(at < table.names.size());
        if (at >= table.names.size()) break;
        FUZZ_CHECK(std::memchr(table.names.data() + at, '\0', table.names.size() - at) != nullptr);
        FUZZ_CHECK(std::strlen(deviceName(table, i)) <= kDeviceNameLength);
        FUZZ_CHECK(deviceName(table, i)[0] != '\0'); // %s never converts an empty word
        if (result == NoDiscardCounters) FUZZ_CHECK(got[i].discardMs == 0); // no line reached counter 15
    }

    FUZZ_CHECK(scanfReader(path.c_str(), expected) == result);
    FUZZ_CHECK(expected.devices.size() == got.size());
    for (std::size_t i = 0; i < got.size() && i < expected.devices.size(); ++i) {
        FUZZ_CHECK(std::strcmp(deviceName(table, i), deviceName(expected, i)) == 0);
        FUZZ_CHECK(got[i].discards == expected.devices[i].discards);
        FUZZ_CHECK(got[i].sectorsDiscarded == expected.devices[i].sectorsDiscarded);
        FUZZ_CHECK(got[i].discardMs == expected.devices[i].discardMs);
    }
    return 0;
}
