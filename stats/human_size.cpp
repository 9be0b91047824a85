#include "stats/human_size.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// out gets the integer n in decimal followed by the suffix; out holds
// kHumanSizeLength bytes, far more than the 20 digits of a 64-bit count.
void writeCount(std::uint64_t n, const char* suffix, char* out) {
    char* end = std::to_chars(out, out + kHumanSizeLength - 8, n).ptr;
    while (*suffix) *end++ = *suffix++;
    *end = '\0';
}

// x with one decimal as printf's "%.1f" writes it, worked out exactly in
// integers: x is M * 2^E with M an integer of at most 53 bits, so ten
// times x rounds to the nearest integer (a tie to the even one, as printf
// rounds) by a shift and its remainder. Within what the sizes reach (x from
// +0 up to 2^40); anything else (-0 among it) is printf's.
void writeTenths(double x, const char* suffix, char out[kHumanSizeLength]) {
    if (!(x >= 0.0 && x < 1099511627776.0) || std::signbit(x)) {
        std::snprintf(out, kHumanSizeLength, "%.1f%s", x, suffix);
        return;
    }
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    // x = mantissa / 2^shift, with shift at least 13 below 2^40; ten times
    // the mantissa stays below 2^57.
    const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    const std::uint64_t ten = mantissa * 10u;
    std::uint64_t t = 0;
    if (shift < 64) {
        t = ten >> shift;
        const std::uint64_t rest = ten - (t << shift);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (t & 1u) != 0)) ++t;
    }
    char* end = std::to_chars(out, out + kHumanSizeLength - 8, t / 10).ptr;
    *end++ = '.';
    *end++ = static_cast<char>('0' + t % 10);
    while (*suffix) *end++ = *suffix++;
    *end = '\0';
}

// x (at least 1024, at most 2^73: some 8 million P) in steps of 1024.
void formatScaled(double x, char out[kHumanSizeLength]) {
    static const char* const kSuffixes[] = {"K", "M", "G", "T", "P"};
    int steps = 0;
    while (x >= 1024.0 && steps < 5) {
        x *= 1.0 / 1024.0;
        ++steps;
    }
    writeTenths(x, kSuffixes[steps - 1], out);
}

} // namespace

void formatTenths(double x, const char* suffix, char out[kHumanSizeLength]) { writeTenths(x, suffix, out); }

void formatHumanSize(std::uint64_t bytes, char out[kHumanSizeLength]) {
    if (bytes < 1024) {
        writeCount(bytes, "B", out);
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
