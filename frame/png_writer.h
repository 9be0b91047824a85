// The PNG encoder of the screenshot: 8-bit RGB, unfiltered rows, the image in
// stored (uncompressed) DEFLATE blocks of one zlib stream. Called by
// captureWindowPng (frame/screenshot.h); never touches X and uses no
// compression library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes rgb (width * height * 3 bytes, rows top to bottom, pixels red, green,
// blue) as a PNG file at path, creating missing parent directories. The file is
// written beside the target under a temporary name and renamed into place only
// when every write, the flush and the close succeeded, so a failed write never
// leaves a truncated PNG or replaces an existing one. Returns false with error
// set to "cannot write screenshot <path>" when the file cannot be created,
// "cannot write screenshot <path>: no reader on this FIFO" for a FIFO that
// nobody reads (the open never waits for one), or "cannot write screenshot
// <path>: <strerror>" when writing it failed.
// rgb must hold at least width * height * 3 bytes.
bool writePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
                 std::string& error);

// Writes one chunk: big-endian data length, the 4-character type, the data,
// and the CRC-32 of type and data. Returns false when a write failed (errno
// tells why).
bool writePngChunk(std::FILE* file, const char* type, const std::vector<std::uint8_t>& data);
