#include "stats/diskstats.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/spare_room.h"
#include "stats/proc_file.h"

namespace {

// The reader behaves as fgets into a 512-byte buffer followed by sscanf: a line
// longer than 511 bytes arrives in pieces, and every piece is parsed as if it
// were a line (the kernel never prints such lines).
constexpr std::size_t kPieceLength = 511;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kSlack = 16; // for the last 16-byte load of classify

constexpr int kFirstRejectedAbove = 10; // field counts of 10 or less are rejected
constexpr int kDiscardsFrom = 15;
constexpr int kDiscardsMergedFrom = 16;
constexpr int kSectorsDiscardedFrom = 17;
constexpr int kDiscardMsFrom = 18;
constexpr int kFieldsConverted = 20; // two numbers, the name, 17 counters

// Fields of one piece, numbered from 0: the numbers wanted are the device
// number (fields 0 and 1), counter 1 (field 3) and counters 12 to 15, which
// are fields 14 to 17.
struct PieceFields {
    int fields = 0;
    unsigned major = 0;
    unsigned minor = 0;
    char name[64] = {};
    unsigned long long readsCompleted = 0;
    unsigned long long discards = 0;
    unsigned long long discardsMerged = 0;
    unsigned long long sectorsDiscarded = 0;
    unsigned long long discardMs = 0;
};

[[maybe_unused]] bool isScanfSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// scanf itself, for the pieces quickParse leaves to it.
void scanParse(const char* piece, std::size_t length, PieceFields& out) {
    char line[kPieceLength + 1];
    std::memcpy(line, piece, length);
    line[length] = '\0';
    unsigned long long c[17] = {};
    out.fields = std::sscanf(line,
                             "%u %u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                             "%llu %llu %llu",
                             &out.major, &out.minor, out.name, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8],
                             &c[9], &c[10], &c[11], &c[12], &c[13], &c[14], &c[15], &c[16]);
    if (out.fields < 0) out.fields = 0;
    out.readsCompleted = c[0];
    out.discards = c[11];
    out.discardsMerged = c[12];
    out.sectorsDiscarded = c[13];
    out.discardMs = c[14];
}

// The value of the count (1..8) decimal digits that end at end, eight at a
// time without a loop: the bytes before them are read as zeros. The caller
// guarantees that the eight bytes before end can be loaded.
std::uint64_t eightDigits(const char* end, int count) {
    std::uint64_t word = 0;
    std::memcpy(&word, end - 8, sizeof word);
    if (count < 8) {
        const std::uint64_t leading = (std::uint64_t{1} << (8 * (8 - count))) - 1;
        word = (word & ~leading) | (0x3030303030303030ULL & leading);
    }
    word -= 0x3030303030303030ULL;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;
    return (word * 10000 + (word >> 32)) & 0xFFFFFFFFULL;
}

// The value of digits (1..19) decimal digits at p; at least 24 bytes of the
// piece come before p.
unsigned long long digitValue(const char* p, std::size_t digits) {
    const char* end = p + digits;
    const int count = static_cast<int>(digits);
    std::uint64_t value = eightDigits(end, std::min(count, 8));
    if (count > 8) value += eightDigits(end - 8, std::min(count - 8, 8)) * 100000000ULL;
    if (count > 16) value += eightDigits(end - 16, count - 16) * 10000000000000000ULL;
    return value;
}

// One bit per byte of a piece (bit i%64 of word i/64): white space as scanf
// sees it, decimal digits, NUL bytes. A piece is at most 511 bytes.
constexpr int kMaskWords = 8;
struct PieceMasks {
    std::uint64_t space[kMaskWords] = {};
    std::uint64_t digit[kMaskWords] = {};
    std::uint64_t nul[kMaskWords] = {};
};

