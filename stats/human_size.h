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

// x with one decimal as printf's "%.1f" writes it, then the suffix (a
// BUSY% cell: "12.5%"), into out, without printf's floating-point writing
// for what a figure reaches (not negative, below 2^40). Never allocates.
void formatTenths(double x, const char* suffix, char out[kHumanSizeLength]);

// The same text as a string, for the callers that build their lines from
// strings.
std::string humanSize(std::uint64_t bytes);

// The same text for a byte figure held as a double (a rate, a mean request
// size, a sector count times 512 past 2^64): truncated toward zero; NaN and
// values below 1 give "0B"; what the 64-bit count cannot hold (2^64 and more,
// infinity) is shown as its largest value, "16384.0P", never wrapped round.
std::string humanBytes(double bytes);

// A sector count as bytes (x 512), as formatHumanSize writes them; past 2^55
// sectors the product no longer fits in 64 bits and is written from its true
// value, so the largest count gives "8388608.0P".
std::string humanSectors(std::uint64_t sectors);
