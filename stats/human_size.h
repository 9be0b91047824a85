// The one human-readable size formatter of the program ("1023B", "2.0M",
// "16384.0P"), used by the device list, the console table, the status lines and
// the selftest. Pure; never touches X.
#pragma once

#include <cstdint>
#include <string>

constexpr int kHumanSizeLength = 64; // output buffer size, terminator included

// Writes bytes into out: "%lluB" below 1024, otherwise one decimal and K, M, G,
// T or P for one to five steps of 1024 (five steps always give P). The test
// against 1024 comes before printf's rounding, so 1048575 gives "1024.0K".
// Never allocates.
void formatHumanSize(std::uint64_t bytes, char out[kHumanSizeLength]);

// The same text as a string, for the callers that build their lines from
// strings.
std::string humanSize(std::uint64_t bytes);
