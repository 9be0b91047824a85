// The PNG writer on targets that are not regular files: a FIFO (or a device)
// receives the image in place and stays what it was; replacing it by renaming
// a temporary file over it would destroy the node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/png_writer.h"
#include "support/test_support.h"

TEST(PngWriterInPlace, FifoGetsTheImageAndStaysAFifo) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string path = dir + "/shot.png";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened first and non-blocking, so the writer's open does not wait and a
    // 2 x 2 image fits in the pipe without a concurrent reader.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    std::string error;
    const std::vector<std::uint8_t> rgb(2 * 2 * 3, 0x80);
    EXPECT_TRUE(writePngRgb(path, 2, 2, rgb, error)) << error;

    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");

    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Nothing left beside it.
    EXPECT_EQ(testsupport::runProgram({"/bin/sh", "-c", "ls -A '" + dir + "' | wc -l"}).out, "1\n");
}

TEST(PngWriterInPlace, FullDeviceReportsTheErrorAndStaysADevice) {
    struct stat before;
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP() << "no /dev/full";
    std::string error;
    const std::vector<std::uint8_t> rgb(4 * 4 * 3, 0x11);
    EXPECT_FALSE(writePngRgb("/dev/full", 4, 4, rgb, error));
    EXPECT_EQ(error, "cannot write screenshot /dev/full: No space left on device");
    struct stat after;
    ASSERT_EQ(lstat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}
