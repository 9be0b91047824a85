// The PNG encoder: files decode (with our own reader and with Python's zlib)
// to the pixels written, stored blocks split at 65535 bytes, and a failed
// write never leaves a broken or replaced file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/png_writer.h"
#include "support/png_reader.h"
#include "support/test_support.h"

namespace {

std::vector<std::uint8_t> patternImage(int width, int height) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 7 + y));
            rgb.push_back(static_cast<std::uint8_t>(y * 13));
            rgb.push_back(static_cast<std::uint8_t>(x ^ y ^ 0xA5));
        }
    return rgb;
}

std::vector<std::string> directoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

testsupport::DecodedPng decodeFile(const std::string& path) {
    testsupport::DecodedPng png;
    std::string problem;
    EXPECT_TRUE(testsupport::decodeStoredPng(testsupport::readFile(path), png, problem)) << problem;
    return png;
}

TEST(WritePngRgb, DecodesToThePixelsWrittenRowZeroOnTop) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/shots/today/small.png";  // directories created on the way
    const std::vector<std::uint8_t> rgb = patternImage(5, 3);
    std::string error;
    ASSERT_TRUE(writePngRgb(path, 5, 3, rgb, error)) << error;

    testsupport::DecodedPng png = decodeFile(path);
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.rgb, rgb);
    ASSERT_EQ(png.blocks.size(), 1u);
    EXPECT_TRUE(png.blocks[0].final);
    EXPECT_EQ(png.blocks[0].length, 3u * (1 + 5 * 3));
    EXPECT_EQ(directoryEntries(dir + "/shots/today"), std::vector<std::string>{"small.png"});
}

TEST(WritePngRgb, StandardReaderAgrees) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/python.png";
    const int width = 300;
    const int height = 250;  // over 65535 bytes: several blocks
    const std::vector<std::uint8_t> rgb = patternImage(width, height);
    std::string error;
    ASSERT_TRUE(writePngRgb(path, width, height, rgb, error)) << error;
    testsupport::writeFile(dir + "/expected.rgb", std::string(rgb.begin(), rgb.end()));

    // The scripts' PNG reader: zlib checks the Adler-32 and the stored blocks,
    // crc32 each chunk; the rows must be 8-bit RGB with filter 0.
    const std::string script = R"(
import sys
sys.path.insert(0, sys.argv[3])
from png_file import read_png, rgb_rows
png = read_png(open(sys.argv[1], 'rb').read())
assert rgb_rows(png) == open(sys.argv[2], 'rb').read(), 'pixels differ'
print(png.width, png.height)
)";
    testsupport::RunResult r = testsupport::runProgram(
        {"/usr/bin/python3", "-c", script, path, dir + "/expected.rgb", testsupport::sourcePath("scripts")},
        {"PYTHONDONTWRITEBYTECODE=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "300 250\n");
}

// Chunk checksums take a vector path over long runs and a table path over the
// rest: zlib's crc32 must agree for every length and alignment.
TEST(WritePngChunk, ChecksumsAgreeWithZlibForEveryLength) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/chunks.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1000u, 4096u, 65535u, 65536u, 65551u, 100003u}) lengths.push_back(n);
    std::uint32_t seed = 1;
    for (std::size_t n : lengths) {
        std::vector<std::uint8_t> data(n);
        for (std::uint8_t& b : data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 23);
        }
        ASSERT_TRUE(writePngChunk(file, "tEXt", data));
    }
    ASSERT_EQ(std::fclose(file), 0);
    const std::string script = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, count = 0, 0
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4])
    crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert zlib.crc32(data[pos+4:pos+8+n]) & 0xffffffff == crc, 'crc of %d bytes' % n
    pos += 12 + n; count += 1
print(count)
)";
    testsupport::RunResult r = testsupport::runProgram({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(lengths.size()) + "\n");
}

