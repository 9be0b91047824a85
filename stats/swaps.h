// The active swap areas as /proc/swaps lists them: the path of each (a block
// device node or a swap file), its type ("partition" or "file") and its size
// and use in KiB. Read by the check command, for which a device holding
// active swap is in use. The path is a parameter so that tests feed fixture
// files. Never touches X.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kSwapsPath = "/proc/swaps";

struct SwapArea {
    std::string path; // octal escapes decoded ("/dev/nvme0n1p3", "/swap.img")
    std::string type; // "partition" or "file"
    std::uint64_t sizeKiB = 0;
    std::uint64_t usedKiB = 0;
};

// Reads every line after the header that has a path and a type into areas
// (emptied first).
// RETURNS: false when the file cannot be opened or read.
bool readSwaps(const std::string& path, std::vector<SwapArea>& areas);
