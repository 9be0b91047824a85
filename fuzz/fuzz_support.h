// Scratch files for the fuzz targets that must hand the program a path (the
// diskstats reader, the CSV header check, the PNG writer), and the one way a
// target reports a broken property. Used only by fuzz/*_fuzz.cpp; never part
// of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A private directory under $TMPDIR (or /tmp), made once per process and
// removed at exit with everything in it.
const std::string& scratchDirectory();

// scratchDirectory() + "/" + name.
std::string scratchPath(const std::string& name);

// Replaces the file at path with exactly these bytes; false when it cannot.
bool writeScratchFile(const std::string& path, const void* data, std::size_t size);

// The whole file, or false when it cannot be read.
bool readScratchFile(const std::string& path, std::string& bytes);

// Prints what broke and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fuzzFailure(const char* what);

#define FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) fuzzFailure(__FILE__ ": property failed: " #condition);                              \
    } while (0)
