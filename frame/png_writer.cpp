#include "frame/png_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "frame/event_log.h"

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

constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables.t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < kCrcSlices; ++k)
            tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
    return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    const auto& t = kCrcTables.t;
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

// Adler-32 (RFC 1950), a run of bytes at a time: over n bytes p[0..n-1], a
// grows by S = sum of p[i] and b by n * a + n * S - W with W = sum of i * p[i],
// which is what n single steps add. The sums of one run are independent from
// byte to byte (four lanes), so the loop is not held up by the a-then-b
// chain of the byte-wise form. Runs of 5552 bytes keep W within 32 bits.
std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    constexpr std::size_t kRun = 5552;
    constexpr std::uint64_t kModulus = 65521;
    std::uint64_t a = 1;
    std::uint64_t b = 0;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const std::uint32_t n = static_cast<std::uint32_t>(left < kRun ? left : kRun);
        std::uint32_t s[4] = {0, 0, 0, 0};
        std::uint32_t w[4] = {0, 0, 0, 0};
        std::uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                s[k] += p[i + k];
                w[k] += (i + k) * p[i + k];
            }
        }
        for (; i < n; ++i) {
            s[0] += p[i];
            w[0] += i * p[i];
        }
        const std::uint64_t sum = static_cast<std::uint64_t>(s[0]) + s[1] + s[2] + s[3];
        const std::uint64_t weighted = static_cast<std::uint64_t>(w[0]) + w[1] + w[2] + w[3];
        b = (b + n * a + n * sum - weighted) % kModulus;
        a = (a + sum) % kModulus;
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>((b << 16) | a);
}

std::vector<std::uint8_t> buildScanlines(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> scanlines;
    scanlines.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        scanlines.push_back(0);  // filter type: none
        const std::uint8_t* row = rgb.data() + rowBytes * static_cast<std::size_t>(y);
        scanlines.insert(scanlines.end(), row, row + rowBytes);
    }
    return scanlines;
}

// The IDAT chunk: the zlib stream of the scanlines in stored blocks, written
// piece by piece straight from the scanlines (no second copy of the image),
// with the chunk's CRC taken over the same pieces. Same bytes as one chunk
// written by writePngChunk with the whole stream as data.
bool writeStoredIdat(std::FILE* file, const std::vector<std::uint8_t>& data) {
    const std::size_t blocks = data.empty() ? 0 : (data.size() + kMaxStoredBlock - 1) / kMaxStoredBlock;
    const std::size_t streamLength = 2 + blocks * 5 + data.size() + 4;
    std::vector<std::uint8_t> piece;
    appendBigEndian32(piece, static_cast<std::uint32_t>(streamLength));
    piece.insert(piece.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    std::uint32_t crc = updateCrc32(0xFFFFFFFFu, piece.data() + 4, piece.size() - 4);
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) return false;
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t remaining = data.size() - offset;
        const std::size_t length = remaining > kMaxStoredBlock - 1 ? kMaxStoredBlock : remaining;
        const bool final = length == remaining;
        const std::uint8_t head[5] = {static_cast<std::uint8_t>(final ? 0x01 : 0x00),
                                      static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(~length & 0xFF),
                                      static_cast<std::uint8_t>((~length >> 8) & 0xFF)};
        crc = updateCrc32(crc, head, sizeof head);
        crc = updateCrc32(crc, data.data() + offset, length);
        if (std::fwrite(head, 1, sizeof head, file) != sizeof head) return false;
        if (std::fwrite(data.data() + offset, 1, length, file) != length) return false;
        offset += length;
    }
    piece.clear();
    appendBigEndian32(piece, adler32(data));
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
    int fd = inPlace ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : createTemporaryBeside(path, temporaryPath);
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
    ok = ok && writeStoredIdat(file, buildScanlines(width, height, rgb));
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
