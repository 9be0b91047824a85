#include "stats/diskstats.h"

#include <cstdio>
#include <cstring>

namespace {

// fgets into this buffer: a line longer than 511 bytes arrives in pieces, and
// every piece is parsed as if it were a line (the kernel never prints such lines).
constexpr int kLineBufferSize = 512;

constexpr int kFirstRejectedAbove = 10; // field counts of 10 or less are rejected
constexpr int kDiscardsFrom = 15;
constexpr int kSectorsDiscardedFrom = 17;
constexpr int kDiscardMsFrom = 18;

} // namespace

int readDiskstats(DeviceCounters* table, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return DiskstatsUnavailable;

    char line[kLineBufferSize];
    int count = 0;
    bool sawDiscardCounters = false;
    while (count < kMaxDevices && std::fgets(line, sizeof line, file)) {
        unsigned major = 0;
        unsigned minor = 0;
        char name[64] = {};
        unsigned long long c[17] = {};
        // The number of fields converted tells which kernel format the line has.
        int fields = std::sscanf(line,
                                 "%u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                                 "%llu %llu %llu",
                                 &major, &minor, name, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                                 &c[8], &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15], &c[16]);
        if (fields <= kFirstRejectedAbove) continue;

        DeviceCounters& record = table[count++];
        std::memcpy(record.name, name, sizeof record.name);
        record.name[sizeof record.name - 1] = '\0';
        record.discards = fields >= kDiscardsFrom ? c[11] : 0;
        record.sectorsDiscarded = fields >= kSectorsDiscardedFrom ? c[13] : 0;
        record.discardMs = fields >= kDiscardMsFrom ? c[14] : 0;
        if (fields >= kDiscardMsFrom) sawDiscardCounters = true;
    }
    std::fclose(file);

    if (count == 0) return 0;
    return sawDiscardCounters ? count : NoDiscardCounters;
}

std::vector<std::string> readIoSectorTotals(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return {"0", "0"};

    // Unsigned arithmetic: the totals wrap modulo 2^64 by design.
    std::uint64_t readTotal = 0;
    std::uint64_t writeTotal = 0;
    char line[kLineBufferSize];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long major = 0;
        unsigned long long minor = 0;
        char name[64] = {};
        unsigned long long c[7] = {};
        int fields = std::sscanf(line, "%llu %llu %63s %llu %llu %llu %llu %llu %llu %llu", &major, &minor, name,
                                 &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
        if (fields != 10) continue;
        readTotal += c[2];
        writeTotal += c[6];
    }
    std::fclose(file);
    return {std::to_string(readTotal), std::to_string(writeTotal)};
}
