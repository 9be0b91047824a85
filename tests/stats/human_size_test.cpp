// The size formatter at the unit boundaries, where the step test and printf's
// rounding disagree, and at the top of the 64-bit range; figures held as
// doubles and sector counts past what 64 bits of bytes can hold.
#include "stats/human_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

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
