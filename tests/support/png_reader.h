// Test-side reader for the screenshot PNGs: walks the chunks, checks every
// CRC-32 and the zlib Adler-32 with its own table-driven code, and unpacks the
// stored DEFLATE blocks. Used by the PNG writer and screenshot tests; knows
// nothing of the program's encoder and reads nothing but stored blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct StoredBlock {
    bool final = false;
    std::size_t length = 0;
};

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::string> chunkTypes;   // in file order
    std::vector<StoredBlock> blocks;       // of the zlib stream in IDAT
    std::vector<std::uint8_t> scanlines;   // with the filter bytes
    std::vector<std::uint8_t> rgb;         // filter bytes removed
};

// False with problem set when the file is not a well-formed PNG of this kind.
bool decodeStoredPng(const std::string& bytes, DecodedPng& png, std::string& problem);

} // namespace testsupport
