// writePngRgb on small random images (up to 160 x 160, so the stream crosses
// the 65535-byte stored-block limit), decoded back here with an independent
// reader: chunk CRCs, IHDR, the zlib header, stored blocks with LEN/NLEN, the
// Adler-32 and every pixel must match. A second write over the first file
// replaces it whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "frame/png_writer.h"
#include "fuzz_support.h"

namespace {

std::uint32_t bigEndian32(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

std::uint32_t crc32Of(const std::string& s, std::size_t at, std::size_t length) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) c = table[(c ^ static_cast<unsigned char>(s[at + i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The decoded RGB bytes, or a failure of the property check.
std::vector<std::uint8_t> decode(const std::string& file, int width, int height) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    FUZZ_CHECK(file.size() >= 8 && file.compare(0, 8, kSignature, 8) == 0);
    std::size_t at = 8;
    std::string idat;
    std::vector<std::string> types;
    while (at < file.size()) {
        FUZZ_CHECK(file.size() - at >= 12);
        std::uint32_t length = bigEndian32(file, at);
        FUZZ_CHECK(file.size() - at - 12 >= length);
        std::string type = file.substr(at + 4, 4);
        FUZZ_CHECK(bigEndian32(file, at + 8 + length) == crc32Of(file, at + 4, 4 + length));
        std::string body = file.substr(at + 8, length);
        if (type == "IHDR") {
            FUZZ_CHECK(length == 13);
            FUZZ_CHECK(bigEndian32(body, 0) == static_cast<std::uint32_t>(width));
            FUZZ_CHECK(bigEndian32(body, 4) == static_cast<std::uint32_t>(height));
            FUZZ_CHECK(body.compare(8, 5, "\x08\x02\x00\x00\x00", 5) == 0); // 8-bit RGB, no interlace
        }
        if (type == "IDAT") idat += body;
        types.push_back(type);
        at += 12 + length;
    }
    FUZZ_CHECK(types.size() >= 3 && types.front() == "IHDR" && types.back() == "IEND");

    // zlib: CMF/FLG, stored blocks, Adler-32 of the inflated data.
    FUZZ_CHECK(idat.size() >= 2 + 4);
    unsigned cmf = static_cast<unsigned char>(idat[0]);
    unsigned flg = static_cast<unsigned char>(idat[1]);
    FUZZ_CHECK((cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0);
    std::string raw;
    std::size_t p = 2;
    for (bool last = false; !last;) {
        FUZZ_CHECK(idat.size() - p >= 5);
        unsigned header = static_cast<unsigned char>(idat[p]);
        FUZZ_CHECK((header >> 1) == 0); // BTYPE 00, byte-aligned
        last = (header & 1) != 0;
        unsigned len = static_cast<unsigned char>(idat[p + 1]) | (static_cast<unsigned char>(idat[p + 2]) << 8);
        unsigned nlen = static_cast<unsigned char>(idat[p + 3]) | (static_cast<unsigned char>(idat[p + 4]) << 8);
        FUZZ_CHECK((len ^ 0xFFFFu) == nlen);
        p += 5;
        FUZZ_CHECK(idat.size() - p >= len);
        raw.append(idat, p, len);
        p += len;
    }
    FUZZ_CHECK(idat.size() - p == 4);
    std::uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521u;
        b = (b + a) % 65521u;
    }
    FUZZ_CHECK(bigEndian32(idat, p) == ((b << 16) | a));

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    FUZZ_CHECK(raw.size() == (rowBytes + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * (rowBytes + 1);
        FUZZ_CHECK(raw[row] == 0); // filter None
        rgb.insert(rgb.end(), raw.begin() + static_cast<long>(row + 1), raw.begin() + static_cast<long>(row + 1 + rowBytes));
    }
    return rgb;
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
