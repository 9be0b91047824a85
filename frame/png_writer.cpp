#include "frame/png_writer.h"

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <wmmintrin.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "frame/directories.h"

namespace {

const std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kMaxStoredBlock = 65535;

void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// CRC-32 of PNG (reflected polynomial EDB88320, all ones in, complemented
// out), sixteen bytes per step with the usual slicing tables: a screenshot is
// two megabytes, and bit by bit the checksum took longer than writing them.
constexpr int kCrcSlices = 16;

struct CrcTables {
    std::uint32_t t[kCrcSlices][256];
};

void fillCrcTables(CrcTables& tables) {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables.t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < kCrcSlices; ++k)
            tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
}

// Filled when the first PNG is written, not at build time: as a constant the
// 16 KiB would lie in the program's file, all of which is resident in a
// window (the kernel maps the file's cached pages around each one touched),
// most of which never writes a PNG; zeroed storage takes no memory until it
// is written. The function-local static fills it once, whichever thread
// (the screenshot's worker or the main thread) comes first.
const CrcTables& crcTables() {
    static CrcTables tables;
    static const bool filled = (fillCrcTables(tables), true);
    (void)filled;
    return tables;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same CRC by carry-less multiplication (PCLMULQDQ), on processors that
// have it: four 16-byte lanes are folded forward 64 bytes at a time, then
// into one lane, which is reduced to 32 bits (Barrett). The constants are
// x^k mod P(x), bit-reflected, for the fold distances 512 +- 32 and
// 128 +- 32 bits and for 64 bits, then P(x) itself and floor(x^64 / P(x)).
// `length` is a multiple of 16, at least 64.
inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul"))) std::uint32_t foldCrc32(std::uint32_t crc, const std::uint8_t* data,
                                                         std::size_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, k1k2, load(data));
        x2 = fold(x2, k1k2, load(data + 16));
        x3 = fold(x3, k1k2, load(data + 32));
        x4 = fold(x4, k1k2, load(data + 48));
        data += 64;
        length -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = fold(x1, k3k4, load(data));
        data += 16;
        length -= 16;
    }
    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool haveCarrylessMultiply() {
    static const bool have = __builtin_cpu_supports("pclmul");
    return have;
}
#endif

std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (length >= 64 && haveCarrylessMultiply()) {
        const std::size_t folded = length & ~static_cast<std::size_t>(15);
        crc = foldCrc32(crc, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    const auto& t = crcTables().t;
    while (length >= 16) {
        const std::uint32_t lo = crc ^ (static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                                        static_cast<std::uint32_t>(data[2]) << 16 |
                                        static_cast<std::uint32_t>(data[3]) << 24);
        crc = t[15][lo & 0xFF] ^ t[14][(lo >> 8) & 0xFF] ^ t[13][(lo >> 16) & 0xFF] ^ t[12][lo >> 24] ^
              t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^ t[7][data[8]] ^ t[6][data[9]] ^
              t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^ t[2][data[13]] ^ t[1][data[14]] ^ t[0][data[15]];
        data += 16;
        length -= 16;
    }
    while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
    return crc;
}

// Adler-32 (RFC 1950), sixteen bytes at a time: over p[0..15], a grows by
// S = sum of p[k] and b by 16 * a + sum of (16 - k) * p[k], which is what
// sixteen single steps add; the inner sums have no chain from byte to byte,
// so the compiler can do them in vector registers. The sums stay in 64 bits
// and are reduced after runs of 5552 bytes, as the byte-wise form does.
struct Adler32 {
    std::uint64_t a = 1;
    std::uint64_t b = 0;
};

void updateAdler32(Adler32& state, const std::uint8_t* p, std::size_t left) {
    constexpr std::size_t kRun = 5552;
    constexpr std::uint64_t kModulus = 65521;
    std::uint64_t a = state.a;
    std::uint64_t b = state.b;
    while (left > 0) {
        const std::size_t n = left < kRun ? left : kRun;
        std::size_t i = 0;
#if defined(__SSE2__)
        // The same sums in vector registers, for the whole run at once: per
        // block j, S_j by psadbw and W_j by pmaddwd, and the sum over blocks
        // of the S_i before block j, which b needs sixteen times.
        const std::size_t blocks = n / 16;
        if (blocks > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero;
            __m128i weighted = zero;
            __m128i before = zero;
            for (std::size_t j = 0; j < blocks; ++j) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
                before = _mm_add_epi32(before, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
            }
            alignas(16) std::uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            const std::uint64_t sum = static_cast<std::uint64_t>(lanes[0]) + lanes[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), before);
            const std::uint64_t prior = static_cast<std::uint64_t>(lanes[0]) + lanes[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), weighted);
            const std::uint64_t w = static_cast<std::uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
            b += 16 * blocks * a + 16 * prior + w;
            a += sum;
            i = 16 * blocks;
        }
#endif
        for (; i + 16 <= n; i += 16) {
            std::uint32_t sum = 0;
            std::uint32_t weighted = 0;
            for (std::uint32_t k = 0; k < 16; ++k) {
                sum += p[i + k];
                weighted += (16 - k) * p[i + k];
            }
            b += 16 * a + weighted;
            a += sum;
        }
        for (; i < n; ++i) {
            a += p[i];
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
        p += n;
        left -= n;
    }
    state.a = a;
    state.b = b;
}

