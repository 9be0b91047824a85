// writePngRgb on small random images (up to 160 x 160, so the stream crosses
// the 65535-byte stored-block limit), decoded back with the tests' independent
// reader (tests/support/png_reader): chunk CRCs, IHDR, the zlib header, stored
// blocks with LEN/NLEN, the Adler-32 and every pixel must match. A second write over the first file
// replaces it whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "frame/png_writer.h"
#include "fuzz_support.h"
#include "support/png_reader.h"

namespace {

// The decoded RGB bytes, or a failure of the property check: the tests' own
// reader checks every CRC, the stored blocks and the Adler-32.
std::vector<std::uint8_t> decode(const std::string& file, int width, int height) {
    testsupport::DecodedPng png;
    std::string problem;
    if (!testsupport::decodeStoredPng(file, png, problem)) fuzzFailure(problem.c_str());
    FUZZ_CHECK(png.width == static_cast<std::uint32_t>(width));
    FUZZ_CHECK(png.height == static_cast<std::uint32_t>(height));
    FUZZ_CHECK(png.chunkTypes.size() >= 3 && png.chunkTypes.front() == "IHDR" && png.chunkTypes.back() == "IEND");
    return png.rgb;
}

std::vector<std::uint8_t> makeImage(FuzzedDataProvider& in, int width, int height) {
    // Pixels from the input, repeated when it runs short, so large images
    // need no large inputs.
    std::vector<std::uint8_t> pattern = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 512));
    if (pattern.empty()) pattern.push_back(0x7F);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()] + i / pattern.size());
    return rgb;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("shot.png");
    FuzzedDataProvider in(data, size);
    for (int round = 0; round < 2; ++round) {
        int width = in.ConsumeIntegralInRange<int>(1, 160);
        int height = in.ConsumeIntegralInRange<int>(1, 160);
        std::vector<std::uint8_t> rgb = makeImage(in, width, height);
        std::string error;
        FUZZ_CHECK(writePngRgb(path, width, height, rgb, error));
        FUZZ_CHECK(error.empty());
        std::string file;
        if (!readScratchFile(path, file)) fuzzFailure("cannot read the PNG back");
        FUZZ_CHECK(decode(file, width, height) == rgb);
    }
    return 0;
}