TEST(WritePngRgb, DefaultWindowSizeGivesTheKnownFileSize) {
    const std::string path = testsupport::makeScratchDir() + "/window.png";
    std::vector<std::uint8_t> rgb(960 * 680 * 3, 0x40);
    std::string error;
    ASSERT_TRUE(writePngRgb(path, 960, 680, rgb, error)) << error;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1959293);

    testsupport::DecodedPng png = decodeFile(path);
    ASSERT_EQ(png.blocks.size(), 30u);
    for (std::size_t i = 0; i < 29; ++i) {
        EXPECT_EQ(png.blocks[i].length, 65535u) << i;
        EXPECT_FALSE(png.blocks[i].final) << i;
    }
    EXPECT_EQ(png.blocks[29].length, 58565u);
    EXPECT_TRUE(png.blocks[29].final);
    EXPECT_EQ(png.scanlines.size(), 1959080u);
}

TEST(WritePngRgb, StoredBlocksSplitAt65535Bytes) {
    struct Case {
        int width;
        int height;  // height * (1 + 3 * width) scanline bytes
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {28, 771, {65535}},            // exactly 65535: one final block
        {85, 256, {65535, 1}},         // 65536: a full block and a final 1-byte block
        {1, 16383, {65532}},           // just under a block
        {28, 1542, {65535, 65535}},    // exactly two full blocks, the second final
    };
    for (const Case& c : cases) {
        const std::string path = testsupport::makeScratchDir() + "/split.png";
        std::string error;
        ASSERT_TRUE(writePngRgb(path, c.width, c.height, patternImage(c.width, c.height), error)) << error;
        testsupport::DecodedPng png = decodeFile(path);
        std::vector<std::size_t> lengths;
        for (const testsupport::StoredBlock& b : png.blocks) lengths.push_back(b.length);
        EXPECT_EQ(lengths, c.lengths) << c.width << "x" << c.height;
        for (std::size_t i = 0; i < png.blocks.size(); ++i)
            EXPECT_EQ(png.blocks[i].final, i + 1 == png.blocks.size()) << c.width << "x" << c.height << " block " << i;
        EXPECT_EQ(png.rgb, patternImage(c.width, c.height));
    }
}

TEST(WritePngRgb, ReplacesAnExistingFileAndFollowsTheUmask) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/again.png";
    testsupport::writeFile(path, "old contents");
    mode_t previous = umask(022);
    std::string error;
    bool written = writePngRgb(path, 4, 4, patternImage(4, 4), error);
    umask(previous);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(decodeFile(path).rgb, patternImage(4, 4));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{"again.png"});
}

TEST(WritePngRgb, UncreatableTargetGivesTheOpenMessage) {
    const std::string dir = testsupport::makeScratchDir();
    testsupport::writeFile(dir + "/plain", "a file, not a directory");
    const std::string path = dir + "/plain/sub/shot.png";
    std::string error;
    EXPECT_FALSE(writePngRgb(path, 4, 4, patternImage(4, 4), error));
    EXPECT_EQ(error, "cannot write screenshot " + path);
}

// A filesystem too small for the image: the write fails part-way.
class FullFilesystem : public ::testing::Test {
protected:
    void SetUp() override {
        mountPoint = testsupport::makeScratchDir();
        if (getuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        testsupport::RunResult r =
            testsupport::runProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint});
        if (r.status != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
        mounted = true;
    }
    void TearDown() override {
        if (mounted) testsupport::runProgram({"/bin/umount", mountPoint});
        rmdir(mountPoint.c_str());
    }
    std::string mountPoint;
    bool mounted = false;
};

TEST_F(FullFilesystem, FailedWriteIsReportedAndKeepsTheOldFile) {
    const std::string path = mountPoint + "/window.png";
    testsupport::writeFile(path, "previous screenshot");
    std::string error;
    std::vector<std::uint8_t> rgb(960 * 680 * 3, 0x80);
    EXPECT_FALSE(writePngRgb(path, 960, 680, rgb, error));
    EXPECT_EQ(error, "cannot write screenshot " + path + ": No space left on device");
    EXPECT_EQ(testsupport::readFile(path), "previous screenshot");
    EXPECT_EQ(directoryEntries(mountPoint), std::vector<std::string>{"window.png"});
}

}  // namespace
