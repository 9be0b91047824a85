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
constexpr std::size_t kSlack = 8;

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
// Length of the run of decimal digits at p, found eight bytes at a time
// without a branch per byte (the lengths of the counters vary from line to
// line, so a byte loop mispredicts at the end of almost every number). The
// caller guarantees that eight bytes past any position of the piece can be
// loaded.
std::size_t digitRun(const char* p) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kTenBelowHigh = 0x7676767676767676ULL; // 0x80 - 10 in every byte
    std::size_t run = 0;
    for (;;) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + run, sizeof word);
        std::uint64_t offsets = word ^ 0x3030303030303030ULL; // digits become 0..9
        // High bit of a byte set when its offset is 10 or more: not a digit.
        std::uint64_t notDigit = (((offsets & kLow7) + kTenBelowHigh) | offsets) & kHigh;
        if (notDigit != 0) return run + static_cast<std::size_t>(__builtin_ctzll(notDigit) / 8);
        run += 8;
    }
}

// The value of digits decimal digits at p (at most 19).
unsigned long long digitValue(const char* p, std::size_t digits) {
    unsigned long long value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + static_cast<unsigned>(p[i] - '0');
    return value;
}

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
        std::size_t digits = digitRun(p);
        if (digits > static_cast<std::size_t>(end - p)) digits = static_cast<std::size_t>(end - p);
        p += digits;
        if (digits == 0 || digits > 19) return false;
        if (p < end && *p != '\0' && !isScanfSpace(static_cast<unsigned char>(*p))) return false;
        if (field == 14) out.discards = digitValue(start, digits);
        else if (field == 16) out.sectorsDiscarded = digitValue(start, digits);
        else if (field == 17) out.discardMs = digitValue(start, digits);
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
    // Zeroed slack after the data for digitRun's eight-byte loads.
    char buffer[kReadChunk + kSlack];
    std::size_t have = 0;
    bool atEnd = false;
    for (;;) {
        have = fill(fd, buffer, have, kReadChunk, atEnd);
        std::memset(buffer + have, 0, kSlack);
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
