// The PNG encoder's checksums on inputs that stress them: an all-white image
// drives the Adler-32 sums to their largest values between two reductions,
// and the CRC of every chunk must match a plain table-driven CRC-32
// (checked by the test reader) for sizes that are and are not a multiple of
// the eight bytes the encoder takes per step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/png_writer.h"
#include "support/png_reader.h"
#include "support/test_support.h"

TEST(PngChecksums, HoldForLargestSumsAndOddLengths) {
    const std::string dir = testsupport::makeScratchDir();
    struct Case {
        int width;
        int height;
        std::uint8_t fill; // 0 = a varying pattern
    };
    for (const Case c : {Case{960, 680, 0xFF}, Case{960, 680, 0}, Case{1, 1, 0xFF}, Case{3, 5, 0}, Case{7, 3, 0xFF}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3, c.fill);
        if (c.fill == 0)
            for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        const std::string path = dir + "/image.png";
        std::string error;
        ASSERT_TRUE(writePngRgb(path, c.width, c.height, rgb, error)) << error;
        testsupport::DecodedPng png;
        std::string problem;
        ASSERT_TRUE(testsupport::decodeStoredPng(testsupport::readFile(path), png, problem)) << problem;
        EXPECT_EQ(png.rgb, rgb);
    }
}
