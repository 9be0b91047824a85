// The kernel-file readers against what may stand in a file's place: a FIFO
// with or without a writer, /dev/zero, a directory, a file beyond any real
// reading. Each read runs in a child process that an alarm ends after five
// seconds, so a reader that waits or spins fails instead of hanging the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool onProcfs(const char* path) {
    struct statfs where;
    return statfs(path, &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

const DeviceCounters* named(const DiskstatsReading& reading, const std::string& name) {
    for (std::size_t i = 0; i < reading.devices.size(); ++i)
        if (name == deviceName(reading, i)) return &reading.devices[i];
    return nullptr;
}

// The sampling step reads /proc/diskstats every second through one kept
// descriptor: each reading must still be the kernel's text of that moment.
TEST(KeptKernelFile, KernelFileStaysOpenAndIsReadAfresh) {
    if (!onProcfs(kDiskstatsPath)) GTEST_SKIP() << "/proc is no procfs here";
    KeptProcFile file;
    DiskstatsReading table;
    ASSERT_NE(readDiskstats(table, file, kDiskstatsPath), DiskstatsUnavailable);
    const int fd = file.fd;
    ASSERT_GE(fd, 0) << "the kernel's file is not kept";
    // A copy keeps nothing of its own, so no descriptor is shared or closed twice.
    const KeptProcFile copy = file;
    EXPECT_EQ(copy.fd, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The reading starts at the file's start wherever the kept descriptor
    // stands: in the middle of its first line, and past its end.
    DiskstatsReading fresh;
    ASSERT_GT(readDiskstats(fresh, kDiskstatsPath), 0);
    for (const off_t at : {off_t{7}, off_t{1} << 20}) {
        ASSERT_EQ(lseek(fd, at, SEEK_SET), at);
        ASSERT_EQ(readDiskstats(table, file, kDiskstatsPath), static_cast<int>(fresh.devices.size())) << at;
        EXPECT_EQ(file.fd, fd);
        for (std::size_t i = 0; i < fresh.devices.size(); ++i)
            EXPECT_STREQ(deviceName(table, i), deviceName(fresh, i)) << "from " << at;
    }

    if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device to read from";
    const std::string dir = testsupport::makeScratchDir();
    ASSERT_TRUE(testsupport::makeSparseFile(dir + "/loop.img", 8 << 20));
    const std::string device = testsupport::attachLoopDevice(dir + "/loop.img");
    if (device.empty()) GTEST_SKIP() << "no loop device can be attached here";
    const std::string name = device.substr(device.rfind('/') + 1);
    ASSERT_NE(readDiskstats(table, file, kDiskstatsPath), DiskstatsUnavailable);
    ASSERT_NE(named(table, name), nullptr) << name;
    const std::uint64_t before = named(table, name)->readsCompleted;
    // Reads past the page cache, each of them counted by the kernel.
    const int disk = open(device.c_str(), O_RDONLY | O_DIRECT);
    ASSERT_GE(disk, 0);
    void* block = nullptr;
    ASSERT_EQ(posix_memalign(&block, 4096, 4096), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pread(disk, block, 4096, static_cast<off_t>(i) * (1 << 20)), 4096);
    std::free(block);
    close(disk);
    ASSERT_NE(readDiskstats(table, file, kDiskstatsPath), DiskstatsUnavailable);
    EXPECT_EQ(file.fd, fd) << "the descriptor was not kept";
    ASSERT_NE(named(table, name), nullptr);
    EXPECT_GE(named(table, name)->readsCompleted, before + 4);
    EXPECT_EQ(std::system(("losetup -d '" + device + "' 2>/dev/null").c_str()), 0);
}

// What is put in the file's place is read from the next reading on, and a
// file that is not the kernel's is opened afresh each time.
TEST(KeptKernelFile, FilesPutInItsPlaceAreSeen) {
    const std::string dir = testsupport::makeScratchDir();
    const std::string first = testsupport::readFile(testsupport::fixturePath("diskstats/kernel-17-counters"));
    const std::string fixture = "  252      16 fixturedisk 10 0 80 1 0 0 0 0 0 1 1 7 0 56 3 0 0\n";

    // A fixture file, replaced by a rename as an editor or a test does it.
    const std::string path = dir + "/diskstats";
    testsupport::writeFile(path, first);
    KeptProcFile file;
    DiskstatsReading table;
    ASSERT_GT(readDiskstats(table, file, path.c_str()), 0);
    EXPECT_EQ(file.fd, -1) << "a file that is not the kernel's is kept";
    EXPECT_NE(named(table, "sda"), nullptr);
    testsupport::writeFile(dir + "/next", fixture);
    ASSERT_EQ(rename((dir + "/next").c_str(), path.c_str()), 0);
    ASSERT_EQ(readDiskstats(table, file, path.c_str()), 1);
    EXPECT_NE(named(table, "fixturedisk"), nullptr);
    // Gone: the reading fails as it did without a kept descriptor.
    ASSERT_EQ(unlink(path.c_str()), 0);
    errno = 0;
    EXPECT_EQ(readDiskstats(table, file, path.c_str()), DiskstatsUnavailable);
    EXPECT_EQ(errno, ENOENT);

    // The kernel's file, with a fixture bound over it while it is kept, and
    // the bind taken away again: in a child of a private mount namespace.
    if (!onProcfs(kDiskstatsPath)) GTEST_SKIP() << "/proc is no procfs here";
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    testsupport::writeFile(dir + "/fixture", fixture);
    const int outcome = inChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 100;
        KeptProcFile kernel;
        DiskstatsReading reading;
        if (readDiskstats(reading, kernel, kDiskstatsPath) == DiskstatsUnavailable || kernel.fd < 0) return 1;
        if (mount((dir + "/fixture").c_str(), kDiskstatsPath, nullptr, MS_BIND, nullptr) != 0) return 100;
        if (readDiskstats(reading, kernel, kDiskstatsPath) != 1 || !named(reading, "fixturedisk")) return 2;
        if (kernel.fd >= 0) return 3;
        if (umount(kDiskstatsPath) != 0) return 100;
        if (readDiskstats(reading, kernel, kDiskstatsPath) == DiskstatsUnavailable || kernel.fd < 0) return 4;
        return !reading.devices.empty() && !named(reading, "fixturedisk") ? 0 : 5;
    });
    if (outcome == 100) GTEST_SKIP() << "no private mount namespace with a bind mount here";
    EXPECT_EQ(outcome, 0) << "1: kernel file not kept, 2: bound fixture not read, 3: fixture kept, "
                             "4: kernel file not read again, 5: reading after the bind is not the kernel's";
}

}  // namespace