// The masks of the 16-byte blocks covering length bytes at piece; the caller
// guarantees that 15 bytes past the piece can be loaded.
void classify(const char* piece, std::size_t length, PieceMasks& m) {
    const std::size_t blocks = (length + 15) / 16;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i nul = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 16 * b));
        // x <= k unsigned, as max(x, k) == k. Tab to carriage return are blanks too.
        __m128i controls = _mm_sub_epi8(v, tab);
        __m128i isSpace = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_max_epu8(controls, four), four));
        __m128i offsets = _mm_sub_epi8(v, zero);
        __m128i isDigit = _mm_cmpeq_epi8(_mm_max_epu8(offsets, nine), nine);
        __m128i isNul = _mm_cmpeq_epi8(v, nul);
        const unsigned shift = static_cast<unsigned>(b % 4) * 16;
        m.space[b / 4] |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isSpace))) << shift;
        m.digit[b / 4] |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isDigit))) << shift;
        m.nul[b / 4] |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isNul))) << shift;
    }
#else
    for (std::size_t i = 0; i < blocks * 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (isScanfSpace(c)) m.space[i / 64] |= bit;
        if (c - '0' < 10u) m.digit[i / 64] |= bit;
        if (c == 0) m.nul[i / 64] |= bit;
    }
#endif
}

// The bits below bit `end` of word w.
std::uint64_t bitsBelow(int end, int w) {
    if (end >= (w + 1) * 64) return ~std::uint64_t{0};
    if (end > w * 64) return (std::uint64_t{1} << (end - w * 64)) - 1;
    return 0;
}

// The result scanParse gives, for the pieces the kernel writes: numbers of
// plain digits (at most 19, so none overflows), a name of at most 63
// characters, white space between them. A file of ten thousand devices is
// parsed once a second, which scanf is far too slow for; so is a loop over
// the bytes, whose branch at the end of every number of varying length
// mispredicts. The piece is classified sixteen bytes at a time into bit
// masks, and the fields are found from the masks.
// RETURNS: false, having filled nothing reliable, for any other piece (a sign,
// a letter inside a number, a long number or name); the caller then asks scanf.
bool quickParse(const char* piece, std::size_t length, PieceFields& out) {
    PieceMasks m;
    classify(piece, length, m);
    // scanf sees the piece up to its first NUL; what lies past it is blank here.
    int end = static_cast<int>(length);
    for (int w = 0; w < kMaskWords; ++w) {
        if (m.nul[w] == 0) continue;
        end = std::min(end, w * 64 + __builtin_ctzll(m.nul[w]));
        break;
    }
    std::uint64_t starts[kMaskWords];
    std::uint64_t ends[kMaskWords];
    std::uint64_t bad[kMaskWords];
    std::uint64_t carry = 0;
    for (int w = 0; w < kMaskWords; ++w) {
        const std::uint64_t nonSpace = ~m.space[w] & bitsBelow(end, w);
        const std::uint64_t afterField = (nonSpace << 1) | carry; // the byte before is a field's
        carry = nonSpace >> 63;
        starts[w] = nonSpace & ~afterField;
        ends[w] = ~nonSpace & afterField; // the first blank after a field
        bad[w] = nonSpace & ~m.digit[w];
    }
    // end is below 512, so every field ends inside the masks.

    // Where the first 20 fields start and end, a word of the masks at a time.
    int startAt[kFieldsConverted];
    int endAt[kFieldsConverted];
    int fields = 0;
    for (int w = 0; w < kMaskWords && fields < kFieldsConverted; ++w)
        for (std::uint64_t x = starts[w]; x != 0 && fields < kFieldsConverted; x &= x - 1)
            startAt[fields++] = w * 64 + __builtin_ctzll(x);
    int ended = 0;
    for (int w = 0; w < kMaskWords && ended < fields; ++w)
        for (std::uint64_t x = ends[w]; x != 0 && ended < fields; x &= x - 1) endAt[ended++] = w * 64 + __builtin_ctzll(x);
    if (ended != fields) return false; // cannot be: every field ends inside the masks

    bool tooLong = false;
    for (int f = 0; f < fields; ++f) tooLong |= f != 2 && endAt[f] - startAt[f] > 19;
    if (tooLong) return false;
    if (fields > 2) {
        const int width = endAt[2] - startAt[2];
        if (width > static_cast<int>(sizeof out.name) - 1) return false;
        std::memcpy(out.name, piece + startAt[2], static_cast<std::size_t>(width));
        out.name[width] = '\0';
        // A name may hold anything but blanks.
        for (int w = 0; w < kMaskWords; ++w) bad[w] &= ~(bitsBelow(endAt[2], w) & ~bitsBelow(startAt[2], w));
    }
    // Any other character in a number up to the last field converted would
    // end scanf's conversion there; past that field scanf looks no further.
    const int lastEnd = fields > 0 ? endAt[fields - 1] : 0;
    for (int w = 0; w < kMaskWords; ++w)
        if (bad[w] & bitsBelow(lastEnd, w)) return false;
    // digitValue loads the 24 bytes before a number; the first fields of a
    // piece have fewer before them and are added up digit by digit.
    auto value = [&](int f) {
        const std::size_t digits = static_cast<std::size_t>(endAt[f] - startAt[f]);
        if (startAt[f] >= 24) return digitValue(piece + startAt[f], digits);
        unsigned long long v = 0;
        for (std::size_t i = 0; i < digits; ++i) v = v * 10 + static_cast<unsigned>(piece[startAt[f] + static_cast<int>(i)] - '0');
        return v;
    };
    // scanf stores a device number past 32 bits in its own way: it decides.
    for (int f = 0; f < 2 && f < fields; ++f)
        if (value(f) > 0xFFFFFFFFULL) return false;
    if (fields > 0) out.major = static_cast<unsigned>(value(0));
    if (fields > 1) out.minor = static_cast<unsigned>(value(1));
    if (fields > 3) out.readsCompleted = value(3);
    if (fields > 14) out.discards = value(14);
    if (fields > 15) out.discardsMerged = value(15);
    if (fields > 16) out.sectorsDiscarded = value(16);
    if (fields > 17) out.discardMs = value(17);
    out.fields = fields;
    return true;
}

