// Real discards counted by the kernel: a loop device on a small file in a
// scratch directory, discarded with blkdiscard while the monitor watches
// every device, must appear in the monitor's next console tables with a
// non-zero discard rate. Needs root and the loop driver; skips otherwise.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frame/monotonic_clock.h"
#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/test_support.h"

namespace {

constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
constexpr int kControlY = 562;
constexpr int kShowAllX = 200;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The DISCARD/s text of the first complete table row of `device` in text whose
// rate is not "0B"; empty when there is none.
std::string firstNonZeroRate(const std::string& text, const std::string& device) {
    std::vector<std::string> lines = linesOf(text.substr(0, text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n')));
    for (const std::string& line : lines) {
        if (line.rfind(device + " ", 0) != 0) continue;
        std::istringstream in(line);
        std::string name, rate;
        in >> name >> rate;
        if (!rate.empty() && rate != "0B") return rate;
    }
    return "";
}

struct DiscardE2E : ::testing::Test {
    Display* display = nullptr;
    testsupport::MonitorProcess process;
    std::string scratch;
    std::string loopDevice; // /dev/loopN once attached

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup";
        if (std::system("command -v losetup >/dev/null 2>&1 && command -v blkdiscard >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "losetup or blkdiscard is not installed";
        if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        scratch = testsupport::makeScratchDir();
        const std::string image = scratch + "/loop.img";
        ASSERT_TRUE(testsupport::makeSparseFile(image, 16 << 20));
        loopDevice = testsupport::attachLoopDevice(image);
        if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
    }

    void TearDown() override {
        testsupport::stopMonitor(process);
        if (!loopDevice.empty()) {
            const std::string detach = "losetup -d '" + loopDevice + "'";
            EXPECT_EQ(std::system(detach.c_str()), 0) << "could not detach " << loopDevice;
        }
        if (display) XCloseDisplay(display);
        if (!scratch.empty() && scratch != "/tmp") {
            unlink((scratch + "/loop.img").c_str());
            rmdir(scratch.c_str());
        }
    }
};

TEST_F(DiscardE2E, DiscardedLoopDeviceShowsANonZeroRate) {
    const std::string name = loopDevice.substr(std::string("/dev/").size());
    const std::vector<Window> before = testsupport::monitorWindows(display);
    ASSERT_TRUE(testsupport::startMonitor(process, {}, {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE"}));
    const Window window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
    ASSERT_NE(window, 0u) << process.err;

    // Loop devices are listed only with "Show all"; ticking it takes a new
    // baseline that already holds the new device.
    ASSERT_TRUE(testsupport::clickInWindow(window, kShowAllX, kControlY));
    std::size_t mark = process.out.size();
    ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, mark, 6.0)) << process.out.substr(mark);
    ASSERT_TRUE(testsupport::waitForOutput(process, "\n", process.out.find(kConsoleHeader, mark) + 1, 3.0));

    mark = process.out.size();
    if (std::system(("blkdiscard '" + loopDevice + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the loop device takes no discards on this file system";

    std::string rate;
    const double deadline = monotonicSeconds() + 6.0;
    while (rate.empty() && monotonicSeconds() < deadline) {
        testsupport::pumpOutput(process, 0.2);
        rate = firstNonZeroRate(process.out.substr(mark), name);
    }
    EXPECT_FALSE(rate.empty()) << "no table lists " << name << " with discards:\n" << process.out.substr(mark);
}

} // namespace
