#include "stats/human_size.h"

#include <cstdio>

void formatHumanSize(std::uint64_t bytes, char out[kHumanSizeLength]) {
    static const char* const kSuffixes[] = {"K", "M", "G", "T", "P"};
    double x = static_cast<double>(bytes);
    if (x < 1024.0) {
        std::snprintf(out, kHumanSizeLength, "%lluB", static_cast<unsigned long long>(bytes));
        return;
    }
    int steps = 0;
    while (x >= 1024.0 && steps < 5) {
        x *= 1.0 / 1024.0;
        ++steps;
    }
    std::snprintf(out, kHumanSizeLength, "%.1f%s", x, kSuffixes[steps - 1]);
}

std::string humanSize(std::uint64_t bytes) {
    char text[kHumanSizeLength];
    formatHumanSize(bytes, text);
    return text;
}