// Reads until the buffer is full or the file ends, from `offset` bytes into
// the file on, which it moves past what it read. RETURNS: false with errno
// set on a read error.
bool fill(int fd, off_t& offset, char* buffer, std::size_t& have, std::size_t capacity, bool& atEnd) {
    while (!atEnd && have < capacity) {
        const long got = readProcChunkAt(fd, buffer + have, capacity - have, offset);
        if (got < 0) return false;
        if (got == 0) {
            atEnd = true;
            break;
        }
        have += static_cast<std::size_t>(got);
        offset += static_cast<off_t>(got);
    }
    return true;
}

} // namespace

DeviceCounters& addDevice(DiskstatsReading& reading, const char* name) {
    DeviceCounters& record = reading.devices.emplace_back();
    record.nameAt = static_cast<std::uint32_t>(reading.names.size());
    reading.names.append(name, strnlen(name, kDeviceNameLength));
    reading.names.push_back('\0');
    return record;
}

void clearReading(DiskstatsReading& reading) {
    reading.devices.clear();
    reading.names.clear();
}

ReadingIndex::ReadingIndex(const DiskstatsReading& reading, std::size_t count)
    : reading_(reading), count_(std::min(count, reading.devices.size())) {}

const DeviceCounters* ReadingIndex::find(const char* name, std::size_t expectedIndex) {
    if (expectedIndex < count_ && std::strcmp(deviceName(reading_, expectedIndex), name) == 0)
        return &reading_.devices[expectedIndex];
    if (!built_) {
        byName_.resize(count_);
        for (std::size_t i = 0; i < count_; ++i) byName_[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(byName_.begin(), byName_.end(), [this](std::uint32_t a, std::uint32_t b) {
            return std::strcmp(deviceName(reading_, a), deviceName(reading_, b)) < 0;
        });
        built_ = true;
    }
    auto found = std::lower_bound(byName_.begin(), byName_.end(), name, [this](std::uint32_t i, const char* n) {
        return std::strcmp(deviceName(reading_, i), n) < 0;
    });
    if (found == byName_.end() || std::strcmp(deviceName(reading_, *found), name) != 0) return nullptr;
    return &reading_.devices[*found];
}

namespace {

// readDiskstats on an open descriptor, read from its start to its end
// wherever the descriptor stands; the caller closes it.
int readDiskstatsFrom(int fd, DiskstatsReading& table) {
    clearReading(table);
    std::vector<DeviceCounters>& records = table.devices;
    std::size_t total = 0;

    bool sawDiscardCounters = false;
    // Zeroed slack after the data for classify's sixteen-byte loads.
    char buffer[kReadChunk + kSlack];
    std::size_t have = 0;
    bool atEnd = false;
    off_t offset = 0;
    for (;;) {
        const std::size_t before = have;
        if (!fill(fd, offset, buffer, have, kReadChunk, atEnd) || (total += have - before) > kProcFileLimit) {
            // A read error is no end of the file: the reading is not taken.
            const int error = errno;
            clearReading(table);
            errno = total > kProcFileLimit ? EFBIG : error;
            return DiskstatsUnavailable;
        }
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

            // A quarter more room at a time, not twice as much: a large
            // machine's reading is kept twice (reading and baseline), and a
            // steady one reuses the room it has.
            if (records.size() == records.capacity()) records.reserve(records.size() + records.size() / 4 + 16);
            parsed.name[sizeof parsed.name - 1] = '\0';
            // The name and its NUL: room is made for what this one needs, so
            // that names that fill their room exactly (the same machine
            // again) take no new room.
            const std::size_t nameRoom = std::strlen(parsed.name) + 1;
            if (table.names.size() + nameRoom > table.names.capacity())
                table.names.reserve(table.names.size() + table.names.size() / 4 + nameRoom);
            DeviceCounters& record = addDevice(table, parsed.name);
            record.major = parsed.major;
            record.minor = parsed.minor;
            record.readsCompleted = parsed.readsCompleted;
            record.discards = parsed.fields >= kDiscardsFrom ? parsed.discards : 0;
            record.discardsMerged = parsed.fields >= kDiscardsMergedFrom ? parsed.discardsMerged : 0;
            record.sectorsDiscarded = parsed.fields >= kSectorsDiscardedFrom ? parsed.sectorsDiscarded : 0;
            record.discardMs = parsed.fields >= kDiscardMsFrom ? parsed.discardMs : 0;
            if (parsed.fields >= kDiscardMsFrom) sawDiscardCounters = true;
        }
        std::memmove(buffer, buffer + pos, have - pos);
        have -= pos;
        if (atEnd && have == 0) break;
    }

    if (records.empty()) return 0;
    // Room left from a larger reading (or the last step of growth) beyond an
    // eighth is given back: the next reading of the same machine fits.
    if (records.capacity() - records.size() > records.size() / 8 + 16) giveBackSpareRoom(records);
    if (table.names.capacity() - table.names.size() > table.names.size() / 8 + sizeof(PieceFields::name))
        giveBackSpareRoom(table.names);
    int count = static_cast<int>(records.size());
    return sawDiscardCounters ? count : NoDiscardCounters;
}

} // namespace

