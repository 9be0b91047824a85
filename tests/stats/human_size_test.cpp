// The size formatter at the unit boundaries, where the step test and printf's
// rounding disagree, and at the top of the 64-bit range; figures held as
// doubles and sector counts past what 64 bits of bytes can hold.
#include "stats/human_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

TEST(FormatHumanSize, Boundaries) {
    const SizeCase cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0K"},
        {1536, "1.5K"},
        {1048575, "1024.0K"}, // below 1024 K before rounding, printed rounded
        {1048576, "1.0M"},
        {2097152, "2.0M"},
        {1073741824ULL * 512, "512.0G"},
        {1099511627776ULL, "1.0T"},
        {1125899906842624ULL, "1.0P"},
        {1125899906842624ULL * 1024, "1024.0P"}, // five steps at most
        {UINT64_MAX, "16384.0P"},
    };
    for (const SizeCase& c : cases) {
        char out[kHumanSizeLength];
        std::memset(out, 'x', sizeof out);
        formatHumanSize(c.bytes, out);
        EXPECT_STREQ(out, c.text) << c.bytes;
    }
}

// The writing against printf's own "%.1f" of the scaled value, for counts of
// every length: near each power of two and of 1024, near the tenths where
// printf's rounding goes up or down (and exact halves, which it rounds to
// the even tenth), and at random. The seed is printed;
// KOVANLETH_SIZES_SEED replays one.
TEST(FormatHumanSize, WritesWhatPrintfWrites) {
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_SIZES_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::printf("human sizes: KOVANLETH_SIZES_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    auto printfs = [](std::uint64_t bytes) {
        char text[kHumanSizeLength];
        if (bytes < 1024) {
            std::snprintf(text, sizeof text, "%lluB", static_cast<unsigned long long>(bytes));
            return std::string(text);
        }
        static const char* const kSuffixes[] = {"K", "M", "G", "T", "P"};
        double x = static_cast<double>(bytes);
        int steps = 0;
        while (x >= 1024.0 && steps < 5) {
            x *= 1.0 / 1024.0;
            ++steps;
        }
        std::snprintf(text, sizeof text, "%.1f%s", x, kSuffixes[steps - 1]);
        return std::string(text);
    };
    std::vector<std::uint64_t> counts;
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t power = std::uint64_t{1} << bit;
        for (std::uint64_t d : {0ULL, 1ULL, 2ULL, 51ULL, 52ULL, 53ULL, 102ULL, 103ULL})
            counts.insert(counts.end(), {power + d, power - d, power * 3 / 2 + d, power * 3 / 2 - d});
    }
    // The halves of a tenth of K, M and G: 51.2, 52428.8 and 53687091.2 bytes
    // from a tenth's edge, and a byte either side.
    for (int step = 1; step <= 3; ++step) {
        const double unit = std::ldexp(1.0, 10 * step);
        for (int tenth = 0; tenth < 200; ++tenth) {
            const double edge = (tenth + 0.5) / 10.0 * unit + unit;
            for (double d : {-1.0, 0.0, 1.0})
                counts.push_back(static_cast<std::uint64_t>(std::floor(edge + d)));
        }
    }
    for (int i = 0; i < 20000; ++i) counts.push_back(random() >> (random() % 64));
    for (std::uint64_t bytes : counts) {
        char out[kHumanSizeLength];
        formatHumanSize(bytes, out);
        ASSERT_EQ(std::string(out), printfs(bytes)) << bytes << " (seed " << seed << ")";
    }
}

// A BUSY% cell against printf's "%.1f%%": random figures of every size a
// device shows, the halves of a tenth (rounded to the even tenth), and what
// no device shows (negative, -0, not a number, infinite), which printf
// writes. The seed is printed; KOVANLETH_SIZES_SEED replays one.
TEST(FormatTenths, WritesWhatPrintfWrites) {
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_SIZES_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::printf("tenths: KOVANLETH_SIZES_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    std::vector<double> figures = {0.0,   -0.0,  0.05, 0.25, 0.35, 2.25,   12.45, 99.95,  99999.9, 99999.95,
                                   -1.25, 1e12,  1.0995116277759999e12, std::nan(""),
                                   std::numeric_limits<double>::infinity(), 4.9e-324};
    for (int i = 0; i < 20000; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 40) - 10);
        figures.push_back(static_cast<double>(random() % 1000000) / 1000000.0 * scale);
        figures.push_back(static_cast<double>(random() % 200000) / 40.0); // many exact halves of a tenth
    }
    for (double x : figures) {
        char want[400];
        std::snprintf(want, sizeof want, "%.1f%%", x);
        char out[kHumanSizeLength];
        formatTenths(x, "%", out);
        ASSERT_STREQ(out, want) << x << " (seed " << seed << ")";
    }
}

TEST(HumanBytes, FractionsNonsenseAndFiguresPast64BitsOfBytes) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0.0, "0B"},
        {0.99, "0B"},
        {-5.0, "0B"},
        {std::nan(""), "0B"},
        {1023.9, "1023B"},
        {1048576.0, "1.0M"},
        {18446744073709549568.0, "16384.0P"}, // the largest double below 2^64
        {18446744073709551616.0, "16384.0P"}, // 2^64 and more: the largest count, not 0B
        {1e300, "16384.0P"},
        {std::numeric_limits<double>::infinity(), "16384.0P"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanBytes(c.bytes), c.text) << c.bytes;
}

TEST(HumanSectors, ProductsPast2To64BytesAreShownHuge) {
    const struct {
        std::uint64_t sectors;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {2, "1.0K"},
        {(std::uint64_t{1} << 55) - 1, "16384.0P"},
        {std::uint64_t{1} << 55, "16384.0P"}, // 2^64 bytes: wrapped to 0B before
        {std::uint64_t{1} << 56, "32768.0P"},
        {UINT64_MAX, "8388608.0P"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanSectors(c.sectors), c.text) << c.sectors;
}

} // namespace
