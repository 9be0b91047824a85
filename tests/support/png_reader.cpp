/*
 * Decodes a PNG in two passes: the chunk walk checks each CRC, takes the size from IHDR and joins
 * the IDAT data, then unpackZlib turns that joined stream into scanlines. The filter byte of each
 * row is checked and dropped last, which leaves plain RGB. Results are appended to the caller's
 * DecodedPng, so it must be a fresh one, and after a failure it keeps whatever was decoded up to
 * that point.
 */
#include "support/png_reader.h"

#include <cstring>

namespace testsupport {

namespace {

// Each byte goes through unsigned char first, as a negative char would otherwise set all the
// higher bits. The caller must have checked that four bytes exist at this offset.
std::uint32_t readBig32(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Reflected CRC-32 as PNG uses it, one table lookup per byte. The table is built on the first call
// and kept. A length of zero gives 0, since the initial and the final inversion cancel out.
std::uint32_t tableCrc32(const std::string& s, std::size_t at, std::size_t length) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ static_cast<unsigned char>(s[at + i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Adler-32 with both sums reduced at every byte, so they cannot overflow. The single byte 1 gives
// a = 2 and b = 2, hence 0x00020002; no data gives 1.
std::uint32_t adler(const std::vector<std::uint8_t>& data) {
    std::uint64_t a = 1, b = 0;
    for (std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return static_cast<std::uint32_t>((b << 16) | a);
}

bool unpackZlib(const std::string& z, DecodedPng& png, std::string& problem) {
    // Six bytes are the two of the header and the four of the checksum, the least that any stream
    // needs.
    if (z.size() < 6 || static_cast<unsigned char>(z[0]) != 0x78 || static_cast<unsigned char>(z[1]) != 0x01) {
        problem = "zlib header is not 78 01";
        return false;
    }
    std::size_t at = 2;
    for (;;) {
        if (at + 5 > z.size()) {
            problem = "truncated stored block header";
            return false;
        }
        unsigned char flags = static_cast<unsigned char>(z[at]);
        // Bit 0 marks the final block and the two bits above it give the type, 0 for stored.
        // Stored data ends on a byte boundary, so every block header here starts on a whole byte
        // and must be 0 or 1.
        if ((flags & ~1u) != 0) {
            problem = "not a stored block";
            return false;
        }
        std::size_t len = static_cast<unsigned char>(z[at + 1]) | (static_cast<unsigned char>(z[at + 2]) << 8);
        std::size_t nlen = static_cast<unsigned char>(z[at + 3]) | (static_cast<unsigned char>(z[at + 4]) << 8);
        // The length is stored twice, the second time inverted: 5 is written as 05 00 FA FF, and
        // 0x0005 ^ 0xFFFF gives 0xFFFA.
        if ((len ^ 0xFFFF) != nlen) {
            problem = "stored block length complement mismatch";
            return false;
        }
        at += 5;
        if (at + len > z.size()) {
            problem = "stored block runs past the stream";
            return false;
        }
        png.blocks.push_back({(flags & 1) != 0, len});
        png.scanlines.insert(png.scanlines.end(), z.begin() + static_cast<std::ptrdiff_t>(at),
                             z.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
        if (flags & 1) break;
    }
    // Here the offset is just past the final block, so exactly the four checksum bytes must
    // remain; trailing data is refused as well as missing data.
    if (at + 4 != z.size()) {
        problem = "zlib stream does not end with exactly the Adler-32";
        return false;
    }
    if (readBig32(z, at) != adler(png.scanlines)) {
        problem = "Adler-32 mismatch";
        return false;
    }
    return true;
}

} // namespace

bool decodeStoredPng(const std::string& bytes, DecodedPng& png, std::string& problem) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        problem = "bad signature";
        return false;
    }
    std::size_t at = 8;
    std::string idat;
    while (at < bytes.size()) {
        // Twelve bytes are the frame of an empty chunk: length, type and CRC, four each.
        if (at + 12 > bytes.size()) {
            problem = "truncated chunk";
            return false;
        }
        std::uint32_t length = readBig32(bytes, at);
        if (at + 12 + length > bytes.size()) {
            problem = "chunk runs past the file";
            return false;
        }
        std::string type = bytes.substr(at + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // the 4 added to the length.
        if (readBig32(bytes, at + 8 + length) != tableCrc32(bytes, at + 4, 4 + length)) {
            problem = "CRC mismatch in " + type;
            return false;
        }
        png.chunkTypes.push_back(type);
        if (type == "IHDR") {
            if (length != 13) {
                problem = "IHDR length is not 13";
                return false;
            }
            png.width = readBig32(bytes, at + 8);
            png.height = readBig32(bytes, at + 12);
            const char expected[5] = {8, 2, 0, 0, 0};
            // The constructor with an explicit count is needed because the expected bytes contain
            // zeros, at which a plain C string would end.
            if (bytes.compare(at + 16, 5, std::string(expected, 5)) != 0) {
                problem = "IHDR is not 8-bit RGB, unfiltered, not interlaced";
                return false;
            }
        } else if (type == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, even inside a block
            // header, so it is joined before being unpacked.
            idat += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    if (!unpackZlib(idat, png, problem)) return false;
    // One filter byte and three bytes per pixel: a 2x3 image has rows of 7 bytes, so 21 bytes of
    // scanlines and 18 of RGB.
    const std::size_t row = 1 + 3 * static_cast<std::size_t>(png.width);
    if (png.scanlines.size() != row * png.height) {
        problem = "scanline data does not match the image size";
        return false;
    }
    for (std::size_t y = 0; y < png.height; ++y) {
        if (png.scanlines[y * row] != 0) {
            problem = "a row uses a filter";
            return false;
        }
        png.rgb.insert(png.rgb.end(), png.scanlines.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                       png.scanlines.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return true;
}

} // namespace testsupport
