// Real discards through a real storage stack, counted by the real program: a
// loop device over an image with two partitions (sfdisk, losetup -P, partx),
// ext4 made on the first and mounted with online discard in a private mount
// namespace, the second discarded step by step with blkdiscard. The monitor,
// watching every device, lists the partitions and the loop device each with
// its own rate, and its Stop summary counts each discard once: the loop
// device's own count, not that plus its partitions'. Needs root, the loop
// driver and the tools; skips otherwise, and always detaches what it attached.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/test_support.h"

namespace {

constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
constexpr int kControlY = 562;
constexpr int kShowAllX = 200;
constexpr int kStopX = 420;

// Discards completed (counter 12) by device name, from the kernel.
std::map<std::string, unsigned long long> kernelDiscards() {
    std::map<std::string, unsigned long long> counts;
    std::ifstream in("/proc/diskstats");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string major, minor, name;
        fields >> major >> minor >> name;
        std::vector<unsigned long long> c;
        for (unsigned long long v; fields >> v;) c.push_back(v);
        if (c.size() >= 12) counts[name] = c[11];
    }
    return counts;
}

// Bottom of a stack as sysfs says, read here independently of the program:
// no "partition" file and nothing in slaves/.
bool isBottom(const std::string& device) {
    const std::string dir = "/sys/class/block/" + device;
    struct stat info {};
    if (stat((dir + "/partition").c_str(), &info) == 0) return false;
    int status = 0;
    FILE* pipe = popen(("ls -A '" + dir + "/slaves' 2>/dev/null").c_str(), "r");
    if (!pipe) return true;
    char buf[64];
    bool any = std::fgets(buf, sizeof buf, pipe) != nullptr;
    status = pclose(pipe);
    (void)status;
    return !any;
}

bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The DISCARD/s texts of device's rows in the console tables of text.
std::vector<std::string> ratesOf(const std::string& text, const std::string& device) {
    std::vector<std::string> rates;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, rate;
        fields >> name >> rate;
        if (name == device) rates.push_back(rate);
    }
    return rates;
}

struct StackDiscardE2E : ::testing::Test {
    Display* display = nullptr;
    testsupport::MonitorProcess process;
    std::string scratch;
    std::string loopDevice; // /dev/loopN once attached

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mount";
        if (std::system("for t in losetup sfdisk partx mkfs.ext4 blkdiscard unshare mount; do "
                        "command -v $t >/dev/null 2>&1 || exit 1; done") != 0)
            GTEST_SKIP() << "losetup, sfdisk, partx, mkfs.ext4, blkdiscard, unshare or mount is missing";
        if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        scratch = testsupport::makeScratchDir();
        const std::string image = scratch + "/disk.img";
        ASSERT_TRUE(testsupport::makeSparseFile(image, 96 << 20));
        ASSERT_EQ(std::system(("printf 'label: dos\\n,40M\\n,\\n' | sfdisk -q '" + image + "' >/dev/null 2>&1").c_str()), 0);
        loopDevice = testsupport::attachLoopDevice(image, true);
        if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
        if (!pathExists(part(1))) {
            if (std::system(("partx -a '" + loopDevice + "' >/dev/null 2>&1").c_str()) != 0) {
            }
        }
        for (int i = 0; i < 50 && !(pathExists(part(1)) && pathExists(part(2))); ++i) usleep(100000);
        if (!pathExists(part(1)) || !pathExists(part(2))) GTEST_SKIP() << "no partition nodes for " << loopDevice;
    }

    std::string part(int n) const { return loopDevice + "p" + std::to_string(n); }

    void TearDown() override {
        testsupport::stopMonitor(process);
        if (!loopDevice.empty()) {
            const std::string detach = "losetup -d '" + loopDevice + "'";
            EXPECT_EQ(std::system(detach.c_str()), 0) << "could not detach " << loopDevice;
        }
        if (display) XCloseDisplay(display);
        if (!scratch.empty() && scratch != "/tmp") {
            unlink((scratch + "/disk.img").c_str());
            rmdir((scratch + "/mnt").c_str());
            rmdir(scratch.c_str());
        }
    }
};

