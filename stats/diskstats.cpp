#include "stats/diskstats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The reader behaves as fgets into a 512-byte buffer followed by sscanf: a line
// longer than 511 bytes arrives in pieces, and every piece is parsed as if it
// were a line (the kernel never prints such lines).
constexpr std::size_t kPieceLength = 511;
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr int kFirstRejectedAbove = 10; // field counts of 10 or less are rejected
constexpr int kDiscardsFrom = 15;
constexpr int kSectorsDiscardedFrom = 17;
constexpr int kDiscardMsFrom = 18;
constexpr int kFieldsConverted = 20; // two numbers, the name, 17 counters

// Fields of one piece, numbered from 0: the counters wanted are counter 12, 14
// and 15, which are fields 14, 16 and 17.
struct PieceFields {
    int fields = 0;
    char name[64] = {};
    unsigned long long discards = 0;
    unsigned long long sectorsDiscarded = 0;
    unsigned long long discardMs = 0;
};

bool isScanfSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// scanf itself, for the pieces quickParse leaves to it.
void scanParse(const char* piece, std::size_t length, PieceFields& out) {
    char line[kPieceLength + 1];
    std::memcpy(line, piece, length);
    line[length] = '\0';
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long c[17] = {};
    out.fields = std::sscanf(line,
                             "%u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                             "%llu %llu %llu",
                             &major, &minor, out.name, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                             &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15], &c[16]);
    if (out.fields < 0) out.fields = 0;
    out.discards = c[11];
    out.sectorsDiscarded = c[13];
    out.discardMs = c[14];
}

// The result scanParse gives, for the pieces the kernel writes: numbers of
// plain digits (at most 19, so none overflows), a name of at most 63
// characters, white space between them. A line of ten thousand devices is
// parsed once a second, which scanf is far too slow for.
// RETURNS: false, having filled nothing reliable, for any other piece (a sign,
// a letter inside a number, a long number or name); the caller then asks scanf.
bool quickParse(const char* piece, std::size_t length, PieceFields& out) {
    const char* p = piece;
    const char* end = piece + length;
    int field = 0;
    for (; field < kFieldsConverted; ++field) {
        // A NUL ends the string scanf would see.
        while (p < end && isScanfSpace(static_cast<unsigned char>(*p))) ++p;
        if (p == end || *p == '\0') break;
        const char* start = p;
        if (field == 2) {
            while (p < end && *p != '\0' && !isScanfSpace(static_cast<unsigned char>(*p))) ++p;
            std::size_t nameLength = static_cast<std::size_t>(p - start);
            if (nameLength > sizeof out.name - 1) return false;
            std::memcpy(out.name, start, nameLength);
            out.name[nameLength] = '\0';
            continue;
        }
        unsigned long long value = 0;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10) value = value * 10 + static_cast<unsigned>(*p++ - '0');
        std::size_t digits = static_cast<std::size_t>(p - start);
        if (digits == 0 || digits > 19) return false;
        if (p < end && *p != '\0' && !isScanfSpace(static_cast<unsigned char>(*p))) return false;
        if (field == 14) out.discards = value;
        else if (field == 16) out.sectorsDiscarded = value;
        else if (field == 17) out.discardMs = value;
    }
    out.fields = field;
    return true;
}

// Reads until the buffer is full or the file ends; read errors count as the end.
std::size_t fill(int fd, char* buffer, std::size_t have, std::size_t capacity, bool& atEnd) {
    while (!atEnd && have < capacity) {
        ssize_t got = read(fd, buffer + have, capacity - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            atEnd = true;
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    return have;
}

} // namespace

int readDiskstats(std::vector<DeviceCounters>& table, const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DiskstatsUnavailable;
    table.clear();

    bool sawDiscardCounters = false;
    char buffer[kReadChunk];
    std::size_t have = 0;
    bool atEnd = false;
    for (;;) {
        have = fill(fd, buffer, have, sizeof buffer, atEnd);
        std::size_t pos = 0;
        while (pos < have) {
            std::size_t left = have - pos;
            std::size_t window = left < kPieceLength ? left : kPieceLength;
            const char* newline = static_cast<const char*>(std::memchr(buffer + pos, '\n', window));
            std::size_t length = 0;
            if (newline) length = static_cast<std::size_t>(newline - (buffer + pos)) + 1;
            else if (window == kPieceLength || atEnd) length = window;
            else break; // the rest of this piece is still in the file

            PieceFields parsed;
            if (!quickParse(buffer + pos, length, parsed)) {
                parsed = PieceFields{};
                scanParse(buffer + pos, length, parsed);
            }
            pos += length;
            if (parsed.fields <= kFirstRejectedAbove) continue;

            table.emplace_back();
            DeviceCounters& record = table.back();
            std::memcpy(record.name, parsed.name, sizeof record.name);
            record.name[sizeof record.name - 1] = '\0';
            record.discards = parsed.fields >= kDiscardsFrom ? parsed.discards : 0;
            record.sectorsDiscarded = parsed.fields >= kSectorsDiscardedFrom ? parsed.sectorsDiscarded : 0;
            record.discardMs = parsed.fields >= kDiscardMsFrom ? parsed.discardMs : 0;
            if (parsed.fields >= kDiscardMsFrom) sawDiscardCounters = true;
        }
        std::memmove(buffer, buffer + pos, have - pos);
        have -= pos;
        if (atEnd && have == 0) break;
    }
    close(fd);

    if (table.empty()) return 0;
    int count = static_cast<int>(table.size());
    return sawDiscardCounters ? count : NoDiscardCounters;
}

std::vector<std::string> readIoSectorTotals(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return {"0", "0"};

    // Unsigned arithmetic: the totals wrap modulo 2^64 by design.
    std::uint64_t readTotal = 0;
    std::uint64_t writeTotal = 0;
    char line[kPieceLength + 1];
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
