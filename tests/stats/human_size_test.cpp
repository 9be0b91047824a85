// The size formatter at the unit boundaries, where the step test and printf's
// rounding disagree, and at the top of the 64-bit range.
#include "stats/human_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

} // namespace