// The IDAT chunk: the zlib stream of the scanlines (each row of the image
// after its filter byte 0) in stored blocks. Each block is put together in
// one block-sized buffer, its CRC and Adler-32 taken there and written: the
// scanlines are never whole in memory. Same bytes as one chunk written by
// writePngChunk with the whole stream as data.
bool writeStoredIdat(std::FILE* file, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t lineBytes = rowBytes + 1;
    const std::size_t total = lineBytes * static_cast<std::size_t>(height);
    const std::size_t blocks = total == 0 ? 0 : (total + kMaxStoredBlock - 1) / kMaxStoredBlock;
    const std::size_t streamLength = 2 + blocks * 5 + total + 4;
    std::vector<std::uint8_t> piece;
    appendBigEndian32(piece, static_cast<std::uint32_t>(streamLength));
    piece.insert(piece.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    std::uint32_t crc = updateCrc32(0xFFFFFFFFu, piece.data() + 4, piece.size() - 4);
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) return false;
    Adler32 adler;
    std::vector<std::uint8_t> block;
    block.reserve(total < kMaxStoredBlock ? total : kMaxStoredBlock);
    std::size_t offset = 0;
    while (offset < total) {
        const std::size_t remaining = total - offset;
        const std::size_t length = remaining > kMaxStoredBlock - 1 ? kMaxStoredBlock : remaining;
        const bool final = length == remaining;
        // The scanline bytes [offset, offset + length).
        block.clear();
        for (std::size_t at = offset; at < offset + length;) {
            const std::size_t row = at / lineBytes;
            const std::size_t column = at % lineBytes;
            if (column == 0) {
                block.push_back(0); // filter type: none
                ++at;
                continue;
            }
            const std::size_t take = std::min(lineBytes - column, offset + length - at);
            const std::uint8_t* from = rgb.data() + row * rowBytes + (column - 1);
            block.insert(block.end(), from, from + take);
            at += take;
        }
        const std::uint8_t head[5] = {static_cast<std::uint8_t>(final ? 0x01 : 0x00),
                                      static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(~length & 0xFF),
                                      static_cast<std::uint8_t>((~length >> 8) & 0xFF)};
        crc = updateCrc32(crc, head, sizeof head);
        crc = updateCrc32(crc, block.data(), block.size());
        updateAdler32(adler, block.data(), block.size());
        if (std::fwrite(head, 1, sizeof head, file) != sizeof head) return false;
        if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) return false;
        offset += length;
    }
    piece.clear();
    appendBigEndian32(piece, static_cast<std::uint32_t>((adler.b << 16) | adler.a));
    crc = updateCrc32(crc, piece.data(), piece.size());
    appendBigEndian32(piece, crc ^ 0xFFFFFFFFu);
    return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
}

// Creates "<path>.tmp-XXXXXX" exclusively; mode 0666 lets the umask decide the
// permissions as for a plainly created file (mkstemp would force 0600).
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
                         static_cast<std::uint64_t>(now.tv_sec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = path + ".tmp-";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            candidate += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporaryPath = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool writePngChunk(std::FILE* file, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> head;
    appendBigEndian32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    std::uint32_t crc = updateCrc32(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(type), 4);
    crc = updateCrc32(crc, data.data(), data.size()) ^ 0xFFFFFFFFu;
    std::vector<std::uint8_t> tail;
    appendBigEndian32(tail, crc);
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file) != data.size()) return false;
    return std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool writePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
                 std::string& error) {
    ensureParentDirectories(path);
    // A device or FIFO is written in place: renaming a temporary file over it
    // would replace the node itself (as root, --screenshot /dev/null would
    // turn /dev/null into a PNG file).
    struct stat target;
    const bool inPlace = stat(path.c_str(), &target) == 0 && (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) ||
                                                             S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode));
    std::string temporaryPath;
    // Without waiting: a FIFO nobody reads answers ENXIO at once instead of
    // holding the program until a reader comes. Once open, writes may wait
    // for a slow reader; a stop signal ends such a wait.
    int fd = inPlace ? ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                     : createTemporaryBeside(path, temporaryPath);
    if (fd < 0 && inPlace && errno == ENXIO && S_ISFIFO(target.st_mode)) {
        error = "cannot write screenshot " + path + ": no reader on this FIFO";
        return false;
    }
    if (fd >= 0 && inPlace) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
            if (!inPlace) unlink(temporaryPath.c_str());
        }
        error = "cannot write screenshot " + path;
        return false;
    }

    std::vector<std::uint8_t> header;
    appendBigEndian32(header, static_cast<std::uint32_t>(width));
    appendBigEndian32(header, static_cast<std::uint32_t>(height));
    header.push_back(8);  // bit depth
    header.push_back(2);  // colour type: truecolour RGB
    header.push_back(0);  // compression method
    header.push_back(0);  // filter method
    header.push_back(0);  // interlace method

    bool ok = std::fwrite(kSignature, 1, sizeof kSignature, file) == sizeof kSignature;
    ok = ok && writePngChunk(file, "IHDR", header);
    ok = ok && writeStoredIdat(file, width, height, rgb);
    ok = ok && writePngChunk(file, "IEND", {});
    ok = ok && std::fflush(file) == 0;
    int savedErrno = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && !inPlace && std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        if (!inPlace) unlink(temporaryPath.c_str());
        error = "cannot write screenshot " + path + ": " + std::strerror(savedErrno);
        return false;
    }
    return true;
}
