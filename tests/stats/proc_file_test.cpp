// The kernel-file readers against what may stand in a file's place: a FIFO
// with or without a writer, /dev/zero, a directory, a file beyond any real
// reading. Each read runs in a child process that an alarm ends after five
// seconds, so a reader that waits or spins fails instead of hanging the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "stats/diskstats.h"
#include "stats/mounts.h"
#include "stats/proc_file.h"
#include "support/test_support.h"

namespace {

// Runs body in a child; its exit code is body's result (0..125), or 128 +
// the signal that ended it (SIGALRM: it waited or spun).
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What each reader makes of path, as one code: 1 + errno of readDiskstats'
// failure (0 when it took a reading), and whether the other two refused.
struct Outcome {
    int diskstatsErrno;  // errno after DiskstatsUnavailable, -1 when it took a reading
    bool totalsZero;     // readIoSectorTotals gave "0", "0"
    bool mountsRefused;  // readMountinfo returned false
};

Outcome readAll(const std::string& path) {
    Outcome outcome{};
    outcome.diskstatsErrno = inChild([&] {
        DiskstatsReading table;
        errno = 0;
        return readDiskstats(table, path.c_str()) == DiskstatsUnavailable ? errno : 126;
    });
    outcome.totalsZero = inChild([&] { return readIoSectorTotals(path.c_str()) == std::vector<std::string>{"0", "0"} ? 0 : 1; }) == 0;
    outcome.mountsRefused = inChild([&] {
        std::vector<MountEntry> mounts;
        return readMountinfo(path, mounts) ? 1 : 0;
    }) == 0;
    return outcome;
}

TEST(KernelFileReaders, RefuseWhatIsNoFileWithoutWaitingOrSpinning) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string lonelyFifo = dir + "/no-writer";
    ASSERT_EQ(mkfifo(lonelyFifo.c_str(), 0600), 0);
    // A writer that keeps the FIFO open and never writes: a blocking read waits forever.
    const std::string silentFifo = dir + "/silent-writer";
    ASSERT_EQ(mkfifo(silentFifo.c_str(), 0600), 0);
    const int holder = open(silentFifo.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // Sparse, so it costs no disk: beyond any real reading by one byte.
    const std::string endless = dir + "/endless";
    {
        const int fd = open(endless.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kProcFileLimit) + 1), 0);
        close(fd);
    }
    struct Case {
        std::string path;
        int diskstatsErrno;
    };
    std::vector<Case> cases = {
        {lonelyFifo, EINVAL},
        {silentFifo, EINVAL},
        {dir, EISDIR},
        {endless, EFBIG},
        {dir + "/missing", ENOENT},
    };
    struct stat zero;
    if (stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode)) cases.push_back({"/dev/zero", EINVAL});
    for (const Case& c : cases) {
        const Outcome outcome = readAll(c.path);
        EXPECT_EQ(outcome.diskstatsErrno, c.diskstatsErrno) << c.path << ": " << std::strerror(c.diskstatsErrno);
        EXPECT_TRUE(outcome.totalsZero) << c.path;
        EXPECT_TRUE(outcome.mountsRefused) << c.path;
    }
    close(holder);
}

TEST(KernelFileReaders, RegularFilesAreReadWhole) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string diskstats = testsupport::fixturePath("diskstats/kernel-17-counters");
    DiskstatsReading table;
    EXPECT_GT(readDiskstats(table, diskstats.c_str()), 0);
    std::string text;
    ASSERT_TRUE(readProcFile(diskstats.c_str(), text));
    EXPECT_EQ(text, testsupport::readFile(diskstats));
    // Exactly at the limit is still a reading.
    const std::string path = dir + "/at-limit";
    testsupport::writeFile(path, std::string(4096, 'a'));
    EXPECT_TRUE(readProcFile(path.c_str(), text, 4096));
    EXPECT_EQ(text.size(), 4096u);
    errno = 0;
    EXPECT_FALSE(readProcFile(path.c_str(), text, 4095));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(text.empty());
}

}  // namespace
