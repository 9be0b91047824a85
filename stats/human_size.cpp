#include "stats/human_size.h"

#include <cstdint>
#include <cstdio>

namespace {

// x (at least 1024, at most 2^73: some 8 million P) in steps of 1024.
void formatScaled(double x, char out[kHumanSizeLength]) {
    static const char* const kSuffixes[] = {"K", "M", "G", "T", "P"};
    int steps = 0;
    while (x >= 1024.0 && steps < 5) {
        x *= 1.0 / 1024.0;
        ++steps;
    }
    std::snprintf(out, kHumanSizeLength, "%.1f%s", x, kSuffixes[steps - 1]);
}

} // namespace

void formatHumanSize(std::uint64_t bytes, char out[kHumanSizeLength]) {
    if (bytes < 1024) {
        std::snprintf(out, kHumanSizeLength, "%lluB", static_cast<unsigned long long>(bytes));
        return;
    }
    formatScaled(static_cast<double>(bytes), out);
}

std::string humanSize(std::uint64_t bytes) {
    char text[kHumanSizeLength];
    formatHumanSize(bytes, text);
    return text;
}

std::string humanBytes(double bytes) {
    // 2^64 as a double; every smaller double converts exactly as it truncates.
    constexpr double kCountLimit = 18446744073709551616.0;
    if (!(bytes >= 1.0)) return humanSize(0);
    if (bytes >= kCountLimit) return humanSize(UINT64_MAX);
    return humanSize(static_cast<std::uint64_t>(bytes));
}

std::string humanSectors(std::uint64_t sectors) {
    constexpr std::uint64_t kLargestExact = UINT64_MAX / 512;
    if (sectors <= kLargestExact) return humanSize(sectors * 512);
    char text[kHumanSizeLength];
    formatScaled(static_cast<double>(sectors) * 512.0, text);
    return text;
}