int readDiskstats(DiskstatsReading& table, const char* path) {
    const int fd = openProcFile(path);
    if (fd < 0) return DiskstatsUnavailable;
    const int result = readDiskstatsFrom(fd, table);
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}

int readDiskstats(DiskstatsReading& table, KeptProcFile& file, const char* path) {
    bool kept = false;
    const int fd = openKeptProcFile(file, path, kept);
    if (fd < 0) return DiskstatsUnavailable;
    const int result = readDiskstatsFrom(fd, table);
    const int error = errno;
    if (!kept) close(fd);
    else if (result == DiskstatsUnavailable) dropKeptProcFile(file);
    errno = error;
    return result;
}

std::vector<std::string> readIoSectorTotals(const char* path) {
    const int fd = openProcFile(path);
    std::FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        return {"0", "0"};
    }
    std::size_t total = 0;

    // Unsigned arithmetic: the totals wrap modulo 2^64 by design.
    std::uint64_t readTotal = 0;
    std::uint64_t writeTotal = 0;
    char line[kPieceLength + 1];
    while (std::fgets(line, sizeof line, file)) {
        if ((total += std::strlen(line)) > kProcFileLimit) break;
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
    // A read error or an endless file gives no totals rather than part of them.
    const bool whole = !std::ferror(file) && total <= kProcFileLimit;
    std::fclose(file);
    if (!whole) return {"0", "0"};
    return {std::to_string(readTotal), std::to_string(writeTotal)};
}
