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

// Bit by bit, without a table: one capture at exit does not need the speed.
std::uint32_t updateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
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

std::vector<std::uint8_t> buildStoredZlibStream(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> stream;
    stream.reserve(data.size() + data.size() / kMaxStoredBlock * 5 + 16);
    stream.push_back(0x78);
    stream.push_back(0x01);
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t remaining = data.size() - offset;
        const std::size_t length = remaining > kMaxStoredBlock - 1 ? kMaxStoredBlock : remaining;
        const bool final = length == remaining;
        stream.push_back(final ? 0x01 : 0x00);
        stream.push_back(static_cast<std::uint8_t>(length & 0xFF));
        stream.push_back(static_cast<std::uint8_t>(length >> 8));
        stream.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        stream.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    appendBigEndian32(stream, adler32(data));
    return stream;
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
    ok = ok && writePngChunk(file, "IDAT", buildStoredZlibStream(buildScanlines(width, height, rgb)));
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