TEST_F(StackDiscardE2E, StopSummaryCountsEachDiscardOnce) {
    const std::string name = loopDevice.substr(std::string("/dev/").size());
    const std::vector<Window> before = testsupport::monitorWindows(display);
    ASSERT_TRUE(testsupport::startMonitor(process, {}, {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE"}));
    const Window window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
    ASSERT_NE(window, 0u) << process.err;

    // Loop devices are listed only with "Show all"; ticking it takes the
    // baseline, which already holds the loop device and its partitions. The
    // kernel's counters are read around the program's whole window.
    const std::map<std::string, unsigned long long> kernelBefore = kernelDiscards();
    ASSERT_TRUE(testsupport::clickInWindow(window, kShowAllX, kControlY));
    std::size_t mark = process.out.size();
    ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, mark, 6.0)) << process.out.substr(mark);
    ASSERT_TRUE(testsupport::waitForOutput(process, "\n", process.out.find(kConsoleHeader, mark) + 1, 3.0));

    mark = process.out.size();
    const std::string mnt = scratch + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    const std::string filesystem = "unshare -m sh -c \"mkfs.ext4 -q -F '" + part(1) + "' >/dev/null 2>&1 && mount -o discard '" +
                                   part(1) + "' '" + mnt + "' && dd if=/dev/urandom of='" + mnt +
                                   "/f' bs=1M count=8 status=none && sync && rm '" + mnt + "/f' && sync && umount '" + mnt +
                                   "'\"";
    ASSERT_EQ(std::system(filesystem.c_str()), 0) << filesystem;
    if (std::system(("blkdiscard --step 1024 '" + part(2) + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the loop device takes no discards on this file system";

    // Two more tables than were printed meanwhile: the last sample before
    // Stop saw every discard.
    testsupport::pumpOutput(process, 0.3);
    std::size_t afterDiscards = process.out.size();
    ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, afterDiscards, 6.0));
    std::size_t second = process.out.find(kConsoleHeader, afterDiscards) + 1;
    ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, second, 6.0));

    std::size_t stopMark = process.out.size();
    ASSERT_TRUE(testsupport::clickInWindow(window, kStopX, kControlY));
    ASSERT_TRUE(testsupport::waitForOutput(process, " new discards\n", stopMark, 6.0)) << process.out.substr(stopMark);
    const std::map<std::string, unsigned long long> kernelAfter = kernelDiscards();

    auto delta = [&](const std::string& device) {
        auto b = kernelBefore.find(device);
        auto a = kernelAfter.find(device);
        if (a == kernelAfter.end()) return 0ULL;
        const unsigned long long start = b == kernelBefore.end() ? 0ULL : b->second;
        return a->second > start ? a->second - start : 0ULL;
    };
    const unsigned long long onDisk = delta(name);
    const unsigned long long onPartitions = delta(name + "p1") + delta(name + "p2");
    ASSERT_GT(onDisk, 10000u) << "blkdiscard in 1K steps sends tens of thousands of discards";
    ASSERT_GE(onPartitions, onDisk) << "every discard went through a partition";
    // Whatever the other devices at the bottom of their stacks discarded
    // meanwhile (other programs use loop devices too) may be counted as well.
    unsigned long long elsewhere = 0;
    for (const auto& [device, count] : kernelAfter)
        if (device != name && isBottom(device)) elsewhere += delta(device);

    // "kovanleth: stopped after N samples; peak X, M new discards"
    const std::string tail = process.out.substr(stopMark);
    const std::size_t at = tail.find("kovanleth: stopped after ");
    ASSERT_NE(at, std::string::npos) << tail;
    const std::string summary = tail.substr(at, tail.find('\n', at) - at);
    const std::size_t comma = summary.rfind(", ");
    const unsigned long long counted = std::strtoull(summary.c_str() + comma + 2, nullptr, 10);
    // Counting the partitions again would add tens of thousands more.
    EXPECT_GE(counted, onDisk) << summary;
    EXPECT_LE(counted, onDisk + elsewhere) << summary << " (the loop device " << onDisk << ", its partitions "
                                           << onPartitions << ", other stack bottoms " << elsewhere << ")";
    EXPECT_EQ(summary.find("peak 0B"), std::string::npos) << summary;

    // The rows are every layer's own: the partitions and the loop device each
    // show their rate.
    const std::string tables = process.out.substr(mark, stopMark - mark);
    for (const std::string& device : {name, name + "p1", name + "p2"}) {
        std::vector<std::string> rates = ratesOf(tables, device);
        bool moving = false;
        for (const std::string& rate : rates) moving = moving || rate != "0B";
        EXPECT_TRUE(moving) << device << " never showed a rate:\n" << tables;
    }
}

} // namespace
